/*
 * Loads a VST 2 effect from a shared library or a factory, answers the effect's host callback, and
 * drives it through the dispatcher and process pointers. The static callback finds the Host
 * through the effect's user field. While the entry is still running, it finds it through a
 * thread-local slot set around the entry call. answer records what the effect sends back and
 * replies with the host's settings. Calls go load, then start, then sendMidi and process for each
 * block, then stop and close; the destructor closes. Queued MIDI reaches the effect on the next
 * process call and is then dropped.
 */
#include "vst2/host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vst2 {

namespace {

// The effect calls back during its entry, before its user pointer can name us: the host being constructed
// is found through this slot.
thread_local Host* constructing = nullptr;

// What an effect may ask whether we can do.
constexpr const char* kHostCanDo[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
                                      "receiveVstMidiEvent"};

// Writes at most limit-1 bytes and then a terminator, so a 70-character name with a limit of 64
// yields 63 characters. Returns 0 when there is no buffer and 1 otherwise.
intptr copyName(const std::string& name, void* ptr, int limit) {
  if (!ptr) return 0;
  const std::size_t n = std::min(name.size(), static_cast<std::size_t>(limit - 1));
  std::memcpy(ptr, name.data(), n);
  static_cast<char*>(ptr)[n] = 0;
  return 1;
}

}  // namespace

// Static so that it can be passed as a plain function pointer. Before adopt sets user, the
// thread-local slot names the host whose entry is running. With neither, only the version request
// gets an answer (2400), and every other opcode gets 0.
intptr Host::callback(AEffect* e, int32 opcode, int32 index, intptr value, void* ptr, float opt) {
  Host* h = e && e->user ? static_cast<Host*>(e->user) : constructing;
  if (h) return h->answer(e, opcode, index, value, ptr, opt);
  return opcode == audioMasterVersion ? 2400 : 0;
}

// Virtual so that a derived host can answer differently. The lists and counters it fills only grow
// until the caller empties them.
intptr Host::answer(AEffect* e, int32 opcode, int32 index, intptr value, void* ptr, float opt) {
  Host* h = this;
  switch (opcode) {
    case audioMasterVersion: return h->hostVersion;
    case audioMasterCurrentId: return e ? e->uniqueID : 0;
    case audioMasterAutomate:
      h->automated.emplace_back(index, opt);
      return 0;
    case audioMasterWantMidi:
      ++h->wantMidiCalls;
      return 1;
    case audioMasterNeedIdle:
      ++h->needIdleCalls;
      return 1;
    // The effect gets the address of the member and reads the record in place, so later changes to
    // time are seen by later requests.
    case audioMasterGetTime: return h->provideTime ? reinterpret_cast<intptr>(&h->time) : 0;
    case audioMasterProcessEvents: {
      if (!ptr) return 0;
      auto* ev = static_cast<VstEvents*>(ptr);
      VstEvent* const* list = eventList(ev);
      // Null entries and non-MIDI events are skipped. MIDI events are copied, so the effect may
      // reuse its own buffer afterwards.
      for (int i = 0; i < ev->numEvents; ++i)
        if (list[i] && list[i]->type == kVstMidiType) h->midiOut.push_back(*reinterpret_cast<VstMidiEvent*>(list[i]));
      return 1;
    }
    // The rate is truncated to a whole number: 48000.5 is answered as 48000.
    case audioMasterGetSampleRate: return static_cast<intptr>(h->sampleRate_);
    case audioMasterGetBlockSize: return h->blockSize_;
    case audioMasterGetVendorString: return copyName(h->vendorName, ptr, kMaxVendorStrLen);
    case audioMasterGetProductString: return copyName(h->productName, ptr, kMaxProductStrLen);
    case audioMasterGetVendorVersion: return 1;
    case audioMasterCanDo: {
      const char* what = static_cast<const char*>(ptr);
      if (!what) return 0;
      // Exact, case-sensitive match against the fixed list; any other question is answered 0.
      return std::any_of(std::begin(kHostCanDo), std::end(kHostCanDo),
                         [&](const char* c) { return std::strcmp(what, c) == 0; })
                 ? 1
                 : 0;
    }
    default: return 0;  // window sizes, idle requests and the rest: nothing to do for them
  }
}

Host::Host(const std::string& path) { load(path, &Host::callback); }

bool Host::load(const std::string& path, HostCallback hostCallback) {
  failure_ = Failure::None;
  error_.clear();
  loaderError_.clear();
  // RTLD_NOW resolves every symbol now, so a missing symbol fails here rather than in a later
  // call.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    const char* err = dlerror();
    loaderError_ = err ? err : "unknown error";
    failure_ = Failure::Library;
    error_ = "cannot load the plug-in " + path + ": " + loaderError_;
    return false;
  }
  using Entry = AEffect* (*)(HostCallback);
  auto entry = reinterpret_cast<Entry>(dlsym(library_, "VSTPluginMain"));
  if (!entry) entry = reinterpret_cast<Entry>(dlsym(library_, "main"));
  if (!entry) {
    unload();
    failure_ = Failure::EntryPoint;
    error_ = path + " is not a VST 2 plug-in (no VSTPluginMain or main)";
    return false;
  }
  // Saving and then restoring the previous slot lets an entry that builds its own Host leave this
  // host's lookup intact.
  Host* outer = constructing;  // an effect may load another host from its entry
  constructing = this;
  AEffect* e = entry(hostCallback);
  constructing = outer;
  // A pointer that lacks the magic number is refused like a null one, and the library is closed
  // again.
  if (!e || e->magic != kEffectMagic) {
    unload();
    failure_ = Failure::Refused;
    error_ = "the plug-in " + path + " refused to start";
    return false;
  }
  adopt(e);
  return true;
}

