// A fake plug-in library inside a patch: what the host side answers and hands over (block sizes,
// texts, MIDI, staging, controller automation, threads), private copies, the wrapper list, and
// libraries that are no plug-in.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "base/message_sink.h"
#include "engine/audio_master.h"
#include "modules/hosted_plugin.h"
#include "plugin/hosting_support.h"
#include "support/plugin_files.h"
#include "fixtures/fake_vst.h"

using namespace px;
using namespace pxtest;

namespace {

class FakeHosting : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VST_PATH", PX_FIXTURE_DIR, 1);
    lib_ = dlopen(PX_FIXTURE_DIR "/FakeSynth.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    fake = reinterpret_cast<fakevst::Control* (*)()>(dlsym(lib_, "fake_vst_control"))();
    fake->~Control();
    new (fake) fakevst::Control();
  }
  void TearDown() override {
    unsetenv("VST_PATH");
    if (lib_) dlclose(lib_);
  }
  std::unique_ptr<VstHost> host(HostedSetup s, int block = 512) {
    if (s.library.empty()) s.library = "FakeSynth.so";
    auto h = HostFor(HostingPatch(s));
    EXPECT_TRUE(h->loaded());
    h->provideTime = true;
    h->start(44100, block);
    // What building the patch did to the plug-in (the workaround test) is not this host's.
    fake->processCalls = 0;
    fake->maxFrames = 0;
    fake->eventCount = 0;
    return h;
  }
  fakevst::Control* fake = nullptr;

 private:
  void* lib_ = nullptr;
};

TEST_F(FakeHosting, CallbacksFromInsideTheEntryReachTheWrapper) {
  auto h = host({});
  EXPECT_EQ(fake->versionInMain, 2);
  EXPECT_STREQ(fake->productInMain, "Patchoria");
  EXPECT_EQ(fake->liveEffects, 1);
}

// The answer to the block-size question is the most the plug-in is ever given in one call.
TEST_F(FakeHosting, TheBlockSizeAnswerIsTheLargestCall) {
  struct Case {
    int hostBlock;
    bool staged;
    int answer;
  };
  for (const Case& c : {Case{512, false, PxAudioMaster::ComputeSubBlockSize(512)},
                        Case{1000, false, PxAudioMaster::ComputeSubBlockSize(1000)},
                        Case{20, false, 32}, Case{512, true, PxAudioMaster::ComputeSubBlockSize(512)}}) {
    fake->maxFrames = 0;
    HostedSetup s;
    s.staged = c.staged;
    auto h = host(s, c.hostBlock);
    Render(*h, 4, c.hostBlock);
    EXPECT_EQ(fake->blockSizeAnswer, c.answer) << c.hostBlock;
    EXPECT_NE(fake->blockSizeAnswer, 96) << c.hostBlock;
    EXPECT_LE(fake->maxFrames, fake->blockSizeAnswer) << c.hostBlock;
    EXPECT_GT(fake->timeAnswers, 0) << "the time is there while it processes";
  }
}

TEST_F(FakeHosting, AChannelIsPassedAloneAndArrivesOnChannelOneAtItsSample) {
  HostedSetup s;
  s.channel = 3;  // MIDI channel 4
  auto h = host(s);
  h->sendMidi(300, 0x93, 60, 100);
  h->sendMidi(10, 0x90, 61, 100);  // channel 1: not for this module
  h->sendMidi(400, 0xC3, 5, 0);
  h->process(512);
  ASSERT_EQ(fake->eventCount, 2);
  const int sub = PxAudioMaster::ComputeSubBlockSize(512);
  const fakevst::Event& note = fake->events[0];
  EXPECT_EQ(note.status, 0x90);
  EXPECT_EQ(note.d1, 60);
  EXPECT_EQ(note.delta, 300 % sub) << "within the call that holds sample 300";
  const fakevst::Event& program = fake->events[1];
  EXPECT_EQ(program.status, 0xC0);
  EXPECT_EQ(program.d2, 0xFF);
}

TEST_F(FakeHosting, StagedTheOutputIs32LateAndThePluginGetsBlocksOf32) {
  HostedSetup s;
  s.staged = true;
  auto h = host(s, 64);
  const std::vector<float> out = Render(*h, 1, 64);
  EXPECT_EQ(fake->processCalls, 2);
  EXPECT_EQ(fake->lastFrames, 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], 0.f) << i;
  for (int i = 32; i < 64; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], 1.f) << i;
}

TEST_F(FakeHosting, DirectTheOutputIsTheSampleItself) {
  auto h = host({});
  const std::vector<float> out = Render(*h, 2, 256);
  for (float x : out) ASSERT_EQ(x, 1.f);
}

TEST_F(FakeHosting, TextsComeBackWholeAndCutAndNamesGoOutWithinTheLimit) {
  fake->longTextBytes = 300;  // no terminator inside the first 300 bytes
  auto h = host({});
  Ctl_VST_Plugin* v = HostedModule(*h);
  EXPECT_EQ(v->parameters()[0]->getUnits(), std::string(300, 'L'));
  EXPECT_EQ(h->stringOf(vst2::effGetParamLabel, ParamIndex(*h, "Param 0")), std::string(31, 'L'));
  v->findParameter("Program Name", false)->setValueText(std::string(40, 'n'));
  EXPECT_EQ(fake->programNameLength, vst2::kMaxProgNameLen - 1);
}

