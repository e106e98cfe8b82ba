// "Delay" and "Delay2": plug tables, line length, read position, interpolation, feedback, time
// changes while running.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "modules/delay.h"
#include "plug_table_check.h"
#include "support/engine_fixture.h"
#include "support/test_sources.h"

using namespace px;
using namespace pxtest;
using pxdecl::PlugRow;

namespace {

// An impulse of 1.0 at each given sample, zero elsewhere (also after the end).
std::vector<float> Impulses(std::initializer_list<std::size_t> at, std::size_t length) {
  std::vector<float> v(length + 1, 0.f);
  for (std::size_t i : at) v[i] = 1.f;
  return v;
}

// Samples where the signal is not zero.
std::vector<std::size_t> NonZero(const std::vector<float>& s) {
  std::vector<std::size_t> r;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] != 0.f) r.push_back(i);
  return r;
}

// At 1024 Hz the times below are whole sample counts.
constexpr double kRate = 1024.0;

struct Rig {
  // `modulationWired`: a test wires its own signal into "Modulation".
  Rig(const char* cls, const char* seconds, int block = 64, bool modulationWired = false) : e(kRate, block) {
    delay = static_cast<ug_delay*>(e.addByName(cls));
    source = e.add<ug_func_source>();
    e.connect(source, "Out", delay, "Signal In");
    e.set(delay, "Delay Time (secs)", seconds);
    // The document gives an unwired "Modulation" its default, the top of the range.
    if (!modulationWired) e.set(delay, "Modulation", std::string(cls) == "ug_delay2" ? "10" : "5");
    out = e.probe(delay, "Signal Out");
  }
  TestEngine e;
  ug_delay* delay;
  ug_func_source* source;
  ug_probe* out;
};

}  // namespace

TEST(DelayModule, PlugTablesAreAsDescribed) {
  const char* timeHelp = "Max delay time in Seconds. Limited to maximum 10s.";
  const char* interpHelp = "Provides smoother modulation of delay time, but increases CPU load";
  pxdecl::ExpectPlugTable(
      "ug_delay", {{"Signal In", DR_IN, DT_AUDIO, "", "", 0x200, ""},
                   {"Modulation", DR_IN, DT_AUDIO, "5", "5,-5,5,-5", 1,
                    "Varies the delay time dynamically ( -5V to +5V )"},
                   {"Signal Out", DR_OUT, DT_AUDIO, "", "", 0, ""},
                   {"Delay Time (secs)", DR_PARAMETER, DT_FLOAT, "0.25", "", 0, timeHelp},
                   {"Interpolate Output", DR_PARAMETER, DT_BOOL, "0", "", 0, interpHelp},
                   {"Feedback", DR_IN, DT_AUDIO, "0", "10,0,10,0", 1, ""}});
  pxdecl::ExpectPlugTable(
      "ug_delay2", {{"Signal In", DR_IN, DT_AUDIO, "", "", 0x200, ""},
                    {"Modulation", DR_IN, DT_AUDIO, "10", "10,0,10,0", 1,
                     "Varies the delay time dynamically ( 0 to 10V )"},
                    {"Signal Out", DR_OUT, DT_AUDIO, "", "", 0, ""},
                    {"Delay Time (secs)", DR_PARAMETER, DT_FLOAT, "1.0", "", 0, timeHelp},
                    {"Interpolate Output", DR_PARAMETER, DT_BOOL, "0", "", 0, interpHelp},
                    {"Feedback", DR_IN, DT_AUDIO, "0", "10,0,10,0", 1, ""}});
}

