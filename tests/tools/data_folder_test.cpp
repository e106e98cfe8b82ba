// px render --data DIR: a patch's files are found in DIR and "Audio Out" writes there (never through a
// link out of it); the General MIDI example renders a song of openmsx with TimGM6mb without clipping and
// without gaps where notes play, into a file sox reads without a warning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "formats/midi_file.h"
#include "formats/wav.h"
#include "support/plugin_files.h"
#include "tools/px_run.h"

using namespace pxtest;

namespace {

// "Audio In" plays clip.wav from the data folder into the output and into "Audio Out", which records
// half a second of it as take.wav.
const char* const kCopyPatch = R"(
id "PxCp"
container top "Copy" {
  output Audio
  module in "Audio In" {
    Mode = 0
    File Name = "clip"
  }
  module out "Audio Out" {
    Mode = 0
    File Name = "take"
    Format = 1
    Sample Time = 0.5
  }
  in.Left Out -> out.Left (Mono)
  in.Left Out -> Audio
}
)";

std::string Shell(const std::string& command) {
  std::string out;
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

void WriteClip(const std::string& path) {
  std::vector<float> x(44100);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
  ASSERT_TRUE(px::formats::writeWavFile(path, {x}, 44100, px::formats::WavWriteFormat::Float32));
}

}  // namespace

TEST(DataFolder, APatchFindsItsFilesThereAndAudioOutWritesThere) {
  TempFolder dir;
  std::filesystem::create_directory(dir.file("data"));
  WriteClip(dir.file("data/clip.wav"));
  WriteText(dir.file("copy.pxt"), kCopyPatch);
  // As a patch, and as a plug-in file made from it.
  ASSERT_EQ(RunPx({"export", dir.file("copy.pxt"), "-o", dir.file("plugins"), "--name", "Copy"}).exitCode, 0);
  for (const std::string& what : {dir.file("copy.pxt"), dir.file("plugins/Copy.so")}) {
    std::filesystem::remove(dir.file("data/take.wav"));
    const PxResult r = RunPx({"render", what, "--data", dir.file("data"), "-o", dir.file("out.wav"), "--seconds", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto clip = ReadWavSamples(dir.file("data/clip.wav"));
    const auto out = ReadWavSamples(dir.file("out.wav"));
    const auto take = ReadWavSamples(dir.file("data/take.wav"));
    ASSERT_EQ(take.size(), 1u) << what;
    ASSERT_EQ(take[0].size(), 22050u) << what;
    for (std::size_t i = 0; i < 22050; i += 7) {
      ASSERT_EQ(take[0][i], 0.5f * clip[0][i]) << what << " " << i;
      ASSERT_EQ(out[0][i], take[0][i]) << what << " " << i;
    }
    // The plug-in's own folder keeps no trace of the link px made.
    EXPECT_FALSE(std::filesystem::exists(dir.file("plugins/Copy"))) << what;
  }
}

TEST(DataFolder, AudioOutDoesNotWriteThroughALinkOutOfIt) {
  TempFolder dir;
  std::filesystem::create_directory(dir.file("data"));
  WriteClip(dir.file("data/clip.wav"));
  WriteText(dir.file("keep.wav"), "a user's file");
  std::filesystem::create_symlink(dir.file("keep.wav"), dir.file("data/take.wav"));
  WriteText(dir.file("copy.pxt"), kCopyPatch);
  const PxResult r =
      RunPx({"render", dir.file("copy.pxt"), "--data", dir.file("data"), "-o", dir.file("out.wav"), "--seconds", "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("File open error : take ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(dir.file("keep.wav")), "a user's file");
}

TEST(DataFolder, AMissingFolderIsRefused) {
  TempFolder dir;
  WriteText(dir.file("copy.pxt"), kCopyPatch);
  const PxResult r =
      RunPx({"render", dir.file("copy.pxt"), "--data", dir.file("nowhere"), "-o", dir.file("o.wav"), "--seconds", "1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("--data: no such folder"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("o.wav")));
}

// The README's command: examples/gm_player.pxt with TimGM6mb plays a song of openmsx.
TEST(DataFolder, TheGeneralMidiExamplePlaysASongWithoutClippingOrGaps) {
  const std::string fonts = "/usr/share/sounds/sf2";
  const std::string song = "/usr/share/games/openttd/baseset/openmsx/tttheme2.mid";
  if (!std::filesystem::exists(fonts + "/TimGM6mb.sf2")) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
  if (!std::filesystem::exists(song)) GTEST_SKIP() << "openttd-openmsx is not installed";
  TempFolder dir;
  const PxResult r = RunPx({"render", std::string(PX_SOURCE_DIR) + "/examples/gm_player.pxt", "--data", fonts, "--midi",
                            song, "-o", dir.file("gm.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("Can't"), std::string::npos) << r.err;
  const auto ch = ReadWavSamples(dir.file("gm.wav"));
  ASSERT_EQ(ch.size(), 2u);
  float peak = 0;
  for (const auto& c : ch)
    for (float v : c) peak = std::max(peak, std::fabs(v));
  EXPECT_LT(peak, 1.0f);  // below 0 dBFS
  EXPECT_GT(peak, 0.05f);

  // Every 100 ms in which a note is held sounds (above -60 dBFS).
  auto midi = px::formats::readMidiFile(song);
  ASSERT_TRUE(midi);
  constexpr std::size_t kWindow = 4410;
  std::vector<int> held(ch[0].size() / kWindow + 1, 0);
  std::vector<std::int64_t> on(16 * 128, -1);
  for (const auto& e : midi->events) {
    if (e.kind != px::formats::MidiEventKind::Channel) continue;
    const int kind = e.status & 0xF0;
    const std::size_t k = static_cast<std::size_t>(e.channel() * 128 + e.data1);
    const std::int64_t at = midi->sampleOf(e, 44100);
    if (kind == 0x90 && e.data2 > 0) {
      on[k] = at;
    } else if ((kind == 0x80 || kind == 0x90) && on[k] >= 0) {
      // Whole windows inside the note.
      for (std::int64_t w = on[k] / kWindow + 1; (w + 1) * static_cast<std::int64_t>(kWindow) <= at; ++w)
        if (static_cast<std::size_t>(w) < held.size()) held[static_cast<std::size_t>(w)] = 1;
      on[k] = -1;
    }
  }
  int silent = 0, checked = 0;
  for (std::size_t w = 0; w < held.size(); ++w) {
    if (!held[w] || (w + 1) * kWindow > ch[0].size()) continue;
    double energy = 0;
    for (std::size_t i = w * kWindow; i < (w + 1) * kWindow; ++i)
      energy += static_cast<double>(ch[0][i]) * ch[0][i] + static_cast<double>(ch[1][i]) * ch[1][i];
    ++checked;
    if (std::sqrt(energy / (2 * kWindow)) < 1e-3) ++silent;
  }
  EXPECT_GT(checked, 500);
  EXPECT_EQ(silent, 0);
  if (std::system("command -v soxi >/dev/null 2>&1") == 0) {
    const std::string info = Shell("soxi " + dir.file("gm.wav"));
    EXPECT_EQ(info.find("WARN"), std::string::npos) << info;
  }
}
