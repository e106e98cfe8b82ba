#include "modules/midi_utilities.h"

#include "engine/runtime_catalog.h"
#include "modules/midi_automation.h"

namespace px {

namespace {
const char* const kChannelList = "All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";
}  // namespace

void ug_midi_filter::ListInterface(InterfaceList& l) {
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "", "", 0, "MIDI Input Plug");
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, "MIDI Output Plug");
  l.add(&channelLo, DR_IN, DT_ENUM, "Channel Lo", "1", "range 1,16", IO_AUTO_SET, "MIDI Channel Low");
  l.add(&channelHi, DR_IN, DT_ENUM, "Channel Hi", "16", "range 1,16", IO_AUTO_SET, "MIDI Channel Hi");
  l.add(&noteLo, DR_IN, DT_ENUM, "Note Lo", "0", "range 0,127", IO_AUTO_SET, "Note Low");
  l.add(&noteHi, DR_IN, DT_ENUM, "Note Hi", "127", "range 0,127", IO_AUTO_SET, "Note Hi");
  l.add(&velocityLo, DR_IN, DT_ENUM, "Velocity Lo", "0", "range 0,127", IO_AUTO_SET, "Velocity Low");
  l.add(&velocityHi, DR_IN, DT_ENUM, "Velocity Hi", "127", "range 0,127", IO_AUTO_SET, "Velocity Hi");
}

void ug_midi_controllers::ListInterface(InterfaceList& l) {
  static const char* const kTypeDefaults[kControllers] = {"1", "2", "3", "4"};
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "0", "", 0, "");
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "0", kChannelList, IO_AUTO_SET | IO_UNREAD, "MIDI Channel");
  for (int k = 0; k < kControllers; ++k)
    l.add(&types[k], DR_IN, DT_ENUM, "Type", kTypeDefaults[k], kControllerNameList, IO_AUTO_SET,
          "Choose which MIDI controller you want converted to a Voltage output");
  l.add(&outs[0], DR_OUT, DT_AUDIO, "Aftertouch", "", "", 0, "");
  l.add(&outs[1], DR_OUT, DT_AUDIO, "Bender", "", "", 0, "");
  for (int k = 0; k < kControllers; ++k) l.add(&outs[2 + k], DR_OUT, DT_AUDIO, "Controller", "", "", 0, "");
}

void ug_midi_keyboard::ListInterface(InterfaceList& l) {
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "0", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", IO_AUTO_SET | IO_UNREAD,
        "MIDI Channel");
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, "");
}

// Monitors name controllers from the shared table, which the first one builds.
ug_midi_monitor::ug_midi_monitor() { ControllerNames(); }

void ug_midi_monitor::ListInterface(InterfaceList& l) {
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "", "", 0, "MIDI Input Plug");
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "-1", kChannelList, IO_AUTO_SET | IO_UNREAD, "MIDI Channel");
}

void ug_cv_midi::ListInterface(InterfaceList& l) {
  l.add(&gate, DR_IN, DT_AUDIO, "Gate", "0", "", IO_AUTO_SET, "Triggers the Note on message");
  l.add(&pitch, DR_IN, DT_AUDIO, "Pitch", "5", "", IO_AUTO_SET, "Sets the note pitch");
  l.add(&velocity, DR_IN, DT_AUDIO, "Velocity", "5", "", IO_AUTO_SET, "Sets the note velocity");
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "0", kChannelList, IO_AUTO_SET | IO_UNREAD, "MIDI Channel");
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Data", "", "", 0, "");
}

PX_REGISTER_RUNTIME(ug_midi_filter)
PX_REGISTER_RUNTIME(ug_midi_controllers)
PX_REGISTER_RUNTIME(ug_midi_keyboard)
PX_REGISTER_RUNTIME(ug_midi_monitor)
PX_REGISTER_RUNTIME(ug_cv_midi)

}  // namespace px
