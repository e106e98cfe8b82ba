// The meters: the volt meter's running average and its updates, the LED's rise and fall, the peak
// meter's scale and fall-back, and all of them stopping once a constant input has settled.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display_rig.h"
#include "modules/analysis.h"

using namespace px;
using namespace pxtest;

namespace {
constexpr std::uint32_t kSixth = 44100 / 6;  // LED and peak meter update period at 44.1 kHz
}  // namespace

// A constant 5 V settles at exactly 5 V in both modes (AC RMS shows the root of the mean square), and
// then the updates stop and the meter sleeps; also with blocks longer than the average (a host block
// of a prime size is one sub-block).
TEST(VoltMeter, ConstantFiveVoltsSettlesAtFiveAndStops) {
  for (const auto& [mode, block] : {std::pair{"0", 96}, std::pair{"1", 96}, std::pair{"0", 4099}}) {
    SCOPED_TRACE(std::string(mode) + " in blocks of " + std::to_string(block));
    DisplayRig<ug_volt_meter> r(44100.0, block);
    r.e.set(r.m, "Signal in", "5");
    r.e.set(r.m, "Mode", mode);
    r.e.set(r.m, "Update Rate", "2");
    r.e.start();
    r.e.run(44100 * 3);
    const float shown = r.meter.load();
    EXPECT_EQ(shown, mode[0] == '0' ? 0.5f : 0.25f);
    const double volts = (mode[0] == '0' ? shown : std::sqrt(shown)) * 10.0;
    EXPECT_EQ(VoltMeterText(volts), "5.000");
    EXPECT_FALSE(r.m->Updating());
    EXPECT_TRUE(r.m->IsSleeping());
    const int refreshes = r.host.refreshes;
    r.e.run(44100);
    EXPECT_EQ(r.host.refreshes, refreshes);
  }
}

// A streaming input keeps the meter updating 2 (Regular) or 5 (Fast) times a second; the average
// over about 1000 samples of a sine is near 0 (DC) and its mean square half the peak squared (AC).
TEST(VoltMeter, StreamingInputUpdatesAtTheChosenRate) {
  struct Row {
    const char* mode;
    const char* rate;
    int perSecond;
    float expected;
  };
  for (const Row& row : {Row{"0", "2", 2, 0.f}, Row{"1", "5", 5, 0.125f}, Row{"1", "0", 2, 0.125f}}) {
    SCOPED_TRACE(std::string(row.mode) + " at " + row.rate);
    DisplayRig<ug_volt_meter> r;
    r.stream("Signal in", Sine(441.0, 44100.0, 0.5));
    r.e.set(r.m, "Mode", row.mode);
    r.e.set(r.m, "Update Rate", row.rate);
    r.e.start();
    r.e.run(44100);
    const int before = r.host.refreshes;
    r.e.run(44100 * 2);
    EXPECT_EQ(r.host.refreshes - before, 2 * row.perSecond);
    // What a 1000-sample average leaves of a 100-sample period: under a sixtieth of the peak.
    EXPECT_NEAR(r.meter.load(), row.expected, 0.5f / 60);
    EXPECT_TRUE(r.m->Updating());
  }
}

// A change of input after the meter stopped starts it again.
TEST(VoltMeter, AStepAfterSettlingStartsMeasuringAgain) {
  DisplayRig<ug_volt_meter> r;
  r.steps("Signal in", {{0, 0.1f}, {44100 * 3, -0.3f}});
  r.e.set(r.m, "Update Rate", "5");
  r.e.start();
  r.e.run(44100 * 3 - 10);
  EXPECT_FALSE(r.m->Updating());
  EXPECT_EQ(r.meter.load(), 0.1f);
  r.e.run(44100 * 3);
  EXPECT_EQ(r.meter.load(), -0.3f);
  EXPECT_FALSE(r.m->Updating());
}

TEST(VoltMeter, ReadoutKeepsThreeDecimalsBelowTenVolts) {
  struct Row {
    double volts;
    const char* text;
  };
  for (const Row& row : {Row{5.0, "5.000"}, Row{0.1234, "0.123"}, Row{-42.0, "-42.000"}, Row{9.9994, "9.999"},
                         Row{12.5, "12.50"}, Row{999.0, "999.00"}, Row{1234.56, "1234.6"}})
    EXPECT_EQ(VoltMeterText(row.volts), row.text) << row.volts;
}

