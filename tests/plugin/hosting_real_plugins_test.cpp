// Real Linux VST 2 plug-ins inside a patch: Kars (a synth) sounds the notes the host plays through our
// plug-in, as it does run directly; MaFreeverb (an effect) is moved by a panel control, host
// automation and a MIDI controller at the right sample; our chunk keeps their state.
#include <unistd.h>

#include <cstdlib>

#include "base/message_sink.h"
#include "plugin/hosting_support.h"
#include "support/plugin_files.h"

using namespace px;
using namespace pxtest;

namespace {

TEST(HostingKars, PlaysTheHostsNotesLikeKarsRunDirectly) {
  PX_REQUIRE_PLUGIN(kKars);
  auto inside = HostFor(HostingPatch(HostedLibrary("Kars-vst.so")));
  ASSERT_TRUE(inside->loaded()) << inside->error();
  VstHost direct(kKars);
  ASSERT_TRUE(direct.loaded());
  inside->start(44100, 512);
  direct.start(44100, 512);
  // Kars excites its strings with the C library's random numbers: both runs start from one seed.
  auto play = [](VstHost& h) {
    std::srand(1);
    h.sendMidi(100, 0x90, 69, 100);
    h.sendMidi(100, 0x90, 57, 100);
    return Render(h, 16, 512);
  };
  const std::vector<float> a = play(*inside);
  const std::vector<float> b = play(direct);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_GT(Rms(a, 512), 0.05);
  ExpectNote(a, 512, 44100, 220.0);
  ExpectNote(a, 512, 44100, 440.0);
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6) << "sample " << i;
}

}  // namespace

namespace {

// Staged ("Data Alignment Fix"): the plug-in works in blocks of 32 and the sound comes 32 samples late.
TEST(HostingKars, StagedModeIsTheSameSoundThirtyTwoSamplesLate) {
  PX_REQUIRE_PLUGIN(kKars);
  auto direct = HostFor(HostingPatch(HostedLibrary("Kars-vst.so")));
  HostedSetup s = HostedLibrary("Kars-vst.so");
  s.staged = true;
  auto staged = HostFor(HostingPatch(s));
  ASSERT_TRUE(direct->loaded() && staged->loaded());
  auto play = [](VstHost& h) {
    h.start(44100, 256);
    std::srand(7);
    h.sendMidi(40, 0x90, 64, 90);
    return Render(h, 12, 256);
  };
  const std::vector<float> a = play(*direct);
  const std::vector<float> b = play(*staged);
  for (std::size_t i = 0; i < 32; ++i) ASSERT_EQ(b[i], 0.f);
  for (std::size_t i = 0; i + 32 < a.size(); ++i) ASSERT_NEAR(b[i + 32], a[i], 1e-6) << "sample " << i;
  EXPECT_GT(Rms(a), 0.01);
}

// Two instances of one library and a second library in one patch: each plays its own part.
TEST(HostingKars, TwoInstancesAndAnotherLibraryInOnePatch) {
  PX_REQUIRE_PLUGIN(kKars);
  PX_REQUIRE_PLUGIN(kFreeverb);
  PatchBuilder b;
  b.settings().uniqueIdText = "PxH2";
  CContainer* top = b.addContainer("Host");
  std::vector<Ctl_VST_Plugin*> kars;
  for (int k = 0; k < 2; ++k) {
    auto* v = DocCast<Ctl_VST_Plugin>(b.add("VST Plugin", top));
    ASSERT_TRUE(v->setLibrary("Kars-vst.so", true));
    b.set(v, "Channel", std::to_string(k));  // instance k plays MIDI channel k + 1
    b.connect(b.spare(top->ioModule()), b.plug(v, "MIDI In"));
    kars.push_back(v);
  }
  auto* verb = DocCast<Ctl_VST_Plugin>(b.add("VST Plugin", top));
  ASSERT_TRUE(verb->setLibrary("MaFreeverb-vst.so", true));
  b.connect(b.plug(kars[0], "Signal Out"), b.spare(top->ioModule()));
  b.connect(b.plug(kars[1], "Signal Out"), b.plug(verb, "Signal in"));
  b.connect(b.plug(verb, "Signal Out"), b.spare(top->ioModule()));
  auto h = HostFor(b.bytes());
  ASSERT_TRUE(h->loaded());
  ASSERT_EQ(h->effect()->numOutputs, 2);
  h->start(44100, 512);
  h->sendMidi(0, 0x90, 69, 100);  // channel 1: the first Kars, dry
  h->sendMidi(0, 0x91, 57, 100);  // channel 2: the second, through the reverb
  std::vector<float> dry, wet;
  for (int k = 0; k < 16; ++k) {
    auto o = h->process(512);
    dry.insert(dry.end(), o[0].begin(), o[0].end());
    wet.insert(wet.end(), o[1].begin(), o[1].end());
  }
  ExpectNote(dry, 512, 44100, 440.0);
  ExpectNote(wet, 512, 44100, 220.0);
  // Each instance took only its channel: no 220 Hz string in the dry output.
  const std::vector<double> d = Spectrum(dry, 512, 4096);
  const auto bin = [](double hz) { return static_cast<std::size_t>(hz * 4096 / 44100 + 0.5); };
  EXPECT_LT(d[bin(218)], 0.01 * d[bin(434)]);
}

}  // namespace

