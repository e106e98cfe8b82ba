// The demo in examples/: its MIDI file is what the generator below makes, its patch builds, and it renders to
// audible, finite sound through the command line (as scripts/run-demo.sh does).
#include <gtest/gtest.h>

#include <cmath>

#include "support/plugin_files.h"
#include "tools/px_run.h"

using namespace pxtest;

namespace {

// Four bars at 120 bpm (480 ticks a quarter): a rising phrase, then a held chord that slows down.
std::vector<std::uint8_t> demoMidi() {
  const std::uint16_t q = 480;
  std::vector<MidiNote> notes;
  const std::uint8_t phrase[] = {57, 60, 64, 67, 69, 67, 64, 60};
  for (std::uint32_t i = 0; i < 8; ++i) notes.push_back({i * q / 2, q / 2 - 20, phrase[i], 100});
  const std::uint8_t bass[] = {45, 45, 41, 43};
  for (std::uint32_t i = 0; i < 4; ++i) notes.push_back({4 * q + i * q, q - 40, bass[i], 90});
  for (std::uint8_t k : {57, 60, 64, 69}) notes.push_back({8 * q, 4 * q, k, 80});
  return MakeMidiFile(q, {{0, 500000}, {12 * q, 600000}}, notes, 16 * q);
}

}  // namespace

TEST(DemoFiles, TheMidiFileIsTheGeneratorsOutput) {
  EXPECT_EQ(ReadBytes(std::string(PX_SOURCE_DIR) + "/examples/demo.mid"), demoMidi())
      << "examples/demo.mid differs from demoMidi() in " << __FILE__;
}

TEST(DemoFiles, TheDemoRendersAudibleFiniteSound) {
  TempFolder dir;
  const PxResult r = RunPx({"render", std::string(PX_SOURCE_DIR) + "/examples/demo.pxt", "--midi",
                            std::string(PX_SOURCE_DIR) + "/examples/demo.mid", "-o", dir.file("demo.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  unsigned rate = 0;
  const auto ch = ReadWavSamples(dir.file("demo.wav"), &rate);
  ASSERT_EQ(ch.size(), 1u);
  EXPECT_EQ(rate, 44100u);
  // 16 quarters: 12 at 120 bpm and 4 at 100 bpm, plus the default second of tail.
  EXPECT_EQ(ch[0].size(), static_cast<std::size_t>(12 * 22050 + 4 * 26460 + 44100));
  double energy = 0;
  float peak = 0;
  for (float v : ch[0]) {
    ASSERT_TRUE(std::isfinite(v));
    energy += static_cast<double>(v) * v;
    peak = std::max(peak, std::fabs(v));
  }
  EXPECT_GT(std::sqrt(energy / static_cast<double>(ch[0].size())), 0.01);
  EXPECT_LT(peak, 4.0f);
}
