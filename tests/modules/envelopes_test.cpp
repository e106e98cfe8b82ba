// Envelopes: plug tables, segment timing from the rate law, gate handling, sustain, overall level,
// streaming rates and levels, the eight-stage segment choices, hard release, and the multistage
// envelope's segment tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/audio_master.h"
#include "engine/ug_container.h"
#include "modules/envelopes.h"
#include "plug_table_check.h"
#include "support/test_sources.h"

using namespace px;
using namespace pxtest;
using pxdecl::ExpectPlugTable;
using pxdecl::PlugRow;

namespace {

// Sample rate shared by every rig; RateStep and the seconds-to-samples conversions below depend on
// it.
constexpr double kFs = 44100.0;

// The per-sample step of a rate input of x (engine units), computed as the envelope does.
float RateStep(float x) { return std::exp2(6.6666667f - 10.f * x) * static_cast<float>(1.0 / kFs); }
// Samples a fixed-step segment from `from` to `to` takes.
long SegmentSamples(float from, float to, float step) {
  // The step takes the sign of the change, so the quotient is a positive sample count for rises
  // and falls alike; truncating and flooring at 1 make equal levels count as one sample. Example:
  // 1 to 0.7 at RateStep(0.5) ≈ 7.2e-5 per sample gives about 4167 samples.
  const float diff = to - from;
  const double r = static_cast<double>(diff) / std::copysign(step, diff);
  return std::max(1L, static_cast<long>(r));
}

// One envelope of the given class in a 44.1 kHz engine with 96-sample blocks, with a probe on
// "Signal Out"; output is in engine units, so 10 V reads as 1.0.
struct EnvRig {
  TestEngine e{kFs, 96};
  ug_base* env = nullptr;
  ug_probe* out = nullptr;

  explicit EnvRig(const char* cls) {
    env = e.addByName(cls);
    out = e.probe(env, "Signal Out");
  }
  // Returns the step source so a test can append further gate steps while the engine runs, as
  // ResumeRestartsFromSilence does.
  ug_step_source* gate(std::vector<std::pair<std::uint32_t, float>> steps) {
    auto* g = e.add<ug_step_source>();
    g->steps = std::move(steps);
    e.connect(g, "Out", env, "Gate");
    return g;
  }
  // Applies the plug defaults through setDefaults and then starts the engine; gate wiring has to
  // happen before this call.
  void start() {
    e.setDefaults(env);
    e.start();
  }
  const std::vector<float>& s() const { return out->samples; }
};

}  // namespace

