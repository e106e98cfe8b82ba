// Arithmetic, comparison and logic modules: plug tables, two-input arithmetic in all stream-state
// combinations (division by 0 included), quantising, comparing, gates with hysteresis, counters and
// the shift register with their ramped outputs, the monostable, and sleeping.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio_master.h"
#include "modules/math_logic.h"
#include "modules/ramped_output.h"
#include "plug_table_check.h"
#include "support/test_sources.h"

using namespace px;
using namespace pxtest;
using pxdecl::ExpectPlugTable;
using pxdecl::PlugRow;

namespace {

// Sample rate used both to build the engines and to turn the monostable's pulse length from
// seconds into samples.
constexpr double kFs = 44100.0;

// A clock of `count` pulses, 10 samples high every 20, starting at `from`; 0 V otherwise.
std::function<float(std::uint32_t)> Pulses(std::uint32_t from, std::uint32_t count) {
  // Rising edges fall at from, from+20, and so on. For example, Pulses(10, 3) is high over samples
  // 10–19, 30–39 and 50–59, and 0 from 60 onward.
  return [=](std::uint32_t t) {
    // The upper bound stops the clock after exactly `count` rising edges. This lets counter tests
    // predict the final count.
    if (t < from || t >= from + 20 * count) return 0.f;
    return (t - from) % 20 < 10 ? 0.5f : 0.f;
  };
}

// Drives one ramped output from timed calls.
class ug_ramp_driver : public ug_base {
 public:
  // Test-only module with one audio output, whose level changes are scheduled from the test
  // through At.
  PX_UG_CREATE(ug_ramp_driver)
  void ListInterface(InterfaceList& l) override { l.add(&out, DR_OUT, DT_AUDIO, "Out", "", "", 0, ""); }
  void Open() override {
    ug_base::Open();
    // Binds the ramp to output plug 0 in the chosen mode. The test that passes length -1 expects
    // the resulting ramp to take 4 samples.
    ramp.Bind(this, GetPlug(0), mode, 4);
    SetProcessFunction(&ug_ramp_driver::Run);
  }
  void Run(int offset, int n) {
    // Once Process reports nothing more to write, the driver hands over to SleepIfIdle. This is
    // what lets the tests see it sleep after a change.
    if (!ramp.Process(offset, n, clock)) SetProcessFunction(&ug_base::SleepIfIdle);
  }
  void Set() {
    // Takes the queued (level, length) pairs in the order At added them. The scheduled calls
    // therefore have to fire in that same order.
    const auto [v, len] = sets[next++];
    ramp.SetLevel(clock, v, len);
    // Switches back to Run so the new level or ramp is written from this sample onward.
    SetProcessFunction(&ug_ramp_driver::Run);
  }
  void At(std::uint32_t t, float v, int len) {
    sets.emplace_back(v, len);
    // Queues the level first, then schedules Set at sample t. Two calls for the same t apply in
    // call order.
    RunFunctionAt(t, &ug_ramp_driver::Set);
  }
  float* out = nullptr;
  int mode = RampedOutput::kLinear;
  RampedOutput ramp;
  // Pending level changes, consumed front to back through `next`.
  std::vector<std::pair<float, int>> sets;
  std::size_t next = 0;
};

}  // namespace

