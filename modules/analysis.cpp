/*
 * Implements the measuring and display modules: the scope, the spectrum analyser, the volt meter,
 * the LED, the peak meter and the monitor, plus the plug lists of two test modules. Each module
 * picks its per-sample routine with SetProcessFunction and switches to ug_base::SleepIfIdle once
 * its result can no longer change. Results go into the frames or atomic value behind link_, and
 * RequestRefresh then asks the host to redraw the bound listener. The meters share ug_meter's
 * cycle: Open schedules RunUpdate at the current sample, each RunUpdate schedules the next until
 * Update returns false, and a later stream-state change calls Restart. The monitor copies its
 * input to its output and writes diagnostic lines to a shared console feed.
 */
#include "modules/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/audio_master.h"
#include "engine/runtime_catalog.h"
#include "modules/midi_automation.h"
#include "modules/signal_helpers.h"

namespace px {

PX_REGISTER_RUNTIME(ug_scope)
PX_REGISTER_RUNTIME(ug_freq_anal)
PX_REGISTER_RUNTIME(ug_volt_meter)
PX_REGISTER_RUNTIME(ug_led)
PX_REGISTER_RUNTIME(ug_peak_meter)
PX_REGISTER_RUNTIME(ug_monitor)
PX_REGISTER_RUNTIME(UFreqResp)
PX_REGISTER_RUNTIME(UThrasher)

namespace {

// Does nothing unless a listener is bound and the module has a master with a host, so unbound
// modules can still publish results.
void RefreshListener(ug_base* m, const DisplayLink& link) {
  if (link.listener && m->master && m->master->host) m->master->host->RequestRefresh(link.listener);
}

}  // namespace

void ug_display::RequestRefresh() { RefreshListener(this, link_); }

// ---------------------------------------------------------------------------------------------
// Scope

void ug_scope::ListInterface(InterfaceList& l) {
  l.add(&signalA, DR_IN, DT_AUDIO, "Signal A", "0", "", IO_NO_POLYPHONY, "");
  l.add(&signalB, DR_IN, DT_AUDIO, "Signal B", "0", "", IO_NO_POLYPHONY, "");
}

// At 44100 Hz this gives 14700 samples; a fractional rate is truncated before the division.
int ug_scope::Timeout() const { return static_cast<int>(SampleRate()) / 3; }

void ug_scope::Open() {
  ug_base::Open();
  // Without a display there is nothing to capture for.
  if (!link_.scope) {
    phase_ = Phase::Settled;
    SetProcessFunction(&ug_base::SleepIfIdle);
    return;
  }
  StartCapture();
  SetProcessFunction(&ug_scope::Process);
}

// dry_ is sampled once, at the start of the capture: if the display still has the previous frame
// unread, this capture only counts samples and is neither stored nor published.
void ug_scope::StartCapture() {
  phase_ = Phase::Capturing;
  captured_ = 0;
  dry_ = link_.scope->Unread();
  constant_ = stateA_ != ST_RUN && stateB_ != ST_RUN;
  stateError_ = false;
}

void ug_scope::StartTriggered(std::uint32_t time) {
  StartCapture();
  // A constant input changes only at the sample its state change names: a crossing anywhere else
  // comes from a source that breaks the stream-state rules.
  stateError_ = GetPlug(kSignalA)->state == ST_STOP && time != changeA_;
}

// Only "Signal A" records a change time, because StartTriggered checks crossings against that plug
// alone.
void ug_scope::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  if (c->destination == GetPlug(kSignalA)) {
    stateA_ = state;
    changeA_ = time;
  } else {
    stateB_ = state;
  }
  // The input has just changed, so the capture in progress no longer shows constant inputs and
  // must not end in Settled.
  constant_ = false;
  if (phase_ == Phase::Settled && link_.scope) {
    // A step up from 0 V or below is a crossing of its own.
    phase_ = lastA_ > 0.f ? Phase::Arming : Phase::Triggered;
    timeLeft_ = Timeout();
    SetProcessFunction(&ug_scope::Process);
  }
}

