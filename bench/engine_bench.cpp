// Cost of the running list per sub-block: a chain of running pass-through modules, and the same chain
// asleep (sleeping modules are not visited).
#include <benchmark/benchmark.h>

#include "bench/bench_harness.h"

using namespace px;
using namespace pxbench;

namespace {

class ug_pass : public ug_base {
 public:
  PX_UG_CREATE(ug_pass)
  void ListInterface(InterfaceList& l) override {
    l.add(&in, DR_IN, DT_AUDIO, "In", "0", "", 0, "");
    l.add(&out, DR_OUT, DT_AUDIO, "Out", "0", "", 0, "");
  }
  // Picks the loop from the input's state: a running input, or forceRun, copies every sample;
  // otherwise Static copies while it counts down. Under forceRun, Out always reports ST_RUN, so
  // the next module sees a running input.
  void OnPlugStateChange(std::uint32_t time, UConnection*, int state) override {
    if (state == ST_RUN || forceRun) {
      SetProcessFunction(&ug_pass::Run);
    } else {
      ResetStaticCount();
      SetProcessFunction(&ug_pass::Static);
    }
    GetPlug(1)->TransmitState(time, forceRun ? ST_RUN : state);
  }
  void Run(int offset, int n) {
    for (int i = 0; i < n; ++i) out[offset + i] = in[offset + i];
  }
  // Output is still written until the count set by ResetStaticCount is spent, so the next module
  // gets settled values before this one hands over to SleepIfIdle.
  void Static(int offset, int n) {
    Run(offset, n);
    staticSamplesLeft -= n;
    if (staticSamplesLeft <= 0) SetProcessFunction(&ug_base::SleepIfIdle);
  }
  float* in = nullptr;
  float* out = nullptr;
  bool forceRun = false;
};

// n pass-through modules in a row after a constant, started and settled.
struct Chain {
  // Only the first module takes the constant "1" on its input; each later one reads the previous
  // Out. When `running` is false, the constant's state therefore passes down the whole chain.
  Chain(int n, bool running) : e(44100, 128) {
    ug_pass* prev = nullptr;
    for (int i = 0; i < n; ++i) {
      auto* m = e.add<ug_pass>();
      m->forceRun = running;
      if (prev)
        ConnectPlugs(prev->GetPlug(1), m->GetPlug(0));
      else
        e.set(m->GetPlug(0), "1");
      prev = m;
    }
    e.start();
    e.run(128 * 4, 128 * 4);  // settle
  }
  Engine e;
};

void RunningChain(benchmark::State& state) {
  Chain c(static_cast<int>(state.range(0)), true);
  for (auto _ : state) c.e.master->RunHostBlock(128);
  CountPer(state, "ns_per_module_subblock", static_cast<double>(state.range(0)));
}

void SleepingChain(benchmark::State& state) {
  Chain c(static_cast<int>(state.range(0)), false);
  for (auto _ : state) c.e.master->RunHostBlock(128);
}

}  // namespace

BENCHMARK(RunningChain)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(SleepingChain)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK_MAIN();
