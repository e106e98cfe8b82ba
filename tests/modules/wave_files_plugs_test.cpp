// Wave file and sound-card modules: plug tables; the sound-card modules and modes are silent by design
// (no device in a plug-in).
#include <gtest/gtest.h>

#include "modules/wave_files.h"
#include "plug_table_check.h"

using namespace px;
using namespace pxdecl;

namespace {
// Shared by the "File Name" rows of both file modules, so the two tables must carry the same hint
// text.
const char* const kWaveFileHelp =
    "Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.";

// Builds the twelve rows that the two sound-card tables expect, named "1" to "12" in that order.
// All rows are audio and share one direction, default text and flags, with the other two text
// fields empty. The in and out tables differ only in these three arguments.
std::vector<PlugRow> Channels(int direction, const char* defaultText, int flags) {
  // The channel numbers as text, in the order the rows must appear.
  static const char* const names[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
  std::vector<PlugRow> rows;
  for (const char* n : names) rows.push_back({n, direction, DT_AUDIO, defaultText, "", flags, ""});
  return rows;
}
}  // namespace

// Mode defaults to "1", which by the enum-list rules is the second entry, "Soundcard In". The test
// further down relies on the module starting in that mode.
TEST(WaveFilePlugs, AudioIn) {
  ExpectPlugTable("ug_wave_in", {
      {"Gate", DR_IN, DT_AUDIO, "1", "", 1, "Triggers wave file playback"},
      {"Pitch Shift", DR_IN, DT_AUDIO, "5", "100, 0, 10, 0", 1, "1 Volt per Octave, 5V = Original Pitch"},
      {"Left Out", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Right Out", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"File Name", DR_IN, DT_TEXT, "Wavefile", "wav", 0x10, kWaveFileHelp},
      {"Mode", DR_IN, DT_ENUM, "1", "File,Soundcard In", 0, "Selects either live audio or Wave file playback"},
  });
}

// Here Mode "1" is also the second entry, "Speaker", so this module too starts in its sound-card
// mode and not in "File".
TEST(WaveFilePlugs, AudioOut) {
  ExpectPlugTable("ug_wave_out", {
      {"Left (Mono)", DR_IN, DT_AUDIO, "", "", 0x200, ""},
      {"Right", DR_IN, DT_AUDIO, "", "", 0x200, ""},
      {"File Name", DR_IN, DT_TEXT, "Wavefile", "wav", 0x10, kWaveFileHelp},
      {"Mode", DR_IN, DT_ENUM, "1", "File,Speaker,No Audio", 0,
       "'File' mode directs output to a WAV file, 'Speaker' to the default DirectSound device"},
      {"Sample Time", DR_PARAMETER, DT_DOUBLE, "4", "", 0, "Sets length of WAV file, in seconds"},
      {"Play Wavefile", DR_PARAMETER, DT_BOOL, "1", "", 0,
       "Plays sound once it is written to file (only applies to 'File' mode)"},
      {"Report Stats", DR_PARAMETER, DT_BOOL, "0", "", 0, "After writing to File, shows efficiency statistics"},
      {"Format", DR_PARAMETER, DT_ENUM, "0", "16 bit, 32 bit float", 0, "Sets the file format when recording to disk"},
  });
}

// ug_soundcard_in exposes twelve outputs with no default and flags 0. ug_soundcard_out takes
// twelve inputs defaulting to "0" with flag 1, and only the out module is marked monophonic-only.
TEST(WaveFilePlugs, SoundCardModulesHaveTwelveNumberedChannels) {
  ExpectPlugTable("ug_soundcard_in", Channels(DR_OUT, "", 0));
  ExpectPlugTable("ug_soundcard_out", Channels(DR_IN, "0", 1));
  EXPECT_TRUE(ug_soundcard_out().flags & UGF_MONOPHONIC_ONLY);
  EXPECT_FALSE(ug_soundcard_in().flags & UGF_MONOPHONIC_ONLY);
}

// Both start in their sound-card mode, which does nothing here.
TEST(WaveFilePlugs, FileModulesInTheirSoundCardModeAreQuietAndSleep) {
  // SCOPED_TRACE tags any failure inside the loop with the module being run.
  for (const char* cls : {"ug_wave_in", "ug_wave_out"}) {
    SCOPED_TRACE(cls);
    SoloRun r = RunAlone(cls);
    EXPECT_TRUE(r.messages.empty());
    // The comparison is exact, so any nonzero sample fails.
    EXPECT_EQ(r.loudest, 0.f);
    EXPECT_TRUE(r.sleeping);
  }
}

TEST(WaveFilePlugs, SoundCardModulesAreQuietWithoutAMessage) {
  SoloRun in = RunAlone("ug_soundcard_in");
  EXPECT_TRUE(in.messages.empty());
  // All twelve outputs were probed, so the zero loudest value covers every channel.
  EXPECT_EQ(in.outputsProbed, 12);
  EXPECT_EQ(in.loudest, 0.f);
  EXPECT_TRUE(in.sleeping);
  SoloRun out = RunAlone("ug_soundcard_out");
  EXPECT_TRUE(out.messages.empty());
  // The out module is only checked for messages and sleeping.
  EXPECT_TRUE(out.sleeping);
}
