// Patch memory of a container: selecting and copying memories, the state chunk in both key forms
// (banks and presets, missing parameters, damaged chunks) and bank and program files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "base/message_sink.h"
#include "document/archive.h"
#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/patch_builder.h"
#include "document/patch_files.h"
#include "document/plugs.h"
#include "document/state_chunk.h"
#include "formats/vst_preset.h"

namespace px {
namespace {

// Swaps in a message sink that appends each reported text in order, and puts the earlier sink back
// on destruction so that later tests report as before.
struct Messages {
  Messages() { previous = SetMessageSink([this](const std::string& t, MessageKind) { texts.push_back(t); }); }
  ~Messages() { SetMessageSink(previous); }
  std::vector<std::string> texts;
  MessageSink previous;
};

// A top container with two sliders, a list entry and a text entry; every memory holds its own values.
struct Memories {
  // Each memory k gets its own values: cutoff k*0.25, level 10-k/16, mode k%3, label and name
  // ending in k. So memory 6 shows cutoff 1.50 and mode 0. With extra set, a fifth slider exists
  // that another Memories lacks.
  explicit Memories(bool extra = false) {
    top = b.addContainer("Top");
    cutoff = DocCast<Ctl_Slider>(b.add("Slider", top, "Cutoff"));
    level = DocCast<Ctl_Slider>(b.add("Slider", top, "Level"));
    mode = DocCast<Ctl_Combo>(b.add("List Entry", top, "Mode"));
    label = DocCast<Ctl_Text>(b.add("Text Entry", top, "Label"));
    if (extra) b.add("Slider", top, "Extra");
    for (int k = 0; k < kPatchMemories; ++k) {
      cutoff->doubleValues[static_cast<std::size_t>(k)] = k * 0.25;
      level->doubleValues[static_cast<std::size_t>(k)] = 10 - k * 0.0625;
      mode->intValues[static_cast<std::size_t>(k)] = k % 3;
      label->textValues[static_cast<std::size_t>(k)] = "label " + std::to_string(k);
      top->programNames[static_cast<std::size_t>(k)] = "Sound " + std::to_string(k);
    }
  }
  // A second document with the same controls (titles and ids) and other values.
  void scramble() {
    // Puts values that no constructed memory holds (-1, 9, empty text, name "x") into every
    // memory, so any memory a load fills can be told apart.
    for (int k = 0; k < kPatchMemories; ++k) {
      cutoff->doubleValues[static_cast<std::size_t>(k)] = -1;
      level->doubleValues[static_cast<std::size_t>(k)] = -1;
      mode->intValues[static_cast<std::size_t>(k)] = 9;
      label->textValues[static_cast<std::size_t>(k)].clear();
      top->programNames[static_cast<std::size_t>(k)] = "x";
    }
  }
  // Owns the document; the control pointers below point into it and stay valid only while it
  // lives.
  PatchBuilder b;
  CContainer* top;
  Ctl_Slider* cutoff;
  Ctl_Slider* level;
  Ctl_Combo* mode;
  Ctl_Text* label;
};

// Records the argument of each NT_VALUE_CHANGED and counts NT_DISPLAY_DATA notifications, which
// the container sends when the patch changes.
struct ValueWatch : Notifiable {
  void onNotify(Notifier*, int code, std::intptr_t arg) override {
    if (code == NT_VALUE_CHANGED) args.push_back(arg);
    if (code == NT_DISPLAY_DATA) ++patchChanged;
  }
  std::vector<std::intptr_t> args;
  int patchChanged = 0;
};

TEST(PatchMemory, SelectingLoadsEveryControlOnceAndSameMemoryDoesNothing) {
  Memories m;
  ValueWatch w, box;
  // Attaches through the generic_parameter base, so only the slider's parameter notifications
  // reach w.
  static_cast<generic_parameter*>(m.cutoff)->attach(&w);
  m.top->attach(&box);
  m.top->SelectPatch(6);
  EXPECT_EQ(m.top->currentProgram, 6);
  EXPECT_EQ(m.cutoff->getValueText(), "1.50");
  EXPECT_EQ(m.label->getValueText(), "label 6");
  EXPECT_EQ(m.mode->getValueText(), "0");
  EXPECT_EQ(w.args, std::vector<std::intptr_t>{1});  // not a user change: never reported to the host
  EXPECT_EQ(box.patchChanged, 1);
  // Reselecting the current memory, 128 (one past the last, 127) and -1 must send nothing; the
  // counts below stay at one.
  m.top->SelectPatch(6);
  m.top->SelectPatch(128);
  m.top->SelectPatch(-1);
  EXPECT_EQ(w.args.size(), 1u);
  EXPECT_EQ(box.patchChanged, 1);
  static_cast<generic_parameter*>(m.cutoff)->detach(&w);
  m.top->detach(&box);
}

TEST(PatchMemory, CopyNamesTheCopiesAndCopiesEveryControl) {
  Memories m;
  m.top->SelectPatch(3);
  // Copies the current memory 3 into 5 to 7 inclusive, numbering the copies from 1. Cutoff becomes
  // 3*0.25 = 0.75 in each, while memories 4 and 8 keep their own values.
  m.top->CopyPatch(5, 7);
  EXPECT_EQ(m.top->programNames[5], "(Copy 1) Sound 3");
  EXPECT_EQ(m.top->programNames[6], "(Copy 2) Sound 3");
  EXPECT_EQ(m.top->programNames[7], "(Copy 3) Sound 3");
  EXPECT_EQ(m.top->programNames[8], "Sound 8");
  for (int d : {5, 6, 7}) {
    EXPECT_DOUBLE_EQ(m.cutoff->doubleValues[static_cast<std::size_t>(d)], 0.75);
    EXPECT_EQ(m.label->textValues[static_cast<std::size_t>(d)], "label 3");
  }
  EXPECT_DOUBLE_EQ(m.cutoff->doubleValues[4], 1.0);
  // The range 126 to 300 is clamped to 126 to 127, so memory 127 gets the second copy.
  m.top->CopyPatch(126, 300);  // clamped to the last memory
  EXPECT_EQ(m.top->programNames[127], "(Copy 2) Sound 3");
}

TEST(StateChunk, BankRestoresEveryNameAndValueInAnotherDocument) {
  Memories a;
  a.top->SelectPatch(9);
  a.cutoff->doubleValues[17] = 1.0 / 3.0;  // needs every digit to come back
  // false writes the bank form with every memory and the current program; true, as in the next
  // test, writes only the current memory.
  const std::vector<std::uint8_t> bank = WriteStateChunk(*a.top, false);
  Memories b;
  b.scramble();
  // Since b was scrambled first, the equalities below show that all 128 memories, their names and
  // the current program come from the chunk.
  ASSERT_EQ(ReadStateChunk(*b.top, bank.data(), bank.size(), false), ChunkLoad::Loaded);
  EXPECT_EQ(b.top->currentProgram, 9);
  EXPECT_EQ(b.top->programNames, a.top->programNames);
  EXPECT_EQ(b.cutoff->doubleValues, a.cutoff->doubleValues);
  EXPECT_EQ(b.level->doubleValues, a.level->doubleValues);
  EXPECT_EQ(b.mode->intValues, a.mode->intValues);
  EXPECT_EQ(b.label->textValues, a.label->textValues);
}

TEST(StateChunk, PresetChangesOnlyTheCurrentMemory) {
  Memories a;
  a.top->SelectPatch(2);
  const std::vector<std::uint8_t> preset = WriteStateChunk(*a.top, true);
  Memories b;
  b.scramble();
  b.top->SelectPatch(5);
  ValueWatch w;
  static_cast<generic_parameter*>(b.cutoff)->attach(&w);
  ASSERT_EQ(ReadStateChunk(*b.top, preset.data(), preset.size(), true), ChunkLoad::Loaded);
  EXPECT_EQ(b.top->currentProgram, 5);  // it does not move to the memory it was saved from
  EXPECT_EQ(b.top->programNames[5], "Sound 2");
  // The preset came from memory 2: cutoff 2*0.25 = 0.5 lands in memory 5.
  EXPECT_DOUBLE_EQ(b.cutoff->doubleValues[5], 0.5);
  EXPECT_EQ(b.label->textValues[5], "label 2");
  for (int k = 0; k < kPatchMemories; ++k) {
    if (k == 5) continue;
    EXPECT_EQ(b.top->programNames[static_cast<std::size_t>(k)], "x");
    EXPECT_DOUBLE_EQ(b.cutoff->doubleValues[static_cast<std::size_t>(k)], -1);
  }
  // Only the current memory changes, so the slider reports one value change.
  EXPECT_EQ(w.args, std::vector<std::intptr_t>{1});
  static_cast<generic_parameter*>(b.cutoff)->detach(&w);
}

TEST(StateChunk, ChunksKeyedByNameLoadByName) {
  Memories a;
  const std::vector<std::uint8_t> byName = WriteStateChunk(*a.top, false, true);
  // The first int of a chunk tells the reader which key form follows.
  PatchArchive head(byName.data(), byName.size());
  EXPECT_EQ(head.readInt(), kChunkKeyedByName);
  // Other ids, same names.
  Memories b;
  b.scramble();
  // With these ids nothing matches by id, so only the titles can pair the parameters.
  b.cutoff->id = 40;
  b.level->id = 41;
  ASSERT_EQ(ReadStateChunk(*b.top, byName.data(), byName.size(), false), ChunkLoad::Loaded);
  EXPECT_EQ(b.cutoff->doubleValues, a.cutoff->doubleValues);
  EXPECT_EQ(b.level->doubleValues, a.level->doubleValues);
  // The same ids with names swapped would go wrong by name: ids decide in the id form.
  const std::vector<std::uint8_t> byId = WriteStateChunk(*a.top, false);
  Memories c;
  c.scramble();
  // With the titles swapped, a load by name would cross the values; the id form still gives cutoff
  // its own.
  c.cutoff->title = "Level";
  c.level->title = "Cutoff";
  ASSERT_EQ(ReadStateChunk(*c.top, byId.data(), byId.size(), false), ChunkLoad::Loaded);
  EXPECT_EQ(c.cutoff->doubleValues, a.cutoff->doubleValues);
}

TEST(StateChunk, ParametersThePatchLacksAreSkippedAndTheRestLoads) {
  // The writer has the extra slider and the reader does not. The load reports SomeMissing but
  // still fills the parameters both share.
  Memories a(true);
  const std::vector<std::uint8_t> bank = WriteStateChunk(*a.top, false);
  Memories b;
  b.scramble();
  EXPECT_EQ(ReadStateChunk(*b.top, bank.data(), bank.size(), false), ChunkLoad::SomeMissing);
  EXPECT_EQ(b.cutoff->doubleValues, a.cutoff->doubleValues);
  EXPECT_EQ(b.label->textValues, a.label->textValues);
}

TEST(StateChunk, ForeignAndDamagedChunksChangeNothing) {
  Memories a;
  const std::vector<std::uint8_t> good = WriteStateChunk(*a.top, false);
  // Writes v at byte offset at, low byte first, into a copy of the good chunk.
  auto withInt = [&](std::size_t at, std::int32_t v) {
    std::vector<std::uint8_t> c = good;
    for (int i = 0; i < 4; ++i) c[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    return c;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> chunk;
    ChunkLoad expected;
  };
  // The header holds the magic at byte 0 and the count at byte 4, then one 4-byte key per host
  // parameter; the program count follows. With four parameters it would be read at byte 24.
  const std::size_t namesAt = 8 + 4 * HostParameterList(*a.top).size();
  // A chunk that is not in this format is Ignored; a truncated one, or one with an impossible
  // count, is Damaged. In each case memory 0 must keep its scrambled values.
  const Case cases[] = {
      {"empty", {}, ChunkLoad::Ignored},
      {"wrong magic", withInt(0, 0x12345678), ChunkLoad::Ignored},
      {"three bytes", {0xBA, 0x00, 0x0D}, ChunkLoad::Damaged},
      {"cut in the keys", std::vector<std::uint8_t>(good.begin(), good.begin() + 10), ChunkLoad::Damaged},
      {"cut in the values", std::vector<std::uint8_t>(good.begin(), good.end() - 3), ChunkLoad::Damaged},
      {"negative count", withInt(4, -1), ChunkLoad::Damaged},
      {"absurd count", withInt(4, 0x7FFFFFFF), ChunkLoad::Damaged},
      {"absurd programs", withInt(namesAt, 0x7FFFFFF0), ChunkLoad::Damaged},
  };
  for (const Case& c : cases) {
    Memories b;
    b.scramble();
    EXPECT_EQ(ReadStateChunk(*b.top, c.chunk.data(), c.chunk.size(), false), c.expected) << c.what;
    EXPECT_EQ(b.top->programNames[0], "x") << c.what;
    EXPECT_DOUBLE_EQ(b.cutoff->doubleValues[0], -1) << c.what;
  }
  // Bytes after a whole chunk are left alone.
  std::vector<std::uint8_t> longer = good;
  // Appends 50 bytes after a complete chunk; the reader stops at the chunk's end and still reports
  // Loaded.
  longer.resize(good.size() + 50, 0xEE);
  Memories d;
  d.scramble();
  EXPECT_EQ(ReadStateChunk(*d.top, longer.data(), longer.size(), false), ChunkLoad::Loaded);
  EXPECT_EQ(d.cutoff->doubleValues, a.cutoff->doubleValues);
}

class PatchFiles : public ::testing::Test {
 protected:
  // Named after the test as well: ctest runs this suite's tests side by side.
  std::string path(const std::string& name) {
    return ::testing::TempDir() + "px_patch_files_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
           "_" + name;
  }
  // Removes the files a test may have written; absent.fxb is never created.
  void TearDown() override {
    for (const char* n : {"bank.fxb", "inst.fxp", "params.fxp", "junk.fxb"}) std::remove(path(n).c_str());
  }
  // Catches each message the file functions report during one test.
  Messages messages;
};

TEST_F(PatchFiles, BankAndProgramFilesRoundTrip) {
  Memories a;
  a.top->SelectPatch(4);
  // 31 characters: more than a program file's name field holds (20, see below), so the load has to
  // take the name from the chunk.
  a.top->programNames[4] = "A long name of more than twenty";
  ASSERT_TRUE(SaveBankFile(*a.top, path("bank.fxb")));
  ASSERT_TRUE(SaveProgramFile(*a.top, path("inst.fxp")));
  const auto bank = formats::readVstBankFile(path("bank.fxb"));
  ASSERT_TRUE(bank.ok()) << bank.error();
  // The bank is stored as one opaque chunk rather than as parameter values.
  EXPECT_TRUE(bank->opaque);
  EXPECT_EQ(bank->pluginId, kContainerFileId);
  EXPECT_EQ(bank->programCount, 128);
  const auto program = formats::readVstProgramFile(path("inst.fxp"));
  ASSERT_TRUE(program.ok()) << program.error();
  EXPECT_EQ(program->name, "A long name of more ");  // 20 characters

  Memories b;
  b.scramble();
  ASSERT_TRUE(LoadBankFile(*b.top, path("bank.fxb")));
  EXPECT_EQ(b.cutoff->doubleValues, a.cutoff->doubleValues);
  EXPECT_EQ(b.top->programNames, a.top->programNames);
  Memories c;
  c.scramble();
  c.top->SelectPatch(11);
  ASSERT_TRUE(LoadProgramFile(*c.top, path("inst.fxp")));
  // c's current memory 11 gets memory 4's preset, where cutoff was 4*0.25 = 1.0. Memory 4 itself
  // stays scrambled.
  EXPECT_DOUBLE_EQ(c.cutoff->doubleValues[11], 1.0);
  EXPECT_EQ(c.top->programNames[11], "A long name of more than twenty");  // the chunk's name wins
  EXPECT_DOUBLE_EQ(c.cutoff->doubleValues[4], -1);
  // Successful saves and loads report nothing.
  EXPECT_TRUE(messages.texts.empty());
}

TEST_F(PatchFiles, RefusedAndBrokenFiles) {
  Memories a;
  // A container takes files of every plug-in; only a parameter-form file is not for it.
  EXPECT_TRUE(FileIdentifierAccepted(0x41424344, kContainerFileId));
  EXPECT_TRUE(FileIdentifierAccepted(0x41424344, 0x41424344));
  EXPECT_TRUE(FileIdentifierAccepted(kContainerFileId, 0x41424344));
  // The ids are refused only when they differ and neither is the container's id.
  EXPECT_FALSE(FileIdentifierAccepted(0x41424344, 0x45464748));
  formats::VstProgram params;
  params.pluginId = 0x41424344;
  params.params = {0.5f};
  ASSERT_TRUE(formats::writeVstProgramFile(path("params.fxp"), params).ok());
  // A file holding a parameter list instead of a chunk is refused with the first message below.
  EXPECT_FALSE(LoadProgramFile(*a.top, path("params.fxp")));
  EXPECT_FALSE(LoadBankFile(*a.top, path("absent.fxb")));
  // The bytes written here do not make a readable bank, so the load fails with the third message,
  // whose text the test leaves open.
  std::ofstream(path("junk.fxb"), std::ios::binary) << "CcnK\0\0\0\0FBCh";
  EXPECT_FALSE(LoadBankFile(*a.top, path("junk.fxb")));
  // Each failed load reports exactly one message, in the order the loads ran.
  ASSERT_EQ(messages.texts.size(), 3u);
  EXPECT_EQ(messages.texts[0], "This file not compatible\n");
  EXPECT_EQ(messages.texts[1], "Couldn't open file.\n");
  EXPECT_FALSE(messages.texts[2].empty());
  // None of the failed loads touched the document.
  EXPECT_EQ(a.top->programNames[0], "Sound 0");
}

}  // namespace
}  // namespace px
