/*
 * Parses a version 2 SoundFont bank held in memory into samples, instruments and presets. It also
 * gives players generator defaults, combined address offsets and a sample's playable range.
 * SoundFontParser walks the RIFF layout once, then reads version and name, sample points, sample
 * headers, instruments and presets, in that order; each stage checks its indices against what the
 * previous one built. Refusals throw FormatError, which readSoundFont turns into a failed Result.
 * Problems that spoil only one record drop that record, zone or stereo link with a warning, and
 * warnings past SoundFont::kMaxWarnings are only counted.
 */
#include "formats/soundfont.h"

#include <algorithm>

#include "formats/bytes.h"
#include "formats/riff.h"

namespace px::formats {

namespace {

const char* kWhat = "SoundFont file";

constexpr FourCC kSfbk = makeFourCC("sfbk");
constexpr FourCC kInfo = makeFourCC("INFO");
constexpr FourCC kSdta = makeFourCC("sdta");
constexpr FourCC kPdta = makeFourCC("pdta");
constexpr FourCC kIfil = makeFourCC("ifil");
constexpr FourCC kInam = makeFourCC("INAM");
constexpr FourCC kSmpl = makeFourCC("smpl");

// Record sizes of the hydra chunks.
constexpr size_t kPhdrBytes = 38;
constexpr size_t kBagBytes = 4;
constexpr size_t kModBytes = 10;
constexpr size_t kGenBytes = 4;
constexpr size_t kInstBytes = 22;
constexpr size_t kShdrBytes = 46;
constexpr size_t kNameBytes = 20;
// Byte offsets of the bag index inside a preset header and an instrument header; bagRange reads
// the index of record i and record i + 1 at this offset.
constexpr size_t kPhdrBagAt = 24;  // after name, program and bank
constexpr size_t kInstBagAt = 20;  // after the name
constexpr size_t kIfilBytes = 4;
// The longest INAM chunk read as the bank name; the name also stops at its first NUL.
constexpr size_t kMaxNameChunk = 256;

// Only version 2 has this layout with 16-bit samples (version 3 compresses them).
constexpr uint16_t kVersionMajor = 2;
// Key given to unpitched samples.
constexpr uint8_t kUnpitchedKey = 60;
constexpr uint8_t kHighestKey = 127;

// A zone bounds the players' lists; real banks hold a few tens of thousands.
constexpr size_t kMaxBags = size_t{1} << 20;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// A fixed-size name field: up to the first NUL.
std::string nameField(const uint8_t* p, size_t n) {
  // A field without a NUL yields all n bytes, so a 20-character name keeps every character.
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

std::string quoted(const std::string& name) {
  // Names come from the file, so they pass through printableId before they go into a message.
  return "'" + printableId({reinterpret_cast<const uint8_t*>(name.data()), name.size()}) + "'";
}

}  // namespace

// Reads the chunks into a SoundFont; throws FormatError for refusals, collects warnings for drops.
class SoundFontParser {
 public:
  // The parser only views `file`: the tables and layout point into it, so the span must outlive
  // parse(). parse() moves its result out, so each parser is used once.
  explicit SoundFontParser(std::span<const uint8_t> file) : file_(file) {}

  SoundFont parse() {
    // walkRiff already prefixes its messages with kWhat, so the error is rethrown as it is. Walk
    // warnings go through warn() so they count against the cap.
    auto walked = walkRiff(file_, kWhat);
    if (!walked) throw FormatError(walked.error());
    layout_ = std::move(walked.value());
    for (const std::string& w : layout_.warnings) warn(w);
    if (layout_.form != kSfbk) fail("RIFF form type is '" + fourccText(layout_.form) + "', not 'sfbk'");
    // readSamples needs the point count set by readSampleData. Instrument zones check sample IDs
    // against the samples read, and preset zones check instrument IDs against the instruments
    // read.
    readInfo();
    readSampleData();
    readSamples();
    readInstruments();
    readPresets();
    // The summary bypasses warn(), so it is added even when the list is full. With the cap reached
    // and 5 more dropped, the list ends with "5 more warnings not shown".
    if (suppressed_ > 0) out_.warnings.push_back(std::to_string(suppressed_) + " more warnings not shown");
    return std::move(out_);
  }

