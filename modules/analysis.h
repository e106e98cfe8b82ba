// Analysis and display modules: they measure a signal on the audio thread and hand a small result to
// their panel control through the objects of engine/display_link.h, then ask for a refresh. Measuring
// stops once the input is constant and the result no longer changes. Also the two test modules that
// do nothing in a plug-in.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/console_feed.h"
#include "engine/display_link.h"
#include "engine/ug_base.h"
#include "modules/fft.h"
#include "modules/silent_module.h"

namespace px {

// The meters and displays only observe: polyphony stops at them.
inline constexpr std::uint32_t kDisplayModuleFlags = UGF_MONOPHONIC_ONLY | UGF_DISPLAY;

// Base of the measuring modules: where results go, and the refresh request after each.
class ug_display : public ug_base, public DisplaySource {
 public:
  ug_display() { flags |= kDisplayModuleFlags; }
  void BindDisplay(const DisplayLink& l) override { link_ = l; }
  const DisplayLink& Link() const { return link_; }

 protected:
  void RequestRefresh();
  DisplayLink link_;
};

// "Scope": 102 samples of both inputs per capture, triggered on a rising zero crossing of "Signal A"
// or free-running after a third of a second without one. A capture that starts while the display
// has not taken the last one is counted but not stored.
class ug_scope : public ug_display {
 public:
  enum { kSignalA, kSignalB };
  enum class Phase { Capturing, Arming, Triggered, Settled };

  PX_UG_CREATE(ug_scope)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void Process(int offset, int n);

  Phase CurrentPhase() const { return phase_; }

  float* signalA = nullptr;
  float* signalB = nullptr;

 private:
  void StartCapture();
  void StartTriggered(std::uint32_t time);
  // Samples before the capture starts again without a trigger: trunc(sample rate) / 3.
  int Timeout() const;

  Phase phase_ = Phase::Capturing;
  int captured_ = 0;
  int timeLeft_ = 0;
  bool dry_ = false;          // counting only: the display still has the last capture
  bool constant_ = false;     // both inputs stayed constant for the whole capture
  bool stateError_ = false;
  int stateA_ = ST_STOP;
  int stateB_ = ST_STOP;
  std::uint32_t changeA_ = 0;  // time of the last state change of "Signal A"
  float lastA_ = 0.f;          // the last sample of "Signal A" seen
};

// "Freq Analyser": 1024-sample blocks through the sine-squared window and a real FFT; magnitudes
// become 528 logarithmic display columns and a smoothed 512-point list, in decibels. After each
// analysis the module waits until the display took the result.
class ug_freq_anal : public ug_display {
 public:
  static constexpr std::size_t kBlock = kAnalyserFftSize;
  static constexpr std::size_t kBins = kAnalyserFftSize / 2 + 1;

  PX_UG_CREATE(ug_freq_anal)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void Process(int offset, int n);
  // The analysis of a full block: magnitudes, columns, the smoothed list.
  void Analyse();

  const std::array<float, kSpectrumColumns>& Columns() const { return columns_; }
  const std::array<float, kSpectrumLinearUsed>& Linear() const { return linear_; }

  float* in = nullptr;
  short frequencyScale = 1;  // read by the display only

 private:
  void ComputeColumnEdges();
  void Publish();

  WindowedSpectrum spectrum_;
  std::array<float, kBlock> block_{};
  std::array<float, kBins> magnitudes_{};
  std::array<double, kSpectrumColumns> lowEdge_{}, highEdge_{};  // bin positions
  std::array<float, kSpectrumColumns> columns_{};
  std::array<float, kSpectrumLinearUsed> linear_{};
  std::array<float, kSpectrumLinearUsed> binDb_{};  // the last block's own list
  std::size_t collected_ = 0;
  bool waiting_ = false;   // a result is out; the display has not taken it yet
  bool constant_ = false;  // the input stayed constant for the whole block
  int inState_ = ST_STOP;
};

// The integral of the linearly interpolated magnitudes m[0 .. 512] between bin positions a <= b
// (both within 0 ... 512): trapezoids between whole bins plus the pieces at both ends.
double SpectrumIntegral(const float* m, double a, double b);

// Base of the meters: a self-scheduled update every trunc(sample rate) / rate samples while the
// input changes or the result moves; a change of the input's stream state starts it again.
class ug_meter : public ug_display {
 public:
  void Open() override;
  bool Updating() const { return updating_; }
  float Shown() const { return shown_; }

 protected:
  virtual int UpdatesPerSecond() const = 0;
  // The update at its sample; returns whether the meter goes on updating.
  virtual bool Update() = 0;
  void RunUpdate();
  void ScheduleUpdate(std::uint32_t time);
  // Starts updating (from the next period) when it had stopped.
  void Restart();
  // Sets the shown value; the display learns of a change.
  bool Show(float v);

