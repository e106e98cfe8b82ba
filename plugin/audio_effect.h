// Our effect kit: the AEffect record, the dispatcher that maps opcodes to virtual operations, and
// the host-callback helpers. Every call from the host is caught here: no exception reaches the host.
#pragma once
#include <mutex>
#include <string>

#include "vst2/vst2.h"

namespace px {

class AEffEditor;

// Base of an effect. It holds the AEffect record the host keeps, whose counts and flags are set
// through the setters below, and default operations that a subclass overrides. The record points
// at the private static entries.
class AudioEffect {
 public:
  AudioEffect(vst2::HostCallback host, int numPrograms, int numParams);
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  vst2::AEffect* getAeffect() { return &cEffect; }
  // Valid only for records built by an AudioEffect, whose object field holds the instance; nothing
  // is checked here.
  static AudioEffect* fromEffect(vst2::AEffect* e) { return static_cast<AudioEffect*>(e->object); }

  // ---- operations the host reaches (kit defaults) ----
  virtual void open() {}
  virtual void close() {}
  virtual void setParameter(int index, float value) {}
  virtual float getParameter(int index) { return 0.f; }
  virtual void process(float** inputs, float** outputs, int frames) {}
  virtual void processReplacing(float** inputs, float** outputs, int frames) {}
  // By default the number is only stored in curProgram for getProgram to return.
  virtual void setProgram(int program) { curProgram = program; }
  virtual int getProgram() { return curProgram; }
  virtual void setProgramName(const char* name) {}
  // The default text getters write an empty string; dispatch calls them only when the host's
  // buffer is non-null.
  virtual void getProgramName(char* name) { name[0] = 0; }
  virtual void getParameterLabel(int index, char* text) { text[0] = 0; }
  virtual void getParameterDisplay(int index, char* text) { text[0] = 0; }
  virtual void getParameterName(int index, char* text) { text[0] = 0; }
  // Returning 0 reports that there is no chunk; dispatch hands the count straight back to the
  // host.
  virtual int getChunk(void** data, bool isPreset) { return 0; }
  virtual int setChunk(void* data, int size, bool isPreset) { return 0; }
  virtual void setSampleRate(float rate) { sampleRate = rate; }
  virtual void setBlockSize(int size) { blockSize = size; }
  virtual void suspend() {}
  virtual void resume() {}
  virtual int processEvents(vst2::VstEvents* events) { return 0; }
  // Every parameter is reported as automatable unless this is overridden.
  virtual bool canParameterBeAutomated(int index) { return true; }
  virtual bool string2parameter(int index, char* text) { return false; }
  virtual bool getProgramNameIndexed(int category, int index, char* text) { return false; }
  virtual bool copyProgram(int destination) { return false; }
  virtual bool getInputProperties(int index, vst2::VstPinProperties* p) { return false; }
  virtual bool getOutputProperties(int index, vst2::VstPinProperties* p) { return false; }
  virtual bool getEffectName(char* name) { return false; }
  virtual bool getVendorString(char* text) { return false; }
  virtual bool getProductString(char* text) { return false; }
  virtual int getVendorVersion() { return 0; }
  virtual int canDo(const char* text) { return 0; }
  virtual int fxIdle() { return 0; }
  virtual int getGetTailSize() { return 0; }
  // The lock the dispatcher holds around editor requests, idle calls and engine start and stop (none
  // by default); never taken for processing.
  virtual std::recursive_mutex* documentLock() { return nullptr; }

  // ---- settings used while constructing ----
  void setNumInputs(int n) { cEffect.numInputs = n; }
  void setNumOutputs(int n) { cEffect.numOutputs = n; }
  // Counts live twice, in the public field and in the record the host reads. These setters update
  // both, so assigning numParams directly leaves the record unchanged.
  void setNumParams(int n) {
    numParams = n;
    cEffect.numParams = n;
  }
  void setNumPrograms(int n) {
    numPrograms = n;
    cEffect.numPrograms = n;
  }
  void setUniqueID(int id) { cEffect.uniqueID = id; }
  // Sets or clears the given bits in the record's flags; each named helper below passes a single
  // flag.
  void setFlag(int flag, bool on) {
    if (on)
      cEffect.flags |= flag;
    else
      cEffect.flags &= ~flag;
  }
  void canMono(bool on) { setFlag(vst2::effFlagsCanMono, on); }
  void canProcessReplacing(bool on) { setFlag(vst2::effFlagsCanReplacing, on); }
  void programsAreChunks(bool on) { setFlag(vst2::effFlagsProgramChunks, on); }
  void hasVu(bool on) { setFlag(vst2::effFlagsHasVu, on); }
  void hasClip(bool on) { setFlag(vst2::effFlagsHasClip, on); }
  void isSynth(bool on) { setFlag(vst2::effFlagsIsSynth, on); }
  void setEditor(AEffEditor* e);
  AEffEditor* getEditor() const { return editor; }

  // ---- host callback helpers ----
  vst2::intptr callHost(int opcode, int index = 0, vst2::intptr value = 0, void* ptr = nullptr, float opt = 0.f);
  void setParameterAutomated(int index, float value);
  // Asks the host for MIDI events, with filter 1 by default.
  void wantEvents(int filter = 1);
  bool needIdle();
  bool sendVstEventsToHost(vst2::VstEvents* events);
  vst2::VstTimeInfo* getTimeInfo(int filter);

  // These hold until the host sends effSetSampleRate and effSetBlockSize through the default
  // setters.
  float sampleRate = 44100.f;
  int blockSize = 1024;
  int curProgram = 0;
  int numPrograms = 0;
  int numParams = 0;

 protected:
  // May be null; callHost then answers 0.
  vst2::HostCallback hostCallback;
  AEffEditor* editor = nullptr;
  // Value-initialized, so every field the constructor leaves alone starts at zero.
  vst2::AEffect cEffect{};

 private:
  // Called only from dispatchEntry, under the document lock for the opcodes that need it.
  vst2::intptr dispatch(int opcode, int index, vst2::intptr value, void* ptr, float opt);
  static vst2::intptr dispatchEntry(vst2::AEffect* e, int opcode, int index, vst2::intptr value, void* ptr, float opt);
  static void processEntry(vst2::AEffect* e, float** in, float** out, int frames);
  static void processReplacingEntry(vst2::AEffect* e, float** in, float** out, int frames);
  static void setParameterEntry(vst2::AEffect* e, int index, float value);
  static float getParameterEntry(vst2::AEffect* e, int index);
};

// The editor interface the kit talks to (the bridge in plugin/ implements it).
class AEffEditor {
 public:
  // Keeps the effect pointer without owning it.
  explicit AEffEditor(AudioEffect* effect) : effect(effect) {}
  virtual ~AEffEditor() = default;
  // The default has no size to give, so dispatch answers 0 to effEditGetRect.
  virtual bool getRect(vst2::ERect** rect) {
    *rect = nullptr;
    return false;
  }
  // The default only remembers the host window; isOpen reports true while it is set, and close
  // clears it.
  virtual bool open(void* window) {
    systemWindow = window;
    return true;
  }
  virtual void close() { systemWindow = nullptr; }
  virtual void idle() {}
  virtual bool isOpen() const { return systemWindow != nullptr; }

 protected:
  AudioEffect* effect;
  void* systemWindow = nullptr;
};

// Copies at most max-1 bytes and terminates (the interface's string rule).
void copyString(char* dst, const std::string& src, std::size_t max);

}  // namespace px
