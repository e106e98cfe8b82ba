// What the displays example's panel costs. On the audio thread: the CPU time of one host block (256
// samples, a chord held) with the editor closed, and open while its idle turns repaint the scope, the
// analyser, the keyboard and the envelope on another thread -- measured with the audio thread's own CPU
// clock, so the editor's work counts only when it makes the audio thread slower. On the user-interface
// thread: drawing the panel once headless.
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
#include "plugin/editor_bridge.h"
#include "plugin/px_vst.h"
#include "test_paths.h"
#include "ui/platform/keys.h"  // Return closes a start-up message
#include "ui/platform/offscreen_window.h"

using namespace px;

namespace {

constexpr int kBlock = 256;

const std::vector<std::uint8_t>& displays() { return pxbench::BuiltExample("displays"); }

// The example as a host runs it: started, a three-note chord held, its editor on an offscreen window.
struct Displays : pxbench::EditedEffect {
  Displays() : EditedEffect(displays(), {48, 55, 64}, kBlock) {}
};

enum Case : int { kClosed, kOpenIdle };

void BM_DisplaysAudioThread(benchmark::State& state) {
  if (displays().empty()) {
    state.SkipWithError("px could not build examples/displays.pxt");
    return;
  }
  const bool open = state.range(0) == kOpenIdle;
  Displays d;
  if (open) d.open();
  std::atomic<bool> stop{false};
  std::atomic<long> idles{0};
  // The host's user-interface thread: 30 idle turns a second, as hosts give; each repaints the scope and
  // the analyser with what the blocks measured meanwhile. (No keys: a note from the on-screen keyboard
  // would add a voice that the closed case does not play.)
  std::thread ui([&] {
    while (open && !stop) {
      d.idle();
      ++idles;
      usleep(33000);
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
    // Blocks at a host's pace, so that the idle turns see a display that moves.
    usleep(1000);
  }
  stop = true;
  ui.join();
  state.counters["output_peak"] = peak;
  state.counters["idle_turns"] = static_cast<double>(idles.load());
  state.counters["percent_of_realtime"] =
      state.iterations() ? 100.0 * cpu / (static_cast<double>(state.iterations()) * kBlock / 44100.0) : 0.0;
}
BENCHMARK(BM_DisplaysAudioThread)
    ->Arg(kClosed)
    ->Arg(kOpenIdle)
    ->ArgName("closed0_open1")
    ->UseManualTime()
    ->Iterations(4000)  // paced blocks: a count rather than a time, which would take minutes to fill
    ->Unit(benchmark::kMicrosecond);

// Drawing the whole panel once (scope, analyser, envelope, keyboard) with the displays filled.
void BM_DisplaysDrawPanel(benchmark::State& state) {
  if (displays().empty()) {
    state.SkipWithError("px could not build examples/displays.pxt");
    return;
  }
  Displays d;
  for (int i = 0; i < 100; ++i) d.process();
  AEffEditor* editor = AudioEffect::fromEffect(d.effect)->getEditor();
  for (auto _ : state) benchmark::DoNotOptimize(DrawPanel(editor));
}
BENCHMARK(BM_DisplaysDrawPanel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
