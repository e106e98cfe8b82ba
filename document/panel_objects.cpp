/*
 * Keeps a panel control's value for each program in one of three vectors (int, text or double),
 * chosen by its value type. Every write goes through afterWrite: it mirrors the slot into the
 * ControlValueStore bound to the runtime module, marks the document modified and notifies
 * observers. Engine changes flow back through refresh. Slider, meter, combo and text controls add
 * range mapping, snapping, level display and list lookups on top. The layout objects (group,
 * tabbed box, portal) read and write their own records.
 */
#include "document/panel_objects.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/message_sink.h"
#include "document/document.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "engine/audio_master.h"
#include "engine/control_link.h"
#include "engine/display_link.h"
#include "parameters/enum_list.h"
#include "parameters/value_text.h"

namespace px {

PX_IMPLEMENT_SERIAL(CControl, CUG, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_Combo, CControl, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_LED, CControl, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_PeakMeter, CControl, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_PushButton, CControl, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_Slider, CControl, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_Text, CControl, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_VoltMeter, CControl, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_Keyboard, CControl, 1, false)
PX_IMPLEMENT_SERIAL(CPanelBox2, CDocOb, 1, false)
PX_IMPLEMENT_SERIAL(CTabBox, CDocOb, 1, false)
PX_IMPLEMENT_SERIAL(CPortal, CDocOb, 1, false)

// ---- CControl ----

void CControl::setValueType(int type) {
  // Only the active type's vector gets one entry per program (a negative count gives none). The
  // others are emptied, so slotCount follows the type, and every value is reset to zero or empty.
  valueType = type;
  const auto n = static_cast<std::size_t>(std::max(programCount, 0));
  intValues.assign(type == CVT_INT ? n : 0, 0);
  textValues.assign(type == CVT_TEXT ? n : 0, std::string());
  doubleValues.assign(type == CVT_DOUBLE ? n : 0, 0.0);
}

int CControl::slotCount() const {
  switch (valueType) {
    case CVT_INT: return static_cast<int>(intValues.size());
    case CVT_TEXT: return static_cast<int>(textValues.size());
    case CVT_DOUBLE: return static_cast<int>(doubleValues.size());
    default: return 0;
  }
}

int CControl::effectiveProgramCount() const {
  const CPlug2* ignore = findPlug("Ignore Program Change");
  // With "Ignore Program Change" set to "1", every program shares one slot; a control with no
  // programs keeps 0.
  if (ignore && ignore->valueText == "1" && programCount != 0) return 1;
  return programCount;
}

std::string CControl::slotText(int slot) const {
  if (slot < 0 || slot >= slotCount()) return {};
  const auto i = static_cast<std::size_t>(slot);
  switch (valueType) {
    case CVT_INT: return formatInt(intValues[i]);
    case CVT_TEXT: return textValues[i];
    case CVT_DOUBLE: {
      // The shortest text that reads back to the same number: chunks and copies keep values exactly.
      char buf[64];
      const auto r = std::to_chars(buf, buf + sizeof buf, doubleValues[i]);
      return r.ec == std::errc() ? std::string(buf, r.ptr) : formatFixed(doubleValues[i]);
    }
    default: return {};
  }
}

void CControl::setSlotFromText(int slot, const std::string& text) {
  if (slot < 0 || slot >= slotCount()) return;
  const auto i = static_cast<std::size_t>(slot);
  switch (valueType) {
    case CVT_INT: intValues[i] = parseInt32(text); break;
    case CVT_TEXT: textValues[i] = text; break;
    case CVT_DOUBLE: doubleValues[i] = parseNumber(text); break;
    default: break;
  }
}

double CControl::slotDouble(int slot) const {
  if (slot < 0 || slot >= slotCount()) return 0;
  const auto i = static_cast<std::size_t>(slot);
  switch (valueType) {
    case CVT_INT: return intValues[i];
    // A text slot is parsed as a number; a slot out of range reads as 0.
    case CVT_TEXT: return parseNumber(textValues[i]);
    case CVT_DOUBLE: return doubleValues[i];
    default: return 0;
  }
}

CControl::CControl() { setValueType(CVT_DOUBLE); }

CControl::~CControl() {
  // Observers learn of the end while the control is still whole.
  notifyDestroying();
}

NotifiableList& CControl::getNotifiables() { return static_cast<CUG*>(this)->Notifier::getNotifiables(); }

int CControl::currentSlot() const {
  // With one slot or none, every read and write goes to slot 0; otherwise to the owner's current
  // program, or 0 without an owner.
  if (effectiveProgramCount() <= 1) return 0;
  const CContainer* c = getOwner();
  return c ? c->currentProgram : 0;
}

float CControl::storeValue(int slot) const { return static_cast<float>(slotDouble(slot)); }

void CControl::mirrorSlot(int slot) {
  // Slots below kPatches are copied into the store's patch memory, and the current slot also goes
  // to the live value (-1) after SetCurrentPatch. For example, current slot 3 gives
  // SetCurrentPatch(3), SetValue(3, v), SetValue(-1, v). A slot at or above kPatches reaches the
  // store only if it is current.
  if (!store_ || slot < 0 || slot >= slotCount()) return;
  const bool current = slot == currentSlot();
  if (current) store_->SetCurrentPatch(slot);
  if (valueType == CVT_TEXT) {
    const std::string& t = textValues[static_cast<std::size_t>(slot)];
    if (slot < ControlValueStore::kPatches) store_->SetText(slot, t);
    if (current) store_->SetText(-1, t);
  } else {
    const float v = storeValue(slot);
    if (slot < ControlValueStore::kPatches) store_->SetValue(slot, v);
    if (current) store_->SetValue(-1, v);
  }
}

void CControl::requestLoad(int code) {
  // Both a store and a runtime module are needed; the runtime is marked so it takes the request,
  // and the host is told its parameters changed.
  if (!store_ || !runtime) return;
  store_->RequestLoad(code);
  MarkLoadRequest(runtime);
  if (runtime->master) runtime->master->FlagHostParametersChanged();
}

void CControl::requestPatchLoad(int p) {
  if (!store_ || !runtime || p < 0 || p >= ControlValueStore::kPatches) return;
  store_->RequestPatchLoad(p);
  MarkLoadRequest(runtime);
  if (runtime->master) runtime->master->FlagHostParametersChanged();
}

void CControl::afterWrite(int slot, Origin origin) {
  // The store gets the value before anyone is notified. A slot other than the current one is only
  // mirrored. A host write also asks for a jump load, while a user write pushes through
  // notifyValue(true).
  mirrorSlot(slot);
  if (CPatchoriaDocBase* doc = getDocument()) doc->setModified(true);
  if (slot != currentSlot()) return;
  switch (origin) {
    case Origin::User: notifyValue(true); break;
    case Origin::Host:
      notifyValue(false);
      requestLoad(ControlValueStore::kLoadJump);
      break;
    case Origin::Engine: notifyValue(false); break;
  }
}

void CControl::setIntValue(int slot, int value, Origin origin) {
  const int s = resolveSlot(slot);
  // Writes to a slot out of range are dropped without notice; a text control stores the number as
  // text.
  if (s < 0 || s >= slotCount()) return;
  const auto i = static_cast<std::size_t>(s);
  switch (valueType) {
    case CVT_INT: intValues[i] = value; break;
    case CVT_DOUBLE: doubleValues[i] = value; break;
    case CVT_TEXT: textValues[i] = formatInt(value); break;
    default: return;
  }
  afterWrite(s, origin);
}

void CControl::setDoubleValue(int slot, double value, Origin origin) {
  const int s = resolveSlot(slot);
  if (s < 0 || s >= slotCount()) return;
  const auto i = static_cast<std::size_t>(s);
  switch (valueType) {
    case CVT_INT:
      // Non-finite values become 0; others are clamped to the int32 range and then truncated, so
      // 3.9 gives 3, -3.9 gives -3 and 1e12 gives 2147483647.
      intValues[i] = std::isfinite(value) ? static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0))
                                          : 0;
      break;
    case CVT_DOUBLE: doubleValues[i] = value; break;
    case CVT_TEXT: textValues[i] = formatFixed(value); break;
    default: return;
  }
  afterWrite(s, origin);
}

