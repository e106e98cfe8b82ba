// A test host that loads a plug-in shared object with dlopen and drives it only through the VST 2
// binary interface, as a real host does.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugin/vst2.h"

namespace pxtest {

class VstHost {
 public:
  // Loads `path`, calls its entry; effect() is null when the plug-in refused to load.
  explicit VstHost(const std::string& path);
  // An effect made in this process by `make` (given our host callback), driven the same way.
  explicit VstHost(const std::function<vst2::AEffect*(vst2::HostCallback)>& make);
  ~VstHost();
  VstHost(const VstHost&) = delete;
  VstHost& operator=(const VstHost&) = delete;

  bool loaded() const { return effect_ != nullptr; }
  std::string error() const { return error_; }
  vst2::AEffect* effect() const { return effect_; }
  vst2::intptr dispatch(int opcode, int index = 0, vst2::intptr value = 0, void* ptr = nullptr, float opt = 0.f);

  void start(float sampleRate, int blockSize);  // open, rate, block size, resume
  void stop();                                   // suspend
  // Runs one block of `frames` on `inputs` (one vector per input channel) and returns the outputs.
  std::vector<std::vector<float>> process(int frames, const std::vector<std::vector<float>>& inputs = {},
                                          bool replacing = true, float preset = 0.f);
  // MIDI delivered before the next process call.
  void sendMidi(int delta, int status, int d1, int d2);
  std::string stringOf(int opcode, int index = 0, std::size_t size = 256);

  // What the plug-in sent back.
  std::vector<vst2::VstMidiEvent> midiOut;
  std::vector<std::pair<int, float>> automated;
  int wantMidiCalls = 0;
  int needIdleCalls = 0;
  int hostVersion = 2400;
  vst2::VstTimeInfo time{};
  bool provideTime = false;

 private:
  static vst2::intptr callback(vst2::AEffect* e, vst2::int32 opcode, vst2::int32 index, vst2::intptr value, void* ptr,
                               float opt);
  void* handle_ = nullptr;
  vst2::AEffect* effect_ = nullptr;
  std::string error_;
  std::vector<vst2::VstMidiEvent> pendingMidi_;
  std::vector<char> eventsBuffer_;
};

}  // namespace pxtest
