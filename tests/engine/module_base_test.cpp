// The module contract: events within a stretch, stream states, settling and sleeping, cloning,
// automatic adders.
#include <gtest/gtest.h>

#include "engine/midi_paths.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

// Out = In × 2; sleeps when the input is static.
class ug_double : public ug_base {
 public:
  PX_UG_CREATE(ug_double)
  void ListInterface(InterfaceList& l) override {
    // The order of these two calls fixes the plug indices: In is plug 0 and Out is plug 1, which
    // is how OnPlugStateChange and the tests reach them through GetPlug.
    l.add(&in, DR_IN, DT_AUDIO, "In", "0", "", 0, "");
    l.add(&out, DR_OUT, DT_AUDIO, "Out", "0", "", 0, "");
  }
  // A running input switches to Run. Any other input state restarts the static countdown and
  // switches to Static. Either way the state is forwarded on Out, so downstream modules and probes
  // follow the same stream state.
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override {
    if (state == ST_RUN) {
      SetProcessFunction(&ug_double::Run);
    } else {
      ResetStaticCount();
      SetProcessFunction(&ug_double::Static);
    }
    GetPlug(1)->TransmitState(time, state);
  }
  void Run(int offset, int n) {
    ++runCalls;
    for (int i = 0; i < n; ++i) out[offset + i] = 2 * in[offset + i];
  }
  // A static input holds one value, so only its first sample is read and the doubled value is
  // written across the whole stretch.
  void Static(int offset, int n) {
    const float v = 2 * in[offset];
    for (int i = 0; i < n; ++i) out[offset + i] = v;
    staticSamplesLeft -= n;
    // When the countdown runs out, the module hands itself to SleepIfIdle; a queued event still
    // keeps it running, as PendingEventKeepsTheModuleRunning shows.
    if (staticSamplesLeft <= 0) SetProcessFunction(&ug_base::SleepIfIdle);
  }
  float* in = nullptr;
  float* out = nullptr;
  int runCalls = 0;
};

// Runs a timed function and records where stretches were cut.
class ug_timed : public ug_base {
 public:
  PX_UG_CREATE(ug_timed)
  void ListInterface(InterfaceList& l) override { l.add(&out, DR_OUT, DT_AUDIO, "Out", "0", "", 0, ""); }
  void Open() override {
    ug_base::Open();
    SetProcessFunction(&ug_timed::Run);
  }
  // Records where each stretch starts and how long it is; the offset is not kept.
  void Run(int offset, int n) { stretches.emplace_back(clock, n); }
  void Fire() { fired.push_back(clock); }
  float* out = nullptr;
  std::vector<std::pair<std::uint32_t, int>> stretches;
  std::vector<std::uint32_t> fired;
};

}  // namespace

TEST(Events, EventAtClockIsHandledFirstAndEventAtEndStaysQueued) {
  TestEngine e(44100, 96);
  auto* m = e.add<ug_timed>();
  e.start();
  e.run(96);
  m->stretches.clear();
  m->RunFunctionAt(96, &ug_timed::Fire);   // at the clock: before any sample
  m->RunFunctionAt(150, &ug_timed::Fire);  // inside: cuts the stretch
  m->RunFunctionAt(192, &ug_timed::Fire);  // at start + n: waits for the next sub-block
  e.run(96);
  // The sub-block runs from 96 to 192. The event at 96 fires before any sample. The event at 150
  // cuts the block into 54 and 42 samples (96 + 54 = 150, 150 + 42 = 192). The event at 192 lies
  // on the block's end, so it has not fired yet.
  EXPECT_EQ(m->fired, (std::vector<std::uint32_t>{96, 150}));
  EXPECT_EQ(m->stretches, (std::vector<std::pair<std::uint32_t, int>>{{96, 54}, {150, 42}}));
  e.run(1);
  EXPECT_EQ(m->fired.back(), 192u);
}

TEST(Events, LateEventIsHandledAtOnce) {
  TestEngine e(44100, 96);
  auto* m = e.add<ug_timed>();
  e.start();
  e.run(100);
  m->RunFunctionAt(10, &ug_timed::Fire);
  e.run(10);
  ASSERT_EQ(m->fired.size(), 1u);
  // The event's time of 10 is already past at clock 100, so it fires at the current clock rather
  // than being lost.
  EXPECT_EQ(m->fired[0], 100u);
}

TEST(StreamStates, OneOffSentOncePerSampleAndRunNotRepeated) {
  TestEngine e;
  auto* d = e.add<ug_double>();
  auto* p = e.probe(d, "Out");
  e.start();
  e.run(200);
  // Drops the states sent during start-up, so only the four sent below are counted.
  p->states.clear();
  UPlug* out = d->GetPlug(1);
  // The states are pushed straight onto d's output, so the probe records only what the plug itself
  // lets through.
  out->TransmitState(d->clock, ST_ONE_OFF);
  out->TransmitState(d->clock, ST_ONE_OFF);  // same sample: dropped
  out->TransmitState(d->clock + 1, ST_RUN);
  out->TransmitState(d->clock + 2, ST_RUN);  // already running: nothing
  e.run(10);
  ASSERT_EQ(p->states.size(), 2u);
  EXPECT_EQ(p->states[0].second, ST_ONE_OFF);
  EXPECT_EQ(p->states[1].second, ST_RUN);
}

