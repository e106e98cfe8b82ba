// Oscillators: plug tables, pitch, band-limited tables and their switching, sync, phase modulation,
// pulse width, noise, the phase-distortion oscillator, and bad pitch values.
#include "modules/oscillators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "engine/runtime_catalog.h"
#include "support/test_sources.h"
#include "plug_table_check.h"

using namespace px;
using namespace pxtest;
using pxdecl::ExpectPlugTable;

namespace {

// An oscillator fed with defaults (then the given texts), probed at "Audio Out".
struct OscRig {
  // Texts are applied in the order given, right after the probe is attached; defaults are filled
  // in only on the first Run, after these texts.
  explicit OscRig(double fs, std::vector<std::pair<std::string, std::string>> values = {}) : e(fs), fs(fs) {
    osc = e.add<ug_oscillator2>();
    probe = e.probe(osc, "Audio Out");
    for (auto& [name, text] : values) e.set(osc, name, text);
  }
  // The first call applies defaults and starts the engine; later calls continue the same engine,
  // so the returned vector holds every sample since the start and grows with each call (the
  // crossfade test indexes from 960 because of this).
  std::vector<float>& Run(int samples) {
    if (!started) {
      e.setDefaults(osc);
      e.start();
      started = true;
    }
    e.run(samples);
    return probe->samples;
  }
  TestEngine e;
  double fs;
  ug_oscillator2* osc;
  ug_probe* probe;
  // Guards the one-time setDefaults and start, so that a second Run only continues playing.
  bool started = false;
};

// Entry k is the phase increment of 440 × 2^(3 + k/512) Hz, because k × 0.0001953125 × 10 is
// k/512. The table therefore covers one octave starting at 8 V in 1/512-octave steps, scaled by
// 2^32 / fs and rounded. Example: k = 0 at 44100 Hz is 3520 Hz, about 342.8 million per sample.
std::uint32_t ExpectedPitchEntry(int k, double fs) {
  return static_cast<std::uint32_t>(std::pow(2.0, (k * 0.0001953125 + 0.8) * 10.0 - 5.0) * 440.0 * 4294967296.0 / fs +
                                    0.5);
}

}  // namespace

// Names, defaults, ranges and help texts are compared exactly and in plug order, so any edit to a
// plug description has to be made here too.
TEST(OscillatorPlugs, NamesTypesDefaultsAndHelpInPlugOrder) {
  ExpectPlugTable(
      "ug_oscillator2",
      {
          {"Pitch", DR_IN, DT_AUDIO, "5", "100, 0, 10, 0", 1, "1 Volt per Octave, 5V = Middle A"},
          {"Pulse Width", DR_IN, DT_AUDIO, "5", "", 1, "Width of rectangular pulse. -10 to 10 Volts = 0 to 100%"},
          {"Waveform", DR_IN, DT_ENUM, "1", "Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise", 1,
           "Selects different wave shapes"},
          {"Audio Out", DR_OUT, DT_AUDIO, "0", "", 0, ""},
          {"Sync", DR_IN, DT_AUDIO, "0", "100, 0, 5, -5", 1,
           "Syncs this Oscillator to an external signal, usually another oscillator to produce a gnarly sound."},
          {"Phase Mod", DR_IN, DT_AUDIO, "0", "100, 0, 10, 0", 1,
           "Varies the phase (-5 to +5 Volts), used for yamaha style frequency modulation.  Don't work on Pulse "
           "waveform."},
          {"Freq Scale", DR_PARAMETER, DT_ENUM, "0", "1 Volt/Octave, 1 Volt/kHz ", 0,
           "Switches between 1 Volt per Octave or 1 Volt per kHz response."},
          {"PM Depth", DR_IN, DT_AUDIO, "5", "100, 0, 20, 0", 1, "Varies the phase modulation depth (0 to 20 Volts)"},
          {"Smooth Peaks (Gibbs Effect)", DR_PARAMETER, DT_BOOL, "1", "", 0,
           "Improves the Wave Appearance by rolling off upper harmonics, reduces wave 'brightness' though."},
      });
  ExpectPlugTable(
      "ug_oscillator_pd",
      {
          {"Pitch", DR_IN, DT_AUDIO, "5", "100, 0, 10, 0", 1, "1 Volt per Octave, 5V = Middle A"},
          {"Modulation Depth", DR_IN, DT_AUDIO, "5", "", 1, "Controls Waveshape distortion. 0 to 10 Volts = 0 to 100%"},
          {"Audio Out", DR_OUT, DT_AUDIO, "0", "", 0, ""},
          {"Wave1", DR_IN, DT_ENUM, "0", "Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3", 1,
           "Selects different wave shapes"},
          {"Wave2", DR_IN, DT_ENUM, "0", "None=-1,Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3", 1,
           "Selects different wave shapes"},
          {"Freq Scale", DR_PARAMETER, DT_ENUM, "0", "1 Volt/Octave, 1 Volt/kHz ", 0,
           "Switches between 1 Volt per Octave or 1 Volt per kHz response."},
      });
  // Both types must also be constructible through the runtime catalog by class name and report
  // that same name back.
  for (const char* name : {"ug_oscillator2", "ug_oscillator_pd"}) {
    std::unique_ptr<ug_base> m(CreateRuntimeByClassName(name));
    ASSERT_NE(m, nullptr) << name;
    EXPECT_STREQ(m->ClassName(), name);
  }
}

// ---------------------------------------------------------------------------------------------
// Pitch

