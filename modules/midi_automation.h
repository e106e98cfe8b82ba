// MIDI controller automation: the receiving module ("MIDI Automator"), its sending companion ("MIDI
// Automator Output"), and the controller-name list and table shared by every module that names
// controllers.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "engine/midi_paths.h"
#include "modules/control_sources.h"

namespace px {

// The enumeration list naming MIDI controllers 0..127 ("<none>" is -1; 98 and 100 share the members
// of 99 and 101).
extern const char* const kControllerNameList;

// 128 texts, one per controller number, built from kControllerNameList on first use and kept for the
// life of the process.
const std::array<std::string, 128>& ControllerNames();

// "MIDI Automator": turns controller messages into values for the container's controls. Controllers
// 0..31 and 32..63 make 14-bit values (MSB and LSB kept apart), 99/98 and 101/100 select a
// non-registered or registered parameter number, whose data arrives on controllers 9 and 41.
class ug_midi_automator : public ug_midi_device {
 public:
  ug_midi_automator();
  PX_UG_CREATE(ug_midi_automator)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnMidiData(std::uint32_t time, std::int32_t message) override;

  UMidiBuffer midiOut;       // never written: its plug's proxy is the companion's "MIDI Out"
  UMidiBuffer hiddenOutput;  // never written: orders the run before the linked controls
  std::uint16_t controllerValues[32] = {};
  short rpnNumber = -1;
  short nrpnNumber = -1;
};

// "MIDI Automator Output": the automator's companion that writes control changes as controller
// messages on the automator's channel. It does no work per sample and sleeps from the start.
class ug_midi_automator_out : public ug_base, public ControlChangeSink {
 public:
  enum { kMidiOut, kHiddenInput };

  ug_midi_automator_out();
  PX_UG_CREATE(ug_midi_automator_out)
  void ListInterface(InterfaceList& l) override;
  // A control's value x (0..1) as controller c; parameter number p for controllers 99 and 101.
  // Reports earlier than the last one or than the module's clock are dropped.
  void SendController(std::uint32_t time, int c, int p, float x) override;

  ug_midi_automator* automator = nullptr;
  UMidiBuffer midiOut;
  std::uint32_t lastSendTime = 0;
  midi_input hiddenInput;  // never read: orders the run after the linked controls

 private:
  void Emit(std::uint32_t time, int channel, int controller, int number);
};

}  // namespace px
