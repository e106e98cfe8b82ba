/*
 * Measures the level of rendered output one frame at a time: the overall peak with its frame and
 * channel, the count of clipped and non-finite samples, and the length of the current quiet run.
 * take() and takeUntilQuiet() both clear the per-block peak and then feed each frame to frame(),
 * which updates the running totals. The totals and the quiet run carry over from one block to the
 * next. summary() turns the totals into one line of text.
 */
#include "tools/px/render_level.h"

#include <cmath>
#include <cstdio>

namespace px::tool {

namespace {
// Converts the quiet threshold to a linear amplitude: 10^(-90/20) is about 3.16e-5.
const double kQuietLinear = std::pow(10.0, kQuietDbfs / 20.0);
}

LevelMeter::LevelMeter(std::size_t channels, bool integerFormat) : channels_(channels), integer_(integerFormat) {}

// A frame counts as loud if any channel is above the quiet threshold or is not finite. Non-finite
// values are left out of the peak and clip counts. The strict > keeps the earliest frame and
// channel when two peaks are equal.
void LevelMeter::frame(const float* const* channels, int i, std::int64_t at) {
  bool loud = false;
  for (std::size_t c = 0; c < channels_; ++c) {
    const float v = channels[c][i];
    if (!std::isfinite(v)) {
      ++nonFinite_;
      loud = true;
      continue;
    }
    const double a = std::fabs(static_cast<double>(v));
    if (a > 1.0) ++clipped_;
    if (a > kQuietLinear) loud = true;
    if (a > recentPeak_) recentPeak_ = a;
    if (a > peak_) {
      peak_ = a;
      peakFrame_ = at;
      peakChannel_ = c;
    }
  }
  // The quiet run goes back to zero on any loud frame, so quiet_ is the number of quiet frames
  // since the last loud one.
  quiet_ = loud ? 0 : quiet_ + 1;
}

void LevelMeter::take(const float* const* channels, int n, std::int64_t pos) {
  recentPeak_ = 0;
  for (int i = 0; i < n; ++i) frame(channels, i, pos + i);
}

int LevelMeter::takeUntilQuiet(const float* const* channels, int n, std::int64_t pos, std::int64_t from,
                               std::int64_t quietNeeded) {
  recentPeak_ = 0;
  for (int i = 0; i < n; ++i) {
    frame(channels, i, pos + i);
    // Frame pos+i is the last frame taken so far. For example, with pos=1000, from=1005 and
    // quietNeeded=3, the check first passes at i=4, and the call returns 5 once three quiet frames
    // have built up.
    if (pos + i + 1 >= from && quiet_ >= quietNeeded) return i + 1;
  }
  return n;
}

std::string DbfsText(double linear) {
  // The negated test also sends zero, negative values and NaN to "silence".
  if (!(linear > 0)) return "silence";
  char buf[32];
  // For example, 0.5 gives 20*log10(0.5) = -6.02, shown as "-6.0 dBFS".
  std::snprintf(buf, sizeof buf, "%.1f dBFS", 20.0 * std::log10(linear));
  return buf;
}

std::string LevelMeter::summary(double rate) const {
  char buf[160];
  // The channel is shown counting from 1, and the peak's time is its frame divided by the sample
  // rate.
  if (peak_ > 0)
    std::snprintf(buf, sizeof buf, "peak %s at %.3f s (channel %zu)", DbfsText(peak_).c_str(),
                  static_cast<double>(peakFrame_) / rate, peakChannel_ + 1);
  else
    std::snprintf(buf, sizeof buf, "peak: silence");
  std::string s = buf;
  // Integer formats always report the clip count, even when it is zero. Float output mentions it
  // only when some samples are above full scale.
  if (integer_)
    s += "; " + std::to_string(clipped_) + (clipped_ == 1 ? " sample" : " samples") + " clipped";
  else if (clipped_ > 0)
    s += "; " + std::to_string(clipped_) + " above full scale (kept in f32)";
  s += "; " + std::to_string(nonFinite_) + " not finite";
  return s;
}

}  // namespace px::tool
