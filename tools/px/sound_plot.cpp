/*
 * Draws planar float samples into an image: a header line, then three stacked panels for the
 * waveform per channel, a spectrogram of the mixed-down channels, and the RMS and peak level over
 * time. DrawSoundPlot enforces the minimum size and runs Plot::draw, which lays out the panels
 * from the image height and calls each panel's drawer. PlotWavFile reads a WAV file, titles the
 * picture with the file name and writes it as PNG. All three panels map each pixel column to a
 * span of frames through columnSpan, so they stay lined up in time.
 */
#include "tools/px/sound_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "formats/wav.h"
#include "modules/fft.h"
#include "tools/px/cli.h"
#include "ui/platform/canvas.h"

namespace px::tool {

namespace {

using platform::Canvas;
using platform::Colour;
using platform::Font;
using platform::Pen;
using platform::Point;
using platform::Rect;

constexpr Colour kBackground = Colour::rgb(250, 250, 248);
constexpr Colour kPanel = Colour::rgb(255, 255, 255);
constexpr Colour kFrame = Colour::rgb(150, 150, 150);
constexpr Colour kGrid = Colour::rgb(225, 225, 225);
constexpr Colour kText = Colour::rgb(40, 40, 40);
constexpr Colour kWave = Colour::rgb(40, 90, 170);
constexpr Colour kClipped = Colour::rgb(210, 30, 30);
constexpr Colour kRms = Colour::rgb(60, 140, 90);
constexpr Colour kPeak = Colour::rgb(150, 200, 160);

// Pixel sizes of the layout; the left margin holds the frequency and dB labels.
constexpr int kLeftMargin = 62;
constexpr int kRightMargin = 14;
constexpr int kHeaderHeight = 28;
constexpr int kTimeAxisHeight = 22;
constexpr int kGap = 10;

// Spectrogram: lowest frequency shown and the floor of its colour scale.
constexpr double kLowestHz = 20.0;
// Spectrogram magnitudes at or below this level map to black in heat().
constexpr double kSpectrumFloorDb = -110.0;
// Level panel: its scale and the quiet line --tail auto waits for.
constexpr double kLevelTopDb = 6.0;
constexpr double kLevelBottomDb = -100.0;
constexpr double kQuietDb = -90.0;
// The shortest stretch a level point averages, so that a long picture of a short sound stays readable.
constexpr double kMinLevelWindowSeconds = 0.01;

const Font kLabelFont{"DejaVu Sans", 11, 400, false};
const Font kTitleFont{"DejaVu Sans", 13, 700, false};

// Gives -infinity for zero, so callers either test for it or clamp the result.
double dbOf(double linear) { return linear > 0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity(); }

std::string fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Black through blue, red and yellow to white, for the spectrogram (t from 0 to 1).
Colour heat(double t) {
  // Finds the first stop that t does not exceed and interpolates linearly from the stop before it.
  // For example, t=0.375 gives f=0.5 between the 0.25 and 0.5 stops, which is rgb(100, 25, 105).
  t = std::clamp(t, 0.0, 1.0);
  static const double stops[][4] = {{0.0, 0, 0, 0},         {0.25, 30, 20, 120}, {0.5, 170, 30, 90},
                                    {0.75, 245, 150, 20},   {1.0, 255, 255, 230}};
  for (int i = 1; i < 5; ++i) {
    if (t > stops[i][0]) continue;
    const double f = (t - stops[i - 1][0]) / (stops[i][0] - stops[i - 1][0]);
    auto mix = [&](int k) { return static_cast<int>(std::lround(stops[i - 1][k] + f * (stops[i][k] - stops[i - 1][k]))); };
    return Colour::rgb(mix(1), mix(2), mix(3));
  }
  return Colour::rgb(255, 255, 230);
}

// Seconds between time ticks: a round step giving about eight ticks.
double tickStep(double seconds) {
  // Returns the first step that gives at most 10 ticks. For 3.5 s, 0.2 gives 17.5 ticks and 0.5
  // gives 7, so the step is 0.5. Anything past 20000 s uses one hour.
  static const double steps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1,
                                 2,     5,     10,    15,   30,   60,   120,  300, 600, 1800};
  for (double s : steps)
    if (seconds / s <= 10) return s;
  return 3600;
}

class Plot {
 public:
  // The frame count is taken from the first channel. Other channels are indexed up to that count
  // in the spectrogram and level panels.
  Plot(const PlotInput& in, platform::Image& image) : in_(in), image_(image), c_(image) {
    frames_ = in.channels.empty() ? 0 : in.channels.front().size();
    seconds_ = static_cast<double>(frames_) / in.sampleRate;
  }

