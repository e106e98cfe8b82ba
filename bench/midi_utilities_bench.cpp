// Cost of the MIDI utility modules per sample, while messages flow (running) and once they stopped
// (settled: the module sleeps). Each runs whole host blocks of an engine holding a MIDI source, the
// module and a consumer; "MidiTraffic_Baseline" is that engine without the module.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>

#include "bench/bench_harness.h"
#include "engine/console_feed.h"
#include "engine/midi_paths.h"
#include "modules/midi_utilities.h"

using namespace px;
using namespace pxbench;

namespace {

// Pushes one message every `period` samples, word(n) for the n-th, while `on`.
class ug_bench_midi_source : public ug_base {
 public:
  PX_UG_CREATE(ug_bench_midi_source)
  void ListInterface(InterfaceList& l) override { l.add(&out, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, ""); }
  void RunBlock(int n) override {
    if (on) {
      const std::uint32_t end = clock + static_cast<std::uint32_t>(n);
      bool any = false;
      for (; next < end; next += static_cast<std::uint32_t>(period)) {
        if (next >= clock) {
          out.push(next, word(count++));
          any = true;
        }
      }
      if (any) WakeConsumers(GetPlug(0));
    } else {
      next = clock + static_cast<std::uint32_t>(n);
    }
    ug_base::RunBlock(n);
  }
  UMidiBuffer out;
  int period = 16;
  bool on = true;
  std::function<std::int32_t(int)> word = [](int i) { return midiWord(0x90, 36 + i % 48, 1 + i % 127); };

 private:
  std::uint32_t next = 0;
  int count = 0;
};

// Runs host blocks of kBlock samples; reports nanoseconds per sample.
void RunBlocks(benchmark::State& state, Engine& e) {
  for (auto _ : state) e.master->RunHostBlock(kBlock);
  CountPer(state, "ns_per_sample", kBlock);
}

struct Rig {
  Rig() : e(44100, kBlock) {
    source = e.add<ug_bench_midi_source>();
    sink = e.add<ug_midi_out>();
  }
  void start() {
    e.start();
    e.run(kBlock * 8, kBlock);
  }
  // After the traffic stops the module settles and sleeps.
  void settle() {
    source->on = false;
    e.run(kBlock * 64, kBlock);
  }
  Engine e;
  ug_bench_midi_source* source;
  ug_midi_out* sink;
};

void MidiTraffic_Baseline(benchmark::State& state) {
  Rig r;
  r.e.connect(r.source, "MIDI Out", r.sink, "MIDI In");
  r.start();
  RunBlocks(state, r.e);
}

void Filter(benchmark::State& state, bool running) {
  Rig r;
  auto* f = r.e.add<ug_midi_filter>();
  r.e.connect(r.source, "MIDI Out", f, "MIDI In");
  r.e.connect(f, "MIDI Out", r.sink, "MIDI In");
  r.e.setDefaults(f);
  r.e.set(f, "Note Lo", "48");  // a quarter of the notes are dropped
  r.start();
  if (!running) r.settle();
  RunBlocks(state, r.e);
}
void MidiFilter_Running(benchmark::State& s) { Filter(s, true); }
void MidiFilter_Settled(benchmark::State& s) { Filter(s, false); }

// Controller 1, its low byte, pressure and bend in turn every 64 samples: the outputs ramp all the time.
void Controllers(benchmark::State& state, bool running) {
  Rig r;
  r.source->period = 64;
  r.source->word = [](int i) {
    switch (i % 4) {
      case 0: return midiWord(0xB0, 1, i % 128);
      case 1: return midiWord(0xB0, 33, (i * 7) % 128);
      case 2: return midiWord(0xD0, i % 128, 0);
      default: return midiWord(0xE0, 0, i % 128);
    }
  };
  auto* m = r.e.add<ug_midi_controllers>();
  r.e.connect(r.source, "MIDI Out", m, "MIDI In");
  r.e.setDefaults(m);
  for (int k = 0; k < ug_midi_controllers::kOutputs; ++k)
    ConnectPlugs(m->GetPlug(ug_midi_controllers::kAftertouch + k), r.e.add<ug_bench_sink>()->GetPlug(0));
  r.start();
  if (!running) r.settle();
  RunBlocks(state, r.e);
}
void Controllers_Running(benchmark::State& s) { Controllers(s, true); }
void Controllers_Settled(benchmark::State& s) { Controllers(s, false); }

// Every message of a busy channel becomes a line; the user-interface side takes them between blocks.
void Monitor(benchmark::State& state, bool running) {
  Rig r;
  ConsoleFeed feed;
  auto* m = r.e.add<ug_midi_monitor>();
  m->BindConsole(&feed);
  r.e.connect(r.source, "MIDI Out", m, "MIDI In");
  r.e.setDefaults(m);
  r.start();
  if (!running) r.settle();
  std::string line;
  for (auto _ : state) {
    r.e.master->RunHostBlock(kBlock);
    while (feed.Pop(line)) benchmark::DoNotOptimize(line);
  }
  CountPer(state, "ns_per_sample", kBlock);
  if (running) CountPer(state, "ns_per_line", static_cast<double>(kBlock) / r.source->period);
}
void MidiMonitor_Running(benchmark::State& s) { Monitor(s, true); }
void MidiMonitor_Settled(benchmark::State& s) { Monitor(s, false); }

// Two keys a block from the panel: what the module costs per key (the ring's hand-over excluded).
void MidiKeyboard_Keys(benchmark::State& state) {
  Rig r;
  auto* kb = r.e.add<ug_midi_keyboard>();
  r.e.connect(kb, "MIDI Out", r.sink, "MIDI In");
  r.source->on = false;
  r.e.setDefaults(kb);
  r.start();
  int key = 0;
  for (auto _ : state) {
    kb->OnUiNotify(UIN_KEYBOARD_NOTE_ON, 36 + key % 48);
    kb->OnUiNotify(UIN_KEYBOARD_NOTE_OFF, 36 + key % 48);
    ++key;
    r.e.master->RunHostBlock(kBlock);
  }
  CountPer(state, "ns_per_key", 2);
}

// A gate streaming pulses of 8 samples every 32: the scanner looks at every sample and sends a note at
// each edge. Settled: a constant gate, the module asleep.
void TriggerToMidi(benchmark::State& state, bool running) {
  Engine e(44100, kBlock);
  auto* m = e.add<ug_cv_midi>();
  if (running) e.feed(m->FindPlug("Gate"), [](int i) { return i % 32 < 8 ? 0.5f : 0.f; });
  e.feed(m->FindPlug("Pitch"), [](int i) { return 0.4f + 0.001f * static_cast<float>(i % 100); });
  e.setDefaults(m);
  auto* sink = e.add<ug_midi_out>();
  e.connect(m, "MIDI Data", sink, "MIDI In");
  e.start();
  e.run(kBlock * 8, kBlock);
  RunBlocks(state, e);
}
void TriggerToMidi_Running(benchmark::State& s) { TriggerToMidi(s, true); }
void TriggerToMidi_Settled(benchmark::State& s) { TriggerToMidi(s, false); }

}  // namespace

BENCHMARK(MidiTraffic_Baseline);
BENCHMARK(MidiFilter_Running);
BENCHMARK(MidiFilter_Settled);
BENCHMARK(Controllers_Running);
BENCHMARK(Controllers_Settled);
BENCHMARK(MidiMonitor_Running);
BENCHMARK(MidiMonitor_Settled);
BENCHMARK(MidiKeyboard_Keys);
BENCHMARK(TriggerToMidi_Running);
BENCHMARK(TriggerToMidi_Settled);

BENCHMARK_MAIN();
