// Host parameters, programs and chunks through the VST 2 interface: the parameter list and its texts,
// host values reaching the engine at block starts, panel changes reported as automation (never the
// host's own), programs, and chunks moved between instances.
#include <gtest/gtest.h>

#include <cstring>

#include "base/message_sink.h"
#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/state_chunk.h"
#include "engine/audio_master.h"
#include "support/host_patch.h"

using namespace px;
using namespace pxtest;
using vst2::intptr;

namespace {

// Every start and process call in this file uses this host block size; the expected values are
// read at its last sample, kBlock - 1.
constexpr int kBlock = 256;

ControlsPatchSpec basicSpec() {
  ControlsPatchSpec layout;
  // The tests below rely on Zeta spanning 0..10 and Alpha -5..5. A normalised 0.5 therefore shows
  // Zeta as "5.00". Alpha at 0 V reads back as 0.5. Each control's output sample is its value
  // divided by 10, so Zeta at 5 gives 0.5.
  layout.sliders = {{"Zeta", 0, 10, 7}, {"Alpha", -5, 5, 1, 0, 0, 0.25}};
  return layout;
}

// The panel control titled `title` in the effect's top container.
CControl* controlOf(VstHost& h, const std::string& title) {
  // Scans the top container in order, and DocCast skips modules that are not panel controls. The
  // first title match wins, and nullptr comes back when no control carries the title.
  for (CUG* m : Fx(h)->topContainer->modules())
    if (auto* c = DocCast<CControl>(m); c && c->title == title) return c;
  return nullptr;
}

std::vector<std::uint8_t> chunkOf(VstHost& h, bool preset) {
  void* data = nullptr;
  // Index 1 asks for the current program only (a preset) and 0 for the whole bank. The effect sets
  // data to a block it owns and returns the block's size.
  const intptr n = h.dispatch(vst2::effGetChunk, preset ? 1 : 0, 0, &data);
  const auto* p = static_cast<const std::uint8_t*>(data);
  // The bytes are copied at once, so the returned vector does not depend on how long the effect
  // keeps its block.
  return std::vector<std::uint8_t>(p, p + n);
}

void putChunk(VstHost& h, std::vector<std::uint8_t> chunk, bool preset) {
  // The vector is taken by value, so its bytes stay alive for the whole dispatch call; the index
  // picks preset (1) or bank (0) as in chunkOf.
  h.dispatch(vst2::effSetChunk, preset ? 1 : 0, static_cast<intptr>(chunk.size()), chunk.data());
}

}  // namespace

// The automatable controls take indexes 0..2 in name order: Alpha, Mode, Zeta. The settings and
// the non-automatable controls follow.
TEST(HostParameters, AutomatableControlsComeFirstByName) {
  auto h = HostFor(ControlsPatch(basicSpec()));
  ASSERT_TRUE(h->loaded());
  const int n = h->effect()->numParams;
  ASSERT_GE(n, 8);
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(h->stringOf(vst2::effGetParamName, i));
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"Alpha", "Mode", "Zeta"}));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(h->dispatch(vst2::effCanBeAutomated, i), i < 3 ? 1 : 0) << names[static_cast<std::size_t>(i)];
    // Neighbours are compared only from the pair (3, 4) on, so the check covers the
    // non-automatable block alone. Nothing is assumed about the seam between the two blocks.
    if (i > 3) {
      EXPECT_LE(names[static_cast<std::size_t>(i - 1)], names[static_cast<std::size_t>(i)]);
    }
  }
  for (const char* setting : {"Label", "MIDI Automation", "Polyphony", "Program", "Program Name", "Skin", "Title"})
    EXPECT_GE(ParamIndex(*h, setting), 3) << setting;
  // Indexes just past either end (n and -1) answer 0 and an empty name rather than failing.
  EXPECT_EQ(h->dispatch(vst2::effCanBeAutomated, n), 0);
  EXPECT_EQ(h->stringOf(vst2::effGetParamName, n), "");
  EXPECT_EQ(h->stringOf(vst2::effGetParamName, -1), "");
}