  void draw() {
    const int w = image_.width(), h = image_.height();
    // Splits the height left after the header, the time axis and two gaps into 30% waveform, 42%
    // spectrogram and the rest for the level panel. At h=720, inner is 650, which gives 195, 273
    // and 182 pixels.
    const int inner = h - kHeaderHeight - kTimeAxisHeight - 2 * kGap;
    const int waveHeight = inner * 30 / 100;
    const int spectrumHeight = inner * 42 / 100;
    const int levelHeight = inner - waveHeight - spectrumHeight;
    Rect wave = Rect::fromSize(kLeftMargin, kHeaderHeight, w - kLeftMargin - kRightMargin, waveHeight);
    Rect spectrum = Rect::fromSize(kLeftMargin, wave.bottom + kGap, wave.width(), spectrumHeight);
    Rect level = Rect::fromSize(kLeftMargin, spectrum.bottom + kGap, wave.width(), levelHeight);
    header(w);
    for (const Rect& r : {wave, spectrum, level}) c_.fillRect(r, kPanel);
    if (frames_ > 0) {
      // The spectrogram writes every pixel of its panel directly, so time grid lines go only into
      // the waveform and level panels. The grid is drawn before the waveform and level curves so
      // they lie on top of it. Panel frames and labels come last, over everything else.
      spectrogram(spectrum);
      timeGrid({wave, level}, level.bottom);
      waveform(wave);
      levels(level);
    } else {
      c_.drawText("no samples", wave, kLabelFont, kText, platform::kTextCenter | platform::kTextVCenter);
    }
    for (const Rect& r : {wave, spectrum, level}) c_.frameRect(r, kFrame);
    panelLabel(wave, "waveform");
    panelLabel(spectrum, "spectrogram");
    panelLabel(level, "level in dBFS: RMS (dark), peak (light)");
  }

 private:
  void header(int w) {
    double peak = 0;
    // The header's peak is the largest absolute sample over all channels, worked out here from the
    // samples themselves.
    for (const auto& ch : in_.channels)
      for (float v : ch) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    std::string text = in_.title + "    " + std::to_string(in_.channels.size()) + " channel" +
                       (in_.channels.size() == 1 ? "" : "s") + ", " + fixed(in_.sampleRate, 0) + " Hz, " +
                       fixed(seconds_, 3) + " s, peak " + (peak > 0 ? fixed(dbOf(peak), 1) + " dBFS" : "silence");
    c_.drawText(text, Rect::fromSize(kLeftMargin, 4, w - kLeftMargin - kRightMargin, kHeaderHeight - 6), kTitleFont,
                kText, platform::kTextLeft | platform::kTextVCenter | platform::kTextSingleLine);
  }

  void panelLabel(const Rect& r, const char* text) {
    c_.textOut({r.left + 4, r.top + 3}, text, kLabelFont, kText, kPanel);
  }

