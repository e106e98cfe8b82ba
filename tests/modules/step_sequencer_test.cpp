// The pattern sequencer's runtime: ticks from the tempo on its own clock (exact samples, no drift over a
// long run), MIDI clock sync with start, stop and continue, song mode, transposition, all notes off,
// the beat indicator, and patterns handed over while it plays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "modules/sequencers.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

constexpr std::int32_t kClock = 0xF8;
constexpr std::int32_t kStart = 0xFA;
constexpr std::int32_t kContinue = 0xFB;
constexpr std::int32_t kStop = 0xFC;

std::int32_t On(int note, int velocity, int channel = 0) { return midiWord(0x90 | channel, note, velocity); }
std::int32_t Off(int note, int velocity, int channel = 0) { return midiWord(0x80 | channel, note, velocity); }
std::int32_t DrumBit(int drum) { return static_cast<std::int32_t>(1u << (drum + 1)); }

class RefreshHost : public TestHost {
 public:
  void RequestRefresh(Refreshable* obj) override { requests.push_back(obj); }
  std::vector<Refreshable*> requests;
};

class Listener : public Refreshable {
 public:
  void refresh() override {}
};

using Timed = std::vector<std::pair<std::uint32_t, std::int32_t>>;

// A sequencer playing the patterns of its share into a MIDI probe.
struct Rig {
  explicit Rig(double rate = 44100, SequencerPatterns::Kind kind = SequencerPatterns::kDrums) : e(rate) {
    e.master->host = &host;
    share.listener = &listener;
    seq = e.add<ug_step_sequencer>();
    seq->BindShare(&share);
    out = e.midiProbe(seq, "MIDI Out");
    patterns().kind = kind;
  }
  ~Rig() { e.master->host = &e.host; }
  SequencerPatterns& patterns() { return share.Back(); }
  // Publishes what patterns() holds and keeps a copy for the next edit (Back() is then another buffer).
  void publish() {
    const SequencerPatterns copy = share.Back();
    share.Publish();
    share.Back() = copy;
  }
  void drums(int pattern, std::vector<std::int32_t> steps) {
    patterns().stepCount[pattern] = static_cast<std::int32_t>(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) patterns().drumBits[pattern][i] = steps[i];
  }
  void steps(int pattern, std::vector<SeqStepValues> s) {
    patterns().stepCount[pattern] = static_cast<std::int32_t>(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) patterns().steps[pattern][i] = s[i];
  }
  ug_midi_source* midiIn() {
    if (!in) in = e.midiInto(seq, "MIDI In");
    return in;
  }
  void start() {
    publish();
    e.setDefaults(seq);
    e.start();
  }
  // What came out, clock messages left out (or only those).
  Timed notes() const {
    Timed t;
    for (const MidiMessage& m : out->received)
      if (m.word != kClock) t.emplace_back(m.time, m.word);
    return t;
  }
  std::vector<std::uint32_t> clocks() const {
    std::vector<std::uint32_t> t;
    for (const MidiMessage& m : out->received)
      if (m.word == kClock) t.push_back(m.time);
    return t;
  }
  std::vector<std::int32_t> noteOnNotes() const {
    std::vector<std::int32_t> n;
    for (const MidiMessage& m : out->received)
      if ((m.word & 0xF0) == 0x90) n.push_back(midiData1(m.word));
    return n;
  }

  RefreshHost host;
  TestEngine e;
  SequencerShare share;
  Listener listener;
  ug_step_sequencer* seq;
  ug_midi_probe* out;
  ug_midi_source* in = nullptr;
};

SeqStepValues Note(int note, bool slide = false) { return SeqStepValues{note, 100, 0, 0, slide}; }

}  // namespace

