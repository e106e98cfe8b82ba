// Gain, panning and one-input modules: plug tables, the shared curve tables, VCA responses and
// settling, pan and cross-fade laws, clipping, the one-input transforms (the denormal masks
// included), sample and hold, the peak follower, and sleeping once inputs stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/audio_master.h"
#include "modules/level_logic.h"
#include "modules/signal_helpers.h"
#include "plug_table_check.h"
#include "support/test_sources.h"

using namespace px;
using namespace pxtest;
using pxdecl::ExpectPlugTable;

namespace {

// Used only to turn the peak follower's millisecond time constants into sample counts: 8 ms gives
// 0.008 * 44100 = 352.8, truncated to 352 samples.
constexpr double kFs = 44100.0;

// Reinterprets a 32-bit pattern as a float through memcpy rather than a pointer cast, so the
// transform cases can name exact denormal and normal bit patterns.
float FromBits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// Decibel law written from its description: 10^c with b = 5v - 5, c = b, or (b + 4) * 3 - 4 below -4.
double DbLaw(double v) {
  // Volume arrives as volts / 10, so 1.0 is 10 V; negative volumes read as 0 V, giving the floor
  // of 10^-7.
  v = std::max(v, 0.0);
  // Worked values: 10 V (v = 1) gives b = 0 and a gain of 1; 6 V gives b = -2 and 1e-2; 2 V gives
  // b = -4, the knee, and 1e-4.
  const double b = 5 * v - 5;
  // Below the knee the exponent falls three times faster: 1 V gives b = -4.5, so (-0.5) * 3 - 4 =
  // -5.5; 0 V gives -7.
  return std::pow(10.0, b >= -4 ? b : (b + 4) * 3 - 4);
}
double ExpLaw(double v) {
  // Same clamp as the decibel law, so any negative volume gives a gain of exactly 0.
  v = std::max(v, 0.0);
  // Runs from 0 at v = 0 to 1 at v = 1; v = 0.5 gives about 0.182, and v = 1.3 continues past 1 to
  // about 2.54, which the 13 V case expects.
  return 1 - (1 - std::exp(-3 * (1 - v))) / (1 - std::exp(-3.0));
}

}  // namespace

