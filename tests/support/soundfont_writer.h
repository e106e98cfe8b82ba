// SoundFont 2 files built in code for tests and fuzz seeds: samples, instruments and presets described in
// plain structs, written as editable chunk bodies (so a test can damage one record) and then as a file.
// Written byte by byte without the reader's code, so a layout fault in the reader cannot hide in here.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pxtest {

// Generator operators used by the test banks (the numbers of the SoundFont 2 format).
namespace sfgen {
constexpr uint16_t kStartOffset = 0;
constexpr uint16_t kEndOffset = 1;
constexpr uint16_t kLoopStartOffset = 2;
constexpr uint16_t kLoopEndOffset = 3;
constexpr uint16_t kStartCoarseOffset = 4;
constexpr uint16_t kPan = 17;
constexpr uint16_t kAttackVolEnv = 34;
constexpr uint16_t kDecayVolEnv = 36;
constexpr uint16_t kSustainVolEnv = 37;
constexpr uint16_t kReleaseVolEnv = 38;
constexpr uint16_t kInstrument = 41;
constexpr uint16_t kKeyRange = 43;
constexpr uint16_t kVelRange = 44;
constexpr uint16_t kCoarseTune = 51;
constexpr uint16_t kFineTune = 52;
constexpr uint16_t kSampleId = 53;
constexpr uint16_t kSampleModes = 54;
constexpr uint16_t kRootKey = 58;
constexpr uint16_t kEndOper = 60;
}  // namespace sfgen

// Sample types and loop modes.
constexpr uint16_t kSfMono = 1;
constexpr uint16_t kSfRight = 2;
constexpr uint16_t kSfLeft = 4;
constexpr uint16_t kSfRom = 0x8000;
constexpr uint16_t kSfLoopContinuous = 1;
constexpr uint16_t kSfLoopUntilRelease = 3;
constexpr uint16_t kSfPercussionBank = 128;
// Zero points the format asks for after every sample.
constexpr size_t kSfSampleGap = 46;

// A range generator's amount: low in the low byte, high in the high byte.
inline uint16_t SfRange(unsigned low, unsigned high) { return static_cast<uint16_t>(low | (high << 8)); }

struct SfSampleLayout {
  std::string name;
  std::vector<int16_t> points;
  uint32_t rate = 44100;
  uint8_t rootKey = 60;
  int8_t correction = 0;
  uint16_t type = kSfMono;
  uint16_t link = 0;
  uint32_t loopStart = 0;  // in points from the sample's first point
  uint32_t loopEnd = 0;
};

// A zone: (operator, amount) generators and 5-word modulators, in file order.
struct SfZoneSpec {
  std::vector<std::pair<uint16_t, uint16_t>> generators;
  std::vector<std::array<uint16_t, 5>> modulators;
};

struct SfInstrumentLayout {
  std::string name;
  std::vector<SfZoneSpec> zones;
};

struct SfPresetLayout {
  std::string name;
  uint16_t program = 0;
  uint16_t bank = 0;
  std::vector<SfZoneSpec> zones;
};

struct SoundFontLayout {
  std::string name = "Test Bank";
  std::vector<SfPresetLayout> presets;
  std::vector<SfInstrumentLayout> instruments;
  std::vector<SfSampleLayout> samples;
};

// Chunk bodies by identifier ("ifil", "INAM", "smpl", "phdr" ... "shdr"); a missing entry writes no chunk.
using SfChunks = std::map<std::string, std::vector<uint8_t>>;

namespace sfdetail {
inline void Le16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Le32(std::vector<uint8_t>& b, uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}
inline void Name(std::vector<uint8_t>& b, const std::string& s) {
  for (size_t i = 0; i < 20; ++i) b.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}
inline void Id(std::vector<uint8_t>& b, const std::string& id) { b.insert(b.end(), id.begin(), id.begin() + 4); }
inline void Chunk(std::vector<uint8_t>& out, const std::string& id, const std::vector<uint8_t>& body) {
  Id(out, id);
  Le32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
}
// Bags, generators and modulators of a list of zones; returns nothing, appends to the three bodies.
inline void Zones(const std::vector<SfZoneSpec>& zones, std::vector<uint8_t>& bag, std::vector<uint8_t>& gen,
                  std::vector<uint8_t>& mod) {
  for (const SfZoneSpec& z : zones) {
    Le16(bag, static_cast<uint32_t>(gen.size() / 4));
    Le16(bag, static_cast<uint32_t>(mod.size() / 10));
    for (const auto& [op, amount] : z.generators) {
      Le16(gen, op);
      Le16(gen, amount);
    }
    for (const auto& m : z.modulators) {
      for (uint16_t w : m) Le16(mod, w);
    }
  }
}
}  // namespace sfdetail

