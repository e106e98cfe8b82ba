/*
 * Implements the VST 2 effect around the patch document. Construction loads the patch, or takes a
 * graph from code. It then counts the top container's audio plugs as host pins and makes one
 * param_info per host parameter. Host values travel through each param_info's atomics: a running
 * engine applies them at block starts, and values it cannot apply reach the document at the next
 * idle turn. Host calls that touch the document hold documentMutex, while calls that may come from
 * the audio thread only try it. suspend and resume stop and start the engine and wait out a block
 * in progress through the active and inProcess flags.
 */
#include "plugin/px_vst.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "document/doc_objects.h"
#include "document/document.h"
#include "document/panel_objects.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "document/state_chunk.h"
#include "engine/audio_master.h"
#include "engine/control_link.h"
#include "engine/hosted_plugin_link.h"
#include "engine/midi_paths.h"
#include "engine/ug_container.h"
#include "parameters/enum_list.h"
#include "parameters/value_text.h"
#include "plugin/editor_bridge.h"
#include "plugin/host_parameters.h"
#include "ui/platform/text_encoding.h"

namespace px {

using namespace vst2;

// ---------------------------------------------------------------------------------------------
// Outgoing events

namespace {
// Events a block may send before the lists grow (growing allocates on the audio thread).
constexpr std::size_t kOutEventsRoom = 64;
}  // namespace

OutEvents::OutEvents() {
  records_.resize(kOutEventsRoom);
  // The header holds the VstEvents fields before its pointer array, with room for kOutEventsRoom
  // pointers plus one more, so list() needs no resize for up to 64 events.
  header_.resize(offsetof(VstEvents, events) + sizeof(VstEvent*) * (kOutEventsRoom + 1));
}

void OutEvents::append(const VstMidiEvent& e) {
  // A full record list grows by ten. records_ may move then, so the pointers list() wrote are good
  // only until the next append or clear.
  if (count_ == static_cast<int>(records_.size())) records_.resize(records_.size() + 10);
  records_[static_cast<std::size_t>(count_++)] = e;
}

VstEvents* OutEvents::list() {
  // Example: with 3 events, need is the fields' offset plus 4 pointers. When the header grows it
  // takes room for 10 more, so the following blocks do not resize again.
  const std::size_t need = offsetof(VstEvents, events) + sizeof(VstEvent*) * static_cast<std::size_t>(count_ + 1);
  if (header_.size() < need) header_.resize(need + sizeof(VstEvent*) * 10);
  auto* ev = reinterpret_cast<VstEvents*>(header_.data());
  ev->numEvents = count_;
  ev->reserved = 0;
  VstEvent** list = eventList(ev);
  for (int i = 0; i < count_; ++i) list[i] = reinterpret_cast<VstEvent*>(&records_[static_cast<std::size_t>(i)]);
  return ev;
}

// ---------------------------------------------------------------------------------------------
// param_info

namespace {
// Host parameter strings: at most 31 characters.
constexpr std::size_t kParamTextBytes = 32;
}  // namespace

param_info::param_info(PxVst* fx, int i, generic_parameter* p)
    : index(i), parameter(p), control(dynamic_cast<CControl*>(p)), effect(fx) {
  // The cache starts at the parameter's current value, and attaching routes every later change of
  // the parameter to onNotify.
  value.store(static_cast<float>(p->getValueNormalised()), std::memory_order_relaxed);
  p->attach(this);
}

param_info::~param_info() {
  if (parameter) parameter->detach(this);
}

void param_info::onNotify(Notifier*, int code, std::intptr_t arg) {
  // The parameter is going away: both pointers are cleared, so getters read only the cached value
  // and setters stop at their null checks.
  if (code == NT_DESTROYING) {
    parameter = nullptr;
    control = nullptr;
    return;
  }
  if (code != NT_VALUE_CHANGED || !parameter) return;
  const float v = static_cast<float>(parameter->getValueNormalised());
  float seen = value.load(std::memory_order_relaxed);
  // An unchanged value is no news; this also keeps a value the host just stored in the cache from
  // being reported back.
  if (v == seen) return;
  // A host value on its way to the engine, or one the host sets meanwhile on another thread, is newer
  // than what the document reports here: it stays, or the host's automation would be lost.
  if (changed.load(std::memory_order_acquire) || !value.compare_exchange_strong(seen, v)) return;
  // The host made this change (or is making it): it must not come back to it as automation.
  if (arg == 1 || inHostSet) return;
  // Only automatable parameters are reported, under the host index this entry was made with.
  if (parameter->isAutomatable()) effect->setParameterAutomated(index, v);
}

// ---------------------------------------------------------------------------------------------
// PxVst

PxVst::PxVst(HostCallback host, bool* loadFailed, EffectOptions* options) : AudioEffect(host, 16, 0) {
  // Programs travel as chunks. The options either replace the loaded patch or supply a whole graph
  // from code.
  programsAreChunks(true);
  app.effect = this;
  pendingValues_.fx = this;
  replacing = true;
  if (options) {
    codeGraph_ = *options;
    fromCode_ = static_cast<bool>(options->graphFactory);
    app.graphFactory = options->graphFactory;
    app.patchOverride = options->patch;
  }
  // A graph from code takes its pin counts from the options and skips the document: one program,
  // no host parameters and no editor.
  if (fromCode_) {
    setNumPrograms(1);
    setNumInputs(codeGraph_.numInputs);
    setNumOutputs(codeGraph_.numOutputs);
    canProcessReplacing(true);
    needIdle();
    return;
  }
  // Without a document or a top container the effect is unusable, and CreateEffect deletes it when
  // loadFailed is set.
  if (!app.startUp() || !(topContainer = app.topContainer())) {
    *loadFailed = true;
    return;
  }
  const PatchSettings& s = app.document->settings;
  topContainer->SelectPatch(0);
  curProgram = 0;
  // Several programs are offered only when the patch holds a Patch Select module; otherwise the
  // host sees one.
  setNumPrograms(holdsPatchSelect() ? s.programCount : 1);
  app.connectHostPorts();
  buildHostParameters();
  setNumParams(static_cast<int>(params.size()));
  int ins = 0, outs = 0;
  // Each audio plug of the top container that gets a runtime plug is one host pin, counted by its
  // direction; plugs of any other direction count for neither.
  for (CPlug2* p : topContainer->plugs) {
    if (p->getDatatype() != DT_AUDIO || !CUG::getsRuntimePlug(p)) continue;
    if (p->getDirection() == DR_OUT)
      ++outs;
    else if (p->getDirection() == DR_IN)
      ++ins;
  }
  setNumInputs(ins);
  setNumOutputs(outs);
  canMono(s.canMonoSetting);
  canProcessReplacing(true);
  hasVu(false);
  hasClip(false);
  isSynth((s.pluginFlags & 1) != 0);
  setEditor(CreateEditor(this));
  needIdle();
  // The unique id packs the first four bytes of the id text big-endian, padded with spaces. For
  // example, "ab" becomes "ab  ", that is ((0x61*256+0x62)*256+0x20)*256+0x20. Any bytes past the
  // fourth are ignored.
  std::string id = s.uniqueIdText;
  while (id.size() < 4) id += ' ';
  const auto* b = reinterpret_cast<const unsigned char*>(id.data());
  setUniqueID(static_cast<int>((((static_cast<std::uint32_t>(b[0]) * 256 + b[1]) * 256 + b[2]) * 256) + b[3]));
}

bool PxVst::holdsPatchSelect() const {
  if (!topContainer) return false;
  for (CUG* m : topContainer->modules())
    if (m->moduleType && m->moduleType->name == "Patch Select") return true;
  return false;
}

CPlug2* PxVst::audioOutputPlug(int index) const {
  if (!topContainer) return nullptr;
  // The index counts only runtime audio outputs in plug order, the same plugs counted for the
  // output pins, so an index past them gives null.
  int k = 0;
  for (CPlug2* p : topContainer->plugs) {
    if (p->getDatatype() != DT_AUDIO || p->getDirection() != DR_OUT || !CUG::getsRuntimePlug(p)) continue;
    if (k++ == index) return p;
  }
  return nullptr;
}

bool PxVst::topHasMidi(int direction) const {
  if (!topContainer) return false;
  for (CPlug2* p : topContainer->plugs)
    if (p->getDatatype() == DT_MIDI && p->getDirection() == direction && CUG::getsRuntimePlug(p)) return true;
  return false;
}

PxVst::~PxVst() {
  // Suspending first stops the engine and waits out any running block, so no block uses the editor
  // or the parameter entries after this point.
  suspend();
  delete editor;
  editor = nullptr;
  for (auto it = params.rbegin(); it != params.rend(); ++it) delete *it;
  params.clear();
  outEvents.clear();
}

bool PxVst::hasMidiIn() const { return fromCode_ ? codeGraph_.midiIn : topHasMidi(DR_IN); }
bool PxVst::hasMidiOut() const { return fromCode_ ? codeGraph_.midiOut : topHasMidi(DR_OUT); }

void PxVst::buildHostParameters() {
  if (!topContainer) return;
  // The list's order is the host index order, and each new entry attaches to its parameter.
  const std::vector<generic_parameter*> list = HostParameterList(*topContainer);
  params.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) params.push_back(new param_info(this, static_cast<int>(i), list[i]));
}