// Each call compares a module's declared plugs, in order, with names, directions, types, defaults,
// range texts, flags and help texts given here.
TEST(LevelInterface, PlugTablesAreThoseOfTheModules) {
  // Pan and cross fade share this enum text, so their "Fade Law" indices 0, 1 and 2 mean the same
  // laws in both tests below.
  const std::string laws = "Equal Intensity (0dB), Equal Power(+3dB), Sqr Root";
  ExpectPlugTable("ug_vca",
                  {{"Signal", DR_IN, DT_AUDIO, "0", "", 0x200,
                    "The 2 inputs are Multiplied (Ring Modulated). Then 'normalised' eg 5V multiplied by 2 V = 1V, "
                    "(5 * 2 ) / 10 "},
                   {"Volume", DR_IN, DT_AUDIO, "8", "", 1, ""},
                   {"Output", DR_OUT, DT_AUDIO, "0", "", 0, ""},
                   {"Response Curve", DR_PARAMETER, DT_ENUM, "1", "Decibel,Exponential,Linear", 0,
                    "In db mode: 10V to 2V gives 0 to -40db, 2V to 0v gives -40db to -70db (silence)"}});
  ExpectPlugTable("ug_pan", {{"Input", DR_IN, DT_AUDIO, "0", "", 0x200, "Audio signal input"},
                             {"Pan", DR_IN, DT_AUDIO, "0", "5,-5,5,-5", 1, "-5V = Left, +5V = Right"},
                             {"Left Out", DR_OUT, DT_AUDIO, "5", "", 0, ""},
                             {"Right Out", DR_OUT, DT_AUDIO, "5", "", 0, ""},
                             {"Volume", DR_IN, DT_AUDIO, "8", "", 1,
                              "Controls the Volume of the input signal. 10 V = original volume, 0 V = silence"},
                             {"Fade Law", DR_PARAMETER, DT_ENUM, "1", laws, 0, "Chooses different cross fade laws"}});
  ExpectPlugTable("ug_cross_fade",
                  {{"Input A", DR_IN, DT_AUDIO, "0", "", 0x200, ""},
                   {"Input B", DR_IN, DT_AUDIO, "0", "", 0x200, ""},
                   {"Mix", DR_IN, DT_AUDIO, "0", "5,-5,5,-5", 1, "Varies the mix from +5V - Input A, to -5V - Input B"},
                   {"Signal Out", DR_OUT, DT_AUDIO, "5", "", 0, ""},
                   {"Fade Law", DR_PARAMETER, DT_ENUM, "1", laws, 0, "Chooses different cross fade laws"}});
  ExpectPlugTable("ug_clipper", {{"Signal In", DR_IN, DT_AUDIO, "0", "", 1, ""},
                                 {"Hi Limit", DR_IN, DT_AUDIO, "5", "", 1, "Clips any input signal above this voltage"},
                                 {"Lo Limit", DR_IN, DT_AUDIO, "-2", "-100, 0, 0, -10", 1,
                                  "Clips any input signal below this voltage"},
                                 {"Signal Out", DR_OUT, DT_AUDIO, "", "", 0, ""}});
  // All six one-input modules declare the same two plugs, so one row list checks them all.
  for (const char* cls : {"ug_rectifier", "ug_inverter", "ug_math_ceil", "ug_math_floor", "ug_denormal_detect",
                          "ug_denormal_stop"})
    ExpectPlugTable(cls,
                    {{"Signal in", DR_IN, DT_AUDIO, "0", "", 1, ""}, {"Signal Out", DR_OUT, DT_AUDIO, "", "", 0, ""}});
  ExpectPlugTable("ug_sample_hold", {{"Audio", DR_IN, DT_AUDIO, "8", "", 0x200, ""},
                                     {"Hold", DR_IN, DT_AUDIO, "8", "", 1, "Freezes input signal on leading edge"},
                                     {"Output", DR_OUT, DT_AUDIO, "0", "", 0, ""}});
  ExpectPlugTable("ug_peak_det",
                  {{"Signal in", DR_IN, DT_AUDIO, "0", "", 1, "Input signal"},
                   {"Attack", DR_IN, DT_AUDIO, "8", "", 1, "Rate at which current_level rises to track input level"},
                   {"Decay", DR_IN, DT_AUDIO, "7", "", 1, "Rate at which current_level falls to track input level"},
                   {"Signal Out", DR_OUT, DT_AUDIO, "0", "", 0, "current_level Signal"}});
}

