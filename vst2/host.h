// The host side of the VST 2 interface: one effect, loaded from a plug-in library with dlopen (or made in
// this process by a factory given our callback) and driven only through the binary interface, as any host
// drives it. px plays plug-ins through it and the tests drive ours through it.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vst2/vst2.h"

namespace vst2 {

// One effect and the host callback it talks to; closes the effect and unloads its library when destroyed.
class Host {
 public:
  // Why no effect came.
  enum class Failure { None, Library, EntryPoint, Refused };

  // Loads the library and calls its entry (VSTPluginMain, else main); loaded() is false when that fails.
  explicit Host(const std::string& libraryPath);
  // An effect made in this process by `make` (given our callback), driven the same way.
  explicit Host(const std::function<AEffect*(HostCallback)>& make);
  virtual ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool loaded() const { return effect_ != nullptr; }
  Failure failure() const { return failure_; }
  // What went wrong, naming the library; empty when loaded.
  const std::string& error() const { return error_; }
  // The dynamic loader's own text when the library did not load.
  const std::string& loaderError() const { return loaderError_; }
  AEffect* effect() const { return effect_; }

  intptr dispatch(int opcode, int index = 0, intptr value = 0, void* ptr = nullptr, float opt = 0.f);
  // A text the effect writes into our buffer (program, parameter and effect names...).
  std::string stringOf(int opcode, int index = 0);

  // Open, sample rate, block size, then resume.
  void start(double sampleRate, int blockSize);
  // Suspends a started effect.
  void stop();
  // A MIDI message handed to the effect at `delta` samples into the next process call.
  void sendMidi(int delta, int status, int d1, int d2);
  // Hands the queued MIDI over, then runs one block through processReplacing (or the accumulating process).
  void process(float** inputs, float** outputs, int frames, bool replacing = true);
  // The same on vectors: `inputs` (one per input channel, zero-padded) in, every output channel back,
  // each preset to `preset` before the call.
  std::vector<std::vector<float>> process(int frames, const std::vector<std::vector<float>>& inputs = {},
                                          bool replacing = true, float preset = 0.f);
  // The idle call in which an effect shows what it queued for the user.
  void idle();
  // Suspends a started effect, closes it and unloads its library; loaded() is false afterwards.
  void close();

  // What the host answers.
  int hostVersion = 2400;
  std::string vendorName = "Patchoria";
  std::string productName = "Patchoria host";
  VstTimeInfo time{};
  bool provideTime = false;  // else the effect's time request gets no record

  // What the effect sent back. The caller empties them: a block's worth stays in their room.
  std::vector<VstMidiEvent> midiOut;
  std::vector<std::pair<int, float>> automated;  // parameter index, value
  int wantMidiCalls = 0;
  int needIdleCalls = 0;

 protected:
  // A host that loads later (load), so that a derived host answers the effect from its entry on.
  Host() = default;
  // Loads the library and calls its entry with `callback`; false (with failure() and error()) when no
  // effect came. The effect's user field names this host once it is adopted.
  bool load(const std::string& libraryPath, HostCallback callback);
  // What this host answers the effect (the default callback routes here).
  virtual intptr answer(AEffect* e, int32 opcode, int32 index, intptr value, void* ptr, float opt);

 private:
  static intptr callback(AEffect* e, int32 opcode, int32 index, intptr value, void* ptr, float opt);
  void adopt(AEffect* e);
  void unload();

  void* library_ = nullptr;
  AEffect* effect_ = nullptr;
  Failure failure_ = Failure::None;
  std::string error_;
  std::string loaderError_;
  bool started_ = false;
  double sampleRate_ = 44100;
  int blockSize_ = 512;
  std::vector<VstMidiEvent> pendingMidi_;
  std::vector<char> eventsBuffer_;
};

}  // namespace vst2