 private:
  // A hydra chunk's records, checked whole.
  struct Table {
    std::span<const uint8_t> bytes;
    size_t size = 0;  // record size
    size_t count = 0;
    const char* id = "";
    // at() does no bounds check. Callers keep i below count, which includes the terminal record.
    const uint8_t* at(size_t i) const { return bytes.data() + i * size; }
  };

  [[noreturn]] static void fail(const std::string& m) { throw FormatError(std::string(kWhat) + ": " + m); }

  void warn(std::string m) {
    if (out_.warnings.size() < SoundFont::kMaxWarnings) {
      out_.warnings.push_back(std::move(m));
    } else {
      ++suppressed_;
    }
  }

  // The records of a pdta chunk. A required chunk that is missing, cut off, not a whole number of records or
  // without its terminal record refuses the file; an optional one (modulators) gives an empty table then.
  Table table(const char (&id)[5], size_t recordSize, bool required) {
    // The checks run in a fixed order: missing, then cut, then not a whole number of records, then
    // empty. A size of 0 passes the multiple test and is caught last.
    Table t;
    t.size = recordSize;
    t.id = id;
    const RiffChunk* c = layout_.find(kPdta, makeFourCC(id));
    std::string problem;
    if (!c) {
      problem = "no '" + std::string(id) + "' chunk in the 'pdta' list";
    } else if (c->cut) {
      problem = "the '" + std::string(id) + "' chunk at byte " + std::to_string(c->offset) + " declares " +
                std::to_string(c->declaredSize) + " bytes but only " + std::to_string(c->size) + " remain";
    } else if (c->size % recordSize != 0) {
      problem = "the '" + std::string(id) + "' chunk at byte " + std::to_string(c->offset) + " is " +
                std::to_string(c->size) + " bytes, not a whole number of " + std::to_string(recordSize) +
                "-byte records";
    } else if (c->size == 0) {
      problem =
          "the '" + std::string(id) + "' chunk at byte " + std::to_string(c->offset) + " lacks its terminal record";
    }
    if (!problem.empty()) {
      if (required) fail(problem);
      warn(problem + "; its records are ignored");
      return t;
    }
    // Only the first of duplicate chunks is read, since find() returns the earliest in file order.
    if (layout_.count(kPdta, makeFourCC(id)) > 1) {
      warn("more than one '" + std::string(id) + "' chunk; the first at byte " + std::to_string(c->offset) +
           " is read");
    }
    t.bytes = chunkBytes(file_, *c);
    // count includes the terminal record, so it is at least 1 here and callers treat count - 1
    // records as real. An optional table that failed keeps count 0.
    t.count = t.bytes.size() / recordSize;
    return t;
  }

  void readInfo() {
    // An 'ifil' shorter than 4 bytes is treated as missing. Only the major number is checked; any
    // minor number is accepted.
    if (const RiffChunk* c = layout_.find(kInfo, kIfil); c && c->size >= kIfilBytes) {
      const uint8_t* p = file_.data() + c->dataOffset;
      out_.versionMajor = le16(p);
      out_.versionMinor = le16(p + 2);
      if (out_.versionMajor != kVersionMajor) {
        fail("version " + std::to_string(out_.versionMajor) + "." + std::to_string(out_.versionMinor) +
             " is not supported (only version 2 with 16-bit samples is read)");
      }
    } else {
      warn("no version ('ifil' chunk in the 'INFO' list); read as version 2");
      out_.versionMajor = kVersionMajor;
    }
    if (const RiffChunk* c = layout_.find(kInfo, kInam)) {
      // The walk has already clipped c->size to the data, so the name never reads past the file.
      out_.name = nameField(file_.data() + c->dataOffset, std::min<uint64_t>(c->size, kMaxNameChunk));
    }
  }

