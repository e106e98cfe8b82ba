// "KeyBoard": panel keys to note messages. "MIDI Monitor": messages to console lines, handed to the
// user-interface side through its feed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/midi_utilities.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

TEST(MidiKeyboard, PanelKeysBecomeNotes) {
  struct Case {
    const char* channel;  // the plug's value: 0 is the list member "1"
    int code, key;
    int status, d1, d2;
  };
  const Case cases[] = {
      {"0", UIN_KEYBOARD_NOTE_ON, 60, 0x90, 60, 90},
      {"0", UIN_KEYBOARD_NOTE_OFF, 60, 0x80, 60, 64},
      {"15", UIN_KEYBOARD_NOTE_ON, 48, 0x9F, 48, 90},
      {"15", UIN_KEYBOARD_NOTE_OFF, 48, 0x8F, 48, 64},
      {"-1", UIN_KEYBOARD_NOTE_ON, 72, 0x90, 72, 90},  // a negative channel sends on channel 1
      {"3", UIN_KEYBOARD_NOTE_ON, 200, 0x93, 200 & 0x7F, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("channel ") + c.channel + " key " + std::to_string(c.key));
    TestEngine e;
    auto* kb = e.add<ug_midi_keyboard>();
    e.set(kb, "Channel", c.channel);
    auto* probe = e.midiProbe(kb, "MIDI Out");
    e.start();
    e.run(192);
    kb->SendUiMessage(c.code, c.key);
    e.run(192);
    ASSERT_EQ(probe->received.size(), 1u);
    EXPECT_EQ(probe->received[0].word, midiWord(c.status, c.d1, c.d2));
    // Delivered at the next block start.
    EXPECT_EQ(probe->received[0].time, 192u);
    e.run(192);
    EXPECT_TRUE(kb->IsSleeping());
  }
}

TEST(MidiKeyboard, KeysOfOneBlockGoOutInOrder) {
  TestEngine e;
  auto* kb = e.add<ug_midi_keyboard>();
  auto* probe = e.midiProbe(kb, "MIDI Out");
  e.start();
  e.run(96);
  kb->SendUiMessage(UIN_KEYBOARD_NOTE_ON, 60);
  kb->SendUiMessage(UIN_KEYBOARD_NOTE_ON, 64);
  kb->SendUiMessage(UIN_KEYBOARD_NOTE_OFF, 60);
  e.run(96);
  std::vector<std::int32_t> words;
  for (const MidiMessage& m : probe->received) words.push_back(m.word);
  EXPECT_EQ(words, (std::vector<std::int32_t>{midiWord(0x90, 60, 90), midiWord(0x90, 64, 90), midiWord(0x80, 60, 64)}));
}

TEST(MidiMonitor, FormatsEveryKindOfMessage) {
  struct Case {
    int status, d1, d2;
    const char* line;
  };
  const Case cases[] = {
      {0x90, 60, 100, "C 1 Note On  ( 60,100)\n"},
      {0xB9, 7, 100, "C10 Cntlr: 7 - Volume (100)\n"},
      {0x90, 60, 0, "C 1 Note Off ( 60,  0)\n"},  // velocity 0 shows as a note-off
      {0x8F, 61, 64, "C16 Note Off ( 61, 64)\n"},
      {0xC0, 0, 0, "C 1 Prg change (  1)\n"},
      {0xC2, 127, 0, "C 3 Prg change (128)\n"},
      {0xA1, 5, 9, "C 2 Pattern (5)\n"},
      {0xD0, 33, 0, "C 1 Channel Pressure ( 33)\n"},
      {0xE0, 0, 64, "C 1 Bender (  0)\n"},
      {0xE0, 0, 0, "C 1 Bender (-64)\n"},
      // The controller's name is cut to 20 characters.
      {0xB0, 122, 1, "C 1 Cntlr: 122 - local keybord  (1)\n"},
      {0xB0, 3, 2, "C 1 Cntlr: 3 (2)\n"},
      {0xF8, 0, 0, "CLOCK\n"},
      {0xFA, 0, 0, "CLOCK - Start\n"},
      {0xFB, 0, 0, "CLOCK - Continue\n"},
      {0xFC, 0, 0, "CLOCK - Stop\n"},
      {0xF9, 0, 0, "SYSTEM (f9)\n"},
      {0xF2, 1, 2, "SYSTEM (201f2)\n"},
      {0x00, 0, 0, "C 1 Zeros bytes!\n"},
      {0x35, 1, 2, "C 6 Byte = 30 01 02\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ug_midi_monitor::Format(midiWord(c.status, c.d1, c.d2)), c.line);
}

namespace {

class CountingRefresh : public Refreshable {
 public:
  void refresh() override {}
};

class RefreshHost : public TestHost {
 public:
  void RequestRefresh(Refreshable* obj) override { requests.push_back(obj); }
  std::vector<Refreshable*> requests;
};

std::vector<std::string> Drain(ConsoleFeed& f) {
  std::vector<std::string> lines;
  std::string line;
  while (f.Pop(line)) lines.push_back(line);
  return lines;
}

}  // namespace

// Opening says "Sound ON"; messages of its channel and system messages become lines, others not;
// each line asks for a refresh of the console.
TEST(MidiMonitor, WritesTheLinesOfItsChannelToItsFeed) {
  TestEngine e;
  RefreshHost host;
  e.master->host = &host;
  ConsoleFeed feed;
  CountingRefresh console;
  feed.listener = &console;
  auto* mon = e.add<ug_midi_monitor>();
  mon->BindConsole(&feed);
  e.set(mon, "Channel", "1");
  auto* src = e.midiInto(mon, "MIDI In");
  src->Schedule(10, 0x90, 60, 100);  // channel 1: not shown
  src->Schedule(20, 0x91, 62, 90);
  src->Schedule(300, 0xF8, 0, 0);
  src->Schedule(400, 0xB1, 7, 5);
  e.start();
  e.run(960);
  EXPECT_EQ(Drain(feed), (std::vector<std::string>{"Sound ON", "C 2 Note On  ( 62, 90)\n", "CLOCK\n",
                                                  "C 2 Cntlr: 7 - Volume (5)\n"}));
  EXPECT_EQ(host.requests.size(), 4u);
  for (Refreshable* r : host.requests) EXPECT_EQ(r, &console);
  EXPECT_TRUE(mon->IsSleeping());
  e.master->host = &e.host;
}

// The feed never blocks the audio thread: lines beyond its room are dropped and counted; the
// user-interface side takes them in order.
TEST(ConsoleFeed, DropsWhenFullAndCutsLongLines) {
  ConsoleFeed f;
  for (int i = 0; i < ConsoleFeed::kLines; ++i) ASSERT_TRUE(f.Push(std::to_string(i).c_str()));
  EXPECT_FALSE(f.Push("lost"));
  EXPECT_EQ(f.Dropped(), 1u);
  std::string line;
  ASSERT_TRUE(f.Pop(line));
  EXPECT_EQ(line, "0");
  EXPECT_TRUE(f.Push(std::string(200, 'x').c_str()));
  std::vector<std::string> rest = Drain(f);
  ASSERT_EQ(rest.size(), static_cast<std::size_t>(ConsoleFeed::kLines));
  EXPECT_EQ(rest.front(), "1");
  EXPECT_EQ(rest.back(), std::string(ConsoleFeed::kLineBytes - 1, 'x'));
}
