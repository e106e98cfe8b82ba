// "Audio In": gate-started playback from memory, sample formats and their levels, pitch shift, the
// sustain loop, files it refuses with their messages, and a file named while the engine runs.
#include <gtest/gtest.h>

#include "formats/wav.h"
#include "modules/sound_files_fixture.h"
#include "modules/wave_files.h"

using namespace px;
using namespace pxtest;

namespace {

// Member order matters: dir is built before e and destroyed after it, so dir.path() is valid in
// the constructor. The tests write "clip.wav" while the module is given "clip", and they expect
// that file to be found.
struct WaveInRig {
  WaveInRig() {
    e.host.dataFolder = dir.path();
    in = e.add<ug_wave_in>();
    e.setDefaults(in);
    e.set(in, "Mode", "0");  // "File"
    e.set(in, "File Name", "clip");
    left = e.probe(in, "Left Out");
    right = e.probe(in, "Right Out");
  }
  // ASSERT_TRUE inside this helper returns only from Write, not from the calling test. A failed
  // write shows up later as silence.
  void Write(const std::string& name, const std::vector<std::vector<float>>& channels, uint32_t rate,
             formats::WavWriteOptions options = {formats::WavWriteFormat::Float32, {}, {}}) {
    ASSERT_TRUE(formats::writeWavFile(dir / name, channels, rate, options));
  }
  ScratchFolder dir;
  TestEngine e{44100, 96};
  ug_wave_in* in;
  ug_probe* left;
  ug_probe* right;
};

// Period is in samples: a period of 100 at 44100 Hz is 441 Hz.
std::vector<float> Sine(std::size_t n, double period, float amplitude = 0.8f) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = amplitude * static_cast<float>(std::sin(2 * kPi * i / period));
  return v;
}

// Returns the index of the last sample whose magnitude exceeds level, or -1 when none does.
long LastAbove(const std::vector<float>& s, float level) {
  long last = -1;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::fabs(s[i]) > level) last = static_cast<long>(i);
  return last;
}

}  // namespace

TEST(AudioIn, DefaultGatePlaysTheFileOnceFromTheFirstSampleAtHalfScale) {
  WaveInRig r;
  const std::vector<float> x = Sine(3000, 37.3);
  r.Write("clip.wav", {x}, 44100);
  r.e.start();
  r.e.run(5000);
  // Exact equality, so playback at the engine's own rate copies each file sample without
  // interpolation, then halves it.
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(r.left->samples[i], 0.5f * x[i]) << i;
  EXPECT_EQ(Peak(r.left->samples, x.size()), 0.f);
  EXPECT_EQ(r.left->samples, r.right->samples);
  // Plug 2 going to ST_STOP and the module sleeping show that playback ended after one pass.
  EXPECT_EQ(r.in->GetPlug(2)->state, ST_STOP);
  EXPECT_TRUE(r.in->IsSleeping());
}

// Each expected level is half of the format's largest positive value over its full-scale divisor.
// For example, 16-bit 0x7FFF gives 0.5 × 32767/32768.
TEST(AudioIn, EverySampleFormatPlaysAtItsLevel) {
  // Full-scale positive samples of each format, and the level "Audio In" gives them (half scale).
  struct Case {
    uint16_t tag, bits;
    std::vector<uint8_t> frame;
    float level;
  };
  const Case cases[] = {
      {1, 8, {255}, 0.5f * 127 / 128},
      {1, 16, {0xFF, 0x7F}, 0.5f * 32767 / 32768},
      {1, 24, {0xFF, 0xFF, 0x7F}, 0.5f * 8388607 / 8388608},
      {3, 32, {0x00, 0x00, 0x80, 0x3F}, 0.5f},  // 1.0f
  };
  for (const Case& c : cases) {
    WaveInRig r;
    std::vector<uint8_t> data;
    // 100 identical frames: sample 50 falls inside the data and sample 150 after it, where the
    // output must be silent.
    for (int i = 0; i < 100; ++i) data.insert(data.end(), c.frame.begin(), c.frame.end());
    WriteBytes(r.dir / "clip.wav", WavBytes(c.tag, 1, 44100, c.bits, data));
    r.e.start();
    r.e.run(200);
    EXPECT_FLOAT_EQ(r.left->samples[50], c.level) << c.bits << " bits";
    EXPECT_EQ(r.left->samples[150], 0.f);
  }
}

