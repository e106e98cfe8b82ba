#include "modules/midi_files.h"

#include "engine/runtime_catalog.h"

namespace px {

void ug_midi_player::ListInterface(InterfaceList& l) {
  l.add(&fileName, DR_IN, DT_TEXT, "File Name", "popcorn", "mid", IO_FILENAME, "A MIDI filename(*.mid)");
  l.add(&tempo, DR_IN, DT_AUDIO, "Tempo", "12", "16,5,16,5", IO_NO_POLYPHONY, "10V = 100 bpm");
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, "");
  l.add(&ignoreTempo, DR_PARAMETER, DT_BOOL, "Ignore MIDI tempo Changes", "0", "", 0,
        "Tempo is usually set by the MIDI file, this setting overrides it.");
  l.add(&loop, DR_PARAMETER, DT_BOOL, "Loop Mode", "0", "", 0, "Entire sequence loops from end, back to beginning");
}

void ug_midi_recorder::ListInterface(InterfaceList& l) {
  l.add(&fileName, DR_IN, DT_TEXT, "File Name", "patchoria", "mid", IO_FILENAME, "A MIDI (*.mid) file.");
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "", "", 0, "");
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "-1", "All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
        IO_AUTO_SET | IO_UNREAD, "MIDI Channel");
}

PX_REGISTER_RUNTIME(ug_midi_player)
PX_REGISTER_RUNTIME(ug_midi_recorder)

}  // namespace px
