// A minimal in-process engine for module benchmarks: build a graph in code, start it, then time a
// module's current process function over whole sub-blocks (its cost while running), or the engine.
#pragma once
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "engine/audio_master.h"
#include "engine/graph_order.h"
#include "engine/runtime_catalog.h"
#include "engine/ug_container.h"

namespace benchsupport {

// Engine holds one of these and hands its address to the master it creates.
class Host : public px::EngineHost {};

// Out = fn(sample time); streaming, or a constant one-off when `streaming` is false.
class ug_bench_signal : public px::ug_base {
 public:
  PX_UG_CREATE(ug_bench_signal)
  void ListInterface(px::InterfaceList& l) override { l.add(&out, px::DR_OUT, px::DT_AUDIO, "Out", "0", "", 0, ""); }
  // The base Open runs first. The plug then announces ST_RUN, a fresh value every sample, or
  // ST_ONE_OFF, one settled value, at the current clock. Only after that does Run become the
  // process function.
  void Open() override {
    ug_base::Open();
    GetPlug(0)->TransmitState(clock, streaming ? px::ST_RUN : px::ST_ONE_OFF);
    SetProcessFunction(&ug_bench_signal::Run);
  }
  // Fills n samples starting at `offset`. The i-th written sample is fn(clock + i).
  void Run(int offset, int n) {
    for (int i = 0; i < n; ++i) out[offset + i] = fn(clock + static_cast<std::uint32_t>(i));
  }
  std::function<float(std::uint32_t)> fn = [](std::uint32_t) { return 0.0f; };
  bool streaming = true;
  float* out = nullptr;
};

// A consumer that does nothing with its input.
class ug_bench_sink : public px::ug_base {
 public:
  PX_UG_CREATE(ug_bench_sink)
  void ListInterface(px::InterfaceList& l) override { l.add(&in, px::DR_IN, px::DT_AUDIO, "In", "0", "", 0, ""); }
  // With SleepIfIdle as its process function, the sink adds no work of its own to what is timed.
  void Open() override {
    ug_base::Open();
    SetProcessFunction(&ug_base::SleepIfIdle);
  }
  float* in = nullptr;
};

class Engine {
 public:
  // The master and the top container are built and wired here, before any module is added. Engine
  // owns both and deletes them in its destructor.
  explicit Engine(double fs = 44100.0, int hostBlock = 96) {
    master = new px::PxAudioMaster(&host, fs, hostBlock);
    top = new px::ug_container();
    top->AttachMaster(master);
    top->CreatePlugsFromDescriptors();
    top->SetupPlugBuffers();
  }
  // Close is called only if the graph was opened, so an Engine that never started is just deleted.
  // The top container goes before the master it was attached to.
  ~Engine() {
    if (top->flags & px::UGF_OPEN) top->Close();
    delete top;
    delete master;
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  px::ug_base* add(const std::string& runtimeClass) { return adopt(px::CreateRuntimeByClassName(runtimeClass)); }
  // Steps run in order: attach the master, create the plugs, append to top, then set up buffers.
  // The same pointer is returned.
  px::ug_base* adopt(px::ug_base* m) {
    m->AttachMaster(master);
    m->CreatePlugsFromDescriptors();
    top->AppendModule(m);
    m->SetupPlugBuffers();
    return m;
  }
  ug_bench_signal* signal(std::function<float(std::uint32_t)> fn, bool streaming = true) {
    auto* s = new ug_bench_signal();
    s->fn = std::move(fn);
    s->streaming = streaming;
    adopt(s);
    return s;
  }
  // The new sink's "In" is wired to `output` of `from`, so that output has a consumer.
  ug_bench_sink* sink(px::ug_base* from, const std::string& output) {
    auto* s = new ug_bench_sink();
    adopt(s);
    connect(from, output, s, "In");
    return s;
  }
  void set(px::ug_base* m, const std::string& plug, const std::string& text) {
    m->FindPlug(plug)->SetValueFromText(text);
  }
  void connect(px::ug_base* from, const std::string& output, px::ug_base* to, const std::string& input) {
    px::ConnectPlugs(from->FindPlug(output), to->FindPlug(input));
  }
  // Unwired inputs take their defaults, as graph building gives them.
  void setDefaults(px::ug_base* m) {
    px::InterfaceList list;
    m->ListInterface(list);
    for (const auto& d : list.items) {
      // MIDI plugs and every plug that is neither an input nor a parameter are skipped.
      if (d.dataType == px::DT_MIDI || (d.direction != px::DR_IN && d.direction != px::DR_PARAMETER)) continue;
      px::UPlug* p = m->FindPlug(d.name);
      if (p && !p->IsConnected()) p->SetValueFromText(d.defaultText);
    }
  }
  // Call this after every add, connect and set, since voices and graph order are fixed from the
  // graph as it stands here.
  void start() {
    top->SetupVoices();
    px::FinishGraph(top);
    master->Reset(top);
    master->running = true;
  }
  // Runs host blocks of at most 96 samples, whatever hostBlock was given to the constructor. For
  // example, run(4800) is 50 blocks, and run(100) is one of 96 and one of 4.
  void run(int samples) {
    while (samples > 0) {
      const int n = samples < 96 ? samples : 96;
      master->RunHostBlock(n);
      samples -= n;
    }
  }
  int subBlock() const { return master->subBlockSize; }

  Host host;
  px::PxAudioMaster* master;
  px::ug_container* top;
};

// Times the module's current process function, one sub-block per call; reports time per sample.
inline void TimeModule(benchmark::State& state, px::ug_base* m, int subBlock) {
  // The process function is called directly, with no engine around it, so the module's clock does
  // not move between calls.
  for (auto _ : state) {
    (m->*(m->processFunction))(0, subBlock);
    benchmark::ClobberMemory();
  }
  // The rate of iterations × subBlock samples, inverted, is reported as seconds per sample.
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * subBlock,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace benchsupport