// One sample above the threshold lights the LED at once; it stays lit through the next whole update
// period and goes out at the update after that.
TEST(Led, ASingleSampleAboveTheThresholdLightsOneUpdatePeriod) {
  DisplayRig<ug_led> r;
  const std::uint32_t spike = kSixth + 1000;
  r.stream("Signal in", [spike](std::uint32_t t) { return t == spike ? 0.5f : 0.f; });
  r.e.set(r.m, "Threshold", "3.333");
  r.e.start();
  r.runTo(spike);
  EXPECT_EQ(r.m->Shown(), 0.f);
  r.runTo(spike + 1);
  EXPECT_EQ(r.m->Shown(), 100.f);
  EXPECT_EQ(r.meter.load(), 100.f);
  r.runTo(3 * kSixth);  // the update at 2 sixths saw the spike's period: still lit
  EXPECT_EQ(r.m->Shown(), 100.f);
  r.runTo(3 * kSixth + 1);
  EXPECT_EQ(r.m->Shown(), 0.f);
}

// The threshold is compared sample by sample; a constant input settles lit or dark and the LED sleeps.
TEST(Led, ComparesWithTheThresholdBesideEachSampleAndSettles) {
  struct Row {
    const char* in;
    const char* threshold;
    float shown;
  };
  for (const Row& row : {Row{"4", "3.333", 100.f}, Row{"3", "3.333", 0.f}, Row{"-1", "-2", 100.f}}) {
    SCOPED_TRACE(std::string(row.in) + " against " + row.threshold);
    DisplayRig<ug_led> r;
    r.e.set(r.m, "Signal in", row.in);
    r.e.set(r.m, "Threshold", row.threshold);
    r.e.start();
    r.e.run(44100);
    EXPECT_EQ(r.m->Shown(), row.shown);
    EXPECT_FALSE(r.m->Updating());
    EXPECT_TRUE(r.m->IsSleeping());
  }
}

// 5 V peaks read 90 on the decibel scale (50 linear); silence reads 0, never below. Falling from 90
// to 0 takes five updates, 20 at a time.
TEST(PeakMeter, RisesAtOnceAndFallsTwentyPerUpdate) {
  DisplayRig<ug_peak_meter> r;
  const std::uint32_t quiet = 3 * kSixth + 100;
  // A sine of 5 V peaks that stops at 0 V.
  r.stream("Signal in", Sine(441.0, 44100.0, 0.5))->stopAt = quiet;
  r.e.start();
  r.runTo(kSixth + 1);
  EXPECT_NEAR(r.m->Shown(), 90.f, 0.01f);
  std::vector<float> fall;
  for (std::uint32_t u = 4; u <= 11; ++u) {
    r.runTo(u * kSixth + 1);
    fall.push_back(r.m->Shown());
  }
  // The update at 4 sixths still saw the sine; then 20 down per update to 0.
  ASSERT_EQ(fall.size(), 8u);
  EXPECT_NEAR(fall[0], 90.f, 0.01f);
  const std::vector<float> expected = {70.f, 50.f, 30.f, 10.f, 0.f, 0.f, 0.f};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(fall[i + 1], expected[i], 0.01f) << i;
  EXPECT_FALSE(r.m->Updating());
}

TEST(PeakMeter, ScalesPeaksByResponse) {
  ug_peak_meter m;
  struct Row {
    short response;
    float peak, position;
  };
  for (const Row& row : {Row{0, 0.5f, 90.f}, Row{0, 1.f, 96.77f}, Row{0, 0.f, 0.f}, Row{0, 1e-6f, 0.f},
                         Row{1, 0.5f, 50.f}, Row{1, 2.f, 100.f}, Row{1, -0.3f, 0.f}}) {
    m.response = row.response;
    EXPECT_NEAR(m.Target(row.peak), row.position, 0.01f) << row.response << " " << row.peak;
  }
}