TEST(EnvelopeInterface, PlugTablesAreThoseOfTheModules) {
  const std::string gateHelp = "Triggers the Attack phase when greater then 0 V ";
  const std::string overallHelp = "Controls the overall output level.  Handy for adding Velocity sensitivity";
  ExpectPlugTable(
      "ug_adsr",
      {{"Gate", DR_IN, DT_AUDIO, "1", "", 1, gateHelp},
       {"Attack", DR_IN, DT_AUDIO, "0", "", 1, "Controls the rate of the attack, 0 V is quickest, 10 V slowest"},
       {"Decay", DR_IN, DT_AUDIO, "5", "", 1, "The Decay rate"},
       {"Sustain", DR_IN, DT_AUDIO, "7", "", 1, "The 'hold' level, while the gate is high (key is down)"},
       {"Release", DR_IN, DT_AUDIO, "4", "", 1, "The Release rate"},
       {"Overall Level", DR_IN, DT_AUDIO, "10", "", 1, overallHelp},
       {"Signal Out", DR_OUT, DT_AUDIO, "0", "", 0, ""}});

  std::vector<PlugRow> eight{{"Gate", DR_IN, DT_AUDIO, "1", "", 1, gateHelp, false}};
  // Default rate and level per segment, in volts: segment 0 rises to 10 V at rate 2, segment 1
  // falls to 6 V at rate 5, and so on.
  const char* rates[8] = {"2", "5", "6", "3", "6", "6", "6", "6"};
  const char* levels[8] = {"10", "6", "8", "2", "0", "0", "0", "0"};
  for (int i = 0; i < 8; ++i) {
    eight.push_back({"Rate " + std::to_string(i), DR_IN, DT_AUDIO, rates[i], "", 1,
                     "Segment rate ( 0 - fastest, 10 - slowest )", false});
    eight.push_back({"Level " + std::to_string(i), DR_IN, DT_AUDIO, levels[i], "", 1, "End level    (0 - 10V)", false});
  }
  eight.push_back({"Overall Level", DR_IN, DT_AUDIO, "10", "", 1, overallHelp, false});
  eight.push_back({"Signal Out", DR_OUT, DT_AUDIO, "0", "", 0, "", false});
  // The enum gives "None" the value 10, which SustainNoneRunsToTheEndSegmentAndStaysThere sets as
  // "Sus Seg".
  eight.push_back({"Sus Seg", DR_IN, DT_ENUM, "2", "None=10,0=0,1,2,3,4,5,6,7", 0,
                   "Which segment to 'hold' at until key is released"});
  eight.push_back({"End Seg", DR_IN, DT_ENUM, "4", "range 0,7", 0,
                   "Which segment to stop at, subsequent segments are ignored."});
  ExpectPlugTable("ug_8_stage", eight);

  ExpectPlugTable("ug_envelope_ms", {{"Gate", DR_IN, DT_AUDIO, "1", "", 1, gateHelp},
                                     {"Overall Level", DR_IN, DT_AUDIO, "10", "", 1, overallHelp},
                                     {"Signal Out", DR_OUT, DT_AUDIO, "0", "", 0, ""},
                                     {"Ignore Program Change", DR_PARAMETER, DT_BOOL, "0", "", 0,
                                      "Prevents this control responding to patch changes from 'Patch Select' module"}});
}

// With the defaults (Attack 0, Decay 5, Sustain 7) the attack takes 1 / RateStep(0) ≈ 434 samples
// and the decay to 0.7 about 4167 more, so the hold starts well inside 8000 samples.
TEST(Adsr, UnwiredGateRunsAttackAndDecayThenHoldsAndSleeps) {
  EnvRig r("ug_adsr");
  r.start();
  r.e.run(8000);
  const long attack = SegmentSamples(0.f, 1.f, RateStep(0.f));
  const long decay = SegmentSamples(1.f, 0.7f, RateStep(0.5f));
  const auto& s = r.s();
  // The first output sample already carries one step, so a rise of N samples reaches 1.0 at index
  // N - 1.
  EXPECT_EQ(FirstIndexOf(s, 1.f), attack - 1);
  for (long i = 1; i < attack; ++i) ASSERT_GT(s[i], s[i - 1]) << i;  // a straight rise from 0
  EXPECT_EQ(FirstIndexOf(s, 0.7f), attack + decay - 1);
  for (std::size_t i = attack + decay; i < s.size(); ++i) ASSERT_EQ(s[i], 0.7f) << i;
  EXPECT_TRUE(r.env->IsSleeping());
}

TEST(Adsr, RateLawGivesTheFullScaleTimes) {
  // A full-scale change takes 2^(V - 20/3) seconds at V volts.
  for (float volts : {0.f, 2.5f, 5.f, 10.f}) {
    SCOPED_TRACE(volts);
    EnvRig r("ug_adsr");
    r.e.set(r.env, "Attack", std::to_string(volts));
    r.e.set(r.env, "Sustain", "10");  // the decay then completes at once and the envelope holds at 10 V
    r.start();
    // At 10 V this is 2^(10/3) ≈ 10.08 s; the run adds 1% and 200 samples so the peak falls inside
    // it.
    const double seconds = std::exp2(volts - 20.0 / 3.0);
    r.e.run(static_cast<int>(seconds * kFs * 1.01) + 200);
    const long peak = FirstIndexOf(r.s(), 1.f);
    ASSERT_GE(peak, 0);
    // Counts peak + 1 samples for the same reason as in the unwired test; the allowed error is
    // 0.2% of the expected time.
    EXPECT_NEAR((peak + 1) / kFs, seconds, seconds * 0.002);
    for (std::size_t i = static_cast<std::size_t>(peak); i < r.s().size(); ++i) ASSERT_EQ(r.s()[i], 1.f);
  }
}