void ug_scope::Process(int offset, int n) {
  // Taken before the phase loop, so a later state change sees the level at which "Signal A" left
  // this block.
  if (n > 0) lastA_ = signalA[offset + n - 1];
  int i = 0;
  while (i < n) {
    const float* a = signalA + offset;
    switch (phase_) {
      case Phase::Capturing: {
        // A copy is capped both by the samples left in this call and by the room left in the
        // capture: with 102 samples per capture, 90 already captured and a 64-sample block, 12 are
        // copied and the loop goes on with the other 52.
        const int k = std::min(n - i, static_cast<int>(kScopeSamples) - captured_);
        if (!dry_) {
          ScopeFrame& f = link_.scope->Back();
          std::memcpy(f.traces.data() + captured_, a + i, sizeof(float) * static_cast<std::size_t>(k));
          // Trace B is stored in the same array, starting kScopeTraceStride floats after trace A.
          std::memcpy(f.traces.data() + kScopeTraceStride + captured_, signalB + offset + i,
                      sizeof(float) * static_cast<std::size_t>(k));
        }
        captured_ += k;
        i += k;
        // An unfinished capture leaves the switch with i == n, which ends the loop; the next block
        // continues filling.
        if (captured_ < static_cast<int>(kScopeSamples)) break;
        if (!dry_) {
          link_.scope->Back().inputStateError = stateError_;
          link_.scope->Publish();
          RequestRefresh();
          // The same constant inputs would give the same capture again.
          if (constant_) {
            phase_ = Phase::Settled;
            SetProcessFunction(&ug_base::SleepIfIdle);
            return;
          }
        }
        // A dry capture skips publishing and goes straight to waiting for the next trigger, so the
        // display is offered a capture as soon as it has read the last one.
        phase_ = Phase::Arming;
        timeLeft_ = Timeout();
        break;
      }
      case Phase::Arming:
      case Phase::Triggered: {
        const bool arming = phase_ == Phase::Arming;
        for (; i < n; ++i) {
          // timeLeft_ falls once per sample examined; when it runs out the capture starts at this
          // sample without a trigger.
          if (timeLeft_-- <= 0) {
            StartCapture();  // free-running
            break;
          }
          // Arming waits for a sample that is not above 0 (NaN counts), Triggered for one above 0;
          // together they find a rising crossing.
          if (arming ? !(a[i] > 0.f) : a[i] > 0.f) {
            if (arming) {
              phase_ = Phase::Triggered;
              // The sample that armed is used up; in the triggered branch i is not advanced, so
              // the crossing sample becomes the first captured sample.
              ++i;
            } else {
              // The absolute sample time of the crossing, compared with changeA_ to detect a
              // crossing outside a state change.
              StartTriggered(clock + static_cast<std::uint32_t>(i));
            }
            break;
          }
        }
        break;
      }
      // No capture is pending: the rest of the block is ignored until OnPlugStateChange wakes the
      // module.
      case Phase::Settled: return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Freq Analyser

namespace {
constexpr double kLowestFrequency = 10.0;  // Hz, the centre of column 0
// Columns cover 11 octaves upward from 10 Hz, that is up to 20480 Hz.
constexpr double kOctaves = 11.0;
constexpr float kColumnScale = 0.1025390625f;
constexpr float kLinearScale = 0.008398438f;
constexpr float kMagnitudeFloor = 1e-11f;
constexpr float kSettledDb = 0.01f;  // a smoothed list this close to a constant input's spectrum is final

// Power in decibels; the floor keeps log10 finite for zero or tiny magnitudes, so silence gives
// 10·log10(1e-11·scale) instead of minus infinity.
float Decibels(double v, float scale) {
  return static_cast<float>(10.0 * std::log10(std::max(v, static_cast<double>(kMagnitudeFloor)) * scale));
}
}  // namespace

void ug_freq_anal::ListInterface(InterfaceList& l) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal in", "0", "", IO_NO_POLYPHONY, "");
  l.add(&frequencyScale, DR_PARAMETER, DT_ENUM, "Frequency Scale", "1", "Linear, Log", 0, "Changes Frequency scaling");
}

// Column j is centred 11·j/528 octaves above 10 Hz and spans half a step each side, turned into
// bin positions by kBlock / sample rate plus half a bin. At 48000 Hz column 0's low edge is
// 10·2^(−11/1056)·1024/48000 + 0.5 ≈ 0.71. High edges are capped at the last bin.
void ug_freq_anal::ComputeColumnEdges() {
  const double step = kOctaves / static_cast<double>(kSpectrumColumns);
  const double toBin = static_cast<double>(kBlock) / SampleRate();
  for (std::size_t j = 0; j < kSpectrumColumns; ++j) {
    const double centre = static_cast<double>(j) * step;
    lowEdge_[j] = kLowestFrequency * std::exp2(centre - step / 2) * toBin + 0.5;
    highEdge_[j] = std::min(kLowestFrequency * std::exp2(centre + step / 2) * toBin + 0.5,
                            static_cast<double>(kBins - 1));
  }
}

void ug_freq_anal::Open() {
  ug_base::Open();
  ComputeColumnEdges();
  // The smoothed list rises from the display floor, not from 0 dB.
  linear_.fill(kSpectrumFloorDb);
  collected_ = 0;
  waiting_ = false;
  constant_ = inState_ != ST_RUN;
  SetProcessFunction(link_.spectrum ? static_cast<ProcessFn>(&ug_freq_anal::Process) : &ug_base::SleepIfIdle);
}

// Only the audio input plug matters. A sleeping module is woken with an empty block, and holds off
// while the display still has an unread result.
void ug_freq_anal::OnPlugStateChange(std::uint32_t, UConnection* c, int state) {
  if (c->destination != GetPlug(0)) return;
  inState_ = state;
  constant_ = false;
  if (link_.spectrum && ProcessFunction() != static_cast<ProcessFn>(&ug_freq_anal::Process)) {
    collected_ = 0;
    waiting_ = link_.spectrum->Unread();
    SetProcessFunction(&ug_freq_anal::Process);
  }
}

void ug_freq_anal::Process(int offset, int n) {
  // While a result is unread, whole blocks are dropped. The next block starts with this call's
  // samples, and constant_ is judged afresh for it.
  if (waiting_) {
    if (link_.spectrum->Unread()) return;
    waiting_ = false;
    collected_ = 0;
    constant_ = inState_ != ST_RUN;
  }
  // Samples beyond a full block are discarded, because a full block sets waiting_: with 1000
  // collected and n = 64, 24 are copied and 40 are dropped.
  const std::size_t k = std::min(static_cast<std::size_t>(n), kBlock - collected_);
  std::memcpy(block_.data() + collected_, in + offset, sizeof(float) * k);
  collected_ += k;
  if (collected_ < kBlock) return;

  // A constant input gives the same spectrum every time: once the smoothed list is within sight of
  // it, the list becomes that spectrum, the result is final and the module sleeps.
  Analyse();
  // Settles only if the input stayed constant for the whole block and every smoothed bin is within
  // 0.01 dB of this block's value. The snapped list is published once more before the module
  // sleeps.
  bool settled = constant_;
  for (std::size_t b = 0; settled && b < kSpectrumLinearUsed; ++b)
    settled = std::fabs(linear_[b] - binDb_[b]) < kSettledDb;
  if (settled) linear_ = binDb_;
  Publish();
  waiting_ = true;
  if (settled) SetProcessFunction(&ug_base::SleepIfIdle);
}

void ug_freq_anal::Analyse() {
  spectrum_.magnitudes(block_.data(), magnitudes_.data());
  const float* m = magnitudes_.data();
  const double top = static_cast<double>(kBins - 1);
  for (std::size_t j = 0; j < kSpectrumColumns; ++j) {
    const double lo = lowEdge_[j];
    // A column starting beyond the last bin lies above the analysed range and gets 0. The max
    // keeps b ≥ a, as SpectrumIntegral requires.
    const double v = lo > top ? 0.0 : SpectrumIntegral(m, lo, std::max(lo, highEdge_[j]));
    columns_[j] = Decibels(v, kColumnScale);
  }
  for (std::size_t b = 0; b < kSpectrumLinearUsed; ++b) {
    binDb_[b] = Decibels(m[b], kLinearScale);
    // One-pole smoothing with three quarters of the old value: old −100 dB and new −60 dB give −90
    // dB.
    linear_[b] = (3.f * linear_[b] + binDb_[b]) / 4.f;
  }
}

void ug_freq_anal::Publish() {
  // The result is written into the back frame and then published; the display reads only published
  // frames.
  SpectrumFrame& f = link_.spectrum->Back();
  std::copy(columns_.begin(), columns_.end(), f.columns.begin());
  std::copy(linear_.begin(), linear_.end(), f.linear.begin());
  link_.spectrum->Publish();
  RequestRefresh();
}

double SpectrumIntegral(const float* m, double a, double b) {
  constexpr int kTop = static_cast<int>(ug_freq_anal::kBins) - 1;
  auto at = [m](double p) {
    const int k = static_cast<int>(p);
    if (k >= kTop) return static_cast<double>(m[kTop]);
    return m[k] + (p - k) * (static_cast<double>(m[k + 1]) - m[k]);
  };
  const int ka = static_cast<int>(a);
  const int kb = static_cast<int>(b);
  if (ka == kb || ka >= kTop) return (b - a) * at((a + b) / 2);
  double sum = (ka + 1 - a) * (at(a) + m[ka + 1]) / 2;
  for (int k = ka + 1; k < kb; ++k) sum += (static_cast<double>(m[k]) + m[k + 1]) / 2;
  // When b lies at the last bin the end piece has zero width and is skipped, which also avoids
  // reading past m[512].
  if (kb < kTop) sum += (b - kb) * (m[kb] + at(b)) / 2;
  return sum;
}

// ---------------------------------------------------------------------------------------------
// Meters

void ug_meter::Open() {
  ug_base::Open();
  shown_ = -1.f;  // the first update always shows
  updating_ = true;
  firstUpdate_ = true;
  // The first update runs at the current sample, before any input has streamed.
  ScheduleUpdate(clock);
}

void ug_meter::ScheduleUpdate(std::uint32_t time) { RunFunctionAt(time, &ug_meter::RunUpdate); }

void ug_meter::RunUpdate() {
  if (!updating_) return;
  const bool goOn = Update();
  firstUpdate_ = false;
  if (goOn) {
    // The period is trunc(sample rate) / rate with at least 1 sample: 44100 Hz at 2 updates a
    // second gives 22050 samples.
    ScheduleUpdate(clock + static_cast<std::uint32_t>(std::max(1, static_cast<int>(SampleRate()) / UpdatesPerSecond())));
  } else {
    updating_ = false;
    SetProcessFunction(&ug_base::SleepIfIdle);
  }
}

void ug_meter::Restart() {
  // Avoids a second chain of scheduled updates while one is running, and does nothing before Open.
  if (updating_ || !(flags & UGF_OPEN)) return;
  updating_ = true;
  ScheduleUpdate(clock + static_cast<std::uint32_t>(std::max(1, static_cast<int>(SampleRate()) / UpdatesPerSecond())));
}

bool ug_meter::Show(float v) {
  // An unchanged value neither stores nor asks for a refresh, and the false result lets Update
  // decide to stop.
  if (v == shown_) return false;
  shown_ = v;
  // Stored atomically with release ordering, because the display reads it from another thread.
  if (link_.meter) link_.meter->store(v, std::memory_order_release);
  RequestRefresh();
  return true;
}

// ---- Volt Meter ----

namespace {
// The block formula keeps its weight on the old average only for blocks shorter than the average.
constexpr int kAverageLength = 1000;
// Each step moves the average by k/1000 of the gap: a 250-sample step of a constant x gives (250·x
// + 750·old)/1000, a quarter of the way to x.
constexpr int kLongestStretch = 250;
}  // namespace

void ug_volt_meter::ListInterface(InterfaceList& l) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal in", "0", "", IO_NO_POLYPHONY, "Input signal");
  l.add(&mode, DR_PARAMETER, DT_ENUM, "Mode", "0", "DC,AC RMS", 0,
        "Choose between DC Average Voltage, or AC RMS Voltage Readout");
  l.add(&updateRate, DR_PARAMETER, DT_ENUM, "Update Rate", "0", "Regular=2, Fast=5", 0,
        "Chooses how often the display is updated");
}

void ug_volt_meter::Open() {
  ug_meter::Open();
  average_ = 0.0;
  wasConstant_ = false;
  SetProcessFunction(&ug_volt_meter::Measure);
}

// Stopping only records the state: the running average keeps moving toward the held value. A mode
// change, which comes through another plug, always measures and updates again.
void ug_volt_meter::OnPlugStateChange(std::uint32_t, UConnection* c, int state) {
  if (c->destination == GetPlug(kSignalIn)) {
    inState_ = state;
    if (state == ST_STOP) return;
  }
  // A changed input or mode: measure again, and update again if the updates had stopped.
  if (!updating_) SetProcessFunction(&ug_volt_meter::Measure);
  Restart();
}

void ug_volt_meter::Measure(int offset, int n) {
  const bool squares = mode == 1;
  const bool constant = inState_ != ST_RUN;
  while (n > 0) {
    const int k = std::min(n, kLongestStretch);
    double sum = 0;
    if (constant) {
      const double x = in[offset];
      // A non-streaming input holds one value, so the first sample stands for all k.
      sum = k * (squares ? x * x : x);
    } else {
      for (int i = 0; i < k; ++i) {
        const double x = in[offset + i];
        sum += squares ? x * x : x;
      }
    }
    // Kept in double: a float average stalls a few steps short of a constant input, where each block's
    // move rounds away; in double it comes close enough to read as exactly that input.
    average_ = (sum + (kAverageLength - k) * average_) / kAverageLength;
    offset += k;
    n -= k;
  }
}

bool ug_volt_meter::Update() {
  // Updating stops only when the shown value did not change and the input was already constant at
  // the previous update, so a settling average gets at least one more look.
  const bool changed = Show(static_cast<float>(average_));
  const bool goOn = changed || !wasConstant_;
  // firstUpdate_ keeps the update at Open from counting as constant, because stream states are not
  // yet known then.
  wasConstant_ = !firstUpdate_ && inState_ != ST_RUN;
  return goOn;
}

// ---- LED Indicator ----

void ug_led::ListInterface(InterfaceList& l) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal in", "0", "", IO_NO_POLYPHONY, "Input signal");
  l.add(&threshold, DR_IN, DT_AUDIO, "Threshold", "3.333", "100, 0, 10, 0", IO_NO_POLYPHONY,
        "Voltage where light switches on");
  // The parameter is listed with no storage, so its value is not kept.
  l.add(nullptr, DR_PARAMETER, DT_ENUM, "Appearance", "0", "LED", 0, "Not currently Used");
}

