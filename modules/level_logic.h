// Gain, panning and one-input signal modules: "VCA", "Pan", "X-Mix", "Clipper", the one-input
// transforms ("Rectifier", "Inverter", "Ceil", "Floor", the denormal modules), "Sample and Hold" and
// "Peak Follower". Each chooses its process function from its inputs' stream states and settles
// and sleeps when nothing streams.
#pragma once
#include <cstdint>

#include "engine/ug_base.h"
#include "modules/signal_helpers.h"

namespace px {

// "VCA": Signal × gain(Volume) with a decibel, exponential or linear response.
class ug_vca : public ug_base {
 public:
  PX_UG_CREATE(ug_vca)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  bool HasPolyphonicInput() override;

  // The gain for a static "Volume" value v (engine units) in the given response.
  static float StaticGain(float v, int curve);

  void ProcessCurve(int offset, int n);   // streaming volume, decibel or exponential
  void ProcessLinear(int offset, int n);  // streaming volume, linear
  void ProcessFixedGain(int offset, int n);
  void ProcessSettled(int offset, int n);

  float* signal = nullptr;
  float* volume = nullptr;
  float* output = nullptr;
  short responseCurve = 1;  // 0 decibel, 1 exponential, 2 linear

 private:
  CurveTables curves_;
  const float* table_ = nullptr;
  bool decibel_ = false;
  float gain_ = 0.f;
  float settled_ = 0.f;
};

// "Pan": the input to two outputs by a fade law, with a decibel volume.
class ug_pan : public ug_base {
 public:
  PX_UG_CREATE(ug_pan)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  bool HasPolyphonicInput() override;

  // Fade law gain of x in 0..1: "Equal Intensity (0dB)" x, "Equal Power(+3dB)" the sine curve,
  // "Sqr Root" the square-root curve.
  float LawGain(float x) const;
  static float VolumeGain(float v, const float* dbTable);
  static float PanPosition(float pan);  // a = clamp(0.5 - pan, 0, 1)

  void ProcessPerSample(int offset, int n);
  void ProcessFixed(int offset, int n);
  void ProcessSettled(int offset, int n);

  float* input = nullptr;
  float* pan = nullptr;
  float* left = nullptr;
  float* right = nullptr;
  float* volume = nullptr;
  short fadeLaw = 1;

 protected:
  void LoadTables();
  CurveTables curves_;
  const float* lawTable_ = nullptr;  // null for the linear law
  const float* dbTable_ = nullptr;
  float leftGain_ = 0.f, rightGain_ = 0.f;
  float leftSettled_ = 0.f, rightSettled_ = 0.f;
};

// "X-Mix": cross fade from "Input A" (Mix +5 V) to "Input B" (Mix -5 V) by a fade law.
class ug_cross_fade : public ug_pan {
 public:
  PX_UG_CREATE(ug_cross_fade)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  bool HasPolyphonicInput() override;

  void ProcessMixStreaming(int offset, int n);
  void ProcessFixedMix(int offset, int n);
  void ProcessMixSettled(int offset, int n);

  float* inputA = nullptr;
  float* inputB = nullptr;
  float* mix = nullptr;
  float* signalOut = nullptr;

 private:
  float gainA_ = 0.f, gainB_ = 0.f, mixSettled_ = 0.f;
};

// "Clipper": the input limited to "Hi Limit" (tested first) and "Lo Limit".
class ug_clipper : public ug_base {
 public:
  PX_UG_CREATE(ug_clipper)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  static float Clip(float x, float hi, float lo) { return x > hi ? hi : (x < lo ? lo : x); }
  void ProcessRun(int offset, int n);
  void ProcessSettled(int offset, int n);

  float* signalIn = nullptr;
  float* hiLimit = nullptr;
  float* loLimit = nullptr;
  float* signalOut = nullptr;

 private:
  float settled_ = 0.f;
};

// Base of the one-input transforms: per sample while the input streams, else settled.
class ug_generic_1_1 : public ug_base {
 public:
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  virtual void ProcessRun(int offset, int n) = 0;
  virtual float Transform(float x) const = 0;
  void ProcessSettled(int offset, int n);

  float* signalIn = nullptr;
  float* signalOut = nullptr;

 protected:
  float settled_ = 0.f;
};

// One transform class per operation, the loop inlined.
template <class Op>
class ug_transform : public ug_generic_1_1 {
 public:
  void ProcessRun(int offset, int n) override {
    const float* in = signalIn + offset;
    float* out = signalOut + offset;
    for (int i = 0; i < n; ++i) out[i] = Op::Apply(in[i]);
  }
  float Transform(float x) const override { return Op::Apply(x); }
};

struct RectifyOp { static float Apply(float x); };
struct InvertOp { static float Apply(float x); };
struct CeilOp { static float Apply(float x); };
struct FloorOp { static float Apply(float x); };
struct DenormalDetectOp { static float Apply(float x); };
struct DenormalStopOp { static float Apply(float x); };

class ug_rectifier : public ug_transform<RectifyOp> { public: PX_UG_CREATE(ug_rectifier) };
class ug_inverter : public ug_transform<InvertOp> { public: PX_UG_CREATE(ug_inverter) };
class ug_math_ceil : public ug_transform<CeilOp> { public: PX_UG_CREATE(ug_math_ceil) };
class ug_math_floor : public ug_transform<FloorOp> { public: PX_UG_CREATE(ug_math_floor) };
class ug_denormal_detect : public ug_transform<DenormalDetectOp> { public: PX_UG_CREATE(ug_denormal_detect) };
class ug_denormal_stop : public ug_transform<DenormalStopOp> { public: PX_UG_CREATE(ug_denormal_stop) };

// "Sample and Hold": a rising edge of "Hold" (from <= 0 to > 0) takes the current "Audio" sample.
class ug_sample_hold : public ug_base {
 public:
  PX_UG_CREATE(ug_sample_hold)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void ProcessRun(int offset, int n);
  void ProcessSettled(int offset, int n);

  float* audio = nullptr;
  float* hold = nullptr;
  float* output = nullptr;

 private:
  float held_ = 0.f;
  float lastHold_ = 0.f;
};

// "Peak Follower": tracks abs(input) with separate attack and decay time constants (1 V = 1 ms).
class ug_peak_det : public ug_base {
 public:
  PX_UG_CREATE(ug_peak_det)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  float Coefficient(float t) const;
  void ProcessFixedRates(int offset, int n);
  void ProcessStreamingRates(int offset, int n);
  void ProcessSettled(int offset, int n);

  float* signalIn = nullptr;
  float* attack = nullptr;
  float* decay = nullptr;
  float* signalOut = nullptr;
  float level = 0.f;

 private:
  // With every input static and the level arrived at the input, the output can settle.
  void SettleIfConverged(int offset, int n);
  float kAttack_ = 0.f, kDecay_ = 0.f;
};

}  // namespace px