TEST(Adsr, GateFallingDuringSustainReleasesToZeroAndSleeps) {
  EnvRig r("ug_adsr");
  r.gate({{0, 0.5f}, {20000, 0.f}});
  r.start();
  r.e.run(30000);
  const auto& s = r.s();
  EXPECT_EQ(s[19999], 0.7f);
  // Release defaults to 4 V: the step is about 1.44e-4, so falling from 0.7 takes about 4861
  // samples, within the 10000 run after the gate falls.
  const long release = SegmentSamples(0.7f, 0.f, RateStep(0.4f));
  EXPECT_EQ(FirstIndexOf(s, 0.f, 20000), 20000 + release - 1);
  for (long i = 20000; i < 20000 + release; ++i) ASSERT_LT(s[i], s[i - 1]) << i;
  EXPECT_EQ(s.back(), 0.f);
  EXPECT_TRUE(r.env->IsSleeping());
}

TEST(Adsr, GateFallingDuringAttackGoesStraightToRelease) {
  EnvRig r("ug_adsr");
  r.gate({{0, 0.5f}, {200, 0.f}});
  r.start();
  r.e.run(6000);
  const auto& s = r.s();
  // After 200 attack steps of about 0.0023 the level is near 0.46, so it is still mid-attack when
  // the gate drops.
  EXPECT_GT(s[199], 0.3f);
  EXPECT_LT(s[199], 1.f);
  // No decay towards the sustain level: the level falls from the gate's fall on.
  const long zero = FirstIndexOf(s, 0.f, 200);
  ASSERT_GT(zero, 200);
  for (long i = 200; i <= zero; ++i) ASSERT_LT(s[i], s[i - 1]) << i;
  // The fall starts from the level reached at sample 199, not from the peak or the sustain level;
  // one sample of rounding is allowed.
  EXPECT_NEAR(zero - 199, SegmentSamples(s[199], 0.f, RateStep(0.4f)), 1);
}

TEST(Adsr, NewGateDuringReleaseRestartsTheAttackFromTheCurrentLevel) {
  EnvRig r("ug_adsr");
  r.gate({{0, 0.5f}, {20000, 0.f}, {21000, 0.5f}});
  r.start();
  r.e.run(23000);
  const auto& s = r.s();
  // After 1000 release steps from 0.7 the level is about 0.556, so the new gate arrives
  // mid-release.
  ASSERT_GT(s[20999], 0.3f);  // still releasing
  // The first sample under the new gate is one attack step above the last release sample, which
  // shows the attack resumes from there instead of from 0.
  EXPECT_NEAR(s[21000] - s[20999], RateStep(0.f), 1e-6);
  EXPECT_NEAR(FirstIndexOf(s, 1.f, 21000), 21000 + SegmentSamples(s[20999], 1.f, RateStep(0.f)) - 1, 1);
}

