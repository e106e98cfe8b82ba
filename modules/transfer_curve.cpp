#include "modules/transfer_curve.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace px {

namespace {

constexpr double kGridStepsPerVolt = 10.0;
constexpr double kHalfRangeVolts = 5.0;
constexpr double kInternalPerVolt = 0.1;

// The grid coordinate of a volt value, kept within the grid before it becomes an integer. Rounded,
// not truncated: -4.9 is 0.0999... above -5 in binary and would truncate one step short, so a
// curve written as text would creep on every save and load.
int GridOf(double gridValue) {
  return static_cast<int>(std::lround(std::clamp(gridValue, 0.0, static_cast<double>(kPolylineGridMax))));
}

// Reads blanks and then the expected character.
bool Expect(std::string_view& s, char c) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// A plain decimal number with an optional sign.
bool ReadNumber(std::string_view& s, double& v) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (r.ec != std::errc()) return false;
  s.remove_prefix(static_cast<std::size_t>(r.ptr - s.data()));
  return true;
}

}  // namespace

Polyline IdentityPolyline() {
  Polyline p;
  for (std::size_t k = 0; k < kPolylinePoints; ++k) {
    const int step = static_cast<int>(k) * kPolylineGridMax / static_cast<int>(kPolylinePoints - 1);
    p[k] = {step, kPolylineGridMax - step};
  }
  return p;
}

Polyline SanitizePolyline(Polyline p) {
  for (PolylinePoint& q : p) {
    q.x = std::clamp(q.x, 0, kPolylineGridMax);
    q.y = std::clamp(q.y, 0, kPolylineGridMax);
  }
  p.front().x = 0;
  p.back().x = kPolylineGridMax;
  for (std::size_t k = 1; k < kPolylinePoints; ++k) p[k].x = std::max(p[k].x, p[k - 1].x);
  return p;
}

std::optional<Polyline> ParsePolyline(std::string_view text) {
  Polyline p;
  for (PolylinePoint& q : p) {
    double x = 0.0, y = 0.0;
    if (!Expect(text, '(') || !ReadNumber(text, x) || !Expect(text, ',') || !ReadNumber(text, y) ||
        !Expect(text, ')'))
      return std::nullopt;
    q.x = GridOf((x + kHalfRangeVolts) * kGridStepsPerVolt);
    q.y = GridOf((kHalfRangeVolts - y) * kGridStepsPerVolt);
  }
  return SanitizePolyline(p);
}

std::string FormatPolyline(const Polyline& p) {
  std::string s;
  for (const PolylinePoint& q : p) {
    char point[64];
    std::snprintf(point, sizeof point, "(%3.1f,%3.1f)", q.x / kGridStepsPerVolt - kHalfRangeVolts,
                  kHalfRangeVolts - q.y / kGridStepsPerVolt);
    s += point;
  }
  return s;
}

void FillFromPolyline(const Polyline& points, TransferTable t) {
  const Polyline p = SanitizePolyline(points);
  constexpr double kMidGrid = kPolylineGridMax / 2.0;
  constexpr double kInternalPerGridStep = kInternalPerVolt / kGridStepsPerVolt;
  double segmentStart = 0.0;  // the first point sits at x = 0
  for (std::size_t k = 1; k < kPolylinePoints; ++k) {
    // Segment k covers the table positions from the previous point's x up to (not including) its
    // own, interpolated from the previous point's exact position so that every entry lies on the
    // line (a fraction counted from a truncated start bends the identity by up to 16 mV).
    const double b = p[k].x * static_cast<double>(kTransferLastPoint) / kPolylineGridMax;
    const double y0 = p[k - 1].y, dy = p[k].y - p[k - 1].y;
    for (auto c = static_cast<std::size_t>(std::ceil(segmentStart)); c < b && c < kTransferLastPoint; ++c) {
      const double y = y0 + (static_cast<double>(c) - segmentStart) / (b - segmentStart) * dy;
      t[c] = static_cast<float>((kMidGrid - y) * kInternalPerGridStep);
    }
    segmentStart = b;
  }
  const std::size_t last = kTransferLastPoint;
  t[last] = t[last - 1] + (t[last - 1] - t[last - 2]);
  t[last + 1] = t[last];
}

bool FillFromPolylineText(std::string_view text, TransferTable table) {
  const std::optional<Polyline> p = ParsePolyline(text);
  FillFromPolyline(p ? *p : IdentityPolyline(), table);
  return p.has_value();
}

Evaluator::Result FillFromFormula(std::string_view formula, TransferTable t) {
  formula = formula.substr(0, std::min(formula.size(), kFormulaMaxLength));
  Evaluator ev;
  Evaluator::Result firstError;
  for (std::size_t i = 0; i <= kTransferLastPoint; ++i) {
    const double x = (static_cast<double>(i) / kTransferLastPoint - 0.5) * 2.0 * kHalfRangeVolts;
    ev.setVariable("x", x);
    Evaluator::Result r = ev.evaluate(formula);
    // A failed point is silent rather than an arbitrary value, and nothing that is not finite may
    // reach the audio path, where it would poison every module downstream.
    float v = r.error == Evaluator::Error::None ? static_cast<float>(r.value * kInternalPerVolt) : 0.f;
    if (!std::isfinite(v)) v = 0.f;
    t[i] = v;
    if (r.error != Evaluator::Error::None && firstError.error == Evaluator::Error::None) firstError = std::move(r);
  }
  t[kTransferLastPoint + 1] = t[kTransferLastPoint];
  return firstError;
}

}  // namespace px
