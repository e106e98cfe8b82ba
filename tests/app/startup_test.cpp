// A patch becomes a plug-in: a renamed copy of the library with its patch beside it or inside it,
// loaded by a host through dlopen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "support/plugin_files.h"
#include "support/signal_measures.h"
#include "support/vst_host.h"

using namespace px;
using namespace pxtest;

namespace {

// A top container "Tone" whose one output carries a "1 KHz Tone".
std::vector<std::uint8_t> tonePatch(int version = 0) {
  PatchBuilder b;
  CContainer* top = b.addContainer("Tone");
  CUG* tone = b.add("1 KHz Tone", top);
  CPlug2* out = b.spare(top->ioModule());
  b.connect(b.plug(tone, "Signal Out"), out);
  b.settings().uniqueIdText = "Tn1";
  b.settings().vendorText = "Patchoria Tests";
  auto bytes = b.bytes();
  // A nonzero version overwrites the four-byte file version at the head of the stream.
  // tonePatch(95000) therefore gives the same patch marked as newer than this reader accepts.
  if (version) std::memcpy(bytes.data(), &version, 4);
  return bytes;
}

// Joins channel 0 of each block into one buffer of blocks times frames samples. For example, 94
// blocks of 512 make 48128 samples, a little over one second at 48 kHz, which is enough for
// MeasureTone to resolve 1 kHz within half a hertz.
std::vector<float> render(VstHost& h, int blocks, int frames) {
  std::vector<float> all;
  for (int i = 0; i < blocks; ++i) {
    auto out = h.process(frames);
    all.insert(all.end(), out[0].begin(), out[0].end());
  }
  return all;
}

}  // namespace

TEST(PluginFiles, PatchBesideTheLibraryPlaysAOneKilohertzTone) {
  TempFolder dir;
  // Without the fourth argument, MakePlugin writes the patch as a separate data file beside the
  // renamed library. The embedded case below checks that no "<name>.dat" exists when that argument
  // is true.
  VstHost h(MakePlugin(dir, "Tone", tonePatch()));
  ASSERT_TRUE(h.loaded()) << h.error();
  EXPECT_EQ(h.effect()->numOutputs, 1);
  EXPECT_EQ(h.effect()->numInputs, 0);
  EXPECT_EQ(h.effect()->numPrograms, 1);  // no "Patch Select"
  // The three characters of "Tn1" are packed high byte first, and the missing fourth character
  // becomes a space.
  EXPECT_EQ(h.effect()->uniqueID, ('T' << 24) | ('n' << 16) | ('1' << 8) | ' ');
  EXPECT_EQ(h.stringOf(vst2::effGetEffectName), "Tone");
  EXPECT_EQ(h.stringOf(vst2::effGetVendorString), "Patchoria Tests");
  // The tone patch takes no MIDI, and the plug-in answers -1 when asked whether it receives MIDI
  // events. After start, the host also records no MIDI requests.
  EXPECT_EQ(h.dispatch(vst2::effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), -1);
  h.start(48000, 512);
  EXPECT_EQ(h.wantMidiCalls, 0);
  double hz;
  float peak;
  MeasureTone(render(h, 94, 512), 48000, hz, peak);
  EXPECT_NEAR(hz, 1000.0, 0.5);
  EXPECT_NEAR(peak, 0.5f, 1e-3);
}

TEST(PluginFiles, PatchInsideTheLibraryPlaysWithoutADataFile) {
  TempFolder dir;
  const std::string lib = MakePlugin(dir, "Inside", tonePatch(), true);
  EXPECT_FALSE(std::filesystem::exists(dir.file("Inside.dat")));
  VstHost h(lib);
  ASSERT_TRUE(h.loaded()) << h.error();
  // 441 frames at 44.1 kHz is one hundredth of a second, so 100 blocks render exactly one second.
  h.start(44100, 441);
  double hz;
  float peak;
  MeasureTone(render(h, 100, 441), 44100, hz, peak);
  EXPECT_NEAR(hz, 1000.0, 0.5);
}

