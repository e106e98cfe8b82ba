// Filters: state-variable, four-pole ladder ("Moog Filter"), one-pole low- and high-pass, all-pass and
// parametric EQ. Cutoff follows a "Pitch" input in 1 V/octave (5 V = 440 Hz) or 1 V/kHz.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "engine/ug_base.h"
#include "modules/signal_helpers.h"

namespace px {

// Coefficient tables (514 entries; entry i stands for the pitch i/512, 0 to 10 V), read with ReadCurve.
namespace filt {

const float* SvCutoffTable(double sampleRate);   // 2 pi min(f_i, fs/2) / fs
const float* SvResonanceLimitTable();            // (2.5e-5 i^2 + 0.009 i + 7.8) / 10
const float* MoogScaleTable(double sampleRate);  // ladder gain compensation at min(f_i, fs/2)
const float* MoogKpTable(double sampleRate);     // ladder pole coefficient k at min(f_i, fs/2)
const float* OnePoleTable(double sampleRate);    // exp(-2 pi min(f_i, 0.495 fs) / fs)
const float* AllPassATable();                    // exp(-2 pi i / 512)
const float* AllPassBTable();                    // 2 cos(2 pi i / 512)

// Keeps a decaying state out of the subnormal range (values below about 1e-25 become 0).
inline float Flush(float v) {
  v += 1e-18f;
  v -= 1e-18f;
  return v;
}

// A recursive state this far beyond full scale (120 dB) is running away: coefficients that change
// every sample can pump energy into filters that are stable for any fixed setting. Such a state is
// cleared before it reaches infinity.
inline constexpr float kRunawayLevel = 1e6f;
inline bool RunningAway(float a, float b) { return !(std::fabs(a) + std::fabs(b) < kRunawayLevel); }

}  // namespace filt

// Settling and sleeping shared by the filters whose state decays to their input: any change on
// "Signal" wakes the filter and sets its outputs running; a check once a second puts it to sleep once
// its input is static and its state has settled, after one sub-block of the settled values.
class ug_filter_base : public ug_base {
 public:
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;

  float* in = nullptr;   // "Signal", plug 0 of every filter
  bool awake = false;    // a settle check is scheduled
  bool settled = false;  // writing the settled values, or asleep
  static constexpr float kSettleLimit = 1.5e-6f;

 protected:
  // Called by the derived Open after its tables are fetched: base Open, outputs, first check.
  void OpenFilter(std::initializer_list<int> outputPlugs);
  virtual void OnControlChange(UPlug* p) = 0;
  // Installs the running loop that suits the current input states.
  virtual void ChooseRunning() = 0;
  virtual void ResetNonFinite() = 0;
  // True when the state has settled for the static input x; then settledValues[] hold the outputs.
  virtual bool TrySettle(float x) = 0;
  void SettleCheck();
  void WriteSettled(int offset, int n);
  std::uint32_t SettleInterval() const { return static_cast<std::uint32_t>(SampleRate() + 0.5); }

  float settledValues[4] = {0, 0, 0, 0};

 private:
  int outputCount_ = 0;
  int outputPlugs_[4] = {0, 0, 0, 0};
  float* outputs_[4] = {nullptr, nullptr, nullptr, nullptr};
};

// Chamberlin state-variable filter with low-pass, high-pass, band-pass and band-reject outputs.
class ug_filter_sv : public ug_filter_base {
 public:
  PX_UG_CREATE(ug_filter_sv)
  void ListInterface(InterfaceList& l) override;
  void Open() override;

  enum Plug { kSignal, kPitch, kResonance, kLowPass, kHiPass, kBandPass, kBandReject, kFreqScale };

  float* pitch = nullptr;
  float* resonance = nullptr;
  float* lowPass = nullptr;
  float* hiPass = nullptr;
  float* bandPass = nullptr;
  float* bandReject = nullptr;
  short freqScale = 0;

  float low = 0.0f, band = 0.0f;
  float f = 0.0f, q = 2.0f, limit = 0.78f;  // stored coefficients for static inputs
  bool lowPassOnly = false, highPassOnly = false;

  // Cutoff coefficient for a pitch sample (before the resonance limit).
  float Cutoff(float p) const;
  static float Damping(float r);
  float Limit(float r) const;

 protected:
  void OnControlChange(UPlug* p) override;
  void ChooseRunning() override;
  void ResetNonFinite() override;
  bool TrySettle(float x) override;

 private:
  template <bool kPitchRuns>
  void LowPassLoop(int offset, int n);
  void HighPassLoop(int offset, int n);
  void GeneralLoop(int offset, int n);

