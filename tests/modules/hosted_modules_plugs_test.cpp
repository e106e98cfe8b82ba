// Hosted VST plug-in and external module library modules: plug tables and silence until their
// processing exists.
#include <gtest/gtest.h>

#include "modules/external_modules.h"
#include "modules/hosted_plugin.h"
#include "plug_table_check.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxdecl;

TEST(HostedModulePlugs, VstPlugin) {
  ExpectPlugTable("ug_vst_plugin", {
      {"MIDI In", DR_IN, DT_MIDI, "", "", 0, "MIDI Input Plug"},
      {"Channel", DR_IN, DT_ENUM, "0", kMidiChannels, 3, "MIDI Channel"},
      {"MIDI Out", DR_OUT, DT_MIDI, "", "", 0, "MIDI Output Plug"},
      {"Signal in", DR_IN, DT_AUDIO, "0", "", 0x41, "", false},
      {"Signal Out", DR_OUT, DT_AUDIO, "", "", 0x40, "", false},
      {"ProcessReplacing Fix", DR_PARAMETER, DT_BOOL, "0", "", 0,
       "Some Plugins malfunction in 'ProcessReplacing' mode. This works around the 'bug'"},
      {"Data Alignment Fix", DR_PARAMETER, DT_BOOL, "0", "", 0,
       "Some Plugins expect audio aligned in memory. This fixes the problem (with some performance overhead)"},
      {"MIDI Automation", DR_PARAMETER, DT_BOOL, "0", "", 0,
       "Enables Automation of incoming MIDI to plugin's paramters"},
  });
}

// The audio templates make no runtime plug: the parameter plugs are the last three plugs.
TEST(HostedModulePlugs, VstPluginParametersAreItsLastPlugs) {
  ug_vst_plugin m;
  m.CreatePlugsFromDescriptors();
  ASSERT_EQ(m.PlugCount(), 6);
  EXPECT_EQ(m.GetPlug(3)->value, &m.processReplacingFix);
  EXPECT_EQ(m.GetPlug(4)->value, &m.dataAlignmentFix);
  EXPECT_EQ(m.GetPlug(5)->value, &m.midiAutomation);
}

TEST(HostedModulePlugs, UnboundExternalModuleListsTwentyPlaceholders) {
  std::vector<PlugRow> rows(ug_plugin::kPlaceholderPlugs,
                            PlugRow{"", DR_CONTAINER_IO, DT_AUDIO, "0", "", 0x44, "", false});
  ExpectPlugTable("ug_plugin", rows);
  ug_plugin m;
  m.CreatePlugsFromDescriptors();
  EXPECT_EQ(m.PlugCount(), 0);
}

// A module whose library is missing keeps its place silently (the load already told the user).
TEST(HostedModulePlugs, PlaceholdersAndPluginlessModulesAreSilentAndSleep) {
  pxtest::TestEngine e;
  ug_base* placeholder = e.add<ug_plugin>();
  ug_base* noPlugin = e.add<ug_vst_plugin>();
  e.start();
  e.run(512);
  EXPECT_TRUE(e.host.messages.empty());
  EXPECT_TRUE(placeholder->IsSleeping());
  EXPECT_TRUE(noPlugin->IsSleeping());
}
