// What the demo's panel costs. On the audio thread: the CPU time of one host block (256 samples, eight
// voices playing) with the editor closed, open and idle, and open while a host thread automates every knob
// (against the same automation with the editor closed) -- measured with the audio thread's own CPU clock
// while the editor's idle turns run on another thread, so the editor's work is not counted unless it makes
// the audio thread slower. On the user-interface thread: drawing the panel headless, an idle turn that
// repaints every knob the host moved, and a knob drag that redraws it at once.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/editor_harness.h"
#include "document/doc_objects.h"
#include "plugin/editor_bridge.h"
#include "plugin/px_vst.h"
#include "test_paths.h"
#include "ui/panel/module_frame.h"
#include "ui/panel/panel_builder.h"
#include "ui/platform/offscreen_window.h"

using namespace px;

namespace {

constexpr int kBlock = 256;
constexpr int kKnobs = 14;  // the demo's automatable parameters come first

const std::vector<std::uint8_t>& demo() { return pxbench::BuiltExample("demo"); }

// The demo as a host runs it: started, a four-note chord held, its editor on an offscreen window.
struct Demo : pxbench::EditedEffect {
  Demo() : EditedEffect(demo(), {57, 60, 64, 69}, kBlock) {}
};

enum Case : int { kClosed, kOpenIdle, kClosedAutomated, kOpenAutomated };

void BM_DemoAudioThread(benchmark::State& state) {
  if (demo().empty()) {
    state.SkipWithError("px could not build examples/demo.pxt");
    return;
  }
  const int c = static_cast<int>(state.range(0));
  const bool open = c == kOpenIdle || c == kOpenAutomated;
  const bool automated = c == kClosedAutomated || c == kOpenAutomated;
  Demo d;
  if (open) d.open();
  std::atomic<bool> stop{false};
  std::atomic<long> idles{0}, sets{0};
  // The host's user-interface thread: editor idle turns (faster than a host's 30 a second).
  std::thread ui([&] {
    while (open && !stop) {
      d.idle();
      ++idles;
      usleep(2000);
    }
  });
  // A host thread writing every knob, a new value each millisecond.
  std::thread host([&] {
    for (int i = 0; automated && !stop; ++i) {
      const float v = static_cast<float>(i % 100) / 99.f;
      for (int k = 0; k < kKnobs; ++k) d.effect->setParameter(d.effect, k, k == 13 ? v : (k % 2 ? v : 1 - v));
      ++sets;
      usleep(1000);
    }
  });
  double cpu = 0;
  float peak = 0;
  for (auto _ : state) {
    const double t0 = pxbench::ThreadSeconds();
    d.process();
    const double t = pxbench::ThreadSeconds() - t0;
    cpu += t;
    state.SetIterationTime(t);
    peak = std::max(peak, std::fabs(d.out[0]));
  }
  stop = true;
  ui.join();
  host.join();
  state.counters["output_peak"] = peak;  // the chord sounds
  state.counters["idle_turns"] = static_cast<double>(idles.load());
  state.counters["knob_sweeps"] = static_cast<double>(sets.load());
  // The audio thread's CPU as a share of the time the blocks play for.
  state.counters["percent_of_realtime"] =
      state.iterations() ? 100.0 * cpu / (static_cast<double>(state.iterations()) * kBlock / 44100.0) : 0.0;
}
BENCHMARK(BM_DemoAudioThread)
    ->Arg(kClosed)
    ->Arg(kOpenIdle)
    ->Arg(kClosedAutomated)
    ->Arg(kOpenAutomated)
    ->ArgName("closed0_open1_closedAutomated2_openAutomated3")
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMicrosecond);

void BM_DemoDrawPanel(benchmark::State& state) {
  if (demo().empty()) {
    state.SkipWithError("px could not build examples/demo.pxt");
    return;
  }
  vst2::AEffect* e = pxbench::MakeEffect(demo());
  AEffEditor* editor = AudioEffect::fromEffect(e)->getEditor();
  for (auto _ : state) benchmark::DoNotOptimize(DrawPanel(editor));
  e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.f);
}
BENCHMARK(BM_DemoDrawPanel)->Unit(benchmark::kMillisecond);

// One idle turn after the host moved every knob: the values come in through the refresh queue and every
// knob and readout is repainted.
void BM_DemoIdleAfterAutomation(benchmark::State& state) {
  if (demo().empty()) return;
  Demo d;
  d.open();
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const float v = static_cast<float>(++i % 100) / 99.f;
    for (int k = 0; k < kKnobs; ++k) d.effect->setParameter(d.effect, k, v);
    d.process();
    state.ResumeTiming();
    d.idle();
  }
}
BENCHMARK(BM_DemoIdleAfterAutomation)->Unit(benchmark::kMicrosecond);

// A drag step on a knob: the value goes to the slider and the host, and the knob is redrawn at once.
void BM_DemoKnobDragStep(benchmark::State& state) {
  if (demo().empty()) return;
  Demo d;
  d.open();
  auto* root = dynamic_cast<CPanelRoot*>(d.editor->view().rootChild());
  CVisualOb* knob = nullptr;
  for (CUG* m : d.editor->view().docOb->modules())
    if (m->title == "Resonance")
      if (auto* f = dynamic_cast<Ctl_Wnd*>(root->visualOf(m))) knob = f->group()->cells()[1].child;
  if (!knob) {
    state.SkipWithError("no knob");
    return;
  }
  const platform::Point c = knob->convertPoint({20, 20}, root);
  d.window->mouseDown(c);
  int y = 0;
  for (auto _ : state) {
    y = (y + 1) % 40;
    d.window->mouseMove({c.x, c.y - 20 + y});
  }
  d.window->mouseUp(c);
}
BENCHMARK(BM_DemoKnobDragStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
