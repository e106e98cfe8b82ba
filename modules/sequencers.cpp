#include "modules/sequencers.h"

#include "engine/runtime_catalog.h"

namespace px {

void ug_step_sequencer::ListInterface(InterfaceList& l) {
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "0", "All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
        IO_AUTO_SET | IO_UNREAD, "MIDI Channel");
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "0", "", 0, "Used to Sync tempo to an external MIDI clock source.");
  l.add(&ignoreProgramChange, DR_PARAMETER, DT_BOOL, "Ignore Program Change", "0", "", 0,
        "Prevents this responding to patch changes from 'Patch Select' module");
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0,
        "Connect this to a Synth.  Also outputs MIDI time sync info.");
  l.add(&sync, DR_PARAMETER, DT_ENUM, "Sync", "0", "Internal,MIDI In", 0,
        "Synchronise Timing to MIDI Input, or Self-Generate Timing");
}

void ug_drum_trigger::ListInterface(InterfaceList& l) {
  ug_notesource::ListInterface(l);
  // One gate output per drum, as many as the patch wires (made from the document plugs).
  l.add(nullptr, DR_OUT, DT_AUDIO, "Spare Output", "", "", IO_RENAME | IO_AUTODUPLICATE | IO_NO_PLUG, "");
}

PX_REGISTER_RUNTIME(ug_step_sequencer)
PX_REGISTER_RUNTIME(ug_drum_trigger)

}  // namespace px
