#include "modules/fft.h"

#include <cmath>
#include <stdexcept>

namespace px {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr std::size_t kSmallestSize = 4;
}  // namespace

RealFft::RealFft(std::size_t size) : n_(size), half_(size / 2) {
  if (size < kSmallestSize || (size & (size - 1)) != 0)
    throw std::invalid_argument("RealFft: the size must be a power of two, at least 4");
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < half_) ++bits;
  bitReversed_.resize(half_);
  for (std::size_t j = 0; j < half_; ++j) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b)
      if (j & (std::size_t{1} << b)) r |= std::size_t{1} << (bits - 1 - b);
    bitReversed_[j] = r;
  }
  // Twiddles are computed in double from their own angle each, so no error accumulates.
  stageRe_.assign(half_, 0.f);
  stageIm_.assign(half_, 0.f);
  for (std::size_t h = 1; h < half_; h *= 2)
    for (std::size_t j = 0; j < h; ++j) {
      const double a = -kPi * static_cast<double>(j) / static_cast<double>(h);
      stageRe_[h + j] = static_cast<float>(std::cos(a));
      stageIm_[h + j] = static_cast<float>(std::sin(a));
    }
  splitRe_.resize(half_);
  splitIm_.resize(half_);
  for (std::size_t k = 0; k < half_; ++k) {
    const double a = -kTwoPi * static_cast<double>(k) / static_cast<double>(n_);
    splitRe_[k] = static_cast<float>(std::cos(a));
    splitIm_[k] = static_cast<float>(std::sin(a));
  }
  re_.assign(half_, 0.f);
  im_.assign(half_, 0.f);
}

void RealFft::forward(const float* in, std::complex<float>* out) noexcept {
  float* re = re_.data();
  float* im = im_.data();
  const std::size_t m = half_;
  // Even samples as the real parts and odd ones as the imaginary parts of a block of half the
  // length, loaded in bit-reversed order for the in-place stages.
  for (std::size_t j = 0; j < m; ++j) {
    re[bitReversed_[j]] = in[2 * j];
    im[bitReversed_[j]] = in[2 * j + 1];
  }
  // The first stage's factors are all 1.
  for (std::size_t s = 0; s < m; s += 2) {
    const float ar = re[s], ai = im[s], br = re[s + 1], bi = im[s + 1];
    re[s] = ar + br;
    im[s] = ai + bi;
    re[s + 1] = ar - br;
    im[s + 1] = ai - bi;
  }
  for (std::size_t h = 2; h < m; h *= 2) {
    const float* wr = stageRe_.data() + h;
    const float* wi = stageIm_.data() + h;
    for (std::size_t s = 0; s < m; s += 2 * h) {
      float* ar = re + s;
      float* ai = im + s;
      float* br = re + s + h;
      float* bi = im + s + h;
      for (std::size_t j = 0; j < h; ++j) {
        const float tr = wr[j] * br[j] - wi[j] * bi[j];
        const float ti = wr[j] * bi[j] + wi[j] * br[j];
        br[j] = ar[j] - tr;
        bi[j] = ai[j] - ti;
        ar[j] += tr;
        ai[j] += ti;
      }
    }
  }
  // Z = E + iO, with E and O the spectra of the even and odd samples: X[k] = E[k] + W^k O[k],
  // where E[k] = (Z[k] + conj Z[m-k]) / 2 and O[k] = (Z[k] - conj Z[m-k]) / 2i.
  out[0] = {re[0] + im[0], 0.f};
  out[m] = {re[0] - im[0], 0.f};
  for (std::size_t k = 1; k < m; ++k) {
    const float zr = re[k], zi = im[k], cr = re[m - k], ci = -im[m - k];
    const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
    const float or_ = 0.5f * (zi - ci), oi = -0.5f * (zr - cr);
    const float wr = splitRe_[k], wi = splitIm_[k];
    out[k] = {er + wr * or_ - wi * oi, ei + wr * oi + wi * or_};
  }
}

void SineSquaredWindow(std::span<float> w) {
  const double n = static_cast<double>(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double s = std::sin(kPi * static_cast<double>(i) / n);
    w[i] = static_cast<float>(s * s);
  }
}

WindowedSpectrum::WindowedSpectrum(std::size_t size)
    : fft_(size), window_(size), windowed_(size), spectrum_(fft_.bins()) {
  SineSquaredWindow(window_);
}

void WindowedSpectrum::magnitudes(const float* block, float* magnitudes) noexcept {
  const std::size_t n = fft_.size();
  for (std::size_t i = 0; i < n; ++i) windowed_[i] = block[i] * window_[i];
  fft_.forward(windowed_.data(), spectrum_.data());
  for (std::size_t k = 0; k < spectrum_.size(); ++k) {
    const float r = spectrum_[k].real(), i = spectrum_[k].imag();
    magnitudes[k] = std::sqrt(r * r + i * i);  // audio levels cannot overflow; hypot would cost more
  }
  magnitudes[0] *= 0.5f;
}

}  // namespace px
