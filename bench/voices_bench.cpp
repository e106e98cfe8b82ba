// Cost of voices: four voices of "Midi to CV" -> "Oscillator" -> "VCA" (with an "ADSR") -> a chain of
// eight "Clipper" modules, with the notes held, and with every voice released and suspended.
#include <benchmark/benchmark.h>

#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "engine/ug_container.h"
#include "bench/bench_harness.h"
#include "plugin/px_vst.h"

using namespace px;

namespace {

// Builds the patch as stream bytes: a four-voice "Voices" container inside "Bench", with the MIDI
// input of Midi to CV and the output of the last Clipper exposed on the top container.
std::vector<std::uint8_t> voicePatch() {
  PatchBuilder b;
  CContainer* top = b.addContainer("Bench");
  CContainer* voices = b.addContainer("Voices", top);
  b.set(voices, "Polyphony", "4");
  CUG* cv = b.add("Midi to CV", voices);
  CUG* osc = b.add("Oscillator", voices);
  CUG* env = b.add("ADSR", voices);
  CUG* vca = b.add("VCA", voices);
  // Release is zero, so released notes leave no release tail to wait out before VoicesSuspended
  // counts suspended voices.
  b.set(env, "Release", "0");
  b.connect(cv, "Pitch", osc, "Pitch");
  b.connect(cv, "Gate", env, "Gate");
  b.connect(osc, "Audio Out", vca, "Signal");
  b.connect(env, "Signal Out", vca, "Volume");
  CUG* prev = vca;
  const char* prevOut = "Output";
  // Eight Clippers in series with limits of plus and minus ten: the first reads the VCA's "Output"
  // plug, each later one reads the previous Clipper's "Signal Out".
  for (int i = 0; i < 8; ++i) {
    CUG* c = b.add("Clipper", voices);
    b.set(c, "Hi Limit", "10");
    b.set(c, "Lo Limit", "-10");
    b.connect(prev, prevOut, c, "Signal In");
    prev = c;
    prevOut = "Signal Out";
  }
  b.exposeInput(b.plug(cv, "MIDI In"), top);
  b.exposeOutput(b.plug(prev, prevOut), top);
  return b.bytes();
}

struct Synth {
  // Starts the effect at 44100 Hz with 128-sample blocks and points the single output channel at a
  // buffer of that size, which block() renders into.
  Synth() {
    effect = pxbench::MakeEffect(voicePatch());
    fx = static_cast<PxVst*>(effect->object);
    pxbench::StartEffect(effect, 44100.f, 128);
    out.assign(128, 0.f);
    outs[0] = out.data();
  }
  ~Synth() { effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.f); }
  // Sends four MIDI events together: status 0x90 for note-on or 0x80 for note-off, notes 57, 61,
  // 65 and 69 (57 + 4k), velocity 100; ev and list are members, so the pointers handed to
  // processEvents stay valid.
  void notes(int status) {
    for (int k = 0; k < 4; ++k) {
      ev[k] = vst2::VstMidiEvent{};
      ev[k].type = vst2::kVstMidiType;
      ev[k].byteSize = 24;
      ev[k].midiData[0] = static_cast<char>(status);
      ev[k].midiData[1] = static_cast<char>(57 + 4 * k);
      ev[k].midiData[2] = 100;
      list.events[k] = reinterpret_cast<vst2::VstEvent*>(&ev[k]);
    }
    list.numEvents = 4;
    fx->processEvents(reinterpret_cast<vst2::VstEvents*>(&list));
  }
  void block() { fx->processReplacing(nullptr, outs, 128); }
  // Walks the runtime container tree depth first, adding up the suspended flag of every voice;
  // nested containers are found among voice 0's modules only.
  int suspendedVoices() {
    int n = 0;
    std::vector<ug_container*> todo{fx->app.runtimeRoot()};
    while (!todo.empty()) {
      ug_container* c = todo.back();
      todo.pop_back();
      for (Voice* v : c->voices) n += v->suspended;
      for (ug_base* m : c->voices[0]->modules)
        if (auto* inner = dynamic_cast<ug_container*>(m)) todo.push_back(inner);
    }
    return n;
  }
  vst2::AEffect* effect;
  PxVst* fx;
  std::vector<float> out;
  float* outs[1];
  vst2::VstMidiEvent ev[4];
  struct {
    vst2::int32 numEvents;
    vst2::int32 pad;
    vst2::intptr reserved;
    vst2::VstEvent* events[4];
  } list{};
};

void VoicesHeld(benchmark::State& state) {
  Synth s;
  s.notes(0x90);
  for (int i = 0; i < 100; ++i) s.block();
  for (auto _ : state) s.block();
  pxbench::CountPer(state, "ns_per_sample", 128);
}

void VoicesSuspended(benchmark::State& state) {
  Synth s;
  s.notes(0x90);
  for (int i = 0; i < 100; ++i) s.block();
  s.notes(0x80);
  // 2000 blocks of 128 samples, 256000 samples or about 5.8 s at 44100 Hz, pass after note-off
  // before the count is taken.
  for (int i = 0; i < 2000; ++i) s.block();
  state.counters["suspended_voices"] = s.suspendedVoices();
  for (auto _ : state) s.block();
  pxbench::CountPer(state, "ns_per_sample", 128);
}

}  // namespace

BENCHMARK(VoicesHeld);
BENCHMARK(VoicesSuspended);
BENCHMARK_MAIN();
