// "MIDI Filter": which messages pass its channel, note and velocity ranges, and that a long host block
// reaches the output message by message, each in the sub-block it falls in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/midi_utilities.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

struct Ranges {
  short channelLo = 1, channelHi = 16, noteLo = 0, noteHi = 127, velocityLo = 0, velocityHi = 127;
};

struct FilterCase {
  const char* what;
  Ranges ranges;
  int status, d1, d2;
  bool passes;
};

// Records each message with the clock of the sub-block that delivered it.
class ug_timed_midi_probe : public ug_base {
 public:
  PX_UG_CREATE(ug_timed_midi_probe)
  void ListInterface(InterfaceList& l) override { l.add(&in, DR_IN, DT_MIDI, "MIDI In", "", "", 0, ""); }
  void RunBlock(int n) override {
    for (; !in.empty(); in.pop()) received.push_back({clock, in.peek()});
    ug_base::RunBlock(n);
  }
  struct Arrival {
    std::uint32_t blockClock;
    MidiMessage message;
  };
  midi_input in;
  std::vector<Arrival> received;
};

// Pushes all its messages at once, as the host's MIDI arrives for a whole host block.
class ug_burst_source : public ug_base {
 public:
  PX_UG_CREATE(ug_burst_source)
  void ListInterface(InterfaceList& l) override { l.add(&out, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, ""); }
  void RunBlock(int n) override {
    if (!burst.empty()) {
      for (const MidiMessage& m : burst) out.push(m.time, m.word);
      burst.clear();
      WakeConsumers(GetPlug(0));
    }
    ug_base::RunBlock(n);
  }
  UMidiBuffer out;
  std::vector<MidiMessage> burst;
};

}  // namespace

TEST(MidiFilter, DecidesByChannelNoteAndVelocity) {
  const Ranges all;
  Ranges channels2to3;
  channels2to3.channelLo = 2;
  channels2to3.channelHi = 3;
  Ranges crossed;  // lo above hi: only system messages
  crossed.channelLo = 9;
  crossed.channelHi = 4;
  Ranges notes60to72;
  notes60to72.noteLo = 60;
  notes60to72.noteHi = 72;
  Ranges velocities10to100;
  velocities10to100.velocityLo = 10;
  velocities10to100.velocityHi = 100;
  const FilterCase cases[] = {
      {"defaults pass a note", all, 0x90, 60, 100, true},
      {"channel 1 below 2..3", channels2to3, 0x90, 60, 100, false},
      {"channel 2 (nibble 1)", channels2to3, 0x91, 60, 100, true},
      {"channel 3 (nibble 2)", channels2to3, 0x92, 60, 100, true},
      {"channel 4 above 2..3", channels2to3, 0x93, 60, 100, false},
      {"controller on a channel outside", channels2to3, 0xB5, 7, 100, false},
      {"crossed channels drop notes", crossed, 0x95, 60, 100, false},
      {"crossed channels drop controllers", crossed, 0xB0, 7, 1, false},
      {"crossed channels pass the clock", crossed, 0xF8, 0, 0, true},
      {"crossed channels pass start", crossed, 0xFA, 0, 0, true},
      {"note below the range", notes60to72, 0x90, 59, 100, false},
      {"lowest note of the range", notes60to72, 0x90, 60, 100, true},
      {"highest note of the range", notes60to72, 0x90, 72, 100, true},
      {"note above the range", notes60to72, 0x90, 73, 100, false},
      {"note-off below the range", notes60to72, 0x80, 59, 0, false},
      {"note-off in the range", notes60to72, 0x80, 65, 0, true},
      {"controllers ignore the note range", notes60to72, 0xB0, 7, 5, true},
      {"pitch bend ignores the note range", notes60to72, 0xE0, 0, 64, true},
      {"velocity below the range", velocities10to100, 0x90, 60, 9, false},
      {"lowest velocity of the range", velocities10to100, 0x90, 60, 10, true},
      {"velocity above the range", velocities10to100, 0x90, 60, 101, false},
      {"note-on of velocity 0 outside the range", velocities10to100, 0x90, 60, 0, false},
      {"note-on of velocity 0 inside the range", all, 0x90, 60, 0, true},
      {"note-off is tested on its note only", velocities10to100, 0x80, 60, 0, true},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.what);
    ug_midi_filter f;
    f.channelLo = c.ranges.channelLo;
    f.channelHi = c.ranges.channelHi;
    f.noteLo = c.ranges.noteLo;
    f.noteHi = c.ranges.noteHi;
    f.velocityLo = c.ranges.velocityLo;
    f.velocityHi = c.ranges.velocityHi;
    EXPECT_EQ(f.Passes(midiWord(c.status, c.d1, c.d2)), c.passes);
  }
}

// A host block of 512 samples runs as four sub-blocks of 128: notes late in the block wait in the
// reader and go out in their own sub-block, with their own times; nothing is lost, the dropped one
// stays dropped, and the filter sleeps once the reader is empty.
TEST(MidiFilter, ForwardsEachMessageInItsOwnSubBlock) {
  TestEngine e(44100, 512);
  ASSERT_EQ(e.master->subBlockSize, 128);
  auto* f = e.add<ug_midi_filter>();
  e.set(f, "Note Lo", "40");
  auto* src = e.add<ug_burst_source>();
  e.connect(src, "MIDI Out", f, "MIDI In");
  auto* probe = e.add<ug_timed_midi_probe>();
  e.connect(f, "MIDI Out", probe, "MIDI In");
  e.start();
  e.run(512);
  // All of the next host block's notes at its start; note 30 lies below "Note Lo".
  for (std::uint32_t t : {530u, 700u, 800u, 900u, 1000u})
    src->burst.push_back(MidiMessage{t, 0, midiWord(0x90, t == 800 ? 30 : 60, 100)});
  e.run(1024);
  std::vector<std::uint32_t> got;
  for (const auto& a : probe->received) {
    got.push_back(a.message.time);
    EXPECT_LE(a.blockClock, a.message.time);
    EXPECT_LT(a.message.time, a.blockClock + 128u) << "forwarded in another sub-block than its own";
  }
  EXPECT_EQ(got, (std::vector<std::uint32_t>{530, 700, 900, 1000}));
  EXPECT_TRUE(f->IsSleeping());
}
