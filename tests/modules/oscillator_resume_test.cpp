// A suspended voice's oscillators turn on in thought: resumed, they play what they would have played had
// they never stopped, so that when a voice is suspended (on the sub-block grid) does not change its sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/oscillators.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

constexpr int kBlock = 96;

// One oscillator, probed; `pauses` gives (from, to) sample times, on block boundaries, during which it is
// suspended. Returns what the probe saw.
template <class Osc>
std::vector<float> Play(const std::vector<std::pair<std::string, std::string>>& values, int samples,
                        const std::vector<std::pair<int, int>>& pauses) {
  TestEngine e(44100.0, kBlock);
  auto* osc = e.add<Osc>();
  ug_probe* probe = e.probe(osc, "Audio Out");
  for (const auto& [name, text] : values) e.set(osc, name, text);
  e.setDefaults(osc);
  e.start();
  for (int t = 0; t < samples; t += kBlock) {
    for (const auto& [from, to] : pauses) {
      if (t == from) osc->Suspend();
      if (t == to) osc->Resume();
    }
    e.run(kBlock);
  }
  return probe->samples;
}

template <class Osc>
void ExpectSameOutsidePauses(const std::vector<std::pair<std::string, std::string>>& values,
                             const std::vector<std::pair<int, int>>& pauses, float tolerance = 0.f) {
  const int n = 60 * kBlock;
  const std::vector<float> steady = Play<Osc>(values, n, {});
  const std::vector<float> paused = Play<Osc>(values, n, pauses);
  ASSERT_EQ(steady.size(), paused.size());
  int checked = 0;
  for (int i = 0; i < n; ++i) {
    bool inPause = false;
    for (const auto& [from, to] : pauses) inPause = inPause || (i >= from && i < to);
    if (inPause) continue;
    ASSERT_NEAR(steady[static_cast<std::size_t>(i)], paused[static_cast<std::size_t>(i)], tolerance) << "sample " << i;
    ++checked;
  }
  EXPECT_GT(checked, n / 3);
}

TEST(OscillatorResume, PicksUpWhereItWouldHaveBeen) {
  // Pauses of odd lengths, short and long (the phase wraps many times).
  const std::vector<std::pair<int, int>> pauses = {
      {5 * kBlock, 6 * kBlock}, {10 * kBlock, 17 * kBlock}, {25 * kBlock, 52 * kBlock}};
  for (const char* waveform : {"0", "1", "3", "4", "5"}) {
    SCOPED_TRACE(std::string("waveform ") + waveform);
    ExpectSameOutsidePauses<ug_oscillator2>({{"Waveform", waveform}, {"Pitch", "6.37"}}, pauses);
  }
  // Pink noise runs its filters over the last samples it slept through: the same up to rounding.
  ExpectSameOutsidePauses<ug_oscillator2>({{"Waveform", "6"}}, pauses, 1e-6f);
  // Two waves alternate cycle by cycle: the slot it resumes in follows the cycles it slept through. Its DC
  // blocker (a 7 Hz low pass of the wave) keeps the value it slept with: an offset of up to about 1 V that
  // fades, where a wrong phase or slot is off by up to the whole 10 V swing.
  for (const char* pitch : {"3.1", "5.77", "8.2"}) {
    SCOPED_TRACE(std::string("phase distortion at ") + pitch);
    ExpectSameOutsidePauses<ug_oscillator_pd>({{"Wave1", "1"}, {"Wave2", "5"}, {"Pitch", pitch}}, pauses, 0.12f);
  }
}

TEST(OscillatorResume, NoiseJumpsAheadAsManyStepsAsItSlept) {
  for (std::uint32_t seed : {0u, 1u, 0x9E3779B9u}) {
    std::uint32_t s = seed;
    for (std::uint32_t steps = 0; steps <= 70000; ++steps) {
      if (steps % 997 == 0 || steps < 5) {
        ASSERT_EQ(osc::AdvanceNoise(seed, steps), s) << steps;
      }
      s = osc::NextNoise(s);
    }
  }
}

}  // namespace