TEST(Adsr, OverallLevelScalesAndStreamsPerSample) {
  {
    EnvRig r("ug_adsr");
    r.e.set(r.env, "Overall Level", "5");
    r.start();
    r.e.run(8000);
    // Overall Level 5 V scales by 0.5: sustain 0.7 becomes 0.35 and the peak 1.0 becomes 0.5.
    EXPECT_FLOAT_EQ(r.s().back(), 0.35f);
    EXPECT_FLOAT_EQ(*std::max_element(r.s().begin(), r.s().end()), 0.5f);
  }
  EnvRig r("ug_adsr");
  auto* ov = r.e.add<ug_func_source>();
  // The factor swings between 0.1 and 0.9, so it never divides by zero in the attack check below.
  ov->fn = [](std::uint32_t t) { return 0.5f + 0.4f * std::sin(t * 0.01f); };
  r.e.connect(ov, "Out", r.env, "Overall Level");
  r.start();
  r.e.run(10000);
  const auto& s = r.s();
  // While holding, the output is the sustain level times "Overall Level", sample by sample.
  for (std::uint32_t t = 6000; t < 10000; ++t) ASSERT_EQ(s[t], 0.7f * ov->fn(t)) << t;
  // During the attack the level under the overall factor still rises.
  for (std::uint32_t t = 1; t < 400; ++t) ASSERT_GT(s[t] / ov->fn(t), s[t - 1] / ov->fn(t - 1) - 1e-6f) << t;
  // A streaming "Overall Level" keeps the module running even while it holds.
  EXPECT_FALSE(r.env->IsSleeping());
}

TEST(Adsr, SustainAtTenVoltsCompletesTheDecayAtOnce) {
  EnvRig r("ug_adsr");
  // With the sustain level at the peak, the decay has nowhere to go, so the output stays at 1.0
  // from the peak on.
  r.e.set(r.env, "Sustain", "10");
  r.start();
  r.e.run(1000);
  const long peak = FirstIndexOf(r.s(), 1.f);
  ASSERT_EQ(peak, SegmentSamples(0.f, 1.f, RateStep(0.f)) - 1);
  for (std::size_t i = static_cast<std::size_t>(peak); i < r.s().size(); ++i) ASSERT_EQ(r.s()[i], 1.f);
  EXPECT_TRUE(r.env->IsSleeping());
}

TEST(Adsr, StreamingRateAndLevelPlugsWorkPerSample) {
  // A streaming "Attack" steps per sample: the rise takes as long as with a static rate (within a sample).
  EnvRig r("ug_adsr");
  auto* rate = r.e.add<ug_func_source>();
  // A constant 0 on a streaming "Attack" equals the static default, so the peak should match the
  // fixed-rate timing within a sample.
  rate->fn = [](std::uint32_t) { return 0.f; };
  r.e.connect(rate, "Out", r.env, "Attack");
  // A streaming "Sustain": the decay heads for it and the hold follows it.
  auto* sus = r.e.add<ug_func_source>();
  // Sustain streams between 0.3 and 0.5; by sample 15000 the decay from 1.0 has finished, so the
  // output follows it exactly.
  sus->fn = [](std::uint32_t t) { return 0.4f + 0.1f * std::sin(t * 0.0002f); };
  r.e.connect(sus, "Out", r.env, "Sustain");
  r.start();
  r.e.run(20000);
  const long fixedPeak = SegmentSamples(0.f, 1.f, RateStep(0.f)) - 1;
  EXPECT_LE(std::labs(FirstIndexOf(r.s(), 1.f) - fixedPeak), 1);
  for (std::uint32_t t = 15000; t < 20000; ++t) ASSERT_EQ(r.s()[t], sus->fn(t)) << t;
}

TEST(Adsr, StaticSustainChangeWhileHoldingReachesASettledConsumer) {
  EnvRig r("ug_adsr");
  r.start();
  r.e.run(8000);
  ASSERT_EQ(r.s().back(), 0.7f);
  r.e.set(r.env, "Sustain", "3");
  r.e.run(2000);
  EXPECT_FLOAT_EQ(r.s().back(), 0.3f);
  // The probe's last state shows a static sustain change is sent as one update rather than a
  // stream, after which the envelope sleeps again.
  EXPECT_EQ(r.out->states.back().second, ST_ONE_OFF);
  EXPECT_TRUE(r.env->IsSleeping());
}

