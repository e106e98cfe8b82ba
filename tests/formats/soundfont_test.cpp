/*
 * Tests the SoundFont 2 reader on a bank built in memory by the support writer. That layout
 * defines the presets, instruments and samples that indices such as kSine and kMonoInst refer to.
 * readSoundFont turns the bytes into presets, instruments and samples, whose zones hold generators
 * and modulators, plus one flat array of 16-bit sample points. playRange then clamps a sample's
 * points by generator offsets. A table of single-chunk edits shows which faults refuse the whole
 * file and which drop only the bad records with a warning. Further tests cover cut files, the
 * warning cap, a bank installed on the system, and reading from disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>

#include "formats/bytes.h"
#include "formats/soundfont.h"
#include "support/soundfont_writer.h"

namespace px::formats {
namespace {

using namespace pxtest::testbank;
namespace gen = pxtest::sfgen;

// Where the test bank's samples lie in the sample data (each is followed by the 46-point gap).
constexpr uint32_t kSineAt = 0, kRightAt = 110, kLeftAt = 196, kKickAt = 510, kBankPoints = 586;

// A failed read is recorded as a test failure, but an empty bank is still returned. Callers then
// fail on their own assertions instead of reaching for a missing value.
SoundFont readBank(const std::vector<uint8_t>& file) {
  auto r = readSoundFont(file);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? std::move(r.value()) : SoundFont{};
}

// Turns a zone's generators into (operator, amount) pairs so a whole zone can be compared in one
// expectation.
std::vector<std::pair<uint16_t, uint16_t>> gens(const Sf2Zone& z) {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (const auto& g : z.generators) out.emplace_back(g.oper, g.amount);
  return out;
}

TEST(SoundFontRead, ReadsEveryPartOfTheTestBank) {
  const SoundFont sf = readBank(pxtest::BuildSoundFont(pxtest::TestSoundFontLayout()));
  // The streamed message is built only when the expectation fails, which is when warnings is not
  // empty, so front() always has an element.
  EXPECT_TRUE(sf.warnings.empty()) << sf.warnings.front();
  EXPECT_EQ(sf.name, "Test Bank");
  EXPECT_EQ(sf.versionMajor, 2);
  EXPECT_EQ(sf.versionMinor, 1);

  ASSERT_EQ(sf.presets.size(), 5u);
  const Sf2Preset* drums = sf.findPreset(pxtest::kSfPercussionBank, 0);
  ASSERT_NE(drums, nullptr);
  EXPECT_EQ(drums->name, "Drums");
  EXPECT_EQ(sf.findPreset(0, 0)->name, "Mono");
  // No bank-0 preset of the test bank has program 4, so the lookup gives null.
  EXPECT_EQ(sf.findPreset(0, 4), nullptr);
  const Sf2Preset* vel = sf.findPreset(0, 2);
  ASSERT_EQ(vel->zones.size(), 1u);
  EXPECT_EQ(gens(vel->zones[0]), (std::vector<std::pair<uint16_t, uint16_t>>{{gen::kKeyRange, pxtest::SfRange(48, 72)},
                                                                             {gen::kInstrument, kVelocityInst}}));
  // low() and high() split the single amount that SfRange(48, 72) packed into the two key bounds.
  EXPECT_EQ(vel->zones[0].generators[0].low(), 48);
  EXPECT_EQ(vel->zones[0].generators[0].high(), 72);
  const auto& mods = sf.findPreset(0, 0)->zones[0].modulators;
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(mods[0].source, 0x0502);
  EXPECT_EQ(mods[0].destination, 48);
  EXPECT_EQ(mods[0].amount, 960);

  // The global zone comes first and keeps its negative amounts.
  ASSERT_EQ(sf.instruments.size(), size_t{kInstrumentCount});
  const Sf2Instrument& mono = sf.instruments[kMonoInst];
  ASSERT_EQ(mono.zones.size(), 2u);
  EXPECT_EQ(mono.zones[0].generators[0].gen(), Sf2Gen::AttackVolEnv);
  // value() reads the 16-bit amount as signed, so the global zone's attack generator gives -1200.
  EXPECT_EQ(mono.zones[0].generators[0].value(), -1200);
  EXPECT_EQ(mono.zones[1].generators.back().gen(), Sf2Gen::SampleId);
  EXPECT_EQ(sf.instruments[kHeldInst].zones[0].generators[0].amount, pxtest::kSfLoopUntilRelease);

  ASSERT_EQ(sf.samples.size(), size_t{kSampleCount});
  const Sf2Sample& sine = sf.samples[kSine];
  EXPECT_EQ(sine.name, "Sine");
  EXPECT_EQ(sine.start, kSineAt);
  EXPECT_EQ(sine.end, kSineAt + 64);
  EXPECT_EQ(sine.loopStart, kSineAt + 16);
  EXPECT_EQ(sine.loopEnd, kSineAt + 48);
  EXPECT_TRUE(sine.usable);
  EXPECT_TRUE(sine.loopValid);
  EXPECT_EQ(sine.sampleRate, 22050u);
  EXPECT_EQ(sine.originalPitch, 69);
  EXPECT_FALSE(sine.stereo());
  EXPECT_EQ(sf.samples[kSoft].pitchCorrection, -5);
  EXPECT_FALSE(sf.samples[kSoft].loopValid);  // 0..0: no loop

  // The stereo pair points at each other, and the sides are told apart.
  EXPECT_EQ(sf.samples[kRight].pair, uint32_t{kLeft});
  EXPECT_EQ(sf.samples[kLeft].pair, uint32_t{kRight});
  EXPECT_TRUE(sf.samples[kLeft].isLeft());
  EXPECT_FALSE(sf.samples[kRight].isLeft());

  // Sample points as written, with readable zero guards on both sides of the data.
  ASSERT_EQ(sf.pointCount(), kBankPoints);
  const int16_t* p = sf.samplePoints();
  EXPECT_EQ(p[kSineAt], -3200);
  EXPECT_EQ(p[kSineAt + 63], -3200 + 63 * 100);
  EXPECT_EQ(p[kLeftAt + 1], -1001);
  // Kick falls from 30000 by 1000 per point, so point 29 is 1000 and point 30 already lies in the
  // gap.
  EXPECT_EQ(p[kKickAt + 29], 30000 - 29 * 1000);
  EXPECT_EQ(p[kKickAt + 30], 0);
  // Reads kSf2TapGuard points before the first sample point and after the last one, so the
  // returned pointer must have that many zero points on each side of the data.
  for (size_t i = 1; i <= kSf2TapGuard; ++i) {
    EXPECT_EQ(p[-static_cast<ptrdiff_t>(i)], 0);
    EXPECT_EQ(p[kBankPoints - 1 + i], 0);
  }
}

TEST(SoundFontRead, GeneratorDefaultsAndAddressOffsets) {
  // Each default is looked up by generator number. The loops group numbers that share a default,
  // and streaming g names the number that fails.
  EXPECT_EQ(sf2GeneratorDefault(8), 13500);
  for (uint16_t g : {21, 23, 25, 26, 27, 28, 30, 33, 34, 35, 36, 38}) EXPECT_EQ(sf2GeneratorDefault(g), -12000) << g;
  EXPECT_EQ(sf2GeneratorDefault(43), 0x7F00);
  EXPECT_EQ(sf2GeneratorDefault(44), 0x7F00);
  for (uint16_t g : {46, 47, 58}) EXPECT_EQ(sf2GeneratorDefault(g), -1) << g;
  EXPECT_EQ(sf2GeneratorDefault(56), 100);
  for (uint16_t g : {0, 17, 37, 48, 53, 54}) EXPECT_EQ(sf2GeneratorDefault(g), 0) << g;

  std::array<int16_t, kSf2GeneratorCount> v{};
  v[0] = 5;
  v[4] = 2;
  v[1] = -3;
  v[12] = -1;
  v[2] = 7;
  v[45] = 1;
  v[3] = -9;
  v[50] = 0;
  // Each address is a fine generator plus a coarse one times 32768. start = v[0] + v[4]*32768 = 5
  // + 65536, and end = v[1] + v[12]*32768 = -3 - 32768. loopStart pairs v[2] with v[45], and
  // loopEnd pairs v[3] with v[50], which is zero here.
  const auto o = Sf2AddressOffsets::fromGenerators(v);
  EXPECT_EQ(o.start, 5 + 2 * 32768);
  EXPECT_EQ(o.end, -3 - 32768);
  EXPECT_EQ(o.loopStart, 7 + 32768);
  EXPECT_EQ(o.loopEnd, -9);
}

TEST(SoundFontRead, PlayRangesStayInsideTheSample) {
  const SoundFont sf = readBank(pxtest::BuildSoundFont(pxtest::TestSoundFontLayout()));
  const Sf2Sample& sine = sf.samples[kSine];  // points 0..64, loop 16..48
  struct Case {
    const char* name;
    Sf2AddressOffsets offsets;
    uint32_t start, end;
    bool loop;
    uint32_t loopStart, loopEnd;
  };
  // Tracing the cases: offsets {4, -8, 2, -2} move the sample 0..64 to 4..56 and the loop 16..48
  // to 18..46. A start past the end is pulled back to 63 so one point stays playable. An end of
  // 64-60=4, which lies before start 10, becomes 11. A loop that ends up empty (36..28) or
  // reversed (56..48) is switched off. An end cut to 44 clips loopEnd from 48 to 44.
  const std::vector<Case> cases = {
      {"as stored", {}, 0, 64, true, 16, 48},
      {"offsets inside", {4, -8, 2, -2}, 4, 56, true, 18, 46},
      {"start before the sample", {-100, 0, 0, 0}, 0, 64, true, 16, 48},
      {"start past the end", {1000, 0, 0, 0}, 63, 64, false, 0, 0},
      {"end past the sample", {0, 1000, 0, 1000}, 0, 64, true, 16, 64},
      {"end before the start", {10, -60, 0, 0}, 10, 11, false, 0, 0},
      {"loop emptied", {0, 0, 20, -20}, 0, 64, false, 0, 0},
      {"loop reversed", {0, 0, 40, 0}, 0, 64, false, 0, 0},
      {"loop clipped by the end", {0, -20, 0, 0}, 0, 44, true, 16, 44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Sf2PlayRange r = sf.playRange(sine, c.offsets);
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.loop, c.loop);
    EXPECT_EQ(r.loopStart, c.loopStart);
    EXPECT_EQ(r.loopEnd, c.loopEnd);
    // pairOffset stays 0 because no partner is passed.
    EXPECT_EQ(r.pairOffset, 0);
  }
  // The second channel is offset only for the checked partner.
  EXPECT_EQ(sf.playRange(sf.samples[kRight], {}, &sf.samples[kLeft]).pairOffset, int64_t{kLeftAt} - kRightAt);
  EXPECT_EQ(sf.playRange(sf.samples[kLeft], {}, &sf.samples[kRight]).pairOffset, int64_t{kRightAt} - kLeftAt);
  EXPECT_EQ(sf.playRange(sf.samples[kRight], {}, &sf.samples[kKick]).pairOffset, 0);
  EXPECT_EQ(sf.playRange(sine, {}, &sf.samples[kLeft]).pairOffset, 0);
}

// Overwrites two bytes of an existing chunk in little-endian order. operator[] does no bounds
// check, so at+1 must lie inside the vector.
void putLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Writes the low half at at and the high half at at+2, giving the four little-endian bytes of a
// 32-bit field.
void putLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  putLe16(b, at, static_cast<uint16_t>(v));
  putLe16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// Offsets of fields inside the records of the hydra chunks.
constexpr size_t kPhdr = 38, kPhdrBag = 24, kBag = 4, kGen = 4, kInst = 22, kInstBag = 20, kShdr = 46;
// Field offsets inside one sample-header record. The tests rewrite the position and rate fields
// with putLe32 and the link and type fields with putLe16.
constexpr size_t kShdrStart = 20, kShdrEnd = 24, kShdrLoopStart = 28, kShdrLoopEnd = 32, kShdrRate = 36, kShdrLink = 42,
                 kShdrType = 44;

// Generator records of the test bank's igen chunk: Mono's global zone (0, 1), its sample zone (2..4),
// Stereo (5..8), Velocity (9..12), Held (13, 14), Kick (15, 16).
constexpr size_t kSineIdGen = 4, kKickIdGen = 16;

// Describes one damaged bank. edit changes named chunks before they are serialized, and check,
// when set, inspects the bank that was still read.
struct Damage {
  const char* name;
  std::function<void(pxtest::SfChunks&)> edit;
  const char* message;                          // the error, or a warning when `check` is given
  std::function<void(const SoundFont&)> check;  // null: the file must be refused
};

TEST(SoundFontRead, DamagedBanksAreRefusedOrLoseTheBadRecords) {
  const std::vector<Damage> damages = {
      {"no presets chunk", [](auto& c) { c.erase("phdr"); }, "no 'phdr' chunk in the 'pdta' list", nullptr},
      {"no sample headers", [](auto& c) { c.erase("shdr"); }, "no 'shdr' chunk in the 'pdta' list", nullptr},
      {"no sample data", [](auto& c) { c.erase("smpl"); }, "no sample data ('smpl' chunk in the 'sdta' list)", nullptr},
      {"partial bag record", [](auto& c) { c["pbag"].push_back(0); }, "the 'pbag' chunk at byte", nullptr},
      {"partial generator record", [](auto& c) { c["igen"].resize(c["igen"].size() - 2); },
       "bytes, not a whole number of 4-byte records", nullptr},
      {"no terminal instrument", [](auto& c) { c["inst"].clear(); }, "the 'inst' chunk at byte", nullptr},
      {"version 3", [](auto& c) { putLe16(c["ifil"], 0, 3); },
       "version 3.1 is not supported (only version 2 with 16-bit samples is read)", nullptr},
      {"version 1", [](auto& c) { putLe16(c["ifil"], 0, 1); }, "version 1.1 is not supported", nullptr},

      {"no version", [](auto& c) { c.erase("ifil"); },
       "no version ('ifil' chunk in the 'INFO' list); read as version 2",
       [](const SoundFont& sf) { EXPECT_EQ(sf.presets.size(), 5u); }},
      {"no modulators", [](auto& c) { c.erase("pmod"); }, "no 'pmod' chunk in the 'pdta' list; its records are ignored",
       [](const SoundFont& sf) {
         // With no 'pmod' chunk, the preset zone keeps its generators and loses only its
         // modulator, so Mono still has its one zone.
         EXPECT_TRUE(sf.findPreset(0, 0)->zones[0].modulators.empty());
         EXPECT_EQ(sf.findPreset(0, 0)->zones.size(), 1u);
       }},
      {"preset bag index past the bags", [](auto& c) { putLe16(c["phdr"], 4 * kPhdr + kPhdrBag, 99); },
       "preset 'Drums' (bank 128, program 0, record 4): zones 99..5 lie outside the 5 of the 'pbag' chunk; it has no "
       "zones",
       [](const SoundFont& sf) {
         // Drums' range runs from the damaged index 99 to the terminal record's 5, which lies
         // outside the 5 bags of 'pbag'.
         EXPECT_TRUE(sf.findPreset(128, 0)->zones.empty());
         // The preset before ends where this one starts: it loses its zones too, and says so.
         EXPECT_TRUE(sf.findPreset(0, 3)->zones.empty());
         EXPECT_EQ(sf.warnings[0],
                   "preset 'Held' (bank 0, program 3, record 3): zones 3..99 lie outside the 5 of the "
                   "'pbag' chunk; it has no zones");
         // Presets before Held keep their own ranges, so Velocity (program 2) still has its zone.
         EXPECT_EQ(sf.findPreset(0, 2)->zones.size(), 1u);
       }},
      {"terminal preset bag index past the bags", [](auto& c) { putLe16(c["phdr"], 5 * kPhdr + kPhdrBag, 6); },
       "preset 'Drums' (bank 128, program 0, record 4): zones 4..6 lie outside the 5 of the 'pbag' chunk",
       [](const SoundFont& sf) { EXPECT_TRUE(sf.findPreset(128, 0)->zones.empty()); }},
      {"preset bag generators past the generators", [](auto& c) { putLe16(c["pbag"], 1 * kBag, 200); },
       "preset 'Mono' (bank 0, program 0, record 0) zone 0 (bag 0): generators 0..200 lie outside the 6 of the 'pgen' "
       "chunk; the zone is dropped",
       [](const SoundFont& sf) {
         // Bag 1's generator index of 200 closes bag 0's range as 0..200, beyond the 6 records of
         // 'pgen'.
         EXPECT_TRUE(sf.findPreset(0, 0)->zones.empty());
         // The next zone starts at the damaged index, so it is dropped too.
         EXPECT_TRUE(sf.findPreset(0, 1)->zones.empty());
         // Bag 2's range starts and ends at indices that were not touched, so program 2 keeps its
         // zone.
         EXPECT_EQ(sf.findPreset(0, 2)->zones.size(), 1u);
       }},
      {"missing instrument", [](auto& c) { putLe16(c["pgen"], 0 * kGen + 2, 77); },
       "preset 'Mono' (bank 0, program 0, record 0) zone 0 (bag 0): instrument 77 does not exist; the zone is dropped",
       [](const SoundFont& sf) { EXPECT_TRUE(sf.findPreset(0, 0)->zones.empty()); }},
      {"terminal instrument named", [](auto& c) { putLe16(c["pgen"], 0 * kGen + 2, kInstrumentCount); },
       "instrument 5 does not exist", [](const SoundFont& sf) { EXPECT_TRUE(sf.findPreset(0, 0)->zones.empty()); }},
      {"instrument bags reversed", [](auto& c) { putLe16(c["inst"], 1 * kInst + kInstBag, 9); },
       "instrument 'Mono Inst' (record 0): zones 0..9 lie outside the 8 of the 'ibag' chunk",
       [](const SoundFont& sf) {
         // Setting Stereo Inst's bag index to 9 makes Mono's range 0..9, too long for the 8 bags,
         // and Stereo's range 9..4, reversed. Each instrument gives one warning.
         EXPECT_TRUE(sf.instruments[kMonoInst].zones.empty());
         ASSERT_EQ(sf.warnings.size(), 2u);
         EXPECT_NE(sf.warnings[1].find("instrument 'Stereo Inst' (record 1): zones 9..4 lie outside"),
                   std::string::npos);
       }},
      {"missing sample", [](auto& c) { putLe16(c["igen"], kSineIdGen * kGen + 2, 99); },
       "instrument 'Mono Inst' (record 0) zone 1 (bag 1): sample 99 does not exist; the zone is dropped",
       [](const SoundFont& sf) {
         // Only the sample zone names the missing sample, so the global zone stays, with
         // AttackVolEnv as its first generator.
         ASSERT_EQ(sf.instruments[kMonoInst].zones.size(), 1u);  // the global zone stays
         EXPECT_EQ(sf.instruments[kMonoInst].zones[0].generators[0].gen(), Sf2Gen::AttackVolEnv);
       }},
      {"terminal sample named", [](auto& c) { putLe16(c["igen"], kKickIdGen * kGen + 2, kSampleCount); },
       "sample 7 does not exist", [](const SoundFont& sf) { EXPECT_TRUE(sf.instruments[kKickInst].zones.empty()); }},
      {"sample end past the data", [](auto& c) { putLe32(c["shdr"], kKick * kShdr + kShdrEnd, kBankPoints + 1); },
       "sample 'Kick' (record 6): points 510..587 do not lie inside the 586 points of sample data; zones using it are "
       "dropped",
       [](const SoundFont& sf) {
         // An end of 587 passes the 586 points, so the sample is unusable. The second warning
         // comes from the Kick instrument dropping its zone.
         EXPECT_FALSE(sf.samples[kKick].usable);
         EXPECT_TRUE(sf.instruments[kKickInst].zones.empty());
         EXPECT_NE(sf.warnings[1].find("sample 6 'Kick' cannot be played; the zone is dropped"), std::string::npos);
         // An unusable sample gives an empty play range, with end 0.
         EXPECT_EQ(sf.playRange(sf.samples[kKick], {}).end, 0u);
       }},
      {"empty sample", [](auto& c) { putLe32(c["shdr"], kKick * kShdr + kShdrEnd, kKickAt); },
       "points 510..510 do not lie inside", [](const SoundFont& sf) { EXPECT_FALSE(sf.samples[kKick].usable); }},
      {"sample rate 0", [](auto& c) { putLe32(c["shdr"], kKick * kShdr + kShdrRate, 0); },
       "sample 'Kick' (record 6): sample rate 0; zones using it are dropped",
       [](const SoundFont& sf) { EXPECT_TRUE(sf.instruments[kKickInst].zones.empty()); }},
      {"sample data cut short", [](auto& c) { c["smpl"].resize(2 * (kKickAt + 10)); },
       "sample 'Kick' (record 6): points 510..540 do not lie inside the 520 points",
       [](const SoundFont& sf) {
         // smpl now holds 2*(510+10) bytes, which is 520 points. Sine at 0..64 still fits, while
         // Kick at 510..540 does not.
         EXPECT_EQ(sf.pointCount(), kKickAt + 10);
         EXPECT_TRUE(sf.samples[kSine].usable);
       }},
      {"half a sample point", [](auto& c) { c["smpl"].push_back(0x7F); },
       "the sample data ends with half a sample point; it is ignored",
       [](const SoundFont& sf) { EXPECT_EQ(sf.pointCount(), kBankPoints); }},
      {"stereo link to nothing", [](auto& c) { putLe16(c["shdr"], kRight * kShdr + kShdrLink, 300); },
       "sample 'Pad R' (record 1): stereo link to sample 300, which does not exist; played as mono",
       [](const SoundFont& sf) {
         // Only the damaged record loses its pair; Left's own link to Right is checked on its own.
         EXPECT_FALSE(sf.samples[kRight].stereo());
         EXPECT_TRUE(sf.samples[kLeft].stereo());  // its own link still holds
       }},
      {"stereo link to itself", [](auto& c) { putLe16(c["shdr"], kRight * kShdr + kShdrLink, kRight); },
       "stereo link to sample 1, which does not exist",
       [](const SoundFont& sf) { EXPECT_FALSE(sf.samples[kRight].stereo()); }},
      {"stereo link to a mono sample", [](auto& c) { putLe16(c["shdr"], kLeft * kShdr + kShdrLink, kKick); },
       "sample 'Pad L' (record 2): stereo link to sample 6, which is not of the other side; played as mono",
       [](const SoundFont& sf) { EXPECT_FALSE(sf.samples[kLeft].stereo()); }},
      {"stereo link to a sample that cannot be played",
       [](auto& c) { putLe32(c["shdr"], kLeft * kShdr + kShdrRate, 0); },
       "sample 'Pad R' (record 1): stereo link to sample 2, which cannot be played; played as mono",
       [](const SoundFont& sf) { EXPECT_FALSE(sf.samples[kRight].stereo()); }},
      {"stereo partner too short to read beside it",
       [](auto& c) {
         // Right (40 points) linked to Kick (30 points, made a left sample) at the very end of the data.
         putLe16(c["shdr"], kRight * kShdr + kShdrLink, kKick);
         // Retyping Kick as a left sample makes the side check pass, so only the length check
         // fails. Cutting the data at 540 leaves 30 points from 510, fewer than the 40 Right
         // needs.
         putLe16(c["shdr"], kKick * kShdr + kShdrType, pxtest::kSfLeft);
         c["smpl"].resize(2 * (kKickAt + 30));
       },
       "sample 'Pad R' (record 1): stereo link to sample 6, which is too short to play beside it; played as mono",
       [](const SoundFont& sf) { EXPECT_FALSE(sf.samples[kRight].stereo()); }},
      {"loop of zero length", [](auto& c) { putLe32(c["shdr"], kSine * kShdr + kShdrLoopEnd, kSineAt + 16); }, nullptr,
       [](const SoundFont& sf) {
         // A loop of zero length is dropped without a warning, and the sample stays usable.
         EXPECT_TRUE(sf.samples[kSine].usable);
         EXPECT_FALSE(sf.samples[kSine].loopValid);
         EXPECT_FALSE(sf.playRange(sf.samples[kSine], {}).loop);
       }},
      {"reversed loop", [](auto& c) { putLe32(c["shdr"], kSine * kShdr + kShdrLoopStart, kSineAt + 60); }, nullptr,
       [](const SoundFont& sf) { EXPECT_FALSE(sf.samples[kSine].loopValid); }},
      {"loop past the end", [](auto& c) { putLe32(c["shdr"], kSine * kShdr + kShdrLoopEnd, 5000); }, nullptr,
       [](const SoundFont& sf) {
         // A loop end past the sample is clipped to the sample end, 64, and the loop is kept,
         // again without a warning.
         EXPECT_TRUE(sf.samples[kSine].loopValid);
         EXPECT_EQ(sf.samples[kSine].loopEnd, kSineAt + 64);
       }},
      {"ROM sample",
       [](auto& c) {
         putLe16(c["shdr"], kKick * kShdr + kShdrType, pxtest::kSfRom | pxtest::kSfMono);
         // A ROM sample whose start lies far past the data is unusable, yet it draws no warning
         // and its zone stays.
         putLe32(c["shdr"], kKick * kShdr + kShdrStart, 0xFFFFFF00);
       },
       nullptr,
       [](const SoundFont& sf) {
         EXPECT_TRUE(sf.samples[kKick].rom());
         EXPECT_FALSE(sf.samples[kKick].usable);
         EXPECT_EQ(sf.instruments[kKickInst].zones.size(), 1u);  // kept, so that a player can report it
       }},
      {"unknown generator", [](auto& c) { putLe16(c["igen"], 0, gen::kEndOper); },
       "1 generators with unknown operators were ignored",
       [](const SoundFont& sf) {
         // Record 0 of 'igen', the attack generator, now carries the end operator. It is dropped
         // and counted, so Mono's global zone keeps only its second generator.
         ASSERT_EQ(sf.instruments[kMonoInst].zones[0].generators.size(), 1u);
         EXPECT_EQ(sf.instruments[kMonoInst].zones[0].generators[0].gen(), Sf2Gen::ReleaseVolEnv);
       }},
      {"generator after the sampleID",
       [](auto& c) {
         // Mono's sample zone ends keyRange, sampleModes, sampleID: swap the last two.
         putLe16(c["igen"], (kSineIdGen - 1) * kGen, gen::kSampleId);
         putLe16(c["igen"], (kSineIdGen - 1) * kGen + 2, kSine);
         putLe16(c["igen"], kSineIdGen * kGen, gen::kSampleModes);
         putLe16(c["igen"], kSineIdGen * kGen + 2, 1);
       },
       "instrument 'Mono Inst' (record 0) zone 1 (bag 1): 1 generators after its sampleID generator are ignored",
       [](const SoundFont& sf) {
         // The sampleModes generator now after the sampleID is dropped, leaving keyRange and
         // sampleID.
         const auto& z = sf.instruments[kMonoInst].zones[1];
         ASSERT_EQ(z.generators.size(), 2u);
         EXPECT_EQ(z.generators.back().gen(), Sf2Gen::SampleId);
       }},
      {"modulators past their chunk", [](auto& c) { putLe16(c["pbag"], 2, 40); },
       "preset 'Mono' (bank 0, program 0, record 0) zone 0 (bag 0): modulators 40..1 lie outside the 1 of the 'pmod' "
       "chunk; they are ignored",
       [](const SoundFont& sf) {
         // Bag 0's modulator index of 40 against bag 1's index of 1 gives a reversed range. The
         // zone stays, with no modulators.
         ASSERT_EQ(sf.findPreset(0, 0)->zones.size(), 1u);
         EXPECT_TRUE(sf.findPreset(0, 0)->zones[0].modulators.empty());
       }},
  };
  // Each case starts from a fresh copy of the chunks, so no edit carries over into the next case.
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    pxtest::SfChunks chunks = pxtest::BuildSoundFontChunks(pxtest::TestSoundFontLayout());
    d.edit(chunks);
    auto r = readSoundFont(pxtest::SerializeSoundFont(chunks));
    if (!d.check) {
      ASSERT_FALSE(r.ok());
      // rfind with position 0 checks that the error starts with the reader's prefix.
      EXPECT_EQ(r.error().rfind("SoundFont file: ", 0), 0u) << r.error();
      EXPECT_NE(r.error().find(d.message), std::string::npos) << r.error();
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    if (d.message) {
      ASSERT_FALSE(r->warnings.empty());
      const bool said = std::any_of(r->warnings.begin(), r->warnings.end(),
                                    [&](const std::string& w) { return w.find(d.message) != std::string::npos; });
      // The streamed warning is built only on failure, and warnings was already asserted not to be
      // empty.
      EXPECT_TRUE(said) << r->warnings[0];
    } else {
      EXPECT_TRUE(r->warnings.empty()) << r->warnings[0];
    }
    d.check(r.value());
  }
}

TEST(SoundFontRead, RefusesFilesThatAreNoBank) {
  auto file = pxtest::BuildSoundFont(pxtest::TestSoundFontLayout());
  // Byte 8 is the first byte of the RIFF form type, after the 4-byte magic and the 4-byte size.
  file[8] = 'X';  // form type
  auto r = readSoundFont(file);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "SoundFont file: RIFF form type is 'Xfbk', not 'sfbk'");

  // Cut anywhere inside the preset data: refused with a message, never read past the end.
  const auto whole = pxtest::BuildSoundFont(pxtest::TestSoundFontLayout());
  // Tries every 7th prefix length, and first(n) hands the reader only n bytes. A prefix is allowed
  // to read successfully, but any refusal must carry the prefix.
  for (size_t n = 0; n < whole.size(); n += 7) {
    auto cut = readSoundFont(std::span(whole).first(n));
    if (cut.ok()) continue;
    EXPECT_EQ(cut.error().rfind("SoundFont file: ", 0), 0u) << cut.error();
  }
  // Cutting the last 10 bytes lands inside the 'shdr' chunk, whose declared size then exceeds the
  // bytes that are left.
  auto last = readSoundFont(std::span(whole).first(whole.size() - 10));
  ASSERT_FALSE(last.ok());
  EXPECT_NE(last.error().find("the 'shdr' chunk at byte"), std::string::npos) << last.error();
  EXPECT_NE(last.error().find("bytes but only"), std::string::npos) << last.error();
}

TEST(SoundFontRead, WarningsAreCapped) {
  pxtest::SoundFontLayout layout = pxtest::TestSoundFontLayout();
  // 100 zones naming a sample that does not exist.
  for (int i = 0; i < 100; ++i) layout.instruments[kKickInst].zones.push_back({{{gen::kSampleId, 999}}, {}});
  // Each of the 100 added zones names sample 999 and is dropped with a warning, which overflows
  // the cap. kMaxWarnings warnings are kept, and one summary line counts the rest.
  const SoundFont sf = readBank(pxtest::BuildSoundFont(layout));
  ASSERT_EQ(sf.warnings.size(), SoundFont::kMaxWarnings + 1);
  EXPECT_EQ(sf.warnings.back(), "36 more warnings not shown");
  // All 100 added zones are dropped, leaving Kick's original zone.
  EXPECT_EQ(sf.instruments[kKickInst].zones.size(), 1u);
}

TEST(SoundFontRead, TheDebianGeneralMidiBank) {
  // Depends on a bank file installed on the system; the test fails, rather than being skipped,
  // when the file is missing.
  const std::string path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing: scripts/setup.sh installs timgm6mb-soundfont";
  auto r = readSoundFontFile(path);
  ASSERT_TRUE(r.ok()) << r.error();
  const SoundFont& sf = r.value();
  EXPECT_TRUE(sf.warnings.empty()) << sf.warnings.front();
  EXPECT_EQ(sf.versionMajor, 2);
  // Every General MIDI program in bank 0, the standard drum kit in bank 128, and nothing more than a few kits.
  for (uint16_t program = 0; program < 128; ++program) {
    const Sf2Preset* p = sf.findPreset(0, program);
    ASSERT_NE(p, nullptr) << "program " << program;
    EXPECT_FALSE(p->zones.empty()) << p->name;
  }
  ASSERT_NE(sf.findPreset(pxtest::kSfPercussionBank, 0), nullptr);
  // 136 is the 128 programs of bank 0 plus 8 other presets.
  EXPECT_EQ(sf.presets.size(), 136u);
  EXPECT_EQ(sf.findPreset(0, 0)->name, "Piano 1");
  EXPECT_EQ(sf.findPreset(0, 40)->name, "Violin");
  for (const Sf2Preset& p : sf.presets) {
    EXPECT_FALSE(p.name.empty());
    // Every name character must be printable ASCII, 0x20..0x7E, so names carry no padding or stray
    // bytes.
    for (char ch : p.name) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << p.name;
  }
  // Every zone leads to a playable sample at a usual rate.
  size_t sampleZones = 0;
  for (const Sf2Instrument& in : sf.instruments) {
    for (const Sf2Zone& z : in.zones) {
      // Only zones that end in a SampleId are sample zones, so global zones are skipped.
      // samples.at throws if the index is out of range.
      if (z.generators.empty() || z.generators.back().gen() != Sf2Gen::SampleId) continue;
      const Sf2Sample& s = sf.samples.at(z.generators.back().amount);
      EXPECT_TRUE(s.usable) << s.name;
      EXPECT_GE(s.sampleRate, 8000u) << s.name;
      EXPECT_LE(s.sampleRate, 96000u) << s.name;
      ++sampleZones;
    }
  }
  EXPECT_GT(sampleZones, 300u);
  EXPECT_GT(sf.pointCount(), 2000000u);
}

TEST(SoundFontRead, FileAndMemoryGiveTheSameBank) {
  const auto bytes = pxtest::BuildSoundFont(pxtest::TestSoundFontLayout());
  // The temporary file is removed right after it is read, so the second read of the same path must
  // fail with "cannot open".
  const std::string path = std::filesystem::temp_directory_path() / "px_formats_test_bank.sf2";
  ASSERT_TRUE(writeFileBytes(path, bytes).ok());
  auto disk = readSoundFontFile(path);
  std::filesystem::remove(path);
  ASSERT_TRUE(disk.ok()) << disk.error();
  EXPECT_EQ(disk->presets.size(), 5u);
  EXPECT_EQ(disk->pointCount(), kBankPoints);
  auto missing = readSoundFontFile(path);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace px::formats
