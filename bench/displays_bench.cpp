// Cost of the waveshapers, the analysis and display modules and the patch search's recorder: per
// sample while their inputs stream (the display taking every result, so the scope and the analyser
// keep working), the analyser's cost per analysed block, and per sample of a whole engine once 64 of
// them have settled on constant inputs (asleep, they cost nothing).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "engine/console_feed.h"
#include "engine/control_link.h"
#include "engine/display_link.h"
#include "modules/analysis.h"
#include "modules/genprog.h"
#include "modules/waveshapers.h"

using namespace px;
using namespace pxbench;

namespace {

float Sine(int i) { return 0.5f * std::sin(static_cast<float>(i) * 0.2f); }

// The objects a panel control would own, bound to a module.
struct Displays {
  FrameMailbox<ScopeFrame> scope;
  std::unique_ptr<FrameMailbox<SpectrumFrame>> spectrum = std::make_unique<FrameMailbox<SpectrumFrame>>();
  std::atomic<float> meter{0.f};
  ConsoleFeed console;
  SampleCapture capture;
  DisplayLink link() {
    DisplayLink l;
    l.scope = &scope;
    l.spectrum = spectrum.get();
    l.meter = &meter;
    l.capture = &capture;
    return l;
  }
  // What the user-interface side does between blocks: takes every result.
  void take() {
    scope.Take();
    spectrum->Take();
    std::string line;
    while (console.Pop(line)) {
    }
    SampleCapture::Purpose p;
    if (capture.TakeFinished(p)) capture.Request(SampleCapture::kTest);
  }
};

void Bind(ug_base* m, Displays& d) {
  if (auto* s = dynamic_cast<DisplaySource*>(m)) s->BindDisplay(d.link());
  if (auto* w = dynamic_cast<ConsoleWriter*>(m)) w->BindConsole(&d.console);
}

// Feeds the named inputs with streams, the others their defaults; times the module while the
// display keeps up.
void RunStreaming(benchmark::State& state, const char* cls, const std::vector<const char*>& streams,
                  const std::vector<std::pair<const char*, const char*>>& constants = {}) {
  Engine e(44100, kBlock);
  Displays d;
  ug_base* m = e.add(cls);
  Bind(m, d);
  for (const char* input : streams) e.feed(m->FindPlug(input), Sine);
  for (const auto& [input, text] : constants) e.set(m, input, text);
  e.setDefaults(m);
  d.capture.Request(SampleCapture::kTest);
  e.start();
  e.run(kBlock * 8, kBlock);
  for (auto _ : state) {
    (m->*(m->ProcessFunction()))(0, kBlock);
    m->clock += kBlock;
    d.take();
    benchmark::ClobberMemory();
  }
  CountPer(state, "ns_per_sample", kBlock);
}

void WaveShaper_Polyline(benchmark::State& s) { RunStreaming(s, "ug_wave_shaper", {"Signal In"}); }
void Scope_Triggered(benchmark::State& s) { RunStreaming(s, "ug_scope", {"Signal A", "Signal B"}); }
void FreqAnalyser_Collecting(benchmark::State& s) { RunStreaming(s, "ug_freq_anal", {"Signal in"}); }
void VoltMeter_Dc(benchmark::State& s) { RunStreaming(s, "ug_volt_meter", {"Signal in"}, {{"Mode", "0"}}); }
void VoltMeter_AcRms(benchmark::State& s) { RunStreaming(s, "ug_volt_meter", {"Signal in"}, {{"Mode", "1"}}); }
void Led_StreamingThreshold(benchmark::State& s) { RunStreaming(s, "ug_led", {"Signal in", "Threshold"}); }
void PeakMeter_Streaming(benchmark::State& s) { RunStreaming(s, "ug_peak_meter", {"Signal in"}); }
void Monitor_PassThrough(benchmark::State& s) { RunStreaming(s, "ug_monitor", {"Signal in"}); }
void GenProg_Recording(benchmark::State& s) { RunStreaming(s, "ug_genprog", {"Clone"}); }

// A formula curve costs what a polyline does once its table is built; the table build itself (on the
// user-interface side, once per distinct text) is timed here.
void WaveShaper2_TableBuild(benchmark::State& state) {
  TransferCurveSet set(CurveControl::kFormula);
  int k = 0;
  for (auto _ : state) {
    // A new text each time, so that nothing is shared.
    set.SetText(0, "5 * sin(x/PI) + " + std::to_string(++k) + " * 0");
  }
  state.SetLabel("one 513-point table from a formula");
}

// One analysis of a full block: window, FFT, 528 columns, the smoothed list.
void FreqAnalyser_PerBlock(benchmark::State& state) {
  Engine e(44100, kBlock);
  Displays d;
  auto* m = e.add<ug_freq_anal>();
  Bind(m, d);
  e.feed(m->FindPlug("Signal in"), Sine);
  e.start();
  e.run(2048, kBlock);
  for (auto _ : state) {
    m->Analyse();
    benchmark::ClobberMemory();
  }
  state.counters["audio_thread_share_at_44k1"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 44100.0 / ug_freq_anal::kBlock,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel("the counter: seconds of analysis per second of audio");
}

// Whole engine per sample with `count` modules on constant inputs, settled and asleep.
void Settled(benchmark::State& state, const char* cls) {
  Engine e(44100, 96);
  std::vector<std::unique_ptr<Displays>> displays;
  std::vector<ug_base*> modules;
  for (int i = 0; i < state.range(0); ++i) {
    ug_base* m = e.add(cls);
    displays.push_back(std::make_unique<Displays>());
    Bind(m, *displays.back());
    for (UPlug* p : m->plugs)
      if (p->direction == DR_IN && p->dataType == DT_AUDIO) e.set(p, "2");
    e.setDefaults(m);
    modules.push_back(m);
  }
  e.start();
  for (int t = 0; t < 44100 * 4; t += 96 * 32) {
    e.run(96 * 32);
    for (auto& d : displays) d->take();
  }
  int asleep = 0;
  for (ug_base* m : modules) asleep += m->IsSleeping() ? 1 : 0;
  for (auto _ : state) e.run(96);
  state.counters["asleep"] = asleep;
  state.counters["per_sample_whole_engine"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 96, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(WaveShaper_Polyline);
BENCHMARK(WaveShaper2_TableBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(Scope_Triggered);
BENCHMARK(FreqAnalyser_Collecting);
BENCHMARK(FreqAnalyser_PerBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(VoltMeter_Dc);
BENCHMARK(VoltMeter_AcRms);
BENCHMARK(Led_StreamingThreshold);
BENCHMARK(PeakMeter_Streaming);
BENCHMARK(Monitor_PassThrough);
BENCHMARK(GenProg_Recording);
BENCHMARK_CAPTURE(Settled, wave_shaper, "ug_wave_shaper")->Arg(0)->Arg(64);
BENCHMARK_CAPTURE(Settled, scope, "ug_scope")->Arg(0)->Arg(64);
BENCHMARK_CAPTURE(Settled, freq_analyser, "ug_freq_anal")->Arg(0)->Arg(64);
BENCHMARK_CAPTURE(Settled, volt_meter, "ug_volt_meter")->Arg(0)->Arg(64);
BENCHMARK_CAPTURE(Settled, led, "ug_led")->Arg(0)->Arg(64);
BENCHMARK_CAPTURE(Settled, peak_meter, "ug_peak_meter")->Arg(0)->Arg(64);
BENCHMARK_CAPTURE(Settled, monitor, "ug_monitor")->Arg(0)->Arg(64);
BENCHMARK_CAPTURE(Settled, genprog_idle, "ug_genprog")->Arg(0)->Arg(64);
BENCHMARK_CAPTURE(Settled, control_plugs, "ug_control_plugs")->Arg(0)->Arg(64);

BENCHMARK_MAIN();
