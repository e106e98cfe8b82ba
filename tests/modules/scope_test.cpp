// "Scope": what a capture holds, where it starts (a rising zero crossing of "Signal A", or a third of
// a second later without one), captures the display has not taken, the stream-state diagnosis, and
// sleeping on constant inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display_rig.h"
#include "modules/analysis.h"

using namespace px;
using namespace pxtest;

namespace {

constexpr float kTimeScale = 1e-6f;  // "Signal B" carries the sample time, so a trace says when it was taken

SampleFn Time() {
  return [](std::uint32_t t) { return static_cast<float>(t) * kTimeScale; };
}
std::uint32_t TimeOf(float b) { return static_cast<std::uint32_t>(std::lround(b / kTimeScale)); }

// A source that says its output is constant and then changes it in the middle of blocks.
class ug_lying_source : public ug_base {
 public:
  PX_UG_CREATE(ug_lying_source)
  void ListInterface(InterfaceList& l) override { l.add(&out, DR_OUT, DT_AUDIO, "Out", "0", "", 0, ""); }
  void Open() override {
    ug_base::Open();
    GetPlug(0)->TransmitState(clock, ST_ONE_OFF);
    SetProcessFunction(&ug_lying_source::Run);
  }
  void Run(int offset, int n) {
    for (int i = 0; i < n; ++i) out[offset + i] = clock + static_cast<std::uint32_t>(i) >= 1000 + 40 ? 0.5f : -0.5f;
  }
  float* out = nullptr;
};

}  // namespace

TEST(Scope, CaptureStartsAtARisingZeroCrossingOfSignalA) {
  DisplayRig<ug_scope> r;
  const SampleFn a = Sine(441.0, 44100.0, 0.5);  // 100 samples a period
  r.stream("Signal A", [a](std::uint32_t t) { return a(t + 37); });
  r.stream("Signal B", Time());
  r.e.start();
  std::vector<std::uint32_t> starts;
  for (int block = 0; block < 200; ++block) {
    r.e.run(96);
    if (r.scope.Take()) starts.push_back(TimeOf(r.scope.Front().traceB()[0]));
    if (starts.size() < 2) continue;
    const ScopeFrame& f = r.scope.Front();
    const std::uint32_t t0 = starts.back();
    for (std::size_t k = 0; k < kScopeSamples; ++k) {
      ASSERT_EQ(TimeOf(f.traceB()[k]), t0 + k) << "contiguous samples";
      ASSERT_EQ(f.traceA()[k], a(t0 + static_cast<std::uint32_t>(k) + 37));
    }
    EXPECT_GT(a(t0 + 37), 0.f);
    EXPECT_LE(a(t0 + 36), 0.f);
    EXPECT_FALSE(f.inputStateError);
  }
  ASSERT_GT(starts.size(), 10u);
}

// With no crossing the scope captures again a third of a second (14 700 samples at 44.1 kHz) after
// each capture ends.
TEST(Scope, FreeRunsAfterAThirdOfASecondWithoutATrigger) {
  DisplayRig<ug_scope> r;
  r.stream("Signal A", [](std::uint32_t t) { return 0.3f + 1e-7f * static_cast<float>(t % 7); });
  r.stream("Signal B", Time());
  r.e.start();
  std::vector<std::uint32_t> starts;
  for (int block = 0; block < 1000; ++block) {
    r.e.run(96);
    if (r.scope.Take()) starts.push_back(TimeOf(r.scope.Front().traceB()[0]));
  }
  ASSERT_GE(starts.size(), 5u);
  EXPECT_EQ(starts[0], 0u);
  for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(starts[i] - starts[i - 1], kScopeSamples + 14700);
}

// Captures made while the display still has an untaken one are counted but neither stored nor sent.
TEST(Scope, WaitsForTheDisplayToTakeACapture) {
  DisplayRig<ug_scope> r;
  r.stream("Signal A", Sine(441.0, 44100.0, 0.5));
  r.stream("Signal B", Time());
  r.e.start();
  r.e.run(44100);
  EXPECT_EQ(r.host.refreshes, 1);
  ASSERT_TRUE(r.scope.Take());
  EXPECT_EQ(TimeOf(r.scope.Front().traceB()[0]), 0u);
  r.e.run(2000);
  EXPECT_EQ(r.host.refreshes, 2);
  ASSERT_TRUE(r.scope.Take());
  EXPECT_GT(TimeOf(r.scope.Front().traceB()[0]), 44100u);
}

// Constant inputs give the same capture every time: after one capture taken entirely from them the
// scope sleeps, and a change of input wakes it.
TEST(Scope, SleepsOnConstantInputsUntilOneChanges) {
  DisplayRig<ug_scope> r;
  r.steps("Signal A", {{30000, 0.2f}});
  r.e.set(r.m, "Signal B", "-3");
  r.e.start();
  r.e.run(960);
  ASSERT_TRUE(r.scope.Take());  // the capture at the start, while the inputs took their values
  r.e.run(20000);
  EXPECT_TRUE(r.m->IsSleeping());
  ASSERT_TRUE(r.scope.Take());
  EXPECT_EQ(r.scope.Front().traceB()[50], -0.3f);
  EXPECT_EQ(r.scope.Front().traceA()[50], 0.f);
  r.e.run(40000);
  ASSERT_TRUE(r.scope.Take());
  // The step to 2 V is a rising crossing at its own sample.
  EXPECT_EQ(r.scope.Front().traceA()[0], 0.2f);
  EXPECT_FALSE(r.scope.Front().inputStateError);
}

// A crossing of a constant "Signal A" anywhere but at its state change is a broken source.
TEST(Scope, FlagsAConstantInputThatChangesInsideABlock) {
  DisplayRig<ug_scope> r;
  auto* liar = r.e.add<ug_lying_source>();
  r.e.connect(liar, "Out", r.m, "Signal A");
  r.e.set(r.m, "Signal B", "0");
  r.e.start();
  r.e.run(960);
  r.scope.Take();  // the first capture, from the engine's start
  r.e.run(44100);
  ASSERT_TRUE(r.scope.Take());
  EXPECT_EQ(r.scope.Front().traceA()[0], 0.5f);
  EXPECT_TRUE(r.scope.Front().inputStateError);
}

TEST(Scope, WithoutADisplayItSleeps) {
  TestEngine e;
  auto* scope = e.add<ug_scope>();
  e.set(scope, "Signal A", "1");
  e.set(scope, "Signal B", "1");
  e.start();
  e.run(960);
  EXPECT_TRUE(scope->IsSleeping());
  EXPECT_TRUE(e.host.messages.empty());
}
