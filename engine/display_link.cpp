#include "engine/display_link.h"

#include <cstdio>

namespace px {

bool SampleCapture::Request(Purpose p) {
  int s = state_.load(std::memory_order_acquire);
  if (s != kIdle && s != kFinished) return false;
  purpose_.store(p, std::memory_order_relaxed);
  // The engine never changes an idle or finished state, so no other writer races this one.
  state_.store(kRequested, std::memory_order_release);
  return true;
}

bool SampleCapture::TakeFinished(Purpose& p) {
  if (state_.load(std::memory_order_acquire) != kFinished) return false;
  p = static_cast<Purpose>(purpose_.load(std::memory_order_relaxed));
  state_.store(kIdle, std::memory_order_release);
  return true;
}

float* SampleCapture::Begin() {
  state_.store(kRecording, std::memory_order_release);
  return samples_.data();
}

std::string VoltMeterText(double volts) {
  // The thresholds are those of the engine value (1.0 = 10 V): a 5 V reading keeps three decimals.
  const double engine = volts * 0.1;
  const char* format = engine < 1.0 ? "%.3f" : engine < 100.0 ? "%.2f" : "%.1f";
  char buf[64];
  std::snprintf(buf, sizeof buf, format, volts);
  return buf;
}

}  // namespace px