void CControl::setValueFromText(int slot, const std::string& text, Origin origin) {
  const int s = resolveSlot(slot);
  if (s < 0 || s >= slotCount()) return;
  setSlotFromText(s, text);
  afterWrite(s, origin);
}

double CControl::getDoubleValue(int slot) const { return slotDouble(resolveSlot(slot)); }

std::string CControl::getValueText(int slot) const {
  // No programs or no slots gives empty text, and a slot out of range falls back to slot 0.
  if (programCount == 0 || slotCount() == 0) return {};
  int s = resolveSlot(slot);
  if (s < 0 || s >= slotCount()) s = 0;
  char buf[64];
  switch (valueType) {
    case CVT_INT: return formatInt(intValues[static_cast<std::size_t>(s)]);
    case CVT_TEXT: return textValues[static_cast<std::size_t>(s)];
    case CVT_DOUBLE: {
      // The stored value (a button face shows it snapped; its readout does not).
      const float v = static_cast<float>(slotDouble(s));
      // Precision falls as the value grows: 0.5 gives "0.500", 42.25 gives "42.25" and 150 gives
      // "150.0". Negative values are below 1, so they take three decimals.
      const char* format = v < 1.f ? "%.3f" : v < 100.f ? "%.2f" : "%.1f";
      std::snprintf(buf, sizeof buf, format, static_cast<double>(v));
      return buf;
    }
    default: return "UnSupported Datatype";
  }
}