TEST_F(FakeHosting, EffectiveParameterCounts) {
  struct Case {
    const char* name;
    int params;
    int emptyFrom;
    std::size_t objects;  // N + 2
  };
  for (const Case& c : {Case{"SampleTank", 8, 99, 2}, Case{"GakStoar Delta", 4, 1 << 30, 1002},
                        Case{"Fake", 40, 32, 42}}) {
    std::strcpy(fake->name, c.name);
    fake->numParams = c.params;
    fake->emptyNamesFrom = c.emptyFrom;
    auto h = host({});
    const auto& params = HostedModule(*h)->parameters();
    ASSERT_EQ(params.size(), c.objects) << c.name;
    if (std::string(c.name) == "Fake") {
      EXPECT_NE(params[32], nullptr) << "an empty name is kept up to index 32";
      EXPECT_EQ(params[33], nullptr) << "and dropped after it";
    }
    EXPECT_EQ(params[c.objects - 2]->getName(), "Program Name");
    EXPECT_EQ(params[c.objects - 1]->getName(), "Program");
  }
}

TEST_F(FakeHosting, ControllersNrpnAndDataEntry) {
  HostedSetup s;
  s.midiAutomation = true;
  auto h = host(s);
  Ctl_VST_Plugin* v = HostedModule(*h);
  parameter_vst* byNrpn = v->parameters()[0].get();
  parameter_vst* byController = v->parameters()[1].get();
  byNrpn->setMidiNrpn(5);
  byNrpn->setMidiController(99);
  byController->setMidiController(7);
  auto cc = [&](int c, int value) {
    h->sendMidi(0, 0xB0, c, value);
    h->process(512);
  };
  cc(6, 64);  // data entry before the NRPN is selected: nothing
  EXPECT_EQ(byNrpn->getValueNormalised(), 0.0);
  cc(99, 0);
  cc(98, 5);
  cc(6, 127);
  EXPECT_EQ(byNrpn->getValueNormalised(), 1.0);
  cc(101, 0);  // an RPN selected: the NRPN is not any more (the message is still the plug-in's)
  cc(6, 0);
  EXPECT_EQ(byNrpn->getValueNormalised(), 1.0);
  cc(7, 127);
  cc(39, 0);
  EXPECT_EQ(byController->getValueNormalised(), 1.0);
  cc(39, 5);
  EXPECT_GT(byController->getValueNormalised(), 1.0);
  ASSERT_EQ(fake->eventCount, 1) << "controllers taken by automation do not reach the plug-in";
  EXPECT_EQ(fake->events[0].d1, 101);
}

TEST_F(FakeHosting, ThePluginsEventsLeaveAtTheirSample) {
  fake->eventsOut = true;
  HostedSetup s;
  s.midiOut = true;
  auto h = host(s);
  EXPECT_TRUE(h->dispatch(vst2::effCanDo, 0, 0, const_cast<char*>("sendVstMidiEvent")) > 0);
  h->sendMidi(200, 0x90, 60, 100);
  h->process(512);
  ASSERT_EQ(h->midiOut.size(), 1u);
  EXPECT_EQ(h->midiOut[0].deltaFrames, 200);
  EXPECT_EQ(static_cast<int>(h->midiOut[0].midiData[1]), 61);
}

// The automatic workarounds: a plug-in whose processReplacing does nothing gets the accumulating call,
// and the plug-ins known to need aligned blocks are staged.
TEST_F(FakeHosting, TheWorkaroundSettingsFollowThePlugin) {
  fake->brokenReplacing = true;
  auto h = host({});
  Ctl_VST_Plugin* v = HostedModule(*h);
  EXPECT_EQ(v->findPlug("ProcessReplacing Fix")->getValueText(), "1");
  EXPECT_EQ(v->findPlug("Data Alignment Fix")->getValueText(), "0");
  EXPECT_EQ(Render(*h, 1, 256)[10], 1.f) << "the plug-in's sound comes through its accumulating process";
  fake->brokenReplacing = false;
  std::strcpy(fake->name, "Mono One");
  auto aligned = host({});
  EXPECT_EQ(HostedModule(*aligned)->findPlug("Data Alignment Fix")->getValueText(), "1");
  EXPECT_EQ(HostedModule(*aligned)->findPlug("ProcessReplacing Fix")->getValueText(), "0");
}

TEST_F(FakeHosting, APluginThatAsksForIdleCallsGetsThem) {
  fake->wantsIdle = true;
  auto h = host({});
  h->idle();
  h->idle();
  EXPECT_GE(fake->idleCalls, 2);
}

