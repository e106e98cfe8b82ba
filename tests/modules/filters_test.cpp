// Filters: plug tables, coefficient tables, cutoff and resonance against their formulas, frequency
// responses, variants, settling and sleeping, non-finite and subnormal states, bad cutoffs.
#include "modules/filters.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <map>

#include "engine/runtime_catalog.h"
#include "modules/oscillators.h"
#include "support/test_sources.h"
#include "plug_table_check.h"

using namespace px;
using namespace pxtest;
using pxdecl::ExpectPlugTable;

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;
using cd = std::complex<double>;

// A filter by runtime class, fed with defaults (then the given texts), probed at the named outputs.
struct FilterRig {
  // Probes are attached here, before any sample runs, so each probed output's record starts at the
  // first sample. The given texts are set through the engine after the filter exists.
  FilterRig(const char* runtimeClass, double fs, std::vector<std::string> outputs, Values values = {}) : e(fs), fs(fs) {
    f = e.addByName(runtimeClass);
    for (auto& o : outputs) probes[o] = e.probe(f, o);
    for (auto& [name, text] : values) e.set(f, name, text);
  }
  // Connects a function source to the named input and returns it, so a test can also set its
  // restartAt. stopAt and stopValue are passed to Source unchanged; the default kNever keeps the
  // function running.
  ug_func_source* Drive(const std::string& input, std::function<float(std::uint32_t)> fn,
                        std::uint32_t stopAt = ug_func_source::kNever, float stopValue = 0.0f) {
    auto* s = Source(e, std::move(fn), stopAt, stopValue);
    e.connect(s, "Out", f, input);
    return s;
  }
  // Only the first call applies defaults and starts the engine. Later calls carry on from where
  // the last one stopped, so several calls make one continuous stream. The settling tests rely on
  // this when they split a second into 44004 and then 288 samples.
  void Run(int n) {
    if (!started) {
      e.setDefaults(f);
      e.start();
      started = true;
    }
    e.run(n);
  }
  // Throws through map::at when the output was not probed in the constructor.
  const std::vector<float>& Out(const std::string& name) { return probes.at(name)->samples; }
  // Unchecked static_cast: the caller must name a type whose layout matches the runtime class the
  // rig was built with.
  template <class T>
  T* As() {
    return static_cast<T*>(f);
  }

  TestEngine e;
  double fs;
  ug_base* f;
  std::map<std::string, ug_probe*> probes;
  bool started = false;
};

// Only classes named with "1pole" lack a Resonance plug in the plug tables below. Callers use this
// to skip setting Resonance on them.
bool HasResonance(const std::string& runtimeClass) { return runtimeClass.find("1pole") == std::string::npos; }

// In 1 V/octave, 5 V is 440 Hz and each volt doubles it: 6 V gives 880 Hz and 3 V gives 110 Hz. In
// 1 V/kHz, 0.5 V gives 500 Hz.
double PitchHz(double volts, bool kHz) { return kHz ? 1000.0 * volts : 440.0 * std::pow(2.0, volts - 5.0); }

// ---- expected coefficients, straight from their formulas ----

struct SvCoefficients {
  double f, q, limit;
};

// r and p are the volts divided by 10. The damping is q = 2 - 2r, with r capped at 0.9992, so q
// never drops below 0.0016; a resonance at or below 0 gives q = 2. At 5 V, r = 0.5 and q = 1. The
// limit index is 256, so limit = (1.6384 + 2.304 + 7.8) * 0.1 = 1.17424.
SvCoefficients SvExpected(double pitchVolts, double resVolts, bool kHz, double fs) {
  const double r = resVolts / 10, p = pitchVolts / 10;
  const double q = r <= 0 ? 2.0 : 2.0 - 2.0 * std::min(r, 0.9992);
  // Clamping first keeps the index in 0..511. A negative resonance gives 0, and 512 * 0.9992 =
  // 511.59 floors to 511.
  const int i = static_cast<int>(std::floor(512 * std::clamp(r, 0.0, 0.9992)));
  const double limit = (2.5e-5 * i * i + 0.009 * i + 7.8) * 0.1;
  double f;
  // The table path is positive pitch in octaves, capped at 10 V and at Nyquist. Every other case
  // uses the formula path, which stops only at zero and has a floor of 1e-5. Either way, the
  // result is capped by the resonance limit below.
  if (!kHz && p >= 0) {
    f = 2 * kPi * std::min(PitchHz(std::min(pitchVolts, 10.0), false), fs / 2) / fs;
  } else {
    f = 2 * kPi * std::max(PitchHz(pitchVolts, kHz), 0.0) / fs;
    f = std::max(f, 0.00001);
  }
  return {std::min(f, limit), q, limit};
}

struct LadderCoefficients {
  double p, k, r;
};

// fn is the cutoff as a fraction of Nyquist. Worked example, 5 V at 48 kHz: fn = 880 / 48000 =
// 0.018333, k = 0.066 - 0.000538 - 1 = -0.93454, and p = 0.03273. The octave table caps the cutoff
// at fs/2, while the formula path clamps it to 0..0.495 fs.
LadderCoefficients LadderExpected(double pitchVolts, double resVolts, bool kHz, double fs) {
  double fn;
  if (!kHz && pitchVolts >= 0)
    fn = 2 * std::min(PitchHz(std::min(pitchVolts, 10.0), false), fs / 2) / fs;
  else
    fn = 2 * std::clamp(PitchHz(pitchVolts, kHz), 0.0, 0.495 * fs) / fs;
  // Because p = (k + 1) / 2, each stage in LadderTransfer has gain 2p / (1 + k) = 1 at DC. The
  // whole ladder then has DC gain 1 / (1 + r).
  const double k = 3.6 * fn - 1.6 * fn * fn - 1, p = (k + 1) / 2;
  return {p, k, resVolts / 10 * std::exp((1 - p) * 1.386249)};
}

// At 6 V this is 880 Hz. At 44.1 kHz that gives a = exp(-0.12538) ≈ 0.8822; at 96 kHz it gives
// about 0.9440.
double OnePoleExpected(double pitchVolts, bool kHz, double fs) {
  const double v = (!kHz && pitchVolts >= 0) ? std::min(pitchVolts, 10.0) : pitchVolts;
  return std::exp(-2 * kPi * std::clamp(PitchHz(v, kHz), 0.0, 0.495 * fs) / fs);
}

struct AllPassCoefficients {
  double c1, c2;
};

