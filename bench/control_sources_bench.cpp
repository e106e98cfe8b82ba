// Cost of the control-source modules while they run: per sample for the slider's glide, both
// switches and "Voltage To List" with streaming inputs; per change for the list and text entries,
// which do no per-sample work ("Fixed Values" does none at all).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "bench/bench_harness.h"
#include "modules/control_sources.h"

using namespace px;
using namespace pxbench;

namespace {

// A running triangle between 0 and 1.
std::function<float(std::uint32_t)> Triangle() {
  return [phase = 0.f](std::uint32_t) mutable {
    phase += 0.002f;
    if (phase >= 2.f) phase -= 2.f;
    return phase < 1.f ? phase : 2.f - phase;
  };
}

// Reads its list input and nothing else.
class ug_list_sink : public ug_base {
 public:
  PX_UG_CREATE(ug_list_sink)
  void ListInterface(InterfaceList& l) override { l.add(&value, DR_IN, DT_ENUM, "List In", "0", "A,B,C,D,E,F", 0, ""); }
  short value = 0;
};

class ug_text_sink : public ug_base {
 public:
  PX_UG_CREATE(ug_text_sink)
  void ListInterface(InterfaceList& l) override { l.add(&text, DR_IN, DT_TEXT, "Text In", "", "", 0, ""); }
  std::string text;
};

// The slider while it glides: a new target whenever a glide has ended.
void Slider_Gliding(benchmark::State& state) {
  Engine e(44100, kBlock);
  auto* s = e.add<ug_slider>();
  e.start();
  e.run(kBlock * 4, kBlock * 4);
  bool up = true;
  for (auto _ : state) {
    if (s->ProcessFunction() != static_cast<ProcessFn>(&ug_slider::Process)) {
      s->SetNormalised(up ? 1.f : 0.f);
      up = !up;
    }
    (s->*(s->ProcessFunction()))(0, kBlock);
    benchmark::ClobberMemory();
  }
  CountPer(state, "ns_per_sample", kBlock);
}

void SwitchManyToOne_Streaming(benchmark::State& state) {
  Engine e(44100, kBlock);
  auto* sw = e.add<ug_switch2>();
  for (int k = 0; k < 4; ++k) {
    auto* src = e.signal(Triangle());
    ConnectPlugs(src->GetPlug(0), e.addPlug(sw, DR_IN));
  }
  e.set(sw->GetPlug(ug_switch2::kChoice), "2");
  e.start();
  e.run(kBlock * 4, kBlock * 4);
  TimeProcess(state, sw);
}

void SwitchOneToMany_Streaming(benchmark::State& state) {
  Engine e(44100, kBlock);
  auto* sw = e.add<ug_switch>();
  auto* src = e.signal(Triangle());
  ConnectPlugs(src->GetPlug(0), sw->GetPlug(ug_switch::kInput));
  for (int k = 0; k < 4; ++k) e.addPlug(sw, DR_OUT);
  e.set(sw->GetPlug(ug_switch::kChoice), "1");
  e.start();
  e.run(kBlock * 4, kBlock * 4);
  TimeProcess(state, sw);
}

// A triangle sweeping a six-member list: mostly bound checks, a change now and then.
void VoltageToList_Streaming(benchmark::State& state) {
  Engine e(44100, kBlock);
  auto* conv = e.add<ug_voltage_to_enum>();
  auto* src = e.signal(Triangle());
  auto* sink = e.add<ug_list_sink>();
  ConnectPlugs(src->GetPlug(0), conv->GetPlug(0));
  ConnectPlugs(conv->GetPlug(1), sink->GetPlug(0));
  e.start();
  e.run(kBlock * 4, kBlock * 4);
  const ProcessFn process = conv->ProcessFunction();
  for (auto _ : state) {
    (conv->*process)(0, kBlock);
    benchmark::ClobberMemory();
    // The changes went out as events to the sink; drop them so the queue stays short.
    sink->DeleteEvents();
  }
  CountPer(state, "ns_per_sample", kBlock);
}

// One host change of a list entry: the new choice, its one-off, the block that delivers it.
void ListEntry_Change(benchmark::State& state) {
  Engine e(44100, kBlock);
  ControlValueStore store;
  store.SetListRange(0, 5);
  auto* box = e.add<ug_combobox>();
  box->BindStore(&store);
  auto* sink = e.add<ug_list_sink>();
  ConnectPlugs(box->GetPlug(ug_combobox::kChoice), sink->GetPlug(0));
  e.start();
  e.run(kBlock * 4, kBlock * 4);
  int i = 0;
  for (auto _ : state) {
    box->SetNormalised(static_cast<float>(i++ % 6) / 5.f);
    e.master->RunHostBlock(kBlock);
  }
  CountPer(state, "ns_per_change", 1);
}

// One text load: read from the store, sent as a one-off, copied by the consumer.
void TextEntry_Load(benchmark::State& state) {
  Engine e(44100, kBlock);
  ControlValueStore store;
  store.SetText(-1, "a text of a usual length for a file name.wav");
  auto* entry = e.add<ug_text_entry>();
  entry->BindStore(&store);
  auto* sink = e.add<ug_text_sink>();
  ConnectPlugs(entry->GetPlug(ug_text_entry::kTextOut), sink->GetPlug(0));
  e.start();
  e.run(kBlock * 4, kBlock * 4);
  for (auto _ : state) {
    entry->Wake();
    entry->LoadValue(-1, false);
    e.master->RunHostBlock(kBlock);
  }
  CountPer(state, "ns_per_change", 1);
}

}  // namespace

BENCHMARK(Slider_Gliding);
BENCHMARK(SwitchManyToOne_Streaming);
BENCHMARK(SwitchOneToMany_Streaming);
BENCHMARK(VoltageToList_Streaming);
BENCHMARK(ListEntry_Change);
BENCHMARK(TextEntry_Load);

BENCHMARK_MAIN();
