// "Patch Select": reports patch changes as MIDI program changes and turns received program changes
// into patch changes of its container.
#pragma once
#include "engine/midi_paths.h"
#include "modules/silent_module.h"

namespace px {

// MIDI device module (its "Channel" and "MIDI In" come first) with a program-change output.
class ug_patch_sel : public ProcessingPending<ug_midi_device> {
 public:
  PX_UG_CREATE(ug_patch_sel)
  void ListInterface(InterfaceList& l) override;

  UMidiBuffer midiOut;
  short program = 0;  // set from the container when the graph is built
};

}  // namespace px
