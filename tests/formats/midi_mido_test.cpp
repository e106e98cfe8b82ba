// MIDI files we write, read by an independent strict reader (Debian's python3-mido): the same events at the
// same ticks, and every track closed by its end-of-track event.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>

#include "formats/byte_builder.h"
#include "formats/bytes.h"
#include "formats/midi_file.h"

namespace px::formats {
namespace {

// Prints "track tick hex-bytes" per message (meta events by type name) as mido reads them.
const char* kDump = R"(
import sys, mido
f = mido.MidiFile(sys.argv[1])
print('type', f.type, 'tracks', len(f.tracks), 'division', f.ticks_per_beat)
for i, track in enumerate(f.tracks):
    tick = 0
    for m in track:
        tick += m.time
        if m.is_meta:
            print(i, tick, 'meta', m.type)
        else:
            print(i, tick, ' '.join('%02x' % b for b in m.bytes()))
)";

std::string runPython(const std::string& file, int& status) {
  const std::string script = test::tempPath("dump_midi.py");
  writeFileBytes(script, std::span(reinterpret_cast<const uint8_t*>(kDump), std::char_traits<char>::length(kDump)));
  // Debian's interpreter, which sees Debian's python3-mido whatever python3 comes first on the path.
  std::FILE* p = popen(("/usr/bin/python3 '" + script + "' '" + file + "' 2>&1").c_str(), "r");
  std::string out;
  if (!p) {
    status = -1;
    return out;
  }
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  status = pclose(p);
  return out;
}

std::string hex(const std::vector<uint8_t>& b) {
  std::string s;
  char t[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(t, sizeof t, "%02x", b[i]);
    s += (i ? " " : "") + std::string(t);
  }
  return s;
}

TEST(MidiMido, TheRecordersFileReadsBackAlike) {
  const std::string path = test::tempPath("mido.mid");
  std::ostringstream want;
  // mido gives an SMPTE division as the signed header field.
  want << "type 0 tracks 1 division " << static_cast<int16_t>(kMidiMillisecondDivision) << "\n";
  {
    MidiStreamWriter w;
    ASSERT_TRUE(w.open(path, kMidiMillisecondDivision).ok());
    struct Msg {
      uint64_t ms;
      std::vector<uint8_t> bytes;
    };
    // Every kind of channel message, a shared millisecond and a delta of several bytes.
    const std::vector<Msg> msgs = {{0, {0x90, 60, 100}},  {0, {0x90, 64, 90}},     {250, {0xB0, 7, 127}},
                                   {251, {0xC0, 12}},     {251, {0xD0, 33}},       {3000, {0xE0, 0x00, 0x40}},
                                   {3001, {0xA0, 60, 5}}, {200000, {0x80, 60, 0}}, {200000, {0x80, 64, 0}}};
    for (const auto& m : msgs) {
      ASSERT_TRUE(w.channel(m.ms, m.bytes[0], m.bytes[1], m.bytes.size() > 2 ? m.bytes[2] : 0).ok());
      want << "0 " << m.ms << " " << hex(m.bytes) << "\n";
    }
    ASSERT_TRUE(w.finish(200500).ok());
  }
  want << "0 200500 meta end_of_track\n";
  int status = 0;
  const std::string got = runPython(path, status);
  ASSERT_EQ(status, 0) << "python3-mido is missing (scripts/setup.sh installs it) or failed: " << got;
  EXPECT_EQ(got, want.str());
}

TEST(MidiMido, EveryTrackOfAFormat1FileEnds) {
  MidiTrackEncoder a, b;
  const uint8_t tempo[3] = {0x07, 0xA1, 0x20};
  ASSERT_TRUE(a.meta(0, 0x51, tempo));
  ASSERT_TRUE(a.end(0));
  ASSERT_TRUE(b.channel(10, 0x95, 1, 2));
  ASSERT_TRUE(b.end(20));
  auto bytes = encodeMidiFile(1, 480, {a.takeBytes(), b.takeBytes()});
  ASSERT_TRUE(bytes.ok());
  const std::string path = test::tempPath("mido1.mid");
  ASSERT_TRUE(writeFileBytes(path, bytes.value()).ok());
  int status = 0;
  const std::string got = runPython(path, status);
  ASSERT_EQ(status, 0) << got;
  EXPECT_EQ(got,
            "type 1 tracks 2 division 480\n"
            "0 0 meta set_tempo\n0 0 meta end_of_track\n"
            "1 10 95 01 02\n1 20 meta end_of_track\n");
}

}  // namespace
}  // namespace px::formats