TEST(HostParameters, DisplayTextsNamesAndLabels) {
  ControlsPatchSpec layout = basicSpec();
  // This title starts with "A " and the space sorts before "l", so it takes index 0. It is cut to
  // its first 31 bytes, "A very long title of more than ".
  layout.sliders.push_back({"A very long title of more than thirty-one characters \xE9t\xE9"});
  // Its first byte sorts after "Z", so this slider lands right after Zeta. The single-byte name
  // reaches the host in the UTF-8 form checked below.
  layout.sliders.push_back({"\xC9t\xE9"});
  auto h = HostFor(ControlsPatch(layout));
  ASSERT_TRUE(h->loaded());
  EXPECT_EQ(h->stringOf(vst2::effGetParamName, 0), "A very long title of more than ");
  EXPECT_EQ(h->stringOf(vst2::effGetParamName, ParamIndex(*h, "Zeta") + 1), "\xC3\x89t\xC3\xA9");
  struct Case {
    const char* name;
    const char* display;
  };
  for (const Case& c : {Case{"Zeta", "0.000"}, Case{"Alpha", "0.000"}, Case{"Mode", "1"}, Case{"Label", "text 0"},
                        Case{"Polyphony", "6"}, Case{"MIDI Automation", "true"}, Case{"Program", "0"},
                        Case{"Program Name", "Sound 0"}, Case{"Title", "Synth"}}) {
    const int i = ParamIndex(*h, c.name);
    ASSERT_GE(i, 0) << c.name;
    EXPECT_EQ(h->stringOf(vst2::effGetParamDisplay, i), c.display) << c.name;
    EXPECT_EQ(h->stringOf(vst2::effGetParamLabel, i), "") << c.name;
  }
  // Alpha's 0 V in -5..5 normalises to (0 + 5) / 10 = 0.5.
  EXPECT_FLOAT_EQ(h->effect()->getParameter(h->effect(), ParamIndex(*h, "Alpha")), 0.5f);  // 0 V in -5..5
}

// Without an engine the document takes host values at once (and no automation goes back); the engine
// then starts from them.
TEST(HostParameters, WithoutEngineTheDocumentTakesTheValue) {
  auto h = HostFor(ControlsPatch(basicSpec()));
  const int zeta = ParamIndex(*h, "Zeta");
  h->effect()->setParameter(h->effect(), zeta, 0.5f);
  // A normalised 0.5 on Zeta's 0..10 range gives 5 V.
  EXPECT_EQ(h->stringOf(vst2::effGetParamDisplay, zeta), "5.00");
  EXPECT_FLOAT_EQ(h->effect()->getParameter(h->effect(), zeta), 0.5f);
  h->start(44100, kBlock);
  const auto out = h->process(kBlock);
  // The engine starts from the document's 5 V, and 5 / 10 gives 0.5 at the very first sample.
  EXPECT_FLOAT_EQ(out[0][0], 0.5f);
  EXPECT_TRUE(h->automated.empty());
}

TEST(HostParameters, HostValuesReachTheEngineAtTheNextBlockStart) {
  auto h = HostFor(ControlsPatch(basicSpec()));
  h->start(44100, kBlock);
  const int zeta = ParamIndex(*h, "Zeta");
  const int alpha = ParamIndex(*h, "Alpha");
  h->process(kBlock);
  h->effect()->setParameter(h->effect(), zeta, 0.25f);
  h->effect()->setParameter(h->effect(), alpha, 1.f);
  const auto out = h->process(kBlock);
  // A 4-sample glide from the block's first sample.
  EXPECT_GT(out[0][0], 0.f);
  EXPECT_LT(out[0][2], 0.25f);
  for (int i = 4; i < kBlock; ++i) ASSERT_FLOAT_EQ(out[0][static_cast<std::size_t>(i)], 0.25f) << i;
  EXPECT_FLOAT_EQ(out[1][kBlock - 1], 0.5f);  // 5 V
  // The document follows at the idle turn; nothing goes back to the host.
  EXPECT_EQ(h->stringOf(vst2::effGetParamDisplay, zeta), "2.50");
  h->dispatch(vst2::effIdle);
  EXPECT_DOUBLE_EQ(controlOf(*h, "Alpha")->getDoubleValue(-1), 5.0);
  EXPECT_TRUE(h->automated.empty());
}

