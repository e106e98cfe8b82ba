// Pattern sequencers ("Step Sequencer", "Drum Sequencer") that play stored patterns as MIDI notes, and
// the "Drum Trigger" note source that gives each drum output its own voice.
#pragma once
#include "engine/ug_container.h"
#include "modules/silent_module.h"

namespace px {

// "Drum Trigger": a note source whose voices are its drum outputs, not a pool shared by notes.
class ug_drum_trigger : public ProcessingPending<ug_notesource> {
 public:
  PX_UG_CREATE(ug_drum_trigger)
  void ListInterface(InterfaceList& l) override;
  bool IsPolyphonicSource() override { return false; }
};

}  // namespace px
