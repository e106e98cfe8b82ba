// "MIDI Player": events at the samples of the file's tempo map, MIDI clock, start and stop, the tempo
// input and its limits, tempo events and ignoring them, loops, small and SMPTE divisions, and the
// files it refuses.
#include <gtest/gtest.h>

#include "formats/midi_file.h"
#include "modules/midi_files.h"
#include "modules/sound_files_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

struct PlayerRig {
  PlayerRig() {
    e.host.dataFolder = dir.path();
    player = e.add<ug_midi_player>();
    e.setDefaults(player);
    e.set(player, "File Name", "song");
    out = e.midiProbe(player, "MIDI Out");
  }
  // Writes song.mid from tracks of (tick, status, data1, data2); a status of 0xFF with data1 0x51 is a
  // tempo event of data2 * 10000 microseconds per quarter. Each track ends at `end`.
  void Write(uint16_t division, const std::vector<std::vector<std::array<uint32_t, 4>>>& tracks, uint64_t end) {
    std::vector<std::vector<uint8_t>> bodies;
    for (const auto& t : tracks) {
      formats::MidiTrackEncoder enc;
      for (const auto& [tick, status, d1, d2] : t) {
        if (status == 0xFF) {
          const uint32_t us = d2 * 10000;
          const uint8_t tempo[3] = {static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
                                    static_cast<uint8_t>(us)};
          ASSERT_TRUE(enc.meta(tick, 0x51, tempo));
        } else {
          ASSERT_TRUE(
              enc.channel(tick, static_cast<uint8_t>(status), static_cast<uint8_t>(d1), static_cast<uint8_t>(d2)));
        }
      }
      ASSERT_TRUE(enc.end(end));
      bodies.push_back(enc.takeBytes());
    }
    auto file = formats::encodeMidiFile(bodies.size() > 1 ? 1 : 0, division, bodies);
    ASSERT_TRUE(file) << file.error();
    WriteBytes(dir / "song.mid", file.value());
  }
  // Times of the messages with this status byte.
  std::vector<uint32_t> Times(int status) const {
    std::vector<uint32_t> t;
    for (const MidiMessage& m : out->received)
      if (midiStatus(m.word) == status) t.push_back(m.time);
    return t;
  }
  // Times of every channel message.
  std::vector<uint32_t> ChannelTimes() const {
    std::vector<uint32_t> t;
    for (const MidiMessage& m : out->received)
      if (midiStatus(m.word) < 0xF0) t.push_back(m.time);
    return t;
  }
  ScratchFolder dir;
  TestEngine e{44100, 96};
  ug_midi_player* player;
  ug_midi_probe* out;
};

}  // namespace

TEST(MidiPlayer, Division96At120BpmClocksEvery4TicksAndPlacesTick96AtSample22050) {
  PlayerRig r;
  r.Write(96, {{{0, 0x90, 60, 100}, {96, 0x80, 60, 0}}}, 96);
  r.e.start();
  r.e.run(30000);
  const auto& m = r.out->received;
  ASSERT_GE(m.size(), 3u);
  // At the start: a clock, the first event, then start.
  EXPECT_EQ(midiStatus(m[0].word), 0xF8);
  EXPECT_EQ(m[1].word, midiWord(0x90, 60, 100));
  EXPECT_EQ(midiStatus(m[2].word), 0xFA);
  EXPECT_EQ(r.Times(0x80), (std::vector<uint32_t>{22050}));
  // 24 clocks a quarter note, 229.6875 samples a tick carried exactly.
  const std::vector<uint32_t> clocks = r.Times(0xF8);
  ASSERT_GE(clocks.size(), 25u);
  for (std::size_t k = 0; k < 25; ++k) EXPECT_EQ(clocks[k], static_cast<uint32_t>(std::llround(k * 918.75 + 1e-9)));
}

TEST(MidiPlayer, TempoInputSetsTheTempoWithinItsLimits) {
  struct Case {
    const char* volts;
    uint32_t sample;  // of tick 96
  };
  const Case cases[] = {{"12", 22050}, {"6", 44100}, {"0.5", 264600}, {"40", 8820}};
  for (const Case& c : cases) {
    PlayerRig r;
    r.Write(96, {{{96, 0x90, 60, 100}}}, 96);
    r.e.set(r.player, "Tempo", c.volts);
    r.e.start();
    r.e.run(static_cast<int>(c.sample) + 1000);
    EXPECT_EQ(r.Times(0x90), (std::vector<uint32_t>{c.sample})) << c.volts << " V";
  }
}

TEST(MidiPlayer, ATempoOfZeroIsIgnored) {
  PlayerRig r;
  r.Write(96, {{{0, 0xFF, 0x51, 0}, {96, 0x90, 60, 100}}}, 96);
  r.e.start();
  r.e.run(30000);
  EXPECT_EQ(r.Times(0x90), (std::vector<uint32_t>{22050}));
}

TEST(MidiPlayer, TempoEventsWinUnlessIgnored) {
  for (const bool ignore : {false, true}) {
    PlayerRig r;
    r.Write(96, {{{0, 0xFF, 0x51, 50}, {96, 0x90, 60, 100}}}, 96);  // 500000 us: 120 bpm
    r.e.set(r.player, "Tempo", "6");                                // 60 bpm
    if (ignore) r.e.set(r.player, "Ignore MIDI tempo Changes", "1");
    r.e.start();
    r.e.run(50000);
    EXPECT_EQ(r.Times(0x90), (std::vector<uint32_t>{ignore ? 44100u : 22050u}));
  }
}

