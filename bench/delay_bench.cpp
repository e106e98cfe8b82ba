// Cost per sample of "Delay" and "Delay2" while running, by loop variant: static modulation and
// feedback, interpolated with a streaming modulation, and a streaming feedback.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/audio_master.h"
#include "engine/graph_order.h"
#include "engine/ug_container.h"
#include "modules/delay.h"

using namespace px;

namespace {

constexpr int kBlock = 128;

// A running signal: a slow sine between -amplitude and +amplitude around `centre`.
class ug_lfo : public ug_base {
 public:
  PX_UG_CREATE(ug_lfo)
  void ListInterface(InterfaceList& l) override { l.add(&out, DR_OUT, DT_AUDIO, "Out", "0", "", 0, ""); }
  void Open() override {
    ug_base::Open();
    GetPlug(0)->TransmitState(clock, ST_RUN);
    SetProcessFunction(&ug_lfo::Run);
  }
  void Run(int offset, int n) {
    for (int i = 0; i < n; ++i) {
      phase += 0.0013f;
      out[offset + i] = centre + amplitude * std::sin(phase);
    }
  }
  float* out = nullptr;
  float phase = 0.f;
  float centre = 0.f;
  float amplitude = 0.5f;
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
  void Start() {
    FinishGraph(top);
    master.Reset(top);
    master.running = true;
    master.RunHostBlock(kBlock * 4);
  }
  PxAudioMaster master;
  ug_container* top;
};

enum Variant { kStatic, kModulated, kFeedback };

template <class Delay>
void RunDelay(benchmark::State& state, Variant v) {
  Rig r;
  auto* d = r.Add<Delay>();
  auto* signal = r.Add<ug_lfo>();
  ConnectPlugs(signal->GetPlug(0), d->GetPlug(0));
  r.top->CreateParameterFor(d->GetPlug(3), "0.5");
  if (v == kModulated) {
    auto* mod = r.Add<ug_lfo>();
    mod->centre = 0.25f;
    mod->amplitude = 0.2f;
    ConnectPlugs(mod->GetPlug(0), d->GetPlug(1));
    r.top->CreateParameterFor(d->GetPlug(4), "1");
  } else {
    r.top->CreateParameterFor(d->GetPlug(1), "2");
  }
  if (v == kFeedback) {
    auto* fb = r.Add<ug_lfo>();
    fb->centre = 0.5f;
    fb->amplitude = 0.3f;
    ConnectPlugs(fb->GetPlug(0), d->GetPlug(5));
  } else {
    r.top->CreateParameterFor(d->GetPlug(5), "5");
  }
  r.Start();
  const ProcessFn process = d->processFunction;
  for (auto _ : state) {
    (d->*process)(0, kBlock);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Delay_Static(benchmark::State& s) { RunDelay<ug_delay>(s, kStatic); }
void Delay_ModulatedInterpolated(benchmark::State& s) { RunDelay<ug_delay>(s, kModulated); }
void Delay_StreamingFeedback(benchmark::State& s) { RunDelay<ug_delay>(s, kFeedback); }
void Delay2_Static(benchmark::State& s) { RunDelay<ug_delay2>(s, kStatic); }
void Delay2_ModulatedInterpolated(benchmark::State& s) { RunDelay<ug_delay2>(s, kModulated); }

}  // namespace

BENCHMARK(Delay_Static);
BENCHMARK(Delay_ModulatedInterpolated);
BENCHMARK(Delay_StreamingFeedback);
BENCHMARK(Delay2_Static);
BENCHMARK(Delay2_ModulatedInterpolated);

BENCHMARK_MAIN();
