// SoundFont 2 banks: presets, instruments, their zones (generators and modulators), sample headers and the
// 16-bit sample data, read at open time into a self-contained, checked model that a player can index
// without further checks.
//
// Reading rules (what a player may rely on):
// - Every preset and instrument zone lies inside its chunks; every generator's operator is below
//   kSf2GeneratorCount; an instrument generator names an existing instrument, a sampleID an existing sample
//   that is usable or a ROM sample. Generators after a zone's instrument or sampleID generator are dropped
//   (they are ignored by rule), so an instrument or sampleID generator, when present, is its zone's last.
// - A usable sample has 0 <= start < end <= the number of sample points and a sample rate above 0;
//   samplePoints() can be read from kSf2TapGuard points before the first point to kSf2TapGuard points after
//   the last, so interpolation taps around any address from start to end stay inside memory.
// - A sample's loop counts only when start <= loop start < loop end <= end (`loopValid`); an empty or
//   reversed loop plays as no loop.
// - A stereo sample keeps its partner (`pair`) only when the partner exists, is usable, is of the other side
//   and is long enough for one cursor to read both: partner.start + (end - start) <= sample points.
// - ROM samples (type bit 15) are kept without address checks; they cannot be played from this file.
// - Bad records are dropped with a warning saying what and where (a preset or zone whose index range runs
//   outside its chunk, a zone naming a missing instrument or an unusable sample, a stereo link that does not
//   hold); the file is refused when it is not a SoundFont 2 bank, a needed chunk is missing or cut off, a
//   chunk is not a whole number of records, or a chunk lacks its terminal record.
// - Modulators are read and bounded like generators, and not interpreted.
// - The 24-bit extension ("sm24") is ignored: samples play at 16 bits.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/result.h"

namespace px::formats {

// Generator operators of SoundFont 2 (the values stored in generator records).
enum class Sf2Gen : uint16_t {
  StartAddrsOffset = 0,
  EndAddrsOffset = 1,
  StartloopAddrsOffset = 2,
  EndloopAddrsOffset = 3,
  StartAddrsCoarseOffset = 4,
  ModLfoToPitch = 5,
  VibLfoToPitch = 6,
  ModEnvToPitch = 7,
  InitialFilterFc = 8,
  InitialFilterQ = 9,
  ModLfoToFilterFc = 10,
  ModEnvToFilterFc = 11,
  EndAddrsCoarseOffset = 12,
  ModLfoToVolume = 13,
  ChorusEffectsSend = 15,
  ReverbEffectsSend = 16,
  Pan = 17,
  DelayModLfo = 21,
  FreqModLfo = 22,
  DelayVibLfo = 23,
  FreqVibLfo = 24,
  DelayModEnv = 25,
  AttackModEnv = 26,
  HoldModEnv = 27,
  DecayModEnv = 28,
  SustainModEnv = 29,
  ReleaseModEnv = 30,
  KeynumToModEnvHold = 31,
  KeynumToModEnvDecay = 32,
  DelayVolEnv = 33,
  AttackVolEnv = 34,
  HoldVolEnv = 35,
  DecayVolEnv = 36,
  SustainVolEnv = 37,
  ReleaseVolEnv = 38,
  KeynumToVolEnvHold = 39,
  KeynumToVolEnvDecay = 40,
  Instrument = 41,
  KeyRange = 43,
  VelRange = 44,
  StartloopAddrsCoarseOffset = 45,
  Keynum = 46,
  Velocity = 47,
  InitialAttenuation = 48,
  EndloopAddrsCoarseOffset = 50,
  CoarseTune = 51,
  FineTune = 52,
  SampleId = 53,
  SampleModes = 54,
  ScaleTuning = 56,
  ExclusiveClass = 57,
  OverridingRootKey = 58,
};

// Operators at and above this value are not generators of SoundFont 2; the reader drops them.
inline constexpr uint16_t kSf2GeneratorCount = 60;

// Sample points readable before the first and after the last point of the sample data (zeros).
inline constexpr size_t kSf2TapGuard = 8;

// Points added per unit of the coarse address generators.
inline constexpr int32_t kSf2CoarseUnit = 32768;

// Sample type bits.
inline constexpr uint16_t kSf2MonoSample = 1;
inline constexpr uint16_t kSf2RightSample = 2;
inline constexpr uint16_t kSf2LeftSample = 4;
inline constexpr uint16_t kSf2LinkedSample = 8;
inline constexpr uint16_t kSf2RomSample = 0x8000;

// Bank number of percussion presets.
inline constexpr uint16_t kSf2PercussionBank = 128;

// No stereo partner.
inline constexpr uint32_t kSf2NoPair = 0xFFFFFFFF;

// The value a generator has before any zone sets it (the format's defaults).
int16_t sf2GeneratorDefault(uint16_t oper);

// One generator: an operator and its 16-bit amount (signed, unsigned or a low/high byte range).
struct Sf2Generator {
  uint16_t oper = 0;
  uint16_t amount = 0;

