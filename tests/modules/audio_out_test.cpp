// "Audio Out": what it writes (channels, formats, length, the 16-bit conversion), where it refuses to
// write, its statistics, a slow disk, and "Audio In" playing its files back.
#include <gtest/gtest.h>
#include <unistd.h>

#include "formats/wav.h"
#include "modules/sound_files_fixture.h"
#include "modules/wave_files.h"

using namespace px;
using namespace pxtest;

namespace {

// A running signal: value(i) at sample i, from "Out".
class ug_test_signal : public ug_base {
 public:
  // A signal source whose every sample is a pure function of its index, so a test can recompute
  // what should reach the file.
  PX_UG_CREATE(ug_test_signal)
  void ListInterface(InterfaceList& l) override { l.add(&out, DR_OUT, DT_AUDIO, "Out", "0", "", 0, ""); }
  void Open() override {
    ug_base::Open();
    // Announces a running stream on plug 0 so the module downstream treats the input as live
    // audio.
    GetPlug(0)->TransmitState(clock, ST_RUN);
    SetProcessFunction(&ug_test_signal::Run);
  }
  void Run(int offset, int n) {
    // next_ carries on across calls, so consecutive blocks continue one unbroken signal.
    for (int i = 0; i < n; ++i) out[offset + i] = Value(next_++, scale);
  }
  static float Value(std::uint64_t i, float scale) {
    // Its magnitude is at most 0.95 × |scale|, so a scale of 1 never reaches full scale and the
    // −0.5 copy stays within ±0.475.
    return scale * static_cast<float>(std::sin(0.0123 * static_cast<double>(i)) * 0.9 + 0.05 * std::cos(i * 1.7));
  }
  float* out = nullptr;
  float scale = 1.f;
  std::uint64_t next_ = 0;
};

struct WaveOutRig {
  // Without signal, the left input stays unconnected so a test can set its value directly. Without
  // stereo, nothing reaches "Right".
  explicit WaveOutRig(bool stereo = true, bool signal = true) {
    e.host.dataFolder = dir.path();
    out = e.add<ug_wave_out>();
    e.setDefaults(out);
    e.set(out, "Mode", "0");
    e.set(out, "File Name", "take");
    e.set(out, "Sample Time", "0.5");
    if (signal) {
      l = e.add<ug_test_signal>();
      e.connect(l, "Out", out, "Left (Mono)");
    }
    if (stereo) {
      r = e.add<ug_test_signal>();
      r->scale = -0.5f;
      e.connect(r, "Out", out, "Right");
    }
  }
  // Runs the engine and closes it, as stopping the plug-in does (the file is completed then).
  void Record(int samples) {
    e.start();
    e.run(samples);
    // The file is completed only on Close, so reading it before this point would find it
    // unfinished.
    e.top->Close();
  }
  formats::WavAudio Read(const std::string& name = "take.wav") {
    auto a = formats::readWavFile(dir / name);
    EXPECT_TRUE(a) << a.error();
    // A failed read records the error and returns an empty WavAudio, so the caller's size
    // assertions fail instead of indexing nothing.
    return a ? a.value() : formats::WavAudio{};
  }
  ScratchFolder dir;
  TestEngine e{44100, 96};
  ug_wave_out* out;
  ug_test_signal* l = nullptr;
  ug_test_signal* r = nullptr;
};

}  // namespace

// The engine runs a full second, but the 0.5 s sample time must cut the file at exactly 22050
// frames and leave the master blocked.
TEST(AudioOut, FloatStereoKeepsEverySampleAndHoldsExactlyTheSampleTime) {
  WaveOutRig rig;
  rig.e.set(rig.out, "Format", "1");
  rig.Record(44100);
  EXPECT_TRUE(rig.e.master->IsBlocked());
  const formats::WavAudio a = rig.Read();
  EXPECT_EQ(a.info.formatTag, 3);
  ASSERT_EQ(a.channels.size(), 2u);
  ASSERT_EQ(a.info.frameCount, 22050u);
  for (std::size_t i = 0; i < 22050; ++i) {
    ASSERT_EQ(a.channels[0][i], ug_test_signal::Value(i, 1.f)) << i;
    ASSERT_EQ(a.channels[1][i], ug_test_signal::Value(i, -0.5f)) << i;
  }
  EXPECT_TRUE(a.info.warnings.empty());
}

TEST(AudioOut, NothingOnTheRightMakesAMonoFileAndFullScaleIs32735) {
  WaveOutRig mono(false, false);
  mono.e.set(mono.out, "Sample Time", "0.01");
  // With nothing on the right and no Format set, the file is mono 16-bit. A full-scale 1.0 is
  // limited to 0.999, and 0.999 × 32768 ≈ 32735.2, which rounds to 32735.
  mono.e.set(mono.out, "Left (Mono)", "10");  // 1.0
  mono.Record(1000);
  const std::vector<uint8_t> bytes = ReadBytes(mono.dir / "take.wav");
  auto file = formats::readWav(bytes);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->info.channels, 1);
  EXPECT_EQ(file->info.bitsPerSample, 16);
  EXPECT_EQ(file->info.frameCount, 441u);
  // The first data sample is read as little-endian 16-bit at the file's data offset.
  const auto at = static_cast<std::size_t>(file->info.dataOffset);
  EXPECT_EQ(static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8)), 32735);
}