// The read position across the modulation range, with and without interpolation: the top of the
// range (and beyond) gives the whole line, the bottom (and beyond) one sample.
TEST(DelayModule, ImpulseReturnsAfterTheDelaySetByModulation) {
  struct Case {
    const char* cls;
    const char* modulation;  // volts; "" leaves the default (the top)
    bool interpolate;
    std::size_t expected;  // samples until the impulse comes back
  };
  const Case cases[] = {
      {"ug_delay", "", false, 64},     {"ug_delay", "5", true, 64},    {"ug_delay", "-5", false, 1},
      {"ug_delay", "-5", true, 1},     {"ug_delay", "9", true, 64},    {"ug_delay", "-9", true, 1},
      {"ug_delay", "0", false, 32},    {"ug_delay2", "", false, 64},   {"ug_delay2", "10", true, 64},
      {"ug_delay2", "0", false, 1},    {"ug_delay2", "-3", true, 1},   {"ug_delay2", "14", true, 64},
      {"ug_delay2", "5", false, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " modulation " + c.modulation + (c.interpolate ? " interpolated" : ""));
    Rig r(c.cls, "0.0625");  // 64 samples
    if (*c.modulation) r.e.set(r.delay, "Modulation", c.modulation);
    if (c.interpolate) r.e.set(r.delay, "Interpolate Output", "1");
    r.source->fn = PlayList(Impulses({10}, 11));
    r.e.start();
    r.e.run(256);
    EXPECT_EQ(r.delay->Length(), 64);
    EXPECT_EQ(NonZero(r.out->samples), (std::vector<std::size_t>{10 + c.expected}));
    EXPECT_EQ(r.out->samples[10 + c.expected], 1.f);
  }
}

