// Cost of the control-source modules while they run: per sample for the slider's glide, both
// switches and "Voltage To List" with streaming inputs; per change for the list and text entries,
// which do no per-sample work ("Fixed Values" does none at all).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "engine/audio_master.h"
#include "engine/graph_order.h"
#include "engine/ug_container.h"
#include "modules/control_sources.h"

using namespace px;

namespace {

constexpr int kBlock = 128;

// A running triangle between 0 and `top`.
class ug_triangle : public ug_base {
 public:
  PX_UG_CREATE(ug_triangle)
  void ListInterface(InterfaceList& l) override { l.add(&out, DR_OUT, DT_AUDIO, "Out", "0", "", 0, ""); }
  void Open() override {
    ug_base::Open();
    GetPlug(0)->TransmitState(clock, ST_RUN);
    SetProcessFunction(&ug_triangle::Run);
  }
  void Run(int offset, int n) {
    for (int i = 0; i < n; ++i) {
      phase += 0.002f;
      if (phase >= 2.f) phase -= 2.f;
      out[offset + i] = top * (phase < 1.f ? phase : 2.f - phase);
    }
  }
  float* out = nullptr;
  float phase = 0.f;
  float top = 1.f;
};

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

struct Rig {
  Rig() : master(nullptr, 44100, kBlock) {
    top = new ug_container();
    top->AttachMaster(&master);
  }
  ~Rig() {
    top->Close();
    delete top;
  }
  template <class T>
  T* Add() {
    auto* m = new T();
    m->AttachMaster(&master);
    m->CreatePlugsFromDescriptors();
    top->AppendModule(m);
    m->SetupPlugBuffers();
    return m;
  }
  UPlug* Spare(ug_base* m, int direction) {
    UPlug* p = m->AddPlug(direction, DT_AUDIO);
    p->CreateValue();
    return p;
  }
  void Start() {
    FinishGraph(top);
    master.Reset(top);
    master.running = true;
    master.RunHostBlock(kBlock * 4);
  }
  PxAudioMaster master;
  ug_container* top;
};

void PerSample(benchmark::State& state) {
  state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void PerChange(benchmark::State& state) {
  state.counters["ns_per_change"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The slider while it glides: a new target whenever a glide has ended.
void Slider_Gliding(benchmark::State& state) {
  Rig r;
  auto* s = r.Add<ug_slider>();
  r.Start();
  bool up = true;
  for (auto _ : state) {
    if (s->processFunction != static_cast<ProcessFn>(&ug_slider::Process)) {
      s->SetNormalised(up ? 1.f : 0.f);
      up = !up;
    }
    (s->*(s->processFunction))(0, kBlock);
    benchmark::ClobberMemory();
  }
  PerSample(state);
}

void SwitchManyToOne_Streaming(benchmark::State& state) {
  Rig r;
  auto* sw = r.Add<ug_switch2>();
  for (int k = 0; k < 4; ++k) {
    auto* src = r.Add<ug_triangle>();
    ConnectPlugs(src->GetPlug(0), r.Spare(sw, DR_IN));
  }
  r.top->CreateParameterFor(sw->GetPlug(ug_switch2::kChoice), "2");
  r.Start();
  const ProcessFn process = sw->processFunction;
  for (auto _ : state) {
    (sw->*process)(0, kBlock);
    benchmark::ClobberMemory();
  }
  PerSample(state);
}

void SwitchOneToMany_Streaming(benchmark::State& state) {
  Rig r;
  auto* sw = r.Add<ug_switch>();
  auto* src = r.Add<ug_triangle>();
  ConnectPlugs(src->GetPlug(0), sw->GetPlug(ug_switch::kInput));
  for (int k = 0; k < 4; ++k) r.Spare(sw, DR_OUT);
  r.top->CreateParameterFor(sw->GetPlug(ug_switch::kChoice), "1");
  r.Start();
  const ProcessFn process = sw->processFunction;
  for (auto _ : state) {
    (sw->*process)(0, kBlock);
    benchmark::ClobberMemory();
  }
  PerSample(state);
}

// A triangle sweeping a six-member list: mostly bound checks, a change now and then.
void VoltageToList_Streaming(benchmark::State& state) {
  Rig r;
  auto* conv = r.Add<ug_voltage_to_enum>();
  auto* src = r.Add<ug_triangle>();
  auto* sink = r.Add<ug_list_sink>();
  ConnectPlugs(src->GetPlug(0), conv->GetPlug(0));
  ConnectPlugs(conv->GetPlug(1), sink->GetPlug(0));
  r.Start();
  const ProcessFn process = conv->processFunction;
  for (auto _ : state) {
    (conv->*process)(0, kBlock);
    benchmark::ClobberMemory();
    // The changes went out as events to the sink; drop them so the queue stays short.
    sink->DeleteEvents();
  }
  PerSample(state);
}

// One host change of a list entry: the new choice, its one-off, the block that delivers it.
void ListEntry_Change(benchmark::State& state) {
  Rig r;
  ControlValueStore store;
  store.SetListRange(0, 5);
  auto* box = r.Add<ug_combobox>();
  box->BindStore(&store);
  auto* sink = r.Add<ug_list_sink>();
  ConnectPlugs(box->GetPlug(ug_combobox::kChoice), sink->GetPlug(0));
  r.Start();
  int i = 0;
  for (auto _ : state) {
    box->SetNormalised(static_cast<float>(i++ % 6) / 5.f);
    r.master.RunHostBlock(kBlock);
  }
  PerChange(state);
}

// One text load: read from the store, sent as a one-off, copied by the consumer.
void TextEntry_Load(benchmark::State& state) {
  Rig r;
  ControlValueStore store;
  store.SetText(-1, "a text of a usual length for a file name.wav");
  auto* entry = r.Add<ug_text_entry>();
  entry->BindStore(&store);
  auto* sink = r.Add<ug_text_sink>();
  ConnectPlugs(entry->GetPlug(ug_text_entry::kTextOut), sink->GetPlug(0));
  r.Start();
  for (auto _ : state) {
    entry->Wake();
    entry->LoadValue(-1, false);
    r.master.RunHostBlock(kBlock);
  }
  PerChange(state);
}

}  // namespace

BENCHMARK(Slider_Gliding);
BENCHMARK(SwitchManyToOne_Streaming);
BENCHMARK(SwitchOneToMany_Streaming);
BENCHMARK(VoltageToList_Streaming);
BENCHMARK(ListEntry_Change);
BENCHMARK(TextEntry_Load);

BENCHMARK_MAIN();