TEST(MathInterface, PlugTablesAreThoseOfTheModules) {
  // Each row gives a plug's name, direction, data type, default, range, flags and help text. These
  // are compared against what the class registers.
  ExpectPlugTable("ug_multiplier",
                  {{"Input 1", DR_IN, DT_AUDIO, "8", "", 0x200,
                    "The 2 inputs are Multiplied. Then 'normalised' eg 5V multiplied by 2 V = 1V, (5 * 2 ) / 10 "},
                   {"Input 2", DR_IN, DT_AUDIO, "8", "", 0x200, ""},
                   {"Output", DR_OUT, DT_AUDIO, "0", "", 0, ""}});
  // For the three math modules, only Input 1's flags and help differ. Input 2 and Output are the
  // same for all of them.
  const std::vector<std::tuple<const char*, int, const char*>> math{
      {"ug_math_mult", 0x200, "The 2 inputs are Multiplied"},
      {"ug_math_div", 0x200, "Input 1 is Divided by Input 2"},
      {"ug_math_sub", 1, "Input 2 is Subtracted from Input 1"}};
  for (const auto& [cls, flags, help] : math)
    ExpectPlugTable(cls, {{"Input 1", DR_IN, DT_AUDIO, "8", "", flags, help},
                          {"Input 2", DR_IN, DT_AUDIO, "8", "", 1, ""},
                          {"Output", DR_OUT, DT_AUDIO, "0", "", 0, ""}});
  ExpectPlugTable("ug_quantiser", {{"Signal In", DR_IN, DT_AUDIO, "0", "", 1, ""},
                                   {"Step Size", DR_IN, DT_AUDIO, "1", "", 1, "Quantisation step size in Volts"},
                                   {"Signal Out", DR_OUT, DT_AUDIO, "", "", 0, ""}});
  ExpectPlugTable("ug_comparator", {{"Input A", DR_IN, DT_AUDIO, "8", "", 1,
                                     "The 2 inputs are compared.  The output goes either high or low depending"},
                                    {"Input B", DR_IN, DT_AUDIO, "8", "", 1, ""},
                                    {"Output", DR_OUT, DT_AUDIO, "0", "", 0, ""},
                                    {"Hi Out Val", DR_PARAMETER, DT_DOUBLE, "5", "", 0, ""},
                                    {"Lo Out Val", DR_PARAMETER, DT_DOUBLE, "-5", "", 0, ""}});
  // The gates list Output before a single Input row. The extra trailing field is passed as false.
  for (const char* cls : {"ug_logic_AND", "ug_logic_OR", "ug_logic_XOR", "ug_logic_NAND", "ug_logic_NOR"})
    ExpectPlugTable(cls,
                    {{"Output", DR_OUT, DT_AUDIO, "", "", 0, ""}, {"Input", DR_IN, DT_AUDIO, "", "", 0x49, "", false}});
  ExpectPlugTable("ug_logic_not",
                  {{"Input", DR_IN, DT_AUDIO, "", "", 1, ""}, {"Output", DR_OUT, DT_AUDIO, "", "", 0, ""}});
  // Takes `rows` by value, so each call appends B0 to B(n-1) to its own copy of the clock/reset
  // rows.
  auto bits = [](std::vector<PlugRow> rows, int n) {
    for (int i = 0; i < n; ++i) rows.push_back({"B" + std::to_string(i), DR_OUT, DT_AUDIO, "", "", 0, "", false});
    return rows;
  };
  const PlugRow clock{"Clock", DR_IN, DT_AUDIO, "", "", 1, "", false};
  const PlugRow reset{"Reset", DR_IN, DT_AUDIO, "", "", 1, "", false};
  ExpectPlugTable("ug_logic_Bin_Count", bits({clock, reset}, 8));
  ExpectPlugTable("ug_logic_counter", {clock, reset, {"Out", DR_OUT, DT_AUDIO, "", "", 8, "", false}});
  ExpectPlugTable("ug_logic_decade", bits({clock, reset}, 10));
  // The shift register puts its data Input between Clock and Reset.
  ExpectPlugTable("ug_logic_shift", bits({clock, {"Input", DR_IN, DT_AUDIO, "", "", 1, "", false}, reset}, 10));
  ExpectPlugTable("ug_monostable", {{"Signal in", DR_IN, DT_AUDIO, "0", "", 1, ""},
                                    {"Pulse Length", DR_IN, DT_AUDIO, "0.1", "", 1, "10 Volt = 1 Second"},
                                    {"Signal Out", DR_OUT, DT_AUDIO, "", "", 0, ""}});
  ExpectPlugTable("ug_system_command", {{"Trigger in", DR_IN, DT_AUDIO, "0", "", 1,
                                         "Whenever this input exceeds 3.33 Volts, the DOS command is executed."},
                                        {"Command", DR_IN, DT_TEXT, "", "", 0, "The DOS command to execute."}});
}