TEST(OscillatorPitch, PitchTableHoldsOneOctaveOfIncrementsPerRate) {
  // Every entry of each rate's table must match the formula above, at three sample rates.
  for (double fs : {44100.0, 48000.0, 96000.0}) {
    const std::uint32_t* t = osc::PitchTable(fs);
    for (int k = 0; k < osc::kTableSize; ++k) ASSERT_EQ(t[k], ExpectedPitchEntry(k, fs)) << fs << " entry " << k;
  }
  // Tables for different rates must be distinct pointers, so one rate's table never replaces
  // another's.
  EXPECT_NE(osc::PitchTable(44100.0), osc::PitchTable(48000.0));
}

// The input x is the voltage divided by 10. The integer part of 10x picks an octave and the
// fraction picks a table entry. The 8 V entry is then shifted by the octave distance. Example:
// 0.75 is 7.5 V, fraction 0.5 gives entry 256, and 7 is one octave below 8, so one right shift.
TEST(OscillatorPitch, IntegerSplitAndOctaveShifts) {
  const double fs = 44100.0;
  const std::uint32_t* t = osc::PitchTable(fs);
  const std::uint32_t top = 0xFFFFFFFFu;
  struct Case {
    float x;
    std::uint32_t expected;
  } cases[] = {
      {0.5f, ExpectedPitchEntry(0, fs) >> 3},     // 5 V: 440 Hz
      {0.75f, ExpectedPitchEntry(256, fs) >> 1},  // 7.5 V: half way through the octave table
      {0.0f, ExpectedPitchEntry(0, fs) >> 8},
      {1.0f, ExpectedPitchEntry(0, fs) << 2},  // 10 V: shifted left
      {-2.4f, 0},                              // -24 V: shifted out
      {-1e30f, 0},
      {-std::numeric_limits<float>::infinity(), 0},
      {1.7f, top},  // 17 V and up never fit 32 bits
      {1.6f, top},  // 16 V overflows at this rate
      {1e30f, top},
      {std::numeric_limits<float>::infinity(), top},
      {std::numeric_limits<float>::quiet_NaN(), top},  // not a number plays silence
  };
  for (const Case& c : cases) EXPECT_EQ(osc::PitchToIncrement(c.x, t), c.expected) << c.x;
  // Every volt doubles the increment.
  for (float v = -1.0f; v < 0.8f; v += 0.0137f) {
    const double a = osc::PitchToIncrement(v, t), b = osc::PitchToIncrement(v + 0.1f, t);
    // One volt (0.1) above must give twice the increment. The tolerance allows a few millionths of
    // relative error plus integer rounding, which dominates near -10 V where increments are tiny.
    EXPECT_NEAR(b / a, 2.0, 2e-6 * 2.0 + 4.0 / a) << v;
  }
}

// In the kHz scale, x × 10 is kilohertz; 0.1 is 1 kHz. Negative values give 0. Anything at or
// above Nyquist (24 kHz at 48 kHz, increment exactly 2^31) is clamped there, NaN included.
TEST(OscillatorPitch, KiloHertzScaleClampsToNyquist) {
  const double fs = 48000.0;
  EXPECT_EQ(osc::KiloHertzToIncrement(0.1f, fs),
            static_cast<std::uint32_t>(1000.0 * 0.1f * 10 * 4294967296.0 / fs + 0.5));
  EXPECT_EQ(osc::KiloHertzToIncrement(-0.3f, fs), 0u);
  EXPECT_EQ(osc::KiloHertzToIncrement(2.4f, fs), 0x80000000u);
  EXPECT_EQ(osc::KiloHertzToIncrement(50.0f, fs), 0x80000000u);
  EXPECT_EQ(osc::KiloHertzToIncrement(std::numeric_limits<float>::quiet_NaN(), fs), 0x80000000u);
}

// Pitch is measured from zero crossings of a one-second sine, so this checks the whole path from
// plug text to table to increment at every rate.
TEST(OscillatorPitch, FiveVoltsIs440HzAndEachVoltDoublesAtEveryRate) {
  for (double fs : {44100.0, 48000.0, 96000.0}) {
    double previous = 0;
    for (double volts : {0.5, 1.5, 3.0, 4.0, 5.0, 6.0, 7.5, 8.5, 9.0, 10.0}) {
      OscRig r(fs, {{"Waveform", "0"}, {"Pitch", std::to_string(volts)}});
      const double hz = ZeroCrossingHz(r.Run(static_cast<int>(fs)), fs, 64);
      const double expected = 440.0 * std::pow(2.0, volts - 5.0);
      EXPECT_NEAR(hz / expected, 1.0, 1e-5) << fs << " Hz, " << volts << " V: " << hz;
      // The list is ordered so that at 6 V the previous value was 5 V; their measured ratio must
      // be exactly an octave.
      if (volts == 6.0) {
        EXPECT_NEAR(hz / previous, 2.0, 2e-5);
      }
      previous = hz;
    }
  }
}

// With "Freq Scale" 1, each volt is 1 kHz, from 20 Hz up to 12 kHz.
TEST(OscillatorPitch, OneVoltPerKiloHertz) {
  for (double fs : {44100.0, 48000.0, 96000.0}) {
    for (double volts : {0.02, 0.1, 0.44, 1.0, 2.5, 12.0}) {
      OscRig r(fs, {{"Waveform", "0"}, {"Freq Scale", "1"}, {"Pitch", std::to_string(volts)}});
      const double hz = ZeroCrossingHz(r.Run(static_cast<int>(fs)), fs, 64);
      EXPECT_NEAR(hz / (1000.0 * volts), 1.0, 1e-5) << fs << " Hz, " << volts << " V";
    }
  }
}

