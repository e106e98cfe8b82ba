// "VST Plugin": runs a hosted VST 2 plug-in on the module's audio and MIDI.
#pragma once
#include "engine/ug_base.h"
#include "modules/silent_module.h"

namespace px {

// The document module holds one "Signal in" plug per plug-in input and one "Signal Out" per output;
// they sit between "MIDI Out" and the three parameter plugs, which are always the last three plugs.
class ug_vst_plugin : public ProcessingPending<ug_base> {
 public:
  PX_UG_CREATE(ug_vst_plugin)
  void ListInterface(InterfaceList& l) override;

  midi_input midiIn;
  short channel = 0;  // -1 all channels, 0..15 channels 1..16
  UMidiBuffer midiOut;
  bool processReplacingFix = false;
  bool dataAlignmentFix = false;
  bool midiAutomation = false;
};

}  // namespace px
