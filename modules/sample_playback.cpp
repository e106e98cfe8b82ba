#include "modules/sample_playback.h"

#include "engine/runtime_catalog.h"

namespace px {

namespace {
const char* const kBankHelp =
    "Provides external choice of bank. NOTE: Changing bank via external control only works while audio engine is "
    "running";
const char* const kPatchHelp =
    "Provides external choice of patch. NOTE: Changing patch via external control only works while audio engine is "
    "running";
}  // namespace

// The player has no "Channel" plug: it takes every channel.
ug_sample_player2::ug_sample_player2() { channel = -1; }

void ug_sample_player2::ListInterface(InterfaceList& l) {
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "0", "", 0, "");
  l.add(&leftOut, DR_OUT, DT_AUDIO, "Left Out", "", "", 0, "");
  l.add(&rightOut, DR_OUT, DT_AUDIO, "Right Out", "", "", 0, "");
  l.add(&bank, DR_IN, DT_ENUM, "Bank", "0", "1,2,3", 0, kBankHelp);
  l.add(&patch, DR_IN, DT_ENUM, "Patch", "0", "1,2,3", 0, kPatchHelp);
}

void ug_osc_sf::ListInterface(InterfaceList& l) {
  l.add(&soundFontFile, DR_PARAMETER, DT_TEXT, "Unused", "", "sf2", IO_UNREAD | IO_FILENAME | IO_HIDE_UNWIRED,
        "A Soundfont-2 (*.sf2) file. (Use a 'Audio In' module for wave files, *.wav)");
  l.add(&bank, DR_IN, DT_ENUM, "Bank", "0", "1,2,3", 0, kBankHelp);
  l.add(&patch, DR_IN, DT_ENUM, "Patch", "0", "1,2,3", 0, kPatchHelp);
  l.add(&gate, DR_IN, DT_AUDIO, "Gate", "0", "", IO_AUTO_SET, "Triggers the sample when greater then 0 V ");
  l.add(&pitch, DR_IN, DT_AUDIO, "Pitch", "5", "100, 0, 10, 0", IO_AUTO_SET, "1 Volt per Octave, 5V = Middle A");
  l.add(&velocity, DR_IN, DT_AUDIO, "Velocity", "8", "100, 0, 10, 0", IO_AUTO_SET,
        "Chooses between velocity-split samples in soundfont file (if any)");
  l.add(&leftOut, DR_OUT, DT_AUDIO, "Left (mono)", "", "", 0, "");
  l.add(&rightOut, DR_OUT, DT_AUDIO, "Right", "", "", 0, "");
}

void ug_sample_player::ListInterface(InterfaceList& l) {
  ug_notesource::ListInterface(l);
  l.add(&leftOut, DR_OUT, DT_AUDIO, "Left Out", "", "", 0, "");
  l.add(&rightOut, DR_OUT, DT_AUDIO, "Right Out", "", "", 0, "");
}

PX_REGISTER_RUNTIME(ug_sample_player2)
PX_REGISTER_RUNTIME(ug_osc_sf)
PX_REGISTER_RUNTIME(ug_sample_player)

}  // namespace px