// A host value equal to the cached one is not sent: the engine keeps a value that MIDI set meanwhile.
TEST(HostParameters, EqualHostValueSendsNothing) {
  auto h = HostFor(ControlsPatch(basicSpec()));
  h->start(44100, kBlock);
  const int zeta = ParamIndex(*h, "Zeta");
  h->effect()->setParameter(h->effect(), zeta, 0.25f);
  h->process(kBlock);
  // CC 7 at 127 drives Zeta to 10 V, which is 1.0 at the output, while the host cache still holds
  // 0.25.
  h->sendMidi(0, 0xB0, 7, 127);  // the automator sets Zeta to 1
  h->process(kBlock);
  h->effect()->setParameter(h->effect(), zeta, 0.25f);  // the cache still says 0.25: nothing happens
  auto out = h->process(kBlock);
  EXPECT_FLOAT_EQ(out[0][kBlock - 1], 1.f);
  h->dispatch(vst2::effIdle);  // now the cache learns 1.0
  EXPECT_FLOAT_EQ(h->effect()->getParameter(h->effect(), zeta), 1.f);
  // The cache now holds 1.0, so 0.25 differs from it and reaches the engine again.
  h->effect()->setParameter(h->effect(), zeta, 0.25f);
  out = h->process(kBlock);
  EXPECT_FLOAT_EQ(out[0][kBlock - 1], 0.25f);
}

TEST(HostParameters, PanelChangesAreReportedAsAutomationButHostChangesAreNot) {
  auto h = HostFor(ControlsPatch(basicSpec()));
  h->start(44100, kBlock);
  h->process(kBlock);
  const int zeta = ParamIndex(*h, "Zeta");
  {
    // The test thread edits the document directly, so it holds documentMutex the way the effect's
    // own threads would.
    std::lock_guard<std::recursive_mutex> g(Fx(*h)->documentMutex);
    controlOf(*h, "Zeta")->setDoubleValue(-1, 7.5);
    controlOf(*h, "Label")->setValueFromText(-1, "not automatable");
  }
  ASSERT_EQ(h->automated.size(), 1u);
  EXPECT_EQ(h->automated[0].first, zeta);
  // 7.5 V on 0..10 is reported as 0.75. The Label change brings no second report because that
  // control is not automatable.
  EXPECT_FLOAT_EQ(h->automated[0].second, 0.75f);
  EXPECT_FLOAT_EQ(h->effect()->getParameter(h->effect(), zeta), 0.75f);
  // The panel change reaches the engine with the slider's glide.
  auto out = h->process(kBlock);
  EXPECT_FLOAT_EQ(out[0][kBlock - 1], 0.75f);
  h->effect()->setParameter(h->effect(), zeta, 0.1f);
  out = h->process(kBlock);
  h->dispatch(vst2::effIdle);
  EXPECT_FLOAT_EQ(out[0][kBlock - 1], 0.1f);
  // The host's own change to 0.1 adds no report, so the list still holds only the panel change.
  EXPECT_EQ(h->automated.size(), 1u);
}

