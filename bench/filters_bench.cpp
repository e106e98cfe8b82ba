// Filter cost per sample while running, per filter and main mode (stored or per-sample coefficients,
// table or formula path), the cost of a decaying filter without flush-to-zero, and the engine cost of
// filters that have settled and sleep.
#include <xmmintrin.h>

#include <cmath>
#include <vector>

#include "bench/bench_harness.h"
#include "modules/filters.h"

using namespace pxbench;

namespace {

struct FilterMode {
  const char* runtimeClass;
  std::vector<const char*> outputs;  // outputs with a consumer (chooses the state-variable loops)
  bool streamingPitch = false;
  bool kiloHertz = false;  // 1 V/kHz: the formula path
};

float Noise(std::uint32_t t) {
  std::uint32_t s = t * 1664525u + 1013904223u;
  s ^= s >> 15;
  return static_cast<float>(s & 0xFFFF) / 65536.0f - 0.5f;
}

void BM_Filter(benchmark::State& state, FilterMode mode) {
  Engine e;
  px::ug_base* f = e.add(mode.runtimeClass);
  e.connect(e.signal(Noise), "Out", f, "Signal");
  if (mode.kiloHertz) e.set(f, "Freq Scale", "1");
  if (mode.streamingPitch) {
    const float base = mode.kiloHertz ? 0.1f : 0.6f;
    e.connect(e.signal([base](std::uint32_t t) { return base + 0.05f * std::sin(static_cast<float>(t) * 1e-3f); }),
              "Out", f, "Pitch");
  } else if (mode.kiloHertz) {
    e.set(f, "Pitch", "1");
  }
  for (const char* o : mode.outputs) e.sink(f, o);
  e.setDefaults(f);
  e.start();
  e.run(4800);
  TimeModule(state, f, e.subBlock());
}

// A decaying tail with the host's floating-point mode (no flush-to-zero): each iteration starts from a
// loud state and runs 0.2 s of silence through it, down past the subnormal range. The filters keep
// their states out of that range themselves, so the tail costs what running costs.
void BM_DecayWithoutFlushToZero(benchmark::State& state, const char* runtimeClass) {
  Engine e;
  px::ug_base* f = e.add(runtimeClass);
  e.setDefaults(f);
  e.start();
  e.run(96);
  const unsigned int csr = _mm_getcsr();
  _mm_setcsr(csr & ~0x8040u);
  for (auto _ : state) {
    state.PauseTiming();
    if (auto* sv = dynamic_cast<px::ug_filter_sv*>(f)) sv->low = sv->band = 0.1f;
    if (auto* m = dynamic_cast<px::ug_filter_biquad*>(f)) m->y1 = m->y2 = m->y3 = m->y4 = 0.1f;
    if (auto* p = dynamic_cast<px::ug_filter_1pole*>(f)) p->y = 0.1f;
    if (auto* a = dynamic_cast<px::ug_filter_allpass*>(f)) a->w1 = a->w2 = 0.1f;
    if (auto* q = dynamic_cast<px::ug_filter_eq_parametric*>(f)) q->y1 = q->y2 = 0.1f;
    state.ResumeTiming();
    for (int i = 0; i < 100; ++i) (f->*(f->ProcessFunction()))(0, e.subBlock());
    benchmark::ClobberMemory();
  }
  _mm_setcsr(csr);
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * 100 * e.subBlock(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Filters whose input has stopped: after their settle check they sleep, and a host block costs only
// the modules that still run (here the input); compare 0 and 64 filters.
void BM_SleepingFilters(benchmark::State& state, const char* runtimeClass) {
  Engine e;
  auto* in = e.signal([](std::uint32_t) { return 0.25f; }, false);
  std::vector<px::ug_base*> filters;
  for (int i = 0; i < state.range(0); ++i) {
    px::ug_base* f = e.add(runtimeClass);
    e.connect(in, "Out", f, "Signal");
    e.setDefaults(f);
    filters.push_back(f);
  }
  e.start();
  e.run(44100 * 2);
  int asleep = 0;
  for (px::ug_base* f : filters) asleep += f->IsSleeping() ? 1 : 0;
  for (auto _ : state) e.run(96);
  state.counters["asleep"] = asleep;
  state.counters["per_sample_whole_engine"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 96, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Filter, sv_all_outputs, FilterMode{"ug_filter_sv", {"Low Pass", "Band Pass"}});
BENCHMARK_CAPTURE(BM_Filter, sv_low_pass_only, FilterMode{"ug_filter_sv", {"Low Pass"}});
BENCHMARK_CAPTURE(BM_Filter, sv_high_pass_only, FilterMode{"ug_filter_sv", {"Hi Pass"}});
BENCHMARK_CAPTURE(BM_Filter, sv_low_pass_streaming_pitch, FilterMode{"ug_filter_sv", {"Low Pass"}, true});
BENCHMARK_CAPTURE(BM_Filter, sv_all_outputs_khz, FilterMode{"ug_filter_sv", {"Low Pass", "Band Pass"}, true, true});
BENCHMARK_CAPTURE(BM_Filter, moog, FilterMode{"ug_filter_biquad", {"Output"}});
BENCHMARK_CAPTURE(BM_Filter, moog_streaming_pitch, FilterMode{"ug_filter_biquad", {"Output"}, true});
BENCHMARK_CAPTURE(BM_Filter, moog_streaming_pitch_khz, FilterMode{"ug_filter_biquad", {"Output"}, true, true});
BENCHMARK_CAPTURE(BM_Filter, one_pole_lp, FilterMode{"ug_filter_1pole", {"Output"}});
BENCHMARK_CAPTURE(BM_Filter, one_pole_lp_streaming_pitch, FilterMode{"ug_filter_1pole", {"Output"}, true});
BENCHMARK_CAPTURE(BM_Filter, one_pole_hp, FilterMode{"ug_filter_1pole_hp", {"Output"}});
BENCHMARK_CAPTURE(BM_Filter, all_pass, FilterMode{"ug_filter_allpass", {"Output"}});
BENCHMARK_CAPTURE(BM_Filter, all_pass_streaming_pitch, FilterMode{"ug_filter_allpass", {"Output"}, true});
BENCHMARK_CAPTURE(BM_Filter, parametric_eq, FilterMode{"ug_filter_eq_parametric", {"Output"}});
BENCHMARK_CAPTURE(BM_Filter, parametric_eq_streaming_pitch, FilterMode{"ug_filter_eq_parametric", {"Output"}, true});
BENCHMARK_CAPTURE(BM_DecayWithoutFlushToZero, sv, "ug_filter_sv");
BENCHMARK_CAPTURE(BM_DecayWithoutFlushToZero, moog, "ug_filter_biquad");
BENCHMARK_CAPTURE(BM_DecayWithoutFlushToZero, one_pole, "ug_filter_1pole");
BENCHMARK_CAPTURE(BM_DecayWithoutFlushToZero, all_pass, "ug_filter_allpass");
BENCHMARK_CAPTURE(BM_DecayWithoutFlushToZero, parametric_eq, "ug_filter_eq_parametric");
BENCHMARK_CAPTURE(BM_SleepingFilters, sv, "ug_filter_sv")->Arg(0)->Arg(64);
BENCHMARK_CAPTURE(BM_SleepingFilters, moog, "ug_filter_biquad")->Arg(0)->Arg(64);

BENCHMARK_MAIN();
