// The audio master's grid, the running list and the user-interface ring.
#include <gtest/gtest.h>

#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

// Writes the sample clock into its output and remembers every stretch it was given.
class ug_clock_out : public ug_base {
 public:
  PX_UG_CREATE(ug_clock_out)
  void ListInterface(InterfaceList& l) override { l.add(&out, DR_OUT, DT_AUDIO, "Out", "0", "", 0, ""); }
  void Open() override {
    ug_base::Open();
    SetProcessFunction(&ug_clock_out::Run);
    // Announcing ST_RUN at open makes the probe treat Out as a moving stream from the first sample
    // on.
    GetPlug(0)->TransmitState(clock, ST_RUN);
  }
  // Records every sub-block length before the base class runs it, so the tests can see how host
  // blocks were cut.
  void RunBlock(int n) override {
    blocks.push_back(n);
    ug_base::RunBlock(n);
  }
  void Run(int offset, int n) {
    // Each output sample equals its own sample clock, so a consumer that gets samples in order and
    // exactly once sees sample i equal to i.
    for (int i = 0; i < n; ++i) out[offset + i] = static_cast<float>(clock + static_cast<std::uint32_t>(i));
  }
  void OnUiNotify(int code, int value) override {
    // Packs the code and the value into one number, for example code 7 with value 3 gives 7003.
    notes.emplace_back(clock, code * 1000 + value);
    ug_base::OnUiNotify(code, value);
  }
  float* out = nullptr;
  std::vector<int> blocks;
  std::vector<std::pair<std::uint32_t, int>> notes;
};

}  // namespace

TEST(SubBlockSize, FollowsHostBlockSize) {
  const std::pair<int, int> cases[] = {{64, 64}, {100, 100}, {256, 128}, {441, 63}, {480, 96},
                                       {512, 128}, {1024, 128}, {96, 96}, {1, 1}, {300, 100}};
  // For example, 441 is cut into seven sub-blocks of 63 and 480 into five of 96, while 64, 96, 100
  // and 1 stay as they are.
  for (auto [block, expected] : cases) EXPECT_EQ(PxAudioMaster::ComputeSubBlockSize(block), expected) << block;
}

TEST(Grid, HostBlocksAreCutAtGridPoints) {
  TestEngine e(44100, 96);
  auto* m = e.add<ug_clock_out>();
  auto* p = e.probe(m, "Out");
  e.start();
  e.master->RunHostBlock(300);
  // 300 = 3 × 96 + 12: three whole sub-blocks, then a remainder of 12 that stops at clock 300.
  EXPECT_EQ(m->blocks, (std::vector<int>{96, 96, 96, 12}));
  m->blocks.clear();
  e.master->RunHostBlock(300);
  EXPECT_EQ(m->blocks.front(), 84);  // up to the next grid point
  // Every sample reached the consumer exactly once, in order.
  ASSERT_EQ(p->samples.size(), 600u);
  for (std::size_t i = 0; i < p->samples.size(); ++i) ASSERT_EQ(p->samples[i], static_cast<float>(i)) << i;
}

TEST(Grid, ShortHostBlockRunsOnePartialSubBlock) {
  TestEngine e(44100, 96);
  auto* m = e.add<ug_clock_out>();
  e.start();
  e.master->RunHostBlock(40);
  e.master->RunHostBlock(40);
  e.master->RunHostBlock(40);
  // Clock 80 after two short blocks. The third block of 40 is cut at the grid point 96 (16
  // samples) and goes on to 120 (24 samples).
  EXPECT_EQ(m->blocks, (std::vector<int>{40, 40, 16, 24}));
}

TEST(UiRing, MessageBeforeFirstSampleIsDeliveredAtOnce) {
  TestEngine e;
  auto* m = e.add<ug_clock_out>();
  e.master->PostUiMessage(m, 7, 3);  // not running, clock 0
  // The message is handled at once, inside PostUiMessage, because the engine is not running yet.
  ASSERT_EQ(m->notes.size(), 1u);
  EXPECT_EQ(m->notes[0].second, 7003);
}

