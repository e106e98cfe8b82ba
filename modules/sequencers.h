// Pattern sequencers ("Step Sequencer", "Drum Sequencer") that play stored patterns as MIDI notes, and
// the "Drum Trigger" note source that gives each drum output its own voice.
#pragma once
#include "engine/ug_container.h"
#include "modules/control_sources.h"
#include "modules/silent_module.h"

namespace px {

// "Step Sequencer" and "Drum Sequencer": a control module that plays the bars its document builds
// from patterns, on its own clock or following MIDI clock.
class ug_step_sequencer : public ProcessingPending<ug_control> {
 public:
  PX_UG_CREATE(ug_step_sequencer)
  void ListInterface(InterfaceList& l) override;

  short channel = 0;  // output channel; -1 counts as 0
  midi_input midiIn;
  UMidiBuffer midiOut;
  short sync = 0;  // 0 internal, 1 MIDI In
};

// "Drum Trigger": a note source whose voices are its drum outputs, not a pool shared by notes.
class ug_drum_trigger : public ProcessingPending<ug_notesource> {
 public:
  PX_UG_CREATE(ug_drum_trigger)
  void ListInterface(InterfaceList& l) override;
  bool IsPolyphonicSource() override { return false; }
};

}  // namespace px