// Each table is indexed by volts / 10 times 512, so entry 512 stands for 10 V.
TEST(CurveTables, EntriesFollowTheirFormulasAndReadsInterpolate) {
  struct Case {
    Curve curve;
    std::function<double(int)> entry;
  };
  const std::vector<Case> cases{
      {Curve::Decibel,
       [](int i) {
         // 0.09765625 is 50 / 512, so a runs from -50 at entry 0 to 0 at entry 512; the knee a =
         // -40 falls at entry 102.4, i.e. 2 V.
         const double a = i * 0.09765625 - 50;
         // Entry 0 gives a = -50, below the knee, so (-10) * 3 - 40 = -70 and a value of 1e-7.
         return std::pow(10.0, 0.1 * (a >= -40 ? a : (a + 40) * 3 - 40));
       }},
      {Curve::TruncExp, [](int i) { return 1 - (1 - std::exp(-3 * (1 - i / 512.0))) / (1 - std::exp(-3.0)); }},
      {Curve::EqualPower, [](int i) { return std::sqrt(i / 512.0); }},
      {Curve::SinEqualPower, [](int i) { return std::sin(i * M_PI / 1024); }},
  };
  for (const Case& c : cases) {
    const float* t = CurveTable(c.curve);
    // A second request for the same curve must return the very same pointer, not a fresh copy.
    ASSERT_EQ(t, CurveTable(c.curve));  // one shared table
    // 102 and 103 straddle the decibel knee; 513 lies one past the 10 V entry, so every table must
    // hold at least 514 entries.
    for (int i : {0, 1, 100, 102, 103, 256, 410, 511, 512, 513}) {
      const double want = c.entry(i);
      EXPECT_NEAR(t[i], want, std::fabs(want) * 1e-6 + 1e-12) << static_cast<int>(c.curve) << " entry " << i;
    }
    // A negative position clamps to entry 0 rather than reading before the table.
    EXPECT_EQ(ReadCurve(t, -0.3f), t[0]);
    // 0.25 * 512 = 128 lands exactly on an entry, so no interpolation takes place.
    EXPECT_FLOAT_EQ(ReadCurve(t, 0.25f), t[128]);
    // Halfway between entries 100 and 101: the read is their plain average.
    EXPECT_FLOAT_EQ(ReadCurve(t, 100.5f / 512), 0.5f * (t[100] + t[101]));
  }
  // The decibel table: 10 V gives 1, 2 V gives -80 dB... the law's knee at 2 V, 0 V gives 1e-7.
  const float* db = CurveTable(Curve::Decibel);
  EXPECT_FLOAT_EQ(db[512], 1.f);
  EXPECT_NEAR(db[0], 1e-7, 1e-13);
}

// Curve "0" is decibel, "1" exponential and "2" linear; each case fixes the Volume and expects
// Output = Signal * gain on every sample.
TEST(Vca, StaticVolumeGainsFollowTheResponseCurves) {
  struct Case {
    const char* curve;
    const char* volts;
    double gain;
  };
  // 12 V on the decibel curve gives b = 1, a gain of 10: static volumes above 10 V follow the
  // formula, not a clamped table.
  const std::vector<Case> cases{
      {"0", "10", 1.0},       {"0", "2", 1e-4},        {"0", "6", 1e-2},          {"0", "12", 10.0},
      {"1", "10", 1.0},       {"1", "5", ExpLaw(0.5)}, {"1", "13", ExpLaw(1.3)}, {"2", "5", 0.5},
      {"2", "-5", -0.5},  // the static linear gain keeps its sign
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.curve) + " @ " + c.volts);
    ModuleRig r("ug_vca");
    auto* sig = r.stream("Signal", [](std::uint32_t t) { return 0.5f * std::sin(t * 0.05f); });
    r.e.set(r.m, "Response Curve", c.curve);
    r.e.set(r.m, "Volume", c.volts);
    auto* p = r.e.probe(r.m, "Output");
    r.start();
    r.e.run(500);
    for (std::uint32_t t = 0; t < 500; ++t)
      ASSERT_NEAR(p->samples[t], sig->fn(t) * c.gain, std::fabs(c.gain) * 1e-6 + 1e-12) << t;
    // A streaming signal keeps the output state at ST_RUN.
    EXPECT_EQ(p->states.back().second, ST_RUN);
  }
}