  // Samples [first, last) of column x of a panel of the given width.
  std::pair<std::size_t, std::size_t> columnSpan(int x, int width) const {
    // For example, 44100 frames over 1000 columns gives column 0 the frames [0, 44). When there
    // are fewer frames than columns, last is raised to first+1: with 500 frames and x=1, [0, 0)
    // becomes [0, 1), so neighbouring columns repeat a frame. first is always below frames_
    // because x < width.
    const auto first = static_cast<std::size_t>(static_cast<double>(x) * frames_ / width);
    auto last = static_cast<std::size_t>(static_cast<double>(x + 1) * frames_ / width);
    return {first, std::max(last, first + 1)};
  }

  void timeGrid(std::initializer_list<Rect> panels, int axisTop) {
    const Rect& any = *panels.begin();
    const double step = tickStep(seconds_);
    const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
    // The 1e-9 slack keeps the tick at exactly the end from being lost to rounding as t
    // accumulates.
    for (double t = 0; t <= seconds_ + 1e-9; t += step) {
      // seconds_ is nonzero here, because timeGrid runs only when there are frames.
      const int x = any.left + static_cast<int>(std::lround(t / seconds_ * (any.width() - 1)));
      for (const Rect& r : panels) c_.line({x, r.top + 1}, {x, r.bottom - 1}, Pen{kGrid});
      c_.line({x, axisTop}, {x, axisTop + 4}, Pen{kFrame});
      // Each label is centred in an 80-pixel box on its tick and is not clipped, so it may run
      // past the panel edge.
      c_.drawText(fixed(t, decimals) + " s", Rect{x - 40, axisTop + 4, x + 40, axisTop + kTimeAxisHeight}, kLabelFont,
                  kText, platform::kTextCenter | platform::kTextSingleLine | platform::kTextNoClip);
    }
  }

  void waveform(const Rect& r) {
    const auto n = in_.channels.size();
    for (std::size_t ch = 0; ch < n; ++ch) {
      // Divides the panel height evenly into one lane per channel, using integer pixel positions.
      const int top = r.top + static_cast<int>(r.height() * ch / n);
      const int bottom = r.top + static_cast<int>(r.height() * (ch + 1) / n);
      const int mid = (top + bottom) / 2;
      const double half = (bottom - top) / 2.0 - 3;
      if (ch > 0) c_.line({r.left, top}, {r.right, top}, Pen{kFrame});
      c_.line({r.left, mid}, {r.right, mid}, Pen{kGrid});
      // Full scale, drawn where values beyond it would be clipped by an integer format.
      const int fs = static_cast<int>(std::lround(half * 0.8));
      c_.line({r.left, mid - fs}, {r.right, mid - fs}, Pen{kGrid, 1, false, true});
      c_.line({r.left, mid + fs}, {r.right, mid + fs}, Pen{kGrid, 1, false, true});
      const std::vector<float>& s = in_.channels[ch];
      for (int x = 0; x < r.width(); ++x) {
        const auto [first, last] = columnSpan(x, r.width());
        // Seeds lo and hi with a real sample. The std::min and the bound in the loop keep a
        // channel shorter than the first one from being read past its end.
        float lo = s[std::min(first, s.size() - 1)], hi = lo;
        for (std::size_t i = first; i < last && i < s.size(); ++i) {
          lo = std::min(lo, s[i]);
          hi = std::max(hi, s[i]);
        }
        auto y = [&](float v) {
          return mid - static_cast<int>(std::lround(std::clamp(v / 1.25, -1.0, 1.0) * half));
        };
        // A column is drawn red if any of its samples is beyond ±1.
        const bool clipped = lo < -1.f || hi > 1.f;
        // The +1 makes a flat column still draw one pixel.
        c_.line({r.left + x, y(hi)}, {r.left + x, y(lo) + 1}, Pen{clipped ? kClipped : kWave});
      }
    }
  }