  void readSampleData() {
    const RiffChunk* c = layout_.find(kSdta, kSmpl);
    if (!c) fail("no sample data ('smpl' chunk in the 'sdta' list)");
    if (c->cut) {
      warn("the sample data at byte " + std::to_string(c->offset) + " declares " + std::to_string(c->declaredSize) +
           " bytes but only " + std::to_string(c->size) + " remain; samples beyond them are dropped");
    }
    auto bytes = chunkBytes(file_, *c);
    // The odd trailing byte is left out by the division that follows.
    if (bytes.size() % 2 != 0) warn("the sample data ends with half a sample point; it is ignored");
    const size_t n = bytes.size() / 2;
    std::vector<int16_t>& pts = out_.points_;
    // File point i lands at points_[kSf2TapGuard + i], with kSf2TapGuard zero points on each side.
    // Reads up to that many points beyond either end of the data stay inside the vector and see
    // zeros.
    pts.assign(n + 2 * kSf2TapGuard, 0);
    for (size_t i = 0; i < n; ++i) pts[kSf2TapGuard + i] = static_cast<int16_t>(le16(bytes.data() + 2 * i));
  }

  void readSamples() {
    const Table t = table("shdr", kShdrBytes, true);
    const size_t points = out_.pointCount();
    // The vector is sized first so record i is samples[i] even when a sample stays unusable. Link
    // and zone sample IDs therefore remain valid indices.
    out_.samples.resize(t.count - 1);
    for (size_t i = 0; i + 1 < t.count; ++i) {
      const uint8_t* p = t.at(i);
      Sf2Sample& s = out_.samples[i];
      s.name = nameField(p, kNameBytes);
      s.start = le32(p + 20);
      s.end = le32(p + 24);
      s.loopStart = le32(p + 28);
      s.loopEnd = le32(p + 32);
      s.sampleRate = le32(p + 36);
      s.originalPitch = p[40] <= kHighestKey ? p[40] : kUnpitchedKey;
      s.pitchCorrection = static_cast<int8_t>(p[41]);
      s.link = le16(p + 42);
      s.type = le16(p + 44);
      // ROM samples skip the range checks and are never marked usable, but instrument zones may
      // still name them.
      if (s.rom()) continue;
      const std::string what = "sample " + quoted(s.name) + " (record " + std::to_string(i) + ")";
      // A sample needs at least one point, and its end may equal the point count. A sample
      // 0..points is the largest that passes.
      if (!(s.start < s.end && s.end <= points)) {
        warn(what + ": points " + std::to_string(s.start) + ".." + std::to_string(s.end) + " do not lie inside the " +
             std::to_string(points) + " points of sample data; zones using it are dropped");
        continue;
      }
      if (s.sampleRate == 0) {
        warn(what + ": sample rate 0; zones using it are dropped");
        continue;
      }
      s.usable = true;
      // Players keep a loop inside the sample; what is left of it must not be empty.
      s.loopStart = std::max(s.loopStart, s.start);
      s.loopEnd = std::min(s.loopEnd, s.end);
      s.loopValid = s.loopStart < s.loopEnd;
    }
    // Links are checked only after every header is read, because a sample may link to a later
    // record.
    for (size_t i = 0; i < out_.samples.size(); ++i) linkPair(i, points);
  }

