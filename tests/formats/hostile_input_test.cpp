// Damaged files of every kind: each reader must answer with a value that keeps its own invariants or with
// an error message, for every truncation and for many seeded mutations of a valid file. Run under the
// address sanitizer (PX_ASAN) this also proves that no read leaves the input.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "formats/bmp.h"
#include "formats/byte_builder.h"
#include "formats/midi_file.h"
#include "formats/soundfont.h"
#include "formats/vst_preset.h"
#include "formats/wav.h"
#include "support/soundfont_writer.h"

namespace px::formats {
namespace {

using test::Bytes;

// Returns an empty string when the outcome is acceptable, else what is wrong.
using Check = std::function<std::string(std::span<const uint8_t>)>;

// A failure is acceptable only if its message is not empty and starts with the file-kind prefix.
template <class T>
std::string checkError(const Result<T>& r, const char* prefix) {
  if (r.error().empty()) return "failure without a message";
  if (r.error().rfind(prefix, 0) != 0) return "message without the file kind: " + r.error();
  return {};
}

std::string checkWav(std::span<const uint8_t> f) {
  auto r = readWav(f);
  if (!r) return checkError(r, "WAV file: ");
  const WavInfo& i = r->info;
  // There must be at least one channel, and the list must hold as many channels as the header
  // declares.
  if (r->channels.size() != i.channels || i.channels == 0) return "channel count";
  for (const auto& c : r->channels) {
    if (c.size() != i.frameCount) return "channel length";
  }
  // The frame count times the block size must equal the data size, and the data range must lie
  // inside the input.
  if (i.frameCount * i.blockAlign != i.dataBytes || i.dataOffset + i.dataBytes > f.size()) return "data range";
  return {};
}

std::string checkMidi(std::span<const uint8_t> f) {
  auto r = readMidi(f);
  // This prefix has no colon, unlike the other kinds.
  if (!r) return checkError(r, "MIDI file");
  uint64_t tick = 0;
  double seconds = 0;
  for (const auto& e : r->events) {
    // Both tick and seconds must never decrease from one event to the next, and no event may come
    // after endTick.
    if (e.tick < tick || e.seconds < seconds) return "events out of order";
    if (e.tick > r->endTick) return "event after the end";
    tick = e.tick;
    seconds = e.seconds;
  }
  if (r->trackCount == 0) return "no tracks";
  return {};
}

// Everything the reader promises a player: indexes that hold, sample ranges inside the data.
std::string checkSoundFont(std::span<const uint8_t> f) {
  auto r = readSoundFont(f);
  if (!r) return checkError(r, "SoundFont file: ");
  const SoundFont& sf = r.value();
  const size_t points = sf.pointCount();
  for (const Sf2Sample& s : sf.samples) {
    if (!s.usable) continue;
    // A usable sample must have a non-empty range inside the sample points and a rate that is not
    // 0.
    if (!(s.start < s.end && s.end <= points) || s.sampleRate == 0) return "usable sample out of range";
    if (s.loopValid && !(s.start <= s.loopStart && s.loopStart < s.loopEnd && s.loopEnd <= s.end)) return "loop";
    if (s.stereo()) {
      // A stereo partner must exist and be usable, and its start plus this sample's length must
      // stay inside the points.
      if (s.pair >= sf.samples.size() || !sf.samples[s.pair].usable) return "pair";
      const Sf2Sample& o = sf.samples[s.pair];
      if (uint64_t{o.start} + (s.end - s.start) > points) return "pair too short";
    }
    // The play range for a fixed set of offsets must stay inside the sample. Shifted by
    // pairOffset, it must also stay inside the points.
    const Sf2PlayRange pr = sf.playRange(s, {-5, 7, 3, -2}, s.stereo() ? &sf.samples[s.pair] : nullptr);
    if (!(s.start <= pr.start && pr.start < pr.end && pr.end <= s.end)) return "play range";
    if (pr.pairOffset + pr.end > static_cast<int64_t>(points) || pr.pairOffset + pr.start < 0) return "pair range";
    // The interpolation taps at both ends are readable (the sanitizer checks the reads).
    volatile int sum = sf.samplePoints()[static_cast<ptrdiff_t>(pr.start) - 3] + sf.samplePoints()[pr.end + 3];
    (void)sum;
  }
  // Each generator must be a known one. The zone's last-type generator (Instrument for presets,
  // SampleId for instruments) may only come last, and its amount must index an existing entry.
  auto zonesOk = [](const std::vector<Sf2Zone>& zones, Sf2Gen last, size_t limit) {
    for (const Sf2Zone& z : zones) {
      for (size_t i = 0; i < z.generators.size(); ++i) {
        const Sf2Generator& g = z.generators[i];
        if (g.oper >= kSf2GeneratorCount) return false;
        if (g.gen() == last && (i + 1 != z.generators.size() || g.amount >= limit)) return false;
      }
    }
    return true;
  };
  for (const Sf2Preset& p : sf.presets) {
    if (!zonesOk(p.zones, Sf2Gen::Instrument, sf.instruments.size())) return "preset zone";
  }
  for (const Sf2Instrument& in : sf.instruments) {
    if (!zonesOk(in.zones, Sf2Gen::SampleId, sf.samples.size())) return "instrument zone";
    for (const Sf2Zone& z : in.zones) {
      // A sample named by a zone must be playable or marked as ROM.
      if (!z.generators.empty() && z.generators.back().gen() == Sf2Gen::SampleId) {
        const Sf2Sample& s = sf.samples[z.generators.back().amount];
        if (!s.usable && !s.rom()) return "zone names a sample that cannot be played";
      }
    }
  }
  // At most kMaxWarnings + 1 warnings may be kept.
  if (sf.warnings.size() > SoundFont::kMaxWarnings + 1) return "warnings";
  return {};
}

std::string checkBmp(std::span<const uint8_t> f) {
  auto r = readBmp(f);
  if (!r) return checkError(r, "BMP file: ");
  // Width and height must not be 0, and the buffer must hold exactly 4 bytes per pixel.
  if (r->width == 0 || r->height == 0 || r->rgba.size() != size_t{r->width} * r->height * 4) return "pixel buffer";
  return {};
}

std::string checkVst(std::span<const uint8_t> f) {
  auto r = readVstPreset(f);
  if (!r) return checkError(r, "VST preset file: ");
  // Names are at most 28 bytes with no NUL inside.
  auto nameOk = [](const VstProgram& p) { return p.name.size() <= 28 && p.name.find('\0') == std::string::npos; };
  if (auto* b = std::get_if<VstBank>(&r.value())) {
    // A bank that is not opaque must hold exactly programCount programs, and its current program
    // must lie between 0 and 127.
    if (!b->opaque && b->programs.size() != static_cast<size_t>(b->programCount)) return "program count";
    if (b->currentProgram < 0 || b->currentProgram > 127) return "current program";
    for (const auto& p : b->programs) {
      if (!nameOk(p) || p.params.size() != static_cast<size_t>(p.paramCount)) return "program";
    }
  } else if (!nameOk(std::get<VstProgram>(r.value()))) {
    return "name";
  }
  return {};
}

// Every prefix, then seeded mutations: byte changes, extreme 32-bit fields, insertions and deletions.
void hammer(const std::vector<uint8_t>& seed, const Check& check, int mutations) {
  ASSERT_EQ(check(seed), "") << "the seed itself";
  // Tries every proper prefix, from 0 bytes up to one byte short of the seed.
  for (size_t n = 0; n < seed.size(); ++n) {
    const std::string e = check(std::span(seed).first(n));
    ASSERT_EQ(e, "") << "prefix of " << n << " bytes";
  }
  // The fixed seed makes each run the same, so the mutation number in a failure identifies the
  // file again.
  std::mt19937 rng(12345);
  const uint32_t extremes[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE};
  for (int m = 0; m < mutations; ++m) {
    std::vector<uint8_t> f = seed;
    // Each mutation makes 1 to 4 edits. The loop stops early if deletions empty the file.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits && !f.empty(); ++k) {
      const size_t at = rng() % f.size();
      switch (rng() % 5) {
        case 0: f[at] = static_cast<uint8_t>(rng()); break;
        case 1: f[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 2: {
          const uint32_t v = extremes[rng() % std::size(extremes)];
          const bool big = rng() % 2;
          // Writes up to four bytes of the extreme value, big- or little-endian, cut off at the
          // end of the file.
          for (size_t i = 0; i < 4 && at + i < f.size(); ++i) {
            f[at + i] = static_cast<uint8_t>(big ? v >> (8 * (3 - i)) : v >> (8 * i));
          }
          break;
        }
        case 3: f.insert(f.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
        case 4: f.erase(f.begin() + static_cast<long>(at)); break;
      }
    }
    const std::string e = check(f);
    ASSERT_EQ(e, "") << "mutation " << m;
  }
}

TEST(HostileInput, Wav) {
  std::vector<std::vector<float>> ch = {{0.5f, -0.5f, 0.25f}, {0.1f, 0.2f, 0.3f}};
  Bytes smpl;
  // The chunk body is 28 + 4 + 12 + 4 + 4 + 8 = 60 bytes, matching its size field.
  smpl.str("smpl").le32(60).zeros(28).le32(1).zeros(12).le32(1).le32(2).zeros(8);
  for (auto format : {WavWriteFormat::Pcm16, WavWriteFormat::Pcm24, WavWriteFormat::Float32}) {
    auto f = encodeWav(ch, 8000, format);
    ASSERT_TRUE(f.ok());
    // Put an extra chunk in front of the data so that chunk walking is exercised.
    std::vector<uint8_t> seed = f.value();
    seed.insert(seed.begin() + 36, smpl.v.begin(), smpl.v.end());
    // Updates the RIFF size field at byte 4 so that it counts the inserted chunk.
    seed[4] = static_cast<uint8_t>(seed.size() - 8);
    hammer(seed, checkWav, 4000);
  }
}

TEST(HostileInput, Midi) {
  Bytes f;
  // A format-1 file with 2 tracks at 96 ticks per quarter note. The track lengths of 19 and 24
  // match the byte lists that follow.
  f.str("MThd").be32(6).be16(1).be16(2).be16(96);
  // A tempo event, a time signature and end of track.
  f.str("MTrk").be32(19).raw({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8,
                              0x00, 0xFF, 0x2F, 0x00});
  // A note-on, a second note under running status, a sysex, a program change on channel 2, a
  // note-off after the two-byte delta 83 60 (3 × 128 + 96 = 480 ticks), then end of track.
  f.str("MTrk").be32(24).raw({0x00, 0x90, 60, 100, 0x60, 62, 90, 0x81, 0x00, 0xF0, 0x02, 0x7E, 0xF7,
                              0x00, 0xC1, 5, 0x83, 0x60, 0x80, 60, 0, 0xFF, 0x2F, 0x00});
  hammer(f.v, checkMidi, 6000);
}

TEST(HostileInput, SoundFont) {
  hammer(pxtest::BuildSoundFont(pxtest::TestSoundFontLayout()), checkSoundFont, 6000);
}

TEST(HostileInput, Bmp) {
  std::vector<uint8_t> rgba(3 * 2 * 4, 0x55);
  auto f24 = encodeBmp24(3, 2, rgba);
  ASSERT_TRUE(f24.ok());
  hammer(f24.value(), checkBmp, 4000);
  // A paletted 4-bit image: exercises palette and bit unpacking.
  Bytes p;
  // 14 + 40 header bytes, 16 palette entries of 4 bytes (64) and 2 rows of 4 bytes (8) give a
  // 126-byte file, with pixels starting at 118.
  p.str("BM").le32(14 + 40 + 64 + 8).le32(0).le32(14 + 40 + 64);
  p.le32(40).le32(3).le32(2).le16(1).le16(4).le32(0).le32(8).le32(0).le32(0).le32(16).le32(0);
  for (int i = 0; i < 16; ++i) p.raw({unsigned(i), unsigned(i) * 2, unsigned(i) * 3, 0});
  p.raw({0x12, 0x30, 0, 0, 0xF0, 0x70, 0, 0});
  hammer(p.v, checkBmp, 4000);
}

TEST(HostileInput, VstPresets) {
  // A bank of two identical programs, each with two parameters, then a single opaque program with
  // a 5-byte chunk.
  VstBank bank;
  bank.version = 2;
  bank.currentProgram = 1;
  VstProgram a;
  a.name = "A";
  a.params = {0.1f, 0.2f};
  bank.programs = {a, a};
  auto fxb = encodeVstBank(bank);
  ASSERT_TRUE(fxb.ok());
  hammer(fxb.value(), checkVst, 4000);
  VstProgram chunk;
  chunk.opaque = true;
  chunk.name = "C";
  chunk.chunk = {1, 2, 3, 4, 5};
  auto fxp = encodeVstProgram(chunk);
  ASSERT_TRUE(fxp.ok());
  hammer(fxp.value(), checkVst, 4000);
}

}  // namespace
}  // namespace px::formats