TEST(StepSequencerTiming, TicksFollowTheTempo) {
  EXPECT_DOUBLE_EQ(ug_step_sequencer::SamplesPerTick(44100, 120.f), 918.75);
  EXPECT_DOUBLE_EQ(ug_step_sequencer::SamplesPerTick(48000, 100.f), 1200.0);
  // Clamped to 1..300 BPM; not a number plays at 120.
  EXPECT_DOUBLE_EQ(ug_step_sequencer::SamplesPerTick(44100, 1000.f), 44100 / 120.0);
  EXPECT_DOUBLE_EQ(ug_step_sequencer::SamplesPerTick(44100, 0.f), 44100 / 0.4);
  EXPECT_DOUBLE_EQ(ug_step_sequencer::SamplesPerTick(44100, std::nanf("")), 918.75);
}

// 120 BPM at 44.1 kHz: tick k at floor(918.75 k), so 24 ticks take exactly 22050 samples, and a kick on
// every sixteenth lands on its exact sample for a minute of playing.
TEST(StepSequencerTiming, EveryStepOnItsExactSampleOverALongRun) {
  Rig r;
  r.drums(0, std::vector<std::int32_t>(16, DrumBit(0)));
  r.start();
  const int seconds = 60;
  r.e.run(44100 * seconds);
  const std::vector<std::uint32_t> clocks = r.clocks();
  ASSERT_GE(clocks.size(), static_cast<std::size_t>(seconds * 48 - 1));
  for (std::size_t k = 0; k < clocks.size(); ++k)
    ASSERT_EQ(clocks[k], static_cast<std::uint32_t>(std::floor(k * 918.75))) << "tick " << k;
  EXPECT_EQ(clocks[24], 22050u);
  EXPECT_EQ(clocks[24 * 100], 22050u * 100);
  const Timed notes = r.notes();
  ASSERT_EQ(notes[0], std::make_pair(0u, kStart));
  std::size_t step = 0;
  for (const auto& [time, word] : notes) {
    if (word != On(35, 90)) continue;
    ASSERT_EQ(time, clocks[6 * step]) << "step " << step;
    ++step;
  }
  EXPECT_EQ(step, (clocks.size() + 5) / 6);
}

// A tempo whose tick is no whole number of samples: every tick stays within one sample below its exact
// time, however long it plays.
TEST(StepSequencerTiming, NoDriftAtAnyTempo) {
  Rig r(48000);
  r.patterns().tempo = 133.f;
  r.drums(0, {DrumBit(0)});
  r.start();
  r.e.run(48000 * 120);
  const double exact = 48000 / (0.4 * 133.f);
  const std::vector<std::uint32_t> clocks = r.clocks();
  ASSERT_GE(clocks.size(), 6384u);  // 120 s of 133 BPM at 24 ticks a beat
  for (std::size_t k = 0; k < clocks.size(); ++k) {
    const double late = k * exact - clocks[k];
    ASSERT_GE(late, -1e-6) << "tick " << k;
    ASSERT_LT(late, 1.0 + 1e-6) << "tick " << k;
  }
}

