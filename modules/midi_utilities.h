// MIDI utility modules: filter, controllers to voltages, on-screen keyboard, text monitor and
// trigger-to-MIDI.
#pragma once
#include <cstdint>

#include "engine/midi_paths.h"
#include "modules/silent_module.h"

namespace px {

// "MIDI Filter": passes the messages inside a channel, note and velocity range.
class ug_midi_filter : public ProcessingPending<ug_base> {
 public:
  PX_UG_CREATE(ug_midi_filter)
  void ListInterface(InterfaceList& l) override;

  midi_input midiIn;
  UMidiBuffer midiOut;
  short channelLo = 1;
  short channelHi = 16;
  short noteLo = 0;
  short noteHi = 127;
  short velocityLo = 0;
  short velocityHi = 127;
};

// "Controllers": four chosen controllers, channel pressure and pitch bend as voltages. A MIDI device
// that lists its plugs itself ("MIDI In" before "Channel").
class ug_midi_controllers : public ProcessingPending<ug_midi_device> {
 public:
  static constexpr int kControllers = 4;
  PX_UG_CREATE(ug_midi_controllers)
  void ListInterface(InterfaceList& l) override;

  short types[kControllers] = {1, 2, 3, 4};  // controller numbers, -1 none
  std::uint16_t values[kControllers] = {};   // 14-bit controller values
  float* outs[2 + kControllers] = {};        // "Aftertouch", "Bender", then the "Controller" outputs
};

// "KeyBoard": sends the notes played on its panel keyboard.
class ug_midi_keyboard : public ProcessingPending<ug_base> {
 public:
  PX_UG_CREATE(ug_midi_keyboard)
  void ListInterface(InterfaceList& l) override;

  short channel = 0;
  UMidiBuffer midiOut;
};

// "MIDI Monitor": writes every received message as a line on its panel console.
class ug_midi_monitor : public ProcessingPending<ug_base> {
 public:
  ug_midi_monitor();
  PX_UG_CREATE(ug_midi_monitor)
  void ListInterface(InterfaceList& l) override;

  midi_input midiIn;
  short channel = -1;
};

// "Trigger to MIDI": gate, pitch and velocity voltages to note-on and note-off messages.
class ug_cv_midi : public ProcessingPending<ug_base> {
 public:
  PX_UG_CREATE(ug_cv_midi)
  void ListInterface(InterfaceList& l) override;

  float* gate = nullptr;
  float* pitch = nullptr;
  float* velocity = nullptr;
  short channel = 0;
  UMidiBuffer midiOut;
  bool gateOn = false;
  std::int32_t lastNote = 0;
};

}  // namespace px