param_info* PxVst::paramAt(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < params.size() ? params[static_cast<std::size_t>(index)]
                                                                      : nullptr;
}

void PxVst::setParameter(int index, float value) {
  param_info* p = paramAt(index);
  // Writing the same value again does nothing, so repeated host writes set no flags and do no
  // document work.
  if (!p || p->value.load(std::memory_order_relaxed) == value) return;
  p->value.store(value, std::memory_order_relaxed);
  p->changed.store(true, std::memory_order_release);
  // While an engine runs it takes the value at its next block start. The stop waits for this use.
  masterUsers_.fetch_add(1, std::memory_order_seq_cst);
  PxAudioMaster* m = liveMaster_.load(std::memory_order_seq_cst);
  if (m) m->FlagHostParametersChanged();
  masterUsers_.fetch_sub(1, std::memory_order_seq_cst);
  if (m) return;
  // No engine: the document takes it now, unless another thread holds the document (this may be the
  // host's audio thread, which must not wait): then at the next idle turn.
  std::unique_lock<std::recursive_mutex> lock(documentMutex, std::try_to_lock);
  // An engine may have started between the first check and taking the lock. It is then flagged to
  // take the value itself, and changed stays set for it.
  if (!lock.owns_lock() || liveMaster_.load(std::memory_order_seq_cst)) {
    if (!lock.owns_lock()) {
      p->documentPending.store(true, std::memory_order_release);
      app.requestRefresh(&pendingValues_);
    } else if (PxAudioMaster* started = liveMaster_.load()) {
      started->FlagHostParametersChanged();
    }
    return;
  }
  // The document takes the value now, so no block start applies it again. inHostSet keeps onNotify
  // from reporting the change back to the host.
  p->changed.store(false, std::memory_order_relaxed);
  if (!p->parameter) return;
  p->inHostSet = true;
  p->parameter->setValueNormalised(value);
  p->inHostSet = false;
}