  void spectrogram(const Rect& r) {
    // The FFT length is 2048 at 32 kHz and above, otherwise 1024.
    const std::size_t size = in_.sampleRate >= 32000 ? 2048 : 1024;
    WindowedSpectrum spectrum(size);
    std::vector<float> block(size), mags(spectrum.bins());
    const double nyquist = in_.sampleRate / 2;
    const double logLow = std::log(kLowestHz), logHigh = std::log(nyquist);
    // A full-scale sine gives a peak of size/4 after the sine-squared window.
    const double reference = static_cast<double>(size) / 4.0;
    auto pixels = c_.pixels(r);
    for (int x = 0; x < r.width(); ++x) {
      const auto [first, last] = columnSpan(x, r.width());
      // Each column's block is centred on the middle frame of its span. Frames outside the sound
      // count as zero, and the channels are averaged into one signal.
      const auto centre = static_cast<std::int64_t>((first + last) / 2);
      const std::int64_t start = centre - static_cast<std::int64_t>(size / 2);
      for (std::size_t i = 0; i < size; ++i) {
        const std::int64_t k = start + static_cast<std::int64_t>(i);
        double sum = 0;
        if (k >= 0 && static_cast<std::size_t>(k) < frames_)
          for (const auto& ch : in_.channels) sum += ch[static_cast<std::size_t>(k)];
        block[i] = static_cast<float>(sum / static_cast<double>(in_.channels.size()));
      }
      spectrum.magnitudes(block.data(), mags.data());
      for (int y = 0; y < r.height(); ++y) {
        // Row y spans the frequencies between its two edges on a logarithmic scale.
        auto hzAt = [&](double row) { return std::exp(logHigh - row / r.height() * (logHigh - logLow)); };
        // Converts a frequency to a bin index as hz/rate*size. For example, 1000 Hz at 44100 Hz
        // with 2048 points is bin 46.4.
        const double binLo = hzAt(y + 1) / in_.sampleRate * static_cast<double>(size);
        const double binHi = hzAt(y) / in_.sampleRate * static_cast<double>(size);
        double m = 0;
        // A row narrower than one bin interpolates between the two nearest bins; a wider row takes
        // the largest bin it covers.
        if (binHi - binLo < 1) {
          const double b = (binLo + binHi) / 2;
          const auto i = static_cast<std::size_t>(b);
          const double f = b - static_cast<double>(i);
          m = i + 1 < mags.size() ? mags[i] * (1 - f) + mags[i + 1] * f : mags.back();
        } else {
          for (auto i = static_cast<std::size_t>(binLo); i <= static_cast<std::size_t>(binHi) && i < mags.size(); ++i)
            m = std::max(m, static_cast<double>(mags[i]));
        }
        // Levels are measured against a full-scale sine. The colour position is (db+110)/110, so 0
        // dB is white, -55 dB is the middle of the scale, and a zero magnitude is black.
        const double db = m > 0 ? dbOf(m / reference) : kSpectrumFloorDb;
        pixels.at(r.left + x, r.top + y) = heat((db - kSpectrumFloorDb) / -kSpectrumFloorDb).toPixel();
      }
    }
    // Frequency marks: decades from 100 Hz.
    for (double hz = 100; hz < nyquist; hz *= 10) {
      const int y = r.top + static_cast<int>(std::lround((logHigh - std::log(hz)) / (logHigh - logLow) * r.height()));
      c_.line({r.left - 4, y}, {r.left, y}, Pen{kFrame});
      // Frequencies of 1000 Hz and up are shown in kHz, so 10000 becomes "10 kHz".
      const std::string label = hz >= 1000 ? fixed(hz / 1000, 0) + " kHz" : fixed(hz, 0) + " Hz";
      c_.drawText(label, Rect{2, y - 7, kLeftMargin - 6, y + 8}, kLabelFont, kText,
                  platform::kTextRight | platform::kTextSingleLine);
    }
  }

