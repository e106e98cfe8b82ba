// An audio output that steps or glides to each new level and afterwards writes that level for one
// more sub-block, so that its module can sleep: the clocked logic modules, sliders and MIDI
// controller outputs use it.
#pragma once
#include <cstdint>

#include "engine/ug_base.h"

namespace px {

class RampedOutput {
 public:
  enum Mode : int { kStep = 0, kLinear = 1, kCubic = 2 };

  // Binds to an audio output plug of `owner` (after the owner's Open has pointed its buffers).
  void Bind(ug_base* owner, UPlug* plug, int mode, int defaultLength);
  // Level v from sample time `time` on, reached over `length` samples (the default length when
  // negative; a length of 0 or less steps). Call it when the owner stands at that sample.
  void SetLevel(std::uint32_t time, float v, int length = -1);
  // Writes the stretch [offset, offset + n) that starts at sample time `time`. False once the
  // output has nothing more to write (its block keeps the level).
  bool Process(int offset, int n, std::uint32_t time);
  bool Writing() const { return ramping_ || samplesLeft > 0; }
  // After a resume: an output that was still writing writes one more whole sub-block.
  void RestartCount();

  float Level() const { return level_; }
  // The level the output ends at (the ramp's target while it ramps).
  UPlug* Plug() const { return plug_; }

  int mode = kLinear;
  int defaultLength = 4;
  int samplesLeft = 0;  // samples still to write after the last change

 private:
  ug_base* owner_ = nullptr;
  UPlug* plug_ = nullptr;
  float* out_ = nullptr;
  float level_ = 0.f;
  float target_ = 0.f;
  bool ramping_ = false;
  int rampMode_ = kLinear;
  int rampLeft_ = 0;
  float d1_ = 0.f, d2_ = 0.f, d3_ = 0.f;  // linear increment, or the cubic's forward differences
};

}  // namespace px
