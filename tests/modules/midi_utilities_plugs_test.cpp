// MIDI utility modules: plug tables and bases.
#include <gtest/gtest.h>

#include "engine/midi_paths.h"
#include "modules/midi_automation.h"
#include "modules/midi_utilities.h"
#include "plug_table_check.h"

using namespace px;
using namespace pxdecl;

TEST(MidiUtilityPlugs, Filter) {
  ExpectPlugTable("ug_midi_filter", {
      {"MIDI In", DR_IN, DT_MIDI, "", "", 0, "MIDI Input Plug"},
      {"MIDI Out", DR_OUT, DT_MIDI, "", "", 0, "MIDI Output Plug"},
      {"Channel Lo", DR_IN, DT_ENUM, "1", "range 1,16", 1, "MIDI Channel Low"},
      {"Channel Hi", DR_IN, DT_ENUM, "16", "range 1,16", 1, "MIDI Channel Hi"},
      {"Note Lo", DR_IN, DT_ENUM, "0", "range 0,127", 1, "Note Low"},
      {"Note Hi", DR_IN, DT_ENUM, "127", "range 0,127", 1, "Note Hi"},
      {"Velocity Lo", DR_IN, DT_ENUM, "0", "range 0,127", 1, "Velocity Low"},
      {"Velocity Hi", DR_IN, DT_ENUM, "127", "range 0,127", 1, "Velocity Hi"},
  });
}

// The order of the rows is relied on elsewhere: the rig in the controllers test probes outputs
// starting at the "Aftertouch" index and reads "Controller" k as output 2 + k, so "Bender" must
// stay between them. The four "Type" rows share a name and help text and differ only in their
// defaults, 1 to 4.
TEST(MidiUtilityPlugs, Controllers) {
  const char* const typeHelp = "Choose which MIDI controller you want converted to a Voltage output";
  ExpectPlugTable("ug_midi_controllers", {
      {"MIDI In", DR_IN, DT_MIDI, "0", "", 0, ""},
      {"Channel", DR_IN, DT_ENUM, "0", kMidiChannels, 3, "MIDI Channel"},
      {"Type", DR_IN, DT_ENUM, "1", kControllerNameList, 1, typeHelp},
      {"Type", DR_IN, DT_ENUM, "2", kControllerNameList, 1, typeHelp},
      {"Type", DR_IN, DT_ENUM, "3", kControllerNameList, 1, typeHelp},
      {"Type", DR_IN, DT_ENUM, "4", kControllerNameList, 1, typeHelp},
      {"Aftertouch", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Bender", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Controller", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Controller", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Controller", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Controller", DR_OUT, DT_AUDIO, "", "", 0, ""},
  });
  // A MIDI device whose "Channel" and "MIDI In" are the device base's own members.
  ug_midi_controllers m;
  InterfaceList l;
  // Items come back in listing order, so items 0 and 1 are the first two rows of the table above.
  m.ListInterface(l);
  // Comparing addresses shows both plugs write into the device base's own fields, not into copies
  // held by the controllers module.
  EXPECT_EQ(l.items[0].variable, static_cast<void*>(&m.midiIn));
  EXPECT_EQ(l.items[1].variable, static_cast<void*>(&m.channel));
  // The cast goes through ug_base, so it passes only if ug_midi_device is a real base of this
  // class at run time.
  EXPECT_NE(dynamic_cast<ug_midi_device*>(static_cast<ug_base*>(&m)), nullptr);
}

TEST(MidiUtilityPlugs, KeyboardMonitorAndTriggerToMidi) {
  // Unlike the other tables, the keyboard spells out its sixteen channel names instead of using
  // kMidiChannels. A value of "0" selects the list member "1".
  ExpectPlugTable("ug_midi_keyboard", {
      {"Channel", DR_IN, DT_ENUM, "0", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 3, "MIDI Channel"},
      {"MIDI Out", DR_OUT, DT_MIDI, "", "", 0, ""},
  });
  // The monitor's channel defaults to "-1", while the controllers module defaults to "0".
  ExpectPlugTable("ug_midi_monitor", {
      {"MIDI In", DR_IN, DT_MIDI, "", "", 0, "MIDI Input Plug"},
      {"Channel", DR_IN, DT_ENUM, "-1", kMidiChannels, 3, "MIDI Channel"},
  });
  ExpectPlugTable("ug_cv_midi", {
      {"Gate", DR_IN, DT_AUDIO, "0", "", 1, "Triggers the Note on message"},
      {"Pitch", DR_IN, DT_AUDIO, "5", "", 1, "Sets the note pitch"},
      {"Velocity", DR_IN, DT_AUDIO, "5", "", 1, "Sets the note velocity"},
      {"Channel", DR_IN, DT_ENUM, "0", kMidiChannels, 3, "MIDI Channel"},
      {"MIDI Data", DR_OUT, DT_MIDI, "", "", 0, ""},
  });
}
