// A VST 2 host for px: loads a plug-in shared object with dlopen and talks to it only through the binary
// interface (dispatcher, processReplacing, parameters), as any host would.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/vst2.h"

namespace px::tool {

class VstClient {
 public:
  // Loads the library and calls its entry; throws ToolError when it cannot be loaded or refuses.
  explicit VstClient(const std::string& libraryPath);
  ~VstClient();
  VstClient(const VstClient&) = delete;
  VstClient& operator=(const VstClient&) = delete;

  vst2::AEffect& effect() { return *effect_; }
  vst2::intptr dispatch(int opcode, int index = 0, vst2::intptr value = 0, void* ptr = nullptr, float opt = 0.f);
  std::string text(int opcode, int index = 0);

  // open, sample rate, block size, resume.
  void start(double sampleRate, int maxBlock);
  void stop();
  // Queues a MIDI message for the next process() call at `delta` samples into that block.
  void queueMidi(int delta, std::uint8_t status, std::uint8_t d1, std::uint8_t d2);
  // Hands queued MIDI to the effect, then runs processReplacing on n frames.
  void process(float** inputs, float** outputs, int frames);
  // The effect's idle call (it shows its queued messages then).
  void idle();

  // What the host tells the effect about time (kept up to date by the caller).
  vst2::VstTimeInfo time{};
  double sampleRate = 44100;
  int blockSize = 512;

 private:
  static vst2::intptr callback(vst2::AEffect* e, vst2::int32 opcode, vst2::int32 index, vst2::intptr value, void* ptr,
                               float opt);
  void* handle_ = nullptr;
  vst2::AEffect* effect_ = nullptr;
  bool started_ = false;
  std::vector<vst2::VstMidiEvent> midi_;
  std::vector<char> events_;
};

}  // namespace px::tool