// Streams carry normalised values where 1.0 means 10 V. The multiplier divides the product by 10 V
// and the others do not. For 5 V and 2 V: ug_multiplier gives 0.5*0.2 = 0.1 (1 V), while
// ug_math_mult must give 1.0 (10 V).
TEST(Arithmetic, ResultsInEveryStreamStateCombination) {
  struct Case {
    const char* cls;
    float in1, in2, out;  // volts
  };
  // Division by 0 yields 0 whatever the dividend. The quantiser rounds to the nearest step, away
  // from 0 for negatives. For 0.37 V with step 0.25, 0.37/0.25 = 1.48, which rounds to 1, so the
  // output is 0.25 V.
  const std::vector<Case> cases{
      {"ug_multiplier", 5, 2, 1},   {"ug_multiplier", -5, 4, -2}, {"ug_math_mult", 5, 2, 10},
      {"ug_math_mult", -3, 3, -9},  {"ug_math_div", 10, 2, 5},    {"ug_math_div", -4, 8, -0.5f},
      {"ug_math_div", 1, 0, 0},     {"ug_math_div", -3, 0, 0},    {"ug_math_div", 0, 0, 0},
      {"ug_math_sub", 5, 2, 3},     {"ug_math_sub", -1, 4, -5},   {"ug_quantiser", 2.4f, 1, 2},
      {"ug_quantiser", 2.6f, 1, 3}, {"ug_quantiser", -2.6f, 1, -3}, {"ug_quantiser", 0.37f, 0.25f, 0.25f},
      {"ug_quantiser", 0.3f, 0, 0.3f},  // a step of 0 counts as 1e-9
  };
  const char* names1[] = {"Input 1", "Signal In"};
  const char* names2[] = {"Input 2", "Step Size"};
  for (const Case& c : cases) {
    // q indexes names1/names2, since the quantiser names its inputs differently from the
    // arithmetic modules.
    const bool q = std::string(c.cls) == "ug_quantiser";
    // Bit 0 streams Input 1 and bit 1 streams Input 2. A clear bit holds that input as a static
    // step at sample 0, so all four stream-state combinations are covered.
    for (int streams = 0; streams < 4; ++streams) {
      SCOPED_TRACE(std::string(c.cls) + " " + std::to_string(c.in1) + ", " + std::to_string(c.in2) + " streams " +
                   std::to_string(streams));
      ModuleRig r(c.cls);
      const float a = c.in1 * 0.1f, b = c.in2 * 0.1f;
      if (streams & 1)
        r.stream(names1[q], [a](std::uint32_t) { return a; });
      else
        r.steps(names1[q], {{0, a}});
      if (streams & 2)
        r.stream(names2[q], [b](std::uint32_t) { return b; });
      else
        r.steps(names2[q], {{0, b}});
      auto* p = r.e.probe(r.m, q ? "Signal Out" : "Output");
      r.start();
      r.e.run(96 * 3);
      // Every sample from the first must hold the result, so there is no lead-in or ramp.
      for (float v : p->samples) ASSERT_NEAR(v, c.out * 0.1f, 1e-6);
      // Only when both inputs are static (streams == 0) may the module sleep.
      EXPECT_EQ(r.m->IsSleeping(), streams == 0);
    }
  }
}