void CControl::notifyValue(bool byUser) {
  // User changes notify and then push to the runtime. Host and engine changes only notify, so they
  // are not sent back.
  if (programCount == 0) return;
  if (byUser) {
    notifyValueChanged();
    pushToRuntime();
  } else {
    notifyValueChangedByHost();
  }
}

void CControl::pushToRuntime() { requestLoad(ControlValueStore::kLoadGlide); }

void CControl::copyValue(int from, int first, int last) {
  // The range is clipped to the existing slots, and the source slot is skipped. Each copy counts
  // as a host write, so copying onto the current slot also asks for a jump load.
  if (from < 0 || from >= slotCount()) return;
  first = std::max(first, 0);
  last = std::min(last, slotCount() - 1);
  const std::string value = slotText(from);
  for (int d = first; d <= last; ++d) {
    if (d == from) continue;
    setSlotFromText(d, value);
    afterWrite(d, Origin::Host);
  }
}

ug_base* CControl::createRuntime(PxAudioMaster* master) {
  ug_base* rt = CUG::createRuntime(master);
  auto* control = dynamic_cast<ValueControl*>(rt);
  // A store is made only for a ValueControl runtime that uses one; it outlives the engine and is
  // reused when a new runtime is built.
  if (!control || !usesValueStore()) return rt;
  if (!store_) store_ = std::make_unique<ControlValueStore>();
  // Requests and engine values of an earlier engine are stale.
  store_->TakeLoadRequest();
  float v, n;
  store_->TakeEngineChange(v, n);
  for (int slot = 0; slot < std::min(slotCount(), ControlValueStore::kPatches); ++slot) mirrorSlot(slot);
  // A current slot at or above kPatches falls outside the loop, so it is mirrored here to set the
  // live value.
  mirrorSlot(currentSlot());
  store_->listener = this;
  control->BindStore(store_.get());
  return rt;
}

