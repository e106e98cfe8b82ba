// Analysis and display modules: plug tables, flags, and what opening them does.
#include <gtest/gtest.h>

#include "modules/analysis.h"
#include "plug_table_check.h"

using namespace px;
using namespace pxdecl;

// Each row lists one plug's name, direction, data type, default text, list or range text, a flags
// number and help text. Both display plugs take audio input and carry the same 0x200 flags.
TEST(AnalysisPlugs, Displays) {
  ExpectPlugTable("ug_scope", {
      {"Signal A", DR_IN, DT_AUDIO, "0", "", 0x200, ""},
      {"Signal B", DR_IN, DT_AUDIO, "0", "", 0x200, ""},
  });
  // "Frequency Scale" is the only parameter here. Its help text is the only non-empty one among
  // these display rows.
  ExpectPlugTable("ug_freq_anal", {
      {"Signal in", DR_IN, DT_AUDIO, "0", "", 0x200, ""},
      {"Frequency Scale", DR_PARAMETER, DT_ENUM, "1", "Linear, Log", 0, "Changes Frequency scaling"},
  });
}

// The three meters pair a "Signal in" audio input with their settings. Each setting is an enum,
// and its list text can name values explicitly, as "Regular=2, Fast=5" does against a default of
// "0".
TEST(AnalysisPlugs, Meters) {
  ExpectPlugTable("ug_volt_meter", {
      {"Signal in", DR_IN, DT_AUDIO, "0", "", 0x200, "Input signal"},
      {"Mode", DR_PARAMETER, DT_ENUM, "0", "DC,AC RMS", 0,
       "Choose between DC Average Voltage, or AC RMS Voltage Readout"},
      {"Update Rate", DR_PARAMETER, DT_ENUM, "0", "Regular=2, Fast=5", 0, "Chooses how often the display is updated"},
  });
  // The LED's "Threshold" is an audio input, not a parameter, so it has a voltage default and
  // range text. The "Appearance" row carries an eighth field, false, which the other rows leave
  // out.
  ExpectPlugTable("ug_led", {
      {"Signal in", DR_IN, DT_AUDIO, "0", "", 0x200, "Input signal"},
      {"Threshold", DR_IN, DT_AUDIO, "3.333", "100, 0, 10, 0", 0x200, "Voltage where light switches on"},
      {"Appearance", DR_PARAMETER, DT_ENUM, "0", "LED", 0, "Not currently Used", false},
  });
  // Unlike the volt meter's "Mode", the peak meter's "Response" enum is an input plug (DR_IN), not
  // a parameter.
  ExpectPlugTable("ug_peak_meter", {
      {"Signal in", DR_IN, DT_AUDIO, "0", "", 0x200, "Input signal"},
      {"Response", DR_IN, DT_ENUM, "0", "Decibel, Linear", 0, ""},
  });
}

TEST(AnalysisPlugs, Monitor) {
  // The monitor's MIDI "Channel" plug takes its list from kMidiChannels and is the only row here
  // with flags 3. "Disp Mode" is an input, although it sits among parameters.
  ExpectPlugTable("ug_monitor", {
      {"MIDI In", DR_IN, DT_MIDI, "", "", 0, "MIDI Input Plug"},
      {"Channel", DR_IN, DT_ENUM, "0", kMidiChannels, 3, "MIDI Channel"},
      {"Signal in", DR_IN, DT_AUDIO, "0", "", 0x200, "Signal to Monitor, passed direct through to Output"},
      {"Signal Out", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Print Time", DR_PARAMETER, DT_DOUBLE, "0", "", 0,
       "Time in seconds between debug window printouts. (0 for none"},
      {"Print Input Stat Changes", DR_PARAMETER, DT_BOOL, "0", "", 0, "Print changes in input status to debug window"},
      {"Print 'tick' processing", DR_PARAMETER, DT_BOOL, "0", "", 0,
       "Prints debug info for every processed sample (passthru routine)"},
      {"Disp Mode", DR_IN, DT_ENUM, "0", "Func List, Func Changes, In Voltage, Denormal Count", 0, ""},
      {"Use Trace Window", DR_PARAMETER, DT_BOOL, "0", "", 0,
       "Sends the debug information to the debugger's trace window"},
  });
}

TEST(AnalysisPlugs, TestModules) {
  // Both test modules have the same shape: one input with flags 1 instead of 0x200, two audio
  // outputs, and a "Number of test points" parameter defaulting to 20.
  ExpectPlugTable("UFreqResp", {
      {"Signal in", DR_IN, DT_AUDIO, "0", "", 1, ""},
      {"Osc Freq", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Flt Freq", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Number of test points", DR_PARAMETER, DT_DOUBLE, "20", "", 0, ""},
  });
  ExpectPlugTable("UThrasher", {
      {"Signal in", DR_IN, DT_AUDIO, "0", "", 1, ""},
      {"Freq", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Resonance", DR_OUT, DT_AUDIO, "", "", 0, ""},
      {"Number of test points", DR_PARAMETER, DT_DOUBLE, "20", "", 0, ""},
  });
}

// Meters and displays stop polyphony (0x40) and carry 0x2; the monitor and the test modules do not.
TEST(AnalysisPlugs, DisplayFlags) {
  // Each case pairs a module with whether it should carry the display flags.
  struct Case {
    ug_base* m;
    bool display;
  };
  // The modules are only constructed, never opened, so these flags must already be set by their
  // constructors.
  ug_scope scope;
  ug_freq_anal analyser;
  ug_volt_meter volts;
  ug_led led;
  ug_peak_meter peak;
  ug_monitor monitor;
  UFreqResp response;
  UThrasher thrasher;
  for (const Case& c : {Case{&scope, true}, Case{&analyser, true}, Case{&volts, true}, Case{&led, true},
                        Case{&peak, true}, Case{&monitor, false}, Case{&response, false}, Case{&thrasher, false}}) {
    SCOPED_TRACE(c.m->ClassName());
    // For non-display modules this demands that neither bit is set. For display modules it only
    // demands that one is, and the next check tightens that to both.
    EXPECT_EQ((c.m->flags & (UGF_MONOPHONIC_ONLY | 0x2)) != 0, c.display);
    if (c.display) {
      EXPECT_EQ(c.m->flags & (UGF_MONOPHONIC_ONLY | 0x2), UGF_MONOPHONIC_ONLY | 0x2);
    }
  }
  // The cast goes down from ug_base, so a non-null result means the peak meter is itself a ug_led.
  EXPECT_NE(dynamic_cast<ug_led*>(static_cast<ug_base*>(&peak)), nullptr);
}

// The test modules do nothing in this program, and that is no fault to report.
TEST(AnalysisPlugs, TestModulesAreQuietWithoutAMessage) {
  // RunAlone runs one class with nothing else. Each test module must raise no message and leave
  // both of its outputs (the count of 2 probed) at exactly zero. It must also end asleep.
  for (const char* cls : {"UFreqResp", "UThrasher"}) {
    SCOPED_TRACE(cls);
    SoloRun r = RunAlone(cls);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.outputsProbed, 2);
    EXPECT_EQ(r.loudest, 0.f);
    EXPECT_TRUE(r.sleeping);
  }
}