TEST(Sleeping, StaticModuleWritesOneSubBlockThenLeavesTheRunningList) {
  TestEngine e(44100, 64);
  auto* d = e.add<ug_double>();
  e.set(d, "In", "3");  // 0.3 from a constant source
  auto* p = e.probe(d, "Out");
  e.start();
  e.run(64);
  EXPECT_FALSE(d->IsSleeping());  // one whole sub-block of the settled value first
  e.run(64);
  EXPECT_TRUE(d->IsSleeping());
  EXPECT_FALSE(d->InRunningList());
  e.run(640);
  // The output stays at 0.6 even while the module sleeps outside the running list.
  for (float v : p->samples) ASSERT_FLOAT_EQ(v, 0.6f);
  // A new value wakes it; the output follows from the next block.
  e.set(d, "In", "1");
  e.run(64);
  e.run(64);
  EXPECT_FLOAT_EQ(p->samples.back(), 0.2f);
  // After two blocks the new value 0.2 has been written and the module is asleep again.
  EXPECT_TRUE(d->IsSleeping());
}

TEST(Sleeping, PendingEventKeepsTheModuleRunning) {
  TestEngine e(44100, 64);
  auto* d = e.add<ug_double>();
  e.set(d, "In", "1");
  e.start();
  // The queued event at sample 500 keeps d awake until it has fired, even though its input has
  // been static from the start.
  d->RunFunctionAt(500, &ug_double::ResetStaticCount);
  e.run(256);
  EXPECT_FALSE(d->IsSleeping());  // the event at 500 is still queued
  e.run(512);
  EXPECT_TRUE(d->IsSleeping());
}

TEST(Cloning, CloneDropsOpenAndSuspendedAndJoinsTheChain) {
  TestEngine e;
  auto* d = e.add<ug_double>();
  d->flags |= UGF_OPEN | UGF_SUSPENDED | UGF_POLYPHONIC;
  ug_base* c = d->Clone();
  // The clone loses the open and suspended flags, gains the clone flag and keeps every other flag,
  // such as polyphonic.
  EXPECT_EQ(c->flags & (UGF_OPEN | UGF_SUSPENDED), 0u);
  EXPECT_TRUE(c->flags & UGF_IS_CLONE);
  EXPECT_TRUE(c->flags & UGF_POLYPHONIC);
  EXPECT_EQ(d->NextClone(), c);
  EXPECT_EQ(c->PlugCount(), d->PlugCount());
  EXPECT_FALSE(c->IsPrimaryInstance());
  d->flags &= ~(UGF_OPEN | UGF_SUSPENDED);
  e.top->AppendModule(c);  // the container frees it with the rest
}

TEST(Adders, SecondWireIntoASingleInputInsertsAnAdder) {
  TestEngine e(44100, 64);
  auto* a = e.add<ug_double>();
  auto* b = e.add<ug_double>();
  auto* c = e.add<ug_double>();
  auto* sink = e.add<ug_double>();
  e.set(a, "In", "1");
  e.set(b, "In", "2");
  e.set(c, "In", "4");
  e.connect(a, "Out", sink, "In");
  auto* p = e.probe(sink, "Out");
  // The first wire connects directly, so the input has no proxy yet.
  ASSERT_EQ(sink->GetPlug(0)->proxy, nullptr);
  e.connect(b, "Out", sink, "In");
  UPlug* adderIn = sink->GetPlug(0)->proxy;
  ASSERT_NE(adderIn, nullptr);
  EXPECT_NE(dynamic_cast<ug_adder*>(adderIn->owner), nullptr);
  e.connect(c, "Out", sink, "In");  // a third wire joins the adder's input
  // The adder's input holds all three wires: a and b, which were moved onto it, and c.
  EXPECT_EQ(adderIn->connections.size(), 3u);
  e.start();
  e.run(256);
  // (0.1 + 0.2 + 0.4) × 2 into the sink, doubled again.
  EXPECT_NEAR(p->samples.back(), 2 * (0.2f + 0.4f + 0.8f), 1e-6);
}

TEST(Adders, AllStaticInputsLeaveOneSubBlockOfTheSumThenSleep) {
  TestEngine e(44100, 64);
  auto* a = e.add<ug_double>();
  auto* b = e.add<ug_double>();
  auto* sink = e.add<ug_double>();
  e.set(a, "In", "1");
  e.set(b, "In", "2");
  e.connect(a, "Out", sink, "In");
  e.connect(b, "Out", sink, "In");
  e.start();
  auto* adder = sink->GetPlug(0)->proxy->owner;
  e.run(64 * 4);
  EXPECT_TRUE(adder->IsSleeping());
  // a sends 0.2 and b sends 0.4, so sample 10 of the adder's plug 0 still holds the sum 0.6 after
  // the adder has gone to sleep.
  EXPECT_FLOAT_EQ(adder->GetPlug(0)->GetSamples()[10], 0.6f);
}
