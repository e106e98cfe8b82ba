// The real FFT and the analyser's windowed magnitudes against numpy's real FFT of the same blocks
// (sines on and between bins, DC and Nyquist, noise; several sizes), run as a python3 subprocess.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/fft.h"
#include "support/numpy_script.h"

using namespace px;
using namespace pxtest;

namespace {

constexpr double kPi = 3.141592653589793;

// For each "name:size": the block in NAME.in (float32) gives NAME.out (float64): the real and the
// imaginary parts of rfft(block), then the magnitudes of rfft(block * sin^2(pi i / size)) with the
// DC term halved.
const char* kNumpyScript = R"(
import sys
import numpy as np
folder = sys.argv[1]
for block in sys.argv[2:]:
    name, size = block.split(':')
    x = np.fromfile(f'{folder}/{name}.in', dtype='<f4').astype(np.float64)
    assert x.size == int(size)
    plain = np.fft.rfft(x)
    windowed = np.abs(np.fft.rfft(x * np.sin(np.pi * np.arange(x.size) / x.size) ** 2))
    windowed[0] *= 0.5
    np.concatenate([plain.real, plain.imag, windowed]).astype('<f8').tofile(f'{folder}/{name}.out')
)";

struct Block {
  std::string name;
  std::vector<float> samples;
};

std::vector<float> Make(std::size_t n, const std::function<double(std::size_t)>& f) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(f(i));
  return x;
}

std::vector<float> Noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.f, 1.f);
  std::vector<float> x(n);
  for (float& v : x) v = d(rng);
  return x;
}

std::vector<Block> Blocks() {
  const std::size_t n = kAnalyserFftSize;
  const double rate = 44100;
  std::vector<Block> b;
  b.push_back({"sine_on_bin", Make(n, [&](std::size_t i) { return 0.5 * std::sin(2 * kPi * 50 * i / n); })});
  b.push_back({"sine_between_bins",
               Make(n, [&](std::size_t i) { return 0.8 * std::sin(2 * kPi * 1000 * i / rate + 0.3); })});
  b.push_back({"two_sines_and_dc", Make(n, [&](std::size_t i) {
                 return 0.3 + 0.4 * std::cos(2 * kPi * 3.5 * i / n) + 0.05 * std::sin(2 * kPi * 400.25 * i / n);
               })});
  b.push_back({"dc_and_nyquist", Make(n, [](std::size_t i) { return 0.25 + (i % 2 ? -0.5 : 0.5); })});
  b.push_back({"high_sine", Make(n, [&](std::size_t i) { return std::sin(2 * kPi * 20000 * i / rate); })});
  for (std::size_t size : {4, 8, 64, 1024, 4096})
    b.push_back({"noise_" + std::to_string(size), Noise(size, static_cast<unsigned>(size))});
  return b;
}

// numpy's results for the blocks, or an error text.
std::string RunNumpy(const std::string& python, const std::vector<Block>& blocks,
                     std::vector<std::vector<double>>& results) {
  std::vector<NumpyBlock> in;
  for (const Block& b : blocks)
    in.push_back({b.name, b.samples, b.name + ":" + std::to_string(b.samples.size()), 3 * (b.samples.size() / 2 + 1)});
  return RunNumpyScript(python, kNumpyScript, {}, in, results);
}

// What float arithmetic may be off by in one bin: a few rounding steps per stage, scaled by the
// block's energy.
double Tolerance(const std::vector<float>& x) {
  double energy = 0;
  for (float v : x) energy += static_cast<double>(v) * v;
  return 4.0 * FLT_EPSILON * std::log2(static_cast<double>(x.size())) * std::sqrt(energy) + 1e-6;
}

TEST(Fft, MatchesNumpysRealFft) {
  const std::string python = FindPython();
  if (python.empty()) GTEST_SKIP() << "python3 is not installed: the FFT cannot be compared with numpy";
  const std::vector<Block> blocks = Blocks();
  std::vector<std::vector<double>> expected;
  const std::string error = RunNumpy(python, blocks, expected);
  ASSERT_EQ(error, "");

  for (std::size_t c = 0; c < blocks.size(); ++c) {
    const std::vector<float>& x = blocks[c].samples;
    const std::size_t n = x.size(), bins = n / 2 + 1;
    const double tol = Tolerance(x);
    const std::vector<double>& want = expected[c];

    RealFft fft(n);
    ASSERT_EQ(fft.bins(), bins);
    std::vector<std::complex<float>> got(bins);
    fft.forward(x.data(), got.data());
    for (int pass = 0; pass < 2; ++pass) {  // a second transform starts from a clean slate
      for (std::size_t k = 0; k < bins; ++k) {
        EXPECT_NEAR(got[k].real(), want[k], tol) << blocks[c].name << " bin " << k;
        EXPECT_NEAR(got[k].imag(), want[bins + k], tol) << blocks[c].name << " bin " << k;
      }
      fft.forward(x.data(), got.data());
    }

    WindowedSpectrum spectrum(n);
    std::vector<float> m(bins);
    spectrum.magnitudes(x.data(), m.data());
    for (std::size_t k = 0; k < bins; ++k)
      EXPECT_NEAR(m[k], want[2 * bins + k], tol) << blocks[c].name << " windowed bin " << k;
  }
}

TEST(Fft, TakesOnlyPowersOfTwoFromFour) {
  for (std::size_t bad : {0, 1, 2, 3, 6, 1000, 1025}) EXPECT_THROW(RealFft{bad}, std::invalid_argument) << bad;
  EXPECT_EQ(RealFft(4).bins(), 3u);
  EXPECT_EQ(WindowedSpectrum().size(), kAnalyserFftSize);
  EXPECT_EQ(WindowedSpectrum().bins(), kAnalyserFftSize / 2 + 1);
}

}  // namespace
