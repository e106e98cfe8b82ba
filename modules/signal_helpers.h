// Small pieces shared by the envelopes and the level, mixing, math, logic and filter modules: logic
// inputs with hysteresis, the shared response-curve tables, the one reader of 514-entry tables and
// the writer of a settled output.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/ug_base.h"

namespace px {

constexpr float kLogicHighLevel = 0.5f;  // 5 V
constexpr float kLogicRiseThreshold = 0.33333334f;  // 3.33 V
constexpr float kLogicFallThreshold = 0.16666667f;  // 1.67 V

// One logic input: high above 3.33 V, low below 1.67 V, unchanged in between. Starts low.
struct LogicInput {
  bool high = false;
  // True when the state changed.
  bool Update(float v) {
    if (v > kLogicRiseThreshold) {
      if (high) return false;
      high = true;
      return true;
    }
    if (v < kLogicFallThreshold && high) {
      high = false;
      return true;
    }
    return false;
  }
};

enum class Curve { Decibel, TruncExp, EqualPower, SinEqualPower };

// The 514-entry shared table of a curve (entry i stands for the input i / 512).
const float* CurveTable(Curve c);

// Every curve table, fetched together where waiting is allowed (the lookup locks and builds a name), for
// modules that choose among them on the audio thread when a plug changes.
struct CurveTables {
  const float* decibel = nullptr;
  const float* truncExp = nullptr;
  const float* equalPower = nullptr;
  const float* sinEqualPower = nullptr;
};
CurveTables AllCurveTables();

// Reads a 514-entry table whose entry i stands for the input i / 512 (the response curves here, the
// filters' coefficient tables): linear interpolation; x <= 0 (or NaN) reads entry 0, x >= 1 entry 512.
// (Scaled first, then compared: the form the filters' per-sample loops compile best.)
inline float ReadCurve(const float* t, float x) {
  if (!(x > 0.0f)) return t[0];
  const float pos = x * 512.0f;
  if (!(pos < 512.0f)) return t[512];
  const int i = static_cast<int>(pos);
  return t[i] + (t[i + 1] - t[i]) * (pos - static_cast<float>(i));
}

// Decibel law: 10 V gives 1, 2 V gives 1e-4, 0 V (and below) gives 1e-7; above 10 V it amplifies.
float DecibelGain(float v);
// Truncated exponential law: 0 at 0 V (and below), 1 at 10 V.
float ExponentialGain(float v);

inline std::uint32_t FloatBits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

// The settling stretch of a module whose output no longer changes: writes v, counts the settling
// sub-block down and lets the module sleep once a whole sub-block of v is in the block.
inline void WriteSettled(ug_base* m, float* out, int offset, int n, float v) {
  float* o = out + offset;
  for (int i = 0; i < n; ++i) o[i] = v;
  m->CountSettled(n);
}

}  // namespace px