// Clocks from "MIDI In" at jittered times: each tick and each note goes out at the sample of the clock
// that made it. Clocks before a start and after a stop are ignored; continue goes on where it stopped.
TEST(StepSequencerMidiSync, FollowsJitteredClock) {
  Rig r;
  r.e.set(r.seq, "Sync", "1");
  r.drums(0, {DrumBit(0), DrumBit(1), DrumBit(2), DrumBit(3)});
  ug_midi_source* in = r.midiIn();
  std::vector<std::uint32_t> sent;
  std::uint32_t t = 500;
  in->Schedule(300, 0xF8, 0, 0);  // before the start: ignored
  in->Schedule(t, 0xFA, 0, 0);
  std::uint32_t seed = 12345;
  auto jitter = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint32_t>((seed >> 16) % 400);
  };
  for (int k = 0; k < 30; ++k) {
    t += 700 + jitter();
    in->Schedule(t, 0xF8, 0, 0);
    sent.push_back(t);
  }
  const std::uint32_t stopAt = t + 100;
  in->Schedule(stopAt, 0xFC, 0, 0);
  in->Schedule(stopAt + 500, 0xF8, 0, 0);  // stopped: ignored
  const std::uint32_t continueAt = stopAt + 1000;
  in->Schedule(continueAt, 0xFB, 0, 0);
  t = continueAt;
  for (int k = 0; k < 6; ++k) {
    t += 700 + jitter();
    in->Schedule(t, 0xF8, 0, 0);
    sent.push_back(t);
  }
  r.start();
  r.e.run(static_cast<int>(t) + 1000);

  EXPECT_EQ(r.clocks(), sent);
  const Timed notes = r.notes();
  // Step i of the 4-step bar sounds at clock 6i of each bar; a bar is 24 clocks.
  const int drumNotes[] = {35, 38, 45, 47};
  std::size_t seen = 0;
  for (const auto& [time, word] : notes) {
    if ((word & 0xF0) != 0x90) continue;
    const std::size_t k = seen * 6;
    ASSERT_LT(k, sent.size());
    EXPECT_EQ(time, sent[k]);
    EXPECT_EQ(midiData1(word), drumNotes[seen % 4]);
    ++seen;
  }
  EXPECT_EQ(seen, 6u);  // 36 clocks: steps at 0, 6, ..., 30
  // Start and stop are echoed at their samples; nothing sounded at the stop, so no note-off follows.
  EXPECT_EQ(notes.front(), std::make_pair(500u, kStart));
  bool stopped = false, continued = false;
  for (const auto& [time, word] : notes) {
    if (word == kStop) stopped = time == stopAt;
    if (word == kContinue) continued = time == continueAt;
  }
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(continued);
}

// A stop ends the notes that sound (note-off, velocity 0, transposed as they started) and the bar's own
// note-off for them is not sent again; a start begins the bar anew.
TEST(StepSequencerMidiSync, StopEndsSoundingNotesAndStartRestartsTheBar) {
  Rig r(44100, SequencerPatterns::kSteps);
  r.e.set(r.seq, "Sync", "1");
  r.steps(0, {Note(60, true), Note(60, true), Note(62), Note(64)});
  ug_midi_source* in = r.midiIn();
  in->Schedule(100, 0xFA, 0, 0);
  std::uint32_t t = 100;
  for (int k = 0; k < 8; ++k) in->Schedule(t += 100, 0xF8, 0, 0);  // ticks 0..7: note 60 tied
  in->Schedule(t + 50, 0x90, 67, 100);                              // transposition +7, for later notes
  in->Schedule(t + 60, 0xFC, 0, 0);
  const std::uint32_t restart = t + 200;
  in->Schedule(restart, 0xFA, 0, 0);
  for (int k = 0; k < 24; ++k) in->Schedule(restart + 100 * (k + 1), 0xF8, 0, 0);
  r.start();
  r.e.run(static_cast<int>(restart) + 3000);

  const Timed notes = r.notes();
  Timed expected = {
      {100, kStart},
      {200, midiWord(0xB0, 1, 0)},
      {200, On(60, 100)},
      {t + 60, kStop},
      {t + 60, Off(60, 0)},
      {restart, kStart},
      // The bar again from its start, now 7 higher; the tie of two steps ends at tick 11.
      {restart + 100, midiWord(0xB0, 1, 0)},
      {restart + 100, On(67, 100)},
      {restart + 1300, On(69, 100)},
      {restart + 1300, Off(67, 100)},
      {restart + 1800, Off(69, 100)},
      {restart + 1900, On(71, 100)},
      {restart + 2400, Off(71, 100)},
      // The next bar (tick 24 = clock 25, not sent) would start after the 24th clock.
  };
  EXPECT_EQ(notes, expected);
}

