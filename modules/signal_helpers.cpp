/*
 * Builds the four shared 514-entry response-curve tables on first request through SharedTables,
 * and computes the decibel and truncated-exponential gains directly with the same formulas.
 * DecibelEntry and DecibelGain share one shape: a power-of-ten law whose slope triples below a
 * knee.
 */
#include "modules/signal_helpers.h"

#include <cmath>

#include "engine/dsp_constants.h"
#include "engine/shared_tables.h"

namespace px {

namespace {

float DecibelEntry(int i) {
  // Entry 0 gives -50 and entry 512 gives 0, in steps of 50/512. Below -40 the slope triples, so
  // entry 0 becomes -70, which is 1e-7, and entry 512 is 1.
  const double a = i * 0.09765625 - 50.0;
  const double d = a >= -40.0 ? a : (a + 40.0) * 3.0 - 40.0;
  return static_cast<float>(std::pow(10.0, d * 0.1));
}

float TruncExpEntry(double x) {
  // x = 0 gives exactly 0, because the numerator equals the denominator there, and x = 1 gives
  // exactly 1, because the numerator is then 0.
  return static_cast<float>(1.0 - (1.0 - std::exp(-3.0 * (1.0 - x))) / (1.0 - std::exp(-3.0)));
}

}  // namespace

const float* CurveTable(Curve c) {
  switch (c) {
    case Curve::Decibel:
      return SharedTables::GetFloat("db Curve", 514, [](float* t) {
        for (int i = 0; i < 514; ++i) t[i] = DecibelEntry(i);
      });
    case Curve::TruncExp:
      return SharedTables::GetFloat("UVCA Trunc Exp Curve", 514, [](float* t) {
        for (int i = 0; i < 514; ++i) t[i] = TruncExpEntry(i / 512.0);
      });
    case Curve::EqualPower:
      return SharedTables::GetFloat("Equal Power Curve", 514, [](float* t) {
        for (int i = 0; i < 514; ++i) t[i] = static_cast<float>(std::sqrt(i / 512.0));
      });
    case Curve::SinEqualPower:
    // Any value other than the three above reads the sine table.
    default:
      return SharedTables::GetFloat("Sin Equal Power Curve", 514, [](float* t) {
        for (int i = 0; i < 514; ++i) t[i] = static_cast<float>(std::sin(i * kPi / 1024.0));
      });
  }
}

CurveTables AllCurveTables() {
  return {CurveTable(Curve::Decibel), CurveTable(Curve::TruncExp), CurveTable(Curve::EqualPower),
          CurveTable(Curve::SinEqualPower)};
}

float DecibelGain(float v) {
  const double vp = v > 0.f ? v : 0.0;
  const double b = 5.0 * vp - 5.0;
  // For example, v = 1 gives b = 0 and gain 1, v = 0.2 gives b = -4 (the knee) and gain 1e-4, and
  // v = 0 gives (-1)*3-4 = -7 and gain 1e-7.
  const double c = b >= -4.0 ? b : (b + 4.0) * 3.0 - 4.0;
  return static_cast<float>(std::pow(10.0, c));
}

float ExponentialGain(float v) { return TruncExpEntry(v > 0.f ? v : 0.0); }

}  // namespace px