TEST(EightStage, DefaultSegmentsHoldAtSegmentTwoAndReleaseThroughThree) {
  EnvRig r("ug_8_stage");
  r.gate({{0, 0.5f}, {20000, 0.f}});
  r.start();
  r.e.run(30000);
  const auto& s = r.s();
  const long top = FirstIndexOf(s, 1.f);
  const long dip = FirstIndexOf(s, 0.6f, top);
  const long hold = FirstIndexOf(s, 0.8f, dip);
  ASSERT_GE(top, 0);
  // Segment 0 rises 0 to 1 at rate 2, segment 1 falls to 0.6 at rate 5, segment 2 rises to 0.8 at
  // rate 6 and holds, as "Sus Seg" defaults to 2.
  EXPECT_EQ(top, SegmentSamples(0.f, 1.f, RateStep(0.2f)) - 1);
  EXPECT_EQ(dip - top, SegmentSamples(1.f, 0.6f, RateStep(0.5f)));
  EXPECT_EQ(hold - dip, SegmentSamples(0.6f, 0.8f, RateStep(0.6f)));
  EXPECT_EQ(s[19999], 0.8f);
  // Released during the sustain segment: on through segment 3 (2 V) to segment 4 (0 V).
  const long three = FirstIndexOf(s, 0.2f, 20000);
  // Measured from 19999, the last held sample, since the fall starts at the gate's drop.
  EXPECT_EQ(three - 19999, SegmentSamples(0.8f, 0.2f, RateStep(0.3f)));
  EXPECT_EQ(FirstIndexOf(s, 0.f, three) - three, SegmentSamples(0.2f, 0.f, RateStep(0.6f)));
  EXPECT_TRUE(r.env->IsSleeping());
}

TEST(EightStage, SustainNoneRunsToTheEndSegmentAndStaysThere) {
  struct Case {
    const char* sus;
    const char* end;
    float finalLevel;
  };
  // "Level 4" is set to 3 V so ending at segment 4 gives 0.3, distinct from ending at segment 2
  // (0.8) or 3 (0.2).
  for (const Case& c : {Case{"10", "4", 0.3f}, Case{"10", "2", 0.8f}, Case{"10", "3", 0.2f}}) {
    SCOPED_TRACE(c.end);
    EnvRig r("ug_8_stage");
    r.e.set(r.env, "Sus Seg", c.sus);
    r.e.set(r.env, "End Seg", c.end);
    r.e.set(r.env, "Level 4", "3");
    r.start();
    r.e.run(30000);  // the gate stays high all the time
    EXPECT_FLOAT_EQ(r.s().back(), c.finalLevel);
    // Reaching 0.6 shows segment 1 was passed even when "End Seg" is later.
    EXPECT_GE(FirstIndexOf(r.s(), 0.6f), 0);  // passed segment 1 without holding
    EXPECT_TRUE(r.env->IsSleeping());
  }
}

TEST(EnvelopeVoice, HardReleaseFallsToZeroInFifteenSamples) {
  TestEngine e(kFs, 96);
  ug_container* box = e.addContainer(2);
  auto* ns = e.add<ug_notesource>(box);
  ug_base* env = e.addByName("ug_adsr", box);
  e.setDefaults(env);
  ug_probe* p = e.probe(env, "Signal Out");
  e.start();
  e.run(10000);
  // The note source must list this envelope exactly once for HardRelease to reach it.
  ASSERT_EQ(std::count(ns->envelopes.begin(), ns->envelopes.end(), env), 1);
  ASSERT_EQ(p->samples.back(), 0.7f);
  box->voices[0]->HardRelease(e.master->clock, 0, 60, 64);
  e.run(200);
  const auto& s = p->samples;
  const long start = std::find_if(s.begin() + 10000, s.end(), [](float v) { return v != 0.7f; }) - s.begin();
  ASSERT_LT(start, static_cast<long>(s.size()));
  const long zero = FirstIndexOf(s, 0.f, static_cast<std::size_t>(start));
  // Counting both the first changed sample and the first zero, the fall spans 14 or 15 samples.
  EXPECT_GE(zero - start + 1, 14);
  EXPECT_LE(zero - start + 1, 15);
  // A straight line down, ignoring the sustain hold, and silence afterwards.
  for (long i = start + 1; i < zero; ++i) EXPECT_NEAR(s[i - 1] - s[i], s[start - 1] - s[start], 1e-6) << i;
  for (std::size_t i = static_cast<std::size_t>(zero); i < s.size(); ++i) ASSERT_EQ(s[i], 0.f);
}

