// Cost per sample of the level, mixing, math and logic modules while they run, by module type and
// process variant (which inputs stream). Static inputs cost nothing once a module sleeps, so only
// running variants are measured.
#include <cmath>

#include "bench/bench_harness.h"

using namespace px;
using namespace pxbench;

namespace {

// Sine swings between -0.5 and 0.5 with a period of about 31 samples; Slow stays between 0.1 and
// 0.9 with a period of about 126 samples, so inputs fed by it never cross zero.
float Sine(int i) { return 0.5f * std::sin(i * 0.2f); }
float Slow(int i) { return 0.5f + 0.4f * std::sin(i * 0.05f); }
// A clock of 16-sample periods: an edge every 16 samples.
float Clock(int i) { return (i / 8) % 2 ? 0.5f : 0.f; }

// Feeds the named inputs by pattern, gives the rest their defaults, and measures.
void RunModule(benchmark::State& state, const char* cls,
               const std::vector<std::pair<const char*, float (*)(int)>>& streams,
               const std::vector<std::pair<const char*, const char*>>& constants = {}, int extraInputs = 0) {
  // Each call builds its own engine with a single module, so one benchmark's state never reaches
  // another.
  Engine e(44100, kBlock);
  ug_base* m = e.add(cls);
  // Inputs are looked up by their exact text, and the names differ in case between modules
  // ("Signal in" against "Signal In"); a name must match the module's own plug.
  for (const auto& [input, f] : streams) e.feed(m->FindPlug(input), f);
  for (const auto& [input, text] : constants) e.set(m->FindPlug(input), text);
  // Each added input gets the clock shifted 5 * i samples earlier: input 0 rises at sample 8,
  // input 1 at sample 3, input 2 at sample 14, so the three inputs change on different samples.
  for (int i = 0; i < extraInputs; ++i)
    e.feed(e.addPlug(m, DR_IN), [i](int k) { return ((k + 5 * i) / 8) % 2 ? 0.5f : 0.f; });
  e.setDefaults(m);
  e.start();
  // Runs four blocks before timing so the measurement starts from a module already running with
  // its inputs streaming.
  e.run(kBlock * 4, kBlock * 4);
  Measure(state, m);
}

// The three VCA variants differ only in the Response Curve text, so their differences are the cost
// of each curve with the same streaming volume.
void Vca_StreamingVolumeDecibel(benchmark::State& s) {
  RunModule(s, "ug_vca", {{"Signal", Sine}, {"Volume", Slow}}, {{"Response Curve", "0"}});
}
void Vca_StreamingVolumeExponential(benchmark::State& s) {
  RunModule(s, "ug_vca", {{"Signal", Sine}, {"Volume", Slow}}, {{"Response Curve", "1"}});
}
void Vca_StreamingVolumeLinear(benchmark::State& s) {
  RunModule(s, "ug_vca", {{"Signal", Sine}, {"Volume", Slow}}, {{"Response Curve", "2"}});
}
// Volume keeps its default here, which gives the baseline for the streaming-volume variants.
void Vca_StaticVolume(benchmark::State& s) { RunModule(s, "ug_vca", {{"Signal", Sine}}); }
void Pan_StreamingPan(benchmark::State& s) { RunModule(s, "ug_pan", {{"Input", Sine}, {"Pan", Sine}}); }
void Pan_StaticPan(benchmark::State& s) { RunModule(s, "ug_pan", {{"Input", Sine}}); }
void XMix_StreamingMix(benchmark::State& s) {
  RunModule(s, "ug_cross_fade", {{"Input A", Sine}, {"Input B", Slow}, {"Mix", Sine}});
}
// With Mix left at its default only the two signal inputs stream.
void XMix_StaticMix(benchmark::State& s) { RunModule(s, "ug_cross_fade", {{"Input A", Sine}, {"Input B", Slow}}); }
void Clipper_Streaming(benchmark::State& s) { RunModule(s, "ug_clipper", {{"Signal In", Sine}}); }
void Rectifier_Streaming(benchmark::State& s) { RunModule(s, "ug_rectifier", {{"Signal in", Sine}}); }
void Floor_Streaming(benchmark::State& s) { RunModule(s, "ug_math_floor", {{"Signal in", Sine}}); }
void DenormalCleaner_Streaming(benchmark::State& s) { RunModule(s, "ug_denormal_stop", {{"Signal in", Sine}}); }
void SampleHold_StreamingHold(benchmark::State& s) {
  // Hold is driven by the clock, so the held value changes on each of its edges while the audio
  // input keeps moving.
  RunModule(s, "ug_sample_hold", {{"Audio", Sine}, {"Hold", Clock}});
}
// Attack and Decay keep their defaults; the next variant streams both to show what per-sample
// rates add.
void PeakFollower_StaticRates(benchmark::State& s) { RunModule(s, "ug_peak_det", {{"Signal in", Sine}}); }
void PeakFollower_StreamingRates(benchmark::State& s) {
  RunModule(s, "ug_peak_det", {{"Signal in", Sine}, {"Attack", Slow}, {"Decay", Slow}});
}
void LevelAdj_BothStreaming(benchmark::State& s) {
  RunModule(s, "ug_multiplier", {{"Input 1", Sine}, {"Input 2", Slow}});
}
// Only Input 1 streams; Input 2 keeps its default value.
void Multiply_OneStreaming(benchmark::State& s) { RunModule(s, "ug_math_mult", {{"Input 1", Sine}}); }
void Divide_BothStreaming(benchmark::State& s) { RunModule(s, "ug_math_div", {{"Input 1", Sine}, {"Input 2", Sine}}); }
void Quantiser_Streaming(benchmark::State& s) { RunModule(s, "ug_quantiser", {{"Signal In", Sine}}); }
void Comparator_Streaming(benchmark::State& s) {
  RunModule(s, "ug_comparator", {{"Input A", Sine}, {"Input B", Slow}});
}
// No named inputs are fed: the three streaming inputs are all added plugs, each driven by its
// shifted clock.
void AndGate_ThreeStreamingInputs(benchmark::State& s) { RunModule(s, "ug_logic_AND", {}, {}, 3); }
void NotGate_Streaming(benchmark::State& s) { RunModule(s, "ug_logic_not", {{"Input", Clock}}); }
void BinaryCounter_StreamingClock(benchmark::State& s) {
  // Reset is held constant so only the clock input streams and the counter never clears.
  RunModule(s, "ug_logic_Bin_Count", {{"Clock", Clock}}, {{"Reset", "0"}});
}
void ShiftRegister_StreamingClock(benchmark::State& s) {
  RunModule(s, "ug_logic_shift", {{"Clock", Clock}, {"Input", Sine}}, {{"Reset", "0"}});
}
void Monostable_StreamingInput(benchmark::State& s) {
  // The input is the clock, so a new edge arrives every 16 samples while the pulse is timed.
  RunModule(s, "ug_monostable", {{"Signal in", Clock}}, {{"Pulse Length", "0.001"}});
}

}  // namespace

