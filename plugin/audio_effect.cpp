/*
 * Turns the host's C calls into virtual calls on an AudioEffect. The constructor fills the AEffect
 * record with static entry points and a back-pointer to the object, and each entry recovers the
 * object through fromEffect. dispatch then maps opcodes to the overridable operations. Every entry
 * catches all exceptions, prints them to stderr and returns a neutral value. Dispatcher requests
 * picked by locksDocument run under the subclass's documentLock when it supplies one. Calls to the
 * host go through callHost, which answers 0 when no callback was given.
 */
#include "plugin/audio_effect.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace px {

using namespace vst2;

// For "abcdef" with max 4 this writes "abc" and a zero. With max 0 nothing is written, since max-1
// would wrap around.
void copyString(char* dst, const std::string& src, std::size_t max) {
  if (!dst || max == 0) return;
  std::size_t n = src.size() < max - 1 ? src.size() : max - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = 0;
}

namespace {
// Reports an exception that reached an entry point; the host never sees it.
void reportEntryFailure(const char* where, const char* what) {
  std::fprintf(stderr, "Patchoria: internal error in %s: %s\n", where, what ? what : "unknown");
}
}  // namespace

// Supplies the catch clauses that follow a try block in an entry point; fallback is the return
// value and is left empty for void entries.
#define PX_GUARD(where, fallback)                    \
  catch (const std::exception& ex) {                 \
    reportEntryFailure(where, ex.what());            \
    return fallback;                                 \
  }                                                  \
  catch (...) {                                      \
    reportEntryFailure(where, nullptr);              \
    return fallback;                                 \
  }

AudioEffect::AudioEffect(HostCallback host, int programs, int params) : hostCallback(host) {
  numPrograms = programs;
  numParams = params;
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = &AudioEffect::dispatchEntry;
  cEffect.process = &AudioEffect::processEntry;
  cEffect.processReplacing = &AudioEffect::processReplacingEntry;
  cEffect.setParameter = &AudioEffect::setParameterEntry;
  cEffect.getParameter = &AudioEffect::getParameterEntry;
  cEffect.numPrograms = programs;
  cEffect.numParams = params;
  // These are defaults of one input, two outputs and a fixed ID; a subclass changes them while
  // constructing, through setNumInputs, setNumOutputs and setUniqueID.
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  cEffect.ioRatio = 1.f;
  // fromEffect casts this back, so the object must stay alive while the host uses the record.
  cEffect.object = this;
  cEffect.uniqueID = fourcc('N', 'o', 'E', 'f');
  cEffect.version = 1;
}

AudioEffect::~AudioEffect() = default;

void AudioEffect::setEditor(AEffEditor* e) {
  editor = e;
  // The has-editor flag follows the pointer, so passing nullptr clears it.
  setFlag(effFlagsHasEditor, e != nullptr);
}

intptr AudioEffect::callHost(int opcode, int index, intptr value, void* ptr, float opt) {
  return hostCallback ? hostCallback(&cEffect, opcode, index, value, ptr, opt) : 0;
}