// The volume ramps from 0 to 13 V over 2000 samples, so both the table range and the formula range
// above 10 V are crossed.
TEST(Vca, StreamingVolumeReadsTheTableBelowTenVoltsAndTheFormulaAbove) {
  for (const char* curve : {"0", "1"}) {
    SCOPED_TRACE(curve);
    ModuleRig r("ug_vca");
    r.e.set(r.m, "Signal", "5");
    r.e.set(r.m, "Response Curve", curve);
    auto* vol = r.stream("Volume", [](std::uint32_t t) { return t * (1.3f / 2000.f); });
    auto* p = r.e.probe(r.m, "Output");
    r.start();
    r.e.run(2000);
    for (std::uint32_t t = 0; t < 2000; ++t) {
      const double v = vol->fn(t);
      // The signal is a static 5 V, i.e. 0.5, so the output is half the law's gain.
      const double want = 0.5 * (curve[0] == '0' ? DbLaw(v) : ExpLaw(v));
      // Linear interpolation of a curve sampled every 1/512: close to the law below 10 V, exact above.
      const double tol = v <= 1.0 ? want * 1e-2 + 1e-9 : want * 1e-6;
      ASSERT_NEAR(p->samples[t], want, tol) << "volume " << v;
    }
    EXPECT_FALSE(r.m->IsSleeping());
  }
  // Linear: negative volumes silence the per-sample path.
  ModuleRig r("ug_vca");
  r.e.set(r.m, "Signal", "5");
  r.e.set(r.m, "Response Curve", "2");
  r.stream("Volume", [](std::uint32_t t) { return t < 100 ? 0.3f : -0.3f; });
  auto* p = r.e.probe(r.m, "Output");
  r.start();
  r.e.run(200);
  // 5 V times a 3 V linear volume: 0.5 * 0.3 = 0.15.
  EXPECT_FLOAT_EQ(p->samples[50], 0.15f);
  EXPECT_EQ(p->samples[150], 0.f);
}

