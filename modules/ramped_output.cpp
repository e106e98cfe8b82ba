#include "modules/ramped_output.h"

namespace px {

void RampedOutput::Bind(ug_base* owner, UPlug* plug, int m, int length) {
  owner_ = owner;
  plug_ = plug;
  out_ = plug ? plug->GetSamples() : nullptr;
  mode = m;
  defaultLength = length;
  ramping_ = false;
  samplesLeft = 0;
}

void RampedOutput::SetLevel(std::uint32_t time, float v, int length) {
  if (length < 0) length = defaultLength;
  // Compared with the level the output is heading for (the current level when it is not ramping):
  // a change back to the level a ramp started from, made before the ramp wrote a sample, must not
  // be lost.
  if (v == target_) return;
  const int m = length <= 0 ? kStep : mode;
  samplesLeft = owner_->SubBlockSize();
  target_ = v;
  if (m == kStep) {
    ramping_ = false;
    level_ = v;
    plug_->TransmitState(time, ST_ONE_OFF);
    return;
  }
  if (!ramping_) plug_->TransmitState(time, ST_RUN);
  ramping_ = true;
  rampMode_ = m;
  rampLeft_ = length;
  const double d = static_cast<double>(v) - level_;
  const double c = length;
  if (m == kLinear) {
    d1_ = static_cast<float>(d / c);
  } else {
    const double c3 = c * c * c;
    d1_ = static_cast<float>(d * (3.0 * c - 2.0) / c3);
    d2_ = static_cast<float>(6.0 * d * (c - 2.0) / c3);
    d3_ = static_cast<float>(-12.0 * d / c3);
  }
}

bool RampedOutput::Process(int offset, int n, std::uint32_t time) {
  float* o = out_ + offset;
  int i = 0;
  if (ramping_) {
    const int k = n < rampLeft_ ? n : rampLeft_;
    float l = level_;
    if (rampMode_ == kLinear) {
      for (; i < k; ++i) o[i] = l += d1_;
    } else {
      for (; i < k; ++i) {
        o[i] = l += d1_;
        d1_ += d2_;
        d2_ += d3_;
      }
    }
    level_ = l;
    rampLeft_ -= k;
    if (rampLeft_ == 0) {
      // The last sample of a ramp is exactly the target.
      level_ = target_;
      o[k - 1] = target_;
      ramping_ = false;
      plug_->TransmitState(time + static_cast<std::uint32_t>(k - 1), ST_STOP);
      samplesLeft = owner_->SubBlockSize();
    }
  }
  if (i < n && samplesLeft > 0) {
    const float v = level_;
    for (int j = i; j < n; ++j) o[j] = v;
    samplesLeft -= n - i;
  }
  return Writing();
}

void RampedOutput::RestartCount() {
  if (samplesLeft > 0) samplesLeft = owner_->SubBlockSize();
}

}  // namespace px
