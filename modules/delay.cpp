#include "modules/delay.h"

#include <cmath>
#include <cstring>

#include "engine/runtime_catalog.h"

namespace px {

PX_REGISTER_RUNTIME(ug_delay)
PX_REGISTER_RUNTIME(ug_delay2)

void ug_delay::ListPlugs(InterfaceList& l, const char* modulationDefault, const char* modulationRange,
                         const char* modulationHelp, const char* timeDefault) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal In", "", "", IO_NO_POLYPHONY, "");
  l.add(&modulation, DR_IN, DT_AUDIO, "Modulation", modulationDefault, modulationRange, IO_AUTO_SET, modulationHelp);
  l.add(&out, DR_OUT, DT_AUDIO, "Signal Out", "", "", 0, "");
  l.add(&delayTime, DR_PARAMETER, DT_FLOAT, "Delay Time (secs)", timeDefault, "", 0,
        "Max delay time in Seconds. Limited to maximum 10s.");
  l.add(&interpolate, DR_PARAMETER, DT_BOOL, "Interpolate Output", "0", "", 0,
        "Provides smoother modulation of delay time, but increases CPU load");
  l.add(&feedbackIn, DR_IN, DT_AUDIO, "Feedback", "0", "10,0,10,0", IO_AUTO_SET, "");
}

void ug_delay::ListInterface(InterfaceList& l) {
  ListPlugs(l, "5", "5,-5,5,-5", "Varies the delay time dynamically ( -5V to +5V )", "0.25");
}

void ug_delay2::ListInterface(InterfaceList& l) {
  ListPlugs(l, "10", "10,0,10,0", "Varies the delay time dynamically ( 0 to 10V )", "1.0");
}

void ug_delay::Open() {
  ug_base::Open();
  if (!line_) {
    // Room for the longest time at this rate; calloc leaves untouched pages unmapped, so a short
    // delay costs little real memory.
    capacity_ = static_cast<int>(10.0 * SampleRate()) + 1;
    line_.reset(static_cast<float*>(std::calloc(static_cast<std::size_t>(capacity_), sizeof(float))));
    used_ = 0;
  }
  ApplyDelayTime();
  GetPlug(kSignalOut)->TransmitState(clock, ST_RUN);
  ChooseVariant();
}

void ug_delay::ApplyDelayTime() {
  const double fs = SampleRate();
  const double a = fs * static_cast<double>(delayTime);
  int n;
  if (!(a > 0.0))  // also NaN
    n = 1;
  else if (a > 10.0 * fs)
    n = static_cast<int>(fs) * 10;
  else
    n = static_cast<int>(a);
  if (n <= 0) n = 1;
  if (n > capacity_) n = capacity_;
  length_ = n;
  // A new time starts from silence, as a fresh line would.
  if (used_ > 0) {
    std::memset(line_.get(), 0, sizeof(float) * static_cast<std::size_t>(used_));
    used_ = 0;
  }
  writeIndex_ = 0;
  SetReadPosition(GetPlug(kModulation)->GetSample());
}

namespace {
// a = (centre - m) * N; the delay is N - a samples. The position is held inside [0, N - 1] as a
// whole, so a value beyond either end of the range (or not a number) gives the full time or one
// sample, never an interpolation towards the wrong end of the line.
inline void ComputeReadPosition(float centre, float m, int n, int& readOffset, float& fraction) {
  double a = (static_cast<double>(centre) - static_cast<double>(m)) * n;
  if (!(a > 0.0))
    a = 0.0;
  else if (a > n - 1)
    a = n - 1;
  readOffset = static_cast<int>(a);
  fraction = static_cast<float>(a - readOffset);
}
}  // namespace

void ug_delay::SetReadPosition(float m) { ComputeReadPosition(centre_, m, length_, readOffset_, fraction_); }

void ug_delay::OnPlugStateChange(std::uint32_t, UConnection* c, int state) {
  UPlug* d = c->destination;
  if (d == GetPlug(kDelayTime)) {
    ApplyDelayTime();
    return;
  }
  if (d == GetPlug(kFeedback)) {
    feedbackRuns_ = state == ST_RUN;
    feedback_ = d->GetSample();
  } else if (d == GetPlug(kModulation)) {
    modulationRuns_ = state == ST_RUN;
    SetReadPosition(d->GetSample());
  }
  // A streaming feedback also changes the loop: its value is read per sample from then on.
  ChooseVariant();
}

void ug_delay::ChooseVariant() {
  static constexpr ProcessFn variants[8] = {
      static_cast<ProcessFn>(&ug_delay::Process<false, false, false>),
      static_cast<ProcessFn>(&ug_delay::Process<false, false, true>),
      static_cast<ProcessFn>(&ug_delay::Process<false, true, false>),
      static_cast<ProcessFn>(&ug_delay::Process<false, true, true>),
      static_cast<ProcessFn>(&ug_delay::Process<true, false, false>),
      static_cast<ProcessFn>(&ug_delay::Process<true, false, true>),
      static_cast<ProcessFn>(&ug_delay::Process<true, true, false>),
      static_cast<ProcessFn>(&ug_delay::Process<true, true, true>),
  };
  SetProcessFunction(variants[(interpolate ? 4 : 0) + (modulationRuns_ ? 2 : 0) + (feedbackRuns_ ? 1 : 0)]);
}

template <bool Interpolate, bool ModulationRuns, bool FeedbackRuns>
void ug_delay::Process(int offset, int n) {
  const float* x = in + offset;
  const float* m = modulation + offset;
  const float* fb = feedbackIn + offset;
  float* y = out + offset;
  float* line = line_.get();
  const int len = length_;
  int w = writeIndex_;
  int ro = readOffset_;
  float frac = fraction_;
  const float staticFeedback = feedback_;
  for (int s = 0; s < n; ++s) {
    if constexpr (ModulationRuns) ComputeReadPosition(centre_, m[s], len, ro, frac);
    int i = w + ro;
    if (i >= len) i -= len;
    float v = line[i];
    if constexpr (Interpolate) {
      int j = i + 1;
      if (j >= len) j = 0;
      v = (1.f - frac) * v + frac * line[j];
    }
    y[s] = v;
    float next = v * (FeedbackRuns ? fb[s] : staticFeedback) + x[s];
    // Flushes denormals in the loop.
    next += 1e-18f;
    next -= 1e-18f;
    line[w] = next;
    if (++w == len) w = 0;
  }
  writeIndex_ = w;
  if constexpr (ModulationRuns) {
    readOffset_ = ro;
    fraction_ = frac;
  }
  if (used_ < len) used_ = len;
}

}  // namespace px