// Every case must produce one constant value on every sample and leave the VCA asleep and out of
// the running list after four sub-blocks.
TEST(Vca, SettlesToItsOneValueAndSleeps) {
  struct Case {
    const char* what;
    const char* curve;
    bool signalStreams;
    const char* signalVolts;
    bool volumeStreams;
    const char* volumeVolts;
    float settled;  // output once settled, for a streaming signal the sample at the start
  };
  // For 0 V on the decibel curve the output must stay within 1e-12 of 0.3 * 1e-7, although the
  // signal swings by 0.1: the VCA holds the signal's first sample times the floor gain instead of
  // following it.
  const std::vector<Case> cases{
      {"silent signal, streaming volume", "0", false, "0", true, "", 0.f},
      {"dB volume of exactly 0 V", "0", true, "", false, "0", 0.3f * 1e-7f},
      {"exponential volume below 0 V", "1", true, "", false, "-2", 0.f},
      {"linear volume of exactly 0 V", "2", true, "", false, "0", 0.f},
      {"both static", "0", false, "5", false, "10", 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleRig r("ug_vca");
    r.e.set(r.m, "Response Curve", c.curve);
    if (c.signalStreams)
      r.stream("Signal", [](std::uint32_t t) { return 0.3f + 0.1f * std::sin(t * 0.1f); });
    else
      r.e.set(r.m, "Signal", c.signalVolts);
    if (c.volumeStreams)
      r.stream("Volume", [](std::uint32_t t) { return 0.5f + 0.4f * std::sin(t * 0.01f); });
    else
      r.e.set(r.m, "Volume", c.volumeVolts);
    auto* p = r.e.probe(r.m, "Output");
    r.start();
    r.e.run(96 * 4);
    // Four sub-blocks of 96 samples; each sample, the first included, must already equal the
    // settled value.
    for (float v : p->samples) ASSERT_NEAR(v, c.settled, 1e-12);
    EXPECT_TRUE(r.m->IsSleeping());
    EXPECT_FALSE(r.m->InRunningList());
  }
  // A linear volume below 0 V is a gain of its own and keeps the VCA running.
  ModuleRig r("ug_vca");
  r.e.set(r.m, "Response Curve", "2");
  r.e.set(r.m, "Volume", "-5");
  r.stream("Signal", [](std::uint32_t t) { return 0.3f; });
  r.start();
  r.e.run(96 * 4);
  EXPECT_FALSE(r.m->IsSleeping());
}

// Pan position is (pan + 5) / 10, from 0 fully left to 1 fully right; e.g. 2.5 V gives 0.75, so
// law 0 splits 0.25 / 0.75, law 1 uses sines of 0.75 * pi/2 = 3pi/8 and pi/8, and law 2 square
// roots.
TEST(Pan, FadeLawsSplitTheInputByPosition) {
  struct Case {
    const char* law;
    const char* pan;
    double left, right;
  };
  const double s45 = std::sin(M_PI / 4);
  const std::vector<Case> cases{
      {"0", "-5", 1, 0},    {"0", "5", 0, 1},       {"0", "0", 0.5, 0.5},  {"0", "2.5", 0.25, 0.75},
      {"1", "0", s45, s45}, {"1", "-5", 1, 0},      {"1", "2.5", std::sin(M_PI / 8), std::sin(3 * M_PI / 8)},
      {"2", "0", std::sqrt(0.5), std::sqrt(0.5)},   {"2", "2.5", 0.5, std::sqrt(0.75)},
      {"0", "-9", 1, 0},  // beyond the range: clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.law) + " pan " + c.pan);
    ModuleRig r("ug_pan");
    r.e.set(r.m, "Fade Law", c.law);
    r.e.set(r.m, "Pan", c.pan);
    r.e.set(r.m, "Volume", "10");
    r.e.set(r.m, "Input", "4");
    auto* l = r.e.probe(r.m, "Left Out");
    auto* rt = r.e.probe(r.m, "Right Out");
    r.start();
    r.e.run(96 * 3);
    // Input 4 V is 0.4 and Volume 10 V is a gain of 1, so each side is 0.4 times its law's share.
    EXPECT_NEAR(l->samples.back(), 0.4 * c.left, 1e-6);
    EXPECT_NEAR(rt->samples.back(), 0.4 * c.right, 1e-6);
    // All inputs static: the pan settles and sleeps after three sub-blocks.
    EXPECT_TRUE(r.m->IsSleeping());
  }
}

TEST(Pan, StreamingPanAndVolumeWorkPerSample) {
  ModuleRig r("ug_pan");
  r.e.set(r.m, "Fade Law", "1");
  auto* in = r.stream("Input", [](std::uint32_t t) { return 0.5f * std::sin(t * 0.2f); });
  r.stream("Pan", [](std::uint32_t t) { return 0.5f * std::sin(t * 0.003f); });
  auto* vol = r.stream("Volume", [](std::uint32_t t) { return 0.6f + 0.3f * std::sin(t * 0.001f); });
  auto* l = r.e.probe(r.m, "Left Out");
  auto* rt = r.e.probe(r.m, "Right Out");
  r.start();
  r.e.run(4000);
  for (std::uint32_t t = 0; t < 4000; ++t) {
    // Equal power: the two sides' powers add up to the input's at the volume's decibel gain.
    const double x = in->fn(t) * DbLaw(vol->fn(t));
    const double power = double(l->samples[t]) * l->samples[t] + double(rt->samples[t]) * rt->samples[t];
    // A 0.4 % relative tolerance on the summed powers, while pan and volume both change every
    // sample.
    ASSERT_NEAR(power, x * x, x * x * 4e-3 + 1e-12) << t;
  }
  EXPECT_EQ(l->states.back().second, ST_RUN);
}

TEST(XMix, MixChoosesBetweenTheInputs) {
  struct Case {
    const char* law;
    const char* mix;
    double gainA, gainB;
  };
  // A 1 V mix gives B a weight of 0.5 - 0.1 = 0.4 and A the remaining 0.6 under the linear law.
  const std::vector<Case> cases{{"0", "5", 1, 0},  {"0", "-5", 0, 1},  {"0", "0", 0.5, 0.5},  {"0", "1", 0.6, 0.4},
                                {"1", "0", std::sin(M_PI / 4), std::sin(M_PI / 4)},
                                {"2", "0", std::sqrt(0.5), std::sqrt(0.5)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.law) + " mix " + c.mix);
    ModuleRig r("ug_cross_fade");
    r.e.set(r.m, "Fade Law", c.law);
    r.e.set(r.m, "Mix", c.mix);
    auto* a = r.stream("Input A", [](std::uint32_t t) { return 0.3f * std::sin(t * 0.1f); });
    auto* b = r.stream("Input B", [](std::uint32_t t) { return 0.2f * std::cos(t * 0.07f); });
    auto* p = r.e.probe(r.m, "Signal Out");
    r.start();
    r.e.run(500);
    for (std::uint32_t t = 0; t < 500; ++t)
      ASSERT_NEAR(p->samples[t], c.gainA * a->fn(t) + c.gainB * b->fn(t), 1e-6) << t;
  }
  // A streaming mix fades per sample; static inputs and mix settle.
  ModuleRig r("ug_cross_fade");
  r.e.set(r.m, "Fade Law", "0");
  r.e.set(r.m, "Input A", "5");
  r.e.set(r.m, "Input B", "-5");
  auto* mix = r.stream("Mix", [](std::uint32_t t) { return -0.5f + t / 1000.f; });
  auto* p = r.e.probe(r.m, "Signal Out");
  r.start();
  r.e.run(1000);
  for (std::uint32_t t = 0; t < 1000; ++t) {
    // The mix ramps from -5 V to +5 V over 1000 samples, so B's weight a falls from 1 to 0; the
    // output, 0.5 - a, goes from -0.5 to +0.5.
    const double a = std::clamp(0.5 - mix->fn(t), 0.0, 1.0);
    ASSERT_NEAR(p->samples[t], (1 - a) * 0.5 - a * 0.5, 1e-6) << t;
  }
  // Every input static (Input B and Mix keep their defaults): the cross fade must sleep.
  ModuleRig s("ug_cross_fade");
  s.e.set(s.m, "Input A", "5");
  s.start();
  s.e.run(96 * 3);
  EXPECT_TRUE(s.m->IsSleeping());
}

