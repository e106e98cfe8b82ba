#include "document/panel_objects.h"

#include <algorithm>
#include <cstdio>

#include "document/plugs.h"
#include "document/registry.h"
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
  if (ignore && ignore->valueText == "1" && programCount != 0) return 1;
  return programCount;
}

std::string CControl::slotText(int slot) const {
  if (slot < 0 || slot >= slotCount()) return {};
  const auto i = static_cast<std::size_t>(slot);
  switch (valueType) {
    case CVT_INT: return formatInt(intValues[i]);
    case CVT_TEXT: return textValues[i];
    case CVT_DOUBLE: return formatFixed(doubleValues[i]);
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
    case CVT_TEXT: return parseNumber(textValues[i]);
    case CVT_DOUBLE: return doubleValues[i];
    default: return 0;
  }
}

namespace {
template <class T>
bool allEqual(const std::vector<T>& v) {
  return std::all_of(v.begin(), v.end(), [&](const T& x) { return x == v.front(); });
}
}  // namespace

void CControl::serialize(PatchArchive& ar) {
  CUG::serialize(ar);
  if (ar.isStoring()) {
    ar.writeInt(id);
    // One value for all slots when the stream had one and they still agree; else one per slot.
    bool one = !isPerProgram();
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
  setValueType(valueType);
  if (v < 19) {
    std::vector<std::string> texts;
    ar.ioStringArray(texts);
    for (std::size_t i = 0; i < texts.size(); ++i) setSlotFromText(static_cast<int>(i), texts[i]);
    countOnFile_ = static_cast<std::int32_t>(texts.size());
  } else {
    if (v > 83) id = ar.readInt();
    std::int32_t n;
    if (valueType == CVT_TEXT) {
      std::vector<std::string> texts;
      n = ar.readInt();
      ar.ioStringArray(texts);
      if (texts.size() > textValues.size()) textValues.resize(texts.size());
      std::copy(texts.begin(), texts.end(), textValues.begin());
      n = static_cast<std::int32_t>(texts.size());
    } else {
      const std::size_t each = valueType == CVT_INT ? 4 : 8;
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
  if (countOnFile_ == 1)
    for (int i = 1; i < slotCount(); ++i) setSlotFromText(i, slotText(0));
}

DocRect CControl::getRect(int viewKind) const { return viewKind == VIEW_PANEL ? panelRect : CUG::getRect(viewKind); }

void CControl::setRect(int viewKind, const DocRect& r) {
  if (viewKind != VIEW_PANEL) return CUG::setRect(viewKind, r);
  if (r == panelRect) return;
  panelRect = r;
  notify(NT_MOVED, viewKind);
}

// ---- layout objects ----

namespace {
// Streams up to version 40 store panel layout objects without a type: they take their type by name.
void layoutTypeRecord(CDocOb& ob, PatchArchive& ar, const char* typeName) {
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
  members.clear();
  while (CDocOb* o = ar.readObjectAs<CDocOb>()) members.push_back({o, ar.readInt()});
}

void CTabBox::abandonLinks() {
  CDocOb::abandonLinks();
  members.clear();
}

void CTabBox::listLinks(std::vector<const PersistentObject*>&, std::vector<const PersistentObject*>& referenced) const {
  for (const Member& m : members) referenced.push_back(m.object);
}

void CPortal::serialize(PatchArchive& ar) {
  CDocOb::serialize(ar);
  ar.io(target);
  ioRect(ar, rect);
  if (ar.isStoring() || LoadVersion() >= 68)
    ar.io(scrollBars);
  else
    scrollBars = 3;
}

}  // namespace px