// The divisor is forced to exactly 0 on every 7th sample while both inputs stream. Each of those
// samples must come out as exactly 0, and no sample may be infinite or NaN.
TEST(Arithmetic, DivisionThroughZeroKeepsTheGraphFinite) {
  ModuleRig r("ug_math_div");
  r.stream("Input 1", [](std::uint32_t t) { return 0.5f * std::cos(t * 0.3f); });
  r.stream("Input 2", [](std::uint32_t t) { return t % 7 == 0 ? 0.f : 0.5f * std::sin(t * 0.1f); });
  auto* p = r.e.probe(r.m, "Output");
  r.start();
  r.e.run(2000);
  int zeros = 0;
  for (std::uint32_t t = 0; t < 2000; ++t) {
    ASSERT_TRUE(std::isfinite(p->samples[t])) << t;
    if (t % 7 == 0) {
      ASSERT_EQ(p->samples[t], 0.f) << t;
      ++zeros;
    }
  }
  // Samples 0, 7, …, 1995 make 286 zero divisors. The bound only confirms that the zero case was
  // actually exercised.
  EXPECT_GT(zeros, 200);
}

// A static 0 on either input makes the product 0 even while the other input streams a sine. The
// multiplier must then output 0 from the start, report a one-off state and sleep.
TEST(Arithmetic, LevelAdjSettlesToZeroWhenEitherInputIsStaticZero) {
  for (const char* zeroInput : {"Input 1", "Input 2"}) {
    SCOPED_TRACE(zeroInput);
    ModuleRig r("ug_multiplier");
    r.e.set(r.m, zeroInput, "0");
    r.stream(std::string(zeroInput) == "Input 1" ? "Input 2" : "Input 1",
             [](std::uint32_t t) { return std::sin(t * 0.1f); });
    auto* p = r.e.probe(r.m, "Output");
    r.start();
    r.e.run(96 * 3);
    for (float v : p->samples) ASSERT_EQ(v, 0.f);
    EXPECT_TRUE(r.m->IsSleeping());
    EXPECT_EQ(p->states.back().second, ST_ONE_OFF);
  }
}

// Input A is set in volts as text while Input B streams normalised values. A strictly greater than
// B gives Hi Out Val, and equal inputs give Lo Out Val.
TEST(Comparator, HighWhenAExceedsBAndFollowsItsOutputValues) {
  struct Case {
    float a, b, out;  // volts
  };
  for (const Case& c : {Case{3, 2, 5}, Case{2, 3, -5}, Case{2, 2, -5}, Case{-1, -2, 5}}) {
    SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
    ModuleRig r("ug_comparator");
    r.e.set(r.m, "Input A", std::to_string(c.a));
    r.stream("Input B", [b = c.b * 0.1f](std::uint32_t) { return b; });
    auto* p = r.e.probe(r.m, "Output");
    r.start();
    r.e.run(200);
    EXPECT_FLOAT_EQ(p->samples.back(), c.out * 0.1f);
  }
  // Settled, a new "Hi Out Val" reaches the output.
  ModuleRig r("ug_comparator");
  r.e.set(r.m, "Input A", "4");
  r.e.set(r.m, "Input B", "1");
  auto* p = r.e.probe(r.m, "Output");
  r.start();
  r.e.run(96 * 3);
  ASSERT_TRUE(r.m->IsSleeping());
  EXPECT_FLOAT_EQ(p->samples.back(), 0.5f);
  r.e.set(r.m, "Hi Out Val", "2.5");
  r.e.run(96 * 3);
  EXPECT_FLOAT_EQ(p->samples.back(), 0.25f);
  EXPECT_TRUE(r.m->IsSleeping());
}