TEST(Clipper, LimitsWithTheHighLimitTestedFirst) {
  struct Case {
    float in, hi, lo, out;  // volts
  };
  // With crossed limits (high 0 V, low 2 V) 1 V is above the high limit and clips to 0, while -1 V
  // passes the high test and is raised to 2 V.
  const std::vector<Case> cases{{3, 5, -2, 3}, {7, 5, -2, 5}, {-4, 5, -2, -2}, {5, 5, -2, 5},
                                {1, 0, 2, 0},  {-1, 0, 2, 2}};  // crossed limits: high wins above it
  for (const Case& c : cases) {
    for (bool streaming : {false, true}) {
      SCOPED_TRACE(std::to_string(c.in) + (streaming ? " streaming" : " static"));
      ModuleRig r("ug_clipper");
      if (streaming)
        r.stream("Signal In", [v = c.in * 0.1f](std::uint32_t) { return v; });
      else
        r.e.set(r.m, "Signal In", std::to_string(c.in));
      r.e.set(r.m, "Hi Limit", std::to_string(c.hi));
      r.e.set(r.m, "Lo Limit", std::to_string(c.lo));
      auto* p = r.e.probe(r.m, "Signal Out");
      r.start();
      r.e.run(96 * 3);
      EXPECT_FLOAT_EQ(p->samples.back(), c.out * 0.1f);
      // Only a static input lets the clipper sleep; a streaming one keeps it awake.
      EXPECT_EQ(r.m->IsSleeping(), !streaming);
    }
  }
}

