// Oscillators: the band-limited wavetable oscillator ("Oscillator", "New Osc", "SAMPLE Adder") and the
// phase-distortion oscillator ("Phase Dist Osc"), with the pitch and wave tables they share.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/ug_base.h"

namespace px {

// Integer-phase table machinery shared by the oscillators and the filters.
namespace osc {

constexpr int kTablePoints = 512;
constexpr int kTableSize = 514;  // 512 points per cycle plus guard points
constexpr int kMaxTablesPerSet = 32;

// Linear interpolation in a 512-point cycle: index from the top 9 bits of the phase, fraction from the low 23.
inline float Lookup(const float* t, std::uint32_t phase) {
  const std::uint32_t i = phase >> 23;
  const float f = static_cast<float>(phase & 0x7FFFFFu) * (1.0f / 8388608.0f);
  return t[i] + (t[i + 1] - t[i]) * f;
}

// The phase increments of one octave, 8 V to 9 V in 512 steps (plus guard), for one sample rate.
const std::uint32_t* PitchTable(double sampleRate);

// Phase increment for a pitch sample in 1 V/octave (5 V = 440 Hz) through the pitch table. Pitches far
// outside the audible range are clamped before the split; NaN counts as too high, which plays silence.
inline std::uint32_t PitchToIncrement(float x, const std::uint32_t* table) {
  const double v = 10.0 * static_cast<double>(x);
  if (!(v < 40.0)) return 0xFFFFFFFFu;  // also NaN
  if (v < -40.0) return 0;
  // Adding 1.5 * 2^20 leaves the integer part in the high word and 32 bits of fraction in the low word.
  const double d = v + 1572864.0;
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const std::uint32_t frac = static_cast<std::uint32_t>(bits);
  const int n = static_cast<int>(static_cast<std::uint32_t>(bits >> 32)) - 0x41380000;
  const std::uint32_t i = frac >> 23;
  const std::int64_t r = frac & 0x7FFFFFu;
  const std::int64_t diff = static_cast<std::int64_t>(table[i + 1]) - static_cast<std::int64_t>(table[i]);
  const std::uint32_t base = table[i] + static_cast<std::uint32_t>((diff * r) >> 23);
  const int s = 8 - n;
  if (s >= 0) return s < 32 ? base >> s : 0;
  if (-s > 8) return 0xFFFFFFFFu;
  const std::uint64_t shifted = static_cast<std::uint64_t>(base) << -s;
  return (shifted >> 32) ? 0xFFFFFFFFu : static_cast<std::uint32_t>(shifted);
}

// Phase increment for a pitch sample in 1 V/kHz: clamped to [0, fs/2]; NaN gives fs/2.
inline std::uint32_t KiloHertzToIncrement(float x, double fs) {
  double hz = 10000.0 * static_cast<double>(x);
  if (!(hz < fs * 0.5))
    hz = fs * 0.5;
  else if (!(hz > 0.0))
    hz = 0.0;
  return static_cast<std::uint32_t>(hz * 4294967296.0 / fs + 0.5);
}

// A set of band-limited tables, richest (index 0) to fundamental only (last). Per table: 514 floats of
// data, and the bounds {low bound, max increment, richer max}.
struct WaveSet {
  int count = 0;
  const float* data = nullptr;
  const std::uint32_t* bounds = nullptr;

  const float* Table(int i) const { return data + static_cast<std::ptrdiff_t>(i) * kTableSize; }
  std::uint32_t LowBound(int i) const { return bounds[3 * i]; }
  std::uint32_t MaxIncrement(int i) const { return bounds[3 * i + 1]; }
  std::uint32_t RicherMax(int i) const { return bounds[3 * i + 2]; }
};

enum class WaveKind { kSine, kSawSmooth, kSawPlain, kTriangle, kCosine };

// The process-wide set of a kind (its contents do not depend on the sample rate).
WaveSet GetWaveSet(WaveKind kind);
// 514 zeros: played when even the fundamental would alias.
const float* SilentTable();
// Largest increment a fundamental-only table may play: 2^31 * 2^(-1/6).
std::uint32_t FundamentalMaxIncrement();

// Stores a table value, flushing magnitudes below 1e-20 to 0.
inline float TableValue(double v) {
  const float f = static_cast<float>(v);
  return (f != 0.0f && f < 1e-20f && f > -1e-20f) ? 0.0f : f;
}

// The noise generator: one step of the linear congruential sequence, and `steps` of them at once.
constexpr std::uint32_t kNoiseMultiplier = 1664525u;
constexpr std::uint32_t kNoiseIncrement = 1013904223u;
inline std::uint32_t NextNoise(std::uint32_t s) { return s * kNoiseMultiplier + kNoiseIncrement; }
std::uint32_t AdvanceNoise(std::uint32_t s, std::uint32_t steps);

// The phase `samples` steps of `step` on, and how many times it wrapped on the way.
struct PhaseAdvance {
  std::uint32_t phase;
  std::uint64_t wraps;
};
inline PhaseAdvance AdvancePhase(std::uint32_t phase, std::uint32_t step, std::uint32_t samples) {
  const unsigned __int128 total = static_cast<unsigned __int128>(step) * samples + phase;
  return {static_cast<std::uint32_t>(total), static_cast<std::uint64_t>(total >> 32)};
}

}  // namespace osc

// Band-limited wavetable oscillator: sine, saw, ramp, triangle, pulse, white and pink noise, with hard
// sync, phase modulation and 1 V/octave or 1 V/kHz pitch. Never sleeps.
class ug_oscillator2 : public ug_base {
 public:
  PX_UG_CREATE(ug_oscillator2)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  // A suspended voice's oscillator turns on in thought: resumed, it takes the phase (and noise) it would
  // have reached, so that when its voice was suspended, which follows the sub-block grid, does not
  // change what it plays next.
  void Suspend() override;
  void Resume() override;