  void levels(const Rect& r) {
    auto yOf = [&](double db) {
      // Clamps the level to the range from +6 to -100 dB and maps it to a row, +6 dB at the top.
      // For example, 0 dB lands at t = 6/106, about 0.057.
      const double t = (kLevelTopDb - std::clamp(db, kLevelBottomDb, kLevelTopDb)) / (kLevelTopDb - kLevelBottomDb);
      return r.top + static_cast<int>(std::lround(t * (r.height() - 1)));
    };
    for (double db : {0.0, -20.0, -40.0, -60.0, kQuietDb}) {
      const int y = yOf(db);
      // The quiet line uses the same Pen flag as the full-scale lines in the waveform panel, which
      // sets it apart from the other level lines.
      c_.line({r.left, y}, {r.right, y}, Pen{kGrid, 1, false, db == kQuietDb});
      c_.drawText(fixed(db, 0), Rect{2, y - 7, kLeftMargin - 6, y + 8}, kLabelFont, kText,
                  platform::kTextRight | platform::kTextSingleLine);
    }
    // The shortest averaging window is 10 ms of frames, at least 1; at 44100 Hz that is 441
    // frames.
    const auto window = std::max<std::size_t>(1, static_cast<std::size_t>(kMinLevelWindowSeconds * in_.sampleRate));
    std::vector<Point> rms, peak;
    for (int x = 0; x < r.width(); ++x) {
      auto [first, last] = columnSpan(x, r.width());
      // A span shorter than the window is widened to a window centred on it and kept inside the
      // sound. With 44 frames per column, column 0 is centred on frame 22 and becomes [0, 441).
      // last always stays above first, so the division below never divides by zero.
      if (last - first < window) {
        const std::size_t centre = (first + last) / 2;
        first = centre > window / 2 ? centre - window / 2 : 0;
        last = std::min(frames_, first + window);
      }
      double p = 0, sq = 0;
      for (const auto& ch : in_.channels)
        for (std::size_t i = first; i < last; ++i) {
          p = std::max(p, static_cast<double>(std::fabs(ch[i])));
          sq += static_cast<double>(ch[i]) * ch[i];
        }
      // The mean square covers all channels together, so it is one level for the whole sound.
      const double meanSquare = sq / static_cast<double>((last - first) * in_.channels.size());
      peak.push_back({r.left + x, yOf(dbOf(p))});
      // 10*log10 of the mean square is the RMS level in dB. The 1e-30 floor turns silence into
      // -300 dB, which yOf clamps to the bottom.
      rms.push_back({r.left + x, yOf(10.0 * std::log10(std::max(meanSquare, 1e-30)))});
    }
    // The peak curve is drawn first, so the RMS curve lies over it.
    c_.polyline(peak, Pen{kPeak, 1, true});
    c_.polyline(rms, Pen{kRms, 1.5, true});
  }

  // The input and the image are held by reference, so both must outlive the Plot.
  const PlotInput& in_;
  platform::Image& image_;
  Canvas c_;
  std::size_t frames_ = 0;
  double seconds_ = 0;
};

}  // namespace

platform::Image DrawSoundPlot(const PlotInput& in, int width, int height) {
  // Each dimension is raised to its minimum, and the image starts filled with the background
  // colour.
  platform::Image image(std::max(width, kPlotMinWidth), std::max(height, kPlotMinHeight), kBackground);
  {
    Plot p(in, image);
    p.draw();
  }
  return image;
}

void PlotWavFile(const std::string& wavPath, const std::string& pngPath, int width, int height) {
  auto wav = formats::readWavFile(wavPath);
  if (!wav) throw ToolError("cannot read " + wavPath + ": " + wav.error());
  PlotInput in;
  in.channels = std::move(wav->channels);
  in.sampleRate = wav->info.sampleRate;
  const auto slash = wavPath.find_last_of('/');
  // The title is the part of the path after the last '/', or the whole path when there is no '/'.
  in.title = slash == std::string::npos ? wavPath : wavPath.substr(slash + 1);
  platform::Image image = DrawSoundPlot(in, width, height);
  std::string why;
  // writePng puts the reason for a failure in why, which goes into the ToolError.
  if (!image.writePng(pngPath, &why)) throw ToolError("cannot write " + pngPath + ": " + why);
}

}  // namespace px::tool