void ug_led::Open() {
  ug_meter::Open();
  measured_ = 0.f;
  comparing_ = true;
  wasConstant_ = false;
  SetProcessFunction(&ug_led::Compare);
}

void ug_led::OnPlugStateChange(std::uint32_t, UConnection* c, int state) {
  if (c->destination == GetPlug(kSignalIn))
    inState_ = state;
  else if (c->destination == GetPlug(kThreshold))
    thresholdState_ = state;
  // Either plug stopping leaves the last comparison standing; only a plug that starts sending
  // wakes comparing and updates.
  if (state == ST_STOP) return;
  if (!updating_) {
    comparing_ = true;
    SetProcessFunction(&ug_led::Compare);
  }
  Restart();
}

void ug_led::Compare(int offset, int n) {
  // After one sample exceeds the threshold, comparing pauses until the next Update, since the
  // result for this period is already 100.
  if (!comparing_) return;
  const float* x = in + offset;
  const float* t = threshold + offset;
  for (int i = 0; i < n; ++i) {
    if (x[i] > t[i]) {
      measured_ = 100.f;
      comparing_ = false;
      Show(100.f);
      return;
    }
  }
}

bool ug_led::Update() {
  // Shows what was seen since the last update, then clears it, so the light goes out one period
  // after the input stops exceeding the threshold.
  const bool changed = Show(measured_);
  measured_ = 0.f;
  comparing_ = true;
  const bool goOn = changed || !wasConstant_;
  wasConstant_ = !firstUpdate_ && InputsConstant();
  return goOn;
}

