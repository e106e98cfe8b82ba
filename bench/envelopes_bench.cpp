// Cost per sample of the envelopes while they move: a gate high for the first half of every block
// and low for the second keeps them attacking and releasing, through the gate-scanning runner. Variants
// by what streams besides the gate: nothing (the static-overall ramp), "Overall Level" (per-sample
// multiply), or the rates (per-sample rate law).
#include <cmath>

#include "bench/bench_harness.h"

using namespace px;
using namespace pxbench;

namespace {

enum Variant { kPlain, kOverall, kRates };

void RunEnvelope(benchmark::State& state, const char* cls, Variant v) {
  Engine e(44100, kBlock);
  ug_base* m = e.add(cls);
  e.feed(m->FindPlug("Gate"), [](int i) { return i < kBlock / 2 ? 0.5f : 0.f; });
  if (v == kOverall) e.feed(m->FindPlug("Overall Level"), [](int i) { return 0.8f + 0.1f * std::sin(i * 0.05f); });
  if (v == kRates) {
    for (const char* rate : {"Attack", "Decay", "Release"}) e.feed(m->FindPlug(rate), [](int) { return 0.1f; });
  }
  e.setDefaults(m);
  e.start();
  e.run(kBlock * 4, kBlock * 4);
  Measure(state, m);
}

void Adsr_GatedRamp(benchmark::State& s) { RunEnvelope(s, "ug_adsr", kPlain); }
void Adsr_StreamingOverall(benchmark::State& s) { RunEnvelope(s, "ug_adsr", kOverall); }
void Adsr_StreamingRates(benchmark::State& s) { RunEnvelope(s, "ug_adsr", kRates); }
void EightStage_GatedRamp(benchmark::State& s) { RunEnvelope(s, "ug_8_stage", kPlain); }
void EightStage_StreamingOverall(benchmark::State& s) { RunEnvelope(s, "ug_8_stage", kOverall); }
void Multistage_GatedRamp(benchmark::State& s) { RunEnvelope(s, "ug_envelope_ms", kPlain); }
void Multistage_StreamingOverall(benchmark::State& s) { RunEnvelope(s, "ug_envelope_ms", kOverall); }

}  // namespace

BENCHMARK(Adsr_GatedRamp);
BENCHMARK(Adsr_StreamingOverall);
BENCHMARK(Adsr_StreamingRates);
BENCHMARK(EightStage_GatedRamp);
BENCHMARK(EightStage_StreamingOverall);
BENCHMARK(Multistage_GatedRamp);
BENCHMARK(Multistage_StreamingOverall);

BENCHMARK_MAIN();