  void linkPair(size_t i, size_t points) {
    Sf2Sample& s = out_.samples[i];
    // Samples that are unusable or flagged neither right nor left are left unlinked.
    if (!s.usable || !(s.type & (kSf2RightSample | kSf2LeftSample))) return;
    const std::string what = "sample " + quoted(s.name) + " (record " + std::to_string(i) +
                             "): stereo link to sample " + std::to_string(s.link);
    std::string problem;
    // A link to the sample itself counts as a link to no sample.
    if (s.link >= out_.samples.size() || s.link == i) {
      problem = "which does not exist";
    } else {
      const Sf2Sample& o = out_.samples[s.link];
      // The partner must carry the opposite side flag. fits sums in 64 bits: this sample 0..1000
      // beside a partner at 5000..5500 in 5800 points fails, since 5000 + 1000 > 5800.
      const bool sides = ((s.type & kSf2RightSample) && (o.type & kSf2LeftSample)) ||
                         ((s.type & kSf2LeftSample) && (o.type & kSf2RightSample));
      // One cursor reads both: each must hold as many points as the other from its start.
      const bool fits =
          uint64_t{o.start} + (s.end - s.start) <= points && uint64_t{s.start} + (o.end - o.start) <= points;
      // Only the first problem is reported: an unusable target comes before a wrong side or a
      // short length.
      if (!o.usable) {
        problem = "which cannot be played";
      } else if (!sides) {
        problem = "which is not of the other side";
      } else if (!fits) {
        problem = "which is too short to play beside it";
      }
    }
    if (!problem.empty()) {
      warn(what + ", " + problem + "; played as mono");
      return;
    }
    // Only this sample's pair is set here. The partner gets its own pair when its own link is
    // checked.
    s.pair = s.link;
  }

  // Zones of the bags [begin, end): generators and modulators bounded by their chunks; bags whose index
  // ranges do not hold are dropped, and so are zones that `keep` refuses (it may also trim generators).
  template <class Keep>
  std::vector<Sf2Zone> zones(const Table& bags, const Table& gens, const Table& mods, size_t begin, size_t end,
                             const std::string& owner, Keep keep) {
    std::vector<Sf2Zone> out;
    for (size_t b = begin; b < end; ++b) {
      const std::string where = owner + " zone " + std::to_string(b - begin) + " (bag " + std::to_string(b) + ")";
      // Zone b spans generators from its bag's index up to the next bag's, so indices 4 and 7 give
      // generators 4, 5 and 6. bagRange keeps end below bags.count, so bag b + 1 exists. g1 must
      // stop before the terminal generator record.
      const size_t g0 = le16(bags.at(b)), g1 = le16(bags.at(b + 1));
      if (g0 > g1 || g1 > gens.count - 1) {
        warn(where + ": generators " + std::to_string(g0) + ".." + std::to_string(g1) + " lie outside the " +
             std::to_string(gens.count - 1) + " of the '" + gens.id + "' chunk; the zone is dropped");
        continue;
      }
      Sf2Zone z;
      z.generators.reserve(g1 - g0);
      for (size_t g = g0; g < g1; ++g) {
        const uint8_t* p = gens.at(g);
        const Sf2Generator gen{le16(p), le16(p + 2)};
        // Unknown operators are dropped one by one and counted, so the zone survives. The total is
        // reported once after each section.
        if (gen.oper >= kSf2GeneratorCount) {
          ++unknownGenerators_;
          continue;
        }
        z.generators.push_back(gen);
      }
      // An absent or refused modulator table has count 0, so count - 1 is never taken on it. A bad
      // modulator range keeps the zone without modulators.
      if (mods.count > 0) {
        const size_t m0 = le16(bags.at(b) + 2), m1 = le16(bags.at(b + 1) + 2);
        if (m0 > m1 || m1 > mods.count - 1) {
          warn(where + ": modulators " + std::to_string(m0) + ".." + std::to_string(m1) + " lie outside the " +
               std::to_string(mods.count - 1) + " of the '" + mods.id + "' chunk; they are ignored");
        } else {
          for (size_t m = m0; m < m1; ++m) {
            const uint8_t* p = mods.at(m);
            z.modulators.push_back({le16(p), le16(p + 2), static_cast<int16_t>(le16(p + 4)), le16(p + 6), le16(p + 8)});
          }
        }
      }
      // keep() runs after the whole zone is built, so it can trim generators before the zone is
      // stored.
      if (keep(z, where)) out.push_back(std::move(z));
    }
    return out;
  }

