/*
 * Hosts one VST 2 effect for tests, loaded from a shared library or made by a factory, and records
 * what the effect asks of the host. The static callback finds its host through the effect's user
 * pointer, or through a thread-local slot while the effect is being made. It answers version, time
 * and rate queries and stores automation, MIDI out and idle requests in the host's fields. `start`
 * sends open, sample rate, block size and mains-on before any `process`. Each `process` first
 * hands over the MIDI queued by `sendMidi`, then runs the audio call and returns the outputs. The
 * destructor turns mains off and closes the effect before it unloads the library.
 */
#include "support/vst_host.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

namespace pxtest {

using namespace vst2;

namespace {
// The host callback has no user pointer before the effect exists: the host being constructed is
// found through this slot.
thread_local VstHost* constructing = nullptr;
}  // namespace

intptr VstHost::callback(AEffect* e, int32 opcode, int32 index, intptr value, void* ptr, float opt) {
  // Calls that arrive while the entry point runs come before `user` is set, so they reach the host
  // through `constructing`. Calls with neither get the defaults below and record nothing.
  VstHost* h = e && e->user ? static_cast<VstHost*>(e->user) : constructing;
  switch (opcode) {
    // 2400 is given when no host can be found.
    case audioMasterVersion: return h ? h->hostVersion : 2400;
    case audioMasterAutomate:
      if (h) h->automated.emplace_back(index, opt);
      return 0;
    case audioMasterWantMidi:
      if (h) ++h->wantMidiCalls;
      return 1;
    case audioMasterNeedIdle:
      if (h) ++h->needIdleCalls;
      return 1;
    // The effect gets the address of the host's own `time` field, and only when `provideTime` is
    // set; 0 tells it there is no time info.
    case audioMasterGetTime: return h && h->provideTime ? reinterpret_cast<intptr>(&h->time) : 0;
    case audioMasterProcessEvents: {
      if (!h || !ptr) return 0;
      auto* ev = static_cast<VstEvents*>(ptr);
      // Only MIDI-type events are kept. Each is copied by value, so `midiOut` keeps its own events
      // after the call returns.
      for (int i = 0; i < ev->numEvents; ++i)
        if (ev->events[i]->type == kVstMidiType)
          h->midiOut.push_back(*reinterpret_cast<VstMidiEvent*>(ev->events[i]));
      return 1;
    }
    // These stay fixed whatever rate and block size `start` was given.
    case audioMasterGetSampleRate: return 44100;
    case audioMasterGetBlockSize: return 512;
    default: return 0;
  }
}

VstHost::VstHost(const std::string& path) {
  // RTLD_NOW resolves every symbol at load time, so a missing symbol fails here with dlerror's
  // text in `error_`. RTLD_LOCAL keeps the plug-in's symbols out of later lookups.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = dlerror();
    return;
  }
  using Entry = AEffect* (*)(HostCallback);
  auto entry = reinterpret_cast<Entry>(dlsym(handle_, "VSTPluginMain"));
  if (!entry) entry = reinterpret_cast<Entry>(dlsym(handle_, "main"));
  if (!entry) {
    error_ = "no entry point";
    return;
  }
  // `constructing` is set only around the entry call; `user` is set afterwards so that later
  // callbacks find this host through the effect.
  constructing = this;
  effect_ = entry(&VstHost::callback);
  constructing = nullptr;
  if (effect_) effect_->user = this;
}

VstHost::VstHost(const std::function<AEffect*(HostCallback)>& make) {
  constructing = this;
  effect_ = make(&VstHost::callback);
  constructing = nullptr;
  if (effect_) effect_->user = this;
}

// The library is closed last because the effect's dispatcher lives in it.
VstHost::~VstHost() {
  if (effect_) {
    dispatch(effMainsChanged, 0, 0);
    dispatch(effClose);
  }
  if (handle_) dlclose(handle_);
}

intptr VstHost::dispatch(int opcode, int index, intptr value, void* ptr, float opt) {
  // There is no check for a null effect, so a caller must only dispatch after a successful
  // construction.
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// The sample rate travels in the float argument and the block size in `value`; mains-on comes
// last, after both.
void VstHost::start(float sampleRate, int blockSize) {
  dispatch(effOpen);
  dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
  dispatch(effSetBlockSize, 0, blockSize);
  dispatch(effMainsChanged, 0, 1);
}

void VstHost::stop() { dispatch(effMainsChanged, 0, 0); }

void VstHost::sendMidi(int delta, int status, int d1, int d2) {
  VstMidiEvent e{};
  e.type = kVstMidiType;
  e.byteSize = 24;
  e.deltaFrames = delta;
  e.midiData[0] = static_cast<char>(status);
  e.midiData[1] = static_cast<char>(d1);
  e.midiData[2] = static_cast<char>(d2);
  // Events wait in the queue until the next `process`, where `deltaFrames` places each one within
  // that block.
  pendingMidi_.push_back(e);
}

std::vector<std::vector<float>> VstHost::process(int frames, const std::vector<std::vector<float>>& inputs,
                                                 bool replacing, float preset) {
  const int nin = effect_->numInputs;
  const int nout = effect_->numOutputs;
  // Inputs are zero-filled to the effect's channel count, and data beyond it is dropped. Example:
  // two inputs and frames=256, given one channel of 100 samples, leave channel 0 with 100 samples
  // and then zeros, and channel 1 all zeros.
  std::vector<std::vector<float>> in(static_cast<std::size_t>(nin), std::vector<float>(static_cast<std::size_t>(frames)));
  for (int c = 0; c < nin && c < static_cast<int>(inputs.size()); ++c)
    for (int i = 0; i < frames && i < static_cast<int>(inputs[static_cast<std::size_t>(c)].size()); ++i)
      in[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = inputs[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
  std::vector<std::vector<float>> out(static_cast<std::size_t>(nout),
                                      std::vector<float>(static_cast<std::size_t>(frames), preset));
  std::vector<float*> ip, op;
  for (auto& v : in) ip.push_back(v.data());
  for (auto& v : out) op.push_back(v.data());
  if (!pendingMidi_.empty()) {
    // The buffer holds the VstEvents header, one pointer per event and 8 spare bytes, all zeroed.
    // The pointers aim into `pendingMidi_`, which stays unchanged until after the audio call.
    eventsBuffer_.assign(offsetof(VstEvents, events) + sizeof(VstEvent*) * pendingMidi_.size() + 8, 0);
    auto* ev = reinterpret_cast<VstEvents*>(eventsBuffer_.data());
    ev->numEvents = static_cast<int32>(pendingMidi_.size());
    for (std::size_t i = 0; i < pendingMidi_.size(); ++i)
      ev->events[i] = reinterpret_cast<VstEvent*>(&pendingMidi_[i]);
    // Events go to the effect before audio, so they apply to this very block.
    dispatch(effProcessEvents, 0, 0, ev);
  }
  if (replacing)
    effect_->processReplacing(effect_, ip.data(), op.data(), frames);
  else
    effect_->process(effect_, ip.data(), op.data(), frames);
  // The queue is cleared after each block, so each event is handed over exactly once.
  pendingMidi_.clear();
  return out;
}

std::string VstHost::stringOf(int opcode, int index, std::size_t size) {
  // The effect writes into `size` zeroed bytes, and the string runs up to the first zero byte.
  std::vector<char> buf(size, 0);
  dispatch(opcode, index, 0, buf.data());
  return std::string(buf.data());
}

}  // namespace pxtest