namespace {

constexpr int kBlock = 512;
constexpr int kFb1 = 2;  // MaFreeverb's third parameter, "fb1" (its room size)

class HostingFreeverb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::access(kFreeverb, R_OK), 0) << kFreeverb << " is missing: run scripts/setup.sh (dpf-plugins-vst)";
  }
  std::unique_ptr<VstHost> inside(HostedSetup s = {}) {
    s.library = "MaFreeverb-vst.so";
    s.inputs = 1;
    auto h = HostFor(HostingPatch(s));
    EXPECT_TRUE(h->loaded());
    h->start(44100, kBlock);
    return h;
  }
  // The same plug-in run directly, fb1 set to `value` at `at` (a sample inside the run).
  std::vector<float> direct(int at, float value) {
    VstHost d(kFreeverb);
    d.start(44100, kBlock);
    return RenderCut(d, input, kBlock, {at}, [&](int s) {
      if (s == at) d.effect()->setParameter(d.effect(), kFb1, value);
    });
  }
  Ctl_VST_Plugin* module(VstHost& h) { return HostedModule(h); }
  const std::vector<float> input = Noise(12 * kBlock);
};

TEST_F(HostingFreeverb, HostAutomationOfOurPluginMovesItsParameterAtTheBlockStart) {
  auto h = inside();
  const int index = ParamIndex(*h, "fb1");
  ASSERT_GE(index, 0) << "the hosted plug-in's parameters are host parameters of ours";
  EXPECT_TRUE(h->dispatch(vst2::effCanBeAutomated, index));
  const int at = 5 * kBlock;
  const std::vector<float> got = RenderCut(*h, input, kBlock, {}, [&](int s) {
    if (s == at) h->effect()->setParameter(h->effect(), index, 0.2f);
  });
  const std::vector<float> want = direct(at, 0.2f);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-6) << "sample " << i;
  EXPECT_NE(want, direct(at, 0.9f)) << "the change is heard";
  EXPECT_FLOAT_EQ(module(*h)->parameters()[kFb1]->getValueNormalised(), 0.2f);
}

TEST_F(HostingFreeverb, APanelChangeIsHeardAtTheNextBlockAndReportedToTheHost) {
  auto h = inside();
  const int index = ParamIndex(*h, "fb1");
  parameter_vst* p = module(*h)->parameters()[kFb1].get();
  const int at = 3 * kBlock;
  const std::vector<float> got = RenderCut(*h, input, kBlock, {}, [&](int s) {
    // The panel's widget writes the parameter on the user-interface side.
    if (s == at) p->setValueNormalised(0.35f);
  });
  const std::vector<float> want = direct(at, 0.35f);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-6) << "sample " << i;
  ASSERT_FALSE(h->automated.empty());
  EXPECT_EQ(h->automated.back().first, index);
  EXPECT_FLOAT_EQ(h->automated.back().second, 0.35f);
}

TEST_F(HostingFreeverb, AMidiControllerMovesItsParameterAtTheMessagesSample) {
  HostedSetup s;
  s.midiAutomation = true;
  s.controllers = {{kFb1, 7}};
  auto h = inside(s);
  const int at = 4 * kBlock + 200;
  const std::vector<float> got = RenderCut(*h, input, kBlock, {}, [&](int s) {
    if (s == 4 * kBlock) {
      h->sendMidi(200, 0xB0, 7, 127);  // MSB 127, LSB 0: exactly 1
      h->sendMidi(200, 0xB0, 39, 0);
    }
  });
  const std::vector<float> want = direct(at, 1.0f);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-6) << "sample " << i;
  EXPECT_FLOAT_EQ(module(*h)->parameters()[kFb1]->getValueNormalised(), 1.0f);
  // Set by the engine: the document hears of it at the idle turn, the host is not told back.
  h->idle();
  EXPECT_TRUE(h->automated.empty());
}