TEST(EnvelopeVoice, ResumeRestartsFromSilence) {
  EnvRig r("ug_adsr");
  auto* g = r.gate({{0, 0.5f}});
  r.start();
  r.e.run(8000);
  ASSERT_EQ(r.s().back(), 0.7f);
  // Suspend is followed by one block before Resume, and the output after Resume must be silent
  // even though the gate is still high.
  r.env->Suspend();
  r.e.run(96);
  r.env->Resume();
  r.e.run(960);
  EXPECT_EQ(r.s().back(), 0.f);
  // A fresh gate starts the attack from 0.
  g->steps.push_back({r.e.master->clock + 100, 0.f});
  // The gate falls 100 samples ahead and rises again 200 ahead, giving a fresh rising edge.
  g->steps.push_back({r.e.master->clock + 200, 0.5f});
  const std::size_t from = r.s().size();
  r.e.run(400);
  // Sample from + 200 is the first of the new attack, one RateStep(0) above 0.
  EXPECT_NEAR(r.s()[from + 200], RateStep(0.f), 1e-7);
}

// ---------------------------------------------------------------------------------------------
// Multistage envelope

TEST(MultistageTable, DefaultTextGivesSlopesKindsAndClosingRecord) {
  std::vector<EnvPoint> pts;
  // Starts at -2 so the test can see that parsing wrote the sustain index.
  int sus = -2;
  ParseEnvelopeText("", pts, sus);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(sus, 1);
  const std::vector<EnvSegment> t = SegmentsFromPoints(pts, sus);
  // Records are {level, slope per second, kind}: the default rises to 1 in 0.1 s, falls 0.2 over
  // 0.3 s to the sustain at 0.8 (kind 1), then falls 0.8 over 0.6 s to 0 (kind 2), followed by a
  // closing record of kind 2.
  const std::vector<EnvSegment> expected{{1.f, 10.f, 0}, {0.8f, 0.2f / 0.3f, 1}, {0.f, 0.8f / 0.6f, 2}, {0.f, 10.f, 2}};
  ASSERT_EQ(t.size(), expected.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    EXPECT_FLOAT_EQ(t[i].level, expected[i].level) << i;
    EXPECT_NEAR(t[i].slope, expected[i].slope, expected[i].slope * 1e-5) << i;
    EXPECT_EQ(t[i].kind, expected[i].kind) << i;
  }
}