  // Drops the generators after the first `last` operator (they are ignored by rule); returns its index or -1.
  ptrdiff_t trimAfter(Sf2Zone& z, Sf2Gen last, const std::string& where) {
    // For generators KeyRange, Pan, SampleId, X, Y, the zone keeps the first three, 2 ignored
    // generators are reported and 2 is returned. A zone without the operator is left whole.
    for (size_t i = 0; i < z.generators.size(); ++i) {
      if (z.generators[i].gen() != last) continue;
      if (const size_t extra = z.generators.size() - (i + 1); extra > 0) {
        warn(where + ": " + std::to_string(extra) + " generators after its " +
             (last == Sf2Gen::SampleId ? "sampleID" : "instrument") + " generator are ignored");
        z.generators.resize(i + 1);
      }
      return static_cast<ptrdiff_t>(i);
    }
    return -1;
  }

  // [begin, end) of the bags of record i of a header table whose bag index is at `bagAt`.
  bool bagRange(const Table& headers, size_t i, size_t bagAt, const Table& bags, const std::string& what, size_t& begin,
                size_t& end) {
    // A header's zones run from its own bag index to the next header's, so the last real header
    // ends at the terminal record's index. end must not pass the terminal bag, since zones() reads
    // bag b + 1.
    begin = le16(headers.at(i) + bagAt);
    end = le16(headers.at(i + 1) + bagAt);
    if (begin > end || end > bags.count - 1) {
      warn(what + ": zones " + std::to_string(begin) + ".." + std::to_string(end) + " lie outside the " +
           std::to_string(bags.count - 1) + " of the '" + bags.id + "' chunk; it has no zones");
      return false;
    }
    return true;
  }

  void readInstruments() {
    const Table inst = table("inst", kInstBytes, true);
    const Table bags = table("ibag", kBagBytes, true);
    const Table mods = table("imod", kModBytes, false);
    const Table gens = table("igen", kGenBytes, true);
    if (bags.count > kMaxBags) fail("more than " + std::to_string(kMaxBags) + " instrument zones");
    // Instruments are sized up front so record i stays instruments[i]. An instrument whose bag
    // range fails keeps no zones but still exists, so preset references to it stay valid.
    out_.instruments.resize(inst.count - 1);
    for (size_t i = 0; i + 1 < inst.count; ++i) {
      Sf2Instrument& in = out_.instruments[i];
      in.name = nameField(inst.at(i), kNameBytes);
      const std::string what = "instrument " + quoted(in.name) + " (record " + std::to_string(i) + ")";
      size_t begin = 0, end = 0;
      if (!bagRange(inst, i, kInstBagAt, bags, what, begin, end)) continue;
      in.zones = zones(bags, gens, mods, begin, end, what, [&](Sf2Zone& z, const std::string& where) {
        const ptrdiff_t at = trimAfter(z, Sf2Gen::SampleId, where);
        if (at < 0) return true;  // a global zone
        // After trimming, the sampleID generator is the zone's last generator, and its amount is
        // the sample index.
        const uint16_t id = z.generators[static_cast<size_t>(at)].amount;
        if (id >= out_.samples.size()) {
          warn(where + ": sample " + std::to_string(id) + " does not exist; the zone is dropped");
          return false;
        }
        const Sf2Sample& s = out_.samples[id];
        // ROM samples pass even though they are never marked usable. Samples refused for their
        // range or a rate of 0 drop the zone.
        if (!s.usable && !s.rom()) {
          warn(where + ": sample " + std::to_string(id) + " " + quoted(s.name) +
               " cannot be played; the zone is dropped");
          return false;
        }
        return true;
      });
    }
    // The count is reset so the presets report only their own unknown generators.
    if (unknownGenerators_ > 0) {
      warn(std::to_string(unknownGenerators_) + " generators with unknown operators were ignored");
      unknownGenerators_ = 0;
    }
  }

