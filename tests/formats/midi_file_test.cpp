/*
 * Checks the Standard MIDI File reader and its variable-length number encoder by building files
 * byte by byte in memory and passing them to readMidi. The helpers assemble the input: header
 * writes a six-byte MThd chunk, track wraps raw event bytes in an MTrk chunk whose length it
 * computes, and file appends the track chunks after the header. Each test then checks the merged
 * event list, the tempo map, and the tick-to-seconds and tick-to-sample conversions, or the
 * warnings and error text the reader reports for damaged input. Byte offsets in expected messages
 * count from the start of the file, so the 14-byte header puts the first track's events at byte
 * 22.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "formats/byte_builder.h"
#include "formats/bytes.h"
#include "formats/midi_file.h"

namespace px::formats {
namespace {

using test::Bytes;

// Fields are big-endian, and division is written as given, so a value with the high bit set, such
// as 0xE728, gives an SMPTE division in the tests below.
Bytes header(uint16_t format, uint16_t tracks, uint16_t division) {
  Bytes b;
  b.str("MThd").be32(6).be16(format).be16(tracks).be16(division);
  return b;
}

// A track chunk around hand-written event bytes.
Bytes track(std::initializer_list<unsigned> events) {
  Bytes body;
  body.raw(events);
  Bytes b;
  // The length field counts only the event bytes, not the eight bytes of "MTrk" and the length
  // itself.
  b.str("MTrk").be32(static_cast<uint32_t>(body.size())).append(body.v);
  return b;
}

std::vector<uint8_t> file(Bytes head, std::initializer_list<Bytes> tracks) {
  for (const auto& t : tracks) head.append(t.v);
  return head.v;
}

constexpr unsigned EOT0 = 0x00, EOT1 = 0xFF, EOT2 = 0x2F, EOT3 = 0x00;  // delta 0, end of track

TEST(MidiVlq, EncodesTheReferenceValues) {
  struct Case {
    uint32_t value;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {0x00, {0x00}},
      {0x40, {0x40}},
      {0x7F, {0x7F}},
      {0x80, {0x81, 0x00}},
      {0x2000, {0xC0, 0x00}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x81, 0x80, 0x00}},
      {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
      {0x200000, {0x81, 0x80, 0x80, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    // The 0xAA prefix checks that appendMidiVlq appends after existing bytes instead of replacing
    // them; it is erased before comparing.
    std::vector<uint8_t> out = {0xAA};
    ASSERT_TRUE(appendMidiVlq(out, c.value));
    out.erase(out.begin());
    EXPECT_EQ(out, c.bytes) << c.value;
  }
  std::vector<uint8_t> out;
  // 0x10000000 needs 29 bits, one more than four 7-bit groups hold, so it is refused and nothing
  // is appended.
  EXPECT_FALSE(appendMidiVlq(out, 0x10000000));
  EXPECT_TRUE(out.empty());
}

TEST(MidiRead, DeltaTimesOfEveryLengthAccumulate) {
  // Deltas of 1, 2, 3 and 4 bytes: 0x7F, 0x80, 0x4000, 0x200000.
  auto r = readMidi(file(header(0, 1, 96), {track({0x7F, 0x90, 60, 100,              // tick 0x7F
                                                   0x81, 0x00, 0x80, 60, 0,           // +0x80
                                                   0x81, 0x80, 0x00, 0x90, 61, 1,     // +0x4000
                                                   0x81, 0x80, 0x80, 0x00, 0x80, 61, 0,  // +0x200000
                                                   EOT0, EOT1, EOT2, EOT3})}));
  ASSERT_TRUE(r.ok()) << r.error();
  // Four note events; the end-of-track meta does not appear in the event list.
  ASSERT_EQ(r->events.size(), 4u);
  uint64_t t = 0;
  const uint64_t deltas[] = {0x7F, 0x80, 0x4000, 0x200000};
  for (size_t i = 0; i < 4; ++i) {
    t += deltas[i];
    EXPECT_EQ(r->events[i].tick, t) << i;
  }
  // End of track has delta 0, so endTick equals the last note's tick: 0x7F + 0x80 + 0x4000 +
  // 0x200000 = 0x2040FF.
  EXPECT_EQ(r->endTick, t);
  EXPECT_TRUE(r->warnings.empty());
}

TEST(MidiRead, RunningStatusSysexAndMetaEvents) {
  auto r = readMidi(file(header(0, 1, 480),
                         {track({0x00, 0x91, 60, 100,              // note on, channel 2
                                 0x10, 62, 90,                     // running status
                                 0x00, 0xC3, 5,                    // program change: one data byte
                                 0x00, 7,                          // running program change
                                 0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7,  // sysex
                                 0x00, 0xF7, 0x02, 0xF8, 0xFA,     // escape form
                                 0x00, 0xFF, 0x01, 0x02, 'h', 'i',  // text meta
                                 0x05, 0xB0, 7, 127, 0x00, 0xE0, 0x00, 0x40,  // controller, pitch bend
                                 EOT0, EOT1, EOT2, EOT3})}));
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& e = r->events;
  ASSERT_EQ(e.size(), 9u);
  // word() packs status, data1 and data2 into the low three bytes: 0x91 | 60<<8 | 100<<16 =
  // 0x643C91; channel() is zero-based, so 0x91 gives 1.
  EXPECT_EQ(e[0].word(), 0x643C91u);
  EXPECT_EQ(e[0].channel(), 1);
  EXPECT_EQ(e[1].tick, 0x10u);
  EXPECT_EQ(e[1].status, 0x91);
  EXPECT_EQ(e[1].data1, 62);
  EXPECT_EQ(e[1].data2, 90);
  // A program change has one data byte, so the word has no third byte and the following 0x00 is
  // read as the next delta.
  EXPECT_EQ(e[2].word(), 0x05C3u);
  EXPECT_EQ(e[3].status, 0xC3);
  EXPECT_EQ(e[3].data1, 7);
  EXPECT_EQ(e[4].kind, MidiEventKind::SysEx);
  EXPECT_EQ(e[4].status, 0xF0);
  // The sysex data keeps the closing 0xF7 because the length byte of 3 counts it.
  EXPECT_EQ(e[4].data, (std::vector<uint8_t>{0x43, 0x12, 0xF7}));
  EXPECT_EQ(e[5].status, 0xF7);
  EXPECT_EQ(e[5].data, (std::vector<uint8_t>{0xF8, 0xFA}));
  EXPECT_EQ(e[6].kind, MidiEventKind::Meta);
  EXPECT_EQ(e[6].metaType, 0x01);
  EXPECT_EQ(e[6].data, (std::vector<uint8_t>{'h', 'i'}));
  EXPECT_EQ(e[7].word(), 0x7F07B0u);
  // Delta 0x05 after the text meta at tick 0x10 gives 0x15.
  EXPECT_EQ(e[7].tick, 0x15u);
  EXPECT_EQ(e[8].word(), 0x4000E0u);
}

TEST(MidiRead, RunningStatusDoesNotSurviveMetaOrSysex) {
  for (auto between : {std::vector<unsigned>{0xFF, 0x01, 0x00}, std::vector<unsigned>{0xF0, 0x01, 0xF7}}) {
    Bytes body;
    // Note on at tick 0, then the meta or sysex at delta 0, then a bare data byte 61 (0x3D); the
    // read must fail, because the event in between clears running status.
    body.raw({0x00, 0x90, 60, 100, 0x00}).v.insert(body.v.end(), between.begin(), between.end());
    body.raw({0x00, 61, 100});
    Bytes t;
    t.str("MTrk").be32(static_cast<uint32_t>(body.size())).append(body.v);
    auto r = readMidi(file(header(0, 1, 96), {t}));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("data byte 0x3D without a running status at byte"), std::string::npos) << r.error();
  }
}

TEST(MidiRead, TempoChangeOnAnyTrackTimesLaterEventsExactly) {
  // 480 ticks per quarter; 120 bpm, then 240 bpm from tick 960 set on the third track; notes on the second.
  auto f = file(header(1, 3, 480),
                {track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, EOT0, EOT1, EOT2, EOT3}),
                 track({0x83, 0x60, 0x90, 60, 1,       // 480
                        0x83, 0x60, 0x90, 61, 1,       // 960
                        0x83, 0x60, 0x90, 62, 1,       // 1440
                        0x83, 0x60, 0x90, 63, 1,       // 1920
                        EOT0, EOT1, EOT2, EOT3}),
                 track({0x87, 0x40, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, EOT0, EOT1, EOT2, EOT3})});
  auto r = readMidi(f);
  ASSERT_TRUE(r.ok()) << r.error();
  std::vector<std::pair<double, int64_t>> notes;
  for (const auto& e : r->events) {
    // Only channel events are kept, which leaves out both tempo metas.
    if (e.kind == MidiEventKind::Channel) notes.emplace_back(e.seconds, r->sampleOf(e, 44100));
  }
  // Ticks 480 and 960 run at 500000 µs per quarter, 0.5 s each; after the change at tick 960 every
  // 480 ticks take 0.25 s, so 1440 gives 1.25 s and 1920 gives 1.5 s, multiplied by 44100 for the
  // samples.
  const std::vector<std::pair<double, int64_t>> expected = {{0.5, 22050}, {1.0, 44100}, {1.25, 55125}, {1.5, 66150}};
  EXPECT_EQ(notes, expected);
  ASSERT_EQ(r->tempoMap.size(), 2u);
  // The last track's delta 0x87 0x40 is 7×128+64 = 960 and its data 0x03D090 is 250000 µs; entry 0
  // is the first track's tempo at tick 0.
  EXPECT_EQ(r->tempoMap[1].tick, 960u);
  EXPECT_EQ(r->tempoMap[1].microsPerQuarter, 250000u);
  EXPECT_EQ(r->tempoMap[1].seconds, 1.0);
  EXPECT_EQ(r->endTick, 1920u);
  EXPECT_EQ(r->endSeconds, 1.5);
  // 1.5 s at 48000 Hz is exactly 72000 samples.
  EXPECT_EQ(r->sampleAtTick(1920, 48000.0), 72000);
  // A fractional rate takes the other path and still lands on the exact position.
  EXPECT_EQ(r->sampleAtTick(1920, 44100.5), 66151);  // 1.5 s x 44100.5 = 66150.75
}

TEST(MidiRead, SamplePositionsDoNotDrift) {
  // 96 ticks per quarter at 120 bpm and 44100 Hz is 229.6875 samples per tick: adding rounded deltas would drift
  // by 0.3125 samples per tick, while positions from the tempo map stay on the exact grid.
  auto r = readMidi(file(header(0, 1, 96), {track({EOT0, EOT1, EOT2, EOT3})}));
  ASSERT_TRUE(r.ok()) << r.error();
  for (uint64_t t = 0; t <= 96 * 40; ++t) {
    ASSERT_EQ(r->sampleAtTick(t, 44100), std::llround(t * 229.6875)) << t;
  }
  // 10^6 quarters at 0.5 s each are 500000 s, or 22050×10^6 samples at 44100 Hz, which must still
  // match exactly at this size.
  EXPECT_EQ(r->sampleAtTick(96ull * 1000000, 44100), 22050ll * 1000000);
  EXPECT_EQ(r->secondsAtTick(96ull * 1000000), 500000.0);
}

TEST(MidiRead, SmpteDivisionIgnoresTempo) {
  // 25 frames x 40 ticks: one tick per millisecond, as our recorder writes it (and without an end of track).
  auto rec = readMidi(file(header(0, 1, 0xE728), {track({0x00, 0xFF, 0x51, 0x03, 0x01, 0x00, 0x00,
                                                          0x8B, 0x5C, 0x90, 60, 100})}));
  ASSERT_TRUE(rec.ok()) << rec.error();
  // 0xE728: the high byte 0xE7 read as signed is -25 frames per second and the low byte 0x28 is 40
  // ticks per frame, which gives 1000 ticks per second.
  EXPECT_TRUE(rec->division.smpte);
  EXPECT_EQ(rec->division.framesPerSecond, 25);
  EXPECT_EQ(rec->division.ticksPerFrame, 40);
  // The tempo meta is listed as an event but adds no tempo map entry under an SMPTE division.
  ASSERT_EQ(rec->events.size(), 2u);
  // Delta 0x8B 0x5C is 11×128+92 = 1500 ticks, which is 1.5 s at 1000 ticks per second and 66150
  // samples at 44100 Hz.
  EXPECT_EQ(rec->events[1].tick, 1500u);
  EXPECT_EQ(rec->events[1].seconds, 1.5);
  EXPECT_EQ(rec->sampleOf(rec->events[1], 44100), 66150);
  EXPECT_TRUE(rec->tempoMap.empty());
  ASSERT_EQ(rec->warnings.size(), 1u);
  EXPECT_EQ(rec->warnings[0], "track 0 has no end-of-track event");

  // 29 means 30 drop-frame: 29.97 frames per second.
  auto drop = readMidi(file(header(0, 1, 0xE364), {track({0x97, 0x38, 0xFF, 0x2F, 0x00})}));  // tick 3000
  ASSERT_TRUE(drop.ok()) << drop.error();
  EXPECT_EQ(drop->endTick, 3000u);
  // 0xE3 is -29 and 0x64 is 100 ticks per frame; 3000 ticks (0x97 0x38) giving exactly 1.001 s
  // implies 30000/1001 frames per second: 3000 × 1001 / (30000 × 100) = 1.001, which is 30030
  // samples at 30000 Hz.
  EXPECT_DOUBLE_EQ(drop->endSeconds, 1.001);
  EXPECT_EQ(drop->sampleAtTick(3000, 30000), 30030);
}

TEST(MidiRead, SameTickEventsKeepTrackThenFileOrder) {
  auto r = readMidi(file(header(1, 2, 96),
                         {track({0x00, 0x90, 1, 1, 0x00, 0x90, 2, 1, 0x0A, 0x90, 5, 1, EOT0, EOT1, EOT2, EOT3}),
                          track({0x00, 0x90, 3, 1, 0x00, 0x90, 4, 1, 0x0A, 0x90, 6, 1, 0x00, 0x90, 7, 1,
                                 EOT0, EOT1, EOT2, EOT3})}));
  ASSERT_TRUE(r.ok()) << r.error();
  std::vector<int> order;
  for (const auto& e : r->events) order.push_back(e.data1);
  // Tick 0 holds track 0's 1 and 2, then track 1's 3 and 4; tick 10 holds track 0's 5, then track
  // 1's 6 and 7. The merge orders events by tick, then by track, then by position in the track.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(r->events[2].track, 1);
}

TEST(MidiRead, LaterOfTwoTempiAtOneTickWins) {
  auto r = readMidi(file(header(1, 2, 100), {track({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, EOT0, EOT1, EOT2, EOT3}),
                                             track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x64, 0x90, 1, 1,
                                                    EOT0, EOT1, EOT2, EOT3})}));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->tempoMap.size(), 1u);
  // Track 0 sets 1000000 µs and track 1 sets 500000 µs, both at tick 0; the map keeps one entry,
  // holding the later track's value.
  EXPECT_EQ(r->tempoMap[0].microsPerQuarter, 500000u);
  // The note at tick 0x64 = 100 is one quarter at division 100, so 0.5 s under the winning tempo.
  EXPECT_EQ(r->events.back().seconds, 0.5);
}

TEST(MidiRead, TimeSignaturesAreCollected) {
  auto r = readMidi(file(header(0, 1, 96), {track({0x00, 0xFF, 0x58, 0x04, 6, 3, 24, 8,
                                                   0x60, 0xFF, 0x58, 0x02, 1, 1,  // too short: ignored
                                                   EOT0, EOT1, EOT2, EOT3})}));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->timeSignatures.size(), 1u);
  EXPECT_EQ(r->timeSignatures[0].numerator, 6);
  // The denominator is stored as a power of two: 3 means eighths, so this is 6/8.
  EXPECT_EQ(r->timeSignatures[0].denominatorPower, 3);
  // The second signature has 2 data bytes instead of 4, so it is left out of the list and reported
  // as a warning.
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_NE(r->warnings[0].find("time signature of 2 bytes"), std::string::npos);
}

TEST(MidiRead, ToleratesDamageAPlayerCanLiveWith) {
  // Unknown chunk, a header that counts 3 tracks, a zero tempo, and a last track cut off by the end of the file.
  Bytes f = header(1, 3, 96);
  // The unknown chunk starts right after the 14-byte header, hence byte 14 in its warning; its 10
  // bytes put the next track chunk at 24, and that chunk's tempo status 0xFF at byte 33.
  f.str("XFIH").be32(2).raw({1, 2});
  f.append(track({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, EOT0, EOT1, EOT2, EOT3}).v);
  // Declares 100 bytes but supplies 10: a note on at tick 0, a note off at 0x60, then a delta and
  // status 0x90 with no data bytes, and that last event is dropped.
  f.str("MTrk").be32(100).raw({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x10, 0x90});
  auto r = readMidi(f.v);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->trackCount, 2);
  // The ignored tempo stays in the list as a meta event; the note on at tick 0 follows it (track order).
  ASSERT_EQ(r->events.size(), 3u);
  EXPECT_EQ(r->events[0].kind, MidiEventKind::Meta);
  EXPECT_EQ(r->events[1].word(), 0x643C90u);
  EXPECT_EQ(r->events[2].tick, 0x60u);
  // With the zero tempo ignored, 0x60 = 96 ticks at division 96 take 0.5 s, one quarter at 500000
  // µs.
  EXPECT_EQ(r->events[2].seconds, 0.5);
  // The dropped event's tick does not extend endTick.
  EXPECT_EQ(r->endTick, 0x60u);
  const std::vector<std::string> expected = {
      "unknown chunk 'XFIH' at byte 14 skipped",
      "tempo event of 0 microseconds per quarter note at byte 33 ignored",
      "track 1 declares 100 bytes but the file ends after 10",
      "track 1 is cut off by the end of the file; its last event is dropped",
      "the header declares 3 tracks but the file holds 2",
  };
  EXPECT_EQ(r->warnings, expected);
}

TEST(MidiRead, TheClockStepIsNeverZero) {
  struct Case {
    uint16_t division;
    uint32_t ticksPerClock;
  };
  // Below 24 ticks per quarter the clock comes every tick; SMPTE counts a quarter note as half a second.
  const std::vector<Case> cases = {{96, 4}, {480, 20}, {24, 1}, {47, 1}, {23, 1}, {1, 1}, {0x7FFF, 1365},
                                   {0xE728, 20}, {0xE250, 50}, {0xE301, 1}, {0xE701, 1}};
  for (const auto& c : cases) {
    auto r = readMidi(file(header(0, 1, c.division), {track({EOT0, EOT1, EOT2, EOT3})}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->division.raw, c.division);
    EXPECT_EQ(r->division.ticksPerClock, c.ticksPerClock) << c.division;
  }
}

// Pairs a malformed file with a fragment that its error message must contain; name labels the case
// through SCOPED_TRACE.
struct BadCase {
  const char* name;
  std::vector<uint8_t> file;
  const char* message;
};

TEST(MidiRead, RefusesMalformedFilesWithAClearMessage) {
  Bytes shortHeader;
  shortHeader.str("MThd").be32(6).be16(1);
  Bytes lowHeader;
  lowHeader.str("MThd").be32(4).be16(0).be16(1);
  Bytes longHeader;
  longHeader.str("MThd").be32(60).be16(0).be16(1).be16(96);
  Bytes cut;  // a note on whose second data byte lies beyond a complete track chunk
  // The first track chunk holds only 00 90 60, so the note on's second data byte would have to
  // come from the next chunk's bytes; the reader must stop at the chunk boundary.
  cut.append(header(0, 1, 96).v).append(track({0x00, 0x90, 60}).v).append(track({EOT0, EOT1, EOT2, EOT3}).v);
  // Byte 22 is the first byte after the header (14) and the track chunk header (8), where four
  // bytes of 0x81 with the continuation bit force a fifth; byte 25 is the second 0x90, where the
  // velocity belongs.
  const std::vector<BadCase> cases = {
      {"not midi", Bytes().str("RIFF").zeros(20).v, "not a Standard MIDI File"},
      {"header cut", shortHeader.v, "header length 6 runs past the end of the file"},
      {"header too short", lowHeader.v, "header length 4 is below 6"},
      {"header too long", longHeader.v, "header length 60 runs past the end"},
      {"format 2", file(header(2, 1, 96), {track({EOT0, EOT1, EOT2, EOT3})}), "format 2 (independent sequences)"},
      {"format 7", file(header(7, 1, 96), {track({EOT0, EOT1, EOT2, EOT3})}), "unknown format 7"},
      {"division 0", file(header(0, 1, 0), {track({EOT0, EOT1, EOT2, EOT3})}), "division of 0 ticks"},
      {"smpte rate", file(header(0, 1, 0xE928), {track({EOT0, EOT1, EOT2, EOT3})}), "unknown SMPTE rate of 23"},
      {"smpte zero", file(header(0, 1, 0xE700), {track({EOT0, EOT1, EOT2, EOT3})}), "0 ticks per frame"},
      {"no track", header(0, 1, 96).v, "no 'MTrk' track chunk"},
      {"long vlq", file(header(0, 1, 96), {track({0x81, 0x81, 0x81, 0x81, 0x00, 0x90, 60, 1})}),
       "variable-length number longer than 4 bytes at byte 22"},
      {"long meta length", file(header(0, 1, 96), {track({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})}),
       "variable-length number longer than 4 bytes"},
      {"no running status", file(header(0, 1, 96), {track({0x00, 0x3C, 0x40})}), "data byte 0x3C without a running status"},
      {"status as data", file(header(0, 1, 96), {track({0x00, 0x90, 0x3C, 0x90})}),
       "status byte 0x90 where a data byte of 0x90 belongs at byte 25"},
      {"system common", file(header(0, 1, 96), {track({0x00, 0xF2, 0x00, 0x00})}), "system message 0xF2"},
      {"meta past track", file(header(0, 1, 96), {track({0x00, 0xFF, 0x01, 0x40, 'x'})}),
       "meta event of 64 bytes runs past the end of the track"},
      {"sysex past track", file(header(0, 1, 96), {track({0x00, 0xF0, 0x05, 0x01})}),
       "sysex event of 5 bytes runs past the end of the track"},
      {"event cut", cut.v, "event cut off by the end of the track chunk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = readMidi(c.file);
    ASSERT_FALSE(r.ok());
    // rfind at position 0 checks that every message begins with "MIDI file".
    EXPECT_EQ(r.error().rfind("MIDI file", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
  }
}

TEST(MidiRead, FromDisk) {
  const std::string path = test::tempPath("song.mid");
  ASSERT_TRUE(writeFileBytes(path, file(header(0, 1, 96), {track({0x00, 0x90, 60, 100, EOT0, EOT1, EOT2, EOT3})})).ok());
  auto r = readMidiFile(path);
  ASSERT_TRUE(r.ok()) << r.error();
  // The note on is the only event; end of track is not listed.
  EXPECT_EQ(r->events.size(), 1u);
  // A path that was never written makes readMidiFile fail with a "cannot open" message.
  auto missing = readMidiFile(test::tempPath("absent.mid"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace px::formats
