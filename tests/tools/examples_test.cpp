// The patches in examples/ and the worked example of docs/voltages.md: the MIDI files are what the
// generators below make, and each patch renders through the command line (as scripts/run-demo.sh and the
// documents do) to what its text promises: the demo is a stereo instrument, the echo repeats its input at
// the delay time, each repeat half the one before, past the end of the input, the bass plays the key's
// pitch with a sub-octave, and the pluck's filter closes within a third of a second.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/dsp_constants.h"
#include "formats/wav.h"
#include "support/plugin_files.h"
#include "tools/px_run.h"

using namespace pxtest;

namespace {

const std::string kExamples = std::string(PX_SOURCE_DIR) + "/examples/";
constexpr std::uint16_t kQuarter = 480;

// Four bars at 120 bpm: a rising phrase, then a held chord that slows down.
std::vector<std::uint8_t> demoMidi() {
  const std::uint16_t q = kQuarter;
  std::vector<MidiNote> notes;
  const std::uint8_t phrase[] = {57, 60, 64, 67, 69, 67, 64, 60};
  for (std::uint32_t i = 0; i < 8; ++i) notes.push_back({i * q / 2, q / 2 - 20, phrase[i], 100});
  const std::uint8_t bass[] = {45, 45, 41, 43};
  for (std::uint32_t i = 0; i < 4; ++i) notes.push_back({4 * q + i * q, q - 40, bass[i], 90});
  for (std::uint8_t k : {57, 60, 64, 69}) notes.push_back({8 * q, 4 * q, k, 80});
  return MakeMidiFile(q, {{0, 500000}, {12 * q, 600000}}, notes, 16 * q);
}

// Two bars of bass at 120 bpm; the third note runs into the fourth (legato).
std::vector<std::uint8_t> bassMidi() {
  const std::uint16_t q = kQuarter;
  const std::vector<MidiNote> notes = {{0, q - 40, 33, 100},     {q, q - 40, 33, 90},          {2 * q, q + 60, 36, 100},
                                       {3 * q, q - 40, 40, 100}, {4 * q, 2 * q - 40, 31, 110}, {6 * q, q, 33, 100}};
  return MakeMidiFile(q, {{0, 500000}}, notes, 8 * q);
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sq = 0;
  for (std::size_t i = from; i < to; ++i) sq += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sq / static_cast<double>(to - from));
}

// The magnitude of x[from, from + n) at hz, under a Hann window.
double magnitudeAt(const std::vector<float>& x, std::size_t from, std::size_t n, double hz, double rate) {
  double re = 0, im = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double w = 0.5 - 0.5 * std::cos(2 * px::kPi * static_cast<double>(k) / static_cast<double>(n));
    const double a = 2 * px::kPi * hz * static_cast<double>(k) / rate;
    re += x[from + k] * w * std::cos(a);
    im -= x[from + k] * w * std::sin(a);
  }
  return std::hypot(re, im);
}

// The frequency within 4 % of hz where the spectrum of x[from, from + n) peaks (steps of 0.1 %).
double peakNear(const std::vector<float>& x, std::size_t from, std::size_t n, double hz, double rate) {
  double best = 0, at = hz;
  for (int d = -40; d <= 40; ++d) {
    const double f = hz * (1 + d / 1000.0);
    const double m = magnitudeAt(x, from, n, f, rate);
    if (m > best) {
      best = m;
      at = f;
    }
  }
  return at;
}

}  // namespace

TEST(Examples, TheMidiFilesAreTheGeneratorsOutput) {
  EXPECT_EQ(ReadBytes(kExamples + "demo.mid"), demoMidi()) << "examples/demo.mid differs from demoMidi() in " << __FILE__;
  EXPECT_EQ(ReadBytes(kExamples + "bass.mid"), bassMidi()) << "examples/bass.mid differs from bassMidi() in " << __FILE__;
}