// 5 V plays at the original pitch, and each volt up or down doubles or halves it. The last case
// plays a 22050 Hz file with period 50 and still expects 441 Hz, so the file's own rate is
// honoured.
TEST(AudioIn, PitchShiftIsOneOctavePerVoltAndFollowsTheFilesRate) {
  struct Case {
    const char* volts;
    uint32_t fileRate;
    double period, hz;
  };
  const Case cases[] = {
      {"5", 44100, 100, 441}, {"6", 44100, 100, 882}, {"4", 44100, 100, 220.5}, {"5", 22050, 50, 441}};
  for (const Case& c : cases) {
    WaveInRig r;
    // Three seconds of file, so even at 6 V (1.5 s of playback) the one-second run never reaches
    // the end.
    r.Write("clip.wav", {Sine(c.fileRate * 3, c.period)}, c.fileRate);
    r.e.set(r.in, "Pitch Shift", c.volts);
    r.e.start();
    r.e.run(44100);
    EXPECT_NEAR(Cents(ZeroCrossingHz(r.left->samples, 44100, 100), c.hz), 0.0, 0.05) << c.volts << " V";
  }
}

// With the step clamped at 255 frames a sample, 25600 frames last 25600/255 ≈ 100.4 output
// samples, hence the window of 95 to 110.
TEST(AudioIn, UnboundedPitchShiftIsClampedAndStillEnds) {
  WaveInRig r;
  r.Write("clip.wav", {Sine(25600, 100)}, 44100);
  r.e.set(r.in, "Pitch Shift", "100");
  r.e.start();
  r.e.run(1000);
  // At most 255 frames a sample: the 25600 frames take just over 100 samples.
  const long last = LastAbove(r.left->samples, 0.f);
  EXPECT_GT(last, 95);
  EXPECT_LT(last, 110);
}

TEST(AudioIn, AStereoLoopRepeatsWhileTheGateIsHighAndPlaysOutAfter) {
  WaveInRig r;
  // The loop spans frames 200 to 600: 400 frames, which is four whole periods of 100, so the
  // repeated wave has no seam.
  formats::WavWriteOptions o{formats::WavWriteFormat::Float32, {}, formats::WavLoop{200, 600}};
  // The right channel is −0.4 times the same sine, which at half scale is exactly −0.5 times the
  // left output, as the final loop checks.
  std::vector<float> l = Sine(1000, 100), rr = Sine(1000, 100, -0.4f);
  r.Write("clip.wav", {l, rr}, 44100, o);
  r.e.set(r.in, "Gate", "0");
  r.e.start();
  r.e.run(960);
  r.e.set(r.in, "Gate", "5");
  r.e.run(9600);
  r.e.set(r.in, "Gate", "0");
  r.e.run(4800);
  const auto& x = r.left->samples;
  // Playing starts where the gate rose, loops (the wave goes on seamlessly: whole cycles), and ends
  // within the 400 frames after the loop once the gate fell.
  EXPECT_EQ(Peak(x, 0, 960), 0.f);
  EXPECT_GT(Peak(x, 9000, 10560), 0.35f);
  // The gate falls at sample 10560. At most the rest of the loop (up to 400 frames) and the
  // 400-frame tail after frame 600 can follow, hence the bound of 800.
  const long last = LastAbove(x, 1e-4f);
  EXPECT_GT(last, 10560);
  EXPECT_LT(last, 10560 + 800);
  EXPECT_NEAR(Cents(ZeroCrossingHz(std::vector<float>(x.begin() + 1000, x.begin() + 10500), 44100), 441), 0, 0.05);
  for (std::size_t i = 1000; i < 10500; ++i) ASSERT_NEAR(r.right->samples[i], -0.5f * x[i], 1e-6f) << i;
}

