// What a patch plays does not hang on the host's block size: the demo rendered at block sizes that give
// other sub-block sizes (512 runs sub-blocks of 128, 640 of 80, 7 of 7) sounds the same to within
// rounding and the few filter states a suspended voice keeps, and block sizes with the same sub-block
// size give the same samples.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/plugin_files.h"
#include "test_paths.h"
#include "tools/px_run.h"

using namespace pxtest;

namespace {

std::vector<float> Render(const TempFolder& dir, const std::string& midi, int block) {
  const std::string out = dir.file("block" + std::to_string(block) + ".wav");
  const PxResult r = RunPx({"render", std::string(PX_SOURCE_DIR) + "/examples/demo.pxt", "--midi", midi, "-o", out,
                            "--block", std::to_string(block), "--format", "f32"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The channels one after the other.
  std::vector<float> all;
  for (const auto& ch : ReadWavSamples(out)) all.insert(all.end(), ch.begin(), ch.end());
  return all;
}

// The difference's power against the reference's, in dB.
double DifferenceDb(const std::vector<float>& ref, const std::vector<float>& other) {
  double d = 0, r = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    const double e = static_cast<double>(other[i]) - ref[i];
    d += e * e;
    r += static_cast<double>(ref[i]) * ref[i];
  }
  return 10.0 * std::log10(std::max(d, 1e-30) / std::max(r, 1e-30));
}

// Sixteen bars of notes that overlap, repeat and outnumber the voices, so that voices are released,
// suspended, resumed and stolen all through.
std::vector<std::uint8_t> BusyMidi() {
  std::vector<MidiNote> notes;
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (std::uint32_t tick = 0; tick < 16 * 4 * 480; tick += 60 + next(300)) {
    notes.push_back({tick, 30 + next(900), static_cast<std::uint8_t>(40 + next(40)), 60});
  }
  return MakeMidiFile(480, {{0, 500000}}, notes, 17 * 4 * 480);
}

TEST(BlockSize, OtherSubBlocksSoundTheSameAndEqualOnesGiveTheSameSamples) {
  TempFolder dir;
  WriteBytes(dir.file("busy.mid"), BusyMidi());
  for (const std::string& midi : {std::string(PX_SOURCE_DIR) + "/examples/demo.mid", dir.file("busy.mid")}) {
    SCOPED_TRACE(midi);
    const std::vector<float> ref = Render(dir, midi, 512);
    ASSERT_GT(ref.size(), 44100u);
    for (int block : {256, 1024, 4096}) {
      EXPECT_EQ(Render(dir, midi, block), ref) << "block " << block;
    }
    for (int block : {640, 7}) {
      const std::vector<float> other = Render(dir, midi, block);
      ASSERT_EQ(other.size(), ref.size());
      EXPECT_LT(DifferenceDb(ref, other), -40.0) << "block " << block;
    }
  }
}

}  // namespace
