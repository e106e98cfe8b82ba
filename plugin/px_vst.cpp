#include "plugin/px_vst.h"

#include <cstring>
#include <thread>

#include "document/doc_objects.h"
#include "document/document.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "engine/midi_paths.h"
#include "engine/ug_container.h"
#include "plugin/editor_bridge.h"
#include "plugin/host_parameters.h"
#include "ui/platform/text_encoding.h"

namespace px {

using namespace vst2;

// ---------------------------------------------------------------------------------------------
// Outgoing events

OutEvents::OutEvents() { records_.reserve(64); }

void OutEvents::append(const VstMidiEvent& e) {
  if (count_ == static_cast<int>(records_.size())) records_.resize(records_.size() + 10);
  records_[static_cast<std::size_t>(count_++)] = e;
}

VstEvents* OutEvents::list() {
  const std::size_t need = offsetof(VstEvents, events) + sizeof(VstEvent*) * static_cast<std::size_t>(count_ + 1);
  if (header_.size() < need) header_.resize(need + sizeof(VstEvent*) * 10);
  auto* ev = reinterpret_cast<VstEvents*>(header_.data());
  ev->numEvents = count_;
  ev->reserved = 0;
  for (int i = 0; i < count_; ++i) ev->events[i] = reinterpret_cast<VstEvent*>(&records_[static_cast<std::size_t>(i)]);
  return ev;
}

// ---------------------------------------------------------------------------------------------
// PxVst

PxVst::PxVst(HostCallback host, bool* loadFailed, EffectOptions* options) : AudioEffect(host, 16, 0) {
  programsAreChunks(true);
  app.effect = this;
  replacing = true;
  if (options) {
    codeGraph_ = *options;
    fromCode_ = static_cast<bool>(options->graphFactory);
    app.graphFactory = options->graphFactory;
    app.patchOverride = options->patch;
  }
  if (fromCode_) {
    setNumPrograms(1);
    setNumInputs(codeGraph_.numInputs);
    setNumOutputs(codeGraph_.numOutputs);
    canProcessReplacing(true);
    needIdle();
    return;
  }
  if (!app.startUp() || !(topContainer = app.topContainer())) {
    *loadFailed = true;
    return;
  }
  const PatchSettings& s = app.document->settings;
  setNumPrograms(holdsPatchSelect() ? s.programCount : 1);
  app.connectHostPorts();
  setNumParams(static_cast<int>(params.size()));
  int ins = 0, outs = 0;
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
  suspend();
  delete editor;
  editor = nullptr;
  for (auto it = params.rbegin(); it != params.rend(); ++it) delete *it;
  params.clear();
  outEvents.clear();
}

bool PxVst::hasMidiIn() const { return fromCode_ ? codeGraph_.midiIn : topHasMidi(DR_IN); }
bool PxVst::hasMidiOut() const { return fromCode_ ? codeGraph_.midiOut : topHasMidi(DR_OUT); }

void PxVst::setParameter(int index, float value) {}
float PxVst::getParameter(int index) { return 0.f; }
void PxVst::applyHostParameters() {}
void PxVst::setProgramName(const char* name) {}
void PxVst::getProgramName(char* name) { name[0] = 0; }
void PxVst::getParameterLabel(int index, char* text) { text[0] = 0; }
void PxVst::getParameterDisplay(int index, char* text) { text[0] = 0; }
void PxVst::getParameterName(int index, char* text) { text[0] = 0; }
int PxVst::getChunk(void** data, bool isPreset) { return 0; }
int PxVst::setChunk(void* data, int size, bool isPreset) { return 0; }
bool PxVst::canParameterBeAutomated(int index) { return false; }
bool PxVst::getProgramNameIndexed(int category, int index, char* text) { return false; }
bool PxVst::copyProgram(int destination) { return false; }

void PxVst::setProgram(int program) {
  if (program < 0 || program >= numPrograms) return;
  curProgram = program;
}

void PxVst::process(float** inputs, float** outputs, int frames) {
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
      if (pendingEvents && in) {
        UMidiBuffer& buf = in->MidiOut();
        bool any = false;
        for (int i = 0; i < pendingEvents->numEvents; ++i) {
          const VstEvent* ev = pendingEvents->events[i];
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
      pendingEvents = nullptr;
      if (out && !out->midiIn.empty()) {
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
    e.midiData[2] = (kind == 0xC0 || kind == 0xD0) ? static_cast<char>(0xFF) : static_cast<char>(midiData2(m.word));
    outEvents.append(e);
    r.pop();
  }
}

void PxVst::setSampleRate(float rate) {
  if (rate == sampleRate) return;
  sampleRate = rate;
  if (active.load()) {
    suspend();
    resume();
  }
}

void PxVst::suspend() {
  active.store(false, std::memory_order_seq_cst);
  while (inProcess.load(std::memory_order_seq_cst)) std::this_thread::yield();
  if (app.engineRunning()) app.stopEngine();
}

void PxVst::resume() {
  active.store(false, std::memory_order_seq_cst);
  while (inProcess.load(std::memory_order_seq_cst)) std::this_thread::yield();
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
  pendingEvents = events;
  return 1;
}

bool PxVst::getOutputProperties(int index, VstPinProperties* p) {
  std::memset(p, 0, sizeof *p);
  if (index < 0 || index >= cEffect.numOutputs) return false;
  const int n = cEffect.numOutputs;
  const bool pairs = app.document && (app.document->settings.pluginFlags & 2);
  p->flags = (n >= 2 && n % 2 == 0 && pairs) ? (kVstPinIsActive | kVstPinIsStereo) : kVstPinIsActive;
  CPlug2* plug = audioOutputPlug(index);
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
  while (utf8.size() > max - 1) {
    std::size_t i = utf8.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) --i;
    utf8.resize(i);
  }
  copyString(dst, utf8, max);
}

int PxVst::canDo(const char* text) {
  if (std::strcmp(text, "receiveVstMidiEvent") == 0) return hasMidiIn() ? 1 : -1;
  if (std::strcmp(text, "sendVstMidiEvent") == 0) return hasMidiOut() ? 1 : -1;
  return 0;
}

int PxVst::fxIdle() {
  if (!editor || !editor->isOpen()) app.idle();
  return 1;
}

AEffect* CreateEffect(HostCallback host, EffectOptions* options) {
  try {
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