// The resonance sets the bandwidth multiplier m in 0.5..4; 5 V gives 1.25. The cutoff d is a
// fraction of fs in 0..0.5. c1 and c2 are 2R·cos(2πd) and R², with radius R = exp(-πc). Only the
// octave path caps c at 1.
AllPassCoefficients AllPassExpected(double pitchVolts, double resVolts, bool kHz, double fs) {
  const double m = std::clamp(1.5 * resVolts / 10 + 0.5, 0.5, 4.0);
  const double d = std::clamp(PitchHz(pitchVolts, kHz) / fs, 0.0, 0.5);
  double c = d * m;
  if (!kHz && pitchVolts >= 0) c = std::min(c, 1.0);
  return {2 * std::exp(-kPi * c) * std::cos(2 * kPi * d), std::exp(-2 * kPi * c)};
}

struct Biquad {
  double b0, b1, b2, a1, a2;
};

// Clamping to 1 Hz .. 0.495 fs keeps sin(w) above zero, so the division inside alpha stays finite.
// A = 10^(boost/4), and bw is the Resonance in volts, used unscaled. At the centre frequency the
// gain is (1 + αA) / (1 + α/A) = A, so 1 V gives 10^0.25, which is 5 dB.
Biquad EqExpected(double pitchVolts, double resVolts, double boostVolts, bool kHz, double fs) {
  const double hz = std::clamp(PitchHz(pitchVolts, kHz), 1.0, 0.495 * fs);
  const double w = 2 * kPi * hz / fs, s = std::sin(w);
  const double A = std::pow(10.0, 2.5 * boostVolts / 10), bw = resVolts;
  const double alpha = s * std::sinh(std::log(2.0) / 2 * bw * w / s);
  const double a0 = 1 + alpha / A;
  return {(1 + alpha * A) / a0, -2 * std::cos(w) / a0, (1 - alpha * A) / a0, -2 * std::cos(w) / a0,
          (1 - alpha / A) / a0};
}

// ---- transfer functions of the difference equations, at angular frequency w ----

struct SvResponse {
  cd low, high, band, notch;
};

// d is z⁻¹ on the unit circle at angle w. Solving the filter loop gives band; low is band passed
// through f·d / (1 - d), high is band·(1 - d) / f, and the notch is their sum.
SvResponse SvTransfer(double f, double q, double w) {
  const cd d = std::polar(1.0, -w);
  const cd band = 1.0 / ((1.0 - d) / f + q * d + f * d / (1.0 - d));
  const cd low = f * band * d / (1.0 - d), high = band * (1.0 - d) / f;
  return {low, high, band, high + low};
}

// Four identical one-pole stages p(1 + d) / (1 + kd) in series, with feedback r taken one sample
// late around all four.
cd LadderTransfer(const LadderCoefficients& c, double w) {
  const cd d = std::polar(1.0, -w);
  const cd stage = c.p * (1.0 + d) / (1.0 + c.k * d);
  const cd four = stage * stage * stage * stage;
  return four / (1.0 + c.r * d * four);
}

// A biquad normalised so that a0 = 1, evaluated at z⁻¹ = d.
cd BiquadTransfer(const Biquad& c, double w) {
  const cd d = std::polar(1.0, -w);
  return (c.b0 + c.b1 * d + c.b2 * d * d) / (1.0 + c.a1 * d + c.a2 * d * d);
}

