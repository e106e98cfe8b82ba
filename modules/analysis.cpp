#include "modules/analysis.h"

#include <cstdlib>
#include <ctime>

#include "engine/runtime_catalog.h"
#include "modules/midi_automation.h"

namespace px {

void ug_scope::ListInterface(InterfaceList& l) {
  l.add(&signalA, DR_IN, DT_AUDIO, "Signal A", "0", "", IO_NO_POLYPHONY, "");
  l.add(&signalB, DR_IN, DT_AUDIO, "Signal B", "0", "", IO_NO_POLYPHONY, "");
}

void ug_freq_anal::ListInterface(InterfaceList& l) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal in", "0", "", IO_NO_POLYPHONY, "");
  l.add(&frequencyScale, DR_PARAMETER, DT_ENUM, "Frequency Scale", "1", "Linear, Log", 0, "Changes Frequency scaling");
}

void ug_volt_meter::ListInterface(InterfaceList& l) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal in", "0", "", IO_NO_POLYPHONY, "Input signal");
  l.add(&mode, DR_PARAMETER, DT_ENUM, "Mode", "0", "DC,AC RMS", 0,
        "Choose between DC Average Voltage, or AC RMS Voltage Readout");
  l.add(&updateRate, DR_PARAMETER, DT_ENUM, "Update Rate", "0", "Regular=2, Fast=5", 0,
        "Chooses how often the display is updated");
}

void ug_led::ListInterface(InterfaceList& l) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal in", "0", "", IO_NO_POLYPHONY, "Input signal");
  l.add(&threshold, DR_IN, DT_AUDIO, "Threshold", "3.333", "100, 0, 10, 0", IO_NO_POLYPHONY,
        "Voltage where light switches on");
  l.add(nullptr, DR_PARAMETER, DT_ENUM, "Appearance", "0", "LED", 0, "Not currently Used");
}

void ug_peak_meter::ListInterface(InterfaceList& l) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal in", "0", "", IO_NO_POLYPHONY, "Input signal");
  l.add(&response, DR_IN, DT_ENUM, "Response", "0", "Decibel, Linear", 0, "");
}

// Monitors name controllers from the shared table, which the first one builds.
ug_monitor::ug_monitor() { ControllerNames(); }

void ug_monitor::ListInterface(InterfaceList& l) {
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "", "", 0, "MIDI Input Plug");
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "0", "All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
        IO_AUTO_SET | IO_UNREAD, "MIDI Channel");
  l.add(&in, DR_IN, DT_AUDIO, "Signal in", "0", "", IO_NO_POLYPHONY,
        "Signal to Monitor, passed direct through to Output");
  l.add(&out, DR_OUT, DT_AUDIO, "Signal Out", "", "", 0, "");
  l.add(&printTime, DR_PARAMETER, DT_DOUBLE, "Print Time", "0", "", 0,
        "Time in seconds between debug window printouts. (0 for none");
  l.add(&printStatChanges, DR_PARAMETER, DT_BOOL, "Print Input Stat Changes", "0", "", 0,
        "Print changes in input status to debug window");
  l.add(&printTicks, DR_PARAMETER, DT_BOOL, "Print 'tick' processing", "0", "", 0,
        "Prints debug info for every processed sample (passthru routine)");
  l.add(&dispMode, DR_IN, DT_ENUM, "Disp Mode", "0", "Func List, Func Changes, In Voltage, Denormal Count", 0, "");
  l.add(&useTraceWindow, DR_PARAMETER, DT_BOOL, "Use Trace Window", "0", "", 0,
        "Sends the debug information to the debugger's trace window");
}

void UFreqResp::ListInterface(InterfaceList& l) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal in", "0", "", 0, "");
  l.add(&oscFreq, DR_OUT, DT_AUDIO, "Osc Freq", "", "", 0, "");
  l.add(&fltFreq, DR_OUT, DT_AUDIO, "Flt Freq", "", "", 0, "");
  l.add(&testPoints, DR_PARAMETER, DT_DOUBLE, "Number of test points", "20", "", 0, "");
}

void UThrasher::ListInterface(InterfaceList& l) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal in", "0", "", 0, "");
  l.add(&freq, DR_OUT, DT_AUDIO, "Freq", "", "", 0, "");
  l.add(&resonance, DR_OUT, DT_AUDIO, "Resonance", "", "", 0, "");
  l.add(&testPoints, DR_PARAMETER, DT_DOUBLE, "Number of test points", "20", "", 0, "");
}

void UThrasher::Open() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  OpenSilent(nullptr);
}

PX_REGISTER_RUNTIME(ug_scope)
PX_REGISTER_RUNTIME(ug_freq_anal)
PX_REGISTER_RUNTIME(ug_volt_meter)
PX_REGISTER_RUNTIME(ug_led)
PX_REGISTER_RUNTIME(ug_peak_meter)
PX_REGISTER_RUNTIME(ug_monitor)
PX_REGISTER_RUNTIME(UFreqResp)
PX_REGISTER_RUNTIME(UThrasher)

}  // namespace px
