// Standard MIDI Files: the "MIDI Player" plays one from the data folder, the "MIDI Recorder" writes
// what reaches it into one.
#pragma once
#include <string>

#include "engine/ug_base.h"
#include "modules/silent_module.h"

namespace px {

// "MIDI Player": plays every track of a MIDI file on "MIDI Out", with clock, start and stop.
class ug_midi_player : public ProcessingPending<ug_base> {
 public:
  PX_UG_CREATE(ug_midi_player)
  void ListInterface(InterfaceList& l) override;

  std::string fileName;
  float* tempo = nullptr;
  UMidiBuffer midiOut;
  bool ignoreTempo = false;
  bool loop = false;
};

// "MIDI Recorder": writes the messages of one channel (or all) into a single-track MIDI file.
class ug_midi_recorder : public ProcessingPending<ug_base> {
 public:
  PX_UG_CREATE(ug_midi_recorder)
  void ListInterface(InterfaceList& l) override;

  std::string fileName;
  midi_input midiIn;
  short channel = -1;
};

}  // namespace px