// Each engine keeps its own rate's pitch table, so interleaved runs at 44.1 kHz and 96 kHz must
// both stay at 440 Hz.
TEST(OscillatorPitch, TwoEnginesAtDifferentRatesInOneProcess) {
  OscRig a(44100.0, {{"Waveform", "0"}});
  OscRig b(96000.0, {{"Waveform", "0"}});
  for (int i = 0; i < 20; ++i) {  // interleaved, as two plug-in instances on two threads would run
    a.Run(4410);
    b.Run(9600);
  }
  EXPECT_NEAR(ZeroCrossingHz(a.probe->samples, 44100.0, 64), 440.0, 0.01);
  EXPECT_NEAR(ZeroCrossingHz(b.probe->samples, 96000.0, 64), 440.0, 0.01);
}

// Pitches that no table can play, or that are not numbers, give silence; far below, a constant.
TEST(OscillatorPitch, BadPitchesGiveSilenceOrStandStill) {
  // Pitches at or above 20 V, +infinity and NaN must give all zeros. Pitches far below, down to
  // -infinity, must give a constant.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    float pitch;
    bool silent;
  } cases[] = {{nan, true}, {inf, true}, {1e30f, true}, {2.0f, true}, {-inf, false}, {-1e30f, false}, {-3.0f, false}};
  for (int waveform : {0, 1, 3, 4}) {
    for (const Case& c : cases) {
      for (bool streaming : {false, true}) {
        OscRig r(44100.0, {{"Waveform", std::to_string(waveform)}});
        // Both a streaming pitch and a stopped one are tried, since the oscillator reads the two
        // differently.
        if (streaming) {
          const float p = c.pitch;
          r.e.connect(Source(r.e, [p](std::uint32_t) { return p; }), "Out", r.osc, "Pitch");
        } else {
          // Constant sources parse only finite numbers: drive the value through a stopped source.
          r.e.connect(Source(
                          r.e, [](std::uint32_t) { return 0.0f; }, 0, c.pitch),
                      "Out", r.osc, "Pitch");
        }
        const auto& s = r.Run(2000);
        // The first 200 samples are left out of the level check, but every sample, those included,
        // must be finite.
        const auto [lo, hi] = std::minmax_element(s.begin() + 200, s.end());
        SCOPED_TRACE(testing::Message() << "waveform " << waveform << " pitch " << c.pitch << " streaming "
                                        << streaming);
        ASSERT_TRUE(std::all_of(s.begin(), s.end(), [](float v) { return std::isfinite(v); }));
        if (c.silent) {
          EXPECT_EQ(*lo, 0.0f);
          EXPECT_EQ(*hi, 0.0f);
        } else {
          // Far below audibility the increment is 0, so the wave stands still at whatever value it
          // holds, not necessarily zero.
          EXPECT_EQ(*lo, *hi);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Band-limited tables

namespace {

// Highest harmonic of each table, richest first (half an octave apart, from the harmonic lists).
const std::vector<int> kSawTops = {256, 210, 148, 104, 73, 51, 36, 25, 17, 12, 8, 5, 3, 2, 1};
// The triangle has only odd harmonics, so its tops after the first are odd.
const std::vector<int> kTriangleTops = {255, 231, 163, 115, 81, 57, 39, 27, 19, 13, 9, 5, 3, 1};

// Nyquist is an increment of 2^31; dividing by the harmonic number gives the increment at which
// that harmonic reaches Nyquist, and 2^(-1/6) keeps it a sixth of an octave below. Example:
// harmonic 1 gives about 1.913 billion, harmonic 256 about 7.47 million.
std::uint32_t MaxIncrement(int harmonic) {
  return static_cast<std::uint32_t>(2147483648.0 / harmonic * std::pow(2.0, -1.0 / 6.0));
}

// Sine (or cosine) coefficient of harmonic j in a 512-point table.
double Coefficient(const float* t, int j, bool cosine) {
  double acc = 0;
  for (int v = 0; v < 512; ++v) {
    const double w = 2.0 * kPi * v * j / 512.0;
    acc += t[v] * (cosine ? std::cos(w) : std::sin(w));
  }
  return acc * 2.0 / 512.0;
}

}  // namespace

// For each set: the table count matches the list; table i's limit comes from its top harmonic;
// RicherMax is the previous, richer table's limit (0 for the richest); LowBound is that richer
// limit lowered a semitone. Example: saw table 1 (top 210) has RicherMax about 7.47 million and
// LowBound about 7.05 million.
TEST(OscillatorTables, SetsAreHalfAnOctaveApartWithHysteresis) {
  struct Case {
    osc::WaveKind kind;
    std::vector<int> tops;
  } cases[] = {{osc::WaveKind::kSawSmooth, kSawTops},
               {osc::WaveKind::kSawPlain, kSawTops},
               {osc::WaveKind::kTriangle, kTriangleTops},
               {osc::WaveKind::kSine, {1}},
               {osc::WaveKind::kCosine, {1}}};
  for (const Case& c : cases) {
    const osc::WaveSet s = osc::GetWaveSet(c.kind);
    ASSERT_EQ(s.count, static_cast<int>(c.tops.size()));
    for (int i = 0; i < s.count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(s.MaxIncrement(i), MaxIncrement(c.tops[static_cast<std::size_t>(i)]));
      const std::uint32_t richer = i == 0 ? 0 : MaxIncrement(c.tops[static_cast<std::size_t>(i) - 1]);
      EXPECT_EQ(s.RicherMax(i), richer);
      EXPECT_EQ(s.LowBound(i), i == 0 ? 0u : static_cast<std::uint32_t>(richer * std::pow(2.0, -1.0 / 12.0)));
    }
  }
  // A lone fundamental shares the limit of the one-harmonic tables.
  EXPECT_EQ(osc::FundamentalMaxIncrement(), MaxIncrement(1));
  // The silent table is all zeros over its full kTableSize entries.
  const float* silent = osc::SilentTable();
  EXPECT_TRUE(std::all_of(silent, silent + osc::kTableSize, [](float v) { return v == 0.0f; }));
}

// Sampled tables (0, 3, 9, 14 for saws; 0, 6, 13 for triangle) are decomposed harmonic by harmonic
// up to 255.
TEST(OscillatorTables, TablesHoldExactlyTheirHarmonics) {
  const osc::WaveSet plain = osc::GetWaveSet(osc::WaveKind::kSawPlain);
  const osc::WaveSet smooth = osc::GetWaveSet(osc::WaveKind::kSawSmooth);
  const osc::WaveSet tri = osc::GetWaveSet(osc::WaveKind::kTriangle);
  for (int i : {0, 3, 9, 14}) {
    const int top = kSawTops[static_cast<std::size_t>(i)];
    for (int j = 1; j < 256; ++j) {
      // The plain saw holds -0.32/j for each harmonic up to the top and nothing above.
      const double want = j <= top ? -0.32 / j : 0.0;
      // The smooth saw scales each harmonic by 0.54 + 0.46 cos(π(j-1)/top): 1 at the fundamental,
      // falling to about 0.08 at the top. Example: top 36, harmonic 19 is scaled by 0.54.
      const double window = 0.54 + 0.46 * std::cos(kPi * (j - 1) / top);
      ASSERT_NEAR(Coefficient(plain.Table(i), j, false), want, 2e-6) << "plain table " << i << " harmonic " << j;
      ASSERT_NEAR(Coefficient(smooth.Table(i), j, false), want * window, 2e-6)
          << "smooth table " << i << " harmonic " << j;
    }
  }
  for (int i : {0, 6, 13}) {
    const int top = kTriangleTops[static_cast<std::size_t>(i)];
    for (int j = 1; j < 256; ++j) {
      // The triangle's cosine terms are 0.405/j² on odd harmonics only: harmonic 3 is 0.045,
      // harmonic 5 is 0.0162.
      const double want = (j % 2 == 1 && j <= top) ? 0.405 / (j * static_cast<double>(j)) : 0.0;
      ASSERT_NEAR(Coefficient(tri.Table(i), j, true), want, 2e-7) << "triangle table " << i << " harmonic " << j;
    }
  }
  const float* sine = osc::GetWaveSet(osc::WaveKind::kSine).Table(0);
  const float* cosine = osc::GetWaveSet(osc::WaveKind::kCosine).Table(0);
  // Sine and cosine tables are single harmonics at amplitude 0.5, that is ±5 V.
  for (int v = 0; v < osc::kTableSize; ++v) {
    ASSERT_NEAR(sine[v], 0.5 * std::sin(2 * kPi * v / 512), 1e-7);
    ASSERT_NEAR(cosine[v], 0.5 * std::cos(2 * kPi * v / 512), 1e-7);
  }
  // Guard points repeat the start of the cycle.
  for (const float* t : {plain.Table(0), smooth.Table(5), tri.Table(2), sine}) {
    // Entries 512 and 513 repeat the first two, so reads just past the cycle end see the start of
    // the cycle.
    EXPECT_EQ(t[512], t[0]);
    EXPECT_EQ(t[513], t[1]);
  }
}

// The richest table whose harmonics stay a sixth of an octave below Nyquist.
TEST(OscillatorTables, SelectionFollowsPitch) {
  struct Case {
    double volts;
    int top;  // 0: the silent table
  } cases[] = {{2.0, 256}, {5.0, 36}, {8.0, 5}, {9.5, 1}, {10.5, 0}};
  const osc::WaveSet saw = osc::GetWaveSet(osc::WaveKind::kSawSmooth);
  for (const Case& c : cases) {
    OscRig r(44100.0, {{"Pitch", std::to_string(c.volts)}});
    r.Run(200);
    const osc::WaveSet& s = r.osc->set;
    // The default waveform with smoothing on must be using the smooth saw set.
    ASSERT_EQ(s.data, saw.data);
    if (c.top == 0) {
      EXPECT_EQ(r.osc->tableInUse, -1) << c.volts;
    } else {
      ASSERT_GE(r.osc->tableInUse, 0);
      EXPECT_EQ(kSawTops[static_cast<std::size_t>(r.osc->tableInUse)], c.top) << c.volts;
    }
  }
}

TEST(OscillatorTables, NoAliasAbove60dBUpTo5kHz) {
  const double fs = 44100.0;
  const std::size_t n = 1 << 15;
  // Fundamentals from 55 Hz to 5 kHz, none commensurate with the sample rate.
  for (double volts : {1.013, 3.37, 5.21, 6.71, 7.52, 8.41, 8.98, 9.503}) {
    const double f0 = 440.0 * std::pow(2.0, volts - 5.0);
    for (int waveform : {1, 2, 3, 4}) {
      OscRig r(fs, {{"Waveform", std::to_string(waveform)}, {"Pitch", std::to_string(volts)}, {"Pulse Width", "2.5"}});
      const auto& s = r.Run(static_cast<int>(n) + 1000);
      const double db = WorstNonHarmonicDb(Spectrum(s, 1000, n), f0, fs, n);
      EXPECT_LT(db, -60.0) << "waveform " << waveform << " at " << f0 << " Hz";
    }
  }
}

// The first 20 samples after a table change blend the old table into the new one.
TEST(OscillatorTables, TableChangeIsCrossfaded) {
  // The oscillator plays 960 samples at 2 V (the 256-harmonic table), then jumps to 8 V (the
  // 5-harmonic table).
  const double fs = 44100.0;
  OscRig r(fs, {{"Pitch", "2"}});
  r.Run(960);
  const std::uint32_t a1 = osc::PitchToIncrement(0.2f, osc::PitchTable(fs));
  const std::uint32_t a2 = osc::PitchToIncrement(0.8f, osc::PitchTable(fs));
  const osc::WaveSet saw = osc::GetWaveSet(osc::WaveKind::kSawSmooth);
  const float* oldTable = saw.Table(0);   // 256 harmonics
  const float* newTable = saw.Table(11);  // 5 harmonics
  r.e.set(r.osc, "Pitch", "8");
  const auto& s = r.Run(960);
  for (int i = 0; i < 40; ++i) {
    // The new increment applies from the first sample after the change, and the phase wraps
    // through uint32 arithmetic.
    const std::uint32_t phase = 960u * a1 + static_cast<std::uint32_t>(i) * a2;
    // Weight of the old table: 20/21 (about 0.952) on the first sample, falling by 1/21 each
    // sample to 1/21 on the twentieth, and zero from then on.
    const float x = i < 20 ? 1.0f - (i + 1) / 21.0f : 0.0f;
    const float want = (1 - x) * osc::Lookup(newTable, phase) + x * osc::Lookup(oldTable, phase);
    ASSERT_NEAR(s[960 + static_cast<std::size_t>(i)], want, 2e-6) << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Waveforms

TEST(OscillatorWaveforms, EachPeaksAtAboutFiveVoltsAndRampIsTheInvertedSaw) {
  // Sine, saw, ramp, triangle and pulse at 3 V with a 50% pulse must each swing to about ±0.5 (±5
  // V). Only the sine must hit 0.5 almost exactly.
  std::vector<std::vector<float>> outs;
  for (int waveform : {0, 1, 2, 3, 4}) {
    OscRig r(44100.0, {{"Waveform", std::to_string(waveform)}, {"Pitch", "3"}, {"Pulse Width", "0"}});
    const auto& s = r.Run(20000);
    const auto [lo, hi] = std::minmax_element(s.begin() + 100, s.end());
    EXPECT_NEAR(*hi, 0.5, 0.06) << waveform;
    EXPECT_NEAR(*lo, -0.5, 0.06) << waveform;
    outs.push_back(s);
  }
  EXPECT_NEAR(*std::max_element(outs[0].begin(), outs[0].end()), 0.5, 1e-4);  // the sine exactly
  // The ramp must be the saw negated exactly, sample for sample.
  for (std::size_t i = 0; i < outs[1].size(); ++i) ASSERT_EQ(outs[2][i], -outs[1][i]) << i;
}

TEST(OscillatorWaveforms, PulseWidthSetsTheDutyCycle) {
  struct Case {
    const char* volts;
    double duty;  // fraction of the cycle at the high level
  } cases[] = {{"-5", 0.25}, {"0", 0.5}, {"5", 0.75}, {"9.9", 0.995}, {"12", 0.995}, {"-30", 0.005}};
  for (const Case& c : cases) {
    // 78.125 Hz at 40 kHz: exactly 512 samples per cycle; 40 whole cycles are measured.
    OscRig r(40000.0, {{"Waveform", "4"}, {"Freq Scale", "1"}, {"Pitch", "0.078125"}, {"Pulse Width", c.volts}});
    const auto& s = r.Run(512 * 42);
    const auto from = s.begin() + 1024, to = s.end();
    const auto [lo, hi] = std::minmax_element(from, to);
    // Counting samples above the midpoint of the measured extremes keeps the duty independent of
    // the pulse's levels or offset. The first two cycles are skipped, leaving 40 whole cycles.
    const float mid = (*lo + *hi) / 2;
    const double high = static_cast<double>(std::count_if(from, to, [mid](float v) { return v > mid; }));
    EXPECT_NEAR(high / (512.0 * 40), c.duty, 0.004) << c.volts;
  }
  // A streaming width gives the same wave as the same width held still.
  OscRig held(44100.0, {{"Waveform", "4"}, {"Pitch", "4"}, {"Pulse Width", "3"}});
  OscRig moving(44100.0, {{"Waveform", "4"}, {"Pitch", "4"}});
  // A streamed 0.3 is the same 3 V as the text "3", showing plug values are volts divided by 10.
  moving.e.connect(Source(moving.e, [](std::uint32_t) { return 0.3f; }), "Out", moving.osc, "Pulse Width");
  const auto& a = held.Run(3000);
  const auto& b = moving.Run(3000);
  for (std::size_t i = 100; i < 3000; ++i) ASSERT_NEAR(a[i], b[i], 1e-6) << i;
}

TEST(OscillatorWaveforms, PhaseModulationMovesPhaseOnlyWhileItChanges) {
  const double fs = 44100.0;
  // Held still, "Phase Mod" changes nothing.
  OscRig plain(fs, {{"Waveform", "0"}});
  OscRig held(fs, {{"Waveform", "0"}, {"Phase Mod", "3"}});
  const auto& a = plain.Run(5000);
  const auto& b = held.Run(5000);
  // A constant "Phase Mod" of 3 V must leave the output exactly unchanged.
  EXPECT_EQ(a, b);
  // A modulator rising 1e-3 per sample at depth 0.5 slows the phase by 1e-3 * 0.5 * fs / 2 Hz.
  OscRig ramp(fs, {{"Waveform", "0"}, {"PM Depth", "5"}});
  ramp.e.connect(Source(ramp.e, [](std::uint32_t t) { return 1e-3f * static_cast<float>(t); }), "Out", ramp.osc,
                 "Phase Mod");
  const double hz = ZeroCrossingHz(ramp.Run(22050), fs, 64);
  // Depth 5 V is 0.5. Example: 440 - 1e-3 × 0.5 × 44100 / 2 = 428.975 Hz.
  EXPECT_NEAR(hz, 440.0 - 1e-3 * 0.5 * fs / 2, 0.05);
  // A streaming pitch with phase modulation follows the same rule.
  OscRig both(fs, {{"Waveform", "1"}, {"PM Depth", "10"}});
  both.e.connect(Source(both.e, [](std::uint32_t t) { return -2e-3f * static_cast<float>(t); }), "Out", both.osc,
                 "Phase Mod");
  both.e.connect(Source(both.e, [](std::uint32_t) { return 0.4f; }), "Out", both.osc, "Pitch");
  // A pitch of 0.4 (4 V) is 220 Hz. A modulator falling 2e-3 per sample at full depth raises it by
  // 2e-3 × 1.0 × 44100 / 2 = 44.1 Hz, to 264.1 Hz.
  EXPECT_NEAR(ZeroCrossingHz(both.Run(22050), fs, 200), 220.0 + 2e-3 * 1.0 * fs / 2, 0.1);
}

// ---------------------------------------------------------------------------------------------
// Sync

TEST(OscillatorSync, RisingEdgeRestartsAtTheUpwardZeroCrossingOverFourSamples) {
  const double fs = 44100.0;
  struct Case {
    int waveform;
    std::uint32_t reset;
    float sign;
  } cases[] = {{0, 0u, 1}, {1, 0x7FFFFFFFu, 1}, {2, 0x7FFFFFFFu, -1}, {3, 0xC0000001u, 1}};
  for (const Case& c : cases) {
    OscRig r(fs, {{"Waveform", std::to_string(c.waveform)}});
    // The sync input rises through zero at sample 500; the pitch stays at its default 5 V (0.5).
    r.e.connect(Source(r.e, [](std::uint32_t t) { return t >= 500 ? 0.5f : -0.5f; }), "Out", r.osc, "Sync");
    const auto& s = r.Run(700);
    const std::uint32_t a = osc::PitchToIncrement(0.5f, osc::PitchTable(fs));
    const float* t = r.osc->tableData;
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t i = 500u + static_cast<std::uint32_t>(k);
      const float fresh = c.sign * osc::Lookup(t, c.reset + static_cast<std::uint32_t>(k) * a);
      const float old = c.sign * osc::Lookup(t, i * a);
      // For the four samples starting at the edge, the old wave's weight is 0.8, 0.6, 0.4, 0.2.
      // The fresh wave advances from the reset phase, while the old one continues as if never
      // synced.
      const float x = k < 4 ? 0.8f - 0.2f * static_cast<float>(k) : 0.0f;
      ASSERT_NEAR(s[i], (1 - x) * fresh + x * old, 2e-6) << "waveform " << c.waveform << " sample " << k;
    }
  }
}

TEST(OscillatorSync, SyncedOscillatorRepeatsAtTheSyncRate) {
  // 5.3 V is not a multiple of 300 Hz, so without sync the wave would not repeat every 147
  // samples.
  OscRig r(44100.0, {{"Waveform", "1"}, {"Pitch", "5.3"}});
  // A 300 Hz square: 147 samples per period.
  r.e.connect(Source(r.e, [](std::uint32_t t) { return (t % 147) < 73 ? 0.5f : -0.5f; }), "Out", r.osc, "Sync");
  const auto& s = r.Run(5000);
  // Between the 4-sample blends after each edge (checked exactly above) the wave repeats exactly.
  for (std::size_t i = 1000; i < 4000; ++i) {
    // Samples within four of each rising edge hold the blend and are skipped.
    if (i % 147 < 4) continue;
    ASSERT_NEAR(s[i], s[i + 147], 1e-6) << i;
  }
  // The peak check makes sure the repeat is not just silence.
  EXPECT_GT(*std::max_element(s.begin() + 1000, s.end()), 0.3f);
}

// ---------------------------------------------------------------------------------------------
// Noise

namespace {

// Two white-noise oscillators in one engine; returns both outputs.
std::pair<std::vector<float>, std::vector<float>> TwoNoiseSources(int samples) {
  // Two oscillators with identical settings, added and probed in the same order, so any difference
  // between them comes from their own noise state.
  TestEngine e;
  auto* a = e.add<ug_oscillator2>();
  auto* b = e.add<ug_oscillator2>();
  e.set(a, "Waveform", "5");
  e.set(b, "Waveform", "5");
  auto* pa = e.probe(a, "Audio Out");
  auto* pb = e.probe(b, "Audio Out");
  e.setDefaults(a);
  e.setDefaults(b);
  e.start();
  e.run(samples);
  return {pa->samples, pb->samples};
}

}  // namespace

TEST(OscillatorNoise, WhiteNoiseIsUniformAndEachOscillatorDrawsItsOwn) {
  const auto [s, other] = TwoNoiseSources(96000);
  const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
  // Uniform noise on [-0.5, 0.5) has mean 0 and variance 1/12, about 0.0833.
  EXPECT_GE(*lo, -0.5f);
  EXPECT_LT(*hi, 0.5f);
  const double mean = std::accumulate(s.begin(), s.end(), 0.0) / static_cast<double>(s.size());
  double var = 0, cross = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    var += (s[i] - mean) * (s[i] - mean);
    cross += s[i] * static_cast<double>(other[i]);
  }
  var /= static_cast<double>(s.size());
  EXPECT_NEAR(mean, 0.0, 0.005);
  EXPECT_NEAR(var, 1.0 / 12.0, 0.002);
  // The cross-correlation of the two oscillators, normalised by variance, must stay under 2%.
  EXPECT_LT(std::fabs(cross / static_cast<double>(s.size()) / var), 0.02);  // uncorrelated
  // Successive samples are uncorrelated too.
  double lag = 0;
  for (std::size_t i = 1; i < s.size(); ++i) lag += (s[i] - mean) * (s[i - 1] - mean);
  EXPECT_LT(std::fabs(lag / static_cast<double>(s.size()) / var), 0.02);
  // The noise state belongs to the module, not to the process: the same patch in a second engine
  // renders the same noise.
  const auto again = TwoNoiseSources(96000);
  EXPECT_EQ(again.first, s);
  EXPECT_EQ(again.second, other);
}

TEST(OscillatorNoise, PinkNoiseFallsThreeDecibelsPerOctave) {
  const double fs = 44100.0;
  const std::size_t n = 1 << 14;
  // The first 4000 samples are skipped, then 40 windows of 16384 samples are averaged.
  OscRig r(fs, {{"Waveform", "6"}});
  const auto& s = r.Run(static_cast<int>(n) * 40 + 4000);
  // Average power spectrum over 40 windows.
  std::vector<double> power(n / 2 + 1, 0.0);
  for (int w = 0; w < 40; ++w) {
    const auto m = Spectrum(s, 4000 + static_cast<std::size_t>(w) * n, n);
    for (std::size_t i = 0; i < m.size(); ++i) power[i] += m[i] * m[i];
  }
  auto band = [&](double from, double to) {
    // Frequencies are converted to FFT bins; the band's mean power is taken over bins [a, b).
    const auto a = static_cast<std::size_t>(from / fs * n), b = static_cast<std::size_t>(to / fs * n);
    return std::accumulate(power.begin() + static_cast<long>(a), power.begin() + static_cast<long>(b), 0.0) /
           static_cast<double>(b - a);
  };
  const double ref = band(100, 200);
  for (int octave = 1; octave <= 5; ++octave) {
    // Each octave up (200–400 Hz, 400–800 Hz, and so on) must be about 3.01 dB weaker than 100–200
    // Hz, within 1.5 dB.
    const double db = 10 * std::log10(band(100 << octave, 200 << octave) / ref);
    EXPECT_NEAR(db, -3.0103 * octave, 1.5) << octave;
  }
}

// ---------------------------------------------------------------------------------------------
// Phase-distortion oscillator

namespace {

// 312.5 Hz at 40 kHz in 1 V/kHz: exactly 128 samples per cycle.
using Values = std::vector<std::pair<std::string, std::string>>;

struct PdRig {
  // Freq Scale and Pitch are set before the caller's values, so callers can override them; unlike
  // OscRig, this rig starts at once.
  explicit PdRig(Values values) : e(40000.0) {
    pd = e.add<ug_oscillator_pd>();
    probe = e.probe(pd, "Audio Out");
    e.set(pd, "Freq Scale", "1");
    e.set(pd, "Pitch", "0.3125");
    for (auto& [name, text] : values) e.set(pd, name, text);
    e.setDefaults(pd);
    e.start();
  }
  const std::vector<float>& Run(int n) {
    e.run(n);
    return probe->samples;
  }
  TestEngine e;
  ug_oscillator_pd* pd;
  ug_probe* probe;
};

}  // namespace

TEST(PhaseDistortion, PitchFollowsTheOscillatorScale) {
  for (double volts : {3.0, 5.0, 7.0}) {
    // With the default 1 V/octave scale and no depth, the cosine is measured over 3 s of 48 kHz
    // audio.
    TestEngine e(48000.0);
    auto* pd = e.add<ug_oscillator_pd>();
    auto* p = e.probe(pd, "Audio Out");
    e.set(pd, "Pitch", std::to_string(volts));
    e.set(pd, "Modulation Depth", "0");
    e.setDefaults(pd);
    e.start();
    e.run(48000 * 3);
    EXPECT_NEAR(ZeroCrossingHz(p->samples, 48000.0, 48000 * 2), 440.0 * std::pow(2.0, volts - 5.0), 0.01) << volts;
  }
}

TEST(PhaseDistortion, DepthBendsTheCosine) {
  const std::size_t n = 1 << 14;
  const double f0 = 312.5, fs = 40000.0;
  auto harmonicDb = [&](const std::vector<float>& s, int h) {
    // The first second is skipped. With bins of about 2.44 Hz, the fundamental sits at bin 128;
    // each peak is the largest of five bins around its harmonic.
    const auto m = Spectrum(s, 40000, n);
    const double bin = fs / n;
    double fund = 0, other = 0;
    for (long b = std::lround(f0 / bin) - 2; b <= std::lround(f0 / bin) + 2; ++b) fund = std::max(fund, m[b]);
    for (long b = std::lround(h * f0 / bin) - 2; b <= std::lround(h * f0 / bin) + 2; ++b) other = std::max(other, m[b]);
    return 20 * std::log10(other / fund);
  };
  PdRig pure(Values{{"Modulation Depth", "0"}});
  const auto& a = pure.Run(40000 + static_cast<int>(n));
  // At depth 0 the output is a pure cosine: harmonics 2 to 6 must be below -70 dB.
  for (int h = 2; h <= 6; ++h) EXPECT_LT(harmonicDb(a, h), -70.0) << h;
  PdRig bent(Values{{"Modulation Depth", "9"}});
  EXPECT_GT(harmonicDb(bent.Run(40000 + static_cast<int>(n)), 2), -20.0);
  // The saw's knee puts the cosine's trough at (1 - depth) / 2 of the cycle.
  for (double depth : {0.0, 0.2, 0.6}) {
    PdRig r(Values{{"Modulation Depth", std::to_string(depth * 10)}});
    const auto& s = r.Run(128 * 200);
    // The trough is searched in cycle 199. Example: depth 0.2 puts it at 0.4 × 128 = 51.2 samples,
    // depth 0.6 at 25.6.
    const auto cycle = s.begin() + 128 * 199;
    const long at = std::min_element(cycle, cycle + 128) - cycle;
    EXPECT_NEAR(static_cast<double>(at), (1 - depth) / 2 * 128, 1.5) << depth;
  }
}

TEST(PhaseDistortion, SecondWaveAlternatesCycleByCycle) {
  PdRig single(Values{{"Wave1", "0"}, {"Wave2", "-1"}});
  PdRig pair(Values{{"Wave1", "0"}, {"Wave2", "1"}});
  const auto& a = single.Run(128 * 400);
  const auto& b = pair.Run(128 * 400);
  double sameA = 0, nextB = 0, secondB = 0;
  for (std::size_t i = 128 * 300; i < 128 * 302; ++i) {
    // Wave2 "None" (-1) repeats every cycle. With a second wave, consecutive cycles differ but
    // cycles two apart match.
    sameA = std::max(sameA, std::fabs(static_cast<double>(a[i]) - a[i + 128]));
    nextB = std::max(nextB, std::fabs(static_cast<double>(b[i]) - b[i + 128]));
    secondB = std::max(secondB, std::fabs(static_cast<double>(b[i]) - b[i + 256]));
  }
  EXPECT_LT(sameA, 1e-3);
  EXPECT_GT(nextB, 0.1);
  EXPECT_LT(secondB, 1e-3);
}

TEST(PhaseDistortion, OutputIsFreeOfDcAndResonantWavesPeakAtTheirWindowRatio) {
  // Wave1 3 is "Dbl Sine" at 70% depth; only the fourth second is averaged, after any start-up
  // transient.
  PdRig r(Values{{"Wave1", "3"}, {"Modulation Depth", "7"}});
  const auto& s = r.Run(40000 * 4);
  const double mean = std::accumulate(s.begin() + 40000 * 3, s.end(), 0.0) / 40000.0;
  EXPECT_NEAR(mean, 0.0, 1e-3);
  // Reso1 at depth 0.5 reads the cosine six times per cycle under a falling window.
  PdRig reso(Values{{"Wave1", "5"}, {"Wave2", "-1"}, {"Modulation Depth", "5"}});
  const std::size_t n = 1 << 14;
  const auto m = Spectrum(reso.Run(40000 + static_cast<int>(n)), 40000, n);
  int loudest = 0;
  double level = 0;
  for (int h = 2; h <= 12; ++h) {
    // With 16384 points at 40 kHz, harmonic h falls on bin h × 128.
    const double v = m[static_cast<std::size_t>(std::lround(h * 312.5 / (40000.0 / n)))];
    if (v > level) level = v, loudest = h;
  }
  EXPECT_EQ(loudest, 6);
}

TEST(PhaseDistortion, SilentWhenTheCosineWouldAlias) {
  TestEngine e(44100.0);
  auto* pd = e.add<ug_oscillator_pd>();
  auto* p = e.probe(pd, "Audio Out");
  e.set(pd, "Freq Scale", "1");
  // At 20 kHz the cosine would alias, so every sample must be zero; then at 0.5 kHz it must play,
  // checked after the first 1000 samples since the probe keeps them all.
  e.set(pd, "Pitch", "20");  // 20 kHz
  e.setDefaults(pd);
  e.start();
  e.run(1000);
  EXPECT_TRUE(std::all_of(p->samples.begin(), p->samples.end(), [](float v) { return v == 0.0f; }));
  e.set(pd, "Pitch", "0.5");
  e.run(4000);
  EXPECT_GT(*std::max_element(p->samples.begin() + 1000, p->samples.end()), 0.2f);
  // A pitch that is not a number plays silence too.
  TestEngine bad(44100.0);
  auto* pd2 = bad.add<ug_oscillator_pd>();
  auto* p2 = bad.probe(pd2, "Audio Out");
  bad.connect(Source(bad, [](std::uint32_t) { return std::numeric_limits<float>::quiet_NaN(); }), "Out", pd2, "Pitch");
  bad.setDefaults(pd2);
  bad.start();
  bad.run(1000);
  EXPECT_TRUE(std::all_of(p2->samples.begin(), p2->samples.end(), [](float v) { return v == 0.0f; }));
}

// Enumeration values a patch cannot hold in range (a damaged file) play the defaults.
TEST(OscillatorWaveforms, UnknownWaveNumbersPlayTheDefaults) {
  OscRig saw(44100.0, {{"Waveform", "1"}});
  // Waveform 9 is out of range and must render the same samples as the saw (1), the default.
  OscRig unknown(44100.0, {{"Waveform", "9"}});
  EXPECT_EQ(saw.Run(3000), unknown.Run(3000));
  for (const char* wave2 : {"-1", "0"}) {
    PdRig known(Values{{"Wave1", "0"}, {"Wave2", wave2}});
    // Wave1 12 must play as Wave1 0. With Wave2 -1, the odd run also sets Wave2 to -7, which must
    // play as -1; with Wave2 0, both runs keep 0.
    PdRig odd(Values{{"Wave1", "12"}, {"Wave2", std::string(wave2) == "-1" ? "-7" : "0"}});
    EXPECT_EQ(known.Run(3000), odd.Run(3000)) << wave2;
  }
}