  void readPresets() {
    const Table phdr = table("phdr", kPhdrBytes, true);
    const Table bags = table("pbag", kBagBytes, true);
    const Table mods = table("pmod", kModBytes, false);
    const Table gens = table("pgen", kGenBytes, true);
    if (bags.count > kMaxBags) fail("more than " + std::to_string(kMaxBags) + " preset zones");
    // Presets are appended in record order. One whose bag range fails is still kept with no zones,
    // so the list holds every real record.
    out_.presets.reserve(phdr.count - 1);
    for (size_t i = 0; i + 1 < phdr.count; ++i) {
      const uint8_t* p = phdr.at(i);
      Sf2Preset pr;
      pr.name = nameField(p, kNameBytes);
      pr.program = le16(p + 20);
      pr.bank = le16(p + 22);
      // Bytes 24 and 25 hold the bag index that bagRange reads, so the library field starts at 26.
      pr.library = le32(p + 26);
      pr.genre = le32(p + 30);
      pr.morphology = le32(p + 34);
      const std::string what = "preset " + quoted(pr.name) + " (bank " + std::to_string(pr.bank) + ", program " +
                               std::to_string(pr.program) + ", record " + std::to_string(i) + ")";
      size_t begin = 0, end = 0;
      if (!bagRange(phdr, i, kPhdrBagAt, bags, what, begin, end)) {
        out_.presets.push_back(std::move(pr));
        continue;
      }
      pr.zones = zones(bags, gens, mods, begin, end, what, [&](Sf2Zone& z, const std::string& where) {
        const ptrdiff_t at = trimAfter(z, Sf2Gen::Instrument, where);
        if (at < 0) return true;  // a global zone
        const uint16_t id = z.generators[static_cast<size_t>(at)].amount;
        // Instrument IDs are checked against every instrument record, including those left without
        // zones.
        if (id >= out_.instruments.size()) {
          warn(where + ": instrument " + std::to_string(id) + " does not exist; the zone is dropped");
          return false;
        }
        return true;
      });
      out_.presets.push_back(std::move(pr));
    }
    if (unknownGenerators_ > 0)
      warn(std::to_string(unknownGenerators_) + " generators with unknown operators were ignored");
  }

