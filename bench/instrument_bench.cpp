// A 16-voice subtractive instrument (two oscillators, "SV Filter", "ADSR" on amplitude and filter,
// "VCA") rendering a dense chord sequence through the effect, as a realtime factor on one core.
// Also writes the same notes as a score for the comparison script (bench/instrument_vs_csound.sh).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "engine/ug_container.h"
#include "bench/bench_harness.h"
#include "plugin/px_vst.h"

using namespace px;

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
constexpr double kSeconds = 30.0;

std::vector<std::uint8_t> instrument() {
  PatchBuilder b;
  CContainer* top = b.addContainer("Subtractive");
  CContainer* voices = b.addContainer("Voices", top);
  b.set(voices, "Polyphony", "16");
  CUG* cv = b.add("Midi to CV", voices);
  CUG* osc1 = b.add("Oscillator", voices);
  CUG* osc2 = b.add("Oscillator", voices);
  b.set(osc1, "Waveform", "1");  // saw
  b.set(osc2, "Waveform", "4");  // pulse
  CUG* filter = b.add("SV Filter", voices);
  b.set(filter, "Resonance", "3");
  CUG* ampEnv = b.add("ADSR", voices);
  CUG* filterEnv = b.add("ADSR", voices);
  b.set(ampEnv, "Attack", "1");
  b.set(ampEnv, "Release", "3");
  b.set(filterEnv, "Decay", "4");
  b.set(filterEnv, "Sustain", "4");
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
  b.exposeInput(b.plug(cv, "MIDI In"), top);
  b.exposeOutput(b.plug(vca, "Output"), top);
  return b.bytes();
}

// A chord of four notes every half second, each held 0.9 s: up to 8 notes sound at once, with
// overlapping releases keeping more voices busy.
struct Note {
  double start, length;
  int key;
};
std::vector<Note> score() {
  std::vector<Note> notes;
  const int roots[] = {48, 53, 55, 50, 45, 52, 57, 43};
  int i = 0;
  for (double t = 0; t < kSeconds - 1; t += 0.5, ++i) {
    const int r = roots[i % 8];
    for (int k : {0, 4, 7, 11}) notes.push_back({t, 0.9, r + k});
  }
  return notes;
}

struct Synth {
  Synth() {
    effect = pxbench::MakeEffect(instrument());
    fx = static_cast<PxVst*>(effect->object);
    pxbench::StartEffect(effect, static_cast<float>(kRate), kBlock);
  }
  ~Synth() { effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.f); }

  // Renders the whole score; returns the peak level (to keep the work observable).
  float render() {
    struct Ev {
      long sample;
      int status, key;
    };
    std::vector<Ev> evs;
    for (const Note& n : score()) {
      evs.push_back({static_cast<long>(n.start * kRate), 0x90, n.key});
      evs.push_back({static_cast<long>((n.start + n.length) * kRate), 0x80, n.key});
    }
    std::stable_sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) { return a.sample < b.sample; });
    std::vector<float> out(kBlock);
    float* outs[1] = {out.data()};
    std::vector<vst2::VstMidiEvent> midi(64);
    std::vector<char> buf(sizeof(vst2::VstEvents) + 64 * sizeof(void*));
    auto* list = reinterpret_cast<vst2::VstEvents*>(buf.data());
    std::size_t next = 0;
    float peak = 0;
    const long total = static_cast<long>(kSeconds * kRate);
    for (long pos = 0; pos < total; pos += kBlock) {
      int n = 0;
      while (next < evs.size() && evs[next].sample < pos + kBlock && n < 64) {
        auto& m = midi[static_cast<std::size_t>(n)];
        m = vst2::VstMidiEvent{};
        m.type = vst2::kVstMidiType;
        m.byteSize = 24;
        m.deltaFrames = static_cast<int>(evs[next].sample - pos);
        m.midiData[0] = static_cast<char>(evs[next].status);
        m.midiData[1] = static_cast<char>(evs[next].key);
        m.midiData[2] = 100;
        vst2::eventList(list)[n] = reinterpret_cast<vst2::VstEvent*>(&m);
        ++n;
        ++next;
      }
      list->numEvents = n;
      if (n) fx->processEvents(list);
      fx->processReplacing(nullptr, outs, kBlock);
      for (float v : out) peak = std::max(peak, std::abs(v));
    }
    return peak;
  }
  vst2::AEffect* effect;
  PxVst* fx;
};

double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

int modulesPerVoice(PxVst* fx) {
  std::vector<ug_container*> todo{fx->app.runtimeRoot()};
  while (!todo.empty()) {
    ug_container* c = todo.back();
    todo.pop_back();
    if (c->voices.size() > 1) return static_cast<int>(c->voices[1]->modules.size());
    for (ug_base* m : c->voices[0]->modules)
      if (auto* inner = dynamic_cast<ug_container*>(m)) todo.push_back(inner);
  }
  return 0;
}

void SubtractiveInstrument16Voices(benchmark::State& state) {
  double cpu = 0;
  int perVoice = 0;
  for (auto _ : state) {
    Synth s;
    perVoice = modulesPerVoice(s.fx);
    const double t0 = threadSeconds();
    benchmark::DoNotOptimize(s.render());
    cpu += threadSeconds() - t0;
  }
  // CPU time of the rendering thread: the factor one core gives, whatever else the machine runs.
  state.counters["realtime_factor_one_core"] = kSeconds * static_cast<double>(state.iterations()) / cpu;
  state.counters["audio_seconds"] = kSeconds;
  state.counters["modules_per_voice"] = perVoice;
}

}  // namespace

BENCHMARK(SubtractiveInstrument16Voices)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  // --score FILE writes the note list (start, length, key per line) for the comparison script.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--score") {
      std::ofstream f(argv[i + 1]);
      for (const Note& n : score()) f << n.start << ' ' << n.length << ' ' << n.key << '\n';
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
