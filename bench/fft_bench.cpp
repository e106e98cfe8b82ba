// The analyser's spectrum: the real FFT alone and the whole windowed magnitude spectrum, at the
// analyser's block size (and one size either side to show the scaling), with the share of the audio
// thread one analysis per block takes at 44.1 kHz. Both must allocate nothing once made: the
// allocation counter fails the run otherwise.
#include <benchmark/benchmark.h>

#include <atomic>
#include <complex>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "modules/fft.h"

// This program replaces the global allocation functions to count them; the compiler cannot see that
// malloc and free pair up behind them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr double kRate = 44100;

std::vector<float> Noise(std::size_t n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-1.f, 1.f);
  std::vector<float> x(n);
  for (float& v : x) v = d(rng);
  return x;
}

// Runs `once` per iteration with allocations counted; reports the time per block as a share of the
// block's duration at 44.1 kHz.
template <class Fn>
void Measure(benchmark::State& state, std::size_t n, Fn once) {
  allocations = 0;
  counting = true;
  for (auto _ : state) once();
  counting = false;
  if (allocations != 0) state.SkipWithError("the transform allocated");
  state.counters["allocations"] = static_cast<double>(allocations.load());
  state.counters["blocks"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Seconds of audio analysed per second of work; its inverse is the audio thread's share.
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(n) / kRate,
                         benchmark::Counter::kIsRate);
}

void RealFftForward(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  px::RealFft fft(n);
  const std::vector<float> in = Noise(n);
  std::vector<std::complex<float>> out(fft.bins());
  Measure(state, n, [&] {
    fft.forward(in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  });
}

void WindowedMagnitudes(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  px::WindowedSpectrum spectrum(n);
  const std::vector<float> in = Noise(n);
  std::vector<float> m(spectrum.bins());
  Measure(state, n, [&] {
    spectrum.magnitudes(in.data(), m.data());
    benchmark::DoNotOptimize(m.data());
    benchmark::ClobberMemory();
  });
}

}  // namespace

BENCHMARK(RealFftForward)->Arg(px::kAnalyserFftSize / 2)->Arg(px::kAnalyserFftSize)->Arg(px::kAnalyserFftSize * 2);
BENCHMARK(WindowedMagnitudes)->Arg(px::kAnalyserFftSize);
BENCHMARK_MAIN();
