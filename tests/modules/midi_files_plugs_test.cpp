// MIDI file player and recorder: plug tables, and what they do without their file.
#include <gtest/gtest.h>

#include "modules/midi_files.h"
#include "plug_table_check.h"

using namespace px;
using namespace pxdecl;

TEST(MidiFilePlugs, Player) {
  ExpectPlugTable("ug_midi_player", {
      {"File Name", DR_IN, DT_TEXT, "popcorn", "mid", 0x10, "A MIDI filename(*.mid)"},
      {"Tempo", DR_IN, DT_AUDIO, "12", "16,5,16,5", 0x200, "10V = 100 bpm"},
      {"MIDI Out", DR_OUT, DT_MIDI, "", "", 0, ""},
      {"Ignore MIDI tempo Changes", DR_PARAMETER, DT_BOOL, "0", "", 0,
       "Tempo is usually set by the MIDI file, this setting overrides it."},
      {"Loop Mode", DR_PARAMETER, DT_BOOL, "0", "", 0, "Entire sequence loops from end, back to beginning"},
  });
}

TEST(MidiFilePlugs, Recorder) {
  ExpectPlugTable("ug_midi_recorder", {
      {"File Name", DR_IN, DT_TEXT, "patchoria", "mid", 0x10, "A MIDI (*.mid) file."},
      {"MIDI In", DR_IN, DT_MIDI, "", "", 0, ""},
      {"Channel", DR_IN, DT_ENUM, "-1", kMidiChannels, 3, "MIDI Channel"},
  });
}

// Without a data folder the player finds no file and the recorder may write none: each says so and sleeps.
TEST(MidiFilePlugs, WithoutTheirFileTheySayWhyAndSleep) {
  SoloRun player = RunAlone("ug_midi_player");
  EXPECT_EQ(player.messages,
            std::vector<std::string>{"Cannot Find/Load this file.  Check your Audio Preferences MIDI path setting: "});
  EXPECT_TRUE(player.sleeping);
  SoloRun recorder = RunAlone("ug_midi_recorder");
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].rfind("File open error : ", 0), 0u);
  EXPECT_TRUE(recorder.sleeping);
}