void CControl::refresh() {
  if (!store_) return;
  float value, normalised;
  // One engine change is taken per call. Text controls ignore it, and int slots take the rounded
  // value.
  if (!store_->TakeEngineChange(value, normalised)) return;
  const int s = currentSlot();
  if (s < 0 || s >= slotCount()) return;
  const auto i = static_cast<std::size_t>(s);
  switch (valueType) {
    case CVT_INT: intValues[i] = static_cast<std::int32_t>(std::lround(value)); break;
    case CVT_DOUBLE: doubleValues[i] = value; break;
    default: return;
  }
  // Only the slot's patch memory is written, not the live value (-1). The change is notified as
  // non-user, so nothing is pushed back to the engine.
  if (s < ControlValueStore::kPatches) store_->SetValue(s, storeValue(s));
  if (CPatchoriaDocBase* doc = getDocument()) doc->setModified(true);
  notifyValue(false);
}

void CControl::OnPatchChange(int p) {
  // A control that ignores patch changes keeps its one value.
  if (effectiveProgramCount() <= 1) return;
  // The store's current patch and live value follow the new program before observers re-read.
  mirrorSlot(currentSlot());
  notifyValue(false);
}

void CControl::onPlugValueChanged(CPlug2* plug) {
  CUG::onPlugValueChanged(plug);
  const std::string name = plug->getName();
  auto* asParameter = static_cast<generic_parameter*>(this);
  if (name == "MIDI Controller ID") {
    asParameter->notify(NT_CONTROLLER_CHANGED, 0);
  } else if (name == "MIDI NRPN") {
    asParameter->notify(NT_NRPN_CHANGED, 0);
  } else if (name == "Ignore Program Change") {
    // The current slot moves between 0 and the current memory.
    mirrorSlot(currentSlot());
    notifyValue(false);
    requestLoad(ControlValueStore::kLoadJump);
  } else if (name == "Appearance" || name == "Show Readout" || name == "Show Title On Panel") {
    // These plugs change the face, so the owner is told to rebuild it.
    if (CContainer* c = getOwner()) c->notify(NT_CONTENT_CHANGED, ntPointer(static_cast<CDocOb*>(this)));
  }
}

int CControl::getMidiController() const {
  const CPlug2* p = findPlug("MIDI Controller ID");
  // A missing plug gives -1.
  return p ? parseInt32(p->valueText) : -1;
}

int CControl::getMidiNrpn() const {
  const CPlug2* p = findPlug("MIDI NRPN");
  return p ? parseInt32(p->valueText) : -1;
}

void CControl::setMidiController(int controller) {
  if (CPlug2* p = findPlug("MIDI Controller ID")) p->setValueText(formatInt(controller));
}

void CControl::setMidiNrpn(int nrpn) {
  if (CPlug2* p = findPlug("MIDI NRPN")) p->setValueText(formatInt(nrpn));
}

std::string CControl::getUnits() const {
  const CPlug2* p = findPlug("Units");
  return p ? p->valueText : std::string();
}

// ---- Ctl_Slider ----

double Ctl_Slider::lo() const {
  const CPlug2* p = findPlug("Lo Value");
  // The text is parsed and then narrowed to float; without the plug the range is 0 to 10.
  return p ? static_cast<float>(parseNumber(p->valueText)) : 0.0;
}

double Ctl_Slider::hi() const {
  const CPlug2* p = findPlug("Hi Value");
  return p ? static_cast<float>(parseNumber(p->valueText)) : 10.0;
}

double Ctl_Slider::getValueNormalised() const {
  const double v = slotDouble(currentSlot());
  const double l = lo(), h = hi();
  // When lo equals hi, the result is 0 below lo and 1 otherwise, with no division. Otherwise, for
  // lo 0, hi 10 and value 2.5 the result is 0.25, and 12 clamps to 1.
  if (h == l) return v < l ? 0.0 : 1.0;
  return std::clamp((v - l) / (h - l), 0.0, 1.0);
}

void Ctl_Slider::setValueNormalised(float x) {
  if (!std::isfinite(x)) return;
  const double l = lo(), h = hi();
  // Non-finite input is ignored, but x itself is not clamped. For lo 20 and hi 20000, x 0.5 writes
  // 10010 to slot -1.
  setDoubleValue(-1, l + (h - l) * x);
}