float PxVst::getParameter(int index) {
  param_info* p = paramAt(index);
  return p ? p->value.load(std::memory_order_relaxed) : 0.f;
}

// Runs at a block start on the audio thread. Each changed entry goes to its control's runtime
// value module, or else to a parameter that takes host values itself. A value neither can take
// waits in documentPending for the idle turn.
void PxVst::applyHostParameters() {
  bool toDocument = false;
  for (auto it = params.rbegin(); it != params.rend(); ++it) {
    param_info* p = *it;
    if (!p->changed.exchange(false, std::memory_order_acq_rel)) continue;
    auto* rt = p->control ? dynamic_cast<ValueControl*>(p->control->runtime) : nullptr;
    auto* target = p->control ? nullptr : dynamic_cast<HostValueTarget*>(p->parameter);
    if (rt) {
      rt->ApplyHostValue(p->value.load(std::memory_order_relaxed));
    } else if (target && target->TakeHostValue(p->value.load(std::memory_order_relaxed))) {
      // A hosted plug-in's parameter: set at this block start, as a control module takes its value.
    } else {
      p->documentPending.store(true, std::memory_order_release);
      toDocument = true;
    }
  }
  if (toDocument) app.requestRefresh(&pendingValues_);
  if (ug_container* root = app.runtimeRoot()) DeliverLoadRequests(root);
}

void PxVst::PendingValues::refresh() {
  std::lock_guard<std::recursive_mutex> g(fx->documentMutex);
  fx->takeDocumentPendingValues();
}

