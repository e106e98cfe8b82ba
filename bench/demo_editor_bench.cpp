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
#include "document/doc_objects.h"
#include "plugin/editor_bridge.h"
#include "plugin/px_vst.h"
#include "ui/panel/module_frame.h"
#include "ui/panel/panel_builder.h"
#include "ui/platform/offscreen_window.h"

using namespace px;

namespace {

constexpr int kBlock = 256;
constexpr int kKnobs = 14;  // the demo's automatable parameters come first

// The demo built by px (once).
const std::vector<std::uint8_t>& demo() {
  static const std::vector<std::uint8_t> bytes = [] {
    const std::string out = "/tmp/px_demo_editor_bench.dat";
    const std::string cmd = std::string("'") + PX_TOOL_PATH + "' build '" + PX_SOURCE_DIR + "/examples/demo.pxt' -o " +
                            out + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) return std::vector<std::uint8_t>();
    std::ifstream in(out, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The demo as a host runs it: started, a four-note chord held, its editor on an offscreen window.
struct Demo {
  Demo() {
    effect = pxbench::MakeEffect(demo());
    editor = dynamic_cast<px_vst_editor*>(AudioEffect::fromEffect(effect)->getEditor());
    pxbench::StartEffect(effect, 44100.f, kBlock);
    std::vector<char> list(sizeof(vst2::VstEvents) + 4 * sizeof(void*));
    auto* events = reinterpret_cast<vst2::VstEvents*>(list.data());
    vst2::VstMidiEvent notes[4]{};
    const int keys[] = {57, 60, 64, 69};
    for (int i = 0; i < 4; ++i) {
      notes[i].type = vst2::kVstMidiType;
      notes[i].byteSize = 24;
      notes[i].midiData[0] = static_cast<char>(0x90);
      notes[i].midiData[1] = static_cast<char>(keys[i]);
      notes[i].midiData[2] = 100;
      events->events[i] = reinterpret_cast<vst2::VstEvent*>(&notes[i]);
    }
    events->numEvents = 4;
    effect->dispatcher(effect, vst2::effProcessEvents, 0, 0, events, 0.f);
    process();
  }
  ~Demo() {
    if (window) editor->close();
    effect->dispatcher(effect, vst2::effMainsChanged, 0, 0, nullptr, 0.f);
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.f);
  }
  void open() {
    window = std::make_unique<platform::OffscreenWindow>(editor->windowSize());
    editor->openIn(window.get());
    idle();
    // Messages the engine queued at its start would hold the panel's input.
    while (window->messages().active()) window->keyDown(platform::kVkReturn, '\r');
  }
  void idle() { effect->dispatcher(effect, vst2::effEditIdle, 0, 0, nullptr, 0.f); }
  void process() { effect->processReplacing(effect, nullptr, outs, kBlock); }

  vst2::AEffect* effect;
  px_vst_editor* editor;
  std::unique_ptr<platform::OffscreenWindow> window;
  std::vector<float> out = std::vector<float>(kBlock);
  float* outs[1] = {out.data()};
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
    const double t0 = threadSeconds();
    d.process();
    const double t = threadSeconds() - t0;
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