  const float* cutoffTable_ = nullptr;
  const float* limitTable_ = nullptr;
  double fs_ = 44100.0;
};

// Four-pole resonant ladder low-pass with a cubic soft clip on the last stage.
class ug_filter_biquad : public ug_filter_base {
 public:
  PX_UG_CREATE(ug_filter_biquad)
  void ListInterface(InterfaceList& l) override;
  void Open() override;

  enum Plug { kSignal, kPitch, kResonance, kOutput, kMode, kBoostCut, kFreqScale };

  float* pitch = nullptr;
  float* resonance = nullptr;
  float* output = nullptr;
  short mode = 0;
  float* boostCut = nullptr;
  short freqScale = 0;

  float y1 = 0, y2 = 0, y3 = 0, y4 = 0, o1 = 0, o2 = 0, o3 = 0, ox = 0;
  float p = 0, k = 0, r = 0;

  struct Coefficients {
    float p, k, r;
  };
  Coefficients CoefficientsFor(float pitchSample, float resonanceSample) const;

 protected:
  void OnControlChange(UPlug* p) override;
  void ChooseRunning() override;
  void ResetNonFinite() override;
  bool TrySettle(float x) override;

 private:
  template <bool kPitchRuns>
  void Run(int offset, int n);

  const float* scaleTable_ = nullptr;
  const float* kpTable_ = nullptr;
  double fs_ = 44100.0;
};

// One-pole low-pass; the high-pass variant outputs the input minus the low-pass.
class ug_filter_1pole : public ug_filter_base {
 public:
  PX_UG_CREATE(ug_filter_1pole)
  void ListInterface(InterfaceList& l) override;
  void Open() override;

  enum Plug { kSignal, kPitch, kOutput, kFreqScale };

  float* pitch = nullptr;
  float* output = nullptr;
  short freqScale = 0;

  float y = 0.0f;
  float a = 0.0f;
  bool highPass = false;

  float CoefficientFor(float pitchSample) const;

 protected:
  void OnControlChange(UPlug* p) override;
  void ChooseRunning() override;
  void ResetNonFinite() override;
  bool TrySettle(float x) override;

 private:
  template <bool kHighPass, bool kPitchRuns>
  void Run(int offset, int n);

  const float* table_ = nullptr;
  double fs_ = 44100.0;
};

class ug_filter_1pole_hp : public ug_filter_1pole {
 public:
  PX_UG_CREATE(ug_filter_1pole_hp)
  ug_filter_1pole_hp() { highPass = true; }
};

// Second-order all-pass section. Once woken it keeps running; a check once a second clears a state
// that is not a number.
class ug_filter_allpass : public ug_base {
 public:
  PX_UG_CREATE(ug_filter_allpass)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;

  enum Plug { kSignal, kPitch, kResonance, kOutput, kFreqScale };

  float* in = nullptr;
  float* pitch = nullptr;
  float* resonance = nullptr;
  float* output = nullptr;
  short freqScale = 0;

  float w1 = 0.0f, w2 = 0.0f;
  float c1 = 0.0f, c2 = 0.0f;
  bool awake = false;

  struct Coefficients {
    float c1, c2;
  };
  Coefficients CoefficientsFor(float pitchSample, float resonanceSample) const;

 private:
  template <bool kPitchRuns>
  void Run(int offset, int n);
  void ResetCheck();

  const float* aTable_ = nullptr;
  const float* bTable_ = nullptr;
  const std::uint32_t* pitchTable_ = nullptr;
  double fs_ = 44100.0;
};

// Peaking equaliser biquad: "Boost/Cut" in 10 dB per volt, "Resonance" the band width (10 octaves per
// 10 V).
class ug_filter_eq_parametric : public ug_filter_base {
 public:
  PX_UG_CREATE(ug_filter_eq_parametric)
  void ListInterface(InterfaceList& l) override;
  void Open() override;

  enum Plug { kSignal, kPitch, kResonance, kOutput, kMode, kBoostCut, kFreqScale };

  float* pitch = nullptr;
  float* resonance = nullptr;
  float* output = nullptr;
  short mode = 0;
  float* boostCut = nullptr;
  short freqScale = 0;

  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

  struct Coefficients {
    float b0, b1, b2, a1, a2;
  };
  Coefficients CoefficientsFor(float pitchSample, float resonanceSample, float boostSample) const;

 protected:
  void OnControlChange(UPlug* p) override;
  void ChooseRunning() override;
  void ResetNonFinite() override;
  bool TrySettle(float x) override;

 private:
  template <bool kPitchRuns>
  void Run(int offset, int n);

  double fs_ = 44100.0;
};

}  // namespace px
