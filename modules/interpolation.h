// The 8-tap windowed-sinc read between samples that the sample players share: the top 5 bits of a
// 24-bit fraction choose a row of the "Sine-C Interpolation" table, the other 19 blend it with the next.
#pragma once
#include <cstdint>

namespace px {

inline constexpr std::uint32_t kFractionBits = 24;
inline constexpr std::uint32_t kFractionOne = 1u << kFractionBits;
inline constexpr std::uint32_t kFractionMask = kFractionOne - 1;

// The value between p[3] and p[4] at `fraction` (24 bits); p points at the first of the 8 taps, three
// points before the one the fraction counts from. At fraction 0 the point itself, exactly.
template <class T>
inline float Interpolate8(const float* table, const T* p, std::uint32_t fraction) {
  if (fraction == 0) return static_cast<float>(p[3]);
  const float* a = table + (fraction >> 19) * 8;
  const float f = static_cast<float>(fraction & 0x7FFFF) * (1.0f / 524288.0f);
  float acc = 0.f;
  for (int j = 0; j < 8; ++j) acc += (a[j] + (a[j + 8] - a[j]) * f) * static_cast<float>(p[j]);
  return acc;
}

}  // namespace px