TEST_F(HostingFreeverb, ItsProgramsAreParametersOfTheModule) {
  auto h = inside();
  Ctl_VST_Plugin* v = module(*h);
  generic_parameter* program = v->findParameter("Program", false);
  generic_parameter* name = v->findParameter("Program Name", false);
  ASSERT_TRUE(program && name);
  EXPECT_EQ(program->getValueText(), "0");
  EXPECT_EQ(program->getEnumMax(), 1);
  EXPECT_EQ(name->getValueText(), "Default");
  EXPECT_EQ(name->getEnumList(), "Default=0");
  EXPECT_EQ(name->getDatatype(), PT_TEXT);
  EXPECT_FALSE(program->isAutomatable());
}

TEST_F(HostingFreeverb, OurChunkKeepsItsStateAcrossInstances) {
  auto a = inside();
  const int index = ParamIndex(*a, "fb1");
  a->effect()->setParameter(a->effect(), index, 0.15f);
  a->process(kBlock);
  void* data = nullptr;
  const auto n = a->dispatch(vst2::effGetChunk, 0, 0, &data);
  ASSERT_GT(n, 0);
  const std::vector<std::uint8_t> chunk(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + n);
  auto b = inside();
  b->dispatch(vst2::effSetChunk, 0, static_cast<vst2::intptr>(chunk.size()), const_cast<std::uint8_t*>(chunk.data()));
  EXPECT_FLOAT_EQ(module(*b)->parameters()[kFb1]->getValueNormalised(), 0.15f);
  EXPECT_FLOAT_EQ(b->effect()->getParameter(b->effect(), index), 0.15f);
  const std::vector<float> want = direct(0, 0.15f);
  const std::vector<float> got = RenderCut(*b, input, kBlock, {}, [](int) {});
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-6) << "sample " << i;
}

}  // namespace

namespace {

// One of our own exported patches hosted inside another: the plug-in library is loaded twice in one
// process, under two file names, and the inner patch plays through the outer one.
TEST(HostingOurOwnPlugin, AnExportedPatchPlaysInsideAnother) {
  TempFolder dir;
  PatchBuilder inner;
  inner.settings().uniqueIdText = "PxIn";
  CContainer* itop = inner.addContainer("Tone");
  CUG* tone = inner.add("1 KHz Tone", itop);
  inner.connect(inner.plug(tone, "Signal Out"), inner.spare(itop->ioModule()));
  MakePlugin(dir, "InnerTone", inner.bytes());
  setenv("VST_PATH", dir.path().c_str(), 1);
  std::vector<std::uint8_t> outerPatch;
  {
    HostedSetup s = HostedLibrary("InnerTone.dll");  // stored as a patch made on Windows would store it
    s.midi = false;
    s.uniqueId = "PxOu";
    outerPatch = HostingPatch(s);
  }
  const std::string outer = MakePlugin(dir, "Outer", outerPatch);
  VstHost h(outer);
  unsetenv("VST_PATH");
  ASSERT_TRUE(h.loaded()) << h.error();
  ASSERT_EQ(h.effect()->numOutputs, 1);
  h.start(44100, 512);
  const std::vector<float> out = Render(h, 12, 512);
  EXPECT_GT(Rms(out, 1024), 0.1);
  ExpectNote(out, 1024, 44100, 1000.0);
}

}  // namespace

namespace {

// A patch that hosts the plug-in it is in would load itself without end: the inner load is refused.
TEST(HostingOurOwnPlugin, APatchCannotHostItself) {
  TempFolder dir;
  setenv("VST_PATH", dir.path().c_str(), 1);
  PatchBuilder b;
  b.settings().uniqueIdText = "PxSf";
  CContainer* top = b.addContainer("Self");
  auto* v = DocCast<Ctl_VST_Plugin>(b.add("VST Plugin", top));
  v->fileName = "Itself.so";
  b.connect(b.plug(v, "Signal Out"), b.spare(top->ioModule()));
  const std::string lib = MakePlugin(dir, "Itself", b.bytes());
  std::vector<std::string> messages;
  MessageSink old = SetMessageSink([&](const std::string& t, MessageKind) { messages.push_back(t); });
  StderrCapture err;
  VstHost h(lib);
  const std::string said = err.text();
  SetMessageSink(old);
  unsetenv("VST_PATH");
  ASSERT_TRUE(h.loaded()) << h.error();
  EXPECT_NE(said.find("a patch cannot host the plug-in it is in"), std::string::npos) << said;
}

}  // namespace