double Ctl_Slider::getDoubleValue(int slot) const {
  const double v = CControl::getDoubleValue(slot);
  const CPlug2* a = findPlug("Appearance");
  const int appearance = a ? parseInt32(a->valueText) : 0;
  // For these appearances the value snaps to the nearer of hi and lo, and a tie goes to hi. For lo
  // 0 and hi 10, 5 gives 10 and 4.9 gives 0.
  const bool button = appearance == 4 || appearance == 5 || appearance == 6 || appearance == 8 || appearance == 9;
  if (!button) return v;
  const double l = lo(), h = hi();
  return std::abs(v - h) <= std::abs(v - l) ? h : l;
}

void Ctl_Slider::onPlugValueChanged(CPlug2* plug) {
  CControl::onPlugValueChanged(plug);
  const std::string name = plug->getName();
  // Widgets re-read their positions in the new range; the stored values stay as they are.
  if (name == "Lo Value" || name == "Hi Value") notifyValue(false);
}

generic_feature* Ctl_Slider::getFeature(int index, std::string* name) {
  if (index != 0) return nullptr;
  if (name) *name = "Value";
  return &valueFeature_;
}

void Ctl_Slider::notifyValue(bool byUser) {
  CControl::notifyValue(byUser);
  // Feature observers hear only when the control has programs.
  if (programCount != 0) valueFeature_.changed();
}

// ---- meters ----

void Ctl_Meter::takeLevel(float runtimeValue) {
  // The level is passed through notifyValue(true), which also calls pushToRuntime.
  level = meterLevelOf(runtimeValue);
  notifyValue(true);
}

ug_base* Ctl_Meter::createRuntime(PxAudioMaster* master) {
  ug_base* rt = CControl::createRuntime(master);
  if (auto* source = dynamic_cast<DisplaySource*>(rt)) {
    // The display link lets the runtime source write its reading into reading_ and call back this
    // control.
    DisplayLink link;
    link.listener = this;
    link.meter = &reading_;
    source->BindDisplay(link);
  }
  return rt;
}

void Ctl_Meter::refresh() { takeLevel(reading()); }

void Ctl_VoltMeter::takeLevel(float runtimeValue) {
  const CPlug2* mode = findPlug("Mode");
  float x = runtimeValue;
  // "AC RMS" measures the mean square.
  if (mode && mode->valueText == "1") x = std::sqrt(std::max(x, 0.f));
  // The level is ten times the reading: a mean square of 0.25 in mode "1" gives 0.5, then a level
  // of 5.
  level = x * 10.f;
  notifyValue(true);
}

std::string Ctl_VoltMeter::getValueText(int) const { return VoltMeterText(level); }

// ---- Ctl_Combo ----

namespace {
// The plug at the far end of the first wire of a plug, followed across container boundaries to the plug
// that really takes the signal; none without a wire.
const CPlug2* farPlugOf(const CPlug2* plug) {
  if (!plug || plug->wires.empty()) return nullptr;
  CPlug2* far = plug->wires.front()->farEnd(plug);
  // A wire leading back to the same plug counts as no wire.
  if (!far || far == plug) return nullptr;
  CPlug2* real = far->resolve();
  return real ? real : far;
}
}  // namespace

std::string Ctl_Combo::getEnumList() const {
  if (const CPlug2* far = farPlugOf(findPlug("Choice"))) {
    std::string list = far->getEnumList();
    if (!list.empty()) return list;
  }
  return "<none>";
}

void Ctl_Combo::onPlugQuery(CPlug2* plug, int code, std::intptr_t arg) {
  if (code == PQ_LIST_CHANGED) {
    const CPlug2* a = findPlug("Appearance");
    // With appearance 0, or no "Appearance" plug, only the list observers are told.
    if (!a || parseInt32(a->valueText) == 0) {
      notifyEnumChanged();
    } else if (CContainer* c = getOwner()) {
      // The stack of items follows the list: the face is built again.
      c->notify(NT_CONTENT_CHANGED, ntPointer(static_cast<CDocOb*>(this)));
    }
  } else if (code == PQ_VALUE_CHANGED) {
    // For a value change, arg carries the plug whose value text is taken.
    if (const auto* p = reinterpret_cast<const CPlug2*>(arg)) setValueText(p->getValueText());
  }
}

