// Cost of the pattern sequencers and the drum trigger per sample, running and settled, and a step
// sequencer playing a 16-voice instrument through the plug-in as a realtime factor on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "bench/bench_harness.h"
#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "document/sequencer_records.h"
#include "engine/midi_paths.h"
#include "modules/sequencers.h"
#include "plugin/px_vst.h"

using namespace px;
using namespace pxbench;

namespace {

void RunBlocks(benchmark::State& state, Engine& e) {
  for (auto _ : state) e.master->RunHostBlock(kBlock);
  CountPer(state, "ns_per_sample", kBlock);
}

// A sixteen-step drum pattern with four drums a step and a fast tempo: a message every few ticks.
void FillDrums(SequencerPatterns& d) {
  d.kind = SequencerPatterns::kDrums;
  d.tempo = 300.f;
  d.stepCount[0] = 16;
  for (int i = 0; i < 16; ++i) d.drumBits[0][i] = 1 | (0xF << (1 + i % 12));
}

// Running: its own clock at 300 BPM into a consumer. Settled: waiting for a MIDI clock that does not
// come (asleep).
void StepSequencer(benchmark::State& state, bool running) {
  Engine e(44100, kBlock);
  SequencerShare share;
  FillDrums(share.Back());
  share.Publish();
  auto* seq = e.add<ug_step_sequencer>();
  seq->BindShare(&share);
  e.set(seq, "Sync", running ? "0" : "1");
  e.setDefaults(seq);
  auto* sink = e.add<ug_midi_out>();
  e.connect(seq, "MIDI Out", sink, "MIDI In");
  e.start();
  e.run(kBlock * 8, kBlock);
  RunBlocks(state, e);
}
void StepSequencer_Running(benchmark::State& s) { StepSequencer(s, true); }
void StepSequencer_Settled(benchmark::State& s) { StepSequencer(s, false); }

// One tick of the player alone: the clock message, the records due, the bar change every 16 steps.
class NullOutput : public SequencerOutput {
 public:
  void Send(std::int32_t word) override { benchmark::DoNotOptimize(word); }
};
void SequencerCore_Tick(benchmark::State& state) {
  auto d = std::make_unique<SequencerPatterns>();
  FillDrums(*d);
  auto core = std::make_unique<SequencerCore>();
  core->Start(*d);
  NullOutput out;
  for (auto _ : state) core->Tick(out);
  CountPer(state, "ns_per_tick", 1);
}

// Sixteen drum gates, a note on one of them every 32 samples and its note-off 16 later. Settled: no notes.
void DrumTrigger(benchmark::State& state, bool running) {
  Engine e(44100, kBlock);
  auto* t = e.add<ug_drum_trigger>();
  for (int d = 0; d < kSeqDrums; ++d) e.addPlug(t, DR_OUT);
  e.setDefaults(t);
  auto* seq = e.add<ug_step_sequencer>();  // a fast drum pattern as the note source
  SequencerShare share;
  FillDrums(share.Back());
  share.Publish();
  seq->BindShare(&share);
  e.set(seq, "Sync", running ? "0" : "1");
  e.setDefaults(seq);
  e.connect(seq, "MIDI Out", t, "MIDI In");
  e.start();
  e.run(kBlock * 8, kBlock);
  RunBlocks(state, e);
}
void DrumTrigger_Running(benchmark::State& s) { DrumTrigger(s, true); }
void DrumTrigger_Settled(benchmark::State& s) { DrumTrigger(s, false); }

// ---- a sequencer driving 16 voices ----

constexpr double kRate = 44100.0;
constexpr int kHostBlock = 256;
constexpr double kSeconds = 30.0;

// A step sequencer at 150 BPM playing sixteenths (chord tones rising over two octaves) into 16 voices
// of two oscillators, a filter with its envelope, and a slow-release amplitude envelope: every voice
// stays busy.
std::vector<std::uint8_t> SequencedInstrument() {
  PatchBuilder b;
  CContainer* top = b.addContainer("Sequenced");
  auto* seq = static_cast<CStepSeq2*>(b.add("Step Sequencer", top));
  seq->tempo = 150.f;
  const int tones[] = {0, 4, 7, 11, 12, 16, 19, 23, 24, 19, 16, 12, 11, 7, 4, 2};
  for (int i = 0; i < 16; ++i) seq->patterns[0].push_back(SeqStep{{48 + tones[i], 100, i * 8, 0}, false});
  CContainer* voices = b.addContainer("Voices", top);
  b.set(voices, "Polyphony", "16");
  CUG* cv = b.add("Midi to CV", voices);
  CUG* osc1 = b.add("Oscillator", voices);
  CUG* osc2 = b.add("Oscillator", voices);
  b.set(osc1, "Waveform", "1");
  b.set(osc2, "Waveform", "4");
  CUG* filter = b.add("SV Filter", voices);
  CUG* ampEnv = b.add("ADSR", voices);
  CUG* filterEnv = b.add("ADSR", voices);
  b.set(ampEnv, "Release", "8");  // about 2.5 s: sixteen notes overlap
  b.set(filterEnv, "Decay", "4");
  CUG* vca = b.add("VCA", voices);
  b.connect(cv, "Pitch", osc1, "Pitch");
  b.connect(cv, "Pitch", osc2, "Pitch");
  b.connect(osc1, "Audio Out", filter, "Signal");
  b.connect(osc2, "Audio Out", filter, "Signal");
  b.connect(cv, "Gate", ampEnv, "Gate");
  b.connect(cv, "Gate", filterEnv, "Gate");
  b.connect(filterEnv, "Signal Out", filter, "Pitch");
  b.connect(filter, "Low Pass", vca, "Signal");
  b.connect(ampEnv, "Signal Out", vca, "Volume");
  b.connect(b.plug(seq, "MIDI Out"), b.exposeInput(b.plug(cv, "MIDI In"), voices));
  b.exposeOutput(b.plug(vca, "Output"), top);
  return b.bytes();
}

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// The container that runs the voices.
ug_container* VoiceContainer(PxVst* fx) {
  std::vector<ug_container*> todo{fx->app.runtimeRoot()};
  while (!todo.empty()) {
    ug_container* c = todo.back();
    todo.pop_back();
    if (c->voices.size() > 1) return c;
    for (ug_base* m : c->voices[0]->modules)
      if (auto* inner = dynamic_cast<ug_container*>(m)) todo.push_back(inner);
  }
  return nullptr;
}

int SoundingVoices(const ug_container* c) {
  int n = 0;
  for (const Voice* v : c->voices) n += v->suspended ? 0 : 1;
  return n;
}

void Sequencer16Voices(benchmark::State& state) {
  double cpu = 0;
  int voices = 0;
  double sounding = 0;
  long blocks = 0;
  float peak = 0;
  for (auto _ : state) {
    vst2::AEffect* effect = MakeEffect(SequencedInstrument());
    auto* fx = static_cast<PxVst*>(effect->object);
    StartEffect(effect, static_cast<float>(kRate), kHostBlock);
    std::vector<float> out(kHostBlock);
    float* outs[1] = {out.data()};
    const long total = static_cast<long>(kSeconds * kRate);
    ug_container* box = VoiceContainer(fx);
    voices = box ? static_cast<int>(box->voices.size()) : 0;
    double t0 = ThreadSeconds();
    for (long pos = 0; pos < total; pos += kHostBlock) {
      fx->processReplacing(nullptr, outs, kHostBlock);
      // Counting is not part of the cost.
      cpu += ThreadSeconds() - t0;
      for (float v : out) peak = std::max(peak, std::abs(v));
      if (box) sounding += SoundingVoices(box);
      ++blocks;
      t0 = ThreadSeconds();
    }
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.f);
  }
  state.counters["realtime_factor_one_core"] = kSeconds * static_cast<double>(state.iterations()) / cpu;
  state.counters["voices"] = voices;
  state.counters["sounding_voices_mean"] = blocks ? sounding / static_cast<double>(blocks) : 0.0;
  state.counters["peak"] = peak;
}

}  // namespace

BENCHMARK(StepSequencer_Running);
BENCHMARK(StepSequencer_Settled);
BENCHMARK(SequencerCore_Tick);
BENCHMARK(DrumTrigger_Running);
BENCHMARK(DrumTrigger_Settled);
BENCHMARK(Sequencer16Voices)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
