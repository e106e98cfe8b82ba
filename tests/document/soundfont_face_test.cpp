// The SoundFont faces' document side: the value text names the file and the channel table, the file is
// found as data files are (the data folder, then the patch's files), a file that cannot be loaded says
// so, the "Bank" and "Patch" plugs follow the current channel and list what the SoundFont holds, and
// the module made from the face plays its bank and reports its table back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/message_sink.h"
#include "document/document.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "document/self_drawing.h"
#include "engine/audio_master.h"
#include "modules/sample_playback.h"
#include "support/soundfont_writer.h"

namespace px {
namespace {

namespace fs = std::filesystem;

// Bank 0: "Mono" 0, "Stereo" 1, "Velocity" 2, "Held" 3; bank 128: "Drums" 0.
std::vector<std::uint8_t> TestBank() { return pxtest::BuildSoundFont(pxtest::TestSoundFontLayout()); }

struct FaceTest : ::testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() / ("px-face-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Synth");
    builder = std::make_unique<PatchBuilder>((dir / "Synth.so").string());
    const auto bytes = TestBank();
    std::ofstream(dir / "Synth" / "bank.sf2", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    face = static_cast<Ctl_Soundfont_base*>(builder->add("Soundfont Player"));
    previous = SetMessageSink([this](const std::string& t, MessageKind) { messages.push_back(t); });
  }
  void TearDown() override {
    SetMessageSink(previous);
    builder.reset();
    fs::remove_all(dir);
  }
  std::string plug(const char* name) { return face->findPlug(name)->valueText; }

  fs::path dir;
  std::unique_ptr<PatchBuilder> builder;
  Ctl_Soundfont_base* face = nullptr;
  std::vector<std::string> messages;
  MessageSink previous;
};

// The channel part of a value text: ",%3d %3d" (bank, patch) for 16 channels.
std::string ChannelText(const std::vector<std::pair<int, int>>& channels) {
  std::string s;
  char buf[16];
  for (const auto& [bank, patch] : channels) {
    std::snprintf(buf, sizeof buf, ",%3d %3d", bank, patch);
    s += buf;
  }
  return s;
}

TEST_F(FaceTest, APathAloneLoadsTheFileWithTheDefaultTable) {
  face->setValueFromText(-1, "bank");
  ASSERT_NE(face->soundBank(), nullptr);
  EXPECT_EQ(face->path(), "bank");
  EXPECT_TRUE(messages.empty());
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(face->channel(c).patch, 0);
    EXPECT_EQ(face->channel(c).bank, c == 9 ? 128 : 0);
    EXPECT_EQ(face->link().wanted[c].bank.load(), c == 9 ? 128 : 0);
  }
  EXPECT_EQ(face->soundBank()->Presets().size(), 5u);
}

TEST_F(FaceTest, TheChannelPartSetsEveryChannelAndThePlugsShowTheCurrentOne) {
  std::vector<std::pair<int, int>> table(16, {0, 0});
  table[0] = {0, 3};
  table[5] = {128, 0};
  face->setValueFromText(-1, "bank" + ChannelText(table));
  EXPECT_EQ(face->channel(0).patch, 3);
  EXPECT_EQ(face->channel(5).bank, 128);
  EXPECT_EQ(face->link().wanted[0].program.load(), 3);
  EXPECT_EQ(plug("Patch"), "3");
  face->selectChannel(5);
  EXPECT_EQ(plug("Bank"), "128");
  EXPECT_EQ(plug("Patch"), "0");
  EXPECT_EQ(face->link().selectedChannel.load(), 5);
}

TEST_F(FaceTest, ChoosingABankOrPatchRewritesTheValueText) {
  face->setValueFromText(-1, "bank");
  face->selectChannel(2);
  face->setPatch(1);
  face->findPlug("Bank")->setValueText("128");  // by the plug, as a list box would
  std::vector<std::pair<int, int>> table(16, {0, 0});
  table[9] = {128, 0};
  table[2] = {128, 1};
  EXPECT_EQ(face->getValueText(-1), "bank" + ChannelText(table));
  EXPECT_EQ(face->link().wanted[2].bank.load(), 128);
  EXPECT_EQ(face->link().wanted[2].program.load(), 1);
}