  Sf2Gen gen() const { return static_cast<Sf2Gen>(oper); }
  int16_t value() const { return static_cast<int16_t>(amount); }
  uint8_t low() const { return static_cast<uint8_t>(amount & 0xFF); }  // of a key or velocity range
  uint8_t high() const { return static_cast<uint8_t>(amount >> 8); }
};

// One modulator record as stored.
struct Sf2Modulator {
  uint16_t source = 0;
  uint16_t destination = 0;
  int16_t amount = 0;
  uint16_t amountSource = 0;
  uint16_t transform = 0;
};

// A preset or instrument zone: its generators and modulators in file order.
struct Sf2Zone {
  std::vector<Sf2Generator> generators;
  std::vector<Sf2Modulator> modulators;
};

// A preset: program and bank numbers and its zones (a zone without an instrument generator is global).
struct Sf2Preset {
  std::string name;
  uint16_t program = 0;
  uint16_t bank = 0;
  uint32_t library = 0;
  uint32_t genre = 0;
  uint32_t morphology = 0;
  std::vector<Sf2Zone> zones;
};

// An instrument and its zones (a zone without a sampleID generator is global).
struct Sf2Instrument {
  std::string name;
  std::vector<Sf2Zone> zones;
};

// A sample header; addresses are in points from the start of the sample data.
struct Sf2Sample {
  std::string name;
  uint32_t start = 0;
  uint32_t end = 0;  // first point after the sample
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;  // first point after the loop
  uint32_t sampleRate = 0;
  uint8_t originalPitch = 60;  // MIDI key 0..127; "unpitched" (255) and illegal values read as 60
  int8_t pitchCorrection = 0;  // cents
  uint16_t link = 0;           // as stored
  uint16_t type = kSf2MonoSample;
  bool usable = false;         // addresses and rate checked (never for ROM samples)
  bool loopValid = false;      // start <= loopStart < loopEnd <= end
  uint32_t pair = kSf2NoPair;  // index of the checked stereo partner

  bool rom() const { return (type & kSf2RomSample) != 0; }
  bool isLeft() const { return (type & kSf2LeftSample) != 0; }
  bool stereo() const { return pair != kSf2NoPair; }
};

// Sample address offsets of a zone, in points (fine + coarse generators combined).
struct Sf2AddressOffsets {
  int32_t start = 0;
  int32_t end = 0;
  int32_t loopStart = 0;
  int32_t loopEnd = 0;

  // Combines the fine and coarse address generators of a zone's generator values (indexed by operator).
  static Sf2AddressOffsets fromGenerators(std::span<const int16_t, kSf2GeneratorCount> values);
};

// Where a cursor plays a zone, in points, clamped inside the sample so that it needs no further checks.
struct Sf2PlayRange {
  uint32_t start = 0;  // start < end; both 0 when the sample is not usable
  uint32_t end = 0;
  bool loop = false;  // the loop is not empty: start <= loopStart < loopEnd <= end
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;
  int64_t pairOffset = 0;  // second channel's point minus the first's, for a stereo pair
};

// A whole SoundFont bank, self-contained (it keeps no pointer into the file's bytes).
class SoundFont {
 public:
  std::string name;  // the bank name ("INAM"), may be empty
  uint16_t versionMajor = 0;
  uint16_t versionMinor = 0;
  std::vector<Sf2Preset> presets;          // without the terminal record
  std::vector<Sf2Instrument> instruments;  // without the terminal record; indexes as stored
  std::vector<Sf2Sample> samples;          // without the terminal record; indexes as stored
  std::vector<std::string> warnings;       // dropped records, at most kMaxWarnings and a count of the rest

  static constexpr size_t kMaxWarnings = 64;

  // The preset with this bank and program, or null.
  const Sf2Preset* findPreset(uint16_t bank, uint16_t program) const;

  // Sample points: index -kSf2TapGuard .. pointCount() + kSf2TapGuard - 1 is readable.
  const int16_t* samplePoints() const { return points_.data() + kSf2TapGuard; }
  size_t pointCount() const { return points_.size() - 2 * kSf2TapGuard; }

  // The play range of a sample with a zone's address offsets, clamped to the sample's own points (as
  // players do); `partner` (or null) is the sample read by the second channel and must be the sample's pair.
  Sf2PlayRange playRange(const Sf2Sample& sample, const Sf2AddressOffsets& offsets,
                         const Sf2Sample* partner = nullptr) const;

 private:
  friend class SoundFontParser;
  std::vector<int16_t> points_ = std::vector<int16_t>(2 * kSf2TapGuard, 0);
};

// Reads a SoundFont 2 bank held in memory (a file on disk read whole, or one embedded in a patch).
Result<SoundFont> readSoundFont(std::span<const uint8_t> file);

// Reads a SoundFont 2 bank from disk.
Result<SoundFont> readSoundFontFile(const std::string& path);

}  // namespace px::formats