// The chunk bodies of a bank, with every terminal record in place.
inline SfChunks BuildSoundFontChunks(const SoundFontLayout& layout) {
  using namespace sfdetail;
  SfChunks c;
  Le16(c["ifil"], 2);
  Le16(c["ifil"], 1);
  auto& inam = c["INAM"];
  inam.assign(layout.name.begin(), layout.name.end());
  inam.push_back(0);
  if (inam.size() & 1) inam.push_back(0);

  auto& smpl = c["smpl"];
  auto& shdr = c["shdr"];
  for (const SfSampleLayout& s : layout.samples) {
    const uint32_t start = static_cast<uint32_t>(smpl.size() / 2);
    for (int16_t p : s.points) Le16(smpl, static_cast<uint16_t>(p));
    for (size_t i = 0; i < kSfSampleGap; ++i) Le16(smpl, 0);
    Name(shdr, s.name);
    Le32(shdr, start);
    Le32(shdr, start + static_cast<uint32_t>(s.points.size()));
    Le32(shdr, start + s.loopStart);
    Le32(shdr, start + s.loopEnd);
    Le32(shdr, s.rate);
    shdr.push_back(s.rootKey);
    shdr.push_back(static_cast<uint8_t>(s.correction));
    Le16(shdr, s.link);
    Le16(shdr, s.type);
  }
  Name(shdr, "EOS");
  shdr.insert(shdr.end(), 26, 0);

  auto& inst = c["inst"];
  auto& ibag = c["ibag"];
  auto& igen = c["igen"];
  auto& imod = c["imod"];
  for (const SfInstrumentLayout& in : layout.instruments) {
    Name(inst, in.name);
    Le16(inst, static_cast<uint32_t>(ibag.size() / 4));
    Zones(in.zones, ibag, igen, imod);
  }
  Name(inst, "EOI");
  Le16(inst, static_cast<uint32_t>(ibag.size() / 4));
  Le16(ibag, static_cast<uint32_t>(igen.size() / 4));
  Le16(ibag, static_cast<uint32_t>(imod.size() / 10));
  igen.insert(igen.end(), 4, 0);
  imod.insert(imod.end(), 10, 0);

  auto& phdr = c["phdr"];
  auto& pbag = c["pbag"];
  auto& pgen = c["pgen"];
  auto& pmod = c["pmod"];
  for (const SfPresetLayout& p : layout.presets) {
    Name(phdr, p.name);
    Le16(phdr, p.program);
    Le16(phdr, p.bank);
    Le16(phdr, static_cast<uint32_t>(pbag.size() / 4));
    Le32(phdr, 0);
    Le32(phdr, 0);
    Le32(phdr, 0);
    Zones(p.zones, pbag, pgen, pmod);
  }
  Name(phdr, "EOP");
  Le16(phdr, 0);
  Le16(phdr, 0);
  Le16(phdr, static_cast<uint32_t>(pbag.size() / 4));
  phdr.insert(phdr.end(), 12, 0);
  Le16(pbag, static_cast<uint32_t>(pgen.size() / 4));
  Le16(pbag, static_cast<uint32_t>(pmod.size() / 10));
  pgen.insert(pgen.end(), 4, 0);
  pmod.insert(pmod.end(), 10, 0);
  return c;
}

