// Measurements of recorded signals, shared by tests and benchmarks (no test framework needed): where a
// value first appears, frequency from zero crossings, complex gain, spectrum and what aliasing leaves.
#pragma once
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

#include "engine/dsp_constants.h"

namespace pxtest {

using px::kPi;

// The first index at or after `from` where samples[i] == v, or -1.
inline long FirstIndexOf(const std::vector<float>& s, float v, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] == v) return static_cast<long>(i);
  return -1;
}

// Frequency of a tone from its rising zero crossings (whole samples), and its peak magnitude.
inline void MeasureTone(const std::vector<float>& x, double rate, double& hz, float& peak) {
  int crossings = 0, first = -1, last = -1;
  peak = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    peak = std::max(peak, std::fabs(x[i]));
    if (x[i - 1] < 0 && x[i] >= 0) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++crossings;
    }
  }
  hz = crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

// Frequency from the upward zero crossings (linearly interpolated) of s[from..].
inline double ZeroCrossingHz(const std::vector<float>& s, double fs, std::size_t from = 0) {
  double first = -1, last = -1;
  int count = 0;
  for (std::size_t i = from + 1; i < s.size(); ++i) {
    if (s[i - 1] <= 0.0f && s[i] > 0.0f) {
      const double t = static_cast<double>(i - 1) + s[i - 1] / (static_cast<double>(s[i - 1]) - s[i]);
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  return count >= 2 ? (count - 1) * fs / (last - first) : 0.0;
}

// Complex gain of a filter driven by sin(2 pi hz t / fs): correlates s[from, from + n).
inline std::complex<double> ComplexGain(const std::vector<float>& s, double hz, double fs, std::size_t from,
                                        std::size_t n, double inputAmplitude) {
  std::complex<double> acc = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    const double w = 2.0 * kPi * hz * static_cast<double>(i) / fs;
    acc += static_cast<double>(s[i]) * std::complex<double>(std::cos(w), -std::sin(w));
  }
  return acc * std::complex<double>(0, 2.0 / static_cast<double>(n)) / inputAmplitude;
}

// In-place radix-2 FFT.
inline void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2.0 * kPi / static_cast<double>(len);
    const std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t j = 0; j < len / 2; ++j) {
        const auto u = a[i + j], v = a[i + j + len / 2] * w;
        a[i + j] = u + v;
        a[i + j + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

// Magnitude spectrum (bins 0..n/2) of s[from, from + n) under a 4-term Blackman-Harris window
// (side lobes below -92 dB); n is a power of two.
inline std::vector<double> Spectrum(const std::vector<float>& s, std::size_t from, std::size_t n) {
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(n);
    const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    a[i] = static_cast<double>(s[from + i]) * w;
  }
  Fft(a);
  std::vector<double> m(n / 2 + 1);
  for (std::size_t i = 0; i <= n / 2; ++i) m[i] = std::abs(a[i]);
  return m;
}

// Level in dB, relative to the fundamental, of the strongest component that is not a harmonic of f0
// (nor DC): what aliasing leaves in the spectrum.
inline double WorstNonHarmonicDb(const std::vector<double>& mag, double f0, double fs, std::size_t n) {
  const double binHz = fs / static_cast<double>(n);
  const int guard = 8;  // main lobe of the window plus leakage
  std::vector<bool> harmonic(mag.size(), false);
  for (double h = 0; h * f0 < fs / 2 + guard * binHz; h += 1) {
    const long c = std::lround(h * f0 / binHz);
    for (long b = c - guard; b <= c + guard; ++b)
      if (b >= 0 && b < static_cast<long>(mag.size())) harmonic[static_cast<std::size_t>(b)] = true;
  }
  double fundamental = 0;
  const long c = std::lround(f0 / binHz);
  for (long b = c - 2; b <= c + 2; ++b) fundamental = std::max(fundamental, mag[static_cast<std::size_t>(b)]);
  double worst = 0;
  for (std::size_t b = 0; b < mag.size(); ++b)
    if (!harmonic[b]) worst = std::max(worst, mag[b]);
  return 20.0 * std::log10(std::max(worst, 1e-30) / fundamental);
}

}  // namespace pxtest
