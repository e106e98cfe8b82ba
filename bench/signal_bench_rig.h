// A one-module engine for the envelope, level and logic benchmarks: inputs fed with a fixed pattern
// per block (streaming) or constants, and one block of the module's current process function per
// iteration, as the engine runs it.
#pragma once
#include <benchmark/benchmark.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/audio_master.h"
#include "engine/graph_order.h"
#include "engine/runtime_catalog.h"
#include "engine/ug_container.h"

namespace pxbench {

constexpr int kBlock = 128;

// Streams the same block of samples over and over.
class ug_pattern_source : public px::ug_base {
 public:
  PX_UG_CREATE(ug_pattern_source)
  void ListInterface(px::InterfaceList& l) override { l.add(&out, px::DR_OUT, px::DT_AUDIO, "Out", "0", "", 0, ""); }
  void Open() override {
    ug_base::Open();
    GetPlug(0)->TransmitState(clock, px::ST_RUN);
    SetProcessFunction(&ug_pattern_source::Run);
  }
  void Run(int offset, int n) {
    for (int i = 0; i < n; ++i) out[offset + i] = pattern[static_cast<std::size_t>((offset + i) % kBlock)];
  }
  float* out = nullptr;
  std::vector<float> pattern = std::vector<float>(kBlock, 0.f);
};

struct SignalRig {
  SignalRig() : master(nullptr, 44100, kBlock) {
    top = new px::ug_container();
    top->AttachMaster(&master);
  }
  ~SignalRig() {
    top->Close();
    delete top;
  }
  void Adopt(px::ug_base* m) {
    m->AttachMaster(&master);
    m->CreatePlugsFromDescriptors();
    top->AppendModule(m);
    m->SetupPlugBuffers();
  }
  px::ug_base* Add(const char* cls) {
    px::ug_base* m = px::CreateRuntimeByClassName(cls);
    if (!m) throw std::runtime_error(cls);
    Adopt(m);
    return m;
  }
  // A document-supplied plug (gate inputs, step-counter outputs).
  px::UPlug* AddPlug(px::ug_base* m, int direction) {
    px::UPlug* p = m->AddPlug(direction, px::DT_AUDIO);
    p->CreateValue();
    return p;
  }
  void Feed(px::UPlug* input, const std::function<float(int)>& f) {
    auto* s = new ug_pattern_source();
    Adopt(s);
    for (int i = 0; i < kBlock; ++i) s->pattern[static_cast<std::size_t>(i)] = f(i);
    px::ConnectPlugs(s->GetPlug(0), input);
  }
  void Feed(px::ug_base* m, int plug, const std::function<float(int)>& f) { Feed(m->GetPlug(plug), f); }
  void Const(px::ug_base* m, int plug, const char* text) { top->CreateParameterFor(m->GetPlug(plug), text); }
  // Every input still unwired gets its default, as graph building gives it.
  void Defaults(px::ug_base* m) {
    px::InterfaceList l;
    m->ListInterface(l);
    for (px::UPlug* p : m->plugs) {
      if (p->descriptorIndex < 0 || p->IsConnected() || p->dataType == px::DT_MIDI) continue;
      if (p->direction != px::DR_IN && p->direction != px::DR_PARAMETER) continue;
      top->CreateParameterFor(p, l.items[static_cast<std::size_t>(p->descriptorIndex)].defaultText);
    }
  }
  void Start() {
    px::FinishGraph(top);
    master.Reset(top);
    master.running = true;
    master.RunHostBlock(kBlock * 4);
  }
  // One block of the module's current process function; the clock moves on as RunBlock moves it.
  static void Step(px::ug_base* m) {
    (m->*(m->processFunction))(0, kBlock);
    m->clock += kBlock;
  }

  px::PxAudioMaster master;
  px::ug_container* top;
};

// Runs the module block after block and reports nanoseconds per sample.
inline void Measure(benchmark::State& state, px::ug_base* m) {
  for (auto _ : state) {
    SignalRig::Step(m);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace pxbench
