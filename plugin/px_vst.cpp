#include "plugin/px_vst.h"

#include <cstring>
#include <thread>

#include "engine/midi_paths.h"
#include "plugin/host_parameters.h"
#include "engine/ug_container.h"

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
    fromCode_ = true;
    app.graphFactory = options->graphFactory;
  }
  if (!fromCode_) {
    if (!app.startUp()) {
      *loadFailed = true;
      return;
    }
  }
  setNumPrograms(1);
  setNumParams(static_cast<int>(params.size()));
  setNumInputs(fromCode_ ? codeGraph_.numInputs : 0);
  setNumOutputs(fromCode_ ? codeGraph_.numOutputs : 0);
  canProcessReplacing(true);
  hasVu(false);
  hasClip(false);
  needIdle();
}

PxVst::~PxVst() {
  suspend();
  delete editor;
  editor = nullptr;
  for (auto it = params.rbegin(); it != params.rend(); ++it) delete *it;
  params.clear();
  outEvents.clear();
}

bool PxVst::hasMidiIn() const { return fromCode_ && codeGraph_.midiIn; }
bool PxVst::hasMidiOut() const { return fromCode_ && codeGraph_.midiOut; }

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
  app.startEngine(topContainer);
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
  p->flags = kVstPinIsActive;
  copyString(p->label, "Audio", 64);
  copyString(p->shortLabel, "Audio", 8);
  return true;
}

bool PxVst::getEffectName(char* name) {
  copyString(name, "", kMaxEffectNameLen);
  return true;
}

bool PxVst::getVendorString(char* text) {
  copyString(text, "", kMaxVendorStrLen);
  return true;
}

bool PxVst::getProductString(char* text) {
  copyString(text, "", kMaxProductStrLen);
  return true;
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
