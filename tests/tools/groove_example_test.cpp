// The groove in examples/: it renders through the command line as the README says, with no MIDI in, and
// the sequencers' bar of two seconds repeats: quiet and loud sixteenths fall where the patterns put them.
#include <gtest/gtest.h>

#include <cmath>

#include "support/plugin_files.h"
#include "tools/px_run.h"

using namespace pxtest;

namespace {

double Rms(const std::vector<float>& s, std::size_t from, std::size_t n) {
  double e = 0;
  for (std::size_t i = from; i < from + n; ++i) e += static_cast<double>(s[i]) * s[i];
  return std::sqrt(e / static_cast<double>(n));
}

}  // namespace

TEST(GrooveExample, RendersTheSequencedBarsOverAndOver) {
  TempFolder dir;
  const PxResult r = RunPx({"render", std::string(PX_SOURCE_DIR) + "/examples/groove.pxt", "-o",
                            dir.file("groove.wav"), "--seconds", "4"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  unsigned rate = 0;
  const auto ch = ReadWavSamples(dir.file("groove.wav"), &rate);
  ASSERT_EQ(ch.size(), 1u);
  ASSERT_EQ(rate, 44100u);
  const std::vector<float>& s = ch[0];
  ASSERT_EQ(s.size(), 4u * 44100);
  float peak = 0;
  for (float v : s) {
    ASSERT_TRUE(std::isfinite(v));
    peak = std::max(peak, std::fabs(v));
  }
  EXPECT_LT(peak, 1.0f);  // below 10 V

  // A sixteenth at 120 BPM is 5512.5 samples; 16 of them make the two-second bar.
  const std::size_t step = 5512;
  const std::size_t bar = 2 * 44100;
  std::vector<double> first, second;
  for (std::size_t k = 0; k < 16; ++k) {
    first.push_back(Rms(s, k * bar / 16, step));
    second.push_back(Rms(s, bar + k * bar / 16, step));
  }
  // Accented kick on step 0, nothing on step 1 (the bass rests, the drums too).
  EXPECT_GT(first[0], 0.05);
  EXPECT_LT(first[1], first[0] / 10);
  EXPECT_LT(first[9], first[8] / 10);
  for (std::size_t k = 0; k < 16; ++k)
    EXPECT_NEAR(second[k], first[k], 0.25 * first[k] + 0.002) << "sixteenth " << k;
}
