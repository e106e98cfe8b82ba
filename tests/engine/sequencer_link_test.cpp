// The bars a sequencer plays, built from its patterns (drum and step rules, and what damaged data
// becomes), and the triple buffer that hands the patterns to the audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "engine/sequencer_link.h"
#include "engine/ug_values.h"

using namespace px;

namespace {

using Timed = std::vector<std::pair<int, std::int32_t>>;  // (absolute tick, word)

// Turns a bar's delta times into absolute ticks by summing the deltas; for example, deltas of 6, 0
// and 1 become ticks 6, 6 and 7.
Timed Records(const MidiBar& bar) {
  Timed out;
  int tick = 0;
  for (int i = 0; i < bar.Size(); ++i) {
    tick += bar[i].delta;
    out.emplace_back(tick, bar[i].word);
  }
  return out;
}

std::int32_t On(int note, int velocity) { return midiWord(0x90, note, velocity); }
std::int32_t Off(int note, int velocity) { return midiWord(0x80, note, velocity); }
// Control change 1, the modulation wheel, on channel 1.
std::int32_t Mod(int value) { return midiWord(0xB0, 1, value); }

// The step count is set from the full input size, while the steps stored stop at kSeqMaxSteps, so
// tests can give a count larger than the stored steps.
std::unique_ptr<SequencerPatterns> Drums(std::vector<std::int32_t> steps, int pattern = 0) {
  auto d = std::make_unique<SequencerPatterns>();
  d->kind = SequencerPatterns::kDrums;
  d->stepCount[pattern] = static_cast<std::int32_t>(steps.size());
  for (std::size_t i = 0; i < steps.size() && i < kSeqMaxSteps; ++i) d->drumBits[pattern][i] = steps[i];
  return d;
}

std::unique_ptr<SequencerPatterns> Steps(std::vector<SeqStepValues> steps, int pattern = 0) {
  auto d = std::make_unique<SequencerPatterns>();
  d->kind = SequencerPatterns::kSteps;
  d->stepCount[pattern] = static_cast<std::int32_t>(steps.size());
  for (std::size_t i = 0; i < steps.size() && i < kSeqMaxSteps; ++i) d->steps[pattern][i] = steps[i];
  return d;
}

SeqStepValues Note(int note, int velocity = 100, bool slide = false, int modulation = 0) {
  return SeqStepValues{note, velocity, modulation, 0, slide};
}
// A note of -1 marks a rest.
SeqStepValues Rest() { return SeqStepValues{-1, 100, 0, 0, false}; }

constexpr std::int32_t kAccent = 1;
// Bit 0 is the accent and drum d sits at bit d + 1, so DrumBit(0) is 2.
std::int32_t DrumBit(int drum) { return static_cast<std::int32_t>(1u << (drum + 1)); }

}  // namespace

TEST(SequencerBars, DrumSteps) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> steps;
    Timed records;
    int length;
  };
  const Case cases[] = {
      {"accent and kick: note 35 at 110 for one tick", {kAccent | DrumBit(0)}, {{0, On(35, 110)}, {1, Off(35, 110)}}, 6},
      {"two drums on step 1 of 4, note-ons first",
       {0, DrumBit(0) | DrumBit(1), 0, 0},
       {{6, On(35, 90)}, {6, On(38, 90)}, {7, Off(35, 90)}, {7, Off(38, 90)}},
       24},
      {"claves is the last drum; bits above it play nothing",
       {DrumBit(15) | DrumBit(16) | static_cast<std::int32_t>(1u << 31)},
       {{0, On(75, 90)}, {1, Off(75, 90)}},
       6},
      {"an accent alone plays nothing", {kAccent, kAccent}, {}, 12},
      {"no steps: an empty bar of 6 ticks", {}, {}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = Drums(c.steps);
    MidiBar bar;
    BuildBar(*d, 0, bar);
    // Steps are 6 ticks apart. Drum 0 plays note 35, drum 1 note 38 and drum 15 note 75. A hit
    // lasts one tick, at velocity 110 with the accent and 90 without.
    EXPECT_EQ(Records(bar), c.records);
    EXPECT_EQ(bar.length, c.length);
    EXPECT_EQ(bar.pattern, 0);
  }
}

