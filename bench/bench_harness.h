// What the benchmarks share: a minimal in-process engine to build a graph in code and start it, sources
// that keep inputs streaming, timing of a module's current process function over whole blocks (its cost
// while running), rate counters, and a plug-in effect made from a patch as a host would load it.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio_master.h"
#include "engine/graph_order.h"
#include "engine/runtime_catalog.h"
#include "engine/ug_container.h"
#include "plugin/px_vst.h"

namespace pxbench {

// The block of the pattern sources and of Measure.
constexpr int kBlock = 128;

class Host : public px::EngineHost {};

// Out = fn(sample time); streaming, or a constant one-off when `streaming` is false.
class ug_bench_signal : public px::ug_base {
 public:
  PX_UG_CREATE(ug_bench_signal)
  void ListInterface(px::InterfaceList& l) override { l.add(&out, px::DR_OUT, px::DT_AUDIO, "Out", "0", "", 0, ""); }
  void Open() override {
    ug_base::Open();
    GetPlug(0)->TransmitState(clock, streaming ? px::ST_RUN : px::ST_ONE_OFF);
    SetProcessFunction(&ug_bench_signal::Run);
  }
  void Run(int offset, int n) {
    for (int i = 0; i < n; ++i) out[offset + i] = fn(clock + static_cast<std::uint32_t>(i));
  }
  std::function<float(std::uint32_t)> fn = [](std::uint32_t) { return 0.0f; };
  bool streaming = true;
  float* out = nullptr;
};

// Streams the same block of kBlock samples over and over.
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

// A consumer that does nothing with its input.
class ug_bench_sink : public px::ug_base {
 public:
  PX_UG_CREATE(ug_bench_sink)
  void ListInterface(px::InterfaceList& l) override { l.add(&in, px::DR_IN, px::DT_AUDIO, "In", "0", "", 0, ""); }
  void Open() override {
    ug_base::Open();
    SetProcessFunction(&ug_base::SleepIfIdle);
  }
  float* in = nullptr;
};

class Engine {
 public:
  explicit Engine(double fs = 44100.0, int hostBlock = 96) : hostBlock(hostBlock) {
    master = new px::PxAudioMaster(&host, fs, hostBlock);
    top = new px::ug_container();
    top->AttachMaster(master);
    top->CreatePlugsFromDescriptors();
    top->SetupPlugBuffers();
  }
  ~Engine() {
    if (top->flags & px::UGF_OPEN) top->Close();
    delete top;
    delete master;
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  px::ug_base* add(const std::string& runtimeClass) {
    px::ug_base* m = px::CreateRuntimeByClassName(runtimeClass);
    if (!m) throw std::runtime_error("no runtime class " + runtimeClass);
    return adopt(m);
  }
  template <class T>
  T* add() {
    auto* m = new T();
    adopt(m);
    return m;
  }
  px::ug_base* adopt(px::ug_base* m) {
    m->AttachMaster(master);
    m->CreatePlugsFromDescriptors();
    top->AppendModule(m);
    m->SetupPlugBuffers();
    return m;
  }
  // A document-supplied plug (gate inputs, step-counter outputs, switch inputs and outputs).
  px::UPlug* addPlug(px::ug_base* m, int direction) {
    px::UPlug* p = m->AddPlug(direction, px::DT_AUDIO);
    p->CreateValue();
    return p;
  }
  ug_bench_signal* signal(std::function<float(std::uint32_t)> fn, bool streaming = true) {
    auto* s = add<ug_bench_signal>();
    s->fn = std::move(fn);
    s->streaming = streaming;
    return s;
  }
  // Feeds `input` with a pattern source whose block holds f(0) ... f(kBlock - 1).
  void feed(px::UPlug* input, const std::function<float(int)>& f) {
    auto* s = add<ug_pattern_source>();
    for (int i = 0; i < kBlock; ++i) s->pattern[static_cast<std::size_t>(i)] = f(i);
    px::ConnectPlugs(s->GetPlug(0), input);
  }
  ug_bench_sink* sink(px::ug_base* from, const std::string& output) {
    auto* s = add<ug_bench_sink>();
    connect(from, output, s, "In");
    return s;
  }
  void set(px::ug_base* m, const std::string& plug, const std::string& text) { set(m->FindPlug(plug), text); }
  // The value an unwired input gets from the document (a constant source).
  void set(px::UPlug* input, const std::string& text) { top->CreateParameterFor(input, text); }
  void connect(px::ug_base* from, const std::string& output, px::ug_base* to, const std::string& input) {
    px::ConnectPlugs(from->FindPlug(output), to->FindPlug(input));
  }
  // Every input still unwired takes its default, as graph building gives it.
  void setDefaults(px::ug_base* m) {
    px::InterfaceList l;
    m->ListInterface(l);
    for (px::UPlug* p : m->plugs) {
      if (p->descriptorIndex < 0 || p->IsConnected() || p->dataType == px::DT_MIDI) continue;
      if (p->direction != px::DR_IN && p->direction != px::DR_PARAMETER) continue;
      top->CreateParameterFor(p, l.items[static_cast<std::size_t>(p->descriptorIndex)].defaultText);
    }
  }
  void start() {
    top->SetupVoices();
    px::FinishGraph(top);
    master->Reset(top);
    master->running = true;
  }
  // Runs `samples` samples in host blocks of `block` (the constructor's block size when 0).
  void run(int samples, int block = 0) {
    if (block <= 0) block = hostBlock;
    while (samples > 0) {
      const int n = samples < block ? samples : block;
      master->RunHostBlock(n);
      samples -= n;
    }
  }
  int subBlock() const { return master->subBlockSize; }

  Host host;
  px::PxAudioMaster* master;
  px::ug_container* top;
  int hostBlock;
};

// Reports `counter` as the time per unit, `unitsPerIteration` units in every iteration.
inline void CountPer(benchmark::State& state, const char* counter, double unitsPerIteration) {
  state.counters[counter] = benchmark::Counter(static_cast<double>(state.iterations()) * unitsPerIteration,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Times the module's current process function, one sub-block per call at the same clock; reports time
// per sample.
inline void TimeModule(benchmark::State& state, px::ug_base* m, int subBlock) {
  for (auto _ : state) {
    (m->*(m->ProcessFunction()))(0, subBlock);
    benchmark::ClobberMemory();
  }
  CountPer(state, "per_sample", subBlock);
}

// Times the process function the module has now, kept for every call (whatever the module would switch
// to), kBlock samples per call at the same clock; reports nanoseconds per sample.
inline void TimeProcess(benchmark::State& state, px::ug_base* m) {
  const px::ProcessFn process = m->ProcessFunction();
  for (auto _ : state) {
    (m->*process)(0, kBlock);
    benchmark::ClobberMemory();
  }
  CountPer(state, "ns_per_sample", kBlock);
}

// Runs the module block after block, the clock moving on as RunBlock moves it; reports nanoseconds per
// sample.
inline void Measure(benchmark::State& state, px::ug_base* m) {
  for (auto _ : state) {
    (m->*(m->ProcessFunction()))(0, kBlock);
    m->clock += kBlock;
    benchmark::ClobberMemory();
  }
  CountPer(state, "ns_per_sample", kBlock);
}

// What a minimal host answers: its version, and nothing else.
inline vst2::intptr HostCallback(vst2::AEffect*, vst2::int32 opcode, vst2::int32, vst2::intptr, void*, float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// A plug-in effect of the patch, made in this process as a host loads it.
inline vst2::AEffect* MakeEffect(std::vector<std::uint8_t> patch) {
  px::EffectOptions o;
  o.patch = std::move(patch);
  return px::CreateEffect(&HostCallback, &o);
}

// Started as a host starts it: sample rate, block size, then mains on.
inline void StartEffect(vst2::AEffect* effect, float rate, int block) {
  effect->dispatcher(effect, vst2::effSetSampleRate, 0, 0, nullptr, rate);
  effect->dispatcher(effect, vst2::effSetBlockSize, 0, block, nullptr, 0.f);
  effect->dispatcher(effect, vst2::effMainsChanged, 0, 1, nullptr, 0.f);
}

}  // namespace pxbench