TEST(Gates, TruthTablesForZeroToThreeInputs) {
  struct Gate {
    const char* cls;
    std::function<bool(int high, int count)> f;
  };
  // f gets the number of high inputs and the input count. With zero inputs, AND and NOR read high
  // and the rest read low. For three inputs with pattern 5, inputs 0 and 2 are high, so high = 2
  // and only OR and NAND are high.
  const std::vector<Gate> gates{{"ug_logic_AND", [](int h, int n) { return h == n; }},
                                {"ug_logic_OR", [](int h, int) { return h > 0; }},
                                {"ug_logic_XOR", [](int h, int) { return h == 1; }},
                                {"ug_logic_NAND", [](int h, int n) { return h < n; }},
                                {"ug_logic_NOR", [](int h, int) { return h == 0; }}};
  for (const Gate& g : gates) {
    for (int n = 0; n <= 3; ++n) {
      for (int pattern = 0; pattern < (1 << n); ++pattern) {
        SCOPED_TRACE(std::string(g.cls) + " inputs " + std::to_string(n) + " pattern " + std::to_string(pattern));
        ModuleRig r(g.cls);
        int high = 0;
        for (int i = 0; i < n; ++i) {
          const bool on = (pattern >> i) & 1;
          high += on;
          // Each extra input starts low and takes its level at sample 50. The output is therefore
          // checked after a real change rather than only at its initial state.
          r.extraInput({{0, 0.f}, {50, on ? 0.5f : 0.f}});
        }
        auto* p = r.e.probe(r.m, "Output");
        r.start();
        r.e.run(96 * 4);
        EXPECT_EQ(p->samples.back(), g.f(high, n) ? 0.5f : 0.f);
        EXPECT_TRUE(r.m->IsSleeping());
      }
    }
  }
}

// The recorded states bound the thresholds. Rising from low, 2.5 V stays low but 3.4 V goes high,
// so the switch-on level lies between them. Falling from high, 2.5 V stays high but 1.6 V goes
// low.
TEST(Gates, LogicInputsHaveHysteresis) {
  // Volts per 100-sample stretch and the state they leave the input in.
  const std::vector<std::pair<float, bool>> seq{{0.f, false}, {5.f, true},  {2.5f, true}, {1.f, false},
                                                {2.5f, false}, {3.4f, true}, {3.3f, true}, {1.6f, false}};
  for (bool streaming : {true, false}) {
    SCOPED_TRACE(streaming ? "streaming" : "static");
    ModuleRig r("ug_logic_OR");
    ModuleRig n("ug_logic_not");
    // Past the last stretch, the value holds the final entry.
    auto value = [&seq](std::uint32_t t) { return seq[std::min<std::size_t>(t / 100, seq.size() - 1)].first * 0.1f; };
    if (streaming) {
      // A one-input OR passes its input state through and NOT inverts it. Together they check the
      // same hysteresis on two different modules.
      r.extraStream(value);
      n.stream("Input", value);
    } else {
      std::vector<std::pair<std::uint32_t, float>> steps;
      for (std::size_t i = 0; i < seq.size(); ++i) steps.emplace_back(i * 100, seq[i].first * 0.1f);
      r.extraInput(steps);
      n.steps("Input", steps);
    }
    auto* p = r.e.probe(r.m, "Output");
    auto* q = n.e.probe(n.m, "Output");
    r.start();
    n.start();
    r.e.run(800);
    n.e.run(800);
    for (std::size_t i = 0; i < seq.size(); ++i) {
      // Sampling mid-stretch leaves any edge ramp behind before the level is compared.
      EXPECT_EQ(p->samples[i * 100 + 50], seq[i].second ? 0.5f : 0.f) << i;
      EXPECT_EQ(q->samples[i * 100 + 50], seq[i].second ? 0.f : 0.5f) << i;
    }
  }
}

