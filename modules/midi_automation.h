// MIDI controller automation: the receiving module ("MIDI Automator"), its sending companion ("MIDI
// Automator Output"), and the controller-name list and table shared by every module that names
// controllers.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "engine/midi_paths.h"
#include "modules/silent_module.h"

namespace px {

// The enumeration list naming MIDI controllers 0..127 ("<none>" is -1; 98 and 100 share the members
// of 99 and 101).
extern const char* const kControllerNameList;

// 128 texts, one per controller number, built from kControllerNameList on first use and kept for the
// life of the process.
const std::array<std::string, 128>& ControllerNames();

// "MIDI Automator": turns controller messages into values for the container's controls.
class ug_midi_automator : public ProcessingPending<ug_midi_device> {
 public:
  ug_midi_automator();
  PX_UG_CREATE(ug_midi_automator)
  void ListInterface(InterfaceList& l) override;

  UMidiBuffer midiOut;       // never written: its plug's proxy is the companion's "MIDI Out"
  UMidiBuffer hiddenOutput;  // never written: orders the run before the linked controls
  std::uint16_t controllerValues[32] = {};
  short rpnNumber = -1;
  short nrpnNumber = -1;
};

// "MIDI Automator Output": the automator's companion that writes control changes as controller
// messages. It does no work per sample and sleeps from the start; the automator reports for the pair
// while the sending is not in this build.
class ug_midi_automator_out : public ug_base {
 public:
  ug_midi_automator_out();
  PX_UG_CREATE(ug_midi_automator_out)
  void ListInterface(InterfaceList& l) override;

  ug_midi_automator* automator = nullptr;
  UMidiBuffer midiOut;
  std::uint32_t lastSendTime = 0;
  midi_input hiddenInput;  // never read: orders the run after the linked controls
};

}  // namespace px