TEST(Transforms, OneInputOperationsIncludingTheDenormalMasks) {
  struct Case {
    const char* cls;
    float in;
    float out;
  };
  // The smallest positive denormal: only mantissa bit 0 set.
  const float tiny = FromBits(0x00000001);
  const float wideMaskDenormal = FromBits(0x00100000);  // a denormal with mantissa bit 20 set
  // The cases show both denormal modules looking only at mantissa bits 0 to 19, of either sign:
  // 0x000FFFFF counts, 0x00100000 and 0x00700000 do not.
  const std::vector<Case> cases{
      {"ug_rectifier", -0.3f, 0.3f},
      {"ug_rectifier", 0.2f, 0.2f},
      {"ug_inverter", 0.25f, -0.25f},
      {"ug_math_ceil", 0.23f, 0.3f},
      {"ug_math_ceil", -0.23f, -0.2f},
      {"ug_math_floor", 0.27f, 0.2f},
      {"ug_math_floor", -0.27f, -0.3f},
      {"ug_denormal_detect", tiny, 5.f},
      {"ug_denormal_detect", FromBits(0x000FFFFF), 5.f},
      {"ug_denormal_detect", FromBits(0x80000001), 5.f},
      {"ug_denormal_detect", wideMaskDenormal, 0.f},
      {"ug_denormal_detect", FromBits(0x00700000), 0.f},
      {"ug_denormal_detect", 0.f, 0.f},
      {"ug_denormal_detect", 0.5f, 0.f},
      {"ug_denormal_stop", tiny, 0.f},
      {"ug_denormal_stop", FromBits(0x800FFFFF), 0.f},
      {"ug_denormal_stop", wideMaskDenormal, wideMaskDenormal},
      {"ug_denormal_stop", FromBits(0x00800000), FromBits(0x00800000)},
      {"ug_denormal_stop", -0.5f, -0.5f},
  };
  for (const Case& c : cases) {
    for (bool streaming : {false, true}) {
      // The trace shows the input's bit pattern, since denormal inputs print as near zero.
      SCOPED_TRACE(std::string(c.cls) + " " + std::to_string(FloatBits(c.in)) + (streaming ? " streaming" : " static"));
      ModuleRig r(c.cls);
      if (streaming)
        r.stream("Signal in", [v = c.in](std::uint32_t) { return v; });
      else
        r.steps("Signal in", {{0, c.in}});
      auto* p = r.e.probe(r.m, "Signal Out");
      r.start();
      r.e.run(96 * 3);
      // Comparing bit patterns tells a passed-through denormal from zero and keeps -0.5 distinct.
      EXPECT_EQ(FloatBits(p->samples.back()), FloatBits(c.out)) << p->samples.back();
      EXPECT_EQ(p->states.back().second, streaming ? ST_RUN : ST_ONE_OFF);
    }
  }
}

TEST(SampleHold, RisingEdgesTakeTheAudioSample) {
  ModuleRig r("ug_sample_hold");
  auto* audio = r.stream("Audio", [](std::uint32_t t) { return t * 0.0001f; });
  // Hold pulses of 10 samples every 300; the level stays above 0 between 100 and 110, etc.
  r.stream("Hold", [](std::uint32_t t) { return (t % 300 >= 100 && t % 300 < 110) ? 0.5f : -0.1f; });
  auto* p = r.e.probe(r.m, "Output");
  r.start();
  r.e.run(1200);
  for (std::uint32_t t = 0; t < 1200; ++t) {
    const bool before = t < 100;
    // The latest rising edge at or before t: for t = 450, (350 / 300) * 300 + 100 = 400.
    const std::uint32_t edge = before ? 0 : ((t - 100) / 300) * 300 + 100;
    // Before the first edge at sample 100 nothing has been held, so the output is 0.
    ASSERT_EQ(p->samples[t], before ? 0.f : audio->fn(edge)) << t;
  }
  // A static hold: the edge of its one change takes the sample, then the module sleeps.
  ModuleRig s("ug_sample_hold");
  auto* a2 = s.stream("Audio", [](std::uint32_t t) { return t * 0.0001f; });
  s.steps("Hold", {{0, 0.f}, {500, 0.5f}});
  auto* q = s.e.probe(s.m, "Output");
  s.start();
  s.e.run(1000);
  EXPECT_EQ(q->samples[499], 0.f);
  // The step to 0.5 at sample 500 is the edge, so the held value is the audio at 500 for the rest
  // of the run.
  EXPECT_EQ(q->samples[999], a2->fn(500));
  EXPECT_TRUE(s.m->IsSleeping());
}

