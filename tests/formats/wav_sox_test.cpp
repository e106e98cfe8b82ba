// WAV files against a real peer: what we write opens in sox without a warning and decodes to the same samples,
// and what sox writes reads in our reader with the samples sox itself decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/byte_builder.h"
#include "formats/bytes.h"
#include "formats/wav.h"

namespace px::formats {
namespace {

// Runs a shell command; returns its exit status and everything it printed (stdout and stderr).
int run(const std::string& command, std::string& output) {
  // Clearing first means a reused string ends up holding only this command's output.
  output.clear();
  // Appending 2>&1 sends stderr into the same pipe, so warnings that sox or soxi print to stderr
  // end up in output. The single quotes the callers put around paths keep spaces intact through
  // the shell.
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  // A pipe that cannot be opened returns -1. Every caller compares the result with 0, so this
  // counts as a failure.
  if (!p) return -1;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) output.append(buf.data(), n);
  // pclose waits for the command and returns its wait status. That status is 0 only when the
  // command exited with status 0.
  return pclose(p);
}

// Fixture whose SetUp makes every test first check that sox runs at all.
class WavSox : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    // A fatal failure in SetUp makes gtest skip the test body, so a missing sox gives one clear
    // message.
    ASSERT_EQ(run("sox --version", out), 0) << "sox is missing (scripts/setup.sh installs it): " << out;
  }

  // Samples of a file as sox decodes them: interleaved 32-bit floats.
  static std::vector<float> soxSamples(const std::string& path) {
    // The decoded samples go to a sibling file named after the input with ".raw" appended.
    const std::string raw = path + ".raw";
    std::string out;
    // The input is converted to headerless little-endian 32-bit floats (-L). Both sides of each
    // test compare against these floats.
    EXPECT_EQ(run("sox '" + path + "' -t raw -e floating-point -b 32 -L '" + raw + "'", out), 0) << out;
    // sox prints nothing when it reads a file it accepts without complaint, so any output at all,
    // such as a warning, fails here.
    EXPECT_EQ(out, "") << "sox said something while reading " << path;
    auto bytes = readFileBytes(raw);
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    // One float per 4 bytes, dropping any trailing partial bytes. A failed read gives an empty
    // vector, so later size checks fail instead of crashing.
    std::vector<float> v(bytes.ok() ? bytes->size() / 4 : 0);
    // The little-endian bytes are copied into the floats unchanged.
    if (!v.empty()) std::memcpy(v.data(), bytes->data(), v.size() * 4);
    return v;
  }

  // Runs soxi with one query option, which prints a single value.
  static std::string soxi(const std::string& option, const std::string& path) {
    std::string out;
    // Trailing newlines are stripped so the result compares directly with std::to_string values.
    EXPECT_EQ(run("soxi " + option + " '" + path + "'", out), 0) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
};

// Values on a 1/4096 grid: exact at 16 and 24 bits, in float and through sox's 32-bit integer pipeline.
std::vector<std::vector<float>> gridSignal(size_t channels, size_t frames) {
  // Planar layout: one vector per channel, each of length frames.
  std::vector<std::vector<float>> s(channels, std::vector<float>(frames));
  for (size_t c = 0; c < channels; ++c) {
    for (size_t i = 0; i < frames; ++i)
      s[c][i] = static_cast<float>(static_cast<int>((i * 37 + c * 1000) % 8192) - 4096) / 4096.0f;
  }
  return s;
}

// Covers 3 formats, 1 or 2 channels, and with or without a loop: 12 files, each checked for header
// fields and exact samples.
TEST_F(WavSox, OurFilesOpenWithoutAWarningAndDecodeAlike) {
  struct Case {
    WavWriteFormat format;
    const char* encoding;
    int bits;
  };
  // The encoding wording and bit depth that soxi's listing must contain for each write format.
  const Case formats[] = {{WavWriteFormat::Pcm16, "Signed Integer PCM", 16},
                          {WavWriteFormat::Pcm24, "Signed Integer PCM", 24},
                          {WavWriteFormat::Float32, "Floating Point PCM", 32}};
  for (const Case& f : formats) {
    for (size_t channels : {1u, 2u}) {
      for (bool looped : {false, true}) {
        SCOPED_TRACE(std::to_string(f.bits) + " bits, " + std::to_string(channels) + " channels" +
                     (looped ? ", looped" : ""));
        // An odd frame count makes 24-bit mono data 3003 bytes long, which exercises the pad byte.
        const size_t frames = 1001;
        const auto signal = gridSignal(channels, frames);
        WavWriteOptions o;
        o.format = f.format;
        // A loop from frame 10 to 900 lies inside the 1001 frames.
        if (looped) o.loop = WavLoop{10, 900};
        const std::string path = test::tempPath("ours.wav");
        ASSERT_TRUE(writeWavFile(path, signal, 32000, o).ok());

        std::string out;
        ASSERT_EQ(run("soxi '" + path + "'", out), 0) << out;
        EXPECT_EQ(out.find("WARN"), std::string::npos) << out;
        // For example, the listing must contain "16-bit Signed Integer PCM".
        EXPECT_NE(out.find(std::to_string(f.bits) + "-bit " + f.encoding), std::string::npos) << out;
        // soxi -s reports samples per channel, which must equal the frame count.
        EXPECT_EQ(soxi("-s", path), std::to_string(frames));
        EXPECT_EQ(soxi("-c", path), std::to_string(channels));
        EXPECT_EQ(soxi("-r", path), "32000");

        const auto decoded = soxSamples(path);
        // sox output is interleaved, so there are frames × channels floats.
        ASSERT_EQ(decoded.size(), frames * channels);
        for (size_t i = 0; i < frames; ++i) {
          for (size_t c = 0; c < channels; ++c) {
            // Exact equality holds because every value is on the 1/4096 grid.
            ASSERT_EQ(decoded[i * channels + c], signal[c][i]) << "frame " << i << " channel " << c;
          }
        }
      }
    }
  }
}