// ---- Peak Meter ----

void ug_peak_meter::ListInterface(InterfaceList& l) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal in", "0", "", IO_NO_POLYPHONY, "Input signal");
  l.add(&response, DR_IN, DT_ENUM, "Response", "0", "Decibel, Linear", 0, "");
}

void ug_peak_meter::Open() {
  ug_meter::Open();
  // Starts from the current input sample, so a held input reads from the first update on.
  measured_ = in[BlockPos()];
  SetProcessFunction(&ug_peak_meter::Track);
}

void ug_peak_meter::OnPlugStateChange(std::uint32_t, UConnection* c, int state) {
  if (c->destination == GetPlug(kSignalIn)) inState_ = state;
  if (state == ST_STOP) return;
  if (!updating_) {
    // The current sample joins the peak, because a module that had stopped tracking missed every
    // sample before this wake.
    measured_ = std::max(measured_, in[BlockPos()]);
    SetProcessFunction(&ug_peak_meter::Track);
  }
  Restart();
}

void ug_peak_meter::Track(int offset, int n) {
  const float* x = in + offset;
  float peak = measured_;
  for (int i = 0; i < n; ++i) peak = std::max(peak, x[i]);
  measured_ = peak;
}

float ug_peak_meter::Target(float peak) const {
  // On the decibel scale a peak of 0.5 gives 22.5·log10(1) + 90 = 90 and 0.05 gives 67.5; linear
  // gives 50 for 0.5. The floor 1e-12 keeps log10 finite for silence and negative peaks.
  const float t = response == 1 ? peak * 100.f : 22.5f * std::log10(std::max(2.f * peak, 1e-12f)) + 90.f;
  // The meter has no positions beyond its scale: quiet signals read 0, not far below it.
  return std::clamp(t, 0.f, 100.f);
}

