/*
 * Hosts a VST 2 plug-in library inside the engine. VST_Wrapper loads the library, optionally from
 * a private temporary copy, and answers the plug-in's callbacks. It caches program names and
 * serves text, parameter, program, chunk and editor calls under a recursive UI lock;
 * VST_Wrapper_List lets callbacks that carry no user pointer find their wrapper. ug_vst_plugin is
 * the engine module: Open sizes its buffers, resumes the plug-in and attaches itself to the
 * wrapper, and from then on UI-side parameter sets wait in slots until the next RunBlock applies
 * them on the audio thread. Each process call turns incoming MIDI into plug-in events and calls
 * the plug-in either on the engine's buffers directly or through a 32-sample staging area, and
 * events the plug-in sends back go to the MIDI output. beginProcessing and endProcessing mark the
 * running thread, so time and event callbacks are honoured only from inside a processing call.
 */
#include "modules/hosted_plugin.h"

#include <unistd.h>

#include <climits>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/audio_master.h"
#include "engine/runtime_catalog.h"

namespace px {

using namespace vst2;

namespace {

// The host answers of the callback table.
constexpr intptr kHostVersion = 2;
// Copied into the plug-in's buffer by writeText when it asks for the host's vendor string.
constexpr const char* kVendor = "Quillmar";
// Copied into the plug-in's buffer by writeText when it asks for the host's product string.
constexpr const char* kProduct = "Patchoria";
constexpr int kProgramNameLimit = kMaxProgNameLen;  // terminator included
// canDo passes at most this many characters of a query; its buffer has one byte more, so a cut
// query still ends in a zero.
constexpr int kCanDoLimit = 50;
// parameterName cuts names to at most this many characters.
constexpr int kParameterNameLimit = 20;
// 127 x 128: a 14-bit controller value of 127/0 is exactly 1.
constexpr float kFourteenBitFull = 16256.f;
// canDo answers yes to "sendVstMidiEvent" for a plug-in with this unique ID, without asking the
// plug-in.
constexpr std::int32_t kSendsEventsAnyway = fourcc('R', 'N', 'B', 'W');
// Host opcodes our declarations do not name.
constexpr int32 kHostParameterQuantization = 12;
constexpr int32 kHostLanguage = 38;

// The wrapper loading on this thread: a plug-in calling back from inside its entry is routed to it.
thread_local VST_Wrapper* tl_loading = nullptr;
// The wrapper whose plug-in this thread is running (and its runtime module): only such calls may send
// events or ask the time, whatever other threads the plug-in calls back from.
thread_local const VST_Wrapper* tl_processingWrapper = nullptr;
// Libraries being loaded on this thread. A patch that hosts the plug-in it is in (or one that hosts it
// back) would load it again from inside its own load, without end.
thread_local std::vector<std::string> tl_loadingPaths;
// Set and cleared together with tl_processingWrapper, and read by answer only when that one
// matches, so it is non-null whenever it is dereferenced there.
thread_local ug_vst_plugin* tl_processingRuntime = nullptr;

// A private copy of a library under a name no other instance uses; empty when it cannot be made.
std::string privateCopy(const std::string& path) {
  // TMPDIR is used when it is set and non-empty; otherwise the copy goes to /tmp.
  const char* tmp = std::getenv("TMPDIR");
  // With no slash, npos + 1 wraps to 0 and the whole path is the stem.
  std::string stem = path.substr(path.find_last_of('/') + 1);
  // Drops the extension: "/x/Foo.so" gives the stem "Foo".
  if (const auto dot = stem.find_last_of('.'); dot != std::string::npos) stem.resize(dot);
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  // mkstemps replaces the six X with characters that make the name unique and keeps the
  // 3-character suffix ".so", e.g. "/tmp/patchoria-Foo-a1B2c3.so".
  std::string name = folder + "patchoria-" + stem + "-XXXXXX.so";
  const int fd = ::mkstemps(name.data(), 3);
  // No file could be made: the empty result makes load use the original path.
  if (fd < 0) return {};
  std::ifstream in(path, std::ios::binary);
  // An unreadable source leaves the loop at once and counts as failure.
  bool ok = static_cast<bool>(in);
  char buf[65536];
  // A short final read sets end-of-file, but gcount still reports its bytes, so the tail is
  // written before the loop stops.
  while (ok && in) {
    in.read(buf, sizeof buf);
    const auto got = in.gcount();
    // A partial write marks the copy as failed.
    if (got > 0 && ::write(fd, buf, static_cast<std::size_t>(got)) != got) ok = false;
  }
  ::close(fd);
  // A failed copy is removed so that a truncated library is never loaded.
  if (!ok) {
    ::unlink(name.c_str());
    return {};
  }
  return name;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// VST_Wrapper_List

VST_Wrapper_List& VST_Wrapper_List::instance() {
  // One list per process, built on first use.
  static VST_Wrapper_List list;
  return list;
}

void VST_Wrapper_List::add(VST_Wrapper* w) {
  std::lock_guard<std::mutex> g(lock_);
  list_.push_back(w);
}

void VST_Wrapper_List::remove(VST_Wrapper* w) {
  std::lock_guard<std::mutex> g(lock_);
  // Removes every occurrence of the wrapper, so a double add is undone by one remove.
  std::erase(list_, w);
}

// First pass: the wrapper whose loaded effect is e (skipped when e is null). Second pass: the
// first wrapper with no effect yet, which is one still inside its load. Returns null when neither
// exists, and the callback then answers 0.
VST_Wrapper* VST_Wrapper_List::find(const AEffect* e) {
  std::lock_guard<std::mutex> g(lock_);
  for (VST_Wrapper* w : list_)
    if (e && w->effect() == e) return w;
  for (VST_Wrapper* w : list_)
    if (!w->effect()) return w;
  return nullptr;
}

std::size_t VST_Wrapper_List::size() {
  std::lock_guard<std::mutex> g(lock_);
  return list_.size();
}

// ---------------------------------------------------------------------------------------------
// VST_Wrapper

VST_Wrapper::VST_Wrapper(HostedPluginOwner* owner) : owner_(owner) {}

// owner_ is cleared before unload so that unload's onUnload call does not reach the owner.
VST_Wrapper::~VST_Wrapper() {
  // The owner is going (it owns this wrapper): it must not be called back any more.
  owner_ = nullptr;
  unload();
}

// The static entry given to the plug-in. Resolution order: the effect's user field, read as a
// Host* and converted down to the wrapper; then the wrapper loading on this thread, for calls made
// from inside the entry function before user is set; then the list lookup. An unresolved call
// answers 0.
intptr VST_Wrapper::hostCallback(AEffect* e, int32 opcode, int32 index, intptr value, void* ptr, float opt) {
  VST_Wrapper* w = nullptr;
  if (e && e->user)
    w = static_cast<VST_Wrapper*>(static_cast<Host*>(e->user));
  else if (tl_loading)
    w = tl_loading;
  else
    w = VST_Wrapper_List::instance().find(e);
  return w ? w->answer(e, opcode, index, value, ptr, opt) : 0;
}

intptr VST_Wrapper::answer(AEffect*, int32 opcode, int32 index, intptr value, void* ptr, float) {
  // Copies the text with its terminator into the plug-in's buffer; a null buffer is skipped, and
  // the answer is 0 either way.
  auto writeText = [&](const char* t) -> intptr {
    if (ptr) std::memcpy(ptr, t, std::strlen(t) + 1);
    return 0;
  };
  switch (opcode) {
    case audioMasterAutomate:
      // An out-of-range index from the plug-in is ignored; a valid one is flagged in its slot as
      // changed by the plug-in and reported to the owner.
      if (validParameter(index)) {
        markChanged(index, HOSTED_CHANGED_BY_PLUGIN);
        if (owner_) owner_->onAutomate(index);
      }
      return 0;
    case audioMasterVersion: return kHostVersion;
    case audioMasterIdle:
      if (owner_) owner_->onIdleRequest();
      return 0;
    case audioMasterWantMidi: return 1;
    case audioMasterGetTime:
      // Only from inside our processing call: the time belongs to the audio thread's engine.
      return tl_processingWrapper == this
                 ? reinterpret_cast<intptr>(tl_processingRuntime->TimeInfo(static_cast<std::int32_t>(value)))
                 : 0;
    // Events sent from any other thread or outside our processing call are dropped.
    case audioMasterProcessEvents:
      if (tl_processingWrapper == this && ptr) tl_processingRuntime->OnPluginEvents(static_cast<const VstEvents*>(ptr));
      return 0;
    case kHostParameterQuantization: return 1;
    // The flag makes idle() keep sending effIdle until the plug-in stops answering 1.
    case audioMasterNeedIdle:
      needIdle_.store(true, std::memory_order_relaxed);
      if (owner_) owner_->onIdleRequest();
      return 0;
    // The integer part of the rate, e.g. 44100.0 gives 44100.
    case audioMasterGetSampleRate: return static_cast<intptr>(sampleRate_.load(std::memory_order_relaxed));
    case audioMasterGetBlockSize: return blockSize_.load(std::memory_order_relaxed);
    case audioMasterGetVendorString: return writeText(kVendor);
    case audioMasterGetProductString: return writeText(kProduct);
    case audioMasterGetVendorVersion: return 1;
    case kHostLanguage: return 1;
    // Every opcode not handled here answers 0.
    default: return 0;
  }
}

bool VST_Wrapper::load(const std::string& path, std::string& message) {
  // Held through the whole load so that no other UI call reaches a half-loaded plug-in.
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  unload();
  char resolved[PATH_MAX];
  // Two spellings of one file compare equal after realpath; a path it cannot resolve is compared
  // as given.
  const std::string canonical = ::realpath(path.c_str(), resolved) ? resolved : path;
  if (std::find(tl_loadingPaths.begin(), tl_loadingPaths.end(), canonical) != tl_loadingPaths.end()) {
    message = "Can't load VST Plugin(it is loading already: a patch cannot host the plug-in it is in). (" + path + ").";
    return false;
  }
  // Pushed before the load and popped right after it, so only nested loads on this thread see it.
  tl_loadingPaths.push_back(canonical);
  std::string loadPath = path;
  std::string copy;
  // Copying only when the owner asks; when the copy fails the original path is loaded instead.
  if (owner_ && owner_->copyBeforeLoad()) {
    copy = privateCopy(path);
    if (!copy.empty()) loadPath = copy;
  }
  // Listed before loading so that find's second pass can route callbacks made during the load.
  VST_Wrapper_List::instance().add(this);
  // Saved and restored, so a load nested inside a plug-in's entry hands routing back to the outer
  // wrapper.
  VST_Wrapper* outer = tl_loading;
  tl_loading = this;
  const bool ok = Host::load(loadPath, &VST_Wrapper::hostCallback);
  tl_loading = outer;
  tl_loadingPaths.pop_back();
  // The mapping stays once loaded: the copy's name is not needed any more.
  if (!copy.empty()) ::unlink(copy.c_str());
  // A failed load leaves the list again, and the message names the stage that failed.
  if (!ok) {
    VST_Wrapper_List::instance().remove(this);
    switch (failure()) {
      case Failure::Library:
        message = "Can't load VST Plugin(" + loaderError() + "). (" + path + ").";
        break;
      case Failure::EntryPoint: message = "Can't open VST Plugin. (Plugin Entrypoint call failed). (" + path + ")."; break;
      default: message = "Can't open VST Plugin. (not a vst plugin). (" + path + ")."; break;
    }
    return false;
  }
  // Set only on success; effectName falls back to it.
  path_ = path;
  // Sends effOpen before anything else asks the plug-in.
  readProgramNames();
  // Slots follow parameterCount, including its per-plug-in overrides, and never fall below zero.
  slotCount_ = std::max(0, parameterCount());
  slots_ = std::make_unique<Slot[]>(static_cast<std::size_t>(slotCount_));
  return true;
}

// Versions above 1 are asked for each name by index without switching programs. Otherwise, or when
// that answer is not 1, the plug-in is switched to each program and asked for its current name, so
// the program it had first is restored at the end.
void VST_Wrapper::readProgramNames() {
  programNames_.clear();
  dispatch(effOpen);
  const int remembered = static_cast<int>(dispatch(effGetProgram));
  vstVersion_ = static_cast<int>(dispatch(effGetVstVersion));
  // A negative count gives no names, and at most kMaxPrograms are read.
  const int count = std::clamp(effect()->numPrograms, 0, kMaxPrograms);
  for (int i = 0; i < count; ++i) {
    char buf[kTextBytes] = {};
    bool got = false;
    if (vstVersion_ > 1) got = dispatch(effGetProgramNameIndexed, i, -1, buf) == 1;
    if (!got) {
      std::memset(buf, 0, sizeof buf);
      dispatch(effSetProgram, 0, i);
      dispatch(effGetProgramName, 0, 0, buf);
    }
    // Forces a terminator whatever the plug-in wrote.
    buf[kTextBytes - 1] = 0;
    programNames_.emplace_back(buf);
  }
  // The remembered program is clamped: 7 with 4 programs gives 3, and a negative answer gives 0.
  if (count > 0) dispatch(effSetProgram, 0, std::clamp(remembered, 0, count - 1));
}

// onUnload reaches the owner even when nothing is loaded. The editor is closed and the plug-in
// suspended before it leaves the list and is closed.
void VST_Wrapper::unload() {
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  if (owner_) owner_->onUnload();
  if (!effect()) return;
  if (editorOpen_) closeEditor();
  if (resumed_) suspend();
  VST_Wrapper_List::instance().remove(this);
  close();
  path_.clear();
  programNames_.clear();
  needIdle_ = false;
  slots_.reset();
  slotCount_ = 0;
}

// A zeroed fixed-size buffer whose last byte is forced to zero, so the result always ends within
// kTextBytes.
std::string VST_Wrapper::text(int opcode, int index) {
  char buf[kTextBytes] = {};
  dispatch(opcode, index, 0, buf);
  buf[kTextBytes - 1] = 0;
  return buf;
}

// Negative channel counts from the plug-in read as 0; numPrograms is passed on unclamped.
int VST_Wrapper::numInputs() const { return effect() ? std::max(0, effect()->numInputs) : 0; }
int VST_Wrapper::numOutputs() const { return effect() ? std::max(0, effect()->numOutputs) : 0; }
int VST_Wrapper::numPrograms() const { return effect() ? effect()->numPrograms : 0; }
int VST_Wrapper::flags() const { return effect() ? effect()->flags : 0; }
std::int32_t VST_Wrapper::uniqueId() const { return effect() ? effect()->uniqueID : 0; }

std::string VST_Wrapper::effectName() {
  if (!effect()) return {};
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  // Only plug-ins above version 1 are asked; an empty answer falls back to the file name, e.g.
  // "/a/b/Synth.so" gives "Synth".
  std::string name = vstVersion_ > 1 ? text(effGetEffectName, 0) : std::string();
  if (name.empty()) {
    name = path_.substr(path_.find_last_of("\\/") + 1);
    if (const auto dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
  }
  return name;
}

int VST_Wrapper::parameterCount() {
  if (!effect()) return 0;
  const std::string name = effectName();
  // Two plug-ins whose parameter counts are known to be wrong.
  if (name == "GakStoar Delta") return 1000;
  if (name == "SampleTank") return 0;
  // A negative count reads as 0.
  return std::max(0, effect()->numParams);
}

std::string VST_Wrapper::parameterName(int i) {
  if (!effect()) return {};
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  std::string n = text(effGetParamName, i);
  std::size_t k = 0;
  while (k < n.size() && k < kParameterNameLimit && n[k] != 0 && static_cast<unsigned char>(n[k]) < 0x80) ++k;
  n.resize(k);
  return n;
}

std::string VST_Wrapper::parameterLabel(int i) {
  if (!effect()) return {};
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  return text(effGetParamLabel, i);
}

std::string VST_Wrapper::parameterDisplay(int i) {
  if (!effect()) return {};
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  return text(effGetParamDisplay, i);
}

bool VST_Wrapper::canBeAutomated(int i) {
  if (!effect()) return false;
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  return dispatch(effCanBeAutomated, i) != 0;
}

bool VST_Wrapper::canDo(const std::string& what) {
  if (!effect()) return false;
  // Answered before the lock and without asking the plug-in.
  if (what == "sendVstMidiEvent" && effect()->uniqueID == kSendsEventsAnyway) return true;
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  char buf[kCanDoLimit + 1] = {};
  std::memcpy(buf, what.data(), std::min<std::size_t>(what.size(), kCanDoLimit));
  // Only an answer of exactly 1 counts as yes.
  return dispatch(effCanDo, 0, 0, buf) == 1;
}

// Takes no lock. While a set is still queued for the audio thread, the queued value is returned,
// so the UI reads back what it wrote.
float VST_Wrapper::getParameter(int i) {
  if (!effect() || !validParameter(i)) return 0.f;
  // A value on its way to the audio thread is the value this side set.
  const Slot& s = slots_[static_cast<std::size_t>(i)];
  if (s.pending.load(std::memory_order_acquire)) return s.value.load(std::memory_order_relaxed);
  return effect()->getParameter(effect(), i);
}

void VST_Wrapper::setParameter(int i, float value) {
  if (!effect() || !validParameter(i)) return;
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  // While a runtime is attached, sets go through the slot and reach the plug-in on the audio
  // thread. The value is stored before its release-ordered pending flag, and the overall flag
  // last, so a reader that sees a flag also sees the value.
  if (runtime_.load(std::memory_order_acquire)) {
    Slot& s = slots_[static_cast<std::size_t>(i)];
    s.value.store(value, std::memory_order_relaxed);
    s.pending.store(true, std::memory_order_release);
    anyPending_.store(true, std::memory_order_release);
    return;
  }
  effect()->setParameter(effect(), i, value);
}

void VST_Wrapper::applyPendingParameters() {
  // A cheap load skips the common case; the exchange lets only one caller clear the flag and
  // sweep. Two sets of one slot before a sweep reach the plug-in as the later value only.
  if (!anyPending_.load(std::memory_order_acquire) || !anyPending_.exchange(false, std::memory_order_acq_rel)) return;
  for (int i = 0; i < slotCount_; ++i) {
    Slot& s = slots_[static_cast<std::size_t>(i)];
    if (s.pending.exchange(false, std::memory_order_acq_rel))
      effect()->setParameter(effect(), i, s.value.load(std::memory_order_relaxed));
  }
}

// Goes straight to the plug-in, without the slot queue, and flags the slot as changed by the
// engine.
void VST_Wrapper::setParameterFromEngine(int i, float value) {
  if (!effect() || !validParameter(i)) return;
  effect()->setParameter(effect(), i, value);
  markChanged(i, HOSTED_CHANGED_BY_ENGINE);
}

// Refused, with false, when no runtime is attached; otherwise the value is set and the runtime
// asks for an owner refresh.
bool VST_Wrapper::setParameterFromHost(int i, float value) {
  ug_vst_plugin* rt = runtime_.load(std::memory_order_acquire);
  if (!rt || !effect() || !validParameter(i)) return false;
  setParameterFromEngine(i, value);
  rt->RequestOwnerRefresh();
  return true;
}

void VST_Wrapper::markChanged(int i, int bits) {
  // Callers check the index first; bits accumulate until takeChanged clears them.
  slots_[static_cast<std::size_t>(i)].changed.fetch_or(bits, std::memory_order_acq_rel);
}

int VST_Wrapper::takeChanged(int i) {
  if (!validParameter(i)) return 0;
  // Returns the bits gathered since the last call and clears them; an invalid index gives 0.
  return slots_[static_cast<std::size_t>(i)].changed.exchange(0, std::memory_order_acq_rel);
}

int VST_Wrapper::getProgram() {
  if (!effect()) return 0;
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  return static_cast<int>(dispatch(effGetProgram));
}

void VST_Wrapper::setProgram(int program) {
  if (!effect()) return;
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  // Zero or negative program counts count as one, so every request lands on program 0; with 3
  // programs a request for 5 gives 2.
  const int count = std::max(1, effect()->numPrograms);
  dispatch(effSetProgram, 0, std::clamp(program, 0, count - 1));
}

std::string VST_Wrapper::getProgramName() {
  if (!effect()) return {};
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  return text(effGetProgramName, 0);
}

void VST_Wrapper::setProgramName(const std::string& name) {
  if (!effect()) return;
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  const int p = static_cast<int>(dispatch(effGetProgram));
  // The cached name is updated only when the current program is within the cached list.
  if (p >= 0 && static_cast<std::size_t>(p) < programNames_.size()) programNames_[static_cast<std::size_t>(p)] = name;
  // The interface's limit: longer names overrun the plug-in's buffer.
  char buf[kProgramNameLimit] = {};
  std::memcpy(buf, name.data(), std::min<std::size_t>(name.size(), kProgramNameLimit - 1));
  dispatch(effSetProgramName, 0, 0, buf);
}

std::vector<std::uint8_t> VST_Wrapper::getChunk(bool isProgram) {
  if (!effect()) return {};
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  void* data = nullptr;
  // The plug-in hands back a pointer to its own data and the size; the bytes are copied out before
  // returning.
  const intptr n = dispatch(effGetChunk, isProgram ? 1 : 0, 0, &data);
  // No data or a size of zero or less gives an empty chunk.
  if (!data || n <= 0) return {};
  const auto* b = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(b, b + n);
}

void VST_Wrapper::setChunk(const std::vector<std::uint8_t>& data, bool isProgram) {
  if (!effect()) return;
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  // The plug-in may keep the pointer until the call returns only; a copy of its own is its business.
  std::vector<std::uint8_t> copy = data;
  dispatch(effSetChunk, isProgram ? 1 : 0, static_cast<intptr>(copy.size()), copy.data());
}

// Fills the outputs with a large marker, runs one 8-frame processReplacing on silent inputs and
// reports true when the first output sample is still above 100, i.e. the marker was not
// overwritten.
bool VST_Wrapper::replacingTestFails() {
  if (!effect()) return false;
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  const int outs = numOutputs();
  if (outs == 0) return false;
  constexpr int kFrames = 8;
  constexpr float kMarker = 1.24e8f;
  std::vector<float> zero(kFrames, 0.f);
  std::vector<std::vector<float>> out(static_cast<std::size_t>(outs), std::vector<float>(kFrames, kMarker));
  // At least one input pointer, all sharing one zeroed buffer.
  std::vector<float*> ip(static_cast<std::size_t>(std::max(1, numInputs())), zero.data());
  std::vector<float*> op;
  for (auto& o : out) op.push_back(o.data());
  // Rate and block size are sent both before and after switching the plug-in on.
  for (int k = 0; k < 2; ++k) {
    dispatch(effSetSampleRate, 0, 0, nullptr, 44100.f);
    dispatch(effSetBlockSize, 0, kFrames);
    if (k == 0) dispatch(effMainsChanged, 0, 1);
  }
  if (effect()->processReplacing) effect()->processReplacing(effect(), ip.data(), op.data(), kFrames);
  // Switched off again afterwards; resumed_ is not touched.
  dispatch(effMainsChanged, 0, 0);
  // Only the first sample of the first output is checked.
  return out[0][0] > 100.f;
}

bool VST_Wrapper::idle() {
  if (!effect()) return true;
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  if (editorOpen_) dispatch(effEditIdle);
  // A plug-in answering anything but 1 to effIdle ends the idle calls until it asks again.
  if (needIdle_.load(std::memory_order_relaxed) && dispatch(effIdle) != 1) needIdle_.store(false);
  // Always true.
  return true;
}

HostedEditorRect VST_Wrapper::editorRect() {
  // A 20 by 20 rectangle when the plug-in gives none; an empty one when nothing is loaded.
  HostedEditorRect r{0, 0, 20, 20};
  if (!effect()) return {};
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  ERect* e = nullptr;
  dispatch(effEditGetRect, 0, 0, &e);
  if (e) r = {e->left, e->top, e->right, e->bottom};
  return r;
}

void VST_Wrapper::openEditor(void* window) {
  if (!effect()) return;
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  dispatch(effEditOpen, 0, 0, window);
  // Tracked so that unload closes an open editor first.
  editorOpen_ = true;
}

void VST_Wrapper::closeEditor() {
  if (!effect()) return;
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  editorOpen_ = false;
  dispatch(effEditClose);
}

void VST_Wrapper::setControllerAssignments(const std::vector<ControllerAssignment>& list) {
  // Each assignment is filed under every controller that can change it. Controllers outside 0..127
  // are skipped. One below 32 also goes under its LSB partner, e.g. 7 under 7 and 39. One on 99 or
  // 101 also goes under 98 or 100 and under data entry 6 and 38, and marks the map as numbered.
  auto map = std::make_unique<VstControllerMap>();
  // From the last parameter to the first, as the lists are read in that order.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const int e = it->controller;
    if (e < 0 || e > 127) continue;
    map->lists[e].push_back(*it);
    if (e == 99 || e == 101) map->numbered = true;
    if (e < 32) map->lists[e + 32].push_back(*it);
    if (e == 99 || e == 101)
      for (int c : {e - 1, 6, 38}) map->lists[c].push_back(*it);
  }
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  // Published with release ordering for the audio thread; earlier maps stay owned by maps_ rather
  // than being freed.
  map_.store(map.get(), std::memory_order_release);
  maps_.push_back(std::move(map));
}

void VST_Wrapper::attachRuntime(ug_vst_plugin* runtime) {
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  runtime_.store(runtime, std::memory_order_release);
}

void VST_Wrapper::detachRuntime(ug_vst_plugin* runtime) {
  std::lock_guard<std::recursive_mutex> g(uiLock_);
  // A detach from a module that is no longer the attached one leaves the current runtime alone.
  if (runtime_.load() != runtime) return;
  runtime_.store(nullptr, std::memory_order_release);
  // No audio thread runs the plug-in any more: values still on their way go to it now.
  if (effect()) applyPendingParameters();
}

void VST_Wrapper::setSampleRate(double rate) {
  // Stored before forwarding, so the plug-in's sample-rate request reads the new value even when
  // nothing is loaded yet.
  sampleRate_.store(rate, std::memory_order_relaxed);
  if (effect()) dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void VST_Wrapper::setBlockSize(int frames) {
  blockSize_.store(frames, std::memory_order_relaxed);
  if (effect()) dispatch(effSetBlockSize, 0, frames);
}

void VST_Wrapper::resume() {
  if (!effect()) return;
  dispatch(effMainsChanged, 0, 1);
  // Tracked so that unload suspends a running plug-in.
  resumed_ = true;
}

void VST_Wrapper::suspend() {
  if (!effect()) return;
  dispatch(effMainsChanged, 0, 0);
  resumed_ = false;
}

void VST_Wrapper::beginProcessing(ug_vst_plugin* runtime) {
  // Thread-local, so callbacks from other threads are not treated as coming from inside
  // processing; CallPlugin brackets every plug-in call with this pair.
  tl_processingWrapper = this;
  tl_processingRuntime = runtime;
}

void VST_Wrapper::endProcessing() {
  tl_processingWrapper = nullptr;
  tl_processingRuntime = nullptr;
}

namespace {
std::unique_ptr<HostedPlugin> makeWrapper(HostedPluginOwner* owner) { return std::make_unique<VST_Wrapper>(owner); }
struct WrapperFactoryRegistrar {
  // Runs at static initialisation and installs the factory that makes VST_Wrappers.
  WrapperFactoryRegistrar() { SetHostedPluginFactory(&makeWrapper); }
} g_wrapperFactory;
}  // namespace

// ---------------------------------------------------------------------------------------------
// ug_vst_plugin

PX_REGISTER_RUNTIME(ug_vst_plugin)

namespace {
// Plug descriptors of the two audio templates and the first parameter plug.
constexpr int kSignalInDescriptor = 3;
constexpr int kSignalOutDescriptor = 4;
// Two halves of kStage floats per channel: incoming samples fill the first half, and the plug-in
// writes its output into the second.
constexpr int kStageFloats = 2 * VST_Wrapper::kStage;
// Events passed to the plug-in per call are capped at the engine's MIDI buffer size.
constexpr int kMaxOutgoing = UMidiBuffer::kSize;
// The engine's time info is handed to the plug-in as a VstTimeInfo, so both layouts must have the
// same size.
static_assert(sizeof(HostTimeInfo) == sizeof(VstTimeInfo));
}  // namespace

ug_vst_plugin::ug_vst_plugin() {
  // One plug-in instance: it never runs per voice.
  flags |= UGF_MONOPHONIC_ONLY;
}

ug_vst_plugin::~ug_vst_plugin() {
  // Detaches only when still attached, so a module closed first does not detach twice.
  if (attached_ && wrapper_) wrapper_->detachRuntime(this);
}

// The plugs listed here: MIDI in, channel, MIDI out, the two audio templates and three switches.
// kSignalInDescriptor and kSignalOutDescriptor equal the zero-based places of the audio templates
// in this order.
void ug_vst_plugin::ListInterface(InterfaceList& l) {
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "", "", 0, "MIDI Input Plug");
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "0", "All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
        IO_AUTO_SET | IO_UNREAD, "MIDI Channel");
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, "MIDI Output Plug");
  // Templates only: the document supplies as many audio plugs as the plug-in has channels.
  l.add(nullptr, DR_IN, DT_AUDIO, "Signal in", "0", "", IO_AUTO_SET | IO_NO_PLUG, "");
  l.add(nullptr, DR_OUT, DT_AUDIO, "Signal Out", "", "", IO_NO_PLUG, "");
  l.add(&processReplacingFix, DR_PARAMETER, DT_BOOL, "ProcessReplacing Fix", "0", "", 0,
        "Some Plugins malfunction in 'ProcessReplacing' mode. This works around the 'bug'");
  l.add(&dataAlignmentFix, DR_PARAMETER, DT_BOOL, "Data Alignment Fix", "0", "", 0,
        "Some Plugins expect audio aligned in memory. This fixes the problem (with some performance overhead)");
  l.add(&midiAutomation, DR_PARAMETER, DT_BOOL, "MIDI Automation", "0", "", 0,
        "Enables Automation of incoming MIDI to plugin's paramters");
}

void ug_vst_plugin::BindHostedPlugin(HostedPlugin* plugin, Refreshable* owner) {
  // Null when the plug-in is not a VST_Wrapper; Open then leaves the module silent.
  wrapper_ = dynamic_cast<VST_Wrapper*>(plugin);
  owner_ = owner;
}

void ug_vst_plugin::Open() {
  ug_base::Open();
  audioIns_.clear();
  audioOuts_.clear();
  for (UPlug* p : plugs) {
    if (p->dataType != DT_AUDIO) continue;
    // Audio plugs are taken from the templates or from descriptors below zero, in the order of
    // plugs.
    if (p->direction == DR_IN && (p->descriptorIndex == kSignalInDescriptor || p->descriptorIndex < 0))
      audioIns_.push_back(p);
    else if (p->direction == DR_OUT && (p->descriptorIndex == kSignalOutDescriptor || p->descriptorIndex < 0))
      audioOuts_.push_back(p);
  }
  const bool loaded = wrapper_ && wrapper_->isLoaded();
  const int ins = loaded ? wrapper_->numInputs() : 0;
  const int outs = loaded ? wrapper_->numOutputs() : 0;
  // Eight floats more than the largest call, e.g. a sub-block of 64 gives 72.
  const std::size_t block = static_cast<std::size_t>(std::max(SubBlockSize(), VST_Wrapper::kStage) + 8);
  inputPointers_.assign(static_cast<std::size_t>(std::max(ins, 1)), nullptr);
  outputPointers_.assign(static_cast<std::size_t>(std::max(outs, 1)), nullptr);
  // One block per input, per output and one more: with 2 inputs and 2 outputs and blocks of 72,
  // that is 360 floats.
  scratch_.assign(block * static_cast<std::size_t>(ins + outs + 1), 0.f);
  staging_.assign(static_cast<std::size_t>(kStageFloats * (ins + outs)), 0.f);
  // The staged output starts with 32 samples of silence, waiting at the start of each block.
  stagedInputs_ = 0;
  outputReadPos_ = 0;
  outgoing_.assign(kMaxOutgoing, VstMidiEvent{});
  // Raw bytes for a VstEvents header followed by pointers for kMaxOutgoing + 2 events.
  eventList_.assign(offsetof(VstEvents, events) + sizeof(VstEvent*) * (kMaxOutgoing + 2), 0);
  // 0xFFFF means no number selected; an assembled 14-bit number is at most 0x3FFF, so it can never
  // match.
  rpn_ = nrpn_ = 0xFFFF;
  if (!loaded) {
    // Without a plug-in the module is silent (the load failure was reported when it happened).
    SetProcessFunction(&ug_base::SleepIfIdle);
    return;
  }
  // One 14-bit value per parameter, built up by controller MSB and LSB messages.
  midiValue_.assign(static_cast<std::size_t>(wrapper_->parameterCount()), 0);
  // The largest call the plug-in will see: a whole sub-block, or a staged block of 32.
  const int frames = std::max(SubBlockSize(), VST_Wrapper::kStage);
  for (int k = 0; k < 2; ++k) {
    wrapper_->setSampleRate(SampleRate());
    wrapper_->setBlockSize(frames);
    if (k == 0) wrapper_->resume();
  }
  for (UPlug* p : audioOuts_) p->TransmitState(clock, ST_RUN);
  // Attached only after the plug-in is resumed; from here on UI sets are queued in slots.
  wrapper_->attachRuntime(this);
  attached_ = true;
  ChooseProcessFunction();
}

void ug_vst_plugin::Close() {
  if (wrapper_ && attached_) {
    // Detaching first applies any queued values on this thread; suspend follows.
    wrapper_->detachRuntime(this);
    attached_ = false;
    wrapper_->suspend();
  }
  ug_base::Close();
}

void ug_vst_plugin::ChooseProcessFunction() {
  if (!wrapper_ || !wrapper_->isLoaded()) return;
  // Replacing mode needs the plug-in's flag and function, with processReplacingFix off. Otherwise
  // process is used, on outputs zeroed first.
  replacing_ = (wrapper_->flags() & effFlagsCanReplacing) && !processReplacingFix &&
               wrapper_->effect()->processReplacing != nullptr;
  if (dataAlignmentFix)
    SetProcessFunction(&ug_vst_plugin::ProcessStaged);
  else
    SetProcessFunction(&ug_vst_plugin::ProcessDirect);
}

void ug_vst_plugin::OnPlugStateChange(std::uint32_t, UConnection* c, int) {
  // Only changes on parameter plugs while open choose the mode again.
  if (!(flags & UGF_OPEN) || !c || c->destination->direction != DR_PARAMETER) return;
  const bool wasStaged = ProcessFunction() == static_cast<ProcessFn>(&ug_vst_plugin::ProcessStaged);
  ChooseProcessFunction();
  if (wasStaged != dataAlignmentFix) {
    // Switching modes starts the staging afresh (32 samples of silence ahead of the plug-in).
    std::fill(staging_.begin(), staging_.end(), 0.f);
    stagedInputs_ = 0;
    outputReadPos_ = 0;
  }
}

void ug_vst_plugin::RunBlock(int n) {
  if (attached_) {
    // Queued parameter values reach the plug-in before this block's audio, and automation is
    // queued for the same block.
    wrapper_->applyPendingParameters();
    if (midiAutomation) QueueAutomation(n);
  }
  ug_base::RunBlock(n);
}

namespace {
// Passes the channel filter and comes out as the plug-in would get it (0 when skipped).
int outgoingStatus(int status, int channel) {
  // System messages (0xF0 and above) are never passed.
  if (status >= 0xF0) return 0;
  if (channel != -1 && (status & 0x0F) != channel) return 0;
  // With a channel chosen, the channel nibble is cleared: for a channel value of 2, status 0x92
  // passes as 0x90, while 0x93 is skipped.
  return channel == -1 ? status : (status & 0xF0);
}
}  // namespace

// Walks a copy of the input up to the block's end and posts an automation event for every
// controller change that has an assignment, or that selects an RPN or NRPN number when the map is
// numbered. In staged mode the events are delayed by kStage to meet the delayed audio.
void ug_vst_plugin::QueueAutomation(int n) {
  const VstControllerMap* map = wrapper_->controllerMap();
  if (!map) return;
  const std::uint32_t end = clock + static_cast<std::uint32_t>(n);
  const std::uint32_t delay = dataAlignmentFix ? VST_Wrapper::kStage : 0;
  midi_input r = midiIn;  // a copy: the messages stay unread for the events built from them
  while (!r.empty()) {
    const MidiMessage& m = r.peek();
    // The signed difference copes with clock wraparound: a time of 0xFFFFFFF0 against an end of
    // 0x10 gives -32, still before the end.
    if (static_cast<std::int32_t>(m.time - end) >= 0) break;
    const int status = outgoingStatus(midiStatus(m.word), channel);
    const int c = midiData1(m.word);
    // Selecting a number is followed even when the message stays the plug-in's (no parameter takes
    // that controller itself): an RPN selected deselects the NRPN and the other way round.
    const bool selector = map->numbered && c >= 98 && c <= 101;
    if (status == 0xB0 && c < 128 && (selector || !map->lists[c].empty()))
      Post(NewEvent(m.time + delay, UET_MIDI_AUTOMATION, c, midiData2(m.word)));
    r.pop();
  }
}

void ug_vst_plugin::HandleEvent(ug_event* e) {
  if (e->type == UET_MIDI_AUTOMATION) {
    OnController(e->value1, e->value2);
    return;
  }
  ug_base::HandleEvent(e);
}

void ug_vst_plugin::OnController(int c, int d) {
  const VstControllerMap* map = wrapper_ ? wrapper_->controllerMap() : nullptr;
  if (!map || c < 0 || c > 127) return;
  d &= 0x7F;
  switch (c) {
    // Selecting builds the 14-bit number from MSB and LSB, and choosing one kind deselects the
    // other. From 0xFFFF, CC99 = 1 gives 0xFF, and CC98 = 5 then gives 0x85, i.e. 1 × 128 + 5.
    case 99: nrpn_ = static_cast<std::uint16_t>((nrpn_ & 0x7F) + (d << 7)); rpn_ = 0xFFFF; return;
    case 98: nrpn_ = static_cast<std::uint16_t>((nrpn_ & 0x3F80) + d); rpn_ = 0xFFFF; return;
    case 101: rpn_ = static_cast<std::uint16_t>((rpn_ & 0x7F) + (d << 7)); nrpn_ = 0xFFFF; return;
    case 100: rpn_ = static_cast<std::uint16_t>((rpn_ & 0x3F80) + d); nrpn_ = 0xFFFF; return;
    default: break;
  }
  bool any = false;
  for (const ControllerAssignment& a : map->lists[c]) {
    int e = a.controller;
    // An assignment on 99 or 101 whose number is the one selected now follows data entry: 6 for
    // its MSB, 38 for its LSB.
    if ((e == 99 && a.number == nrpn_) || (e == 101 && a.number == rpn_)) e = 6;
    if (a.parameter < 0 || static_cast<std::size_t>(a.parameter) >= midiValue_.size()) continue;
    std::uint16_t& v = midiValue_[static_cast<std::size_t>(a.parameter)];
    // An MSB keeps the low 7 bits and an LSB keeps the high 7. CC7 = 127 then CC39 = 0 gives
    // 16256, a parameter of exactly 1; CC7 = 64 alone gives 8192, about 0.504.
    if (c == e)
      v = static_cast<std::uint16_t>((v & 0x7F) + (d << 7));
    else if (e < 32 && c == e + 32)
      v = static_cast<std::uint16_t>((v & 0x3F80) + d);
    else
      continue;
    wrapper_->setParameterFromEngine(a.parameter, static_cast<float>(v) / kFourteenBitFull);
    any = true;
  }
  // One owner refresh per controller message, however many parameters it moved.
  if (any) RequestOwnerRefresh();
}

void ug_vst_plugin::RequestOwnerRefresh() {
  // Needs a bound owner and a master with a host; otherwise nothing happens.
  if (owner_ && master && master->host) master->host->RequestRefresh(owner_);
}

// Consumes the input up to t + n. Channel-filtered messages become MIDI events timed from t, and
// late ones are pinned to frame 0. With automation on, controllers that have assignments are held
// back. Messages past the cap are consumed and dropped.
int ug_vst_plugin::BuildEvents(std::uint32_t t, int n) {
  const std::uint32_t end = t + static_cast<std::uint32_t>(n);
  const VstControllerMap* map = midiAutomation ? wrapper_->controllerMap() : nullptr;
  int count = 0;
  while (!midiIn.empty()) {
    const MidiMessage& m = midiIn.peek();
    if (static_cast<std::int32_t>(m.time - end) >= 0) break;
    const int status = outgoingStatus(midiStatus(m.word), channel);
    const int d1 = midiData1(m.word);
    const bool automation = map && status == 0xB0 && d1 < 128 && !map->lists[d1].empty();
    if (status != 0 && !automation && count < kMaxOutgoing) {
      VstMidiEvent& e = outgoing_[static_cast<std::size_t>(count++)];
      e = VstMidiEvent{};
      e.type = kVstMidiType;
      e.byteSize = 24;
      const auto delta = static_cast<std::int32_t>(m.time - t);
      e.deltaFrames = delta < 0 ? 0 : delta;
      const int kind = status & 0xF0;
      e.midiData[0] = static_cast<char>(status);
      e.midiData[1] = static_cast<char>(d1);
      // Program change and channel pressure have two bytes; the third is filled with 0xFF.
      e.midiData[2] = (kind == 0xC0 || kind == 0xD0) ? static_cast<char>(0xFF) : static_cast<char>(midiData2(m.word));
    }
    midiIn.pop();
  }
  return count;
}

void ug_vst_plugin::CallPlugin(float** in, float** out, int n, int events) {
  AEffect* fx = wrapper_->effect();
  wrapper_->beginProcessing(this);
  // Events are sent before the audio call so that they apply to this block; the list points into
  // outgoing_.
  if (events > 0) {
    auto* list = reinterpret_cast<VstEvents*>(eventList_.data());
    list->numEvents = events;
    list->reserved = 0;
    VstEvent** slots = eventList(list);
    for (int i = 0; i < events; ++i) slots[i] = reinterpret_cast<VstEvent*>(&outgoing_[static_cast<std::size_t>(i)]);
    fx->dispatcher(fx, effProcessEvents, 0, 0, list, 0.f);
  }
  if (replacing_) {
    fx->processReplacing(fx, in, out, n);
  } else {
    // The accumulating call adds into its outputs, so they are cleared first.
    for (int c = 0; c < fx->numOutputs; ++c) std::memset(out[c], 0, sizeof(float) * static_cast<std::size_t>(n));
    if (fx->process) fx->process(fx, in, out, n);
  }
  wrapper_->endProcessing();
}

void ug_vst_plugin::ProcessDirect(int offset, int n) {
  AEffect* fx = wrapper_->effect();
  const int events = BuildEvents(clock, n);
  const std::size_t block = static_cast<std::size_t>(std::max(SubBlockSize(), VST_Wrapper::kStage) + 8);
  float* scratch = scratch_.data();
  const int ins = std::max(0, fx->numInputs);
  const int outs = std::max(0, fx->numOutputs);
  for (int c = 0; c < ins; ++c) {
    // Connected inputs are read in place at offset; every other input gets its own zeroed scratch
    // region.
    UPlug* p = static_cast<std::size_t>(c) < audioIns_.size() ? audioIns_[static_cast<std::size_t>(c)] : nullptr;
    if (p && p->IsConnected()) {
      inputPointers_[static_cast<std::size_t>(c)] = p->GetSamples() + offset;
    } else {
      // Unwired: a zeroed block of our own (the engine's shared zeros must never be written).
      float* z = scratch + block * static_cast<std::size_t>(c);
      std::memset(z, 0, sizeof(float) * static_cast<std::size_t>(n));
      inputPointers_[static_cast<std::size_t>(c)] = z;
    }
  }
  for (int c = 0; c < outs; ++c) {
    UPlug* p = static_cast<std::size_t>(c) < audioOuts_.size() ? audioOuts_[static_cast<std::size_t>(c)] : nullptr;
    // Outputs beyond the module's plugs write into scratch regions after the inputs' ones.
    outputPointers_[static_cast<std::size_t>(c)] =
        p ? p->GetSamples() + offset : scratch + block * static_cast<std::size_t>(ins + c);
  }
  // Events the plug-in sends back are timed from the start of this call.
  processClock_ = clock;
  CallPlugin(inputPointers_.data(), outputPointers_.data(), n, events);
}

// Feeds the plug-in exactly kStage samples per call from staging, and the output lags by kStage.
// With an empty stage, n = 20 stages 20 inputs and delivers 20 samples of the initial silence. A
// following n = 20 takes 12, fills the stage, processes it and delivers the last 12 silent
// samples; the 32 new outputs then move to the front, and the remaining 8 come from them.
void ug_vst_plugin::ProcessStaged(int offset, int n) {
  AEffect* fx = wrapper_->effect();
  constexpr int S = VST_Wrapper::kStage;
  const int ins = std::max(0, fx->numInputs);
  const int outs = std::max(0, fx->numOutputs);
  float* stage = staging_.data();
  auto inStage = [&](int c) { return stage + kStageFloats * c; };
  auto outStage = [&](int c) { return stage + kStageFloats * (ins + c); };
  int done = 0;
  while (done < n) {
    // Take input samples into the staging blocks.
    const int take = std::min(S - stagedInputs_, n - done);
    for (int c = 0; c < ins; ++c) {
      UPlug* p = static_cast<std::size_t>(c) < audioIns_.size() ? audioIns_[static_cast<std::size_t>(c)] : nullptr;
      float* dst = inStage(c) + stagedInputs_;
      if (p && p->IsConnected())
        std::memcpy(dst, p->GetSamples() + offset + done, sizeof(float) * static_cast<std::size_t>(take));
      else
        std::memset(dst, 0, sizeof(float) * static_cast<std::size_t>(take));
    }
    stagedInputs_ += take;
    if (stagedInputs_ == S) {
      // The first staged sample was taken at clock + done + take - S.
      const std::uint32_t first = clock + static_cast<std::uint32_t>(done + take - S);
      const int events = BuildEvents(first, S);
      for (int c = 0; c < ins; ++c) inputPointers_[static_cast<std::size_t>(c)] = inStage(c);
      for (int c = 0; c < outs; ++c) outputPointers_[static_cast<std::size_t>(c)] = outStage(c) + S;
      // The plug-in's output emerges kStage later, so events it sends are timed from there.
      processClock_ = first + S;
      CallPlugin(inputPointers_.data(), outputPointers_.data(), S, events);
      stagedInputs_ = 0;
    }
    // Undelivered samples lie in [outputReadPos, 32), and a block just processed behind them up to 64.
    // As many go out as came in: the output stays exactly 32 samples late.
    const bool processed = stagedInputs_ == 0;
    // Before a call only the first half is valid; after one, both halves are.
    const int give = std::min(take, (processed ? kStageFloats : S) - outputReadPos_);
    // Every output plug is written; plugs beyond the plug-in's outputs get silence.
    for (int c = 0; c < static_cast<int>(audioOuts_.size()); ++c) {
      float* dst = audioOuts_[static_cast<std::size_t>(c)]->GetSamples() + offset + done;
      if (c < outs)
        std::memcpy(dst, outStage(c) + outputReadPos_, sizeof(float) * static_cast<std::size_t>(give));
      else
        std::memset(dst, 0, sizeof(float) * static_cast<std::size_t>(give));
    }
    outputReadPos_ += give;
    if (processed) {
      // Move what is not delivered yet so that it ends just before float 32.
      const int left = kStageFloats - outputReadPos_;
      for (int c = 0; c < outs; ++c) std::memmove(outStage(c) + S - left, outStage(c) + outputReadPos_, sizeof(float) * static_cast<std::size_t>(left));
      outputReadPos_ = S - left;
    }
    done += take;
  }
}

void ug_vst_plugin::OnPluginEvents(const VstEvents* list) {
  bool any = false;
  // At most kMaxOutgoing events are taken, and a negative count gives none.
  const int count = std::clamp(list->numEvents, 0, kMaxOutgoing);
  for (int i = 0; i < count; ++i) {
    const VstEvent* ev = eventList(list)[i];
    // Null entries and non-MIDI events are skipped.
    if (!ev || ev->type != kVstMidiType) continue;
    const auto* m = reinterpret_cast<const VstMidiEvent*>(ev);
    // A negative offset counts as 0, then is added to the start time of the current call.
    const std::int32_t delta = m->deltaFrames < 0 ? 0 : m->deltaFrames;
    midiOut.push(processClock_ + static_cast<std::uint32_t>(delta),
                 midiWord(static_cast<unsigned char>(m->midiData[0]), static_cast<unsigned char>(m->midiData[1]),
                          static_cast<unsigned char>(m->midiData[2])));
    any = true;
  }
  // Consumers of the MIDI output plug are woken only when something was pushed.
  if (any) {
    for (UPlug* p : plugs)
      if (p->value == &midiOut) WakeConsumers(p);
  }
}

// Null when the module has no master.
const HostTimeInfo* ug_vst_plugin::TimeInfo(std::int32_t filter) { return master ? master->GetTimeInfo(filter) : nullptr; }

}  // namespace px