// Uses the same thread-local bracket as load, but library_ stays null, so unload has nothing to
// close.
Host::Host(const std::function<AEffect*(HostCallback)>& make) {
  Host* outer = constructing;
  constructing = this;
  AEffect* e = make(&Host::callback);
  constructing = outer;
  if (!e || e->magic != kEffectMagic) {
    failure_ = Failure::Refused;
    error_ = "the effect refused to start";
    return;
  }
  adopt(e);
}

// From here on the callback finds this host through user, on any thread.
void Host::adopt(AEffect* e) {
  effect_ = e;
  effect_->user = this;
}

void Host::unload() {
  if (library_) dlclose(library_);
  library_ = nullptr;
}

Host::~Host() { close(); }

// Suspends before effClose. Clearing effect_ makes a second close, including the destructor's,
// only reach unload.
void Host::close() {
  if (effect_) {
    stop();
    dispatch(effClose);
    effect_ = nullptr;
  }
  unload();
}

// Requires a loaded effect, because effect_ is dereferenced unchecked.
intptr Host::dispatch(int opcode, int index, intptr value, void* ptr, float opt) {
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string Host::stringOf(int opcode, int index) {
  // Larger than any limit of the interface: plug-ins overrun them now and then.
  char buf[512] = {};
  // The buffer is zeroed first, so an effect that writes nothing yields an empty string. The last
  // byte is forced to 0 even if all 512 bytes were filled.
  dispatch(opcode, index, 0, buf);
  buf[sizeof buf - 1] = 0;
  return buf;
}

// Rate and size are stored before the dispatches, so callbacks made during them already get the
// new values. The order is open, rate, block size, then resume (mains 1).
void Host::start(double sampleRate, int blockSize) {
  sampleRate_ = sampleRate;
  blockSize_ = blockSize;
  dispatch(effOpen);
  dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
  dispatch(effSetBlockSize, 0, blockSize);
  dispatch(effMainsChanged, 0, 1);
  started_ = true;
}

void Host::stop() {
  if (started_) dispatch(effMainsChanged, 0, 0);
  started_ = false;
}

void Host::sendMidi(int delta, int status, int d1, int d2) {
  VstMidiEvent e{};
  e.type = kVstMidiType;
  // 24 is the size the interface declares for a MIDI event.
  e.byteSize = 24;
  e.deltaFrames = delta;
  e.midiData[0] = static_cast<char>(status);
  e.midiData[1] = static_cast<char>(d1);
  e.midiData[2] = static_cast<char>(d2);
  pendingMidi_.push_back(e);
}

void Host::process(float** inputs, float** outputs, int frames, bool replacing) {
  // With nothing queued, effProcessEvents is not called at all.
  if (!pendingMidi_.empty()) {
    // The record declares room for two pointers; a longer list runs on past its end.
    eventsBuffer_.assign(
        std::max(sizeof(VstEvents), offsetof(VstEvents, events) + sizeof(VstEvent*) * pendingMidi_.size()), 0);
    // With 5 events the buffer is 16 + 5 × 8 = 56 bytes; with 1 event, sizeof(VstEvents) (32) is
    // larger and is used. The pointers aim into pendingMidi_, which must stay unchanged until
    // processing returns.
    auto* ev = reinterpret_cast<VstEvents*>(eventsBuffer_.data());
    ev->numEvents = static_cast<int32>(pendingMidi_.size());
    VstEvent** list = eventList(ev);
    for (std::size_t i = 0; i < pendingMidi_.size(); ++i) list[i] = reinterpret_cast<VstEvent*>(&pendingMidi_[i]);
    dispatch(effProcessEvents, 0, 0, ev);
  }
  // processReplacing overwrites the outputs, while process adds into them.
  if (replacing)
    effect_->processReplacing(effect_, inputs, outputs, frames);
  else
    effect_->process(effect_, inputs, outputs, frames);
  // Cleared after the block, so each queued message reaches exactly one process call.
  pendingMidi_.clear();
}

// Channel counts come from the effect and not from inputs. For 2 inputs, frames 256 and one
// 100-sample input, channel 0 gets 100 samples plus 156 zeros and channel 1 gets all zeros. Extra
// input vectors are ignored. Outputs start at preset, which the accumulating call adds to.
std::vector<std::vector<float>> Host::process(int frames, const std::vector<std::vector<float>>& inputs,
                                              bool replacing, float preset) {
  const auto n = static_cast<std::size_t>(frames);
  std::vector<std::vector<float>> in(static_cast<std::size_t>(std::max(0, effect_->numInputs)),
                                     std::vector<float>(n));
  for (std::size_t c = 0; c < in.size() && c < inputs.size(); ++c)
    std::copy_n(inputs[c].begin(), std::min(n, inputs[c].size()), in[c].begin());
  std::vector<std::vector<float>> out(static_cast<std::size_t>(std::max(0, effect_->numOutputs)),
                                      std::vector<float>(n, preset));
  std::vector<float*> ip, op;
  for (auto& v : in) ip.push_back(v.data());
  for (auto& v : out) op.push_back(v.data());
  process(ip.data(), op.data(), frames, replacing);
  return out;
}

// An effect that asked for idle calls (needIdleCalls) gets them only when the caller calls this.
void Host::idle() { dispatch(effIdle); }

}  // namespace vst2