  float shown_ = -1.f;
  bool updating_ = false;
  // The update at Open comes before the inputs' sources said whether they stream: it notes no state.
  bool firstUpdate_ = false;
};

// "Volt Meter": a running average over about 1000 samples of the input (DC) or of its square (AC
// RMS: the display takes the root), shown two or five times a second.
class ug_volt_meter : public ug_meter {
 public:
  enum { kSignalIn, kMode, kUpdateRate };

  PX_UG_CREATE(ug_volt_meter)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void Measure(int offset, int n);

  float Average() const { return static_cast<float>(average_); }

  float* in = nullptr;
  short mode = 0;        // 0 DC, 1 AC RMS
  short updateRate = 0;  // updates per second: 2 or 5 (0 counts as 2)

 protected:
  int UpdatesPerSecond() const override { return updateRate == 5 ? 5 : 2; }
  bool Update() override;

 private:
  double average_ = 0.0;
  int inState_ = ST_STOP;
  bool wasConstant_ = false;  // the input was constant at the last update
};

// "LED Indicator": 100 as soon as a sample exceeds the "Threshold" sample beside it, shown at once;
// each update (six a second) shows what was measured since the one before and starts again from 0.
class ug_led : public ug_meter {
 public:
  enum { kSignalIn, kThreshold };

  PX_UG_CREATE(ug_led)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void Compare(int offset, int n);

  float* in = nullptr;
  float* threshold = nullptr;

 protected:
  int UpdatesPerSecond() const override { return 6; }
  bool Update() override;
  bool InputsConstant() const { return inState_ != ST_RUN && thresholdState_ != ST_RUN; }

  float measured_ = 0.f;
  bool comparing_ = true;
  int inState_ = ST_STOP;
  int thresholdState_ = ST_STOP;
  bool wasConstant_ = false;
};

// "Peak Meter": the LED in peak mode. The largest sample since the last update becomes a position
// 0 ... 100 (linear, or 90 at a 5 V peak on the decibel scale) that rises at once and falls by at
// most 20 per update.
class ug_peak_meter : public ug_led {
 public:
  static constexpr float kMaxFall = 20.f;

  PX_UG_CREATE(ug_peak_meter)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void Track(int offset, int n);
  // The meter position of a peak (engine units) on the scale "Response" chooses, within 0 ... 100.
  float Target(float peak) const;

  short response = 0;  // 0 decibel, 1 linear

 protected:
  bool Update() override;
};

// The monitor's line for one MIDI message (status | data1 << 8 | data2 << 16), without a newline.
// Returns the length written into buf (cut to size - 1).
std::size_t FormatMidiLine(std::int32_t word, char* buf, std::size_t size);

// "Monitor": passes "Signal in" through to "Signal Out" and prints diagnostic lines: MIDI messages of
// its channel, the input's stream-state changes, and every "Print Time" seconds the input voltage or
// the count of denormal samples passed.
class ug_monitor : public ug_base, public ConsoleWriter {
 public:
  enum { kMidiIn, kChannel, kSignalIn, kSignalOut, kPrintTime, kPrintStatChanges, kPrintTicks, kDispMode, kUseTrace };
  enum DispMode : short { kFuncList = 0, kFuncChanges = 1, kInVoltage = 2, kDenormalCount = 3 };

  ug_monitor();
  PX_UG_CREATE(ug_monitor)
  ug_base* Clone() override;
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void RunBlock(int n) override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void BindConsole(ConsoleFeed* f) override { feed_ = f; }
  void PassRun(int offset, int n);
  void PassSettled(int offset, int n);
  void Print();

  int Denormals() const { return denormals_; }

  midi_input midiIn;
  short channel = 0;  // -1: every channel
  float* in = nullptr;
  float* out = nullptr;
  double printTime = 0.0;
  bool printStatChanges = false;
  bool printTicks = false;  // no effect
  short dispMode = 0;
  bool useTraceWindow = false;  // no effect

 private:
  void Line(const char* text);
  void SchedulePrint();

  ConsoleFeed* feed_ = nullptr;
  int inState_ = ST_STOP;
  float settled_ = 0.f;
  int denormals_ = 0;
  int printedDenormals_ = -1;
  float printedVolts_ = 0.f;
  bool printedAny_ = false;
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

// "Thrasher": a test module that does nothing in this program.
class UThrasher : public SilentModule<ug_base> {
 public:
  PX_UG_CREATE(UThrasher)
  void ListInterface(InterfaceList& l) override;
  void Open() override { OpenSilent(nullptr); }

  float* in = nullptr;
  float* freq = nullptr;
  float* resonance = nullptr;
  double testPoints = 20.0;
};

}  // namespace px
