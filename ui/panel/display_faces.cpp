// The faces of the displays the engine feeds: the scope, the spectrum and the monitors' text.
#include <algorithm>
#include <cstdio>

#include "document/display_controls.h"
#include "engine/audio_master.h"
#include "engine/ug_base.h"
#include "ui/panel/self_drawing_faces.h"
#include "ui/skins/skin_text.h"

namespace px {

namespace {
using platform::Colour;
using platform::Pen;
using platform::Point;

const Colour kAxis = Colour::rgb(0, 100, 0);
const Colour kGrid = Colour::rgb(0, 80, 0);
const Colour kTraceA = Colour::rgb(0, 255, 0);
const Colour kTraceB = Colour::rgb(250, 250, 0);
// Each trace uses this many samples, spread evenly across the width.
constexpr int kScopePoints = 100;
// Used for the frequency labels when the analyser has no runtime or master.
constexpr double kDefaultSampleRate = 44100.0;
// Pixel coordinates far outside any face are cut, so that a wild sample cannot overflow them.
int pixel(double v) { return static_cast<int>(std::clamp(v, -32768.0, 32767.0)); }
}  // namespace

// -------------------------------------------------------------------------------------------- scope

ScopeFace::ScopeFace(Ctl_Scope* scope) : hasOwnerDrawn(scope), scope_(scope) {}

void ScopeFace::paint(platform::Canvas& dc, const platform::Rect& client) {
  const int w = client.width(), h = client.height();
  dc.fillRect(client, platform::sysColour(platform::SysColour::DarkShadow));
  if (w <= 0 || h <= 0) return;
  // s is the pixel distance for one full-scale unit, so the tick for v sits at v*s/10 from the
  // centre.
  const double s = scopeScale(h);
  const Pen axis{kAxis};
  dc.line({0, h / 2}, {w, h / 2}, axis);
  dc.line({w / 2, 0}, {w / 2, h}, axis);
  // Faces under 50 pixels tall tick every 4 units (-10, -6, ... 10); only -10 and 10 get long
  // ticks there.
  const int tickStep = h < 50 ? 4 : 1;
  for (int v = -10; v <= 10; v += tickStep) {
    const int y = pixel(h / 2 + v * s / 10);
    const int half = v % 5 == 0 ? 4 : 2;
    dc.line({w / 2 - half, y}, {w / 2 + half, y}, axis);
  }
  // Read once: the engine may publish a newer capture meanwhile, which the next paint shows.
  const ScopeFrame& f = scope_->capture();
  // Labels and the state error are shown only on faces taller than 30 pixels.
  if (h > 30) {
    SkinTextStyle text = selectTextStyle(skin(), dc, "tty", platform::kTextLeft);
    const int ch = charHeight(text.font);
    for (int v = -10; v <= 10; v += 5) {
      char label[16];
      std::snprintf(label, sizeof label, "%2.0f", static_cast<double>(v));
      text.textOut({w / 2 + 4, pixel(h / 2 - v * s / 10 - ch / 2)}, label);
    }
    if (f.inputStateError) text.textOut({0, 0}, "IN STATE ERR!");
  }
  auto trace = [&](const float* samples, Colour c) {
    Point line[kScopePoints];
    // Sample i sits at x = i*w/100 (w = 300 puts sample 50 at 150), and positive samples go up.
    for (int i = 0; i < kScopePoints; ++i) line[i] = {i * w / kScopePoints, pixel(h / 2 - s * samples[i])};
    dc.polyline(line, Pen{c});
  };
  if (scope_->showsTraceA()) trace(f.traceA(), kTraceA);
  // Trace B is drawn after A, so it lies on top where they cross.
  if (scope_->showsTraceB()) trace(f.traceB(), kTraceB);
}

// ----------------------------------------------------------------------------------------- spectrum

SpectrumFace::SpectrumFace(Ctl_FreqAn* analyser) : hasOwnerDrawn(analyser), analyser_(analyser) {}

void SpectrumFace::paint(platform::Canvas& dc, const platform::Rect& client) {
  const int w = client.width(), h = client.height();
  dc.fillRect(client, platform::sysColour(platform::SysColour::DarkShadow));
  if (w <= 0 || h <= 0) return;
  const Pen grid{kGrid};
  SkinTextStyle text = selectTextStyle(skin(), dc, "tty", platform::kTextLeft);
  for (int k = 0; k <= 3; ++k) {
    // Lines sit at h/15 plus 20h/75 steps, labelled 0, -20, -40 and -60: with h = 150, at y = 10,
    // 50, 90 and 130. yOf maps level 0 and -20 onto the same rows.
    const int y = (5 * h + 20 * k * h) / 75;
    dc.line({15, y}, {w, y}, grid);
    text.textOut({5, y - 5}, std::to_string(-20 * k));
  }
  const bool linear = analyser_->frequencyScale() == 0;
  // The sample rate comes from the engine's master when one is running; otherwise 44100 is used.
  const double rate = analyser_->runtime && analyser_->runtime->master ? analyser_->runtime->master->SampleRate()
                                                                        : kDefaultSampleRate;
  for (const SpectrumLabel& l : linear ? spectrumLinearLabels(w, rate) : spectrumLogLabels(w)) {
    dc.line({l.x, 8}, {l.x, h}, grid);
    text.textOut({l.x, 0}, l.text);
  }
  const SpectrumFrame& f = analyser_->spectrum();
  auto yOf = [h](float level) {
    // The level is clamped to -1..1001, then anything above 999 becomes 1000 and anything below 1
    // becomes 0.
    int y = static_cast<int>(std::clamp(h * (5.0 - level) / 75.0 + 0.5, -1.0, 1001.0));
    if (y > 999) y = 1000;
    if (y < 1) y = 0;
    return y;
  };
  std::vector<Point> line;
  // The line starts just off the left edge at the bottom, so the trace rises from the floor.
  line.push_back({-1, h});
  if (linear) {
    for (std::size_t i = 0; i < kSpectrumLinearUsed; ++i)
      line.push_back({static_cast<int>(i) * 2 * w / static_cast<int>(kSpectrumLinearPoints), yOf(f.linear[i])});
  } else {
    line.push_back({-100, h});
    for (std::size_t i = 0; i < kSpectrumColumns; ++i)
      line.push_back({static_cast<int>(i) * w / static_cast<int>(kSpectrumColumns), yOf(f.columns[i])});
  }
  dc.polyline(line, Pen{kTraceA});
}

// ---------------------------------------------------------------------------------------------- tty

TtyFace::TtyFace(Ctl_tty* tty) : hasOwnerDrawn(tty), tty_(tty) {}

void TtyFace::paint(platform::Canvas& dc, const platform::Rect& client) {
  dc.fillRect(client, platform::sysColour(platform::SysColour::DarkShadow));
  SkinTextStyle text = selectTextStyle(skin(), dc, "tty", platform::kTextLeft);
  // Lines are spaced 12 pixels apart whatever the font's height.
  constexpr int kLineHeight = 12;
  int y = 0;
  for (const std::string& line : tty_->lines()) {
    text.textOut({0, y}, line);
    y += kLineHeight;
  }
}

}  // namespace px
