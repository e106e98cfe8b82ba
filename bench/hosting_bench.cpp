// Hosting overhead. Kars (Debian's dpf-plugins-vst) playing 16 voices of held chords, run directly by a
// host and inside a patch, in direct and in staged mode: the goal is direct mode within 5 % of running
// the plug-in directly. And an external module library against the same processing built in: the
// "Example Ring" library (build/pxp/) against the built-in "Ring Modulator", on two running signals.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <memory>

#include "bench/bench_harness.h"
#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "document/vst_plugin_record.h"
#include "engine/external_module_link.h"
#include "vst2/host.h"

using namespace px;

namespace {

constexpr const char* kKars = "/usr/lib/vst/Kars-vst.so";
constexpr int kHostBlock = 256;
constexpr int kRetrigger = 64;  // blocks between chords: every voice keeps sounding

// Kars as its host sees it: the library itself, or our plug-in with a patch that hosts it.
std::unique_ptr<vst2::Host> KarsDirect() { return std::make_unique<vst2::Host>(kKars); }

std::unique_ptr<vst2::Host> KarsInPatch(bool staged) {
  std::vector<std::uint8_t> bytes;
  {
    PatchBuilder b;
    CContainer* top = b.addContainer("Host");
    auto* v = DocCast<Ctl_VST_Plugin>(b.add("VST Plugin", top));
    v->setLibrary("Kars-vst.so", false);
    b.set(v, "Data Alignment Fix", staged ? "1" : "0");
    b.connect(b.spare(top->ioModule()), b.plug(v, "MIDI In"));
    b.connect(b.plug(v, "Signal Out"), b.spare(top->ioModule()));
    bytes = b.bytes();
  }
  return std::make_unique<vst2::Host>([bytes](vst2::HostCallback cb) {
    EffectOptions o;
    o.patch = bytes;
    return CreateEffect(cb, &o);
  });
}

// 16 voices: four chords of four notes, sustained.
void PlayKars(benchmark::State& state, vst2::Host& h) {
  if (!h.loaded()) {
    state.SkipWithError("Kars is not installed (scripts/setup.sh installs dpf-plugins-vst)");
    return;
  }
  h.start(44100, kHostBlock);
  // "Sustain" on: the strings ring while the chord is held.
  for (int i = 0; i < h.effect()->numParams; ++i)
    if (h.stringOf(vst2::effGetParamName, i) == "Sustain") h.effect()->setParameter(h.effect(), i, 1.f);
  std::vector<float> out(kHostBlock);
  float* outs[] = {out.data()};
  float* ins[] = {nullptr};
  long block = 0;
  for (auto _ : state) {
    if (block++ % kRetrigger == 0)
      for (int k = 0; k < 16; ++k) h.sendMidi(k, 0x90, 36 + 3 * k, 90);
    h.process(ins, outs, kHostBlock);
    benchmark::DoNotOptimize(out.data());
  }
  pxbench::CountPer(state, "ns_per_sample", kHostBlock);
}

void BM_KarsDirect(benchmark::State& state) {
  auto h = KarsDirect();
  PlayKars(state, *h);
}
void BM_KarsInsidePatchDirect(benchmark::State& state) {
  auto h = KarsInPatch(false);
  PlayKars(state, *h);
}
void BM_KarsInsidePatchStaged(benchmark::State& state) {
  auto h = KarsInPatch(true);
  PlayKars(state, *h);
}

// Two running signals into the module under test (none: the signals alone).
void RunRing(benchmark::State& state, int which) {
  std::unique_ptr<ExternalModuleLibrary> lib;  // outlives the engine's modules
  pxbench::Engine e(44100, pxbench::kBlock);
  auto* a = e.signal([](std::uint32_t t) { return std::sin(0.01f * static_cast<float>(t)); });
  auto* b = e.signal([](std::uint32_t t) { return std::cos(0.03f * static_cast<float>(t)); });
  ug_base* m = nullptr;
  if (which == 1) m = e.add("ug_multiplier");
  if (which == 2) {
    lib = LoadExternalModuleLibrary(PX_PXP_DIR "/ExampleRing.pxp");
    m = lib ? lib->createRuntime() : nullptr;
    if (!m) {
      state.SkipWithError("build/pxp/ExampleRing.pxp did not load");
      return;
    }
    e.adopt(m);
  }
  if (m) {
    e.connect(a, "Out", m, "Input 1");
    e.connect(b, "Out", m, "Input 2");
  }
  e.start();
  for (auto _ : state) e.run(pxbench::kBlock, pxbench::kBlock);
  pxbench::CountPer(state, "ns_per_sample", pxbench::kBlock);
  e.top->Close();
}

void BM_RingSignalsAlone(benchmark::State& state) { RunRing(state, 0); }
void BM_RingBuiltIn(benchmark::State& state) { RunRing(state, 1); }
void BM_RingExternalLibrary(benchmark::State& state) { RunRing(state, 2); }

}  // namespace

BENCHMARK(BM_KarsDirect)->MinTime(2.0);
BENCHMARK(BM_KarsInsidePatchDirect)->MinTime(2.0);
BENCHMARK(BM_KarsInsidePatchStaged)->MinTime(2.0);
BENCHMARK(BM_RingSignalsAlone);
BENCHMARK(BM_RingBuiltIn);
BENCHMARK(BM_RingExternalLibrary);

BENCHMARK_MAIN();
