// MIDI automation pair and "Patch Select": plug tables, layering on the MIDI device base, flags, and
// the controller-name table built from the controller list.
#include <gtest/gtest.h>

#include <string>

#include "engine/midi_paths.h"
#include "modules/midi_automation.h"
#include "modules/patch_select.h"
#include "plug_table_check.h"

using namespace px;
using namespace pxdecl;

namespace {
const char* const kOrderHelp = "Allows routing setup to position this ug correctly in sortorder";
const char* const kSendHelp = "Sends MIDI controller messages when control is changed";
}  // namespace

TEST(AutomationPlugs, Automator) {
  ExpectPlugTable("ug_midi_automator", {
      {"Channel", DR_IN, DT_ENUM, "0", kMidiChannels, 3, "MIDI Channel selection"},
      {"MIDI In", DR_IN, DT_MIDI, "0", "", 0, "Use this to automate the controls from a MIDI sequence"},
      {"MIDI Out", DR_OUT, DT_MIDI, "", "", 0, kSendHelp},
      {"Hidden Output", DR_OUT, DT_MIDI, "0", "", 0x100, kOrderHelp},
  });
  ExpectPlugTable("ug_midi_automator_out", {
      {"MIDI Out", DR_OUT, DT_MIDI, "", "", 0, kSendHelp},
      {"Hidden Input", DR_IN, DT_MIDI, "0", "", 0x100, kOrderHelp},
  });
}

TEST(AutomationPlugs, AutomatorIsAnEarlySortedMidiDevice) {
  ug_midi_automator a;
  EXPECT_NE(dynamic_cast<ug_midi_device*>(static_cast<ug_base*>(&a)), nullptr);
  EXPECT_TRUE(a.flags & UGF_EARLY_SORT);
  EXPECT_EQ(a.rpnNumber, -1);
  EXPECT_EQ(a.nrpnNumber, -1);
  InterfaceList l;
  a.ListInterface(l);
  EXPECT_EQ(l.items[0].variable, static_cast<void*>(&a.channel));
  EXPECT_EQ(l.items[1].variable, static_cast<void*>(&a.midiIn));
  EXPECT_FALSE(ug_midi_automator_out().flags & UGF_EARLY_SORT);
}

// The device base's own plugs come first, then the program-change output.
TEST(AutomationPlugs, PatchSelect) {
  ExpectPlugTable("ug_patch_sel", {
      {"Channel", DR_IN, DT_ENUM, "0", kMidiChannels, 3, "MIDI Channel"},
      {"MIDI In", DR_IN, DT_MIDI, "0", "", 0, ""},
      {"MIDI Out", DR_OUT, DT_MIDI, "", "", 0, "Transmits MIDI Program change messages"},
  });
  ug_patch_sel p;
  EXPECT_NE(dynamic_cast<ug_midi_device*>(static_cast<ug_base*>(&p)), nullptr);
}

// With nothing to read, each of them opens without a word and sleeps.
TEST(AutomationPlugs, IdleModulesSleepSilently) {
  for (const char* cls : {"ug_midi_automator", "ug_midi_automator_out", "ug_patch_sel"}) {
    SoloRun run = RunAlone(cls);
    EXPECT_TRUE(run.messages.empty()) << cls;
    EXPECT_TRUE(run.sleeping) << cls;
  }
}

TEST(ControllerNames, NamedEntriesFollowTheList) {
  const auto& names = ControllerNames();
  struct Case {
    int controller;
    const char* name;
  };
  for (const Case& c : {Case{0, "0 - Bank Select"}, Case{1, "1 - Mod Wheel"}, Case{3, "3"}, Case{7, "7 - Volume"},
                        Case{33, "33 - Mod Wheel LSB"}, Case{42, "42 - Pan LSB"}, Case{64, "64 - Hold Pedal"},
                        Case{98, " 98"}, Case{99, "98/99 - NRPN"}, Case{100, "100"}, Case{101, "100/101 - RPN"},
                        Case{102, "102"}, Case{127, "127 - Polyphonic"}}) {
    EXPECT_EQ(names[static_cast<std::size_t>(c.controller)], c.name) << c.controller;
  }
  EXPECT_EQ(&ControllerNames(), &names);  // built once
}

// Every member names its own controller: a member lost or doubled in the list would shift the rest.
TEST(ControllerNames, EveryEntryCarriesItsNumber) {
  const auto& names = ControllerNames();
  for (int i = 0; i < 128; ++i) {
    if (i >= 98 && i <= 101) continue;
    const std::string n = std::to_string(i);
    const std::string& e = names[static_cast<std::size_t>(i)];
    EXPECT_TRUE(e == n || e.rfind(n + " - ", 0) == 0) << i << ": " << e;
  }
  EXPECT_EQ(std::string(kControllerNameList).rfind("<none>=-1,0 - Bank Select,1 - Mod Wheel,", 0), 0u);
}
