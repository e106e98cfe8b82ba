// Patch search, "Control Plugs", "Drum Trigger" and the obsolete module types: plug tables and what
// opening them does.
#include <gtest/gtest.h>

#include "engine/ug_container.h"
#include "modules/control_plugs.h"
#include "modules/genprog.h"
#include "modules/midi_automation.h"
#include "modules/obsolete.h"
#include "modules/sequencers.h"
#include "plug_table_check.h"

using namespace px;
using namespace pxdecl;

namespace {
// Help text shared by the "Choice" plug of both obsolete switch types; ExpectPlugTable compares it
// character for character, including the double space after the first sentence.
const char* const kChoiceHelp = "Chooses which output to route the input signal to.  Connect to a 'List Entry' module.";
}  // namespace

TEST(MiscModulePlugs, PatchSearch) {
  // Each row gives name, direction, data type, default text, range text, a numeric field and help
  // text, in the order the plugs are declared.
  ExpectPlugTable("ug_genprog", {
      {"Clone", DR_IN, DT_AUDIO, "0", "", 1, ""},
      {"Mode", DR_PARAMETER, DT_ENUM, "0", "range 0,1", 0, ""},
  });
  // An empty list means the trigger type must declare no plugs at all.
  ExpectPlugTable("ug_genprog_trigger", {});
  // The flag is read from a freshly constructed temporary, so it must be set at construction, not
  // when plugs are created.
  EXPECT_TRUE(ug_genprog().flags & UGF_MONOPHONIC_ONLY);
}

TEST(MiscModulePlugs, ControlPlugsTakeTheirPlugsFromTheDocument) {
  // The static table still lists one "Input" row, yet creating plugs from descriptors on a fresh
  // instance must leave none: this module's plugs do not come from that table.
  ExpectPlugTable("ug_control_plugs", {{"Input", DR_IN, DT_AUDIO, "", "", 0x45, "", false}});
  ug_control_plugs m;
  m.CreatePlugsFromDescriptors();
  EXPECT_EQ(m.PlugCount(), 0);
}

TEST(MiscModulePlugs, DrumTrigger) {
  ExpectPlugTable("ug_drum_trigger", {
      {"MIDI In", DR_IN, DT_MIDI, "0", "", 0, ""},
      {"Channel", DR_IN, DT_ENUM, "0", kMidiChannels, 3, "MIDI Channel"},
      {"Spare Output", DR_OUT, DT_AUDIO, "", "", 0x4C, "", false},
  });
  ug_drum_trigger t;
  ug_base* base = &t;
  // The cast goes through a ug_base pointer, so it checks the dynamic type; the trigger must be a
  // ug_notesource while still reporting that it is not a polyphonic source.
  ASSERT_NE(dynamic_cast<ug_notesource*>(base), nullptr);
  EXPECT_FALSE(t.IsPolyphonicSource());
}

TEST(MiscModulePlugs, ObsoleteTypes) {
  // The two switch versions mirror each other: the first has one "Input" and a spare output, the
  // second has one "Output" and a spare input.
  ExpectPlugTable("ug_obs_USwitch_v1", {
      {"Choice", DR_IN, DT_ENUM, "0", "1,2,3", 0, kChoiceHelp},
      {"Input", DR_IN, DT_AUDIO, "0", "", 0x200, ""},
      {"Spare Output", DR_OUT, DT_AUDIO, "", "", 0x4C, "", false},
  });
  ExpectPlugTable("ug_obs_USwitch2_v1", {
      {"Choice", DR_IN, DT_ENUM, "0", "1,2,3", 0, kChoiceHelp},
      {"Output", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Spare Input", DR_IN, DT_AUDIO, "", "", 0x24C, "", false},
  });
  // The push button's table is the shared panel-control rows followed by "Signal Out", so that
  // output must come after all of them.
  std::vector<PlugRow> pushButton = PanelControlRows();
  pushButton.push_back({"Signal Out", DR_OUT, DT_AUDIO, "", "", 0, ""});
  ExpectPlugTable("ug_obs_UPushButton", pushButton);
}

// The obsolete types keep their real behaviour: disabled, said once, silent.
TEST(MiscModulePlugs, ObsoleteTypesSayTheyAreDisabledOnce) {
  // SCOPED_TRACE puts the class name on any failure inside the loop, since all three types share
  // the same expectations.
  for (const char* cls : {"ug_obs_USwitch_v1", "ug_obs_USwitch2_v1", "ug_obs_UPushButton"}) {
    SCOPED_TRACE(cls);
    SoloRun r = RunAlone(cls);
    // Exactly one message over the whole run: the notice must not repeat once per block.
    ASSERT_EQ(r.messages.size(), 1u);
    // The message is the class name, a space, a colon, two spaces, then the notice.
    EXPECT_EQ(r.messages[0], std::string(cls) + " :  This patch contains an obsolete module, it will be disabled");
    EXPECT_EQ(r.loudest, 0.f);
    EXPECT_TRUE(r.sleeping);
  }
}