// Values from the user-interface side are handed over while the audio thread runs the plug-in: the
// plug-in never sees two setParameter calls at once, and the audio thread goes on while that side is
// held up inside a call to the plug-in.
TEST_F(FakeHosting, SetParameterFromTwoThreadsIsSerialisedAndTheAudioThreadNeverWaits) {
  auto h = host({});
  parameter_vst* p = HostedModule(*h)->parameters()[0].get();
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    while (!stop) {
      h->process(128);
      ++blocks;
    }
  });
  std::thread ui([&] {
    for (int k = 0; k < 2000; ++k) p->setValueNormalised(static_cast<float>(k % 100) / 100.f);
    p->setValueNormalised(0.75f);
  });
  ui.join();
  // Hold the user-interface side inside the plug-in; the audio thread must keep running blocks.
  fake->blockDisplay = true;
  std::thread held([&] { p->getDisplayText(); });
  while (!fake->displayWaiting) std::this_thread::yield();
  const int before = blocks;
  while (blocks < before + 50) std::this_thread::yield();
  EXPECT_TRUE(fake->displayWaiting);
  fake->blockDisplay = false;
  held.join();
  stop = true;
  audio.join();
  EXPECT_FALSE(fake->setParameterOverlap);
  EXPECT_GT(fake->setParameterCalls, 0);
  EXPECT_FLOAT_EQ(p->getValueNormalised(), 0.75f);
}

// With the patch's private-copy setting every instance loads its own copy, under its own name, and
// no copy is left on disk.
TEST_F(FakeHosting, PrivateCopiesHaveUniqueNamesAndLeaveNothingBehind) {
  TempFolder tmp;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  HostedSetup s;
  s.privateCopies = true;
  auto a = host(s);
  auto b = host(s);
  unsetenv("TMPDIR");
  EXPECT_EQ(fake->liveEffects, 0) << "the copies, not the library itself, were loaded";
  std::set<std::string> mapped;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (auto at = line.find(tmp.path() + "/patchoria-FakeSynth-"); at != std::string::npos)
      mapped.insert(line.substr(at, line.find(".so", at) - at));
  EXPECT_EQ(mapped.size(), 2u);
  EXPECT_EQ(CountEntries(tmp.path()), 2) << "only . and ..";
  EXPECT_EQ(Render(*a, 1, 64)[0], 1.f);
  EXPECT_EQ(Render(*b, 1, 64)[0], 1.f);
}

TEST(VstWrapperList, LoadsOnSeveralThreadsAtOnce) {
  setenv("VST_PATH", PX_FIXTURE_DIR, 1);
  std::vector<std::thread> threads;
  std::atomic<int> loaded{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int k = 0; k < 10; ++k) {
        VST_Wrapper w(nullptr);
        std::string message;
        if (w.load(PX_FIXTURE_DIR "/FakeSynth.so", message)) ++loaded;
        EXPECT_STREQ(w.effect() ? "" : message.c_str(), "");
      }
    });
  for (auto& t : threads) t.join();
  unsetenv("VST_PATH");
  EXPECT_EQ(loaded, 40);
  EXPECT_EQ(VST_Wrapper_List::instance().size(), 0u);
}

// Libraries that are no plug-in: each says why, the patch still loads and the module is silent.
TEST(HostingBadLibraries, EachGivesItsMessageAndTheModuleStaysSilent) {
  TempFolder dir;
  { std::ofstream(dir.file("Text.so")) << "not a library\n"; }
  std::string both = dir.path() + ":" PX_FIXTURE_DIR;
  setenv("VST_PATH", both.c_str(), 1);
  struct Case {
    const char* stored;
    const char* says;
  };
  for (const Case& c : {Case{"Missing.dll", "Can't load VST Plugin(not found in"},
                        Case{"Text.so", "Can't load VST Plugin("},
                        Case{"BadVst1.so", "Can't open VST Plugin. (Plugin Entrypoint call failed)."},
                        Case{"BadVst2.so", "Can't open VST Plugin. (not a vst plugin)."},
                        Case{"BadVst3.so", "Can't open VST Plugin. (not a vst plugin)."}}) {
    std::vector<std::string> messages;
    MessageSink old = SetMessageSink([&](const std::string& t, MessageKind) { messages.push_back(t); });
    PatchBuilder b;
    CContainer* top = b.addContainer("Host");
    auto* v = DocCast<Ctl_VST_Plugin>(b.add("VST Plugin", top));
    EXPECT_FALSE(v->setLibrary(c.stored, true));
    v->fileName = c.stored;  // stored as a patch made elsewhere would have it
    b.connect(b.plug(v, "Signal Out"), b.spare(top->ioModule()));
    auto h = HostFor(b.bytes());
    SetMessageSink(old);
    ASSERT_TRUE(h->loaded()) << c.stored;
    ASSERT_GE(messages.size(), 2u) << c.stored;
    EXPECT_NE(messages.back().find(c.says), std::string::npos) << messages.back();
    EXPECT_NE(messages.back().find(c.stored), std::string::npos) << messages.back();
    if (std::string(c.stored) == "Text.so") {
      EXPECT_EQ(messages.back().find("not found"), std::string::npos) << "the loader's own reason: " << messages.back();
    }
    h->start(44100, 256);
    for (float x : Render(*h, 2, 256)) ASSERT_EQ(x, 0.f);
  }
  unsetenv("VST_PATH");
}

}  // namespace