TEST(PeakFollower, AttackAndDecayTimeConstantsThenSettles) {
  ModuleRig r("ug_peak_det");
  // A step to -0.5 at 1000, back to 0 at 5000: the follower rises towards 0.5, the input's
  // magnitude.
  r.steps("Signal in", {{0, 0.f}, {1000, -0.5f}, {5000, 0.f}});
  auto* p = r.e.probe(r.m, "Signal Out");
  r.start();
  r.e.run(4000);
  // Attack 8 V: a time constant of 8 ms.
  const int tauA = static_cast<int>(0.008 * kFs);
  // One time constant after the step the level reaches 1 - 1/e of 0.5, about 0.316, at sample 999
  // + 352.
  EXPECT_NEAR(p->samples[999 + tauA], 0.5 * (1 - std::exp(-1.0)), 0.005);
  EXPECT_FALSE(r.m->IsSleeping());
  r.e.run(1000);
  // After 4000 samples of attack the level has settled on 0.5.
  EXPECT_NEAR(p->samples[4999], 0.5f, 1e-4);
  r.e.run(40000);
  // Decay 7 V: 7 ms.
  const int tauD = static_cast<int>(0.007 * kFs);
  // One decay time constant (308 samples) after the step to 0 the level is 0.5 / e.
  EXPECT_NEAR(p->samples[4999 + tauD], 0.5 * std::exp(-1.0), 0.005);
  // Tens of thousands of samples later the level is exactly 0, and the output reports ST_STOP.
  EXPECT_EQ(p->samples.back(), 0.f);
  EXPECT_TRUE(r.m->IsSleeping());
  EXPECT_EQ(p->states.back().second, ST_STOP);

  // Streaming rates follow the same law as static ones.
  ModuleRig a("ug_peak_det"), b("ug_peak_det");
  for (ModuleRig* x : {&a, &b}) x->stream("Signal in", [](std::uint32_t t) { return 0.4f * std::sin(t * 0.01f); });
  // 0.3 and 0.9 are the streamed forms of 3 V and 9 V, the static values set on b, so both rigs
  // must match sample for sample.
  a.stream("Attack", [](std::uint32_t) { return 0.3f; });
  a.stream("Decay", [](std::uint32_t) { return 0.9f; });
  b.e.set(b.m, "Attack", "3");
  b.e.set(b.m, "Decay", "9");
  auto* pa = a.e.probe(a.m, "Signal Out");
  auto* pb = b.e.probe(b.m, "Signal Out");
  a.start();
  b.start();
  a.e.run(3000);
  b.e.run(3000);
  for (std::size_t i = 0; i < 3000; ++i) ASSERT_NEAR(pa->samples[i], pb->samples[i], 1e-6) << i;
}

// Every module keeps its default inputs; each is then woken by a new value on the listed input.
TEST(LevelSleeping, StaticInputsCostNothingAfterOneSubBlock) {
  const std::vector<std::pair<const char*, const char*>> modules{
      {"ug_vca", "Signal"},           {"ug_pan", "Input"},           {"ug_cross_fade", "Input A"},
      {"ug_clipper", "Signal In"},    {"ug_rectifier", "Signal in"}, {"ug_inverter", "Signal in"},
      {"ug_math_ceil", "Signal in"},  {"ug_math_floor", "Signal in"}, {"ug_denormal_detect", "Signal in"},
      {"ug_denormal_stop", "Signal in"}, {"ug_sample_hold", "Hold"}};
  for (const auto& [cls, input] : modules) {
    SCOPED_TRACE(cls);
    ModuleRig r(cls);
    r.start();
    r.e.run(96);
    EXPECT_FALSE(r.m->IsSleeping());  // the first sub-block of the settled value is written first
    r.e.run(96);
    EXPECT_TRUE(r.m->IsSleeping());
    EXPECT_FALSE(r.m->InRunningList());
    // A new value wakes it, and it settles again.
    r.e.set(r.m, input, "-3");
    r.e.run(96);
    EXPECT_FALSE(r.m->IsSleeping());
    // Two sub-blocks: one to write the new settled value, one to fall asleep.
    r.e.run(96 * 2);
    EXPECT_TRUE(r.m->IsSleeping());
  }
}