TEST(RampedOutputs, LinearCubicAndStepChangesThenRest) {
  TestEngine e(kFs, 96);
  auto* d = e.add<ug_ramp_driver>();
  auto* p = e.probe(d, "Out");
  e.start();
  d->At(100, 0.5f, -1);  // default: linear over 4 samples
  d->At(300, 0.1f, 0);   // a step
  e.run(600);
  const auto& s = p->samples;
  EXPECT_EQ(s[99], 0.f);
  // The linear ramp from 0 to 0.5 reaches a quarter of the way on the first sample. It reaches the
  // target on the fourth sample, 103.
  EXPECT_EQ(std::vector<float>(s.begin() + 100, s.begin() + 104), (std::vector<float>{0.125f, 0.25f, 0.375f, 0.5f}));
  EXPECT_EQ(s[299], 0.5f);
  EXPECT_EQ(s[300], 0.1f);
  // Running while ramping, stopped at the ramp's last sample; the step is a one-off.
  EXPECT_EQ(p->states[1], std::make_pair(100u, static_cast<int>(ST_RUN)));
  EXPECT_EQ(p->states[2], std::make_pair(103u, static_cast<int>(ST_STOP)));
  EXPECT_EQ(p->states[3], std::make_pair(300u, static_cast<int>(ST_ONE_OFF)));
  // One sub-block of the new level after the change, then the driver rests.
  EXPECT_TRUE(d->IsSleeping());
  EXPECT_FALSE(d->ramp.Writing());

  TestEngine c(kFs, 96);
  auto* cubic = c.add<ug_ramp_driver>();
  cubic->mode = RampedOutput::kCubic;
  auto* q = c.probe(cubic, "Out");
  c.start();
  cubic->At(10, 0.4f, 16);
  c.run(100);
  // Samples 10 to 25 follow the smoothstep 0.4*(3x²−2x³) with x = k/16. At k = 8, x = 0.5 gives
  // 0.4*(0.75−0.25) = 0.2, and k = 16 lands exactly on 0.4.
  for (int k = 1; k <= 16; ++k) {
    const double x = k / 16.0;
    EXPECT_NEAR(q->samples[9 + k], 0.4 * (3 * x * x - 2 * x * x * x), 1e-6) << k;
  }
  EXPECT_EQ(q->samples[25], 0.4f);
}

TEST(RampedOutputs, ChangeBackBeforeTheRampStartsIsKept) {
  TestEngine e(kFs, 96);
  auto* d = e.add<ug_ramp_driver>();
  auto* p = e.probe(d, "Out");
  e.start();
  // Two changes on the same sample: the second returns to the level already shown, so no ramp may
  // appear at all.
  d->At(100, 0.5f, -1);
  d->At(100, 0.f, -1);  // same sample: back to where it stood
  e.run(300);
  for (float v : p->samples) ASSERT_EQ(v, 0.f);
}

TEST(Counters, BinaryCounterShowsTheLowEightBitsAndResets) {
  struct Case {
    std::uint32_t pulses;
    unsigned shown;
  };
  // Only the low eight bits of the count are shown. For example, 300 pulses is 300−256 = 44, which
  // is 0b00101100, so B2, B3 and B5 are high.
  for (const Case& c : {Case{5, 5}, Case{255, 255}, Case{256, 0}, Case{300, 44}}) {
    SCOPED_TRACE(c.pulses);
    ModuleRig r("ug_logic_Bin_Count");
    r.stream("Clock", Pulses(10, c.pulses));
    std::vector<ug_probe*> b;
    for (int i = 0; i < 8; ++i) b.push_back(r.e.probe(r.m, "B" + std::to_string(i)));
    r.start();
    // Gives 20 samples per pulse after the start at 10, plus margin for the last ramp to finish.
    r.e.run(20 * c.pulses + 100);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i]->samples.back(), ((c.shown >> i) & 1) ? 0.5f : 0.f) << "B" << i;
  }
  // The first rising edge ramps B0 up over 4 samples; a reset clears it; clocks while reset is high count nothing.
  ModuleRig r("ug_logic_Bin_Count");
  // The clock rises at 100 and again at 300. Reset is high from 250 onward, so only the first rise
  // may count.
  r.steps("Clock", {{0, 0.f}, {100, 0.5f}, {200, 0.f}, {300, 0.5f}, {400, 0.f}});
  r.steps("Reset", {{0, 0.f}, {250, 0.5f}});
  auto* b0 = r.e.probe(r.m, "B0");
  r.start();
  r.e.run(1000);
  EXPECT_EQ(std::vector<float>(b0->samples.begin() + 100, b0->samples.begin() + 104),
            (std::vector<float>{0.125f, 0.25f, 0.375f, 0.5f}));
  EXPECT_EQ(b0->samples[249], 0.5f);
  // Reset at 250 ramps B0 down over 4 samples, reaching 0 at 253.
  EXPECT_EQ(b0->samples[253], 0.f);
  EXPECT_EQ(b0->samples.back(), 0.f);
  // The clock at 300 arrived while reset was high, so the count stays 0.
  EXPECT_EQ(static_cast<ug_logic_Bin_Count*>(r.m)->count, 0u);
  EXPECT_TRUE(r.m->IsSleeping());
}