  enum Plug { kPitch, kPulseWidth, kWaveform, kAudioOut, kSync, kPhaseMod, kFreqScale, kPmDepth, kSmooth };
  enum Waveform { kSine, kSaw, kRamp, kTriangle, kPulse, kWhiteNoise, kPinkNoise };
  static constexpr int kTableFadeSamples = 20;
  static constexpr int kSyncFadeSamples = 4;
  // Samples after which the pink-noise filters have forgotten their state (0.997^8192 is about 2e-11).
  static constexpr std::uint32_t kPinkMemory = 8192;

  // Plug values and buffers.
  float* pitch = nullptr;
  float* pulseWidth = nullptr;
  short waveform = kSaw;
  float* out = nullptr;
  float* sync = nullptr;
  float* phaseMod = nullptr;
  short freqScale = 0;
  float* pmDepth = nullptr;
  bool smooth = true;

  // Generator state.
  std::uint32_t phase = 0;
  std::uint32_t inc = 0;
  std::uint32_t pulseOffset = 0;
  float previousPM = -999.0f;
  bool syncLow = true;
  int syncFadeCount = 0;
  std::uint32_t syncPhaseOffset = 0;
  int tableFadeCount = 0;
  float pink[6] = {0, 0, 0, 0, 0, 0};
  std::uint32_t noise = 0;
  std::uint32_t lastStep = 0;      // the increment of the last sample played with a streaming pitch
  std::uint32_t suspendedAt = 0;   // the clock at which its voice was suspended

  // Tables: an index into the current set, or -1 for the silent table.
  osc::WaveSet set;
  int tableInUse = 0;
  int targetTable = 0;
  const float* tableData = nullptr;
  std::uint32_t low = 1, high = 0;

  // The waveform in use (an unknown value plays the default saw).
  int Shape() const {
    return waveform >= kSine && waveform <= kPinkNoise ? static_cast<int>(waveform) : static_cast<int>(kSaw);
  }
  std::uint32_t IncrementFor(float x) const {
    return freqScale == 0 ? osc::PitchToIncrement(x, pitchTable_) : osc::KiloHertzToIncrement(x, sampleRate_);
  }
  static std::uint32_t PulseOffsetFor(float w);
  void SelectTable(std::uint32_t a);
  void SelectGenerator();

 private:
  template <bool kPitchRuns, bool kPhaseModRuns, int kShape>
  void Generate(int offset, int n);
  void WhiteNoise(int offset, int n);
  void PinkNoise(int offset, int n);
  void PinkNoiseInto(float* o, std::uint32_t n);
  void TableCrossfade(int offset, int n);
  void SyncWrapper(int offset, int n);
  void RenderSynced(int offset, int n);
  void SelectWaveSet();
  void LoadInitialInputs();
  const float* TableDataOf(int index) const { return index < 0 ? silent_ : set.Table(index); }
  std::uint32_t NoiseSeed() const;

  ProcessFn generator_ = nullptr;
  ProcessFn inner_ = nullptr;
  const std::uint32_t* pitchTable_ = nullptr;
  double sampleRate_ = 44100.0;
  const float* silent_ = nullptr;
  osc::WaveSet sineSet_, sawSmooth_, sawPlain_, triangleSet_;
};

// Phase-distortion oscillator: a cosine read through a breakpoint phase curve; two wave slots alternate
// cycle by cycle. Never sleeps.
class ug_oscillator_pd : public ug_base {
 public:
  PX_UG_CREATE(ug_oscillator_pd)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  // As the wavetable oscillator: resumed, it takes the phase and wave slot it would have reached.
  void Suspend() override;
  void Resume() override;

  enum Plug { kPitch, kDepth, kAudioOut, kWave1, kWave2, kFreqScale };
  struct Point {
    float a, y, c;  // base position, value, depth slope (a window amplitude in resonant waves)
  };
  static constexpr int kMaxPoints = 12;

  float* pitch = nullptr;
  float* depth = nullptr;
  float* out = nullptr;
  short wave1 = 0;
  short wave2 = 0;
  short freqScale = 0;

  std::uint32_t phase = 0;
  std::uint32_t inc = 0;
  Point points[kMaxPoints] = {};
  int pointCount = 0;
  int slotStart[3] = {0, 0, 0};  // where each slot's points begin; 0 ends the list
  bool slotResonant[2] = {false, false};
  int slot = 0;
  int point = 0;
  bool resonant = false;
  float dc = 0.0f;
  float dcCoefficient = 0.0f;
  std::uint32_t lastStep = 0;
  std::uint32_t suspendedAt = 0;

  void BuildCurves();
  std::uint32_t IncrementFor(float x) const {
    return freqScale == 0 ? osc::PitchToIncrement(x, pitchTable_) : osc::KiloHertzToIncrement(x, sampleRate_);
  }

 private:
  template <bool kPitchRuns>
  void Generate(int offset, int n);
  void Silence(int offset, int n);
  void ChooseVariant();
  bool AddWave(int wave);

  const std::uint32_t* pitchTable_ = nullptr;
  const float* cosine_ = nullptr;
  std::uint32_t cosineMax_ = 0;
  double sampleRate_ = 44100.0;
};

}  // namespace px