  std::span<const uint8_t> file_;
  RiffLayout layout_;
  SoundFont out_;
  size_t suppressed_ = 0;
  size_t unknownGenerators_ = 0;
};

int16_t sf2GeneratorDefault(uint16_t oper) {
  constexpr int16_t kFilterOpen = 13500;
  constexpr int16_t kShortestTime = -12000;
  constexpr int16_t kFullRange = 0x7F00;  // low 0, high 127
  constexpr int16_t kUnset = -1;
  constexpr int16_t kSemitoneScale = 100;
  // Operators outside the listed cases, including values past the enum, default to 0.
  switch (static_cast<Sf2Gen>(oper)) {
    case Sf2Gen::InitialFilterFc:
      return kFilterOpen;
    case Sf2Gen::DelayModLfo:
    case Sf2Gen::DelayVibLfo:
    case Sf2Gen::DelayModEnv:
    case Sf2Gen::AttackModEnv:
    case Sf2Gen::HoldModEnv:
    case Sf2Gen::DecayModEnv:
    case Sf2Gen::ReleaseModEnv:
    case Sf2Gen::DelayVolEnv:
    case Sf2Gen::AttackVolEnv:
    case Sf2Gen::HoldVolEnv:
    case Sf2Gen::DecayVolEnv:
    case Sf2Gen::ReleaseVolEnv:
      return kShortestTime;
    case Sf2Gen::KeyRange:
    case Sf2Gen::VelRange:
      return kFullRange;
    case Sf2Gen::Keynum:
    case Sf2Gen::Velocity:
    case Sf2Gen::OverridingRootKey:
      return kUnset;
    case Sf2Gen::ScaleTuning:
      return kSemitoneScale;
    default:
      return 0;
  }
}

Sf2AddressOffsets Sf2AddressOffsets::fromGenerators(std::span<const int16_t, kSf2GeneratorCount> v) {
  auto at = [&](Sf2Gen g) { return int32_t{v[static_cast<size_t>(g)]}; };
  Sf2AddressOffsets o;
  // Each address is the fine offset plus kSf2CoarseUnit times the coarse offset, in 32 bits from
  // 16-bit values. A fine value of -5 with a coarse value of 1 gives kSf2CoarseUnit - 5.
  o.start = at(Sf2Gen::StartAddrsOffset) + kSf2CoarseUnit * at(Sf2Gen::StartAddrsCoarseOffset);
  o.end = at(Sf2Gen::EndAddrsOffset) + kSf2CoarseUnit * at(Sf2Gen::EndAddrsCoarseOffset);
  o.loopStart = at(Sf2Gen::StartloopAddrsOffset) + kSf2CoarseUnit * at(Sf2Gen::StartloopAddrsCoarseOffset);
  o.loopEnd = at(Sf2Gen::EndloopAddrsOffset) + kSf2CoarseUnit * at(Sf2Gen::EndloopAddrsCoarseOffset);
  return o;
}

const Sf2Preset* SoundFont::findPreset(uint16_t bank, uint16_t program) const {
  // The first match in record order wins when a bank repeats a bank and program pair.
  for (const Sf2Preset& p : presets) {
    if (p.bank == bank && p.program == program) return &p;
  }
  return nullptr;
}

Sf2PlayRange SoundFont::playRange(const Sf2Sample& s, const Sf2AddressOffsets& o, const Sf2Sample* partner) const {
  Sf2PlayRange r;
  // Unusable samples, ROM samples included, give the default range.
  if (!s.usable) return r;
  const int64_t first = s.start, last = s.end;
  // start stays inside the sample with at least one point after it, and end stays at least one
  // past start, so each clamp's low never exceeds its high. For a sample 100..200, a start offset
  // of 150 gives 199. A start offset of 0 with an end offset of -150 gives 50, raised to 101.
  const int64_t start = std::clamp(first + o.start, first, last - 1);
  const int64_t end = std::clamp(last + o.end, start + 1, last);
  // The loop is the stored loop moved by its offsets and cut to the played range. An empty result
  // means no loop, and loopStart and loopEnd keep their defaults.
  const int64_t loopStart = std::max<int64_t>(int64_t{s.loopStart} + o.loopStart, start);
  const int64_t loopEnd = std::min<int64_t>(int64_t{s.loopEnd} + o.loopEnd, end);
  r.start = static_cast<uint32_t>(start);
  r.end = static_cast<uint32_t>(end);
  r.loop = loopStart < loopEnd;
  if (r.loop) {
    r.loopStart = static_cast<uint32_t>(loopStart);
    r.loopEnd = static_cast<uint32_t>(loopEnd);
  }
  // Only the checked pair is known to hold enough points beside this sample.
  if (partner && s.stereo() && partner == &samples[s.pair]) r.pairOffset = int64_t{partner->start} - first;
  return r;
}

Result<SoundFont> readSoundFont(std::span<const uint8_t> file) {
  try {
    return SoundFontParser(file).parse();
  } catch (const FormatError& e) {
    // Parser errors already carry kWhat, so the message is passed on unchanged.
    return Result<SoundFont>::failure(e.what());
  } catch (const std::bad_alloc&) {
    return Result<SoundFont>::failure(std::string(kWhat) + ": not enough memory");
  }
}

Result<SoundFont> readSoundFontFile(const std::string& path) {
  // RIFF sizes are 32-bit: no SoundFont is larger.
  constexpr uint64_t kMaxSoundFontBytes = uint64_t{1} << 32;
  // The cap matches the 32-bit RIFF sizes. Read errors come back as readFileBytes worded them,
  // while parse errors get the path in front.
  auto bytes = readFileBytes(path, kMaxSoundFontBytes);
  if (!bytes) return Result<SoundFont>::failure(bytes.error());
  auto r = readSoundFont(bytes.value());
  if (!r) return Result<SoundFont>::failure(path + ": " + r.error());
  return r;
}

}  // namespace px::formats