TEST(Counters, StepAndDecadeCountersWrap) {
  ModuleRig r("ug_logic_counter");
  r.stream("Clock", Pulses(100, 4));
  // The step counter gets three extra outputs. Its step index wraps at the number of outputs.
  std::vector<ug_probe*> outs{r.extraOutput(), r.extraOutput(), r.extraOutput()};
  r.start();
  r.e.run(100);
  EXPECT_EQ(outs[0]->samples.back(), 0.5f);  // step 0 is high from the start
  EXPECT_EQ(outs[1]->samples.back(), 0.f);
  r.e.run(200);
  // Four clocks over three outputs: 1, 2, 0, 1.
  EXPECT_EQ(outs[0]->samples.back(), 0.f);
  EXPECT_EQ(outs[1]->samples.back(), 0.5f);
  EXPECT_EQ(outs[2]->samples.back(), 0.f);
  // Sample 130 falls after the second rising edge at 120.
  EXPECT_EQ(outs[2]->samples[100 + 20 + 10], 0.5f);  // after the second clock
  // Sample 150 falls after the third rising edge at 140, where the count has wrapped to output 0.
  EXPECT_EQ(outs[0]->samples[100 + 40 + 10], 0.5f);  // after the third

  ModuleRig d("ug_logic_decade");
  // Twelve clock edges, ending at 230. 12 wraps past 10 to step 2, so only B2 is high at 400.
  d.stream("Clock", Pulses(10, 12));
  std::vector<ug_probe*> b;
  for (int i = 0; i < 10; ++i) b.push_back(d.e.probe(d.m, "B" + std::to_string(i)));
  // Reset at 600 returns the decade counter to step 0, so B0 is high when checked at 800.
  d.steps("Reset", {{0, 0.f}, {600, 0.5f}});
  d.start();
  d.e.run(400);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b[i]->samples.back(), i == 2 ? 0.5f : 0.f) << i;
  d.e.run(400);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b[i]->samples.back(), i == 0 ? 0.5f : 0.f) << i;
}

TEST(Counters, ShiftRegisterShiftsTheInputStateIn) {
  ModuleRig r("ug_logic_shift");
  r.stream("Clock", Pulses(100, 4));
  // Input 1, 0, 1, 1 at the four clock edges (100, 120, 140, 160).
  r.steps("Input", {{0, 0.5f}, {115, 0.f}, {135, 0.5f}});
  r.steps("Reset", {{0, 0.f}, {400, 0.5f}});
  std::vector<ug_probe*> b;
  for (int i = 0; i < 10; ++i) b.push_back(r.e.probe(r.m, "B" + std::to_string(i)));
  r.start();
  r.e.run(300);
  // The newest bit enters at B0. Edges 160, 140, 120 and 100 give B0 = 1, B1 = 1, B2 = 0 and B3 =
  // 1, which is 0b1011.
  const unsigned expected = 0b1011;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b[i]->samples.back(), ((expected >> i) & 1) ? 0.5f : 0.f) << i;
  r.e.run(300);
  // Reset rising at 400 must clear every output by 600.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b[i]->samples.back(), 0.f) << i;
}