TEST(DelayModule, LineLengthFollowsTheTimeWithinOneSampleAndTenSeconds) {
  struct Case {
    const char* seconds;
    int length;
  };
  const Case cases[] = {{"0", 1}, {"-2", 1}, {"0.0001", 1}, {"0.5", 512}, {"10", 10240}, {"20", 10240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    Rig r("ug_delay", c.seconds);
    r.e.start();
    r.e.run(64);
    EXPECT_EQ(r.delay->Length(), c.length);
  }
}

TEST(DelayModule, TwentySecondsDelayLikeTenSeconds) {
  Rig r("ug_delay", "20");
  r.source->fn = PlayList(Impulses({3}, 4));
  r.e.start();
  r.e.run(10240 + 64);
  EXPECT_EQ(NonZero(r.out->samples), (std::vector<std::size_t>{3 + 10240}));
}

TEST(DelayModule, ZeroTimeDelaysByOneSampleWithFeedback) {
  Rig r("ug_delay", "0");
  r.e.set(r.delay, "Feedback", "5");  // 0.5
  std::vector<float> x;
  for (int i = 0; i < 200; ++i) x.push_back(0.01f * static_cast<float>(i % 17) - 0.05f);
  r.source->fn = PlayList(x);
  r.e.start();
  r.e.run(199);
  // One slot: what comes out is what went in one sample earlier, fed back at half level.
  float y = 0.f;
  for (std::size_t k = 1; k < 199; ++k) {
    y = y * 0.5f + x[k - 1];
    ASSERT_FLOAT_EQ(r.out->samples[k], y) << "sample " << k;
  }
}

TEST(DelayModule, FullFeedbackSustainsTheLoop) {
  Rig r("ug_delay", "0.0625");
  r.e.set(r.delay, "Feedback", "10");
  r.source->fn = PlayList(Impulses({0}, 1));
  r.e.start();
  r.e.run(64 * 40 + 1);
  std::vector<std::size_t> expected;
  for (std::size_t k = 64; k <= 64 * 40; k += 64) expected.push_back(k);
  EXPECT_EQ(NonZero(r.out->samples), expected);
  for (std::size_t k : expected) EXPECT_EQ(r.out->samples[k], 1.f);
}

TEST(DelayModule, InterpolationSplitsAHalfSamplePosition) {
  // At 0.498046875 (255/512) the position is half a sample into a 256-sample line.
  for (bool interpolate : {false, true}) {
    SCOPED_TRACE(interpolate);
    Rig r("ug_delay", "0.25");
    r.e.set(r.delay, "Modulation", "4.98046875");
    r.e.set(r.delay, "Interpolate Output", interpolate ? "1" : "0");
    r.source->fn = PlayList(Impulses({0}, 1));
    r.e.start();
    r.e.run(400);
    EXPECT_EQ(r.delay->ReadOffset(), 0);
    EXPECT_EQ(r.delay->Fraction(), 0.5f);
    if (interpolate) {
      EXPECT_EQ(NonZero(r.out->samples), (std::vector<std::size_t>{255, 256}));
      EXPECT_EQ(r.out->samples[255], 0.5f);
      EXPECT_EQ(r.out->samples[256], 0.5f);
    } else {
      EXPECT_EQ(NonZero(r.out->samples), (std::vector<std::size_t>{256}));
    }
  }
}

TEST(DelayModule, StreamingModulationMovesTheReadPositionPerSample) {
  Rig r("ug_delay", "0.0625", 64, true);
  auto* mod = r.e.add<ug_func_source>();
  std::vector<float> modulation(200, 0.5f);  // top: 64 samples
  modulation.push_back(-0.5f);               // from sample 200 on: one sample
  mod->fn = PlayList(modulation);
  r.e.connect(mod, "Out", r.delay, "Modulation");
  std::vector<float> x;
  for (int i = 0; i < 400; ++i) x.push_back(0.001f * static_cast<float>(i + 1));
  r.source->fn = PlayList(x);
  r.e.start();
  r.e.run(400);
  for (std::size_t k = 64; k < 200; ++k) ASSERT_EQ(r.out->samples[k], x[k - 64]) << k;
  for (std::size_t k = 200; k < 400; ++k) ASSERT_EQ(r.out->samples[k], x[k - 1]) << k;
}

// A "Feedback" signal that starts streaming after the other inputs is read per sample from then on.
TEST(DelayModule, StreamingFeedbackIsFollowedPerSample) {
  Rig r("ug_delay", "0.0625");
  auto* fb = r.e.add<ug_func_source>();
  fb->runFrom = 50;
  std::vector<float> feedback(60, 0.f);
  feedback.push_back(1.f);  // full feedback from sample 60, while it streams
  fb->fn = PlayList(feedback);
  r.e.connect(fb, "Out", r.delay, "Feedback");
  r.source->fn = PlayList(Impulses({0}, 1));
  r.e.start();
  r.e.run(64 * 4 + 1);
  EXPECT_EQ(NonZero(r.out->samples), (std::vector<std::size_t>{64, 128, 192, 256}));
}

TEST(DelayModule, NotANumberOnModulationKeepsTheLineInBounds) {
  Rig r("ug_delay", "0.0625", 64, true);
  auto* mod = r.e.add<ug_func_source>();
  mod->fn = PlayList({std::numeric_limits<float>::quiet_NaN()});
  r.e.connect(mod, "Out", r.delay, "Modulation");
  r.source->fn = PlayList(Impulses({0}, 1));
  r.e.start();
  r.e.run(200);
  EXPECT_EQ(NonZero(r.out->samples), (std::vector<std::size_t>{64}));
}

// A new time takes effect without a new line: the same memory, contents discarded.
TEST(DelayModule, ChangingTheTimeWhileRunningReusesTheLineAndStartsSilent) {
  Rig r("ug_delay", "0.0625", 32);
  r.source->fn = PlayList(Impulses({0, 100}, 101));
  r.e.start();
  r.e.run(32);
  const float* line = r.delay->Line();
  const int capacity = r.delay->Capacity();
  EXPECT_EQ(capacity, 10241);
  r.e.set(r.delay, "Delay Time (secs)", "0.03125");  // 32 samples, applied at the next block
  r.e.run(300);
  EXPECT_EQ(r.delay->Line(), line);
  EXPECT_EQ(r.delay->Capacity(), capacity);
  EXPECT_EQ(r.delay->Length(), 32);
  // The impulse that was in the line is gone; the later one comes back after the new time.
  EXPECT_EQ(NonZero(r.out->samples), (std::vector<std::size_t>{132}));
}

TEST(DelayModule, OutputStreamsAndTheModuleNeverSleeps) {
  Rig r("ug_delay", "0.0625");
  r.e.start();
  r.e.run(64 * 20);
  ASSERT_FALSE(r.out->states.empty());
  EXPECT_EQ(r.out->states.back().second, ST_RUN);
  EXPECT_FALSE(r.delay->IsSleeping());
  EXPECT_TRUE(r.delay->InRunningList());
}