TEST(PluginFiles, PatchesThatDoNotLoadRefuseTheHostWithAMessage) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> patch;
    const char* message;
  };
  std::vector<std::uint8_t> truncated = tonePatch();
  // Halving the stream cuts a record in the middle, so reading fails partway through instead of at
  // the header.
  truncated.resize(truncated.size() / 2);
  // The "Missing" case writes an empty patch, and its expected message begins with the plug-in's
  // own name.
  const Case cases[] = {
      {"Missing", {}, "Missing: Can't find plugin data file. ("},
      {"Newer", tonePatch(95000), "Load Cancelled.  File created by a newer version of Patchoria (V950.00)."},
      {"Broken", truncated, "the patch data is damaged"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string lib = MakePlugin(dir, c.name, c.patch);
    // The capture starts before the host loads the library, so messages printed during load are
    // caught.
    StderrCapture err;
    VstHost h(lib);
    EXPECT_FALSE(h.loaded()) << c.name;
    EXPECT_NE(err.text().find(c.message), std::string::npos) << c.name << ": " << err.text();
  }
}

TEST(PluginFiles, FeedbackPatchLoadsButItsEngineStaysStopped) {
  PatchBuilder b;
  CContainer* top = b.addContainer("Loop");
  CUG* a = b.add("Voice Combiner", top);
  // The combiner's output is wired back into its own input, which makes a feedback loop.
  b.connect(a, "Out", a, "In");
  CPlug2* out = b.spare(top->ioModule());
  b.connect(b.plug(a, "Out"), out);
  TempFolder dir;
  StderrCapture err;
  VstHost h(MakePlugin(dir, "Loop", b.bytes()));
  ASSERT_TRUE(h.loaded());
  h.start(44100, 256);
  auto o = h.process(256, {}, true, 3.f);
  for (float v : o[0]) ASSERT_EQ(v, 0.f);  // silence, not stale host data
  // The check for the feedback message runs only after this idle dispatch.
  h.dispatch(vst2::effIdle);
  EXPECT_NE(err.text().find("This patch contains a FEEDBACK path"), std::string::npos) << err.text();
}

TEST(PluginFiles, TwoInstancesAndTwoPluginFilesKeepTheirOwnEnginesAndPatches) {
  TempFolder dir;
  PatchBuilder b;
  CContainer* top = b.addContainer("Stereo");
  // Each tone is wired to a new spare on the IO module, so the container ends up with two outputs.
  for (int i = 0; i < 2; ++i) {
    CUG* tone = b.add("1 KHz Tone", top);
    b.connect(b.plug(tone, "Signal Out"), b.spare(top->ioModule()));
  }
  VstHost a1(MakePlugin(dir, "Tone", tonePatch()));
  // Opening the same library file a second time gives a second instance without writing another
  // plug-in.
  VstHost a2(dir.file("Tone.so"));
  VstHost s(MakePlugin(dir, "Stereo", b.bytes()));
  ASSERT_TRUE(a1.loaded() && a2.loaded() && s.loaded());
  EXPECT_EQ(a1.effect()->numOutputs, 1);
  EXPECT_EQ(s.effect()->numOutputs, 2);
  EXPECT_EQ(s.stringOf(vst2::effGetEffectName), "Stereo");
  a1.start(44100, 100);
  // Each instance runs at its own sample rate and still measures 1 kHz, so no engine state leaks
  // between instances or between plug-in files.
  a2.start(96000, 100);
  s.start(48000, 100);
  double h1, h2, hs;
  float p;
  MeasureTone(render(a1, 200, 100), 44100, h1, p);
  MeasureTone(render(a2, 200, 100), 96000, h2, p);
  MeasureTone(render(s, 200, 100), 48000, hs, p);
  EXPECT_NEAR(h1, 1000, 1);
  EXPECT_NEAR(h2, 1000, 1);
  EXPECT_NEAR(hs, 1000, 1);
}
