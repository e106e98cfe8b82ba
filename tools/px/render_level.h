// What px render tells about the level of what it wrote: the peak and where it was, the samples an
// integer format clips, the samples that are not finite, and how long the output has been quiet (for
// --tail auto and the warning when a fixed tail cuts a sound off).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace px::tool {

// Below this the output counts as quiet.
inline constexpr double kQuietDbfs = -90.0;

class LevelMeter {
 public:
  LevelMeter(std::size_t channels, bool integerFormat);

  // Takes frames [0, n) of the channel buffers, which start at frame `pos` of the render.
  void take(const float* const* channels, int n, std::int64_t pos);
  // As take(), but stops after the first frame at or after frame `from` that ends `quietNeeded` frames of
  // quiet; returns the frames taken (n when there is none).
  int takeUntilQuiet(const float* const* channels, int n, std::int64_t pos, std::int64_t from,
                     std::int64_t quietNeeded);
  // Frames since the output was last louder than kQuietDbfs (up to the last frame taken).
  std::int64_t quietFrames() const { return quiet_; }
  // The loudest absolute sample of the last block taken.
  double recentPeak() const { return recentPeak_; }

  double peak() const { return peak_; }
  std::int64_t peakFrame() const { return peakFrame_; }
  std::size_t peakChannel() const { return peakChannel_; }
  std::int64_t clipped() const { return clipped_; }
  std::int64_t nonFinite() const { return nonFinite_; }

  // "peak -3.2 dBFS at 1.234 s (channel 2); 0 samples clipped; 0 not finite" (clipping told as it
  // applies to the format).
  std::string summary(double sampleRate) const;

 private:
  void frame(const float* const* channels, int i, std::int64_t at);

  std::size_t channels_;
  bool integer_;
  double peak_ = 0;
  std::int64_t peakFrame_ = 0;
  std::size_t peakChannel_ = 0;
  std::int64_t clipped_ = 0;
  std::int64_t nonFinite_ = 0;
  std::int64_t quiet_ = 0;
  double recentPeak_ = 0;
};

// A level in dBFS as text ("-3.2 dBFS", "silence").
std::string DbfsText(double linear);

}  // namespace px::tool
