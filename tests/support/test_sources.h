// Signal sources for module tests: a streaming one computed from the sample time (or played from a list),
// a stepped one that changes its value with one-offs, and a one-module rig that wires them.
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/ug_base.h"
#include "support/engine_fixture.h"
#include "support/signal_measures.h"

namespace pxtest {

using SampleFn = std::function<float(std::uint32_t)>;

// Out = fn(sample time), streaming. The stream is announced as running from `runFrom` samples after
// opening (before that nothing is said, so consumers take the output as static); from `stopAt` on it
// holds `stopValue` and reports ST_STOP, and from `restartAt` on it streams fn again.
class ug_func_source : public px::ug_base {
 public:
  PX_UG_CREATE(ug_func_source)
  void ListInterface(px::InterfaceList& l) override { l.add(&out, px::DR_OUT, px::DT_AUDIO, "Out", "0", "", 0, ""); }
  void Open() override {
    ug_base::Open();
    if (runFrom == 0)
      StartRunning();
    else
      RunFunctionAt(clock + runFrom, &ug_func_source::StartRunning);
    SetProcessFunction(&ug_func_source::Run);
    if (stopAt != kNever) RunFunctionAt(stopAt, &ug_func_source::Stop);
    if (restartAt != kNever) RunFunctionAt(restartAt, &ug_func_source::Restart);
  }
  void Run(int offset, int n) {
    for (int i = 0; i < n; ++i) out[offset + i] = stopped ? stopValue : fn(clock + static_cast<std::uint32_t>(i));
  }
  void StartRunning() { GetPlug(0)->TransmitState(clock, px::ST_RUN); }
  void Stop() {
    stopped = true;
    GetPlug(0)->TransmitState(clock, px::ST_STOP);
  }
  void Restart() {
    stopped = false;
    GetPlug(0)->TransmitState(clock, px::ST_RUN);
  }

  static constexpr std::uint32_t kNever = 0xFFFFFFFFu;
  SampleFn fn = [](std::uint32_t) { return 0.0f; };
  std::uint32_t runFrom = 0;
  std::uint32_t stopAt = kNever;
  std::uint32_t restartAt = kNever;
  float stopValue = 0.0f;
  bool stopped = false;
  float* out = nullptr;
};

// A stepped source: holds a value, changing it with a one-off at given sample times.
class ug_step_source : public px::ug_base {
 public:
  PX_UG_CREATE(ug_step_source)
  void ListInterface(px::InterfaceList& l) override { l.add(&out, px::DR_OUT, px::DT_AUDIO, "Out", "0", "", 0, ""); }
  void Open() override {
    ug_base::Open();
    SetProcessFunction(&ug_step_source::Run);
    GetPlug(0)->TransmitState(clock, px::ST_ONE_OFF);
  }
  void Run(int offset, int n) {
    for (int i = 0; i < n; ++i) {
      const std::uint32_t t = clock + static_cast<std::uint32_t>(i);
      while (next < steps.size() && steps[next].first <= t) {
        value = steps[next++].second;
        GetPlug(0)->TransmitState(t, px::ST_ONE_OFF);
      }
      out[offset + i] = value;
    }
  }
  float* out = nullptr;
  float value = 0.f;
  std::vector<std::pair<std::uint32_t, float>> steps;  // (time, value), ascending
  std::size_t next = 0;
};

// Plays the samples in order from sample time 0, then holds the last one (0 for an empty list).
inline SampleFn PlayList(std::vector<float> samples) {
  if (samples.empty()) samples.push_back(0.f);
  return [s = std::move(samples)](std::uint32_t t) { return t < s.size() ? s[t] : s.back(); };
}

// A sine of `amplitude` (internal units) at `hz`.
inline SampleFn Sine(double hz, double fs, double amplitude) {
  return [=](std::uint32_t t) { return static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * t / fs)); };
}

// A streaming source in `e`, stopping at `stopAt` on `stopValue`.
inline ug_func_source* Source(TestEngine& e, SampleFn fn, std::uint32_t stopAt = ug_func_source::kNever,
                              float stopValue = 0.0f) {
  auto* s = e.add<ug_func_source>();
  s->fn = std::move(fn);
  s->stopAt = stopAt;
  s->stopValue = stopValue;
  return s;
}

// A source of each kind added to `e` and wired to the named input of `m`.
inline ug_func_source* StreamInto(TestEngine& e, px::ug_base* m, const char* input, SampleFn fn) {
  auto* s = e.add<ug_func_source>();
  s->fn = std::move(fn);
  e.connect(s, "Out", m, input);
  return s;
}
inline ug_step_source* StepsInto(TestEngine& e, px::ug_base* m, const char* input,
                                 std::vector<std::pair<std::uint32_t, float>> st) {
  auto* s = e.add<ug_step_source>();
  s->steps = std::move(st);
  e.connect(s, "Out", m, input);
  return s;
}

// One module in an engine of its own: inputs fed by sources or constant texts, plugs a patch would add,
// and every input left unwired takes its default when it starts.
struct ModuleRig {
  explicit ModuleRig(const char* runtimeClass, double fs = 44100.0, int block = 96)
      : e(fs, block), m(e.addByName(runtimeClass)) {}
  ug_func_source* stream(const char* input, SampleFn fn) { return StreamInto(e, m, input, std::move(fn)); }
  ug_step_source* steps(const char* input, std::vector<std::pair<std::uint32_t, float>> st) {
    return StepsInto(e, m, input, std::move(st));
  }
  // A document-supplied input (gates): a plug of its own, fed by a stepped source.
  ug_step_source* extraInput(std::vector<std::pair<std::uint32_t, float>> st) {
    px::UPlug* p = newPlug(px::DR_IN);
    auto* s = e.add<ug_step_source>();
    s->steps = std::move(st);
    px::ConnectPlugs(s->GetPlug(0), p);
    return s;
  }
  ug_func_source* extraStream(SampleFn fn) {
    px::UPlug* p = newPlug(px::DR_IN);
    auto* s = e.add<ug_func_source>();
    s->fn = std::move(fn);
    px::ConnectPlugs(s->GetPlug(0), p);
    return s;
  }
  // A document-supplied output (step counter), probed.
  ug_probe* extraOutput() {
    px::UPlug* p = newPlug(px::DR_OUT);
    auto* probe = e.add<ug_probe>();
    px::ConnectPlugs(p, probe->GetPlug(0));
    return probe;
  }
  void start() {
    e.setDefaults(m);
    e.start();
  }

  TestEngine e;
  px::ug_base* m;

 private:
  px::UPlug* newPlug(int direction) {
    px::UPlug* p = m->AddPlug(direction, px::DT_AUDIO);
    p->CreateValue();
    return p;
  }
};

}  // namespace pxtest