// A file from chunk bodies: RIFF "sfbk" with the INFO, sdta and pdta lists in the format's order.
inline std::vector<uint8_t> SerializeSoundFont(const SfChunks& chunks) {
  using namespace sfdetail;
  auto list = [&](const std::string& type, std::initializer_list<const char*> ids) {
    std::vector<uint8_t> body;
    Id(body, type);
    for (const char* id : ids) {
      if (auto it = chunks.find(id); it != chunks.end()) Chunk(body, id, it->second);
    }
    std::vector<uint8_t> out;
    Chunk(out, "LIST", body);
    return out;
  };
  std::vector<uint8_t> body;
  Id(body, "sfbk");
  for (const auto& l : {list("INFO", {"ifil", "INAM"}), list("sdta", {"smpl"}),
                        list("pdta", {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"})}) {
    body.insert(body.end(), l.begin(), l.end());
  }
  std::vector<uint8_t> out;
  Chunk(out, "RIFF", body);
  return out;
}

inline std::vector<uint8_t> BuildSoundFont(const SoundFontLayout& layout) {
  return SerializeSoundFont(BuildSoundFontChunks(layout));
}

// Points of a recognisable test sample: `n` points starting at `first`, rising by `step`.
inline std::vector<int16_t> SfRamp(size_t n, int first, int step) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(first + static_cast<int>(i) * step);
  return v;
}

// Sample, instrument and preset indexes of TestSoundFontLayout().
namespace testbank {
enum Sample : uint16_t { kSine, kRight, kLeft, kSoft, kLoud, kHeld, kKick, kSampleCount };
enum Instrument : uint16_t { kMonoInst, kStereoInst, kVelocityInst, kHeldInst, kKickInst, kInstrumentCount };
}  // namespace testbank

// A small bank with one of each feature: a looped mono sample under a global zone, a stereo-linked pair,
// a velocity split, a loop played until release (mode 3), and a percussion preset in bank 128.
// Presets: bank 0 program 0 "Mono", 1 "Stereo", 2 "Velocity", 3 "Held"; bank 128 program 0 "Drums".
inline SoundFontLayout TestSoundFontLayout() {
  using namespace testbank;
  SoundFontLayout s;
  s.samples.resize(kSampleCount);
  s.samples[kSine] = {"Sine", SfRamp(64, -3200, 100), 22050, 69, 0, kSfMono, 0, 16, 48};
  s.samples[kRight] = {"Pad R", SfRamp(40, 1000, 1), 44100, 60, 0, kSfRight, kLeft, 8, 32};
  s.samples[kLeft] = {"Pad L", SfRamp(40, -1000, -1), 44100, 60, 0, kSfLeft, kRight, 8, 32};
  s.samples[kSoft] = {"Soft", SfRamp(20, 100, 1), 32000, 60, -5, kSfMono, 0, 0, 0};
  s.samples[kLoud] = {"Loud", SfRamp(20, 20000, 1), 32000, 60, 5, kSfMono, 0, 0, 0};
  s.samples[kHeld] = {"Held", SfRamp(50, 500, 2), 48000, 72, 0, kSfMono, 0, 10, 30};
  s.samples[kKick] = {"Kick", SfRamp(30, 30000, -1000), 44100, 36, 0, kSfMono, 0, 0, 0};

  using namespace sfgen;
  s.instruments.resize(kInstrumentCount);
  s.instruments[kMonoInst] = {
      "Mono Inst",
      {{{{kAttackVolEnv, static_cast<uint16_t>(-1200)}, {kReleaseVolEnv, 1200}}, {}},
       {{{kKeyRange, SfRange(0, 127)}, {kSampleModes, kSfLoopContinuous}, {kSampleId, kSine}}, {}}}};
  s.instruments[kStereoInst] = {"Stereo Inst",
                                {{{{kSampleModes, kSfLoopContinuous}, {kSampleId, kLeft}}, {}},
                                 {{{kSampleModes, kSfLoopContinuous}, {kSampleId, kRight}}, {}}}};
  s.instruments[kVelocityInst] = {"Velocity Inst",
                                  {{{{kVelRange, SfRange(0, 63)}, {kSampleId, kSoft}}, {}},
                                   {{{kVelRange, SfRange(64, 127)}, {kSampleId, kLoud}}, {}}}};
  s.instruments[kHeldInst] = {"Held Inst", {{{{kSampleModes, kSfLoopUntilRelease}, {kSampleId, kHeld}}, {}}}};
  s.instruments[kKickInst] = {"Kick Inst", {{{{kKeyRange, SfRange(35, 36)}, {kSampleId, kKick}}, {}}}};

  s.presets = {
      {"Mono", 0, 0, {{{{kInstrument, kMonoInst}}, {{{0x0502, 48, 960, 0, 0}}}}}},
      {"Stereo", 1, 0, {{{{kInstrument, kStereoInst}}, {}}}},
      {"Velocity", 2, 0, {{{{kKeyRange, SfRange(48, 72)}, {kInstrument, kVelocityInst}}, {}}}},
      {"Held", 3, 0, {{{{kInstrument, kHeldInst}}, {}}}},
      {"Drums", 0, kSfPercussionBank, {{{{kInstrument, kKickInst}}, {}}}},
  };
  return s;
}

}  // namespace pxtest
