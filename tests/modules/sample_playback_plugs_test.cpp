// SoundFont and sample playback modules: plug tables, bases, and silence without a SoundFont.
#include <gtest/gtest.h>

#include "engine/ug_container.h"
#include "modules/sample_playback.h"
#include "modules/silent_module.h"
#include "plug_table_check.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxdecl;

namespace {
const char* const kBankHelp =
    "Provides external choice of bank. NOTE: Changing bank via external control only works while audio engine is "
    "running";
const char* const kPatchHelp =
    "Provides external choice of patch. NOTE: Changing patch via external control only works while audio engine is "
    "running";
}  // namespace

TEST(SamplePlaybackPlugs, SoundfontPlayer) {
  ExpectPlugTable("ug_sample_player2", {
      {"MIDI In", DR_IN, DT_MIDI, "0", "", 0, ""},
      {"Left Out", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Right Out", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Bank", DR_IN, DT_ENUM, "0", "1,2,3", 0, kBankHelp},
      {"Patch", DR_IN, DT_ENUM, "0", "1,2,3", 0, kPatchHelp},
  });
}

TEST(SamplePlaybackPlugs, SoundfontOscillator) {
  ExpectPlugTable("ug_osc_sf", {
      {"Unused", DR_PARAMETER, DT_TEXT, "", "sf2", 0x112,
       "A Soundfont-2 (*.sf2) file. (Use a 'Audio In' module for wave files, *.wav)"},
      {"Bank", DR_IN, DT_ENUM, "0", "1,2,3", 0, kBankHelp},
      {"Patch", DR_IN, DT_ENUM, "0", "1,2,3", 0, kPatchHelp},
      {"Gate", DR_IN, DT_AUDIO, "0", "", 1, "Triggers the sample when greater then 0 V "},
      {"Pitch", DR_IN, DT_AUDIO, "5", "100, 0, 10, 0", 1, "1 Volt per Octave, 5V = Middle A"},
      {"Velocity", DR_IN, DT_AUDIO, "8", "100, 0, 10, 0", 1,
       "Chooses between velocity-split samples in soundfont file (if any)"},
      {"Left (mono)", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Right", DR_OUT, DT_AUDIO, "", "", 0, ""},
  });
}

TEST(SamplePlaybackPlugs, ObsoleteSamplePlayerIsANoteSourceWithStereoOutput) {
  ExpectPlugTable("ug_sample_player", {
      {"MIDI In", DR_IN, DT_MIDI, "0", "", 0, ""},
      {"Channel", DR_IN, DT_ENUM, "0", kMidiChannels, 3, "MIDI Channel"},
      {"Left Out", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Right Out", DR_OUT, DT_AUDIO, "", "", 0, ""},
  });
}

TEST(SamplePlaybackPlugs, PlayersAreNoteSourcesAndThePlayerHearsEveryChannel) {
  ug_sample_player2 player;
  ug_sample_player old;
  ug_osc_sf osc;
  EXPECT_NE(dynamic_cast<ug_notesource*>(static_cast<ug_base*>(&player)), nullptr);
  EXPECT_NE(dynamic_cast<ug_notesource*>(static_cast<ug_base*>(&old)), nullptr);
  EXPECT_EQ(dynamic_cast<ug_notesource*>(static_cast<ug_base*>(&osc)), nullptr);
  // The player has no "Channel" plug to set it: it must not filter on channel 1.
  EXPECT_EQ(player.channel, -1);
}

// A polyphonic player clones itself per voice; without a SoundFont its notes stay silent, and the face
// (not the module) tells the user about a file that did not load.
TEST(SamplePlaybackPlugs, APlayerWithoutASoundFontStaysSilent) {
  pxtest::TestEngine e;
  ug_container* box = e.addContainer(4);
  auto* player = e.add<ug_sample_player2>(box);
  pxtest::ug_probe* left = e.probe(player, "Left Out");
  pxtest::ug_midi_source* midi = e.midiInto(player, "MIDI In");
  for (int k = 0; k < 6; ++k) midi->Schedule(static_cast<std::uint32_t>(10 + 40 * k), 0x90 + k, 60 + k, 100);
  e.start();
  e.run(2000);
  int clones = 0;
  for (ug_base* c = player->NextClone(); c; c = c->NextClone()) ++clones;
  EXPECT_EQ(clones, 3);
  EXPECT_TRUE(e.host.messages.empty());
  ASSERT_FALSE(left->samples.empty());
  for (float s : left->samples) ASSERT_EQ(s, 0.f);
}

// The old player keeps saying that it plays nothing; the others, alone, are quiet and sleep.
TEST(SamplePlaybackPlugs, AloneTheyAreQuietAndSleep) {
  for (const char* cls : {"ug_sample_player2", "ug_osc_sf", "ug_sample_player"}) {
    SCOPED_TRACE(cls);
    SoloRun r = RunAlone(cls);
    if (std::string(cls) == "ug_sample_player")
      EXPECT_EQ(r.messages, std::vector<std::string>{MessageOf(cls, kProcessingNotAvailable)});
    else
      EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.outputsProbed, 2);
    EXPECT_EQ(r.samplesPerOutput, 4u * 96u);
    EXPECT_EQ(r.loudest, 0.f);
    EXPECT_TRUE(r.sleeping);
    EXPECT_FALSE(r.inRunningList);
  }
}
