// Cost per sample of "Delay" and "Delay2" while running, by loop variant: static modulation and
// feedback, interpolated with a streaming modulation, and a streaming feedback.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/bench_harness.h"
#include "modules/delay.h"

using namespace px;
using namespace pxbench;

namespace {

// A running signal: a slow sine between -amplitude and +amplitude around `centre`.
std::function<float(std::uint32_t)> Lfo(float centre = 0.f, float amplitude = 0.5f) {
  return [phase = 0.f, centre, amplitude](std::uint32_t) mutable {
    phase += 0.0013f;
    return centre + amplitude * std::sin(phase);
  };
}

enum Variant { kStatic, kModulated, kFeedback };

template <class Delay>
void RunDelay(benchmark::State& state, Variant v) {
  Engine e(44100, kBlock);
  auto* d = e.add<Delay>();
  auto* signal = e.signal(Lfo());
  ConnectPlugs(signal->GetPlug(0), d->GetPlug(0));
  e.set(d->GetPlug(3), "0.5");
  if (v == kModulated) {
    auto* mod = e.signal(Lfo(0.25f, 0.2f));
    ConnectPlugs(mod->GetPlug(0), d->GetPlug(1));
    e.set(d->GetPlug(4), "1");
  } else {
    e.set(d->GetPlug(1), "2");
  }
  if (v == kFeedback) {
    auto* fb = e.signal(Lfo(0.5f, 0.3f));
    ConnectPlugs(fb->GetPlug(0), d->GetPlug(5));
  } else {
    e.set(d->GetPlug(5), "5");
  }
  e.start();
  e.run(kBlock * 4, kBlock * 4);
  TimeProcess(state, d);
}

void Delay_Static(benchmark::State& s) { RunDelay<ug_delay>(s, kStatic); }
void Delay_ModulatedInterpolated(benchmark::State& s) { RunDelay<ug_delay>(s, kModulated); }
void Delay_StreamingFeedback(benchmark::State& s) { RunDelay<ug_delay>(s, kFeedback); }
void Delay2_Static(benchmark::State& s) { RunDelay<ug_delay2>(s, kStatic); }
void Delay2_ModulatedInterpolated(benchmark::State& s) { RunDelay<ug_delay2>(s, kModulated); }

}  // namespace

BENCHMARK(Delay_Static);
BENCHMARK(Delay_ModulatedInterpolated);
BENCHMARK(Delay_StreamingFeedback);
BENCHMARK(Delay2_Static);
BENCHMARK(Delay2_ModulatedInterpolated);

BENCHMARK_MAIN();