// Compares complex values, so both level and phase must agree. The tolerance is 0.1% relative plus
// 2e-4 absolute, and the absolute term lets near-zero stopband gains pass.
void ExpectGain(cd measured, cd expected, const std::string& what) {
  EXPECT_LT(std::abs(measured - expected), 1e-3 * std::abs(expected) + 2e-4)
      << what << ": measured " << measured << " expected " << expected;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Plug tables

TEST(FilterPlugs, NamesTypesDefaultsAndHelpInPlugOrder) {
  // Shared texts, so every table below compares these strings exactly as written.
  const std::string scaleList = "1 Volt/Octave, 1 Volt/kHz ";
  const std::string scaleHelp = "Switches between 1 Volt per Octave or 1 Volt per kHz response.";
  const std::string pitchOctave = "Controls the Filter's 'Cutoff'. 1 Volt per Octave";
  const std::string pitchBoth = "Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable";
  // Each entry lists name, direction, type, default, list text, flags and help, in plug order.
  ExpectPlugTable("ug_filter_sv", {
                                      {"Signal", DR_IN, DT_AUDIO, "0", "", 0x200, ""},
                                      {"Pitch", DR_IN, DT_AUDIO, "5", "", 1, pitchOctave},
                                      {"Resonance", DR_IN, DT_AUDIO, "5", "", 1, "Emphasises the Cutoff frequency"},
                                      {"Low Pass", DR_OUT, DT_AUDIO, "0", "", 0, ""},
                                      {"Hi Pass", DR_OUT, DT_AUDIO, "0", "", 0, ""},
                                      {"Band Pass", DR_OUT, DT_AUDIO, "0", "", 0, ""},
                                      {"Band Reject", DR_OUT, DT_AUDIO, "0", "", 0, ""},
                                      {"Freq Scale", DR_PARAMETER, DT_ENUM, "0", scaleList, 0, scaleHelp},
                                  });
  // The ladder and the parametric EQ share one plug list; only the flags on Mode and Boost/Cut
  // differ between them.
  for (bool eq : {false, true}) {
    ExpectPlugTable(eq ? "ug_filter_eq_parametric" : "ug_filter_biquad",
                    {
                        {"Signal", DR_IN, DT_AUDIO, "0", "", 0x200, ""},
                        {"Pitch", DR_IN, DT_AUDIO, "5", "", 1, pitchBoth},
                        {"Resonance", DR_IN, DT_AUDIO, "5", "", 1, "Emphasises the Cutoff frequency"},
                        {"Output", DR_OUT, DT_AUDIO, "0", "", 0, ""},
                        {"Mode", DR_IN, DT_ENUM, "0", "4 Pole LP", eq ? 0 : 0x100, "Not used at present"},
                        {"Boost/Cut", DR_IN, DT_AUDIO, "0", "10,-10,10,-10", eq ? 1 : 0x101,
                         "For Parametric Filters, +ve = boost, -ve = cut. NOT USED AT PRESENT"},
                        {"Freq Scale", DR_PARAMETER, DT_ENUM, "0", scaleList, 0, scaleHelp},
                    });
  }
  // Both one-pole classes have the same plugs and no Resonance.
  for (const char* cls : {"ug_filter_1pole", "ug_filter_1pole_hp"}) {
    ExpectPlugTable(cls, {
                             {"Signal", DR_IN, DT_AUDIO, "0", "", 0x200, ""},
                             {"Pitch", DR_IN, DT_AUDIO, "5", "", 1, pitchBoth},
                             {"Output", DR_OUT, DT_AUDIO, "0", "", 0, ""},
                             {"Freq Scale", DR_PARAMETER, DT_ENUM, "0", scaleList, 1, scaleHelp},
                         });
  }
  ExpectPlugTable("ug_filter_allpass",
                  {
                      {"Signal", DR_IN, DT_AUDIO, "0", "", 0x200, ""},
                      {"Pitch", DR_IN, DT_AUDIO, "5", "", 1, pitchOctave},
                      {"Resonance", DR_IN, DT_AUDIO, "5", "", 1, "Controls the rollover frequency band width"},
                      {"Output", DR_OUT, DT_AUDIO, "0", "", 0, ""},
                      {"Freq Scale", DR_PARAMETER, DT_ENUM, "0", scaleList, 0, scaleHelp},
                  });
}

// ---------------------------------------------------------------------------------------------
// Coefficient tables

TEST(FilterTables, EntriesFollowTheirFormulas) {
  // Entry i stands for a pitch of 10·i/512 V. So i = 256 is 5 V (440 Hz) and i = 0 is 0 V (13.75
  // Hz).
  for (double fs : {44100.0, 96000.0}) {
    const float* sv = filt::SvCutoffTable(fs);
    const float* scale = filt::MoogScaleTable(fs);
    const float* kp = filt::MoogKpTable(fs);
    const float* pole = filt::OnePoleTable(fs);
    for (int i = 0; i < osc::kTableSize; ++i) {
      const double hz = 440.0 * std::pow(2.0, 10.0 * i / 512 - 5);
      const double fn = 2 * std::min(hz, fs / 2) / fs;
      const double k = 3.6 * fn - 1.6 * fn * fn - 1;
      // The state-variable entries clip at fs/2, but the one-pole entries clip at 0.495 fs.
      ASSERT_FLOAT_EQ(sv[i], static_cast<float>(2 * kPi * std::min(hz, fs / 2) / fs)) << i;
      ASSERT_FLOAT_EQ(kp[i], static_cast<float>(k)) << i;
      ASSERT_FLOAT_EQ(scale[i], static_cast<float>(std::exp((1 - (k + 1) / 2) * 1.386249))) << i;
      ASSERT_FLOAT_EQ(pole[i], static_cast<float>(std::exp(-2 * kPi * std::min(hz, 0.495 * fs) / fs))) << i;
    }
  }
  // These tables take no rate; each is indexed by i/512.
  const float* limit = filt::SvResonanceLimitTable();
  const float* a = filt::AllPassATable();
  const float* b = filt::AllPassBTable();
  for (int i = 0; i < osc::kTableSize; ++i) {
    ASSERT_FLOAT_EQ(limit[i], static_cast<float>((2.5e-5 * i * i + 0.009 * i + 7.8) * 0.1)) << i;
    ASSERT_FLOAT_EQ(a[i], static_cast<float>(std::exp(-2 * kPi * i / 512))) << i;
    // ASSERT_NEAR rather than ASSERT_FLOAT_EQ, because the cosine crosses zero at i = 128. There
    // an ulp-based comparison would demand near-exact equality.
    ASSERT_NEAR(b[i], 2 * std::cos(2 * kPi * i / 512), 1e-7) << i;
  }
  // Rate-dependent tables are kept apart per rate.
  EXPECT_NE(filt::OnePoleTable(44100.0), filt::OnePoleTable(48000.0));
  // A table that takes no rate returns the same pointer on each call.
  EXPECT_EQ(filt::AllPassATable(), filt::AllPassATable());
}

// ---------------------------------------------------------------------------------------------
// Cutoff and resonance against the formulas, through the tables and the formula path

namespace {

// Volts as typed into the plugs. The expected-value helpers divide them by 10 themselves.
struct CutoffCase {
  double pitch;  // volts
  double res;    // volts
  bool kHz;
};

// Table path (pitch >= 0 in 1 V/octave, up to and beyond 10 V), formula path (negative pitch,
// 1 V/kHz, below 0 and above Nyquist), and resonance below 0, inside and beyond its range.
const CutoffCase kCutoffCases[] = {
    {5, 5, false},  {0, 0, false},   {3.3, 9.999, false}, {9.99, 5, false}, {12, 9.999, false},
    {-2, 5, false}, {-40, 2, false}, {0.5, 2, true},      {-0.5, 5, true},  {30, 5, true},
    {7, -1, false}, {7, 12, false},  {8.9, 0, false},
};

// A label for failure messages, such as "5 V, resonance 5 V".
std::string Describe(const CutoffCase& c) {
  return testing::PrintToString(c.pitch) + (c.kHz ? " V (kHz)" : " V") + ", resonance " +
         testing::PrintToString(c.res) + " V";
}

// The absolute floor keeps targets near zero from demanding exact equality.
void ExpectRelative(double got, double want, double tolerance, const std::string& what, double absolute = 1e-7) {
  EXPECT_LE(std::fabs(got - want), tolerance * std::fabs(want) + absolute)
      << what << ": got " << got << " want " << want;
}

}  // namespace

// Each case uses a fresh rig at each rate. After a short run, the filter's own fields are read
// directly and compared with the formulas.
TEST(FilterCutoff, StateVariableFollowsTablesAndFormulas) {
  for (double fs : {44100.0, 96000.0}) {
    for (const CutoffCase& c : kCutoffCases) {
      FilterRig r("ug_filter_sv", fs, {"Low Pass"},
                  {{"Pitch", std::to_string(c.pitch)},
                   {"Resonance", std::to_string(c.res)},
                   {"Freq Scale", c.kHz ? "1" : "0"}});
      // Runs a short block so the filter has computed its coefficients from the held inputs before
      // they are read.
      r.Run(96);
      const auto* sv = r.As<ug_filter_sv>();
      const SvCoefficients want = SvExpected(c.pitch, c.res, c.kHz, fs);
      ExpectRelative(sv->f, want.f, 1e-4, Describe(c) + " f");
      ExpectRelative(sv->q, want.q, 1e-4, Describe(c) + " q");
      ExpectRelative(sv->limit, want.limit, 1e-6, Describe(c) + " limit");
    }
  }
}

TEST(FilterCutoff, LadderFollowsTablesAndFormulas) {
  for (double fs : {44100.0, 96000.0}) {
    for (const CutoffCase& c : kCutoffCases) {
      FilterRig r("ug_filter_biquad", fs, {"Output"},
                  {{"Pitch", std::to_string(c.pitch)},
                   {"Resonance", std::to_string(c.res)},
                   {"Freq Scale", c.kHz ? "1" : "0"}});
      r.Run(96);
      const auto* m = r.As<ug_filter_biquad>();
      const LadderCoefficients want = LadderExpected(c.pitch, c.res, c.kHz, fs);
      // k spans -1..1: interpolation between entries leaves up to about 1e-5.
      ExpectRelative(m->p, want.p, 1e-4, Describe(c) + " p", 2e-5);
      // The ladder's k absolute tolerance is wider than p's, matching the comment above.
      ExpectRelative(m->k, want.k, 1e-4, Describe(c) + " k", 3e-5);
      ExpectRelative(m->r, want.r, 1e-4, Describe(c) + " r");
    }
  }
}

// Both classes are read through the ug_filter_1pole layout. Only Pitch and Freq Scale are set,
// since neither class has a Resonance plug.
TEST(FilterCutoff, OnePoleFollowsTablesAndFormulas) {
  for (double fs : {44100.0, 96000.0}) {
    for (const char* cls : {"ug_filter_1pole", "ug_filter_1pole_hp"}) {
      for (const CutoffCase& c : kCutoffCases) {
        FilterRig r(cls, fs, {"Output"}, {{"Pitch", std::to_string(c.pitch)}, {"Freq Scale", c.kHz ? "1" : "0"}});
        r.Run(96);
        ExpectRelative(r.As<ug_filter_1pole>()->a, OnePoleExpected(c.pitch, c.kHz, fs), 1e-4, Describe(c));
      }
    }
  }
}

TEST(FilterCutoff, AllPassFollowsTablesAndFormulas) {
  for (double fs : {44100.0, 96000.0}) {
    for (const CutoffCase& c : kCutoffCases) {
      FilterRig r("ug_filter_allpass", fs, {"Output"},
                  {{"Pitch", std::to_string(c.pitch)},
                   {"Resonance", std::to_string(c.res)},
                   {"Freq Scale", c.kHz ? "1" : "0"}});
      r.Run(96);
      const auto* a = r.As<ug_filter_allpass>();
      const AllPassCoefficients want = AllPassExpected(c.pitch, c.res, c.kHz, fs);
      // Linear interpolation in 512-point exponential and cosine tables: within 1e-4.
      EXPECT_NEAR(a->c1, want.c1, 1e-4) << Describe(c);
      EXPECT_NEAR(a->c2, want.c2, 1e-4) << Describe(c);
    }
  }
}

// The EQ's cutoff is clamped like the others: no coefficient is ever not a number, down to 0 Hz and
// up to and beyond the sample rate.
TEST(FilterCutoff, ParametricEqFollowsItsFormulaAndStaysFiniteAtTheEnds) {
  // The cases reach the cutoff clamps from both ends. 0 and -1 V/kHz are at or below 0 Hz and are
  // held at 1 Hz. 24 V/kHz is Nyquist, held at 23760 Hz, and 48 and 96 V/kHz lie beyond it.
  const double fs = 48000.0;
  struct Case {
    double pitch, res, boost;
    bool kHz;
  } cases[] = {{5, 5, 1, false}, {3, 1, -2, false}, {-3, 5, 0, false}, {0.5, 2, 3, true}, {0, 5, 1, true},
               {-1, 5, 1, true}, {24, 5, 1, true},  {48, 5, 1, true},  {96, 5, 1, true}};
  for (const Case& c : cases) {
    FilterRig r("ug_filter_eq_parametric", fs, {"Output"},
                {{"Pitch", std::to_string(c.pitch)},
                 {"Resonance", std::to_string(c.res)},
                 {"Boost/Cut", std::to_string(c.boost)},
                 {"Freq Scale", c.kHz ? "1" : "0"}});
    r.Run(96);
    const auto* q = r.As<ug_filter_eq_parametric>();
    const Biquad want = EqExpected(c.pitch, c.res, c.boost, c.kHz, fs);
    const std::string what = testing::PrintToString(c.pitch) + (c.kHz ? " V/kHz" : " V/oct");
    // The filter stores its coefficients as floats; these are compared with the double-precision
    // formula at 1e-5 relative.
    const float got[] = {q->b0, q->b1, q->b2, q->a1, q->a2};
    const double expected[] = {want.b0, want.b1, want.b2, want.a1, want.a2};
    for (int i = 0; i < 5; ++i) {
      // Asserting finiteness first stops the case at the first non-finite coefficient, before any
      // relative comparison.
      ASSERT_TRUE(std::isfinite(got[i])) << what;
      ExpectRelative(got[i], expected[i], 1e-5, what + " coefficient " + std::to_string(i));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Frequency responses

namespace {

struct ResponseCase {
  double pitch;
  double res;
  bool kHz;
  // When set, Pitch is driven by a source every sample instead of being held as a plug value.
  bool streamingPitch;  // per-sample coefficients
};

// Covers held and streamed pitch, both frequency scales, and one negative octave pitch.
const ResponseCase kResponseCases[] = {
    {5, 5, false, false}, {4.2, 8, false, true}, {-1, 3, false, false}, {0.8, 1, true, false}, {2.5, 6, true, true},
};

// Probe frequencies from well below to well above the cutoffs the cases set.
const double kProbeHz[] = {60, 300, 440, 1000, 2500, 7000};

// Runs the rig with a 1 V sine at each probe frequency and returns the complex gains of `outputs`.
template <class Setup>
std::vector<std::map<std::string, cd>> Measure(const char* cls, std::vector<std::string> outputs, double amplitude,
                                               const ResponseCase& c, Setup setup) {
  // Fixed at 48 kHz; every caller computes its expected response at this same rate.
  const double fs = 48000.0;
  std::vector<std::map<std::string, cd>> result;
  // A fresh rig for each probe frequency, so no filter state carries over from one frequency to
  // the next.
  for (double hz : kProbeHz) {
    Values values = {{"Freq Scale", c.kHz ? "1" : "0"}};
    if (HasResonance(cls)) values.push_back({"Resonance", std::to_string(c.res)});
    if (!c.streamingPitch) values.push_back({"Pitch", std::to_string(c.pitch)});
    FilterRig r(cls, fs, outputs, values);
    // Runs before the sources are connected, so a caller can set extra values such as Boost/Cut.
    setup(r);
    if (c.streamingPitch) {
      // Sources speak in volts divided by 10, the same scale as the plugs' default "5" and the 0.3
      // used in the settling tests.
      const float p = static_cast<float>(c.pitch / 10);
      r.Drive("Pitch", [p](std::uint32_t) { return p; });
    }
    r.Drive("Signal", Sine(hz, fs, amplitude));
    // 72000 samples. The gain is fitted from sample 24000 on, after the start-up transient has
    // died down.
    r.Run(48000 + 24000);
    std::map<std::string, cd> gains;
    // Each gain is relative to the input sine's amplitude and phase.
    for (auto& o : outputs) gains[o] = ComplexGain(r.Out(o), hz, fs, 24000, 48000, amplitude);
    result.push_back(gains);
  }
  return result;
}

}  // namespace

// The all-outputs rig and the single-output rigs may run different loops (see the Variants tests).
// Every combination must still match the same transfer functions.
TEST(FilterResponse, StateVariableOutputsMatchTheirTransferFunctions) {
  for (const ResponseCase& c : kResponseCases) {
    // Built at the same 48 kHz that Measure runs at.
    const SvCoefficients k = SvExpected(c.pitch, c.res, c.kHz, 48000.0);
    const auto all = Measure("ug_filter_sv", {"Low Pass", "Hi Pass", "Band Pass", "Band Reject"}, 0.1, c, [](auto&) {});
    const auto lowOnly = Measure("ug_filter_sv", {"Low Pass"}, 0.1, c, [](auto&) {});
    const auto highOnly = Measure("ug_filter_sv", {"Hi Pass"}, 0.1, c, [](auto&) {});
    for (std::size_t i = 0; i < std::size(kProbeHz); ++i) {
      const SvResponse h = SvTransfer(k.f, k.q, 2 * kPi * kProbeHz[i] / 48000.0);
      const std::string what = Describe({c.pitch, c.res, c.kHz}) + " at " + testing::PrintToString(kProbeHz[i]);
      ExpectGain(all[i].at("Low Pass"), h.low, what + " low pass");
      ExpectGain(all[i].at("Hi Pass"), h.high, what + " high pass");
      ExpectGain(all[i].at("Band Pass"), h.band, what + " band pass");
      ExpectGain(all[i].at("Band Reject"), h.notch, what + " band reject");
      ExpectGain(lowOnly[i].at("Low Pass"), h.low, what + " low pass alone");
      ExpectGain(highOnly[i].at("Hi Pass"), h.high, what + " high pass alone");
    }
  }
}

TEST(FilterResponse, LadderMatchesItsTransferFunction) {
  for (const ResponseCase& c : kResponseCases) {
    // A small signal: the soft clip stays out of the way.
    const auto got = Measure("ug_filter_biquad", {"Output"}, 0.002, c, [](auto&) {});
    const LadderCoefficients k = LadderExpected(c.pitch, c.res, c.kHz, 48000.0);
    for (std::size_t i = 0; i < std::size(kProbeHz); ++i)
      ExpectGain(got[i].at("Output"), LadderTransfer(k, 2 * kPi * kProbeHz[i] / 48000.0),
                 Describe({c.pitch, c.res, c.kHz}) + " at " + testing::PrintToString(kProbeHz[i]));
  }
}

// The low pass is (1 - a) / (1 - a z⁻¹), with unity gain at DC. The high pass must be exactly its
// complement, 1 - h.
TEST(FilterResponse, OnePoleLowAndHighPassMatchTheirTransferFunctions) {
  for (const ResponseCase& c : kResponseCases) {
    const auto low = Measure("ug_filter_1pole", {"Output"}, 0.1, c, [](auto&) {});
    const auto high = Measure("ug_filter_1pole_hp", {"Output"}, 0.1, c, [](auto&) {});
    const double a = OnePoleExpected(c.pitch, c.kHz, 48000.0);
    for (std::size_t i = 0; i < std::size(kProbeHz); ++i) {
      const cd d = std::polar(1.0, -2 * kPi * kProbeHz[i] / 48000.0);
      const cd h = (1 - a) / (1.0 - a * d);
      const std::string what = Describe({c.pitch, c.res, c.kHz}) + " at " + testing::PrintToString(kProbeHz[i]);
      ExpectGain(low[i].at("Output"), h, what + " low pass");
      ExpectGain(high[i].at("Output"), 1.0 - h, what + " high pass");
    }
  }
}

// The coefficients themselves are checked against their formulas above; here the section's response to
// the coefficients it uses: unit gain and the all-pass phase.
TEST(FilterResponse, AllPassKeepsTheLevelAndTurnsThePhase) {
  // The reference rig is started only so that CoefficientsFor can be called. It takes the pitch
  // and resonance in the plugs' volts/10 scale.
  for (const ResponseCase& c : kResponseCases) {
    const auto got = Measure("ug_filter_allpass", {"Output"}, 0.1, c, [](auto&) {});
    FilterRig ref("ug_filter_allpass", 48000.0, {"Output"}, {{"Freq Scale", c.kHz ? "1" : "0"}});
    ref.Run(96);
    const auto k =
        ref.As<ug_filter_allpass>()->CoefficientsFor(static_cast<float>(c.pitch / 10), static_cast<float>(c.res / 10));
    const AllPassCoefficients formula = AllPassExpected(c.pitch, c.res, c.kHz, 48000.0);
    EXPECT_NEAR(k.c1, formula.c1, 1e-4);
    EXPECT_NEAR(k.c2, formula.c2, 1e-4);
    for (std::size_t i = 0; i < std::size(kProbeHz); ++i) {
      const std::string what = Describe({c.pitch, c.res, c.kHz}) + " at " + testing::PrintToString(kProbeHz[i]);
      // The numerator c2 - c1·d + d² is the denominator's coefficients reversed. This makes |H| =
      // 1 at every frequency, which the level check below also asserts.
      const Biquad ap{k.c2, -k.c1, 1.0, -k.c1, k.c2};
      ExpectGain(got[i].at("Output"), BiquadTransfer(ap, 2 * kPi * kProbeHz[i] / 48000.0), what);
      EXPECT_NEAR(std::abs(got[i].at("Output")), 1.0, 1e-3) << what;
    }
  }
}

// With boost 0, A = 1 and the numerator equals the denominator, so the response is flat. At -1.5 V
// the centre gain is 10^(-0.375)·... that is, -15 dB.
TEST(FilterResponse, ParametricEqBoostsByTenDecibelsPerVoltAndIsFlatAtZero) {
  for (const ResponseCase& c : kResponseCases) {
    for (double boost : {0.0, 1.0, -1.5}) {
      const auto got = Measure("ug_filter_eq_parametric", {"Output"}, 0.1, c,
                               [boost](FilterRig& r) { r.e.set(r.f, "Boost/Cut", std::to_string(boost)); });
      const Biquad k = EqExpected(c.pitch, c.res, boost, c.kHz, 48000.0);
      for (std::size_t i = 0; i < std::size(kProbeHz); ++i) {
        const std::string what = Describe({c.pitch, c.res, c.kHz}) + " boost " + testing::PrintToString(boost) +
                                 " at " + testing::PrintToString(kProbeHz[i]);
        ExpectGain(got[i].at("Output"), BiquadTransfer(k, 2 * kPi * kProbeHz[i] / 48000.0), what);
        if (boost == 0.0) {
          EXPECT_NEAR(std::abs(got[i].at("Output")), 1.0, 1e-3) << what;
        }
      }
    }
  }
  // At the centre frequency 1 V is +10 dB.
  const double fs = 48000.0;
  // 5 V in octaves puts the centre at 440 Hz, where 1 V gives +10 dB.
  const Biquad k = EqExpected(5, 5, 1, false, fs);
  EXPECT_NEAR(20 * std::log10(std::abs(BiquadTransfer(k, 2 * kPi * 440 / fs))), 10.0, 1e-6);
  FilterRig r("ug_filter_eq_parametric", fs, {"Output"}, {{"Pitch", "5"}, {"Boost/Cut", "1"}});
  r.Drive("Signal", Sine(440, fs, 0.1));
  r.Run(72000);
  // The running filter must land within 0.01 dB of the formula at its own centre frequency.
  EXPECT_NEAR(20 * std::log10(std::abs(ComplexGain(r.Out("Output"), 440, fs, 24000, 48000, 0.1))), 10.0, 0.01);
}

// ---------------------------------------------------------------------------------------------
// Variants

TEST(FilterVariants, LowPassAloneTakesResonanceOnlyAtItsStateChanges) {
  // The resonance sweeps at 3 Hz about 0.5 ± 0.4, which is 5 V ± 4 V, and starts exactly at 0.5.
  const double fs = 44100.0;
  auto resonance = [](std::uint32_t t) {
    return 0.5f + 0.4f * static_cast<float>(std::sin(2 * kPi * 3 * t / 44100.0));
  };
  // Only Low Pass is probed. This rig must match the one held at 5 V sample for sample, because it
  // takes the resonance value only when the stream changes state, here at its first sample.
  FilterRig alone("ug_filter_sv", fs, {"Low Pass"}, {{"Pitch", "6"}});
  alone.Drive("Resonance", resonance);
  alone.Drive("Signal", Sine(440, fs, 0.1));
  FilterRig held("ug_filter_sv", fs, {"Low Pass"}, {{"Pitch", "6"}, {"Resonance", "5"}});
  held.Drive("Signal", Sine(440, fs, 0.1));
  // Probing Band Pass as well puts the filter on the loop that reads the resonance on every
  // sample.
  FilterRig both("ug_filter_sv", fs, {"Low Pass", "Band Pass"}, {{"Pitch", "6"}});
  both.Drive("Resonance", resonance);
  both.Drive("Signal", Sine(440, fs, 0.1));
  alone.Run(20000);
  held.Run(20000);
  both.Run(20000);
  EXPECT_EQ(alone.Out("Low Pass"), held.Out("Low Pass"));  // the value at the change: 5 V
  double differs = 0;
  for (std::size_t i = 0; i < 20000; ++i)
    differs = std::max(differs, std::fabs(static_cast<double>(both.Out("Low Pass")[i]) - held.Out("Low Pass")[i]));
  EXPECT_GT(differs, 0.01);  // the general loop follows every sample
}

// Raising the resonance raises the limit on the cutoff: a cutoff capped before rises to its pitch.
TEST(FilterVariants, RaisedResonanceReleasesACappedCutoff) {
  // At 9 V and 44.1 kHz the pitch is 7040 Hz, so f ≈ 1.003. With no resonance the limit is 0.78,
  // so f is capped there. At 9.99 V the limit is about 1.893, which lets f rise to 1.003.
  const double fs = 44100.0;
  FilterRig r("ug_filter_sv", fs, {"Low Pass"}, {{"Pitch", "9"}, {"Resonance", "0"}});
  r.Run(960);
  ExpectRelative(r.As<ug_filter_sv>()->f, SvExpected(9, 0, false, fs).f, 1e-4, "capped");
  r.e.set(r.f, "Resonance", "9.99");
  r.Run(96);
  const SvCoefficients want = SvExpected(9, 9.99, false, fs);
  EXPECT_LT(want.f, want.limit);
  ExpectRelative(r.As<ug_filter_sv>()->f, want.f, 1e-4, "released");
}

// Mode 1 and a boost of 5 must leave the ladder's output bit-identical.
TEST(FilterVariants, LadderIgnoresModeAndBoost) {
  const double fs = 44100.0;
  FilterRig plain("ug_filter_biquad", fs, {"Output"});
  FilterRig other("ug_filter_biquad", fs, {"Output"}, {{"Mode", "1"}, {"Boost/Cut", "5"}});
  for (FilterRig* r : {&plain, &other}) {
    r->Drive("Signal", Sine(300, fs, 0.3));
    r->Run(10000);
  }
  EXPECT_EQ(plain.Out("Output"), other.Out("Output"));
}

// ---------------------------------------------------------------------------------------------
// Settling and sleeping

namespace {

struct SettleCase {
  const char* cls;
  std::vector<std::string> outputs;
  // One settled value per output, in the same order as outputs.
  std::vector<float> settled;  // NaN: the value the running filter has reached
};

// NaN never compares equal, so the checks test for it with isnan.
const float kReached = std::numeric_limits<float>::quiet_NaN();

const std::vector<SettleCase>& SettleCases() {
  // For a static 0.3, the low pass and the notch (high + low) settle at 0.3; the high pass and
  // band pass settle at 0. The one-pole settles at 0.3, its high pass at 0, and the EQ at its
  // default boost of 0 at 0.3.
  static const std::vector<SettleCase> cases = {
      {"ug_filter_sv", {"Low Pass", "Hi Pass", "Band Pass", "Band Reject"}, {0.3f, 0.0f, 0.0f, 0.3f}},
      {"ug_filter_biquad", {"Output"}, {kReached}},
      {"ug_filter_1pole", {"Output"}, {0.3f}},
      {"ug_filter_1pole_hp", {"Output"}, {0.0f}},
      {"ug_filter_eq_parametric", {"Output"}, {0.3f}},
  };
  return cases;
}

}  // namespace

// Every class listed in SettleCases runs through the same timeline: static input from 20000
// samples, then the check at one second.
TEST(FilterSettling, StaticInputSettlesWritesOneSubBlockAndSleeps) {
  const double fs = 44100.0;
  for (const SettleCase& c : SettleCases()) {
    SCOPED_TRACE(c.cls);
    FilterRig r(c.cls, fs, c.outputs, {{"Pitch", "7"}});
    // A sine that stops at 0.3 V/10 after 20000 samples: the filter settles at a later check.
    r.Drive("Signal", Sine(500, fs, 0.2), 20000, 0.3f);
    // 44004 samples, just short of the check at sample 44100. The next 288 samples pass it and
    // cover the stop that follows.
    r.Run(44100 - 96);
    EXPECT_FALSE(r.f->IsSleeping());
    r.Run(96 * 3);
    EXPECT_TRUE(r.f->IsSleeping());
    EXPECT_FALSE(r.f->InRunningList());
    // The stop must come between one and two sub-blocks after the check.
    const int subBlock = r.f->SubBlockSize();
    for (std::size_t k = 0; k < c.outputs.size(); ++k) {
      const auto& s = r.Out(c.outputs[k]);
      const ug_probe* p = r.probes.at(c.outputs[k]);
      // The check at one second found the state settled; ST_STOP follows after one to two sub-blocks.
      ASSERT_FALSE(p->states.empty());
      EXPECT_EQ(p->states.back().second, ST_STOP);
      EXPECT_GE(p->states.back().first, 44100u + static_cast<std::uint32_t>(subBlock));
      EXPECT_LE(p->states.back().first, 44100u + 2u * static_cast<std::uint32_t>(subBlock));
      // For the ladder, the wanted value is simply the last running sample, so only continuity and
      // constancy are tested.
      const float want = std::isnan(c.settled[k]) ? s[44099] : c.settled[k];
      EXPECT_NEAR(s[44099], want, 2e-6) << c.outputs[k] << ": no step when settling";
      // After the check, every sample must equal the settled value exactly.
      for (std::size_t i = 44100; i < s.size(); ++i) ASSERT_EQ(s[i], want) << c.outputs[k] << " " << i;
    }
  }
  // The ladder's settled value is what it reached: resonance costs it gain at DC.
  FilterRig ladder("ug_filter_biquad", fs, {"Output"}, {{"Pitch", "7"}});
  ladder.Drive(
      "Signal", [](std::uint32_t) { return 0.0f; }, 0, 0.3f);
  ladder.Run(50000);
  EXPECT_TRUE(ladder.f->IsSleeping());
  EXPECT_LT(ladder.Out("Output").back(), 0.25f);
}

// Checks every class listed in SettleCases, with the same outputs.
TEST(FilterSettling, StreamingInputKeepsItAwakeAndAChangeWakesIt) {
  const double fs = 44100.0;
  for (const SettleCase& c : SettleCases()) {
    SCOPED_TRACE(c.cls);
    FilterRig r(c.cls, fs, c.outputs);
    // Static from the start, streaming again from 2 s on.
    auto* s = r.Drive("Signal", Sine(300, fs, 0.2), 0, 0.0f);
    // Static zero from the start; the sine resumes at sample 88200, two seconds in.
    s->restartAt = 88200;
    r.Run(88200);
    EXPECT_TRUE(r.f->IsSleeping());
    r.Run(44100 * 3);
    EXPECT_FALSE(r.f->IsSleeping());
    EXPECT_TRUE(r.f->InRunningList());
    const ug_probe* p = r.probes.at(c.outputs[0]);
    // The wake-up must be recorded at exactly the sample where the input resumed.
    EXPECT_EQ(p->states.back(), (std::pair<std::uint32_t, int>{88200u, ST_RUN}));
    const auto& out = r.Out(c.outputs[0]);
    EXPECT_GT(*std::max_element(out.end() - 1000, out.end()), 0.01f);
  }
}

// A ringing filter is not cut off when its input stops just before a check.
TEST(FilterSettling, ParametricEqRingsOutBeforeSleeping) {
  const double fs = 44100.0;
  FilterRig r("ug_filter_eq_parametric", fs, {"Output"},
              {{"Freq Scale", "1"}, {"Pitch", "0.1"}, {"Resonance", "0.1"}, {"Boost/Cut", "2"}});
  // The input stops 100 samples before the check at 44100, so the filter is still ringing when the
  // check comes.
  r.Drive("Signal", Sine(100, fs, 0.05), 44000, 0.0f);
  r.Run(44100 + 200);
  const auto& s = r.Out("Output");
  EXPECT_GT(*std::max_element(s.begin() + 44100, s.end()), 0.01f);
  EXPECT_FALSE(r.f->IsSleeping());
  r.Run(44100 * 6);
  EXPECT_TRUE(r.f->IsSleeping());
  EXPECT_EQ(r.Out("Output").back(), 0.0f);
}

// The all-pass is added with 0 as its settled value.
TEST(FilterSettling, StatesThatAreNotNumbersAreClearedAtTheCheck) {
  const double fs = 44100.0;
  std::vector<SettleCase> cases = SettleCases();
  cases.push_back({"ug_filter_allpass", {"Output"}, {0.0f}});
  for (const SettleCase& c : cases) {
    SCOPED_TRACE(c.cls);
    FilterRig r(c.cls, fs, c.outputs);
    r.Drive(
        "Signal", [](std::uint32_t) { return std::numeric_limits<float>::quiet_NaN(); }, 100, 0.0f);
    r.Run(1000);
    // Some clear a runaway state at the end of the block, the others at the check.
    EXPECT_TRUE(std::isnan(r.Out(c.outputs[0])[50]));
    // Two seconds covers at least one check, after which every output must read exactly 0.
    r.Run(44100 * 2);
    for (const auto& o : c.outputs) {
      EXPECT_EQ(r.Out(o).back(), 0.0f) << o;
    }
  }
}

// A cutoff stepping between +5 V and -5 V with no resonance pumps the recursive filters, each stable
// at any fixed setting, beyond every bound; the state is cleared before it reaches infinity.
TEST(FilterStates, SteppedCutoffsNeverRunAwayToInfinity) {
  // Both the signal and the pitch flip every 37 samples, the pitch between +5 V and -5 V. For one
  // second, every output sample must be finite.
  for (const char* cls : {"ug_filter_allpass", "ug_filter_eq_parametric"}) {
    SCOPED_TRACE(cls);
    FilterRig r(cls, 44100.0, {"Output"}, {{"Resonance", "0"}});
    r.Drive("Signal", [](std::uint32_t t) { return (t / 37) % 2 ? 0.5f : -0.5f; });
    r.Drive("Pitch", [](std::uint32_t t) { return (t / 37) % 2 ? 0.5f : -0.5f; });
    r.Run(44100);
    const auto& out = r.Out("Output");
    ASSERT_EQ(out.size(), 44100u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); }));
  }
}

// ---------------------------------------------------------------------------------------------
// Subnormal states and bad cutoffs

TEST(FilterStates, DecayingStatesNeverTurnSubnormal) {
  // The MXCSR mask must be clear on the test thread, so a subnormal state would stay subnormal and
  // be seen.
  ASSERT_EQ(_mm_getcsr() & 0x8040u, 0u) << "the test thread must not flush subnormals itself";
  struct Case {
    const char* cls;
    std::function<std::vector<float*>(ug_base*)> states;
  } cases[] = {
      {"ug_filter_sv",
       [](ug_base* m) {
         auto* f = static_cast<ug_filter_sv*>(m);
         return std::vector<float*>{&f->low, &f->band};
       }},
      {"ug_filter_biquad",
       [](ug_base* m) {
         auto* f = static_cast<ug_filter_biquad*>(m);
         return std::vector<float*>{&f->y1, &f->y2, &f->y3, &f->y4, &f->o1, &f->o2, &f->o3, &f->ox};
       }},
      {"ug_filter_1pole", [](ug_base* m) { return std::vector<float*>{&static_cast<ug_filter_1pole*>(m)->y}; }},
      {"ug_filter_allpass",
       [](ug_base* m) {
         auto* f = static_cast<ug_filter_allpass*>(m);
         return std::vector<float*>{&f->w1, &f->w2};
       }},
      {"ug_filter_eq_parametric",
       [](ug_base* m) {
         auto* f = static_cast<ug_filter_eq_parametric*>(m);
         return std::vector<float*>{&f->x1, &f->x2, &f->y1, &f->y2};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    // No outputs are probed. The short run only gets the filter started.
    FilterRig r(c.cls, 44100.0, {});
    r.Run(96);
    // Unwired "Signal" reads zeros; the loop runs here without the engine's flush-to-zero mode.
    std::vector<float*> states = c.states(r.f);
    // 1e-20 is a normal float. Decaying from there, a state falls below the smallest normal float
    // (about 1.18e-38) well within 384000 samples.
    for (float* s : states) *s = 1e-20f;
    for (int call = 0; call < 4000; ++call) {
      (r.f->*(r.f->ProcessFunction()))(0, 96);
      // Each state must stay normal or become zero after every call.
      for (float* s : states) ASSERT_NE(std::fpclassify(*s), FP_SUBNORMAL) << "call " << call;
    }
  }
}

TEST(FilterStates, BadCutoffsKeepEveryFilterFinite) {
  const double fs = 44100.0;
  // The pitch values are in the signal scale: -5 is -50 V and 3 is 30 V.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Output {
    const char* cls;
    const char* output;
  } filters[] = {{"ug_filter_sv", "Band Pass"},   {"ug_filter_biquad", "Output"},
                 {"ug_filter_1pole", "Output"},   {"ug_filter_1pole_hp", "Output"},
                 {"ug_filter_allpass", "Output"}, {"ug_filter_eq_parametric", "Output"}};
  for (const Output& f : filters) {
    for (bool kHz : {false, true}) {
      for (float pitch : {nan, inf, -inf, 1e30f, -1e30f, -5.0f, 3.0f}) {
        for (bool streaming : {false, true}) {
          SCOPED_TRACE(testing::Message() << f.cls << " pitch " << pitch << (kHz ? " V/kHz" : " V/oct")
                                          << (streaming ? " streaming" : " held"));
          Values values = {{"Freq Scale", kHz ? "1" : "0"}};
          // Resonance 9 V sits near the top of the range, where the filters are least damped.
          if (HasResonance(f.cls)) values.push_back({"Resonance", "9"});
          FilterRig r(f.cls, fs, {f.output}, values);
          // Streaming sends the bad pitch every sample. Held switches to it as a static value from
          // sample 0.
          if (streaming)
            r.Drive("Pitch", [pitch](std::uint32_t) { return pitch; });
          else
            r.Drive(
                "Pitch", [](std::uint32_t) { return 0.0f; }, 0, pitch);
          r.Drive("Signal", Sine(1000, fs, 0.5));
          r.Run(20000);
          const auto& s = r.Out(f.output);
          // Each output must stay finite and below 100 in magnitude for all 20000 samples.
          ASSERT_TRUE(std::all_of(s.begin(), s.end(), [](float v) { return std::isfinite(v) && std::fabs(v) < 100; }));
        }
      }
    }
  }
}

// Two engines at different rates exist at once. Each one-pole filter must match the formula at its
// own rate: 0.8822 at 44.1 kHz and 0.9440 at 96 kHz for 880 Hz.
TEST(FilterStates, TwoEnginesAtDifferentRatesKeepTheirOwnCoefficients) {
  FilterRig a("ug_filter_1pole", 44100.0, {"Output"}, {{"Pitch", "6"}});
  FilterRig b("ug_filter_1pole", 96000.0, {"Output"}, {{"Pitch", "6"}});
  a.Run(96);
  b.Run(96);
  ExpectRelative(a.As<ug_filter_1pole>()->a, OnePoleExpected(6, false, 44100.0), 1e-5, "44.1 kHz");
  ExpectRelative(b.As<ug_filter_1pole>()->a, OnePoleExpected(6, false, 96000.0), 1e-5, "96 kHz");
}