TEST(SequencerBars, StepNotesSlidesAndRests) {
  struct Case {
    const char* what;
    std::vector<SeqStepValues> steps;
    Timed records;
    int length;
  };
  const Case cases[] = {
      {"C, C with a slide on the first: one note over 11 ticks",
       {Note(60, 100, true), Note(60)},
       {{0, Mod(0)}, {0, On(60, 100)}, {11, Off(60, 100)}},
       12},
      {"a slide into another note: the new note starts, then the old one ends",
       {Note(60, 100, true), Note(64, 80)},
       {{0, Mod(0)}, {0, On(60, 100)}, {6, On(64, 80)}, {6, Off(60, 100)}, {11, Off(64, 80)}},
       12},
      {"a rest ends a tied note", {Note(60, 100, true), Rest()}, {{0, Mod(0)}, {0, On(60, 100)}, {6, Off(60, 100)}}, 12},
      {"a tie past the last step ends a tick after the bar, which grows by it",
       {Note(48, 90, true)},
       {{0, Mod(0)}, {0, On(48, 90)}, {7, Off(48, 90)}},
       7},
      {"the modulation is sent where it changes",
       {Note(60, 100, false, 0), Note(62, 100, false, 0), Note(64, 100, false, 5)},
       {{0, Mod(0)}, {0, On(60, 100)}, {5, Off(60, 100)}, {6, On(62, 100)}, {11, Off(62, 100)},
        {12, Mod(5)}, {12, On(64, 100)}, {17, Off(64, 100)}},
       18},
      {"notes above 127 are rests, values are clamped",
       {Note(200), Note(60, 300, false, -3), Note(61, -5, false, 999)},
       {{0, Mod(0)}, {6, On(60, 127)}, {11, Off(60, 127)}, {12, Mod(127)}, {12, On(61, 0)}, {17, Off(61, 0)}},
       18},
      {"no steps: an empty bar of no ticks", {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = Steps(c.steps);
    MidiBar bar;
    BuildBar(*d, 0, bar);
    EXPECT_EQ(Records(bar), c.records);
    // A plain note lasts 5 of its step's 6 ticks. A slide to the same note extends that note, and
    // a slide to a different note starts the new note before the old one ends. A note of 200 is a
    // rest, velocities 300 and -5 become 127 and 0, modulation 999 becomes 127, and -3 becomes 0,
    // which is not sent because it has not changed.
    EXPECT_EQ(bar.length, c.length);
  }
}

// Pattern numbers and step counts out of range never index past the arrays.
TEST(SequencerBars, DamagedNumbersAreClamped) {
  auto d = Drums({DrumBit(0)}, kSeqPatterns - 1);
  MidiBar bar;
  // Pattern 45 is out of range and is taken as the last pattern, which holds the kick.
  BuildBar(*d, 45, bar);
  EXPECT_EQ(bar.pattern, kSeqPatterns - 1);
  EXPECT_EQ(Records(bar), (Timed{{0, On(35, 90)}, {1, Off(35, 90)}}));

  BuildBar(*d, -1, bar);
  // A negative pattern number is kept as given, but the bar is empty and one step (6 ticks) long.
  EXPECT_EQ(bar.pattern, -1);
  EXPECT_EQ(bar.Size(), 0);
  EXPECT_EQ(bar.length, 6);

  d->stepCount[0] = 40;
  BuildBar(*d, 0, bar);
  // 40 steps are cut to kSeqMaxSteps, and a negative count gives one step.
  EXPECT_EQ(bar.length, kSeqMaxSteps * 6);
  d->stepCount[0] = -7;
  BuildBar(*d, 0, bar);
  EXPECT_EQ(bar.length, 6);

  auto s = Steps({Note(60)});
  s->stepCount[0] = 1000;
  BuildBar(*s, 0, bar);
  EXPECT_EQ(bar.length, kSeqMaxSteps * 6);
}

// The fullest drum bar (every drum on every step) fits: nothing is dropped.
TEST(SequencerBars, TheFullestDrumBarFits) {
  // -1 sets every bit: the accent, all 16 drums, and the bits above them, which play nothing.
  std::vector<std::int32_t> all(kSeqMaxSteps, -1);
  auto d = Drums(all);
  MidiBar bar;
  BuildBar(*d, 0, bar);
  EXPECT_EQ(bar.Size(), MidiBar::kCapacity);
  const Timed r = Records(bar);
  // The last event is the claves note-off on step 31, one tick after the step's start (6 × 31 +
  // 1), at the accented velocity.
  EXPECT_EQ(r.back(), std::make_pair(6 * 31 + 1, Off(75, 110)));
}

TEST(SequencerShare, TheEngineTakesTheNewestSnapshot) {
  SequencerShare s;
  EXPECT_FALSE(s.TakeNewest());
  s.Back().tempo = 100.f;
  s.Publish();
  s.Back().tempo = 140.f;
  s.Publish();
  ASSERT_TRUE(s.TakeNewest());
  EXPECT_EQ(s.Current().tempo, 140.f);
  // With nothing published since the last take, TakeNewest fails and Current keeps the snapshot
  // already taken.
  EXPECT_FALSE(s.TakeNewest());
  EXPECT_EQ(s.Current().tempo, 140.f);
  s.Back().tempo = 90.f;
  s.Publish();
  ASSERT_TRUE(s.TakeNewest());
  EXPECT_EQ(s.Current().tempo, 90.f);
}

// A writer publishing snapshot after snapshot while the reader takes them: every snapshot the reader
// sees is whole (all its fields from one publication) and never older than the one before.
TEST(SequencerShare, SnapshotsArriveWholeAndInOrder) {
  SequencerShare s;
  constexpr int kRounds = 20000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int g = 1; g <= kRounds; ++g) {
      SequencerPatterns& b = s.Back();
      b.tempo = static_cast<float>(g);
      for (int i = 0; i < kSeqSongPositions; ++i) b.song[i] = g;
      // Every field checked by the reader is stamped with the round number g, so a mix of two
      // publications shows up as unequal values.
      b.stepCount[kSeqPatterns - 1] = g;
      s.Publish();
    }
    done = true;
  });
  int last = 0;
  bool torn = false;
  bool backwards = false;
  for (;;) {
    // done is read before the take is tried, so a failed take after the writer has finished means
    // nothing is left, and the last snapshot cannot be missed.
    const bool finished = done.load();
    if (!s.TakeNewest()) {
      if (finished) break;
      continue;
    }
    const SequencerPatterns& c = s.Current();
    const int g = static_cast<int>(c.tempo);
    for (int i = 0; i < kSeqSongPositions; ++i) torn |= c.song[i] != g;
    torn |= c.stepCount[kSeqPatterns - 1] != g;
    backwards |= g < last;
    last = g;
  }
  writer.join();
  EXPECT_FALSE(torn);
  EXPECT_FALSE(backwards);
  // The reader always ends on the final snapshot.
  EXPECT_EQ(last, kRounds);
}
