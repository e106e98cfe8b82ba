// The 8-tap windowed-sinc read between samples that the sample players share: the top 5 bits of a
// 24-bit fraction choose a row of the "Sine-C Interpolation" table, the other 19 blend it with the next.
// Four lanes at a time: the taps' sum is the hot path of every playing voice.
#pragma once
#include <emmintrin.h>

#include <cstdint>

namespace px {

inline constexpr std::uint32_t kFractionBits = 24;
inline constexpr std::uint32_t kFractionOne = 1u << kFractionBits;
inline constexpr std::uint32_t kFractionMask = kFractionOne - 1;

// The 8 weights for a fraction: row fraction >> 19 blended toward the next row by the low 19 bits.
struct Taps8 {
  __m128 lo, hi;
};

inline Taps8 BlendRows(const float* table, std::uint32_t fraction) {
  const float* a = table + (fraction >> 19) * 8;
  const __m128 f = _mm_set1_ps(static_cast<float>(fraction & 0x7FFFF) * (1.0f / 524288.0f));
  const __m128 a0 = _mm_loadu_ps(a), a1 = _mm_loadu_ps(a + 4);
  const __m128 b0 = _mm_loadu_ps(a + 8), b1 = _mm_loadu_ps(a + 12);
  return {_mm_add_ps(a0, _mm_mul_ps(_mm_sub_ps(b0, a0), f)), _mm_add_ps(a1, _mm_mul_ps(_mm_sub_ps(b1, a1), f))};
}

inline float Sum4(__m128 s) {
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
  return _mm_cvtss_f32(s);
}

// The weighted sum of 8 points from p.
inline float Dot8(const Taps8& w, const std::int16_t* p) {
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128 x0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16));
  const __m128 x1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(raw, raw), 16));
  return Sum4(_mm_add_ps(_mm_mul_ps(w.lo, x0), _mm_mul_ps(w.hi, x1)));
}

inline float Dot8(const Taps8& w, const float* p) {
  return Sum4(_mm_add_ps(_mm_mul_ps(w.lo, _mm_loadu_ps(p)), _mm_mul_ps(w.hi, _mm_loadu_ps(p + 4))));
}

// The value between p[3] and p[4] at `fraction` (24 bits); p points at the first of the 8 taps, three
// points before the one the fraction counts from. At fraction 0 the point itself, exactly.
template <class T>
inline float Interpolate8(const float* table, const T* p, std::uint32_t fraction) {
  if (fraction == 0) return static_cast<float>(p[3]);
  return Dot8(BlendRows(table, fraction), p);
}

}  // namespace px