TEST(Monostable, PulsesOfTheSetLengthIgnoringEdgesDuringThem) {
  struct Case {
    const char* volts;  // pulse length, 10 V = 1 s
    bool streaming;
  };
  for (const Case& c : {Case{"0.01", true}, Case{"0.01", false}, Case{"0.1", true}, Case{"0.1", false}}) {
    SCOPED_TRACE(std::string(c.volts) + (c.streaming ? " streaming" : " static"));
    ModuleRig r("ug_monostable");
    r.e.set(r.m, "Pulse Length", c.volts);
    // Volts times 0.1 gives seconds, computed in float and truncated to whole samples. For "0.01",
    // 0.001 s at 44.1 kHz is 44.1, which truncates to 44 samples.
    const auto length = static_cast<std::uint32_t>(static_cast<float>(std::stod(c.volts) * 0.1) * kFs);
    // Edges at 100 and 110 (inside the pulse) and at 2000.
    const std::vector<std::pair<std::uint32_t, float>> edges{
        {0, 0.f}, {100, 0.5f}, {105, 0.f}, {110, 0.5f}, {115, 0.f}, {2000, 0.5f}, {2010, 0.f}};
    if (c.streaming) {
      // The streamed form reproduces the step list sample by sample: each t takes the latest edge
      // at or before it.
      r.stream("Signal in", [edges](std::uint32_t t) {
        float v = 0.f;
        for (const auto& [at, x] : edges)
          if (at <= t) v = x;
        return v;
      });
    } else {
      r.steps("Signal in", edges);
    }
    auto* p = r.e.probe(r.m, "Signal Out");
    r.start();
    r.e.run(4000);
    const auto& s = p->samples;
    EXPECT_EQ(s[99], 0.f);
    // The pulse started by the edge at 100 must end exactly `length` samples later. The edge at
    // 110 falls inside it and must not extend it.
    EXPECT_EQ(FirstIndexOf(s, 0.f, 100), static_cast<long>(100 + length));
    // The next high appears only at the edge at 2000. This confirms that the edge at 110 started
    // no second pulse.
    EXPECT_EQ(FirstIndexOf(s, 0.5f, 100 + length), 2000);
    EXPECT_EQ(FirstIndexOf(s, 0.f, 2000), static_cast<long>(2000 + length));
    // A static input lets the monostable sleep after its pulses. A streamed input keeps it
    // running.
    EXPECT_EQ(r.m->IsSleeping(), !c.streaming);
  }
}

TEST(Polyphony, TwoInputModulesFollowVoicesOnlyWhenBothInputsCarryThem) {
  TestEngine e;
  // All probes share one engine, and each call adds a fresh module. Marking plug 0 and/or plug 1
  // polyphonic shows which inputs let voices through.
  auto polyphonicWith = [&](const char* cls, bool first, bool second) {
    ug_base* m = e.addByName(cls);
    if (first) m->GetPlug(0)->flags |= PF_POLYPHONIC;
    if (second) m->GetPlug(1)->flags |= PF_POLYPHONIC;
    return m->HasPolyphonicInput();
  };
  for (const char* cls : {"ug_vca", "ug_pan", "ug_cross_fade", "ug_multiplier", "ug_math_mult", "ug_math_div",
                          "ug_math_sub"}) {
    SCOPED_TRACE(cls);
    EXPECT_FALSE(polyphonicWith(cls, false, false));
    EXPECT_FALSE(polyphonicWith(cls, true, false));
    EXPECT_FALSE(polyphonicWith(cls, false, true));
    // For these two-input modules, only both inputs polyphonic makes the module polyphonic.
    EXPECT_TRUE(polyphonicWith(cls, true, true));
  }
  // Others take voices through any input that passes them.
  for (const char* cls : {"ug_quantiser", "ug_clipper", "ug_comparator"}) {
    SCOPED_TRACE(cls);
    EXPECT_FALSE(polyphonicWith(cls, false, false));
    // For these, the second plug alone is enough.
    EXPECT_TRUE(polyphonicWith(cls, false, true));
  }
}
