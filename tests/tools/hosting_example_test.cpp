// The hosting example in examples/: its MIDI file is the generator's, it renders through px with Kars,
// MaFreeverb and the "Example Ring" library, and exported as a plug-in it loads in a host through the
// VST 2 interface and keeps its state across a chunk round trip.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "support/plugin_files.h"
#include "support/vst_host.h"
#include "tools/px_run.h"

using namespace pxtest;

namespace {

const std::string kExample = std::string(PX_SOURCE_DIR) + "/examples/hosting.pxt";
const std::string kMidi = std::string(PX_SOURCE_DIR) + "/examples/hosting.mid";

// A rising arpeggio of plucks, then a held chord.
std::vector<std::uint8_t> hostingMidi() {
  const std::uint16_t q = 480;
  std::vector<MidiNote> notes;
  const std::uint8_t rising[] = {48, 55, 60, 64, 67, 72};
  for (std::uint32_t i = 0; i < 6; ++i) notes.push_back({i * q, q - 80, rising[i], 100});
  for (std::uint8_t k : {48, 60, 64, 67}) notes.push_back({6 * q, 4 * q, k, 90});
  return MakeMidiFile(q, {{0, 500000}}, notes, 10 * q);
}

class HostingExample : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"/usr/lib/vst/Kars-vst.so", "/usr/lib/vst/MaFreeverb-vst.so"})
      ASSERT_EQ(::access(p, R_OK), 0) << p << " is missing: run scripts/setup.sh (dpf-plugins-vst)";
    setenv("PATCHORIA_MODULE_PATH", PX_PXP_DIR, 1);
  }
  void TearDown() override { unsetenv("PATCHORIA_MODULE_PATH"); }
};

double Rms(const std::vector<float>& s) {
  double a = 0;
  for (float x : s) a += static_cast<double>(x) * x;
  return s.empty() ? 0 : std::sqrt(a / static_cast<double>(s.size()));
}

TEST(HostingExampleFiles, TheMidiFileIsTheGeneratorsOutput) {
  EXPECT_EQ(ReadBytes(kMidi), hostingMidi()) << "examples/hosting.mid differs from hostingMidi() in " << __FILE__;
}

TEST_F(HostingExample, RendersThroughPx) {
  TempFolder dir;
  const PxResult r = RunPx({"render", kExample, "--midi", kMidi, "-o", dir.file("hosting.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("Can't"), std::string::npos) << r.err;
  const auto ch = ReadWavSamples(dir.file("hosting.wav"));
  ASSERT_EQ(ch.size(), 1u);
  EXPECT_GT(Rms(ch[0]), 0.005);
  for (float x : ch[0]) ASSERT_TRUE(std::isfinite(x));
}

TEST_F(HostingExample, LoadsInAHostAndItsStateSurvivesAChunkRoundTrip) {
  TempFolder dir;
  const PxResult r = RunPx({"export", kExample, "-o", dir.path(), "--name", "Hosting"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string lib = dir.file("Hosting.so");
  VstHost a(lib);
  ASSERT_TRUE(a.loaded()) << a.error();
  int fb1 = -1;
  for (int i = 0; i < a.effect()->numParams; ++i)
    if (a.stringOf(vst2::effGetParamName, i) == "fb1") fb1 = i;
  ASSERT_GE(fb1, 0) << "the reverb's parameters are the plug-in's";
  a.start(44100, 512);
  a.effect()->setParameter(a.effect(), fb1, 0.3f);
  a.process(512);
  void* data = nullptr;
  const auto n = a.dispatch(vst2::effGetChunk, 0, 0, &data);
  ASSERT_GT(n, 0);
  std::vector<std::uint8_t> chunk(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + n);

  VstHost b(lib);
  ASSERT_TRUE(b.loaded());
  b.start(44100, 512);
  b.process(512);  // the same samples as the first instance, so that its tremolo is in the same phase
  EXPECT_NE(b.effect()->getParameter(b.effect(), fb1), 0.3f);
  b.dispatch(vst2::effSetChunk, 0, static_cast<vst2::intptr>(chunk.size()), chunk.data());
  ASSERT_EQ(a.effect()->numParams, b.effect()->numParams);
  for (int i = 0; i < a.effect()->numParams; ++i)
    EXPECT_FLOAT_EQ(b.effect()->getParameter(b.effect(), i), a.effect()->getParameter(a.effect(), i)) << i;
  // Both play the same note alike.
  auto play = [](VstHost& h) {
    std::srand(3);
    h.sendMidi(0, 0x90, 60, 100);
    std::vector<float> out;
    for (int k = 0; k < 8; ++k) {
      auto o = h.process(512);
      out.insert(out.end(), o[0].begin(), o[0].end());
    }
    return out;
  };
  const std::vector<float> x = play(a), y = play(b);
  EXPECT_GT(Rms(x), 0.001);
  double diff = 0;
  for (std::size_t i = 0; i < x.size(); ++i) diff = std::max(diff, static_cast<double>(std::fabs(x[i] - y[i])));
  EXPECT_LT(diff, 1e-6) << "the same sound from the same state";
}

}  // namespace