TEST_F(FaceTest, ChannelsTurnOffAndTheSoundFontUnloads) {
  face->setValueFromText(-1, "bank");
  face->selectChannel(3);
  EXPECT_EQ(face->currentChannel(), 3);
  face->toggleChannel();
  EXPECT_FALSE(face->channel(3).on);
  EXPECT_FALSE(face->link().wanted[3].active.load());
  EXPECT_TRUE(face->link().wanted[2].active.load());
  face->unload();
  EXPECT_EQ(face->soundBank(), nullptr);
  EXPECT_EQ(face->path(), "");
  EXPECT_EQ(face->getValueText(-1), "");
  EXPECT_EQ(face->romState(), 0);
}

TEST_F(FaceTest, AFileThatCannotBeLoadedSaysSo) {
  for (const char* name : {"missing.sf2", "not-a-bank.sf2"}) {
    messages.clear();
    std::ofstream(dir / "Synth" / "not-a-bank.sf2") << "RIFF....WAVE";
    face->setValueFromText(-1, name);
    EXPECT_EQ(face->soundBank(), nullptr);
    ASSERT_EQ(messages.size(), 1u) << name;
    EXPECT_EQ(messages[0], std::string("Can't load file: ") + name);
  }
}

TEST_F(FaceTest, BankAndPatchListWhatTheSoundFontHolds) {
  EXPECT_EQ(face->findPlug("Patch")->getEnumList(), "<none>");
  face->setValueFromText(-1, "bank");
  EXPECT_EQ(face->findPlug("Bank")->getEnumList(), "Bank   0=0,Bank 128=128");
  EXPECT_EQ(face->findPlug("Patch")->getEnumList(), "  1 - Mono=0,  2 - Stereo=1,  3 - Velocity=2,  4 - Held=3");
  face->selectChannel(9);
  EXPECT_EQ(face->findPlug("Patch")->getEnumList(), "  1 - Drums=0");
  // What the face shows for a channel's preset.
  ASSERT_NE(face->soundBank()->FindPreset(128, 0), nullptr);
  EXPECT_EQ(face->soundBank()->FindPreset(128, 0)->name, "Drums");
  EXPECT_FALSE(face->soundBank()->FindPreset(128, 0)->needsRom);
  EXPECT_EQ(face->soundBank()->FindPreset(0, 99), nullptr);
}

TEST_F(FaceTest, ASoundFontCarriedByThePatchIsFoundByItsFileName) {
  // Loaded while the data folder has none of that name: the patch's copy is read.
  PatchBuilder b((dir / "Synth.so").string());
  b.embed("C:\\Fonts\\Carried.SF2", TestBank());
  CUG* player = b.add("Soundfont Player");
  b.set(player, "Patch", "0");
  CPatchoriaDocVST doc;
  ASSERT_TRUE(doc.loadPatchBytes(b.bytes()));
  face->setValueFromText(-1, "carried.sf2");
  EXPECT_NE(face->soundBank(), nullptr);
  EXPECT_TRUE(messages.empty());
}

TEST_F(FaceTest, TheModuleItMakesPlaysItsBankAndReportsItsTableBack) {
  face->setValueFromText(-1, "bank");
  EngineHost host;
  PxAudioMaster master(&host, 44100, 96);
  ug_base* rt = face->createRuntime(&master);
  auto* player = dynamic_cast<ug_sample_player2*>(rt);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->BoundLink(), &face->link());
  EXPECT_EQ(face->link().listener, face);
  // The module changed channel 1 (a program change on the audio thread): the face takes it over.
  face->link().played[0].program = 2;
  face->link().played[0].bank = 0;
  face->refresh();
  EXPECT_EQ(face->channel(0).patch, 2);
  EXPECT_EQ(plug("Patch"), "2");
  EXPECT_EQ(face->getValueText(-1).substr(0, 12), "bank,  0   2");
  face->clearRuntime();
  delete rt;
}

}  // namespace
}  // namespace px
