// "Delay" and "Delay2": a circular delay line with a modulated read position, optional linear
// interpolation and feedback.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/ug_base.h"

namespace px {

// Delay line whose read position follows "Modulation": at the top of its range the delay is the full
// "Delay Time (secs)", at the bottom one sample. The line is sized once, at Open, for the longest
// time the module accepts (10 s), so that a change of the time never allocates on the audio thread.
class ug_delay : public ug_base {
 public:
  PX_UG_CREATE(ug_delay)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;

  int Length() const { return length_; }          // N: the line length for the current delay time
  int Capacity() const { return capacity_; }      // samples allocated at Open
  const float* Line() const { return line_.get(); }
  int ReadOffset() const { return readOffset_; }
  float Fraction() const { return fraction_; }

  float* in = nullptr;
  float* modulation = nullptr;
  float* out = nullptr;
  float* feedbackIn = nullptr;
  float delayTime = 0.25f;  // seconds
  bool interpolate = false;

 protected:
  // Plug order of both delays.
  enum { kSignalIn, kModulation, kSignalOut, kDelayTime, kInterpolate, kFeedback };

  void ListPlugs(InterfaceList& l, const char* modulationDefault, const char* modulationRange,
                 const char* modulationHelp, const char* timeDefault);

  float centre_ = 0.5f;  // the modulation value that gives the full delay time, in engine units

 private:
  // The eight loops: interpolated or not, "Modulation" streaming or not, "Feedback" streaming or not.
  template <bool Interpolate, bool ModulationRuns, bool FeedbackRuns>
  void Process(int offset, int n);

  struct FreeDeleter {
    void operator()(float* p) const { std::free(p); }
  };

  // N from the delay time; the line's contents are discarded and the read position recomputed.
  void ApplyDelayTime();
  void SetReadPosition(float m);
  void ChooseVariant();

  std::unique_ptr<float[], FreeDeleter> line_;
  int capacity_ = 0;
  int length_ = 1;
  int writeIndex_ = 0;
  int readOffset_ = 0;
  float fraction_ = 0.f;
  float feedback_ = 0.f;  // the static feedback value
  bool modulationRuns_ = false;
  bool feedbackRuns_ = false;
  int used_ = 0;  // samples of the line written since it was last cleared
};

// "Delay2": the same line with a modulation range of 0 V to 10 V (10 V gives the full time).
class ug_delay2 : public ug_delay {
 public:
  ug_delay2() {
    centre_ = 1.0f;
    delayTime = 1.0f;
  }
  PX_UG_CREATE(ug_delay2)
  void ListInterface(InterfaceList& l) override;
};

}  // namespace px
