// The "Soundfont Player" face on an open editor with a running engine, headless: [LOAD] opens our file
// chooser and the file chosen there is loaded, the bank and preset lists show what the SoundFont holds,
// a preset picked in its list is what the player then plays, and the face's menu unloads the SoundFont.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "document/patch_builder.h"
#include "document/self_drawing.h"
#include "editor_support.h"
#include "support/plugin_files.h"
#include "support/soundfont_writer.h"
#include "ui/panel/self_drawing_faces.h"
#include "ui/platform/menu.h"
#include "ui/platform/offscreen_window.h"
#include "ui/widgets/file_chooser.h"

using namespace px;
using namespace pxtest;

namespace {

constexpr int kBlock = 256;

// A player on the panel, its MIDI from the host and its two outputs to the host's first two.
std::vector<std::uint8_t> playerPatch() {
  PatchBuilder b;
  CContainer* top = b.addContainer("Player");
  CUG* player = b.add("Soundfont Player", top, "Player");
  player->setRect(VIEW_PANEL, {10, 10, 120, 80});
  b.connect(b.spare(top->ioModule()), b.plug(player, "MIDI In"));
  b.connect(b.plug(player, "Left Out"), b.spare(top->ioModule()));
  b.connect(b.plug(player, "Right Out"), b.spare(top->ioModule()));
  b.settings().uniqueIdText = "PxSf";
  b.settings().editorWidth = 300;
  b.settings().editorHeight = 200;
  return b.bytes();
}

// The chooser [LOAD] opened over the panel.
CFileChooser* findChooser(CVisualOb* v) {
  if (auto* c = dynamic_cast<CFileChooser*>(v)) return c;
  auto it = v->createChildIterator();
  for (it->first(); !it->isDone(); it->next())
    if (CFileChooser* found = findChooser(it->currentItem())) return found;
  return nullptr;
}

struct PlayerPanel : ::testing::Test {
  void SetUp() override {
    // Bank 0: "Mono" 0, "Stereo" 1, "Velocity" 2, "Held" 3; bank 128: "Drums" 0.
    const std::vector<std::uint8_t> bank = BuildSoundFont(TestSoundFontLayout());
    std::ofstream(folder.file("bank.sf2"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
    host = inProcessHost(patchBytes);
    ASSERT_TRUE(host->loaded());
    host->start(44100, kBlock);
    win = std::make_unique<platform::OffscreenWindow>(editorOf(*host)->windowSize());
    ASSERT_TRUE(editorOf(*host)->openIn(win.get()));
    root = editorOf(*host)->view().rootChild();
    face = findFace<SoundfontFace>(root);
    ASSERT_NE(face, nullptr);
    player = dynamic_cast<Ctl_Soundfont_base*>(static_cast<SoundfontFace*>(face->client())->module());
    ASSERT_NE(player, nullptr);
  }
  void TearDown() override {
    if (host) editorOf(*host)->close();
  }
  platform::Point at(platform::Point local) { return face->convertPoint(local, root); }
  // Clicks [LOAD] and picks bank.sf2 in the chooser that opens, as a user would.
  void loadThroughTheChooser() {
    win->click(at({10, 50}));
    CFileChooser* chooser = findChooser(root);
    ASSERT_NE(chooser, nullptr) << "[LOAD] opened no file chooser";
    chooser->showFolder(folder.path() + "/");
    int row = -1;
    for (std::size_t i = 0; i < chooser->entries().size(); ++i)
      if (chooser->entries()[i].name == "bank.sf2") row = static_cast<int>(i);
    ASSERT_GE(row, 0) << "the chooser does not list bank.sf2";
    chooser->activate(row);
    EXPECT_TRUE(chooser->finished());
  }
  // Opens the list under a triangle (0 channels, 1 banks, 2 presets); its item texts.
  std::vector<std::string> openList(int row) {
    win->click(at({96, 3 + 12 * row + 2}));
    std::vector<std::string> texts;
    if (!win->menuOpen()) return texts;
    for (const platform::MenuItem& item : win->menu()->levels()[0].menu->items()) texts.push_back(item.text);
    return texts;
  }
  void chooseItem(int index) {
    ASSERT_TRUE(win->menuOpen());
    const platform::Rect r = win->menu()->itemRect(0, index);
    const platform::Point p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    win->mouseMove(p);
    win->mouseDown(p);
    win->mouseUp(p);
    EXPECT_FALSE(win->menuOpen());
  }
  // A note on the first channel for a while: the mean of each output.
  std::pair<double, double> playNote() {
    host->sendMidi(0, 0x90, 60, 100);
    double left = 0, right = 0;
    int n = 0;
    for (int b = 0; b < 20; ++b) {
      const auto out = host->process(kBlock);
      for (int i = 0; i < kBlock; ++i, ++n) {
        left += out[0][static_cast<std::size_t>(i)];
        right += out[1][static_cast<std::size_t>(i)];
      }
    }
    host->sendMidi(0, 0x80, 60, 0);
    return {left / n, right / n};
  }
  double rms(int blocks) {
    double sum = 0;
    for (int b = 0; b < blocks; ++b) {
      const auto out = host->process(kBlock);
      for (float s : out[0]) sum += double(s) * s;
    }
    return std::sqrt(sum / (blocks * kBlock));
  }

  TempFolder folder;
  std::vector<std::uint8_t> patchBytes = playerPatch();
  std::unique_ptr<VstHost> host;
  std::unique_ptr<platform::OffscreenWindow> win;
  CVisualOb* root = nullptr;
  CMyOwnerDrawn* face = nullptr;
  Ctl_Soundfont_base* player = nullptr;
};

TEST_F(PlayerPanel, AFileChosenThroughLoadFillsTheBankAndPresetLists) {
  EXPECT_TRUE(openList(1).empty()) << "no SoundFont, no banks";
  loadThroughTheChooser();
  ASSERT_NE(player->soundBank(), nullptr);
  EXPECT_EQ(player->path(), folder.file("bank.sf2"));
  EXPECT_EQ(openList(1), (std::vector<std::string>{"Bank   0", "Bank 128"}));
  win->keyDown(platform::kVkEscape);
  EXPECT_EQ(openList(2), (std::vector<std::string>{"  1 - Mono", "  2 - Stereo", "  3 - Velocity", "  4 - Held"}));
  // Bank 128 chosen in the list: the presets are that bank's.
  win->keyDown(platform::kVkEscape);
  openList(1);
  chooseItem(1);
  EXPECT_EQ(player->channel(0).bank, 128);
  EXPECT_EQ(openList(2), (std::vector<std::string>{"  1 - Drums"}));
  win->keyDown(platform::kVkEscape);
  // The value text keeps the file and the table, so that the patch reopens with them.
  EXPECT_EQ(player->getValueText(-1).rfind(folder.file("bank.sf2") + ",128   0,", 0), 0u) << player->getValueText(-1);
}

TEST_F(PlayerPanel, APresetPickedInTheListIsWhatThePlayerPlays) {
  loadThroughTheChooser();
  ASSERT_NE(player->soundBank(), nullptr);
  // "Mono" (preset 1): the same looped ramp on both sides.
  const auto [monoLeft, monoRight] = playNote();
  rms(400);  // its release runs out
  openList(2);
  chooseItem(1);  // "  2 - Stereo"
  EXPECT_EQ(player->channel(0).patch, 1);
  // "Stereo": a falling, negative sample on the left, a rising, positive one on the right.
  const auto [stereoLeft, stereoRight] = playNote();
  EXPECT_NEAR(monoLeft, monoRight, 1e-4);
  EXPECT_LT(stereoLeft, -0.002);
  EXPECT_GT(stereoRight, 0.002);
}

TEST_F(PlayerPanel, TheMenuUnloadsTheSoundFontAndThePlayerFallsSilent) {
  win->click(at({50, 30}), platform::MouseButton::Right);
  EXPECT_FALSE(win->menuOpen()) << "nothing to unload yet";
  loadThroughTheChooser();
  host->sendMidi(0, 0x90, 60, 100);
  rms(40);  // "Mono" takes half a second to rise
  EXPECT_GT(rms(8), 0.001);
  win->click(at({50, 30}), platform::MouseButton::Right);
  ASSERT_TRUE(win->menuOpen());
  ASSERT_EQ(win->menu()->levels()[0].menu->items().size(), 1u);
  EXPECT_EQ(win->menu()->levels()[0].menu->items()[0].text, "Unload Soundfont");
  chooseItem(0);
  EXPECT_EQ(player->soundBank(), nullptr);
  EXPECT_EQ(player->path(), "");
  EXPECT_EQ(player->getValueText(-1), "");
  // The held note stops with its bank; a new one plays nothing.
  rms(4);
  EXPECT_LT(rms(8), 1e-6);
  host->sendMidi(0, 0x90, 64, 100);
  EXPECT_LT(rms(8), 1e-6);
}

}  // namespace
