/*
 * Checks the MIDI writers. MidiTrackEncoder turns events at absolute ticks into track bytes with
 * delta times, encodeMidiFile wraps finished tracks into a Standard MIDI File, and
 * MidiStreamWriter writes a single-track file to disk as events arrive. The output is compared
 * byte for byte with expected chunks and read back through readMidi to confirm the same ticks,
 * words and seconds. The tests also cover what each writer refuses: bad status or data bytes,
 * events after end(), deltas out of range, bad formats and divisions, and calls on a writer that
 * is not open.
 */
#include <gtest/gtest.h>

#include "formats/byte_builder.h"
#include "formats/bytes.h"
#include "formats/midi_file.h"

namespace px::formats {
namespace {

using test::Bytes;

TEST(MidiWrite, TrackEventsWithDeltaTimesAndAnEnd) {
  MidiTrackEncoder t;
  EXPECT_TRUE(t.channel(0, 0x90, 60, 100));
  EXPECT_TRUE(t.channel(0x80, 0x80, 60, 0));  // two-byte delta
  EXPECT_TRUE(t.channel(0x80, 0xC3, 5, 99));  // program change: no second data byte
  EXPECT_TRUE(t.channel(0x70, 0xD0, 7));      // earlier than the last event: written at its tick
  const uint8_t tempo[3] = {0x07, 0xA1, 0x20};
  EXPECT_TRUE(t.meta(0x4080, 0x51, tempo));
  const uint8_t sysex[3] = {0x7E, 0x01, 0xF7};
  EXPECT_TRUE(t.sysex(0x4080, sysex));
  EXPECT_TRUE(t.end(0x4081));
  EXPECT_TRUE(t.ended());
  EXPECT_EQ(t.lastTick(), 0x4081u);
  // 0x80 becomes 81 00; the earlier 0xD0 gets delta 0; the meta at 0x4080 lies 0x4000 after the
  // last written tick 0x80, so 81 80 00; the sysex shares that tick and its length 3 includes the
  // 0xF7; end at 0x4081 is delta 1.
  const std::vector<uint8_t> expected = {0x00, 0x90, 60,   100,  0x81, 0x00, 0x80, 60,   0,    0x00, 0xC3, 5,
                                         0x00, 0xD0, 7,    0x81, 0x80, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                                         0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7, 0x01, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(t.bytes(), expected);
  // takeBytes hands over the buffer and leaves the encoder's bytes empty.
  EXPECT_EQ(t.takeBytes(), expected);
  EXPECT_TRUE(t.bytes().empty());
}

TEST(MidiWrite, RefusesWhatIsNoTrackEvent) {
  MidiTrackEncoder t;
  EXPECT_FALSE(t.channel(0, 0x70, 1, 1));  // a data byte as status
  EXPECT_FALSE(t.channel(0, 0xF8, 0, 0));  // system real time
  EXPECT_FALSE(t.channel(0, 0x90, 0x80, 1));
  EXPECT_FALSE(t.channel(0, 0x90, 1, 0xFF));
  EXPECT_FALSE(t.meta(0, 0x2F, {}));  // end of track only through end()
  EXPECT_FALSE(t.meta(0, 0x80, {}));
  EXPECT_FALSE(t.channel(uint64_t{kMidiMaxDelta} + 1, 0x90, 1, 1));
  EXPECT_TRUE(t.bytes().empty());
  // The largest delta encodes as FF FF FF 7F; end(0) at an earlier tick is written with delta 0,
  // and after it every further event and end() is refused.
  EXPECT_TRUE(t.channel(kMidiMaxDelta, 0x90, 1, 1));
  EXPECT_TRUE(t.end(0));
  EXPECT_FALSE(t.channel(kMidiMaxDelta, 0x80, 1, 1));  // after the end
  EXPECT_FALSE(t.end(kMidiMaxDelta));
  EXPECT_EQ(t.bytes(), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 1, 1, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST(MidiWrite, FilesReadBackWithTheSameEvents) {
  MidiTrackEncoder conductor;
  const uint8_t tempo[3] = {0x03, 0xD0, 0x90};  // 250000 us: 240 beats per minute
  ASSERT_TRUE(conductor.meta(0, 0x51, tempo));
  ASSERT_TRUE(conductor.end(0));
  MidiTrackEncoder notes;
  for (uint8_t k = 0; k < 20; ++k) {
    ASSERT_TRUE(notes.channel(k * 96u, 0x91, 40 + k, 64 + k));
    ASSERT_TRUE(notes.channel(k * 96u + 48, 0x81, 40 + k, 0));
  }
  ASSERT_TRUE(notes.end(20 * 96 + 5));
  auto bytes = encodeMidiFile(1, 96, {conductor.takeBytes(), notes.takeBytes()});
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(std::vector<uint8_t>(bytes->begin(), bytes->begin() + 14),
            Bytes().str("MThd").be32(6).be16(1).be16(2).be16(96).v);

  auto r = readMidi(bytes.value());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->warnings.empty()) << r->warnings[0];
  EXPECT_EQ(r->trackCount, 2);
  EXPECT_EQ(r->endTick, 20u * 96 + 5);
  // One tempo meta plus 40 channel events; the meta sorts first as track 0 at tick 0, so note k's
  // on and off sit at 1+2k and 2+2k.
  ASSERT_EQ(r->events.size(), 41u);
  for (size_t k = 0; k < 20; ++k) {
    const MidiEvent& on = r->events[1 + 2 * k];
    const MidiEvent& off = r->events[2 + 2 * k];
    EXPECT_EQ(on.tick, k * 96);
    EXPECT_EQ(on.word(), 0x91u | (40u + k) << 8 | (64u + k) << 16);
    EXPECT_EQ(off.tick, k * 96 + 48);
    EXPECT_EQ(off.word(), 0x81u | (40u + k) << 8);
    // At 250000 µs per quarter and 96 ticks per quarter, each step of 96 ticks is 0.25 s.
    EXPECT_DOUBLE_EQ(on.seconds, k * 0.25);
  }

  struct Bad {
    uint16_t format;
    uint16_t division;
    std::vector<std::vector<uint8_t>> tracks;
    const char* message;
  };
  const std::vector<uint8_t> ended = {0x00, 0xFF, 0x2F, 0x00};
  // Each case breaks one rule of encodeMidiFile: a track count the format forbids, a format other
  // than 0 or 1, a zero division, or a track without end of track.
  const std::vector<Bad> bad = {
      {0, 96, {ended, ended}, "format 0 cannot hold 2 tracks"},
      {1, 96, {}, "format 1 cannot hold 0 tracks"},
      {2, 96, {ended}, "only formats 0 and 1"},
      {0, 0, {ended}, "division of 0"},
      {1, 96, {ended, {0x00, 0x90, 1, 1}}, "track 1 has no end-of-track event"},
  };
  for (const auto& b : bad) {
    auto e = encodeMidiFile(b.format, b.division, b.tracks);
    ASSERT_FALSE(e.ok());
    EXPECT_NE(e.error().find(b.message), std::string::npos) << e.error();
  }
}

TEST(MidiWrite, StreamedMillisecondFileEqualsTheEncodedOne) {
  // Enough events to pass the writer's buffer several times.
  MidiTrackEncoder same;
  const std::string path = test::tempPath("recorded.mid");
  {
    MidiStreamWriter w;
    ASSERT_TRUE(w.open(path, kMidiMillisecondDivision).ok());
    for (uint32_t i = 0; i < 3000; ++i) {
      const uint64_t ms = i * 7 / 3;  // several events share a millisecond
      // Every third event is a program change (0xC0); the rest are note on for odd i and note off
      // for even i.
      const uint8_t status = i % 3 == 0 ? 0xC0 : (i % 2 ? 0x90 : 0x80);
      ASSERT_TRUE(w.channel(ms, status, i % 128, (i * 5) % 128).ok());
      ASSERT_TRUE(same.channel(ms, status, i % 128, (i * 5) % 128));
    }
    // The rejected real-time message must leave the file untouched, since the file is later
    // compared with encoder bytes that never received it.
    Status bad = w.channel(10, 0xF8, 0, 0);
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("message 0xF8 0x00 0x00 at tick 10 cannot be written"), std::string::npos);
    ASSERT_TRUE(w.finish(8000).ok());
    EXPECT_FALSE(w.isOpen());
  }
  ASSERT_TRUE(same.end(8000));
  auto encoded = encodeMidiFile(0, kMidiMillisecondDivision, {same.takeBytes()});
  auto written = readFileBytes(path);
  ASSERT_TRUE(encoded.ok() && written.ok());
  // Same bytes as the encoder's track wrapped with format 0 and the millisecond division, so
  // streaming through the writer's buffer changes nothing.
  EXPECT_EQ(written.value(), encoded.value());

  auto r = readMidi(written.value());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->warnings.empty()) << r->warnings[0];
  EXPECT_EQ(r->events.size(), 3000u);
  EXPECT_EQ(r->endTick, 8000u);
  // 8000 ticks of one millisecond each are 8 s, or 352800 samples at 44100 Hz.
  EXPECT_EQ(r->sampleAtTick(8000, 44100), 8 * 44100);  // a tick is a millisecond
}

TEST(MidiWrite, StreamWriterMisuseAndAnEmptyRecording) {
  MidiStreamWriter w;
  EXPECT_FALSE(w.channel(0, 0x90, 1, 1).ok());
  EXPECT_FALSE(w.finish().ok());
  // Opening inside a folder that does not exist fails with "cannot create"; division 0 is refused
  // as well.
  Status missing = w.open(test::tempPath("no-folder/x.mid"), 96);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("cannot create"), std::string::npos) << missing.error();
  EXPECT_FALSE(w.open(test::tempPath("zero.mid"), 0).ok());

  // Nothing recorded still gives a valid file whose one track ends properly; the destructor finishes it.
  const std::string path = test::tempPath("empty.mid");
  {
    MidiStreamWriter e;
    ASSERT_TRUE(e.open(path, kMidiMillisecondDivision).ok());
    // A second open on an already open writer fails; the destructor then finishes the first file.
    EXPECT_FALSE(e.open(path, 96).ok());
  }
  auto bytes = readFileBytes(path);
  ASSERT_TRUE(bytes.ok());
  // Format 0, one track, division 0xE728, and a four-byte track holding only end of track at delta
  // 0.
  EXPECT_EQ(
      bytes.value(),
      Bytes().str("MThd").be32(6).be16(0).be16(1).be16(0xE728).str("MTrk").be32(4).raw({0x00, 0xFF, 0x2F, 0x00}).v);
}

}  // namespace
}  // namespace px::formats
