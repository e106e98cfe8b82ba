// Control-module families declared before their processing: the waveshaper and the pattern
// sequencer list their own plugs (none of the common control plugs but "Ignore Program Change").
#include <gtest/gtest.h>

#include "modules/control_sources.h"
#include "modules/sequencers.h"
#include "modules/waveshapers.h"
#include "plug_table_check.h"

using namespace px;
using namespace pxdecl;

TEST(ControlModulePlugs, WaveShaper) {
  ExpectPlugTable("ug_wave_shaper", {
      {"Signal In", DR_IN, DT_AUDIO, "0", "", 1, ""},
      {"Signal Out", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Ignore Program Change", DR_PARAMETER, DT_BOOL, "0", "", 0,
       "Prevents this control responding to patch changes from 'Patch Select' module"},
  });
}

TEST(ControlModulePlugs, StepSequencer) {
  ExpectPlugTable("ug_step_sequencer", {
      {"Channel", DR_IN, DT_ENUM, "0", kMidiChannels, 3, "MIDI Channel"},
      {"MIDI In", DR_IN, DT_MIDI, "0", "", 0, "Used to Sync tempo to an external MIDI clock source."},
      {"Ignore Program Change", DR_PARAMETER, DT_BOOL, "0", "", 0,
       "Prevents this responding to patch changes from 'Patch Select' module"},
      {"MIDI Out", DR_OUT, DT_MIDI, "", "", 0, "Connect this to a Synth.  Also outputs MIDI time sync info."},
      {"Sync", DR_PARAMETER, DT_ENUM, "0", "Internal,MIDI In", 0,
       "Synchronise Timing to MIDI Input, or Self-Generate Timing"},
  });
}

// "Ignore Program Change" is the control base's own flag, which patch changes consult.
TEST(ControlModulePlugs, IgnoreProgramChangeBindsTheControlFlag) {
  ug_wave_shaper shaper;
  ug_step_sequencer sequencer;
  for (ug_control* c : {static_cast<ug_control*>(&shaper), static_cast<ug_control*>(&sequencer)}) {
    SCOPED_TRACE(c->ClassName());
    c->CreatePlugsFromDescriptors();
    UPlug* p = c->FindPlug("Ignore Program Change");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value, static_cast<void*>(&c->ignoreProgramChange));
  }
}