// Song mode plays positions 1, 2, ... (position 0 is not played); at an empty position, or after
// position 99, the song ends with an empty bar, and the current pattern plays from then on.
TEST(StepSequencerSong, PlaysTheSongThenTheCurrentPattern) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::int32_t>> song;  // (position, pattern)
    std::vector<std::int32_t> notes;                 // note-ons, in order, over the run
  };
  // Pattern p plays drum p once in a one-step bar (6 ticks); pattern 7 is current.
  const Case cases[] = {
      {"three positions and an end", {{0, 1}, {1, 2}, {2, 0}, {3, 5}, {4, -1}}, {45, 35, 37, 56, 56, 56}},
      {"an entry above 31 plays 31", {{1, 40}, {2, -1}}, {-1, 56, 56, 56, 56, 56}},
      {"an empty song ends at once", {}, {56, 56, 56, 56, 56, 56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    for (int p = 0; p < kSeqPatterns; ++p) r.drums(p, {DrumBit(p % kSeqDrums)});
    r.drums(31, {DrumBit(15)});  // claves, note 75
    r.patterns().songMode = true;
    r.patterns().currentPattern = 7;
    for (int i = 0; i < kSeqSongPositions; ++i) r.patterns().song[i] = -1;
    for (auto [pos, p] : c.song) r.patterns().song[pos] = p;
    r.start();
    // Six bars of 6 ticks (plus the empty song-end bar of 6 ticks).
    r.e.run(static_cast<int>(918.75 * 6 * 7) - 10);
    std::vector<std::int32_t> expected;
    for (std::int32_t n : c.notes) expected.push_back(n == -1 ? 75 : n);
    std::vector<std::int32_t> got = r.noteOnNotes();
    got.resize(std::min(got.size(), expected.size()));
    EXPECT_EQ(got, expected);
  }
}

TEST(StepSequencerSong, EndsAfterTheLastPosition) {
  Rig r;
  r.drums(0, {DrumBit(0)});   // 35
  r.drums(1, {DrumBit(1)});   // 38
  r.patterns().songMode = true;
  r.patterns().currentPattern = 1;
  for (int i = 0; i < kSeqSongPositions; ++i) r.patterns().song[i] = 0;
  r.start();
  r.e.run(static_cast<int>(918.75 * 6 * 102));
  const std::vector<std::int32_t> got = r.noteOnNotes();
  ASSERT_GE(got.size(), 101u);
  // Positions 1..99: 99 bars of pattern 0; then an empty bar; then pattern 1.
  for (std::size_t i = 0; i < 99; ++i) ASSERT_EQ(got[i], 35) << "bar " << i;
  EXPECT_EQ(got[99], 38);
  const Timed notes = r.notes();
  std::uint32_t firstOf38 = 0;
  for (const auto& [time, word] : notes)
    if (word == On(38, 90)) {
      firstOf38 = time;
      break;
    }
  EXPECT_EQ(firstOf38, static_cast<std::uint32_t>(std::floor(918.75 * 6 * 100)));
}

// A note-on on "MIDI In" moves the notes that start after it by its distance from 60; a note that sounds
// ends with the transposition it started with; a note-on of velocity 0 moves nothing; the result stays
// inside 0..127.
TEST(StepSequencerTransposition, NotesFollowTheKeyPressed) {
  Rig r(44100, SequencerPatterns::kSteps);
  r.steps(0, {Note(60), Note(60), Note(120), Note(60)});
  ug_midi_source* in = r.midiIn();
  in->Schedule(3000, 0x90, 64, 100);  // during step 0 (ticks 0..4): the note-off stays 60
  in->Schedule(7000, 0x93, 72, 0);    // velocity 0: no change
  r.start();
  r.e.run(static_cast<int>(918.75 * 24) + 100);
  Timed expected = {
      {0, kStart},
      {0, midiWord(0xB0, 1, 0)},
      {0, On(60, 100)},
      {static_cast<std::uint32_t>(918.75 * 5), Off(60, 100)},
      {static_cast<std::uint32_t>(918.75 * 6), On(64, 100)},
      {static_cast<std::uint32_t>(918.75 * 11), Off(64, 100)},
      {static_cast<std::uint32_t>(918.75 * 12), On(124, 100)},
      {static_cast<std::uint32_t>(918.75 * 17), Off(124, 100)},
      {static_cast<std::uint32_t>(918.75 * 18), On(64, 100)},
      {static_cast<std::uint32_t>(918.75 * 23), Off(64, 100)},
      {22050, midiWord(0xB0, 1, 0)},
      {22050, On(64, 100)},
  };
  EXPECT_EQ(r.notes(), expected);
}

TEST(StepSequencerTransposition, ClampsToTheMidiRange) {
  Rig r(44100, SequencerPatterns::kSteps);
  r.steps(0, {Note(5), Note(120)});
  r.midiIn()->Schedule(100, 0x90, 127, 1);  // +67 from the second step on
  r.start();
  r.e.run(12000);
  EXPECT_EQ(r.noteOnNotes(), (std::vector<std::int32_t>{5, 127, 72}));
}

// A tie past the end of a bar: its note-off comes on the first tick of the next bar, before that bar's
// note-on of the same note, and nothing is left sounding.
TEST(StepSequencerBars, ATieIntoTheNextBarEndsBeforeItsNoteStarts) {
  Rig r(44100, SequencerPatterns::kSteps);
  r.e.set(r.seq, "Channel", "9");
  r.steps(0, {Note(50, true)});  // a 7-tick bar
  r.start();
  r.e.run(static_cast<int>(918.75 * 14) + 10);
  const std::uint32_t next = static_cast<std::uint32_t>(918.75 * 7);
  const Timed expected = {
      {0, kStart},
      {0, midiWord(0xB9, 1, 0)},
      {0, On(50, 100, 9)},
      {next, Off(50, 100, 9)},
      {next, midiWord(0xB9, 1, 0)},
      {next, On(50, 100, 9)},
      {static_cast<std::uint32_t>(918.75 * 14), Off(50, 100, 9)},
      {static_cast<std::uint32_t>(918.75 * 14), midiWord(0xB9, 1, 0)},
      {static_cast<std::uint32_t>(918.75 * 14), On(50, 100, 9)},
  };
  EXPECT_EQ(r.notes(), expected);
}

// Patterns published while a bar plays take effect at the next bar; switching to a pattern and back
// plays each as published.
TEST(StepSequencerBars, NewPatternsPlayFromTheNextBar) {
  Rig r;
  r.drums(0, {DrumBit(0), DrumBit(0), DrumBit(0), DrumBit(0)});  // a 24-tick bar
  r.drums(1, {DrumBit(1), DrumBit(1), DrumBit(1), DrumBit(1)});
  r.start();
  r.e.run(2000);  // inside the first bar
  r.patterns().currentPattern = 1;
  r.publish();
  r.e.run(22050 - 2000 + 10);
  r.patterns().currentPattern = 0;
  r.patterns().drumBits[0][0] = DrumBit(2);
  r.publish();
  r.e.run(22050 * 2 - 100);  // to the end of the third bar
  EXPECT_EQ(r.noteOnNotes(), (std::vector<std::int32_t>{35, 35, 35, 35, 38, 38, 38, 38, 45, 35, 35, 35}));
}

// The beat indicator: on at tick 0 of every 48, off at tick 12; each change asks for a refresh of the
// document and is published with the playing position.
TEST(StepSequencerBeat, IndicatorAndRefreshes) {
  Rig r;
  r.drums(0, std::vector<std::int32_t>(16, 0));  // 96 ticks
  r.start();
  int ran = 0;
  auto runToTick = [&](int tick) {  // to the last sample before tick + 1
    const int to = static_cast<int>(std::floor(918.75 * (tick + 1)));
    r.e.run(to - ran);
    ran = to;
  };
  runToTick(11);
  EXPECT_EQ(r.share.Beat(), 100);
  EXPECT_EQ(r.host.requests.size(), 1u);
  runToTick(12);
  EXPECT_EQ(r.share.Beat(), 0);
  runToTick(95);
  EXPECT_EQ(r.host.requests.size(), 4u);  // on at 0 and 48, off at 12 and 60
  for (Refreshable* x : r.host.requests) EXPECT_EQ(x, &r.listener);
  EXPECT_EQ(r.share.PlayingPattern(), 0);
  runToTick(96);  // the next bar starts the cycle again
  EXPECT_EQ(r.host.requests.size(), 5u);
  EXPECT_EQ(r.share.Beat(), 100);
}