TEST(MultistageTable, TextParsingCases) {
  struct Case {
    const char* text;
    std::vector<EnvPoint> points;
    int sustain;
  };
  const std::vector<Case> cases{
      {"(0.500000,0.250000)(2.000000,0.000000)", {{0.5f, 0.25f}, {2.f, 0.f}}, -1},
      {"S(0.1,-0.5)(0.2,0.0)", {{0.1f, -0.5f}, {0.2f, 0.f}}, 0},
      {"(0.1,1.0)(0.2,0.5)S(0.3,0.0)", {{0.1f, 1.f}, {0.2f, 0.5f}, {0.3f, 0.f}}, 2},
      {"no points here", {}, -1},
      {")(0.1,1.0)", {}, -1},
      {"(0.1;1.0)", {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<EnvPoint> pts;
    // Starts at 7 so the -1 results prove the parser resets the sustain index.
    int sus = 7;
    ParseEnvelopeText(c.text, pts, sus);
    ASSERT_EQ(pts.size(), c.points.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
      EXPECT_FLOAT_EQ(pts[i].time, c.points[i].time);
      EXPECT_FLOAT_EQ(pts[i].level, c.points[i].level);
    }
    EXPECT_EQ(sus, c.sustain);
  }
  // The last point ends the envelope even when it carries the sustain mark.
  const auto t = SegmentsFromPoints({{0.1f, 1.f}, {0.2f, 0.5f}, {0.3f, 0.f}}, 2);
  EXPECT_EQ(t[2].kind, 2);
}

TEST(MultistageTable, OldUnusedTablesAreFreedAndTablesInUseKept) {
  EnvSegmentTables tables;
  for (int i = 0; i < 5; ++i) tables.Publish({{0.f, 1.f, 2}});
  EXPECT_EQ(tables.Count(), 3u);
  EnvSegmentTable* held = tables.Acquire();
  ASSERT_NE(held, nullptr);
  for (int i = 0; i < 4; ++i) tables.Publish({{0.5f, 1.f, 2}});
  // Count check above: after four more publishes four tables remain, because the acquired one is
  // kept beside the two newest and the new one.
  EXPECT_EQ(tables.Count(), 4u);  // the two newest, the new one and the one in use
  // Publishing new tables leaves the contents of a held table untouched.
  EXPECT_EQ(held->records[0].level, 0.f);
  EnvSegmentTables::Release(held);
  tables.Publish({{0.f, 1.f, 2}});
  EXPECT_EQ(tables.Count(), 3u);
}

TEST(Multistage, DefaultShapeRunsItsSegmentsAtTheirSlopes) {
  EnvRig r("ug_envelope_ms");
  r.gate({{0, 0.5f}, {30000, 0.f}});
  r.start();
  r.e.run(60000);
  const auto& s = r.s();
  const long top = FirstIndexOf(s, 1.f);
  // The default shape: 0.1 s attack, 0.3 s decay to 0.8, 0.6 s release; 0.1 s is 4410 samples,
  // with two samples of tolerance.
  EXPECT_NEAR(top + 1, 0.1 * kFs, 2);
  const long sustain = FirstIndexOf(s, 0.8f, top);
  EXPECT_NEAR(sustain - top, 0.3 * kFs, 2);
  EXPECT_EQ(s[29999], 0.8f);
  const long end = FirstIndexOf(s, 0.f, 30000);
  EXPECT_NEAR(end - 29999, 0.6 * kFs, 2);
  EXPECT_TRUE(r.env->IsSleeping());
}

TEST(Multistage, NewTableWhileHoldingGlidesToTheNewSustainLevel) {
  EnvRig r("ug_envelope_ms");
  auto* ms = static_cast<ug_envelope_ms*>(r.env);
  r.start();
  r.e.run(20000);
  ASSERT_EQ(r.s().back(), 0.8f);
  // Moves the sustain point to 0.5 while the envelope holds at 0.8.
  ms->SetSegmentText("(0.1,1.0)S(0.4,0.5)(1.0,0.0)");
  r.e.run(20000);
  const long at = FirstIndexOf(r.s(), 0.5f, 20000);
  ASSERT_GT(at, 20000);
  // Slope |0.5 - 1.0| / 0.3 s from 0.8: 0.18 s.
  EXPECT_NEAR(at - 20000, 0.18 * kFs, 200);
  EXPECT_EQ(r.s().back(), 0.5f);
}

TEST(Multistage, EmptyTableKeepsSilentAndClonesShareTables) {
  EnvRig r("ug_envelope_ms");
  auto* ms = static_cast<ug_envelope_ms*>(r.env);
  // Text without points gives an empty table, so the envelope stays at 0.
  ms->SetSegmentText("nothing");
  r.start();
  r.e.run(2000);
  for (float v : r.s()) ASSERT_EQ(v, 0.f);
  auto* clone = static_cast<ug_envelope_ms*>(ms->Clone());
  EXPECT_EQ(clone->Tables(), ms->Tables());
  // The clone is handed to the container so that it is freed along with the other modules.
  r.e.top->AppendModule(clone);  // the container frees it with the rest
}

TEST(EnvelopeVoice, NotesDriveEachVoicesEnvelopeAndARestruckNoteIsHardReleased) {
  TestEngine e(kFs, 96);
  ug_container* box = e.addContainer(2);
  ug_base* m2cv = e.addByName("ug_midi_to_cv", box);
  ug_base* env = e.addByName("ug_adsr", box);
  e.connect(m2cv, "Gate", env, "Gate");
  e.setDefaults(m2cv);
  e.setDefaults(env);
  e.probe(env, "Signal Out");
  ug_midi_source* midi = e.midiInto(m2cv, "MIDI In");
  midi->Schedule(100, 0x90, 60, 100);
  // A second note-on for the same key while it is held goes to the other voice and hard-releases
  // the first.
  midi->Schedule(10000, 0x90, 60, 100);  // struck again while held
  midi->Schedule(20000, 0x80, 60, 0);
  e.start();
  e.run(30000);
  // Each voice records into its own clone of the probe.
  std::vector<const std::vector<float>*> voice;
  for (Voice* v : box->voices)
    for (ug_base* m : v->modules)
      if (auto* p = dynamic_cast<ug_probe*>(m)) voice.push_back(&p->samples);
  ASSERT_EQ(voice.size(), 2u);
  const auto& first = *voice[0];
  const auto& second = *voice[1];
  // The first note: silent until its gate, then attack, decay and sustain.
  EXPECT_EQ(first[99], 0.f);
  EXPECT_EQ(first[9999], 0.7f);
  // Struck again: the first voice falls to 0 within 15 samples and stays there.
  const long fall = std::find_if(first.begin() + 10000, first.end(), [](float v) { return v != 0.7f; }) - first.begin();
  // The first voice starts falling within 10 samples of the restrike.
  EXPECT_LT(fall, 10010);
  const long zero = FirstIndexOf(first, 0.f, static_cast<std::size_t>(fall));
  EXPECT_LE(zero - fall, 15);
  for (std::size_t i = static_cast<std::size_t>(zero); i < first.size(); ++i) ASSERT_EQ(first[i], 0.f) << i;
  // The new note plays in the second voice and is released by the note-off.
  EXPECT_EQ(second[9999], 0.f);
  EXPECT_EQ(second[19999], 0.7f);
  EXPECT_EQ(second.back(), 0.f);
}

TEST(MultistageTable, NoTableIsFreedWhileAVoiceIsTakingIt) {
  // The editor publishes three tables while a voice is between reading the newest and counting its use:
  // the table it read must survive (it looks unused until counted).
  EnvSegmentTables tables;
  for (int i = 0; i < 3; ++i) tables.Publish({{0.25f, 1.f, 2}});
  // The hook clears itself, so it runs only on the first Acquire, between reading the newest table
  // and incrementing its use count.
  tables.afterReadHook = [](EnvSegmentTables& t) {
    t.afterReadHook = nullptr;
    for (int i = 0; i < 3; ++i) t.Publish({{0.75f, 1.f, 2}});
  };
  EnvSegmentTable* held = tables.Acquire();
  ASSERT_NE(held, nullptr);
  // Six tables: the three from before plus the three published inside the hook, none freed while
  // the read was uncounted.
  EXPECT_EQ(tables.Count(), 6u);  // nothing went while the acquire ran
  EXPECT_EQ(held->records[0].level, 0.25f);
  EXPECT_EQ(held->useCount.load(), 1);
  // Once the voice lets go, the next publish frees every old table.
  EnvSegmentTables::Release(held);
  tables.Publish({{0.5f, 1.f, 2}});
  EXPECT_EQ(tables.Count(), 3u);
}
