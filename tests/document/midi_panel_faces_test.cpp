// What the panel faces of "MIDI Monitor" and "KeyBoard" read and call on their documents: the console's
// lines as the engine writes them, and the keys the on-screen keyboard holds and sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/doc_objects.h"
#include "document/graph_builder.h"
#include "document/patch_builder.h"
#include "document/self_drawing.h"
#include "engine/audio_master.h"
#include "engine/ug_container.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

class Counter : public Notifiable {
 public:
  void onNotify(Notifier*, int code, std::intptr_t) override { codes.push_back(code); }
  std::size_t count(int code) const { return static_cast<std::size_t>(std::count(codes.begin(), codes.end(), code)); }
  std::vector<int> codes;
};

class RefreshHost : public TestHost {
 public:
  void RequestRefresh(Refreshable* obj) override { requests.push_back(obj); }
  std::vector<Refreshable*> requests;
};

struct Built {
  explicit Built(CContainer* root) : master(&host, 44100, 96) { top = BuildRuntime(root, &master); }
  ~Built() {
    if (top->flags & UGF_OPEN) top->Close();
    delete top;
  }
  ug_midi_probe* probe(UPlug* out) {
    auto* p = new ug_midi_probe();
    p->AttachMaster(&master);
    p->CreatePlugsFromDescriptors();
    top->AppendModule(p);
    p->SetupPlugBuffers();
    p->sortOrder = -5;
    ConnectPlugs(out, p->GetPlug(0));
    return p;
  }
  void start() {
    master.Reset(top);
    master.running = true;
  }
  RefreshHost host;
  PxAudioMaster master;
  ug_container* top = nullptr;
};

}  // namespace

// Opening the engine writes "Sound ON" and asks for the console's refresh; the refresh shows the lines
// without line feeds, keeps the newest seven, empties the display at "<CLS>", drops other commands, and
// tells the face with NT_DISPLAY_DATA.
TEST(MidiPanelFaces, ConsoleShowsTheNewestLines) {
  PatchBuilder b;
  auto* tty = static_cast<Ctl_tty*>(b.add("MIDI Monitor"));
  Built g(b.root());
  g.start();
  g.master.RunHostBlock(96);
  ASSERT_NE(tty->feed(), nullptr);
  EXPECT_NE(std::find(g.host.requests.begin(), g.host.requests.end(), static_cast<Refreshable*>(tty)),
            g.host.requests.end());
  Counter face;
  tty->attach(&face);
  tty->refresh();
  EXPECT_EQ(tty->lines(), std::vector<std::string>{"Sound ON"});
  EXPECT_EQ(face.count(NT_DISPLAY_DATA), 1u);

  for (const char* l : {"one\n", "<CLS>", "two\n", "<BEEP>", "three"}) tty->feed()->Push(l);
  tty->refresh();
  EXPECT_EQ(tty->lines(), (std::vector<std::string>{"two", "three"}));
  for (int i = 0; i < 10; ++i) tty->feed()->Push(("line " + std::to_string(i) + "\n").c_str());
  tty->refresh();
  ASSERT_EQ(tty->lines().size(), Ctl_tty::kShownLines);
  EXPECT_EQ(tty->lines().front(), "line 3");
  EXPECT_EQ(tty->lines().back(), "line 9");
  tty->detach(&face);
}

// Keys change and post only while there is a runtime module; each posted key reaches the keyboard's
// "MIDI Out" at the next block; releasing the latch releases every key; the engine stopping drops them.
TEST(MidiPanelFaces, KeyboardKeysReachTheEngine) {
  PatchBuilder b;
  auto* kb = static_cast<Ctl_Keyboard2*>(b.add("KeyBoard"));
  kb->noteOn(60);
  EXPECT_FALSE(kb->isKeyOn(60));
  EXPECT_EQ(kb->lastNote(), -1);

  Built g(b.root());
  ug_midi_probe* probe = g.probe(kb->runtime->GetPlug(1));
  g.start();
  g.master.RunHostBlock(96);
  Counter face;
  kb->attach(&face);
  kb->noteOn(60);
  kb->noteOn(64);
  EXPECT_TRUE(kb->isKeyOn(60) && kb->isKeyOn(64));
  EXPECT_EQ(kb->lastNote(), 64);
  kb->noteOff(64);
  EXPECT_FALSE(kb->isKeyOn(64));
  EXPECT_EQ(kb->lastNote(), -1);
  kb->setLatch(true);
  kb->noteOn(67);
  kb->setLatch(false);  // releases 60 and 67
  EXPECT_FALSE(kb->isKeyOn(60) || kb->isKeyOn(67));
  EXPECT_GE(face.count(NT_DISPLAY_DATA), 6u);
  g.master.RunHostBlock(96);
  std::vector<std::int32_t> words;
  for (const MidiMessage& m : probe->received) words.push_back(m.word);
  // The master's ring holds eight messages a block: all six arrive at the next block start.
  const std::vector<std::int32_t> expected = {midiWord(0x90, 60, 90), midiWord(0x90, 64, 90), midiWord(0x80, 64, 64),
                                              midiWord(0x90, 67, 90), midiWord(0x80, 60, 64), midiWord(0x80, 67, 64)};
  EXPECT_EQ(words, expected);
  for (const MidiMessage& m : probe->received) EXPECT_EQ(m.time, 96u);

  kb->noteOn(70);
  kb->clearRuntime();
  EXPECT_FALSE(kb->isKeyOn(70));
  EXPECT_EQ(kb->lastNote(), -1);
  kb->detach(&face);
}
