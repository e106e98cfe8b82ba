/*
 * Hosts one VST 2 plug-in in-process. The constructor loads the shared object, finds its entry
 * symbol and gets the effect. start() runs the open, rate, block and resume sequence, and each
 * process() hands over the MIDI queued since the last call before running processReplacing. The
 * static callback answers the plug-in's host queries, finding its VstClient through effect->user,
 * or through the thread-local pointer while the entry call runs and user is not yet set. The
 * destructor suspends a started effect, closes it and unloads the library.
 */
#include "tools/px/vst_client.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstring>

#include "tools/px/cli.h"

namespace px::tool {

using namespace vst2;

namespace {
// The callback meets the effect before its user pointer is set (during the entry call).
thread_local VstClient* constructing = nullptr;
}  // namespace

intptr VstClient::callback(AEffect* e, int32 opcode, int32 index, intptr value, void* ptr, float opt) {
  // Falls back to the object under construction when the effect is null or has no user pointer
  // yet; outside construction c is null and the queries below answer with fixed defaults such as
  // 44100 and 512.
  VstClient* c = e && e->user ? static_cast<VstClient*>(e->user) : constructing;
  switch (opcode) {
    case audioMasterVersion:
      return 2400;
    case audioMasterCurrentId:
      return e ? e->uniqueID : 0;
    case audioMasterWantMidi:
      return 1;
    case audioMasterNeedIdle:
      return 1;
    case audioMasterGetTime:
      // Hands out the address of the member, so the effect reads whatever time the caller last
      // stored there; without a client it gets 0.
      return c ? reinterpret_cast<intptr>(&c->time) : 0;
    case audioMasterGetSampleRate:
      return c ? static_cast<intptr>(c->sampleRate) : 44100;
    case audioMasterGetBlockSize:
      return c ? c->blockSize : 512;
    case audioMasterGetVendorString:
      if (ptr) std::strcpy(static_cast<char*>(ptr), "Patchoria");
      return 1;
    case audioMasterGetProductString:
      if (ptr) std::strcpy(static_cast<char*>(ptr), "px render");
      return 1;
    case audioMasterGetVendorVersion:
      return 1;
    case audioMasterCanDo: {
      const char* what = static_cast<const char*>(ptr);
      if (!what) return 0;
      // Answers 1 only for these exact capability names; any other query, and a null string, gets
      // 0.
      return std::strcmp(what, "sendVstEvents") == 0 || std::strcmp(what, "sendVstMidiEvent") == 0 ||
                     std::strcmp(what, "sendVstTimeInfo") == 0 || std::strcmp(what, "receiveVstEvents") == 0 ||
                     std::strcmp(what, "receiveVstMidiEvent") == 0
                 ? 1
                 : 0;
    }
    default:
      return 0;  // automation, events back, window sizes: an offline render ignores them
  }
}

VstClient::VstClient(const std::string& path) {
  // RTLD_NOW resolves every symbol at load, so a library with missing dependencies fails here with
  // dlerror's message rather than later during a render; RTLD_LOCAL keeps its symbols out of later
  // lookups.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* err = dlerror();
    throw ToolError("cannot load the plug-in " + path + ": " + (err ? err : "unknown error"));
  }
  using Entry = AEffect* (*)(HostCallback);
  // Tries VSTPluginMain first and main second; with neither, the library is unloaded before
  // throwing, because no destructor runs for a constructor that throws.
  auto entry = reinterpret_cast<Entry>(dlsym(handle_, "VSTPluginMain"));
  if (!entry) entry = reinterpret_cast<Entry>(dlsym(handle_, "main"));
  if (!entry) {
    dlclose(handle_);
    throw ToolError(path + " is not a VST 2 plug-in (no VSTPluginMain or main)");
  }
  // Set only around the entry call: the plug-in may call back before user is assigned, and
  // clearing it afterwards keeps a later effect on this thread from finding this object.
  constructing = this;
  effect_ = entry(&VstClient::callback);
  constructing = nullptr;
  // A null result or a wrong magic value means no usable effect; both pointers are cleared so the
  // destructor does not touch the unloaded library.
  if (!effect_ || effect_->magic != kEffectMagic) {
    effect_ = nullptr;
    dlclose(handle_);
    handle_ = nullptr;
    throw ToolError("the plug-in " + path + " refused to start (its messages are above)");
  }
  effect_->user = this;
}

VstClient::~VstClient() {
  if (effect_) {
    // Suspends before closing only when start() resumed the effect and stop() has not run since.
    if (started_) dispatch(effMainsChanged, 0, 0);
    dispatch(effClose);
  }
  if (handle_) dlclose(handle_);
}

intptr VstClient::dispatch(int opcode, int index, intptr value, void* ptr, float opt) {
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string VstClient::text(int opcode, int index) {
  // Larger than any limit of the interface: plug-ins overrun them now and then.
  char buf[512] = {};
  // The zeroed buffer makes a plug-in that writes nothing yield an empty string, and forcing the
  // last byte to zero bounds the read even if all 512 bytes are written.
  dispatch(opcode, index, 0, buf);
  buf[sizeof buf - 1] = 0;
  return buf;
}

void VstClient::start(double rate, int maxBlock) {
  // Rate and block size are stored before the calls, so callbacks made during them already report
  // the new values; the effect is then opened, told the rate and maximum block, and resumed.
  sampleRate = rate;
  blockSize = maxBlock;
  dispatch(effOpen);
  dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
  dispatch(effSetBlockSize, 0, maxBlock);
  dispatch(effMainsChanged, 0, 1);
  started_ = true;
}

void VstClient::stop() {
  if (started_) dispatch(effMainsChanged, 0, 0);
  started_ = false;
}

void VstClient::queueMidi(int delta, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
  VstMidiEvent e{};
  e.type = kVstMidiType;
  e.byteSize = 24;
  e.deltaFrames = delta;
  e.midiData[0] = static_cast<char>(status);
  e.midiData[1] = static_cast<char>(d1);
  e.midiData[2] = static_cast<char>(d2);
  midi_.push_back(e);
}

void VstClient::process(float** inputs, float** outputs, int frames) {
  if (!midi_.empty()) {
    // events_ holds raw bytes sized for the VstEvents header plus one pointer per queued message,
    // so events[i] has a slot for each; the pointers point into midi_, which stays unchanged until
    // processReplacing returns.
    events_.assign(offsetof(VstEvents, events) + sizeof(VstEvent*) * midi_.size(), 0);
    auto* ev = reinterpret_cast<VstEvents*>(events_.data());
    ev->numEvents = static_cast<int32>(midi_.size());
    for (std::size_t i = 0; i < midi_.size(); ++i) ev->events[i] = reinterpret_cast<VstEvent*>(&midi_[i]);
    dispatch(effProcessEvents, 0, 0, ev);
  }
  effect_->processReplacing(effect_, inputs, outputs, frames);
  // Cleared after the block, so each queued message is delivered in exactly one process() call.
  midi_.clear();
}

void VstClient::idle() { dispatch(effIdle); }

}  // namespace px::tool