TEST(Programs, CountNamesAndSelection) {
  auto h = HostFor(ControlsPatch(basicSpec()));
  EXPECT_EQ(h->effect()->numPrograms, 16);
  EXPECT_EQ(h->stringOf(vst2::effGetProgramName), "Sound 0");
  h->dispatch(vst2::effSetProgram, 0, 3);
  EXPECT_EQ(h->dispatch(vst2::effGetProgram), 3);
  EXPECT_EQ(h->stringOf(vst2::effGetProgramName), "Sound 3");
  // In this layout memory k holds Zeta at k / 2 V. Program 3 therefore displays "1.50" and
  // normalises to 0.15.
  EXPECT_EQ(h->stringOf(vst2::effGetParamDisplay, ParamIndex(*h, "Zeta")), "1.50");
  EXPECT_FLOAT_EQ(h->effect()->getParameter(h->effect(), ParamIndex(*h, "Zeta")), 0.15f);
  // An index at or past numPrograms is ignored and the current program stays 3.
  h->dispatch(vst2::effSetProgram, 0, 16);  // beyond the program count
  EXPECT_EQ(h->dispatch(vst2::effGetProgram), 3);
  // Names answer for indexes up to 127, beyond the 16 programs. Index 128 returns 0.
  EXPECT_EQ(h->stringOf(vst2::effGetProgramNameIndexed, 100), "Sound 100");
  EXPECT_EQ(h->dispatch(vst2::effGetProgramNameIndexed, 128, 0, std::vector<char>(64).data()), 0);
  char name[] = "B\xC3\xA4ss with a name longer than the limit";
  h->dispatch(vst2::effSetProgramName, 0, 0, name);
  // The document keeps the name as single-byte text. The host receives it as UTF-8, cut to 23
  // bytes.
  EXPECT_EQ(Fx(*h)->topContainer->programNames[3], "B\xE4ss with a name longer than the limit");
  EXPECT_EQ(h->stringOf(vst2::effGetProgramName), "B\xC3\xA4ss with a name longe");
  EXPECT_EQ(h->dispatch(vst2::effCopyProgram, 5), 1);
  // Copying into program 5 prefixes "(Copy 1) " and cuts again to 23 bytes. The values come along
  // too, so Zeta shows 1.50 there.
  EXPECT_EQ(h->stringOf(vst2::effGetProgramNameIndexed, 5), "(Copy 1) B\xC3\xA4ss with a n");
  h->dispatch(vst2::effSetProgram, 0, 5);
  EXPECT_EQ(h->stringOf(vst2::effGetParamDisplay, ParamIndex(*h, "Zeta")), "1.50");
  EXPECT_EQ(h->dispatch(vst2::effCopyProgram, 128), 0);

  ControlsPatchSpec single = basicSpec();
  single.patchSelect = false;
  auto one = HostFor(ControlsPatch(single));
  EXPECT_EQ(one->effect()->numPrograms, 1);

  // A patch saved at another memory starts at memory 0.
  ControlsPatchSpec saved = basicSpec();
  // savedProgram is the memory the patch was stored at; loading still starts at memory 0, where
  // Zeta is 0.
  saved.savedProgram = 5;
  auto fresh = HostFor(ControlsPatch(saved));
  EXPECT_EQ(fresh->dispatch(vst2::effGetProgram), 0);
  EXPECT_EQ(fresh->stringOf(vst2::effGetParamDisplay, ParamIndex(*fresh, "Zeta")), "0.000");
}

// setProgram reaches the engine through "Patch Select": the program change goes to the host's MIDI
// output and the controls take the memory's values at the end of the first sub-block.
TEST(Programs, HostProgramChangeMovesTheEngine) {
  auto h = HostFor(ControlsPatch(basicSpec()));
  h->start(44100, kBlock);
  h->process(kBlock);
  h->dispatch(vst2::effSetProgram, 0, 6);
  const auto out = h->process(kBlock);
  const int sub = PxAudioMaster::ComputeSubBlockSize(kBlock);
  EXPECT_FLOAT_EQ(out[0][static_cast<std::size_t>(sub - 1)], 0.f);
  // Up to the end of the first sub-block the output keeps program 0's 0 V. From sample sub on it
  // carries program 6's 3 V, which is 0.3.
  EXPECT_FLOAT_EQ(out[0][static_cast<std::size_t>(sub)], 0.3f);
  auto programChanges = [&] {
    std::vector<int> programs;
    for (const auto& e : h->midiOut)
      if (static_cast<unsigned char>(e.midiData[0]) == 0xC0) programs.push_back(e.midiData[1]);
    return programs;
  };
  EXPECT_EQ(programChanges(), std::vector<int>{6});
  // Selecting it again sends nothing.
  h->dispatch(vst2::effSetProgram, 0, 6);
  h->process(kBlock);
  // The effSetProgram for the program already current adds no second program change to midiOut.
  EXPECT_EQ(programChanges(), std::vector<int>{6});
}

