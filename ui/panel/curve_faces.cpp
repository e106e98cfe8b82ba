// The faces of the waveshapers' curves: the transfer curve's eleven points and the formula's curve.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "document/display_controls.h"
#include "modules/evaluator.h"
#include "modules/transfer_curve.h"
#include "ui/panel/self_drawing_faces.h"
#include "ui/skins/skin_text.h"

namespace px {

namespace {
using platform::Colour;
using platform::Pen;
using platform::Point;

const Colour kAxis = Colour::rgb(0, 100, 0);
const Colour kTrace = Colour::rgb(0, 255, 0);
const Colour kError = Colour::rgb(255, 80, 50);
constexpr double kPolylineScale = 1.0;
constexpr double kFormulaScale = 0.95;
// Half the side of the square around each point that mouseDown accepts as a grab.
constexpr int kHandle = 3;

// The axes both curves draw on, scaled by s.
void drawCurveAxes(platform::Canvas& dc, SkinTextStyle& text, int w, int h, double s) {
  const Pen axis{kAxis};
  dc.line({0, h / 2}, {w, h / 2}, axis);
  dc.line({w / 2, 0}, {w / 2, h}, axis);
  // The diagonal from bottom-left to top-right is the identity curve, for comparison.
  dc.line({0, h}, {w, 0}, axis);
  for (int v = -10; v <= 10; v += 2) {
    // Ticks go every 2 units from -10 to 10, so ±10 lands at h*s/2 from the centre: with h = 200
    // and s = 1, v = 4 gives 40 pixels. Ticks at -10, 0 and 10 are drawn longer.
    const int c = static_cast<int>(v * (h * s / 2) / 10);
    const int half = v % 5 == 0 ? 4 : 2;
    dc.line({w / 2 - half, h / 2 + c}, {w / 2 + half, h / 2 + c}, axis);
    dc.line({w / 2 + c, h / 2 - half}, {w / 2 + c, h / 2 + half}, axis);
  }
  const int ch = platform::fontMetrics(text.font).height;
  char label[16];
  for (int v : {-5, -3, 1, 3, 5}) {
    std::snprintf(label, sizeof label, "%2.0f", static_cast<double>(v));
    // With the 0.2 factor, label 5 lands at the same place as tick 10; subtracting v puts positive
    // values above the centre, and the text is raised by half a character height to centre it.
    text.textOut({w / 2 + 4, static_cast<int>(h / 2 - ch / 2 - v * (h * s / 2) * 0.2)}, label);
  }
  for (int v : {-4, -2, 0, 2, 4}) {
    std::snprintf(label, sizeof label, "%2.0f", static_cast<double>(v));
    const platform::Size sz = text.measure(label);
    // Each label is centred under its position by taking off half its measured width.
    text.textOut({static_cast<int>(w / 2 + v * (w * s / 2) * 0.2) - sz.width / 2, h / 2 + 4}, label);
  }
}

Polyline pointsOf(const std::string& text) {
  // Empty text takes the default polyline; text that does not parse gives the identity polyline,
  // so painting and dragging still have points.
  const std::optional<Polyline> p = ParsePolyline(text.empty() ? kDefaultPolylineText : std::string_view(text));
  return p ? *p : IdentityPolyline();
}
}  // namespace

CurveFace::CurveFace(Ctl_WaveShape* editor, bool formula) : hasOwnerDrawn(editor), editor_(editor), formula_(formula) {}

void CurveFace::paint(platform::Canvas& dc, const platform::Rect& client) {
  const int w = client.width(), h = client.height();
  dc.fillRect(client, platform::sysColour(platform::SysColour::DarkShadow));
  // The background is filled before the size check, so even a zero-sized face is cleared.
  if (w <= 0 || h <= 0) return;
  SkinTextStyle text = selectTextStyle(skin(), dc, "tty", platform::kTextLeft);
  drawCurveAxes(dc, text, w, h, formula_ ? kFormulaScale : kPolylineScale);
  const Pen trace{kTrace};
  if (!formula_) {
    const Polyline p = pointsOf(editor_->getValueText(-1));
    std::vector<Point> line;
    for (const PolylinePoint& q : p) line.push_back({q.x, q.y});
    dc.polyline(line, trace);
    for (const Point& q : line) dc.frameRect({q.x - 3, q.y - 3, q.x + 4, q.y + 4}, kTrace);
    if (dragged_ >= 0) {
      char pos[32];
      const PolylinePoint& q = p[static_cast<std::size_t>(dragged_)];
      // Grid coordinates become curve values with y flipped: a point at grid (50, 20) reads
      // "0.0,3.0".
      std::snprintf(pos, sizeof pos, "%3.1f,%3.1f", q.x * 0.1 - 5, 5 - q.y * 0.1);
      text.textOut({0, 0}, pos);
    }
    return;
  }
  // The formula, one point per pixel column; columns where it does not evaluate break the line.
  std::string formula = editor_->getValueText(-1);
  if (formula.empty()) formula = kDefaultFormulaText;
  // The formula is cut to kFormulaMaxLength characters before it is evaluated.
  formula.resize(std::min(formula.size(), kFormulaMaxLength));
  Evaluator ev;
  // The error is found afresh on each paint, and only the first failing column's error is kept.
  formulaError_.clear();
  std::vector<Point> run;
  auto flush = [&] {
    if (run.size() > 1) dc.polyline(run, trace);
    run.clear();
  };
  for (int i = 0; i < w; ++i) {
    // The centre column is x = 0, and w*0.95 pixels span 10 units: with w = 200, column 0 gives
    // about -5.26.
    const double x = (i - w / 2) * 10.0 / (w * kFormulaScale);
    ev.setVariable("x", x);
    const Evaluator::Result r = ev.evaluate(formula);
    if (r.error != Evaluator::Error::None || !std::isfinite(r.value)) {
      if (formulaError_.empty()) {
        formulaError_ = r.error != Evaluator::Error::None ? Evaluator::errorText(r.error) : "not a number";
        if (!r.errorToken.empty()) formulaError_ += ": " + r.errorToken;
      }
      // A failing column ends the current run, so the curve is not bridged across the gap; a run
      // of one point draws nothing.
      flush();
      continue;
    }
    // A value of 5 rises 0.475*h above the centre. The 0.5 rounds the result, and the clamp keeps
    // the int conversion in range for wild values.
    const double y = std::clamp(h / 2 - r.value * h * 0.475 * 0.2 + 0.5, -32768.0, 32767.0);
    run.push_back({i, static_cast<int>(y)});
  }
  flush();
  // The evaluator's complaint, so that a formula that is not heard says why.
  if (!formulaError_.empty()) dc.drawText(formulaError_, {0, h - 2 * platform::fontMetrics(text.font).height, w, h}, text.font, kError, platform::kTextWordBreak);
}

void CurveFace::mouseDown(Point p, unsigned) {
  // Every press ends any earlier drag, including a press that misses all points.
  dragged_ = -1;
  // A formula has no points to drag.
  if (formula_) return;
  const Polyline pts = pointsOf(editor_->getValueText(-1));
  // The search runs from the last point down, so where two handles overlap the higher-indexed
  // point is taken.
  for (int i = static_cast<int>(kPolylinePoints) - 1; i >= 0; --i) {
    const PolylinePoint& q = pts[static_cast<std::size_t>(i)];
    if (q.x - kHandle <= p.x && p.x < q.x + kHandle && q.y - kHandle <= p.y && p.y < q.y + kHandle) {
      dragged_ = i;
      remembered_ = p;
      return;
    }
  }
}

void CurveFace::mouseMove(Point p, unsigned) {
  if (dragged_ < 0) return;
  Polyline pts = pointsOf(editor_->getValueText(-1));
  const auto i = static_cast<std::size_t>(dragged_);
  PolylinePoint& q = pts[i];
  int x = q.x + (p.x - remembered_.x);
  if (i == 0) x = 0;
  else if (i + 1 == kPolylinePoints) x = kPolylineGridMax;
  else x = std::clamp(x, pts[i - 1].x + 1, std::max(pts[i - 1].x + 1, pts[i + 1].x - 1));
  int y = q.y + (p.y - remembered_.y);
  // y values below 1 snap to 0, and values above the grid maximum are capped.
  if (y < 1) y = 0;
  y = std::min(y, kPolylineGridMax);
  q = {x, y};
  remembered_ = {x, y};
  // Every move writes the whole polyline back as text, so the editor's value follows the drag.
  editor_->setValueFromText(-1, FormatPolyline(pts));
  repaint();
}

void CurveFace::mouseUp(Point, unsigned) {
  if (dragged_ < 0) return;
  dragged_ = -1;
  // NT_DISPLAY_DATA is sent once, on release, rather than on every move.
  editor_->notify(NT_DISPLAY_DATA, 0);
  repaint();
}

}  // namespace px