TEST_F(WavSox, FilesWrittenBySoxReadWithItsSamples) {
  struct Case {
    const char* args;  // sample format options of sox
    int bits;
    WavSampleType type;
  };
  // The sox bit-depth options, paired with the sample type our reader must report.
  const Case cases[] = {{"-b 8", 8, WavSampleType::UInt8},
                        {"-b 16", 16, WavSampleType::Int16},
                        {"-b 24", 24, WavSampleType::Int24},
                        {"-b 32 -e floating-point", 32, WavSampleType::Float32}};
  for (const Case& c : cases) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(std::string(c.args) + ", " + std::to_string(channels) + " channels");
      const std::string path = test::tempPath("sox.wav");
      std::string out;
      // -n synthesizes from no input, and -D turns dithering off. At 22050 Hz, 0.05 s is 1102.5
      // frames, which the test expects as 1103. vol 0.9 keeps the peak below full scale.
      ASSERT_EQ(run("sox -D -n -r 22050 -c " + std::to_string(channels) + " " + c.args + " '" + path +
                        "' synth 0.05 sine 440 sine 660 vol 0.9",
                    out),
                0)
          << out;
      auto r = readWavFile(path);
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_TRUE(r->info.warnings.empty()) << r->info.warnings[0];
      EXPECT_EQ(r->info.sampleType, c.type);
      EXPECT_EQ(r->info.sampleRate, 22050u);
      ASSERT_EQ(r->channels.size(), size_t(channels));
      EXPECT_EQ(r->info.frameCount, 1103u);
      // Our floats must equal what sox decodes, sample for sample.
      const auto decoded = soxSamples(path);
      ASSERT_EQ(decoded.size(), r->info.frameCount * channels);
      float peak = 0;
      for (size_t i = 0; i < r->info.frameCount; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
          ASSERT_EQ(r->channels[ch][i], decoded[i * channels + ch]) << "frame " << i << " channel " << ch;
          peak = std::max(peak, std::fabs(r->channels[ch][i]));
        }
      }
      // With vol 0.9 the tone's peak should be close to 0.9, so anything above 0.85 shows real
      // signal.
      EXPECT_GT(peak, 0.85f);  // the tone is there, not silence read alike
    }
  }
}

TEST_F(WavSox, ASustainLoopAddedToASoxFileIsRead) {
  const std::string path = test::tempPath("sox-loop.wav");
  std::string out;
  // 0.01 s at 44100 Hz gives 441 frames of 24-bit stereo.
  ASSERT_EQ(run("sox -D -n -r 44100 -c 2 -b 24 '" + path + "' synth 0.01 sine 440", out), 0) << out;
  auto bytes = readFileBytes(path);
  ASSERT_TRUE(bytes.ok());
  // Each case is a loop start, end and whether the reader keeps the loop. End 400 lies inside the
  // 441 frames and is kept. End 442 passes the last frame and is dropped.
  for (auto [start, end, kept] : {std::tuple{5u, 400u, true}, std::tuple{5u, 442u, false}}) {
    test::Bytes file{bytes.value()};
    // Appends an "smpl" chunk after sox's own chunks: declared size 60, 28 zero bytes, a loop
    // count of 1 and 4 more zeros.
    file.str("smpl").le32(60).zeros(28).le32(1).zeros(4);
    // The loop record has six words, with start and end as the third and fourth.
    file.le32(0).le32(0).le32(start).le32(end).le32(0).le32(0);
    // Rewrites the RIFF size at byte 4 as file size minus 8, so it covers the appended 68 bytes.
    file.putLe32(4, static_cast<uint32_t>(file.size() - 8));
    auto r = readWav(file.v);
    ASSERT_TRUE(r.ok()) << r.error();
    // The appended chunk does not change the frame count found in sox's data chunk.
    EXPECT_EQ(r->info.frameCount, 441u);
    ASSERT_EQ(r->info.loop.has_value(), kept) << end;
    if (kept) {
      EXPECT_EQ(r->info.loop->startFrame, start);
      EXPECT_EQ(r->info.loop->endFrame, end);
    }
  }
}

}  // namespace
}  // namespace px::formats