// A host value set right after a program change belongs to the new program: the engine's patch change,
// which lands later in the block, must not take it back.
TEST(Programs, HostValueAfterProgramChangeStays) {
  auto h = HostFor(ControlsPatch(basicSpec()));
  h->start(44100, kBlock);
  h->process(kBlock);
  const int zeta = ParamIndex(*h, "Zeta");
  h->dispatch(vst2::effSetProgram, 0, 2);
  h->effect()->setParameter(h->effect(), zeta, 0.9f);
  auto out = h->process(kBlock);
  // 0.9 gives 9 V, which outputs 0.9. The program change processed in the same block does not
  // overwrite it.
  EXPECT_FLOAT_EQ(out[0][kBlock - 1], 0.9f);
  h->dispatch(vst2::effIdle);
  EXPECT_EQ(h->stringOf(vst2::effGetParamDisplay, zeta), "9.00");
  // Program 2 keeps it; program 3 still has its own.
  h->dispatch(vst2::effSetProgram, 0, 3);
  out = h->process(kBlock);
  // Program 3 keeps its own 1.5 V, which is 0.15, while program 2 keeps the 9 V it was given.
  EXPECT_FLOAT_EQ(out[0][kBlock - 1], 0.15f);
  h->dispatch(vst2::effSetProgram, 0, 2);
  out = h->process(kBlock);
  EXPECT_FLOAT_EQ(out[0][kBlock - 1], 0.9f);
}

// Without "Patch Select" a program change still reaches the control modules.
TEST(Programs, WithoutPatchSelectTheControlsFollowTheProgramParameter) {
  ControlsPatchSpec layout = basicSpec();
  layout.patchSelect = false;
  auto h = HostFor(ControlsPatch(layout));
  h->start(44100, kBlock);
  h->process(kBlock);
  {
    std::lock_guard<std::recursive_mutex> g(Fx(*h)->documentMutex);
    // Writing "8" to the Program setting directly selects memory 8, whose Zeta is 4 V; the
    // controls follow from the first sample, giving 0.4.
    Fx(*h)->topContainer->findParameter("Program", false)->setValueText("8");
  }
  const auto out = h->process(kBlock);
  EXPECT_FLOAT_EQ(out[0][0], 0.4f);
}

TEST(Chunks, BankFromOneInstanceRestoresAnother) {
  const auto patch = ControlsPatch(basicSpec());
  auto a = HostFor(patch);
  a->dispatch(vst2::effSetProgram, 0, 2);
  // No engine runs yet, so 0.9 goes straight into program 2's memory.
  a->effect()->setParameter(a->effect(), ParamIndex(*a, "Zeta"), 0.9f);
  char name[] = "Changed";
  a->dispatch(vst2::effSetProgramName, 0, 0, name);
  a->dispatch(vst2::effSetProgram, 0, 7);
  a->start(44100, kBlock);
  // Alpha 0.1 gives -5 + 1 = -4 V. The engine takes it at the next block, and it lands in memory
  // 7, the current one.
  a->effect()->setParameter(a->effect(), ParamIndex(*a, "Alpha"), 0.1f);  // taken by the engine
  a->process(kBlock);
  const auto bank = chunkOf(*a, false);
  ASSERT_FALSE(bank.empty());

  auto b = HostFor(patch);
  b->start(44100, kBlock);
  putChunk(*b, bank, false);
  EXPECT_EQ(b->dispatch(vst2::effGetProgram), 7);
  for (int p = 0; p < 128; ++p)
    EXPECT_EQ(b->stringOf(vst2::effGetProgramNameIndexed, p), a->stringOf(vst2::effGetProgramNameIndexed, p)) << p;
  for (const char* title : {"Zeta", "Alpha", "Mode", "Label"})
    for (int k = 0; k < 128; ++k)
      ASSERT_EQ(controlOf(*b, title)->slotText(k), controlOf(*a, title)->slotText(k)) << title << " " << k;
  // The expected value is built from the float 0.9f, because the host value travels as a float
  // before being scaled to 0..10.
  EXPECT_DOUBLE_EQ(controlOf(*b, "Zeta")->doubleValues[2], 10.0 * static_cast<double>(0.9f));
  EXPECT_DOUBLE_EQ(controlOf(*b, "Alpha")->doubleValues[7], -4.0);
  // The running engine takes the loaded current values.
  const auto out = b->process(kBlock);
  // The loaded memory 7 puts Alpha at -4 V into the running engine, which is -0.4 on channel 1.
  EXPECT_FLOAT_EQ(out[1][kBlock - 1], -0.4f);
}

