/*
 * Runs the px tool in a shell, with its output and errors sent to files in a temporary folder and
 * its input from /dev/null, and returns the exit status together with both texts. It also holds
 * helpers that read and write whole files, build a two-track MIDI file from tempos and notes, and
 * read the channels of a WAV file. MakeMidiFile writes the file header and hands each track's
 * events, ordered by tick, to track(), which turns them into delta times.
 */
#include "tools/px_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "formats/wav.h"
#include "support/plugin_files.h"
#include "test_paths.h"

namespace pxtest {

namespace {
// Wraps the text in single quotes and writes each quote inside it as '\'', so that it's becomes
// 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}
}  // namespace

PxResult RunPx(const std::vector<std::string>& args, const std::string& folder) {
  TempFolder io;
  std::string cmd;
  // The cd happens in the same shell, so relative arguments resolve inside the folder, and because
  // of && px does not run if the cd fails.
  if (!folder.empty()) cmd = "cd " + shellQuote(folder) + " && ";
  cmd += shellQuote(PX_TOOL_PATH);
  for (const std::string& a : args) cmd += " " + shellQuote(a);
  cmd += " >" + shellQuote(io.file("out")) + " 2>" + shellQuote(io.file("err")) + " </dev/null";
  const int status = std::system(cmd.c_str());
  PxResult r;
  // A run that does not end with a normal exit, such as one killed by a signal, reports -1.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadText(io.file("out"));
  r.err = ReadText(io.file("err"));
  return r;
}

// A path that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ReadText(const std::string& path) {
  const auto b = ReadBytes(path);
  return std::string(b.begin(), b.end());
}

namespace {
// Most significant byte first, as MIDI chunk lengths need.
void be32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
}
// Writes a MIDI variable-length number, 7 bits per byte, with 0x80 on every byte but the last. The
// bytes are built low first and pushed in reverse, so 200 becomes 0x81 0x48.
void vlq(std::vector<std::uint8_t>& v, std::uint32_t x) {
  std::uint8_t buf[5];
  int n = 0;
  buf[n++] = x & 0x7F;
  while (x >>= 7) buf[n++] = static_cast<std::uint8_t>(0x80 | (x & 0x7F));
  while (n) v.push_back(buf[--n]);
}
// The multimap keeps events sorted by tick, and events on the same tick stay in the order they
// were inserted.
void track(std::vector<std::uint8_t>& file, const std::multimap<std::uint32_t, std::vector<std::uint8_t>>& events,
           std::uint32_t endTick) {
  std::vector<std::uint8_t> t;
  std::uint32_t now = 0;
  for (const auto& [tick, bytes] : events) {
    vlq(t, tick - now);
    now = tick;
    t.insert(t.end(), bytes.begin(), bytes.end());
  }
  // The end-of-track event comes at endTick, or at the last event if that is later, so the delta
  // never wraps around.
  vlq(t, std::max(endTick, now) - now);
  t.insert(t.end(), {0xFF, 0x2F, 0x00});
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  be32(file, static_cast<std::uint32_t>(t.size()));
  file.insert(file.end(), t.begin(), t.end());
}
}  // namespace

std::vector<std::uint8_t> MakeMidiFile(std::uint16_t tpq, const std::vector<MidiTempo>& tempi,
                                       const std::vector<MidiNote>& notes, std::uint32_t endTick) {
  // Header chunk: length 6, format 1, two tracks, then ticks per quarter.
  std::vector<std::uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2};
  f.push_back(static_cast<std::uint8_t>(tpq >> 8));
  f.push_back(static_cast<std::uint8_t>(tpq));
  std::multimap<std::uint32_t, std::vector<std::uint8_t>> t0, t1;
  // A tempo meta event carries only the low 24 bits of microseconds per quarter.
  for (const MidiTempo& t : tempi)
    t0.insert({t.tick,
               {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(t.microsPerQuarter >> 16),
                static_cast<std::uint8_t>(t.microsPerQuarter >> 8), static_cast<std::uint8_t>(t.microsPerQuarter)}});
  // Note-offs before note-ons at the same tick, so that a repeated key ends before it starts again.
  for (const MidiNote& n : notes) t1.insert({n.tick + n.length, {0x80, n.key, 0}});
  for (const MidiNote& n : notes) t1.insert({n.tick, {0x90, n.key, n.velocity}});
  // Tempo goes on the first track and notes on the second, and both end at endTick.
  track(f, t0, endTick);
  track(f, t1, endTick);
  return f;
}

// A read failure counts as a non-fatal test failure and returns no channels; rate is set only on
// success and only when a pointer is given.
std::vector<std::vector<float>> ReadWavSamples(const std::string& path, unsigned* rate) {
  auto r = px::formats::readWavFile(path);
  EXPECT_TRUE(r.ok()) << path << ": " << r.error();
  if (!r.ok()) return {};
  if (rate) *rate = r->info.sampleRate;
  return r->channels;
}

}  // namespace pxtest