// Runs with documentMutex held, from the idle refresh and from engineStopping. An entry whose
// parameter is gone only loses its flag.
void PxVst::takeDocumentPendingValues() {
  for (param_info* p : params) {
    if (!p->documentPending.exchange(false, std::memory_order_acq_rel) || !p->parameter) continue;
    p->inHostSet = true;
    p->parameter->setValueNormalised(p->value.load(std::memory_order_relaxed));
    p->inHostSet = false;
  }
}

void PxVst::engineStarted(PxAudioMaster* master) { liveMaster_.store(master, std::memory_order_seq_cst); }

// The order of steps matters. Clearing liveMaster_ stops new flagging, and the spin waits for
// setParameter calls already past their load. Engine values are copied into the document next. The
// host values no block took are written after them, so the host's newer values win.
void PxVst::engineStopping() {
  liveMaster_.store(nullptr, std::memory_order_seq_cst);
  while (masterUsers_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  std::lock_guard<std::recursive_mutex> g(documentMutex);
  takeEngineValues();
  // Host values no block took: the document keeps them for the next start.
  for (param_info* p : params)
    if (p->changed.exchange(false, std::memory_order_acq_rel)) p->documentPending.store(true);
  takeDocumentPendingValues();
}

namespace {
// The walk recurses into nested containers, so controls at any depth bring the engine's values
// into the document.
void takeEngineValuesIn(CContainer* c) {
  for (CUG* m : c->modules()) {
    if (auto* control = DocCast<CControl>(m))
      control->refresh();
    else if (auto* inner = DocCast<CContainer>(m))
      takeEngineValuesIn(inner);
  }
}
}  // namespace

void PxVst::takeEngineValues() {
  if (app.document && app.document->root) takeEngineValuesIn(app.document->root);
}

void PxVst::setProgramName(const char* name) {
  std::lock_guard<std::recursive_mutex> g(documentMutex);
  // Host names arrive as UTF-8, while the patch keeps CP1252.
  if (topContainer) topContainer->setProgramName(topContainer->currentProgram, platform::utf8ToCp1252(name));
}

void PxVst::getProgramName(char* name) {
  std::lock_guard<std::recursive_mutex> g(documentMutex);
  hostText(name, topContainer ? topContainer->programName(topContainer->currentProgram) : std::string(),
           kMaxProgNameLen);
}

void PxVst::getParameterLabel(int index, char* text) {
  std::lock_guard<std::recursive_mutex> g(documentMutex);
  param_info* p = paramAt(index);
  // A missing entry or a destroyed parameter gives an empty string rather than a failure.
  hostText(text, p && p->parameter ? p->parameter->getUnits() : std::string(), kParamTextBytes);
}

void PxVst::getParameterDisplay(int index, char* text) {
  std::lock_guard<std::recursive_mutex> g(documentMutex);
  param_info* p = paramAt(index);
  // A value the engine set since the last idle turn is shown, not the one before it.
  if (p && p->control) p->control->refresh();
  hostText(text, p && p->parameter ? p->parameter->getDisplayText() : std::string(), kParamTextBytes);
}

namespace {
// The stored value text of a value written as the display shows it; none when it does not fit the type.
std::optional<std::string> valueTextFromDisplay(const generic_parameter& p, const std::string& shown) {
  // Matching ignores surrounding space and letter case.
  const std::string text(trimText(shown));
  auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  auto number = [&]() -> std::optional<double> {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // A number must use all of the trimmed text and be finite, so "12 dB" and "inf" give none.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  };
  switch (p.getDatatype()) {
    case PT_ENUM: {
      const std::string list = p.getEnumList();
      // Entry texts are tried first. A number is taken only when it is whole, within int32 range
      // and held by the list, so "3" picks value 3 only when the list has it.
      for (const enum_entry& e : enumEntries(list))
        if (same(std::string(trimText(e.text)), text)) return formatInt(e.value);
      const auto v = number();
      if (v && *v == std::floor(*v) && std::fabs(*v) < 2147483648.0 &&
          enumIndexOf(list, static_cast<std::int32_t>(*v)) >= 0)
        return formatInt(static_cast<std::int64_t>(*v));
      return std::nullopt;
    }
    case PT_BOOL:
      // Booleans accept true, on, yes or 1 and false, off, no or 0, in any letter case.
      if (same(text, "true") || same(text, "on") || same(text, "yes") || text == "1") return std::string("1");
      if (same(text, "false") || same(text, "off") || same(text, "no") || text == "0") return std::string("0");
      return std::nullopt;
    case PT_DOUBLE:
    case PT_AUDIO:
      if (!number()) return std::nullopt;
      return text;
    // Text keeps the string as the host wrote it, surrounding spaces included.
    case PT_TEXT: return shown;
    default: return std::nullopt;
  }
}
}  // namespace

bool PxVst::string2parameter(int index, char* text) {
  std::lock_guard<std::recursive_mutex> g(documentMutex);
  param_info* p = paramAt(index);
  if (!p || !p->parameter || !text) return false;
  // The host's UTF-8 is converted to CP1252 before it is matched.
  const auto value = valueTextFromDisplay(*p->parameter, platform::utf8ToCp1252(text));
  if (!value) return false;
  // As a panel edit: the control hands it to a running engine and reports it to the host.
  p->parameter->setValueText(*value);
  return true;
}

void PxVst::getParameterName(int index, char* text) {
  std::lock_guard<std::recursive_mutex> g(documentMutex);
  param_info* p = paramAt(index);
  hostText(text, p && p->parameter ? p->parameter->getName() : std::string(), kParamTextBytes);
}

int PxVst::getChunk(void** data, bool isPreset) {
  std::lock_guard<std::recursive_mutex> g(documentMutex);
  if (!topContainer || !data) return 0;
  takeEngineValues();
  // The returned pointer must outlive the lock, so each calling thread keeps its own block in
  // chunksByThread_. A later call on the same thread replaces the block an earlier call returned.
  std::vector<std::uint8_t>& block = chunksByThread_[std::this_thread::get_id()];
  block = WriteStateChunk(*topContainer, isPreset);
  *data = block.data();
  return static_cast<int>(block.size());
}

int PxVst::setChunk(void* data, int size, bool isPreset) {
  std::lock_guard<std::recursive_mutex> g(documentMutex);
  if (!topContainer || !data || size <= 0) return 0;
  // Values the engine set before the chunk arrived must not land on top of it later.
  takeEngineValues();
  const ChunkLoad r =
      ReadStateChunk(*topContainer, static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size), isPreset);
  // The result is 0 in every case; a partial or damaged load only queues a message for the user.
  if (r == ChunkLoad::SomeMissing || r == ChunkLoad::Damaged) app.queueMessage(kSomeParametersNotLoaded);
  return 0;
}

bool PxVst::canParameterBeAutomated(int index) {
  std::lock_guard<std::recursive_mutex> g(documentMutex);
  param_info* p = paramAt(index);
  return p && p->parameter && p->parameter->isAutomatable();
}

bool PxVst::getProgramNameIndexed(int category, int index, char* text) {
  std::lock_guard<std::recursive_mutex> g(documentMutex);
  // The index is checked against kPatchMemories, not numPrograms, so names of memories beyond the
  // offered programs can be read.
  if (!topContainer || index < 0 || index >= kPatchMemories) return false;
  hostText(text, topContainer->programName(index), kMaxProgNameLen);
  return true;
}

bool PxVst::copyProgram(int destination) {
  std::lock_guard<std::recursive_mutex> g(documentMutex);
  if (!topContainer || destination < 0 || destination >= kPatchMemories) return false;
  topContainer->CopyPatch(destination, destination);
  return true;
}

void PxVst::setProgram(int program) {
  std::lock_guard<std::recursive_mutex> g(documentMutex);
  // Programs out of range are ignored. programShown_ keeps the answer for a getProgram that cannot
  // take the lock.
  if (program < 0 || program >= numPrograms) return;
  // Values the engine set belong to the program they were set in: they are taken before it changes.
  takeEngineValues();
  curProgram = program;
  programShown_.store(program, std::memory_order_relaxed);
  if (topContainer) topContainer->SelectPatch(program);
}

int PxVst::getProgram() {
  // Some hosts ask from their audio thread: it never waits for the document, and then gets the last
  // answer.
  std::unique_lock<std::recursive_mutex> g(documentMutex, std::try_to_lock);
  if (!g.owns_lock()) return programShown_.load(std::memory_order_relaxed);
  // MIDI program changes move the container too.
  if (topContainer && topContainer->currentProgram < numPrograms) curProgram = topContainer->currentProgram;
  programShown_.store(curProgram, std::memory_order_relaxed);
  return curProgram;
}

void PxVst::process(float** inputs, float** outputs, int frames) {
  // With replacing cleared, a block without an engine leaves the outputs untouched instead of
  // writing silence.
  replacing = false;
  processReplacing(inputs, outputs, frames);
}

void PxVst::processReplacing(float** inputs, float** outputs, int frames) {
  const bool wasActive = active.load(std::memory_order_acquire);
  inProcess.store(true, std::memory_order_seq_cst);
  // A suspend that started meanwhile wins: it waits for inProcess, so re-check after setting it.
  if (wasActive && active.load(std::memory_order_seq_cst) && frames > 0) {
    ug_vst_in* in = vstIn.load(std::memory_order_acquire);
    ug_vst_out* out = vstOut.load(std::memory_order_acquire);
    if (app.engineRunning()) {
      if (out) out->SetHostOutputs(outputs);
      if (in) in->SetHostInputs(inputs);
      // Host MIDI from processEvents is queued at the input's clock plus each event's offset, with
      // negative offsets raised to 0. Non-MIDI events are skipped.
      if (pendingEvents && in) {
        UMidiBuffer& buf = in->MidiOut();
        bool any = false;
        VstEvent* const* list = eventList(pendingEvents);
        for (int i = 0; i < pendingEvents->numEvents; ++i) {
          const VstEvent* ev = list[i];
          if (!ev || ev->type != kVstMidiType) continue;
          const auto* me = reinterpret_cast<const VstMidiEvent*>(ev);
          const int delta = me->deltaFrames < 0 ? 0 : me->deltaFrames;
          buf.push(in->clock + static_cast<std::uint32_t>(delta),
                   midiWord(static_cast<unsigned char>(me->midiData[0]), static_cast<unsigned char>(me->midiData[1]),
                            static_cast<unsigned char>(me->midiData[2])));
          any = true;
        }
        if (any) in->WakeConsumers(in->GetPlug(0));
      }
      app.master->RunHostBlock(frames);
      // The host's event list is valid only for this block, so it is dropped after use.
      pendingEvents = nullptr;
      if (out && !out->midiIn.empty()) {
        // out->clock has already advanced by the block, so subtracting frames gives the block's
        // start in engine samples.
        convertMidiOut(out->clock - static_cast<std::uint32_t>(frames), frames);
        sendVstEventsToHost(outEvents.list());
      }
    } else if (replacing.load(std::memory_order_relaxed)) {
      // No engine (the build failed): silence, never stale samples.
      for (int c = 0; c < cEffect.numOutputs; ++c)
        if (outputs && outputs[c]) std::memset(outputs[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
      pendingEvents = nullptr;
    }
  }
  inProcess.store(false, std::memory_order_release);
}

void PxVst::convertMidiOut(std::uint32_t blockStart, int n) {
  outEvents.clear();
  ug_vst_out* out = vstOut.load(std::memory_order_acquire);
  midi_input& r = out->midiIn;
  while (!r.empty()) {
    const MidiMessage& m = r.peek();
    // Example: with blockStart 1000 and n 64, a message at 1070 gives d 70 and waits for a later
    // block, while one at 990 gives -10 and is sent at offset 0. The unsigned subtraction cast to
    // int32 also stays small across a clock wrap.
    const auto d = static_cast<std::int32_t>(m.time - blockStart);
    if (d >= n) break;  // later blocks send it
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = 24;
    e.deltaFrames = d < 0 ? 0 : d;
    const int status = midiStatus(m.word);
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(midiData1(m.word));
    const int kind = status & 0xF0;
    // Program change and channel pressure carry one data byte, so their second byte is set to
    // 0xFF.
    e.midiData[2] = (kind == 0xC0 || kind == 0xD0) ? static_cast<char>(0xFF) : static_cast<char>(midiData2(m.word));
    outEvents.append(e);
    r.pop();
  }
}

void PxVst::setSampleRate(float rate) {
  // A new rate while active restarts the engine at that rate; while inactive, the next resume
  // picks it up.
  if (rate == sampleRate) return;
  sampleRate = rate;
  if (active.load()) {
    suspend();
    resume();
  }
}

void PxVst::suspend() {
  // Clearing active before the wait makes any block that starts now skip its work, and the spin
  // waits out a block already running before the engine stops.
  active.store(false, std::memory_order_seq_cst);
  while (inProcess.load(std::memory_order_seq_cst)) std::this_thread::yield();
  if (app.engineRunning()) app.stopEngine();
}

void PxVst::resume() {
  active.store(false, std::memory_order_seq_cst);
  while (inProcess.load(std::memory_order_seq_cst)) std::this_thread::yield();
  // The engine restarts with the current rate and block size. active is set last, so no block runs
  // while the engine is being built.
  app.storeSampleRate(sampleRate);
  app.hostBlockSize = blockSize;
  pendingEvents = nullptr;
  if (hasMidiIn()) wantEvents(1);
  app.startEngine(app.document ? app.document->root : nullptr);
  needIdle();
  replacing = true;
  active.store(true, std::memory_order_seq_cst);
}

int PxVst::processEvents(VstEvents* events) {
  // Only the pointer is kept; the next processReplacing reads the list and then drops it.
  pendingEvents = events;
  return 1;
}

bool PxVst::getOutputProperties(int index, VstPinProperties* p) {
  std::memset(p, 0, sizeof *p);
  if (index < 0 || index >= cEffect.numOutputs) return false;
  const int n = cEffect.numOutputs;
  const bool pairs = app.document && (app.document->settings.pluginFlags & 2);
  // Outputs are marked stereo only when their count is even and at least two, and bit 1 of the
  // plug-in flags is set. So 4 outputs give two stereo pairs, and 3 give none.
  p->flags = (n >= 2 && n % 2 == 0 && pairs) ? (kVstPinIsActive | kVstPinIsStereo) : kVstPinIsActive;
  CPlug2* plug = audioOutputPlug(index);
  // Pin names come from the output plug, or are "Audio" when there is none.
  const std::string name = plug ? plug->getName() : std::string("Audio");
  hostText(p->label, name, 64);
  hostText(p->shortLabel, name, 8);
  return true;
}

bool PxVst::getEffectName(char* name) {
  hostText(name, topContainer ? topContainer->getTitle() : std::string(), kMaxEffectNameLen);
  return true;
}

bool PxVst::getVendorString(char* text) {
  hostText(text, app.document ? app.document->settings.vendorText : std::string(), kMaxVendorStrLen);
  return true;
}

bool PxVst::getProductString(char* text) {
  hostText(text, app.document ? app.document->settings.productText : std::string(), kMaxProductStrLen);
  return true;
}

void hostText(char* dst, const std::string& cp1252, std::size_t max) {
  // Cut to the interface's limit in patch characters, then hand the host UTF-8; a character
  // that no longer fits whole is dropped rather than split.
  const std::string cut = cp1252.substr(0, max - 1);
  std::string utf8 = platform::cp1252ToUtf8(cut);
  // Example: with max 8, seven patch characters ending in é become eight UTF-8 bytes. The scan
  // steps back from é's continuation byte to its lead byte and cuts there, leaving six bytes.
  while (utf8.size() > max - 1) {
    std::size_t i = utf8.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) --i;
    utf8.resize(i);
  }
  copyString(dst, utf8, max);
}

int PxVst::canDo(const char* text) {
  // Only the two MIDI capabilities get an answer; any other query gets 0.
  if (std::strcmp(text, "receiveVstMidiEvent") == 0) return hasMidiIn() ? 1 : -1;
  if (std::strcmp(text, "sendVstMidiEvent") == 0) return hasMidiOut() ? 1 : -1;
  return 0;
}

int PxVst::fxIdle() {
  // The document lock is held for the whole turn, so host calls that take documentMutex wait for
  // it to finish.
  std::lock_guard<std::recursive_mutex> g(documentMutex);
  // An open editor's window events are handled in plug-in idle too (hosts differ in which idle they
  // send); its idle gives the application its turn.
  if (editor && editor->isOpen())
    editor->idle();
  else
    app.idle();
  return 1;
}

AEffect* CreateEffect(HostCallback host, EffectOptions* options) {
  try {
    // A null host, or one that answers 0 to the version query, gets no effect. Any exception while
    // building also gives null, so none leaves the exported entry.
    if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.f) == 0) return nullptr;
    bool failed = false;
    auto* fx = new PxVst(host, &failed, options);
    if (failed) {
      delete fx;
      return nullptr;
    }
    return fx->getAeffect();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace px