ug_base* Ctl_Combo::createRuntime(PxAudioMaster* master) {
  ug_base* rt = CControl::createRuntime(master);
  if (ControlValueStore* s = valueStore()) {
    // The store learns the list's bounds so that runtime values stay within it.
    const EnumBounds b = enumRange(getEnumList());
    s->SetListRange(b.min, b.max);
  }
  return rt;
}

// ---- Ctl_Text ----

std::string Ctl_Text::getFileExtension() const {
  const CPlug2* far = farPlugOf(findPlug("Text Out"));
  return far ? far->getFileExtension() : std::string();
}

namespace {
template <class T>
bool allEqual(const std::vector<T>& v) {
  // An empty vector counts as all equal.
  return std::all_of(v.begin(), v.end(), [&](const T& x) { return x == v.front(); });
}
}  // namespace

void CControl::serialize(PatchArchive& ar) {
  CUG::serialize(ar);
  if (ar.isStoring()) {
    // The record is id, count, values, panel rectangle, then hint.
    ar.writeInt(id);
    // One value for all slots when the stream had one and they still agree; else one per slot.
    bool one = !isPerProgram();
    // A stream that held one value keeps one only while all slots still agree: eight equal slots
    // give n = 1, and any difference gives n = 8. With no slots, n is 0.
    if (countOnFile_ == 1 && slotCount() > 0) {
      one = valueType == CVT_INT ? allEqual(intValues) : valueType == CVT_TEXT ? allEqual(textValues)
                                                                                 : allEqual(doubleValues);
    }
    const int n = one ? std::min(1, slotCount()) : slotCount();
    ar.writeInt(n);
    if (valueType == CVT_INT) {
      for (int i = 0; i < n; ++i) ar.writeInt(intValues[static_cast<std::size_t>(i)]);
    } else if (valueType == CVT_TEXT) {
      std::vector<std::string> list(textValues.begin(), textValues.begin() + n);
      ar.ioStringArray(list);
    } else if (valueType == CVT_DOUBLE) {
      for (int i = 0; i < n; ++i) ar.writeDouble(doubleValues[static_cast<std::size_t>(i)]);
    }
    ioRect(ar, panelRect);
    ar.writeString(hint);
    return;
  }
  const int v = LoadVersion();
  // This sizes the active vector to programCount before reading, so the loaded values land in
  // fresh slots.
  setValueType(valueType);
  // Before version 19 the values are a text array, each parsed for the value type.
  if (v < 19) {
    std::vector<std::string> texts;
    ar.ioStringArray(texts);
    for (std::size_t i = 0; i < texts.size(); ++i) setSlotFromText(static_cast<int>(i), texts[i]);
    countOnFile_ = static_cast<std::int32_t>(texts.size());
  } else {
    // The id is in the stream only after version 83.
    if (v > 83) id = ar.readInt();
    std::int32_t n;
    if (valueType == CVT_TEXT) {
      std::vector<std::string> texts;
      n = ar.readInt();
      ar.ioStringArray(texts);
      if (texts.size() > textValues.size()) textValues.resize(texts.size());
      std::copy(texts.begin(), texts.end(), textValues.begin());
      // The array's size wins over the count read before it, and textValues grows to hold every
      // entry.
      n = static_cast<std::int32_t>(texts.size());
    } else {
      const std::size_t each = valueType == CVT_INT ? 4 : 8;
      // The count is checked against the per-value byte size (4 for int, 8 for double) before any
      // value is read.
      n = static_cast<std::int32_t>(ar.checkedCount(ar.readInt(), each, "value"));
      for (std::int32_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (valueType == CVT_INT) {
          const std::int32_t x = ar.readInt();
          if (k >= intValues.size()) intValues.resize(k + 1);
          intValues[k] = x;
        } else {
          const double x = ar.readDouble();
          if (k >= doubleValues.size()) doubleValues.resize(k + 1);
          doubleValues[k] = x;
        }
      }
    }
    countOnFile_ = n;
    ioRect(ar, panelRect);
    if (v > 60) ar.io(hint);
  }
  // Values beyond the patch memories belong to none of them: read (the stream stays in step) and dropped.
  if (slotCount() > std::max(programCount, 0)) {
    ShowUserMessage(FormatText("The panel control '%s' stores %d values for %d programs; the values beyond them are "
                               "dropped.",
                               title.c_str(), slotCount(), programCount),
                    MessageKind::Warning);
    const auto keep = static_cast<std::size_t>(std::max(programCount, 0));
    if (intValues.size() > keep) intValues.resize(keep);
    if (textValues.size() > keep) textValues.resize(keep);
    if (doubleValues.size() > keep) doubleValues.resize(keep);
  }
  // A single stored value fills every slot: with four programs, slots 1 to 3 take slot 0's text.
  if (countOnFile_ == 1)
    for (int i = 1; i < slotCount(); ++i) setSlotFromText(i, slotText(0));
}

