// The hand-over objects between measuring modules and their displays: newest-frame mailboxes that
// never show a frame being written, and the recording handshake.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/display_link.h"

using namespace px;

namespace {
struct Numbered {
  std::array<int, 256> values{};
};
}  // namespace

// A writer publishing frames as fast as it can and a reader taking them: every frame taken is whole
// (all its values from one publication) and frames only move forward.
TEST(FrameMailbox, ReaderSeesOnlyWholeFramesInOrder) {
  FrameMailbox<Numbered> box;
  constexpr int kFrames = 200000;
  std::thread writer([&] {
    for (int n = 1; n <= kFrames; ++n) {
      box.Back().values.fill(n);
      box.Publish();
    }
  });
  int last = 0, taken = 0, torn = 0, backwards = 0;
  while (last < kFrames) {
    if (!box.Take()) continue;
    const Numbered& f = box.Front();
    for (int v : f.values) torn += v != f.values[0];
    backwards += f.values[0] <= last;
    last = f.values[0];
    ++taken;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(backwards, 0);
  EXPECT_GT(taken, 0);
}

TEST(FrameMailbox, UnreadUntilTakenAndTheNewestWins) {
  FrameMailbox<Numbered> box;
  EXPECT_FALSE(box.Unread());
  EXPECT_FALSE(box.Take());
  EXPECT_EQ(box.Front().values[0], 0);
  box.Back().values[0] = 1;
  box.Publish();
  box.Back().values[0] = 2;
  box.Publish();
  EXPECT_TRUE(box.Unread());
  ASSERT_TRUE(box.Take());
  EXPECT_FALSE(box.Unread());
  EXPECT_EQ(box.Front().values[0], 2);
  EXPECT_FALSE(box.Take());
  EXPECT_EQ(box.Front().values[0], 2);
}

// The block belongs to one side at a time: asked for, recording, finished, taken.
TEST(SampleCapture, OneRecordingAtATime) {
  SampleCapture c;
  SampleCapture::Purpose p;
  EXPECT_FALSE(c.Requested());
  EXPECT_FALSE(c.TakeFinished(p));
  ASSERT_TRUE(c.Request(SampleCapture::kReference));
  EXPECT_TRUE(c.Busy());
  EXPECT_FALSE(c.Request(SampleCapture::kTest));
  EXPECT_TRUE(c.Requested());
  float* s = c.Begin();
  EXPECT_FALSE(c.Requested());
  EXPECT_FALSE(c.Request(SampleCapture::kTest));
  s[0] = 0.25f;
  EXPECT_FALSE(c.TakeFinished(p));
  c.Finish();
  ASSERT_TRUE(c.TakeFinished(p));
  EXPECT_EQ(p, SampleCapture::kReference);
  EXPECT_EQ(c.Samples()[0], 0.25f);
  EXPECT_FALSE(c.Busy());
  EXPECT_TRUE(c.Request(SampleCapture::kTest));
}