TEST(Chunks, PresetChangesOnlyTheCurrentProgram) {
  const auto patch = ControlsPatch(basicSpec());
  auto a = HostFor(patch);
  a->dispatch(vst2::effSetProgram, 0, 2);
  a->effect()->setParameter(a->effect(), ParamIndex(*a, "Zeta"), 0.9f);
  const auto preset = chunkOf(*a, true);
  auto b = HostFor(patch);
  b->dispatch(vst2::effSetProgram, 0, 4);
  putChunk(*b, preset, true);
  // A preset loads into the current program (4) and takes that program's name and values. Every
  // other memory of b stays as it was.
  EXPECT_EQ(b->dispatch(vst2::effGetProgram), 4);
  EXPECT_EQ(b->stringOf(vst2::effGetProgramName), "Sound 2");
  EXPECT_EQ(b->stringOf(vst2::effGetParamDisplay, ParamIndex(*b, "Zeta")), "9.00");
  EXPECT_EQ(b->stringOf(vst2::effGetProgramNameIndexed, 2), "Sound 2");
  EXPECT_DOUBLE_EQ(controlOf(*b, "Zeta")->doubleValues[2], 1.0);
  // Memory 2 still holds b's own 1.0 V, and memory 3 its own 1.5 V.
  EXPECT_DOUBLE_EQ(controlOf(*b, "Zeta")->doubleValues[3], 1.5);
}

TEST(Chunks, NamesKeyedChunkAndMissingParameters) {
  ControlsPatchSpec wide = basicSpec();
  wide.sliders.push_back({"Extra"});
  auto a = HostFor(ControlsPatch(wide));
  a->effect()->setParameter(a->effect(), ParamIndex(*a, "Zeta"), 0.3f);
  std::vector<std::uint8_t> byName;
  {
    std::lock_guard<std::recursive_mutex> g(Fx(*a)->documentMutex);
    // This chunk comes from the document, not through effGetChunk, under the same lock the effect
    // uses; its layout includes "Extra", which b lacks.
    byName = WriteStateChunk(*Fx(*a)->topContainer, false, true);
  }
  auto b = HostFor(ControlsPatch(basicSpec()));
  std::vector<std::string> shown;
  Fx(*b)->app.messageSink = [&](const std::string& t, MessageKind) { shown.push_back(t); };
  putChunk(*b, byName, false);
  EXPECT_EQ(b->stringOf(vst2::effGetParamDisplay, ParamIndex(*b, "Zeta")), "3.00");
  b->dispatch(vst2::effIdle);
  // The message about parameters that were not loaded is delivered at the idle turn, not during
  // effSetChunk.
  EXPECT_EQ(shown, std::vector<std::string>{kSomeParametersNotLoaded});
  // A chunk that is not ours changes nothing and says nothing.
  std::vector<std::uint8_t> foreign(64, 0x11);
  putChunk(*b, foreign, false);
  std::vector<std::uint8_t> cut(byName.begin(), byName.begin() + static_cast<long>(byName.size() / 2));
  // Neither the foreign bytes nor a chunk cut at half its length alter Zeta, which stays at the
  // 3.00 loaded above.
  putChunk(*b, cut, false);
  b->dispatch(vst2::effIdle);
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(b->stringOf(vst2::effGetParamDisplay, ParamIndex(*b, "Zeta")), "3.00");
}
