// Wave file playback ("Audio In") and recording ("Audio Out"), and the sound-card modules ("Sound In",
// "Sound Out"), which have no device inside a plug-in.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_host.h"
#include "engine/shared_data.h"
#include "formats/wav.h"
#include "modules/file_writer.h"
#include "modules/silent_module.h"

namespace px {

// A wave file decoded when it is loaded, so that playing only reads memory: one array per channel
// with a guard of zeros on both sides (the interpolation reads 3 frames before and 4 after), and the
// sustain loop in frames.
struct WaveData : SharedData {
  static constexpr int kGuard = 8;
  int channels = 1;
  std::uint32_t sampleRate = 44100;
  std::int64_t frames = 0;
  bool loop = false;
  std::int64_t loopStart = 0;
  std::int64_t loopEnd = 0;  // first frame after the loop
  std::vector<float> samples[2];

  const float* Channel(int c) const { return samples[c].data() + kGuard; }
};

// Loads a wave file for "Audio In" through the host's data files; null with the message for the user
// when it cannot be played.
std::unique_ptr<WaveData> LoadWave(EngineHost* host, const std::string& name, std::string& message);

// "Audio In": plays a WAV file from the data folder when its gate rises.
class ug_wave_in : public ug_base, public Refreshable {
 public:
  PX_UG_CREATE(ug_wave_in)
  ~ug_wave_in() override;
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void Close() override;
  ug_base* Clone() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void OnUiNotify(int code, int value) override;
  // User-interface side: loads a file named while the engine runs.
  void refresh() override;
  void Process(int offset, int n);

  // The 8.24 increment for a "Pitch Shift" value (1.0 = 10 V) and the file's and engine's rates.
  static std::uint32_t Increment(float pitchShift, double fileRate, double engineRate);

  float* gate = nullptr;
  float* pitchShift = nullptr;
  float* leftOut = nullptr;
  float* rightOut = nullptr;
  std::string fileName;
  short mode = 1;

 private:
  static constexpr int kNameRoom = 1024;
  enum LoadState : int { kIdle, kRequested, kLoaded };

  void Bind(WaveData* d);
  void Start(int index);
  void End(int index);
  void RequestLoad();
  bool SameName(const std::string& a, const std::array<char, kNameRoom>& b) const;
  template <int Channels>
  int Render(float* left, float* right, int n);
  template <int Channels>
  void Frame(float& left, float& right);
  float Tap(const float* ch) const;

  ug_wave_in* prototype_ = nullptr;
  std::unique_ptr<SharedDataOwner<WaveData>> owner_;  // the prototype's
  WaveData* data_ = nullptr;                          // held with one user
  const float* table_ = nullptr;
  std::array<char, kNameRoom> loadedName_{};
  std::array<char, kNameRoom> requested_{};
  std::atomic<int> loadState_{kIdle};
  bool playing_ = false;
  bool sounding_ = false;  // the outputs run
  bool wrapped_ = false;   // the loop was taken at least once (taps before its start read its end)
  std::int64_t pos_ = 0;
  std::uint32_t phase_ = 0;
  std::uint32_t increment_ = 1u << 24;
  bool gateHigh_ = false;
  int gateState_ = ST_STOP;
  int pitchState_ = ST_STOP;
  short openMode_ = 1;
};

// "Audio Out": records its inputs into a WAV file for a set time, then stops the engine.
class ug_wave_out : public ug_base {
 public:
  // Frames per block handed to the writer, and the seconds of sound the blocks hold together.
  static constexpr int kBlockFrames = 4096;
  static constexpr double kBufferSeconds = 4.0;

  PX_UG_CREATE(ug_wave_out)
  ~ug_wave_out() override;
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void Close() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void WriteFile(int offset, int n);
  void CountOnly(int offset, int n);

  std::uint64_t FramesRecorded() const { return framesRecorded_; }
  std::uint64_t DroppedBytes() const { return writer_.DroppedBytes(); }

  float* left = nullptr;
  float* right = nullptr;
  std::string fileName;
  short mode = 1;
  double sampleTime = 4.0;
  bool playWavefile = true;
  bool reportStats = false;
  short format = 0;

 private:
  void Done();

  formats::WavStreamWriter file_;
  formats::WavWriteOptions options_;
  BlockWriter writer_;
  std::vector<float> interleaved_;
  int channels_ = 1;
  std::int64_t framesLeft_ = 0;
  std::uint64_t framesRecorded_ = 0;
  short openMode_ = 1;
  bool recording_ = false;
  std::chrono::steady_clock::time_point started_;
};

// "Sound In": twelve outputs that stay at their initial value (no sound card in a plug-in).
class ug_soundcard_in : public SilentModule<ug_base> {
 public:
  static constexpr int kChannels = 12;
  PX_UG_CREATE(ug_soundcard_in)
  void ListInterface(InterfaceList& l) override;
  void Open() override { OpenSilent(nullptr); }

  float* outs[kChannels] = {};
};

// "Sound Out": twelve inputs that are never read (no sound card in a plug-in).
class ug_soundcard_out : public SilentModule<ug_base> {
 public:
  static constexpr int kChannels = 12;
  ug_soundcard_out() { flags |= UGF_MONOPHONIC_ONLY; }
  PX_UG_CREATE(ug_soundcard_out)
  void ListInterface(InterfaceList& l) override;
  void Open() override { OpenSilent(nullptr); }

  float* ins[kChannels] = {};
};

}  // namespace px