// Each variant is registered once with the library's default run settings.
BENCHMARK(Vca_StreamingVolumeDecibel);
BENCHMARK(Vca_StreamingVolumeExponential);
BENCHMARK(Vca_StreamingVolumeLinear);
BENCHMARK(Vca_StaticVolume);
BENCHMARK(Pan_StreamingPan);
BENCHMARK(Pan_StaticPan);
BENCHMARK(XMix_StreamingMix);
BENCHMARK(XMix_StaticMix);
BENCHMARK(Clipper_Streaming);
BENCHMARK(Rectifier_Streaming);
BENCHMARK(Floor_Streaming);
BENCHMARK(DenormalCleaner_Streaming);
BENCHMARK(SampleHold_StreamingHold);
BENCHMARK(PeakFollower_StaticRates);
BENCHMARK(PeakFollower_StreamingRates);
BENCHMARK(LevelAdj_BothStreaming);
BENCHMARK(Multiply_OneStreaming);
BENCHMARK(Divide_BothStreaming);
BENCHMARK(Quantiser_Streaming);
BENCHMARK(Comparator_Streaming);
BENCHMARK(AndGate_ThreeStreamingInputs);
BENCHMARK(NotGate_Streaming);
BENCHMARK(BinaryCounter_StreamingClock);
BENCHMARK(ShiftRegister_StreamingClock);
BENCHMARK(Monostable_StreamingInput);

BENCHMARK_MAIN();
