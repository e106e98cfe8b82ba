// External module libraries on our 64-bit interface: the two example libraries (their identity, their
// sound against the built-in module they copy, callbacks from the entry and while processing) and
// libraries that misbehave.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/message_sink.h"
#include "modules/external_modules.h"
#include "support/engine_fixture.h"
#include "support/test_sources.h"

using namespace px;
using namespace pxtest;

namespace {

// Captures every text sent to the message sink while it lives. The constructor puts in a sink that
// appends to texts and keeps the previous one; the destructor puts that one back, so messages
// after a test go where they went before it.
struct Messages {
  Messages() { old = SetMessageSink([this](const std::string& t, MessageKind) { texts.push_back(t); }); }
  ~Messages() { SetMessageSink(old); }
  std::vector<std::string> texts;
  MessageSink old;
};

// Joins the folder and the file name with "/". The default folder holds the example libraries; the
// tests of bad libraries pass PX_FIXTURE_DIR instead. For "Missing.pxp" the tests still use the
// returned object, and expect its identifier to be empty.
std::unique_ptr<ExternalModuleLibrary> Load(const std::string& file, const char* dir = PX_PXP_DIR) {
  return ExternalLibrary::Load(std::string(dir) + "/" + file);
}

// Lists the plug names in descriptor order, so a whole plug list can be compared as one vector.
std::vector<std::string> Names(const ExternalModuleLibrary& lib) {
  std::vector<std::string> n;
  for (const InterfaceObject& d : lib.descriptors()) n.push_back(d.name);
  return n;
}

TEST(ExampleLibraries, TellTheirIdentityAndExactlyTheirPlugs) {
  auto ring = Load("ExampleRing.pxp");
  EXPECT_EQ(ring->identifier(), "PxExample.Ring");
  EXPECT_EQ(ring->name(), "Example Ring");
  EXPECT_NE(ring->extraText().find("Ring Modulator"), std::string::npos);
  EXPECT_EQ(Names(*ring), (std::vector<std::string>{"Input 1", "Input 2", "Output"}));
  // The mask checks only the no-polyphony bit, so other flags on the first plug do not affect the
  // result.
  EXPECT_EQ(ring->descriptors()[0].flags & IO_NO_POLYPHONY, IO_NO_POLYPHONY);
  auto notes = Load("ExampleNotes.pxp");
  EXPECT_EQ(Names(*notes), (std::vector<std::string>{"MIDI In", "Transpose", "MIDI Out", "Gate", "Host"}));
  EXPECT_EQ(notes->runtimeFlags(), std::uint32_t{UGF_MONOPHONIC_ONLY});
  // Loading must leave the wrapper registry empty.
  EXPECT_EQ(Plugin_Wrapper_List2::instance().size(), 0u) << "the modules asked at registration are gone";
}

// The ring example and the built-in "Ring Modulator" on the same two signals give the same samples.
TEST(ExampleLibraries, RingSoundsLikeTheBuiltInRingModulator) {
  auto lib = Load("ExampleRing.pxp");
  TestEngine e(44100, 128);
  auto* a = e.add<ug_func_source>();
  a->fn = [](std::uint32_t t) { return 0.5f * std::sin(0.01f * static_cast<float>(t)); };
  auto* b = e.add<ug_func_source>();
  b->fn = [](std::uint32_t t) { return 0.3f * std::cos(0.037f * static_cast<float>(t)); };
  ug_base* ours = lib->createRuntime();
  ASSERT_NE(ours, nullptr);
  e.adopt(ours, nullptr);
  ug_base* builtIn = e.addByName("ug_multiplier");
  // Both modules take their two inputs from the same pair of sources, so any difference in their
  // output comes from the modules themselves.
  for (ug_base* m : {ours, builtIn}) {
    e.connect(a, "Out", m, "Input 1");
    e.connect(b, "Out", m, "Input 2");
  }
  ug_probe* p1 = e.probe(ours, "Output");
  ug_probe* p2 = e.probe(builtIn, "Output");
  e.start();
  e.run(4096, 256);
  ASSERT_EQ(p1->samples.size(), p2->samples.size());
  EXPECT_EQ(p1->samples, p2->samples);
  // Two silent outputs would also compare equal, so the peak must be clearly above zero. The
  // inputs peak at 0.5 and 0.3, so their product can reach about 0.15, which is above 0.1.
  EXPECT_GT(*std::max_element(p1->samples.begin(), p1->samples.end()), 0.1f);
}

TEST(ExampleLibraries, NotesCallsBackFromItsEntryAndWhileProcessing) {
  auto lib = Load("ExampleNotes.pxp");
  TestEngine e(44100, 128);
  ug_base* m = lib->createRuntime();
  ASSERT_NE(m, nullptr);
  e.adopt(m, nullptr);
  ug_midi_source* in = e.midiInto(m, "MIDI In");
  // 0x90 starts a note and 0x80 ends one, so these four events are two overlapping notes: 60 from
  // sample 100 to 300, and 64 from sample 100 to 420.
  in->Schedule(100, 0x90, 60, 90);
  in->Schedule(100, 0x90, 64, 90);  // two at one sample keep their order
  in->Schedule(300, 0x80, 60, 0);
  in->Schedule(420, 0x80, 64, 0);
  ug_midi_probe* out = e.midiProbe(m, "MIDI Out");
  ug_probe* gate = e.probe(m, "Gate");
  e.setDefaults(m);
  e.start();
  e.run(1024, 256);
  ASSERT_EQ(out->received.size(), 4u);
  const std::vector<std::pair<std::uint32_t, int>> sent = {
      {out->received[0].time, midiData1(out->received[0].word)},
      {out->received[1].time, midiData1(out->received[1].word)},
      {out->received[2].time, midiData1(out->received[2].word)},
      {out->received[3].time, midiData1(out->received[3].word)}};
  // Each note comes out 12 higher: 60 becomes 72 and 64 becomes 76. Every event keeps its time,
  // including the two at sample 100.
  EXPECT_EQ(sent, (std::vector<std::pair<std::uint32_t, int>>{{100, 72}, {100, 76}, {300, 72}, {420, 76}}));
  // The gate stays at 1 while any note is held: from 100, when both start, until 420, when the
  // second ends. It stays up past 300, where only the first note ends.
  for (std::size_t i = 0; i < gate->samples.size(); ++i)
    ASSERT_EQ(gate->samples[i], i >= 100 && i < 420 ? 1.f : 0.f) << "sample " << i << " of " << gate->samples.size();
  // The host's name, asked from inside the entry, on the text output.
  const auto* text = static_cast<const std::string*>(e.plug(m, "Host")->value);
  EXPECT_EQ(*text, "Patchoria: 0 held");
}

TEST(BadModuleLibraries, EachIsToldAndMakesNoModules) {
  struct Case {
    const char* file;
    const char* says;
  };
  // Each expected text is matched as a substring of the one message the library produces.
  for (const Case& c : {Case{"Missing.pxp", "Can't load PX Plugin("},
                        Case{"BadPxp1.pxp", "Can't load PX Plugin. (dosn't export 'main()' function)."},
                        Case{"BadPxp2.pxp", "Can't load PX Plugin. (no module record"},
                        Case{"BadPxp3.pxp", "Can't load PX Plugin. (no module record"}}) {
    Messages msg;
    auto lib = Load(c.file, PX_FIXTURE_DIR);
    ASSERT_EQ(msg.texts.size(), 1u) << c.file;
    EXPECT_NE(msg.texts[0].find(c.says), std::string::npos) << msg.texts[0];
    EXPECT_TRUE(lib->identifier().empty());
    EXPECT_EQ(lib->createRuntime(), nullptr);
  }
  EXPECT_EQ(Plugin_Wrapper_List2::instance().size(), 0u);
}

TEST(BadModuleLibraries, AnEndlessPlugListIsCutAndTextsAreBounded) {
  Messages msg;
  auto lib = Load("BadPxp4.pxp", PX_FIXTURE_DIR);
  // The plug list never ends, so it is cut at kMaxPlugs entries. The library name and the plug
  // names are cut to kMaxName characters.
  EXPECT_EQ(lib->descriptors().size(), static_cast<std::size_t>(ug_plugin::kMaxPlugs));
  EXPECT_EQ(lib->name(), std::string(ExternalLibrary::kMaxName, 'x'));
  EXPECT_EQ(lib->descriptors()[1].name.size(), ExternalLibrary::kMaxName);
  ASSERT_EQ(msg.texts.size(), 1u);
  EXPECT_NE(msg.texts[0].find("does not end"), std::string::npos) << msg.texts[0];
}

// Callbacks naming plugs that do not exist or have another kind are answered 0 and change nothing.
TEST(BadModuleLibraries, CallbacksCheckPlugNumbersAndKinds) {
  auto lib = Load("BadPxp5.pxp", PX_FIXTURE_DIR);
  TestEngine e(44100, 64);
  ug_base* m = lib->createRuntime();
  ASSERT_NE(m, nullptr);
  e.adopt(m, nullptr);
  ug_probe* out = e.probe(m, "Out");
  e.setDefaults(m);
  e.start();
  e.run(256, 64);
  // Opens the fixture a second time, looks up its exported "bad_answers" function and calls it on
  // this module's record. Every bad callback was answered 0, so the expected result is 0.
  auto answers = reinterpret_cast<std::intptr_t (*)(PxpModule*)>(
      ::dlsym(::dlopen(PX_FIXTURE_DIR "/BadPxp5.pxp", RTLD_NOW | RTLD_LOCAL), "bad_answers"));
  ASSERT_NE(answers, nullptr);
  EXPECT_EQ(answers(static_cast<ug_plugin*>(m)->record()), 0);
  // The bad callbacks did not change the output's state: every recorded state is still the one set
  // at the start.
  for (const auto& [time, state] : out->states) EXPECT_EQ(state, ST_ONE_OFF) << "only the opening's state at " << time;
  EXPECT_EQ(out->samples.back(), 0.5f) << "and the module went on";
}

}  // namespace
