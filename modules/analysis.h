// Analysis and display modules: they measure a signal on the audio thread and hand a small result to
// their panel control. Also the two test modules that do nothing in a plug-in.
#pragma once
#include "engine/ug_base.h"
#include "modules/silent_module.h"

namespace px {

// The meters and displays only observe: polyphony stops at them.
inline constexpr std::uint32_t kDisplayModuleFlags = UGF_MONOPHONIC_ONLY | UGF_DISPLAY;

// "Scope": captures two traces, triggered on a rising zero crossing of "Signal A".
class ug_scope : public ProcessingPending<ug_base> {
 public:
  ug_scope() { flags |= kDisplayModuleFlags; }
  PX_UG_CREATE(ug_scope)
  void ListInterface(InterfaceList& l) override;

  float* signalA = nullptr;
  float* signalB = nullptr;
};

// "Freq Analyser": a 1024-point spectrum in decibels.
class ug_freq_anal : public ProcessingPending<ug_base> {
 public:
  ug_freq_anal() { flags |= kDisplayModuleFlags; }
  PX_UG_CREATE(ug_freq_anal)
  void ListInterface(InterfaceList& l) override;

  float* in = nullptr;
  short frequencyScale = 1;  // read by the display only
};

// "Volt Meter": a running DC average or AC mean square.
class ug_volt_meter : public ProcessingPending<ug_base> {
 public:
  ug_volt_meter() { flags |= kDisplayModuleFlags; }
  PX_UG_CREATE(ug_volt_meter)
  void ListInterface(InterfaceList& l) override;

  float* in = nullptr;
  short mode = 0;
  short updateRate = 0;
};

// "LED Indicator": lit when the input exceeded the threshold during the last sixth of a second.
class ug_led : public ProcessingPending<ug_base> {
 public:
  ug_led() { flags |= kDisplayModuleFlags; }
  PX_UG_CREATE(ug_led)
  void ListInterface(InterfaceList& l) override;

  float* in = nullptr;
  float* threshold = nullptr;
};

// "Peak Meter": the LED in peak mode, a meter position with limited fall-back.
class ug_peak_meter : public ug_led {
 public:
  PX_UG_CREATE(ug_peak_meter)
  void ListInterface(InterfaceList& l) override;

  short response = 0;
};

// "Monitor": passes a signal through and prints diagnostic lines.
class ug_monitor : public ProcessingPending<ug_base> {
 public:
  ug_monitor();
  PX_UG_CREATE(ug_monitor)
  void ListInterface(InterfaceList& l) override;

  midi_input midiIn;
  short channel = 0;
  float* in = nullptr;
  float* out = nullptr;
  double printTime = 0.0;
  bool printStatChanges = false;
  bool printTicks = false;  // no effect
  short dispMode = 0;
  bool useTraceWindow = false;  // no effect
};

// "Freq Response Test": a test module that does nothing in this program.
class UFreqResp : public SilentModule<ug_base> {
 public:
  PX_UG_CREATE(UFreqResp)
  void ListInterface(InterfaceList& l) override;
  void Open() override { OpenSilent(nullptr); }

  float* in = nullptr;
  float* oscFreq = nullptr;
  float* fltFreq = nullptr;
  double testPoints = 20.0;
};

// "Thrasher": a test module that does nothing in this program but seed the random generator.
class UThrasher : public SilentModule<ug_base> {
 public:
  PX_UG_CREATE(UThrasher)
  void ListInterface(InterfaceList& l) override;
  void Open() override;

  float* in = nullptr;
  float* freq = nullptr;
  float* resonance = nullptr;
  double testPoints = 20.0;
};

}  // namespace px