TEST(AudioOut, NamesThatLeaveTheDataFolderAreRefused) {
  ScratchFolder outside;
  WriteBytes(outside / "keep.wav", {1, 2, 3});
  struct Case {
    std::string name, why;
  };
  // "link" is a symbolic link to the outside folder and "alias.wav" one to the outside file. Both
  // are made afresh in each rig.
  const std::vector<Case> cases = {{outside / "keep.wav", "absolute"},
                                   {"../keep.wav", "\"..\""},
                                   {"C:\\Windows\\keep.wav", "absolute"},
                                   {"link/keep.wav", "symbolic link"},
                                   {"alias.wav", "symbolic link"}};
  for (const Case& c : cases) {
    WaveOutRig rig;
    ASSERT_EQ(symlink(outside.path().c_str(), (rig.dir / "link").c_str()), 0);
    ASSERT_EQ(symlink((outside / "keep.wav").c_str(), (rig.dir / "alias.wav").c_str()), 0);
    rig.e.set(rig.out, "File Name", c.name);
    rig.Record(1000);
    ASSERT_EQ(rig.e.host.messages.size(), 1u) << c.name;
    // The message must begin with the name as given and name the reason inside it. keep.wav must
    // still hold its original three bytes.
    EXPECT_EQ(rig.e.host.messages[0].rfind("File open error : " + c.name + " (", 0), 0u) << rig.e.host.messages[0];
    EXPECT_NE(rig.e.host.messages[0].find(c.why), std::string::npos) << rig.e.host.messages[0];
    EXPECT_TRUE(rig.e.master->IsBlocked());
    EXPECT_EQ(ReadBytes(outside / "keep.wav"), (std::vector<uint8_t>{1, 2, 3})) << c.name;
  }
}

TEST(AudioOut, NoAudioModeReportsTheSpeedAndWritesNothing) {
  WaveOutRig rig;
  // Mode 2 writes no file, yet still counts 22050 frames and, with "Report Stats" on, reports one
  // speed message.
  rig.e.set(rig.out, "Mode", "2");
  rig.e.set(rig.out, "Report Stats", "1");
  rig.Record(44100);
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "take.wav"));
  ASSERT_EQ(rig.e.host.messages.size(), 1u);
  EXPECT_EQ(rig.e.host.messages[0].rfind("0.5 seconds of sound rendered in ", 0), 0u) << rig.e.host.messages[0];
  EXPECT_NE(rig.e.host.messages[0].find("Efficiency = "), std::string::npos);
  EXPECT_EQ(rig.out->FramesRecorded(), 22050u);
}

TEST(AudioOut, AudioInPlaysBackWhatItWrote) {
  for (const char* format : {"1", "0"}) {
    WaveOutRig rig;
    rig.e.set(rig.out, "Format", format);
    rig.Record(44100);
    TestEngine play(44100, 96);
    play.host.dataFolder = rig.dir.path();
    auto* in = play.add<ug_wave_in>();
    play.setDefaults(in);
    play.set(in, "Mode", "0");
    play.set(in, "File Name", "take");
    auto* l = play.probe(in, "Left Out");
    auto* r = play.probe(in, "Right Out");
    play.start();
    play.run(22050);
    const bool isFloat = format[0] == '1';
    for (std::size_t i = 0; i < 22050; ++i) {
      const float wl = ug_test_signal::Value(i, 1.f), wr = ug_test_signal::Value(i, -0.5f);
      if (isFloat) {
        // Float files read back exactly: "Audio In" halves what "Audio Out" wrote, so doubling
        // gives the source value.
        ASSERT_EQ(2 * l->samples[i], wl) << i;  // the same samples, at "Audio In"'s half scale
        ASSERT_EQ(2 * r->samples[i], wr) << i;
      } else {
        // Within one step of the 16-bit conversion (limited to 0.999, rounded).
        const float step = 1.f / 32768.f;
        ASSERT_NEAR(2 * l->samples[i], std::clamp(wl, -0.999f, 0.999f), step) << i;
        // The right signal stays within ±0.475, so the 0.999 limit never touches it, and only the
        // left needs the clamp.
        ASSERT_NEAR(2 * r->samples[i], wr, step) << i;
      }
    }
  }
}

TEST(AudioOut, ASlowDiskNeverHoldsTheAudioUp) {
  // Every block of 4096 frames waits 20 ms for the disk: the audio side queues and goes on, and the
  // file comes out whole and in order.
  BlockWriter::simulatedStallMicros = 20000;
  WaveOutRig rig;
  rig.e.set(rig.out, "Format", "1");
  rig.e.set(rig.out, "Sample Time", "3");
  rig.Record(3 * 44100);
  BlockWriter::simulatedStallMicros = 0;
  EXPECT_EQ(rig.out->DroppedBytes(), 0u);
  EXPECT_TRUE(rig.e.host.messages.empty());
  const formats::WavAudio a = rig.Read();
  ASSERT_EQ(a.info.frameCount, 3u * 44100);
  // Every 97th frame is checked, which is enough to catch blocks written out of order or lost.
  for (std::size_t i = 0; i < a.info.frameCount; i += 97)
    ASSERT_EQ(a.channels[0][i], ug_test_signal::Value(i, 1.f)) << i;
}

TEST(AudioOut, ADiskFarBehindLosesBlocksAndSaysSo) {
  // More sound than the 4 s the writer holds arrives while the disk takes 30 ms a block: what does not
  // fit is dropped (the audio never waits) and the user is told when the recording closes.
  BlockWriter::simulatedStallMicros = 30000;
  WaveOutRig rig;
  rig.e.set(rig.out, "Format", "1");
  rig.e.set(rig.out, "Sample Time", "12");
  rig.Record(12 * 44100);
  BlockWriter::simulatedStallMicros = 0;
  EXPECT_GT(rig.out->DroppedBytes(), 0u);
  ASSERT_EQ(rig.e.host.messages.size(), 1u);
  EXPECT_EQ(rig.e.host.messages[0].rfind("Error writing file", 0), 0u);
}