// The smpl loop ends at frame 5000, past the 1000 frames of data, so playback must stop near
// sample 1000 as if no loop were given.
TEST(AudioIn, ALoopOutsideTheDataPlaysAsNoLoop) {
  WaveInRig r;
  const std::vector<int16_t> points = SinePoints(1000, 100);
  WriteBytes(r.dir / "clip.wav", WavBytes(1, 1, 44100, 16, Pcm16Bytes(points), {{"smpl", SmplChunk(500, 5000)}}));
  r.e.start();
  r.e.run(5000);
  EXPECT_NEAR(static_cast<double>(LastAbove(r.left->samples, 1e-4f)), 1000, 5);
}

// Each refusal must raise exactly one message and leave the output silent. A missing file and a
// non-RIFF file share the same "Can't open" text.
TEST(AudioIn, RefusedFilesSayWhyAndStaySilent) {
  const std::string cantOpen =
      "Can't open: clip. Check: filename is correct, check it's a WAVE file, check your "
      "directory settings (Audio/Preferences)";
  const std::vector<uint8_t> pcm = Pcm16Bytes(SinePoints(100, 10));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // empty: no file
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no file", {}, cantOpen},
      {"not RIFF", std::vector<uint8_t>(100, 'x'), cantOpen},
      {"not WAVE", WavBytes(1, 1, 44100, 16, pcm, {}, "AVI "), "This is not a valid WAVE file format"},
      {"no channels", WavBytes(1, 0, 44100, 16, pcm), "This is not a valid WAVE file format"},
      {"no bits", WavBytes(1, 1, 44100, 0, pcm),
       "This WAVE file format is not supported.  Convert it to 16 bit uncompressed mono or stereo."},
      {"three channels", WavBytes(1, 3, 44100, 16, std::vector<uint8_t>(96, 0)),
       "Multichannel WAVE file format is not supported"},
      {"12-bit PCM", WavBytes(1, 1, 44100, 12, pcm),
       "This WAVE file format is not supported.  Convert it to 16 bit uncompressed mono or stereo."},
      {"compressed", WavBytes(0x55, 1, 44100, 16, pcm),
       "This WAVE file format is not supported.  Convert it to PCM or Float."},
  };
  for (const Case& c : cases) {
    WaveInRig r;
    if (!c.bytes.empty()) WriteBytes(r.dir / "clip.wav", c.bytes);
    r.e.start();
    r.e.run(500);
    ASSERT_EQ(r.e.host.messages.size(), 1u) << c.what;
    EXPECT_EQ(r.e.host.messages[0], c.message) << c.what;
    EXPECT_EQ(Peak(r.left->samples), 0.f) << c.what;
  }
}

// The gate stays low until the new file is in place. The final peak of 0.375 is half of
// other.wav's 0.75, which proves the module plays the newly named file rather than clip.wav's
// 0.25.
TEST(AudioIn, AFileNamedWhileRunningIsLoadedOffTheAudioThread) {
  WaveInRig r;
  r.Write("clip.wav", {std::vector<float>(200, 0.25f)}, 44100);
  r.Write("other.wav", {std::vector<float>(200, 0.75f)}, 44100);
  r.e.set(r.in, "Gate", "0");
  r.e.start();
  r.e.run(960);
  r.e.set(r.in, "File Name", "other");
  r.e.run(960);
  // The test host serves no idle turns: the user-interface side's load runs here.
  r.in->refresh();
  r.e.run(960);
  r.e.set(r.in, "Gate", "5");
  r.e.run(960);
  EXPECT_EQ(Peak(r.left->samples), 0.375f);
  EXPECT_TRUE(r.e.host.messages.empty());
}

// Mode is taken only when playback starts: changing it while running raises one message and
// nothing else.
TEST(AudioIn, ChangingTheModeWhileRunningAsksForARestart) {
  WaveInRig r;
  r.Write("clip.wav", {std::vector<float>(200, 0.25f)}, 44100);
  r.e.start();
  r.e.run(960);
  r.e.set(r.in, "Mode", "1");
  r.e.run(960);
  ASSERT_EQ(r.e.host.messages.size(), 1u);
  EXPECT_EQ(r.e.host.messages[0], "For change to take effect, Restart sound");
}