TEST(Examples, TheDemoIsAStereoInstrumentThatRendersUntilItsEchoesFade) {
  TempFolder dir;
  const PxResult r = RunPx({"render", kExamples + "demo.pxt", "--midi", kExamples + "demo.mid", "-o",
                            dir.file("demo.wav"), "--tail", "auto"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  unsigned rate = 0;
  const auto ch = ReadWavSamples(dir.file("demo.wav"), &rate);
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(rate, 44100u);
  // 16 quarters: 12 at 120 bpm and 4 at 100 bpm; then the tail until half a second of quiet.
  const std::size_t end = 12 * 22050 + 4 * 26460;
  ASSERT_GT(ch[0].size(), end + 22050);
  EXPECT_LT(ch[0].size(), end + 10 * 44100);
  for (const auto& c : ch) {
    for (float v : c) ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(rms(c, 0, end), 0.01);
    EXPECT_LT(rms(c, c.size() - 22050, c.size()), 1e-4);
  }
  // The two sides differ where their echoes do: after the chord's first echo on the left (0.375 s),
  // before the right one's (0.5 s).
  const std::size_t chord = 8 * 22050;
  EXPECT_GT(std::fabs(rms(ch[0], chord + 17640, chord + 21000) - rms(ch[1], chord + 17640, chord + 21000)), 1e-3);
}

TEST(Examples, TheEchoRepeatsItsInputAtHalfTheLevelEachTimeAndRendersPastItsEnd) {
  TempFolder dir;
  const unsigned rate = 44100;
  // One click at 0.1 s in half a second of silence.
  std::vector<float> click(rate / 2, 0.f);
  click[4410] = 0.5f;
  ASSERT_TRUE(px::formats::writeWavFile(dir.file("click.wav"), {click}, rate, px::formats::WavWriteFormat::Float32).ok());
  const PxResult r = RunPx({"render", kExamples + "echo.pxt", "--in", dir.file("click.wav"), "-o", dir.file("echo.wav"),
                            "--tail", "auto"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto ch = ReadWavSamples(dir.file("echo.wav"));
  ASSERT_EQ(ch.size(), 1u);
  const auto& y = ch[0];
  const std::size_t delay = 13230;  // 0.3 s
  ASSERT_GT(y.size(), 4410 + 6 * delay) << "the repeats go on after the input's end";
  const float dry = y[4410];
  EXPECT_GT(dry, 0.f);
  float previous = 0;
  for (int k = 1; k <= 5; ++k) {
    const float repeat = y[4410 + static_cast<std::size_t>(k) * delay];
    ASSERT_GT(repeat, 0.f) << "repeat " << k;
    if (k > 1) {
      EXPECT_NEAR(repeat / previous, 0.5f, 1e-3) << "repeat " << k;
    }
    previous = repeat;
  }
  // Nothing between the repeats, and the dry click louder than the first repeat (the mix leans to dry).
  EXPECT_EQ(y[4410 + delay / 2], 0.f);
  EXPECT_GT(dry, y[4410 + delay]);
}

TEST(Examples, TheBassPlaysTheKeysPitchWithASubOctave) {
  TempFolder dir;
  const PxResult r =
      RunPx({"render", kExamples + "bass.pxt", "--midi", kExamples + "bass.mid", "-o", dir.file("bass.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  unsigned rate = 0;
  const auto ch = ReadWavSamples(dir.file("bass.wav"), &rate);
  ASSERT_EQ(ch.size(), 1u);
  // The long note, key 31 (49 Hz), held from 2 s for almost a second: its fundamental and the pulse an
  // octave below it, each within 0.4 % (7 cents), the sub-octave loud enough to hear.
  const double key = 440.0 * std::pow(2.0, (31 - 69) / 12.0);
  const auto from = static_cast<std::size_t>(2.05 * rate), n = static_cast<std::size_t>(0.79 * rate);
  EXPECT_NEAR(peakNear(ch[0], from, n, key, rate) / key, 1.0, 0.004);
  EXPECT_NEAR(peakNear(ch[0], from, n, key / 2, rate) / (key / 2), 1.0, 0.004);
  EXPECT_GT(magnitudeAt(ch[0], from, n, key / 2, rate), 0.2 * magnitudeAt(ch[0], from, n, key, rate));
  // Every note sounds.
  for (double start : {0.0, 0.5, 1.0, 1.5, 2.0, 3.0}) {
    const auto at = static_cast<std::size_t>((start + 0.05) * rate);
    EXPECT_GT(rms(ch[0], at, at + 4410), 0.02) << "the note at " << start << " s";
  }
}

TEST(Examples, TheWorkedExampleOfTheVoltageGuideDoesWhatItsNumbersSay) {
  // The patch is the guide's own text, between its ```pxt fence and the next one.
  const std::string guide = ReadText(std::string(PX_SOURCE_DIR) + "/docs/voltages.md");
  const auto begin = guide.find("```pxt\n");
  ASSERT_NE(begin, std::string::npos);
  const auto end = guide.find("```\n", begin + 7);
  ASSERT_NE(end, std::string::npos);
  TempFolder dir;
  WriteText(dir.file("pluck.pxt"), guide.substr(begin + 7, end - begin - 7));
  WriteBytes(dir.file("a3.mid"), MakeMidiFile(kQuarter, {{0, 500000}}, {{0, 2 * kQuarter, 57, 100}}, 2 * kQuarter));
  const PxResult r = RunPx({"render", "pluck.pxt", "--midi", "a3.mid", "-o", "pluck.wav"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");  // not one warning
  unsigned rate = 0;
  const auto y = ReadWavSamples(dir.file("pluck.wav"), &rate)[0];
  // A 220 Hz note, whose sixth harmonic (1320 Hz, below the filter's opening at 1760 Hz) is strong at the
  // start and, once the sweep has closed to the note's own pitch, more than 20 dB weaker next to the
  // fundamental.
  const std::size_t window = rate / 20;
  EXPECT_NEAR(peakNear(y, rate / 10, rate / 2, 220.0, rate) / 220.0, 1.0, 0.004);
  auto sixthToFirst = [&](double seconds) {
    const auto at = static_cast<std::size_t>(seconds * rate);
    return magnitudeAt(y, at, window, 1320.0, rate) / magnitudeAt(y, at, window, 220.0, rate);
  };
  EXPECT_GT(sixthToFirst(0.01), 10.0 * sixthToFirst(0.4));
}
