#include "engine/display_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace px {

bool TextLineQueue::Push(std::string_view line) {
  const std::uint32_t w = write_.load(std::memory_order_relaxed);
  if (w - read_.load(std::memory_order_acquire) >= kLines) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  Line& slot = lines_[w % kLines];
  const std::size_t n = std::min(line.size(), kLineLength - 1);
  std::memcpy(slot.text.data(), line.data(), n);
  slot.length = static_cast<std::uint32_t>(n);
  write_.store(w + 1, std::memory_order_release);
  return true;
}

bool TextLineQueue::Pop(std::string& line) {
  const std::uint32_t r = read_.load(std::memory_order_relaxed);
  if (r == write_.load(std::memory_order_acquire)) return false;
  const Line& slot = lines_[r % kLines];
  line.assign(slot.text.data(), slot.length);
  read_.store(r + 1, std::memory_order_release);
  return true;
}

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