bool ug_peak_meter::Update() {
  const float target = Target(measured_);
  // A rise is shown in full, a fall by at most kMaxFall: shown 80 and target 30 give a move of
  // −20, so 60.
  const float e = std::max(target - std::max(shown_, 0.f), -kMaxFall);
  if (shown_ != target) Show(std::max(shown_, 0.f) + e);
  // The next period's peak starts from the current sample, not 0, so the falling needle follows a
  // held input's level.
  const float now = in[BlockPos()];
  // Goes on while the input still differs from the peak just shown, the needle is still moving, or
  // the input streams.
  const bool goOn = measured_ != now || e != 0.f || inState_ == ST_RUN;
  measured_ = now;
  return goOn;
}

// ---------------------------------------------------------------------------------------------
// Monitor

namespace {

const char* StateName(int state) {
  switch (state) {
    case ST_STOP: return "ST_STOP";
    case ST_ONE_OFF: return "ST_ONE_OFF";
    case ST_RUN: return "ST_RUN";
    default: return "GetStatString ERROR";
  }
}

// A subnormal float: no exponent bits, some mantissa bits.
bool IsDenormal(float x) {
  const std::uint32_t b = FloatBits(x);
  // Zero exponent bits with non-zero mantissa bits; both signed zeros are excluded.
  return (b & 0x7F800000u) == 0 && (b & 0x007FFFFFu) != 0;
}

constexpr std::size_t kControllerNameLength = 20;

}  // namespace