DocRect CControl::getRect(int viewKind) const { return viewKind == VIEW_PANEL ? panelRect : CUG::getRect(viewKind); }

void CControl::setRect(int viewKind, const DocRect& r) {
  // Other views defer to CUG; an unchanged panel rectangle sends no NT_MOVED.
  if (viewKind != VIEW_PANEL) return CUG::setRect(viewKind, r);
  if (r == panelRect) return;
  panelRect = r;
  notify(NT_MOVED, viewKind);
}

// ---- layout objects ----

namespace {
// Streams up to version 40 store panel layout objects without a type: they take their type by name.
void layoutTypeRecord(CDocOb& ob, PatchArchive& ar, const char* typeName) {
  // Storing, or loading a stream newer than 40, runs the full base record. Older streams only get
  // their type set by name, and the base record is not read.
  if (ar.isStoring() || LoadVersion() > 40) {
    ob.CDocOb::serialize(ar);
    return;
  }
  if (ModuleRegistry* reg = ModuleRegistry::instance()) ob.moduleType = reg->findByName(typeName);
}
}  // namespace

void CPanelBox2::serialize(PatchArchive& ar) {
  layoutTypeRecord(*this, ar, "Panel Group");
  ar.io(title);
  ioRect(ar, rect);
}

// Observers hear of the deletion while the box is still whole.
CTabBox::~CTabBox() { notify(NT_TAB_BOX_DELETED, 0); }

void CTabBox::serialize(PatchArchive& ar) {
  layoutTypeRecord(*this, ar, "Tabbed Box");
  ar.io(tabList);
  ioRect(ar, rect);
  if (ar.isStoring()) {
    for (const Member& m : members) {
      ar.writeObject(m.object);
      ar.writeInt(m.tab);
    }
    ar.writeObject(nullptr);
    return;
  }
  // Members are read until a null object. The braced list reads each object before its tab number,
  // matching the writer.
  members.clear();
  while (CDocOb* o = ar.readObjectAs<CDocOb>()) members.push_back({o, ar.readInt()});
}

void CTabBox::abandonLinks() {
  CDocOb::abandonLinks();
  members.clear();
}

void CTabBox::listLinks(std::vector<const PersistentObject*>&, std::vector<const PersistentObject*>& referenced) const {
  // Members are only referenced, not owned, so none is added to the first list.
  for (const Member& m : members) referenced.push_back(m.object);
}

void CPortal::serialize(PatchArchive& ar) {
  CDocOb::serialize(ar);
  ar.io(target);
  ioRect(ar, rect);
  // Scroll bars are stored from version 68 on; older streams get 3.
  if (ar.isStoring() || LoadVersion() >= 68)
    ar.io(scrollBars);
  else
    scrollBars = 3;
}

}  // namespace px
