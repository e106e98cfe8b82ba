// Spectra for the analysis modules: a real-input FFT and the windowed magnitude spectrum the
// frequency analyser draws from. Both allocate when made and never afterwards, so that the
// transforms can run on the audio thread.
#pragma once
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace px {

// The analyser transforms blocks of this many samples.
inline constexpr std::size_t kAnalyserFftSize = 1024;

// Forward DFT of real blocks of one power-of-two size, X[k] = sum x[n] e^(-2 pi i k n / N), unscaled.
class RealFft {
 public:
  // size: a power of two, at least 4 (std::invalid_argument otherwise).
  explicit RealFft(std::size_t size);

  std::size_t size() const { return n_; }
  std::size_t bins() const { return n_ / 2 + 1; }  // DC ... Nyquist

  // in: size() samples; out: bins() values.
  void forward(const float* in, std::complex<float>* out) noexcept;

 private:
  std::size_t n_;
  std::size_t half_;  // the real block is transformed as a complex block of half its length
  std::vector<std::size_t> bitReversed_;
  // Twiddles of the complex stages: the stage of half-span h keeps its h factors at [h, 2h).
  std::vector<float> stageRe_, stageIm_;
  // e^(-2 pi i k / N) for k < half_, to split the complex result into the real block's spectrum.
  std::vector<float> splitRe_, splitIm_;
  std::vector<float> re_, im_;
};

// w[i] = sin^2(pi i / n): zero at the block's start, one in its middle.
void SineSquaredWindow(std::span<float> w);

// Magnitudes of a block's spectrum after the sine-squared window.
class WindowedSpectrum {
 public:
  explicit WindowedSpectrum(std::size_t size = kAnalyserFftSize);

  std::size_t size() const { return fft_.size(); }
  std::size_t bins() const { return fft_.bins(); }
  std::span<const float> window() const { return window_; }

  // block: size() samples; magnitudes: bins() values, |X[k]| of the windowed block with the DC term
  // halved (it has no mirror image to share its energy with).
  void magnitudes(const float* block, float* magnitudes) noexcept;

 private:
  RealFft fft_;
  std::vector<float> window_;
  std::vector<float> windowed_;
  std::vector<std::complex<float>> spectrum_;
};

}  // namespace px