// The value is applied locally first, and only then is the host told about the change.
void AudioEffect::setParameterAutomated(int index, float value) {
  setParameter(index, value);
  callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::wantEvents(int filter) { callHost(audioMasterWantMidi, 0, filter); }

bool AudioEffect::needIdle() { return callHost(audioMasterNeedIdle) != 0; }

bool AudioEffect::sendVstEventsToHost(VstEvents* events) {
  // Only an answer of exactly 1 counts as accepted.
  return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

VstTimeInfo* AudioEffect::getTimeInfo(int filter) {
  // The host answers with a pointer packed into the integer result; an answer of 0, as when there
  // is no callback, gives nullptr.
  return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

intptr AudioEffect::dispatch(int opcode, int index, intptr value, void* ptr, float opt) {
  switch (opcode) {
    case effOpen: open(); return 0;
    case effClose:
      close();
      // close() runs before the object deletes itself; after that no member may be touched, so the
      // case returns at once.
      delete this;
      return 1;
    case effSetProgram: setProgram(static_cast<int>(value)); return 0;
    case effGetProgram: return getProgram();
    case effSetProgramName:
      if (ptr) setProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetProgramName:
      if (ptr) getProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      if (ptr) getParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      if (ptr) getParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      if (ptr) getParameterName(index, static_cast<char*>(ptr));
      return 0;
    case effSetSampleRate: setSampleRate(opt); return 0;
    case effSetBlockSize: setBlockSize(static_cast<int>(value)); return 0;
    case effMainsChanged:
      // A value of 0 switches the engine off; any other value switches it on.
      if (value == 0)
        suspend();
      else
        resume();
      return 0;
    case effEditGetRect:
      if (editor && ptr) return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
      return 0;
    case effEditOpen:
      if (editor) return editor->open(ptr) ? 1 : 0;
      return 0;
    case effEditClose:
      if (editor) editor->close();
      return 0;
    case effEditIdle:
      if (editor) editor->idle();
      return 0;
    case effIdentify: return fourcc('N', 'v', 'E', 'f');
    // A nonzero index becomes the isPreset argument; the byte count the override returns goes
    // straight back to the host.
    case effGetChunk: return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk: return setChunk(ptr, static_cast<int>(value), index != 0);
    case effProcessEvents: return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter: return string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProgramNameIndexed:
      return ptr && getProgramNameIndexed(static_cast<int>(value), index, static_cast<char*>(ptr)) ? 1 : 0;
    case effCopyProgram: return copyProgram(index) ? 1 : 0;
    case effGetInputProperties:
      return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
      return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetEffectName: return ptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString: return ptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString: return ptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion: return getVendorVersion();
    case effCanDo: return ptr ? canDo(static_cast<const char*>(ptr)) : 0;
    case effGetTailSize: return getGetTailSize();
    case effIdle: return fxIdle();
    // Hosts file an effect under "Unknown" unless it names its kind, and treat a 2.0 answer as an old plug-in.
    case effGetPlugCategory: return (cEffect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategEffect;
    case effGetVstVersion: return kVstVersion;
    default: return 0;
  }
}

namespace {
// Requests that read or change the document on the host's other threads.
bool locksDocument(int opcode) {
  // Sample rate, engine on and off, the four editor requests and idle are the dispatcher calls
  // serialized with the document; every other opcode runs unlocked.
  switch (opcode) {
    case effSetSampleRate:
    case effMainsChanged:
    case effEditGetRect:
    case effEditOpen:
    case effEditClose:
    case effEditIdle:
    case effIdle: return true;
    default: return false;
  }
}
}  // namespace

intptr AudioEffect::dispatchEntry(AEffect* e, int opcode, int index, intptr value, void* ptr, float opt) {
  try {
    // Checks the record and its back-pointer before the cast, and answers 0 when either is
    // missing.
    if (!e || !e->object) return 0;
    AudioEffect* fx = fromEffect(e);
    std::recursive_mutex* lock = locksDocument(opcode) ? fx->documentLock() : nullptr;
    if (!lock) return fx->dispatch(opcode, index, value, ptr, opt);
    // The mutex is recursive, so an operation that calls back into the dispatcher on the same
    // thread can take it again.
    std::lock_guard<std::recursive_mutex> g(*lock);
    return fx->dispatch(opcode, index, value, ptr, opt);
  }
  PX_GUARD("dispatcher", 0)
}

void AudioEffect::processEntry(AEffect* e, float** in, float** out, int frames) {
  try {
    fromEffect(e)->process(in, out, frames);
  }
  // The fallback is empty, so this void entry simply returns after the report.
  PX_GUARD("process", )
}

void AudioEffect::processReplacingEntry(AEffect* e, float** in, float** out, int frames) {
  try {
    fromEffect(e)->processReplacing(in, out, frames);
  }
  PX_GUARD("processReplacing", )
}

void AudioEffect::setParameterEntry(AEffect* e, int index, float value) {
  try {
    fromEffect(e)->setParameter(index, value);
  }
  PX_GUARD("setParameter", )
}

float AudioEffect::getParameterEntry(AEffect* e, int index) {
  try {
    return fromEffect(e)->getParameter(index);
  }
  PX_GUARD("getParameter", 0.f)
}

}  // namespace px
