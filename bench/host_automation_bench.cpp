// Cost per host block of automation: a top container of N sliders summed into the output, driven by
// nothing, by one host parameter per block, by every host parameter every block, or by N MIDI
// controllers per block through the "MIDI Automator". The time includes the engine's block itself,
// so the difference to the idle case is what automation adds.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "bench/bench_harness.h"
#include "plugin/px_vst.h"

using namespace px;

namespace {

// Host block size in samples; each block() call processes exactly this many frames, and every
// benchmark reports iterations times kBlock as items, so the items rate is samples per second.
constexpr int kBlock = 256;

// Builds the patch as bytes: a top container with MIDI Automation on, n sliders all summed by one
// Float Adder, and a MIDI Automator whose MIDI input becomes the container's input while the
// adder's output becomes its output.
std::vector<std::uint8_t> sliders(int n) {
  PatchBuilder b;
  CContainer* top = b.addContainer("Sliders");
  b.set(top, "MIDI Automation", "1");
  CUG* sum = b.add("Float Adder", top);
  for (int i = 0; i < n; ++i) {
    CUG* s = b.add("Slider", top, "S" + std::to_string(i));
    // Controller numbers wrap at 120, so with the 8 or 64 sliders benchmarked here every slider
    // gets its own number (0 to 7 or 0 to 63).
    b.set(s, "MIDI Controller ID", std::to_string(i % 120));
    b.connect(s, "Signal Out", sum, "In");
  }
  CUG* automator = b.add("MIDI Automator", top);
  b.exposeInput(b.plug(automator, "MIDI In"), top);
  b.exposeOutput(b.plug(sum, "Out"), top);
  return b.bytes();
}

// Owns one plug-in instance started at 44.1 kHz with 256-frame blocks, its output buffers and
// event storage sized once, so the timed loops allocate no buffers of their own.
struct Rig {
  explicit Rig(int n) {
    effect = pxbench::MakeEffect(sliders(n));
    fx = static_cast<PxVst*>(effect->object);
    fx->setSampleRate(44100.f);
    fx->setBlockSize(kBlock);
    fx->resume();
    // One buffer per output the effect reports; ptrs keeps raw pointers into them, so out must not
    // be resized afterwards.
    out.assign(static_cast<std::size_t>(effect->numOutputs), std::vector<float>(kBlock));
    for (auto& v : out) ptrs.push_back(v.data());
    midi.resize(static_cast<std::size_t>(n));
    // Raw storage for a VstEvents header followed by room for n + 2 event pointers, enough for the
    // n controllers written each round.
    list.resize(sizeof(vst2::VstEvents) + sizeof(void*) * static_cast<std::size_t>(n + 2));
  }
  ~Rig() {
    fx->suspend();
    delete fx;
  }
  void block() { fx->processReplacing(nullptr, ptrs.data(), kBlock); }
  // Writes n Control Change events (status 0xB0), one per slider's controller number, with values
  // shifted by round so they change every block; precondition n is at most the count the Rig was
  // built with, since midi holds that many.
  void controllers(int n, int round) {
    auto* ev = reinterpret_cast<vst2::VstEvents*>(list.data());
    ev->numEvents = n;
    for (int i = 0; i < n; ++i) {
      vst2::VstMidiEvent& e = midi[static_cast<std::size_t>(i)];
      // Cleared first so fields not set below hold nothing from the previous round.
      e = vst2::VstMidiEvent{};
      e.type = vst2::kVstMidiType;
      e.byteSize = 24;
      // Spreads events over the block: i = 40 gives 280 % 256 = 24.
      e.deltaFrames = (i * 7) % kBlock;
      e.midiData[0] = static_cast<char>(0xB0);
      e.midiData[1] = static_cast<char>(i % 120);
      e.midiData[2] = static_cast<char>((round + i) % 128);
      vst2::eventList(ev)[i] = reinterpret_cast<vst2::VstEvent*>(&e);
    }
    fx->processEvents(ev);
  }
  vst2::AEffect* effect;
  PxVst* fx;
  std::vector<std::vector<float>> out;
  std::vector<float*> ptrs;
  std::vector<vst2::VstMidiEvent> midi;
  std::vector<char> list;
};

void BM_BlockWithoutChanges(benchmark::State& state) {
  Rig r(static_cast<int>(state.range(0)));
  for (auto _ : state) r.block();
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_BlockOneHostParameter(benchmark::State& state) {
  Rig r(static_cast<int>(state.range(0)));
  int round = 0;
  for (auto _ : state) {
    // Cycles through the parameters one per block; the value steps 0, 1/99, ... and reaches 1.0 at
    // round 99.
    r.fx->setParameter(round % r.effect->numParams, static_cast<float>(round % 100) / 99.f);
    r.block();
    ++round;
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_BlockEveryHostParameter(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Rig r(n);
  int round = 0;
  for (auto _ : state) {
    // Offsetting by i gives neighbouring parameters different values in the same block.
    for (int i = 0; i < n; ++i) r.fx->setParameter(i, static_cast<float>((round + i) % 100) / 99.f);
    r.block();
    ++round;
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_BlockMidiControllers(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Rig r(n);
  int round = 0;
  for (auto _ : state) {
    r.controllers(n, round++);
    r.block();
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

// Compare each automation case with this idle case at the same slider count.
BENCHMARK(BM_BlockWithoutChanges)->Arg(8)->Arg(64);
BENCHMARK(BM_BlockOneHostParameter)->Arg(8)->Arg(64);
BENCHMARK(BM_BlockEveryHostParameter)->Arg(8)->Arg(64);
BENCHMARK(BM_BlockMidiControllers)->Arg(8)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