TEST(UiRing, MessagesArriveAtTheNextBlockStart) {
  TestEngine e;
  auto* m = e.add<ug_clock_out>();
  e.start();
  e.run(50);
  e.master->PostUiMessage(m, 2, 1);
  e.master->PostUiMessage(m, 2, 2);
  // While the engine runs, posted messages wait in the ring and arrive at the next block start,
  // clock 50, in the order they were posted.
  EXPECT_TRUE(m->notes.empty());
  e.run(10);
  ASSERT_EQ(m->notes.size(), 2u);
  EXPECT_EQ(m->notes[0], std::make_pair(50u, 2001));
  EXPECT_EQ(m->notes[1], std::make_pair(50u, 2002));
}

TEST(UiRing, StoppedEngineDropsMessagesAfterItRan) {
  TestEngine e;
  auto* m = e.add<ug_clock_out>();
  e.start();
  e.run(10);
  // A message posted while running is false is dropped; it does not reach the module after the
  // engine runs again.
  e.master->running = false;
  e.master->PostUiMessage(m, 1, 1);
  e.master->running = true;
  e.run(10);
  EXPECT_TRUE(m->notes.empty());
}

TEST(UiRing, SevenFitAndTheEighthWaitsForRoom) {
  TestEngine e;
  auto* m = e.add<ug_clock_out>();
  e.start();
  e.run(10);
  for (int i = 0; i < 7; ++i) e.master->PostUiMessage(m, 3, i);
  // The eighth finds the ring full; with no block run meanwhile it gives up after its waits.
  e.master->PostUiMessage(m, 3, 7);
  e.run(10);
  ASSERT_EQ(m->notes.size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(m->notes[static_cast<std::size_t>(i)].second, 3000 + i);
}

TEST(UiRing, BlockedMasterTakesNoMessages) {
  TestEngine e;
  auto* m = e.add<ug_clock_out>();
  e.start();
  e.run(10);
  e.master->Block();
  e.master->PostUiMessage(m, 1, 0);
  e.run(10);
  EXPECT_TRUE(m->notes.empty());
}

TEST(HostParameters, FlagIsAppliedAtTheNextBlockStart) {
  TestEngine e;
  e.add<ug_clock_out>();
  e.start();
  e.master->FlagHostParametersChanged();
  EXPECT_EQ(e.host.parameterChanges, 0);
  e.run(1);
  // The flag is applied once, at the next block start; later blocks do not apply it again.
  EXPECT_EQ(e.host.parameterChanges, 1);
  e.run(200);
  EXPECT_EQ(e.host.parameterChanges, 1);
}

TEST(TimeInfo, PositionIsMovedToTheSubBlockPeriod) {
  TestEngine e(48000, 96);
  e.add<ug_clock_out>();
  e.start();
  e.host.hasTime = true;
  e.host.time.samplePos = 1000;
  e.host.time.tempo = 120;
  e.host.time.ppqPos = 2.0;
  e.host.time.sampleRate = 48000;
  e.run(150);
  e.master->RunHostBlock(0);  // a host block starts at 150, inside the grid period that began at 96
  const HostTimeInfo* t = e.master->GetTimeInfo(kTimePpqValid | kTimeBarsValid);
  ASSERT_NE(t, nullptr);
  // The host block starts at 150, but the grid period began at 96, which is 54 samples earlier, so
  // the sample position is moved back from 1000 to 946.
  EXPECT_DOUBLE_EQ(t->samplePos, 1000 - 54);
  const double h = 120 * 24.0 / (48000 * 60.0);
  // h is the advance per sample in 24ths of a quarter note: 120 × 24 / (48000 × 60) = 0.001.
  // Moving back 54 samples turns 48 into 47.946, which is 1.99775 quarter notes.
  EXPECT_NEAR(t->ppqPos, (2.0 * 24 - 54 * h) / 24, 1e-12);
  EXPECT_EQ(t->barStartPos, 1.0);
  EXPECT_TRUE(t->flags & kTimePpqValid);
  e.host.hasTime = false;
  EXPECT_EQ(e.master->GetTimeInfo(0), nullptr);
}