TEST(MidiPlayer, EveryEventSoundsAtItsSampleInTheTempoMap) {
  PlayerRig r;
  // Two tracks, tempo changes on both, events at odd ticks.
  r.Write(480,
          {{{0, 0xFF, 0x51, 61}, {250, 0xFF, 0x51, 43}, {700, 0x90, 62, 80}, {1333, 0x80, 62, 0}},
           {{1, 0x91, 40, 90}, {479, 0xB1, 7, 100}, {480, 0xFF, 0x51, 97}, {1201, 0x81, 40, 0}}},
          1400);
  auto file = formats::readMidiFile(r.dir / "song.mid");
  ASSERT_TRUE(file);
  r.e.start();
  r.e.run(200000);
  std::vector<uint32_t> want;
  for (const formats::MidiEvent& ev : file->events)
    if (ev.kind == formats::MidiEventKind::Channel) want.push_back(static_cast<uint32_t>(file->sampleOf(ev, 44100)));
  EXPECT_EQ(r.ChannelTimes(), want);
  // The song ends with stop at its end; half a second later the engine is blocked.
  EXPECT_EQ(r.Times(0xFC), (std::vector<uint32_t>{static_cast<uint32_t>(file->sampleAtTick(1400, 44100))}));
  EXPECT_TRUE(r.e.master->IsBlocked());
}

TEST(MidiPlayer, LoopModeStartsOverAtTheEndWithoutStopOrStart) {
  PlayerRig r;
  r.Write(96, {{{0, 0x90, 60, 100}, {96, 0x80, 60, 0}}}, 192);  // two quarter notes long
  r.e.set(r.player, "Loop Mode", "1");
  r.e.start();
  r.e.run(3 * 44100 + 100);
  EXPECT_EQ(r.Times(0x90), (std::vector<uint32_t>{0, 44100, 88200, 132300}));
  EXPECT_EQ(r.Times(0x80), (std::vector<uint32_t>{22050, 66150, 110250}));
  EXPECT_EQ(r.Times(0xFA).size(), 1u);
  EXPECT_TRUE(r.Times(0xFC).empty());
  // One clock at the loop point, every 918.75 samples throughout.
  const std::vector<uint32_t> clocks = r.Times(0xF8);
  for (std::size_t k = 0; k < clocks.size(); ++k)
    ASSERT_EQ(clocks[k], static_cast<uint32_t>(std::llround(k * 918.75 + 1e-9)));
  EXPECT_FALSE(r.e.master->IsBlocked());
}

TEST(MidiPlayer, SmallAndSmpteDivisionsKeepTime) {
  // Division 6: below 24 ticks a quarter the clock still comes 24 times a quarter note.
  PlayerRig small;
  small.Write(6, {{{6, 0x90, 60, 100}}}, 6);
  small.e.start();
  small.e.run(30000);
  EXPECT_EQ(small.Times(0x90), (std::vector<uint32_t>{22050}));
  EXPECT_EQ(small.Times(0xF8).size(), 25u);  // 0 .. 24: the last at the end

  // 25 frames of 40 ticks: one tick a millisecond, whatever the tempo input says.
  PlayerRig smpte;
  smpte.Write(formats::kMidiMillisecondDivision, {{{1000, 0x90, 60, 100}}}, 1000);
  smpte.e.set(smpte.player, "Tempo", "6");
  smpte.e.start();
  smpte.e.run(50000);
  EXPECT_EQ(smpte.Times(0x90), (std::vector<uint32_t>{44100}));
}

TEST(MidiPlayer, RunningStatusCarriesAcrossEventsOfATrack) {
  PlayerRig r;
  // Delta 0, note on 60; delta 96, 62 without a status byte; end of track.
  const std::vector<uint8_t> track = {0x00, 0x90, 60, 100, 0x60, 62, 100, 0x00, 0xFF, 0x2F, 0x00};
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
                               1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(track.size())};
  file.insert(file.end(), track.begin(), track.end());
  WriteBytes(r.dir / "song.mid", file);
  r.e.start();
  r.e.run(30000);
  EXPECT_EQ(r.Times(0x90), (std::vector<uint32_t>{0, 22050}));
  ASSERT_GE(r.out->received.size(), 2u);
  EXPECT_EQ(r.out->received[1].word, midiWord(0x90, 60, 100));
}

TEST(MidiPlayer, RefusedFilesSayWhy) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // empty: no file
    std::string message;
    bool blocks;
  };
  const std::vector<uint8_t> unknown = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0,    0,    0,    1,   0, 96,  //
                                        'J', 'U', 'N', 'K', 0, 0, 0, 2, 1,    2,                       //
                                        'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00};
  const std::vector<Case> cases = {
      {"missing", {}, "Cannot Find/Load this file.  Check your Audio Preferences MIDI path setting: song", false},
      {"not MThd", std::vector<uint8_t>(64, 'x'), "This is NOT a Standard MIDI File", true},
      {"unknown chunk", unknown, "We've hit (and skipped over) an UNKNOWN CHUNK\n", false},
  };
  for (const Case& c : cases) {
    PlayerRig r;
    if (!c.bytes.empty()) WriteBytes(r.dir / "song.mid", c.bytes);
    r.e.start();
    r.e.run(1000);
    ASSERT_EQ(r.e.host.messages.size(), 1u) << c.what;
    EXPECT_EQ(r.e.host.messages[0], c.message) << c.what;
    EXPECT_EQ(r.e.master->IsBlocked(), c.blocks) << c.what;
  }
}
