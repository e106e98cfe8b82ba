// libFuzzer target: any byte string read as a SoundFont must end as a bank that keeps every promise the reader
// makes to a player (indexes that hold, sample ranges and interpolation taps inside the data) or as a
// refusal with a message; never a crash, a hang or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/soundfont.h"

namespace {

using namespace px::formats;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

// Plays every zone's sample range the way a cursor does: both ends with their taps, both channels.
void touchSample(const SoundFont& sf, const Sf2Sample& s) {
  const Sf2Sample* partner = s.stereo() ? &sf.samples[s.pair] : nullptr;
  for (const Sf2AddressOffsets& o : {Sf2AddressOffsets{}, Sf2AddressOffsets{-70000, 70000, -3, 9},
                                     Sf2AddressOffsets{1 << 30, -(1 << 30), 1 << 30, -(1 << 30)}}) {
    const Sf2PlayRange r = sf.playRange(s, o, partner);
    require(s.start <= r.start && r.start < r.end && r.end <= s.end && r.end <= sf.pointCount());
    require(!r.loop || (r.start <= r.loopStart && r.loopStart < r.loopEnd && r.loopEnd <= r.end));
    int sum = 0;
    for (int64_t at : {int64_t{r.start} - 3, int64_t{r.end} + 4, int64_t{r.start} + r.pairOffset - 3,
                       int64_t{r.end} + r.pairOffset + 4}) {
      require(at >= -static_cast<int64_t>(kSf2TapGuard) && at < static_cast<int64_t>(sf.pointCount() + kSf2TapGuard));
      sum += sf.samplePoints()[at];
    }
    volatile int keep = sum;  // the reads must happen
    (void)keep;
  }
}

void checkZones(const std::vector<Sf2Zone>& zones, Sf2Gen last, size_t limit) {
  for (const Sf2Zone& z : zones) {
    for (size_t i = 0; i < z.generators.size(); ++i) {
      require(z.generators[i].oper < kSf2GeneratorCount);
      if (z.generators[i].gen() == last) require(i + 1 == z.generators.size() && z.generators[i].amount < limit);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto r = readSoundFont(std::span(data, size));
  if (!r) {
    require(r.error().rfind("SoundFont file: ", 0) == 0);
    return 0;
  }
  const SoundFont& sf = r.value();
  require(sf.warnings.size() <= SoundFont::kMaxWarnings + 1);
  for (const Sf2Preset& p : sf.presets) checkZones(p.zones, Sf2Gen::Instrument, sf.instruments.size());
  for (const Sf2Instrument& in : sf.instruments) {
    checkZones(in.zones, Sf2Gen::SampleId, sf.samples.size());
    for (const Sf2Zone& z : in.zones) {
      if (z.generators.empty() || z.generators.back().gen() != Sf2Gen::SampleId) continue;
      const Sf2Sample& s = sf.samples[z.generators.back().amount];
      require(s.usable || s.rom());
      if (s.usable) touchSample(sf, s);
    }
  }
  return 0;
}