std::size_t FormatMidiLine(std::int32_t word, char* buf, std::size_t size) {
  if (size == 0) return 0;
  int status = midiStatus(word);
  const int d1 = midiData1(word);
  const int d2 = midiData2(word);
  // A note-on with velocity 0 is shown as a note-off on the same channel.
  if ((status & 0xF0) == 0x90 && d2 == 0) status = 0x80 | (status & 0x0F);
  int n;
  if (status == 0) {
    n = std::snprintf(buf, size, "Zeros bytes!");
  } else {
    switch (status & 0xF0) {
      case 0x80: n = std::snprintf(buf, size, "Note Off (%3d,%3d)", d1, d2); break;
      case 0x90: n = std::snprintf(buf, size, "Note On  (%3d,%3d)", d1, d2); break;
      case 0xA0: n = std::snprintf(buf, size, "Patern (%d)", d1); break;
      case 0xB0: {
        // Masking with 0x7F keeps the index within 0 ... 127.
        const std::string& name = ControllerNames()[static_cast<std::size_t>(d1 & 0x7F)];
        // %.*s cuts the controller name to 20 characters so the line length stays bounded.
        n = std::snprintf(buf, size, "Control (%.*s 0x%02x )", static_cast<int>(kControllerNameLength), name.c_str(),
                          d2);
        break;
      }
      case 0xC0: n = std::snprintf(buf, size, "Prg change (%3d)", d1); break;
      case 0xD0: n = std::snprintf(buf, size, "Channel Pressure (%3d)", d1); break;
      case 0xE0: n = std::snprintf(buf, size, "Bender (%3d)", d1); break;
      default: n = std::snprintf(buf, size, "Byte = %02x %02x %02x", status, d1, d2); break;
    }
  }
  // snprintf returns the length it would have written; that is cut to what fits: 40 with size 32
  // gives 31, and an encoding error gives 0.
  return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), size - 1);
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

ug_base* ug_monitor::Clone() {
  auto* c = static_cast<ug_monitor*>(ug_base::Clone());
  // Clones share the same console feed pointer, so their Line checks see the same feed.
  c->feed_ = feed_;
  return c;
}

void ug_monitor::Line(const char* text) {
  // One console, one writer: voice clones pass the signal on but print nothing.
  if (!feed_ || !IsPrimaryInstance()) return;
  feed_->Push(text);
  if (feed_->listener && master && master->host) master->host->RequestRefresh(feed_->listener);
}

void ug_monitor::Open() {
  ug_base::Open();
  Line("Open");
  // The counting of a settled value restarts, since Open begins in PassSettled.
  ResetStaticCount();
  SetProcessFunction(&ug_monitor::PassSettled);
  SchedulePrint();
}

void ug_monitor::SchedulePrint() {
  // Zero, negative, NaN and infinite print times schedule nothing. Otherwise the delay is kept
  // between 1 and 2147483647 samples: 0.5 s at 44100 Hz is 22050.
  if (!(printTime > 0.0) || !std::isfinite(printTime)) return;
  const double samples = std::max(1.0, std::min(printTime * SampleRate(), 2147483647.0));
  RunFunctionAt(clock + static_cast<std::uint32_t>(samples), &ug_monitor::Print);
}

void ug_monitor::Print() {
  char buf[ConsoleFeed::kLineBytes];
  if (dispMode == kInVoltage) {
    // Engine units are shown as volts: 0.5 prints as 5 Volts. A value is printed only when it
    // differs from the last printed one, or when none has been printed yet.
    const float volts = in[BlockPos()] * 10.f;
    if (!printedAny_ || volts != printedVolts_) {
      std::snprintf(buf, sizeof buf, "%f Volts", static_cast<double>(volts));
      Line(buf);
      printedVolts_ = volts;
      printedAny_ = true;
    }
  } else if (dispMode == kDenormalCount && denormals_ != printedDenormals_) {
    std::snprintf(buf, sizeof buf, "%d Denormals", denormals_);
    Line(buf);
    printedDenormals_ = denormals_;
  }
  // Each print schedules the next, so a changed "Print Time" takes effect from the following
  // print.
  SchedulePrint();
}

void ug_monitor::RunBlock(int n) {
  char buf[ConsoleFeed::kLineBytes];
  // The whole MIDI queue is drained before the audio for this block is processed.
  while (!midiIn.empty()) {
    const std::int32_t word = midiIn.peek().word;
    midiIn.pop();
    const int status = midiStatus(word);
    // Messages without a channel nibble, status 0 and system messages from 0xF0 upward, pass the
    // channel filter.
    const bool channelLess = status == 0 || (status & 0xF0) == 0xF0;
    // The "Channel" value is compared directly with the status's low nibble.
    if (channel != -1 && !channelLess && (status & 0x0F) != channel) continue;
    FormatMidiLine(word, buf, sizeof buf);
    Line(buf);
  }
  ug_base::RunBlock(n);
}

void ug_monitor::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  if (c->destination != GetPlug(kSignalIn)) return;
  inState_ = state;
  if (state == ST_RUN) {
    SetProcessFunction(&ug_monitor::PassRun);
  } else {
    // A non-streaming input holds one value, kept as the value PassSettled writes out.
    settled_ = in[BlockPos()];
    ResetStaticCount();
    SetProcessFunction(&ug_monitor::PassSettled);
  }
  // The output takes on the input's stream state at the same sample, so modules after the monitor
  // see the input's state.
  GetPlug(kSignalOut)->TransmitState(time, state);
  if (printStatChanges) {
    const int rate = std::max(1, static_cast<int>(SampleRate()));
    const std::uint32_t seconds = time / static_cast<std::uint32_t>(rate);
    const int within = static_cast<int>(time % static_cast<std::uint32_t>(rate));
    char buf[ConsoleFeed::kLineBytes];
    // The time is split into whole seconds and milliseconds of the remainder: 66150 samples at
    // 44100 Hz gives 1 s and 22050 samples, printed as 1.500 sec.
    std::snprintf(buf, sizeof buf, "%3u.%03d sec (%05d samps) Inp Status %s.   %.2f V", seconds,
                  static_cast<int>(static_cast<long long>(within) * 1000 / rate), within, StateName(state),
                  static_cast<double>(in[BlockPos()]) * 10.0);
    Line(buf);
  }
}

void ug_monitor::PassRun(int offset, int n) {
  const float* x = in + offset;
  float* y = out + offset;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    y[i] = x[i];
    count += IsDenormal(x[i]) ? 1 : 0;
  }
  denormals_ += count;
}

void ug_monitor::PassSettled(int offset, int n) {
  // A held denormal value counts once for every sample passed through.
  if (IsDenormal(settled_)) denormals_ += n;
  WriteSettled(this, out, offset, n, settled_);
}

// ---------------------------------------------------------------------------------------------
// The test modules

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

}  // namespace px
