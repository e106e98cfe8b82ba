// Transfer curves of the waveshapers: a table of 513 points for the inputs -5 V ... +5 V (point i
// stands for -5 V + i * 10 V / 512, values in internal units, 1.0 = 10 V) plus one spare entry,
// filled from an 11-point polyline or from a formula in x, and read per sample.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "modules/evaluator.h"

namespace px {

inline constexpr std::size_t kTransferLastPoint = 512;
// The spare entry repeats the last point, so that reading one past it is always defined.
inline constexpr std::size_t kTransferTableSize = kTransferLastPoint + 2;
using TransferTable = std::span<float, kTransferTableSize>;

// Polyline points on the editor's grid: x = (volts in + 5) * 10, y = (5 - volts out) * 10, both
// 0 ... 100 (y grows downwards, as drawn).
struct PolylinePoint {
  int x = 0;
  int y = 0;
  bool operator==(const PolylinePoint&) const = default;
};
inline constexpr std::size_t kPolylinePoints = 11;
inline constexpr int kPolylineGridMax = 100;
using Polyline = std::array<PolylinePoint, kPolylinePoints>;

inline constexpr std::string_view kDefaultPolylineText =
    "(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)"
    "(5.0,5.0)";
inline constexpr std::string_view kDefaultFormulaText = "5 * sin(x/PI)";
// Longer formula texts are cut to this many characters before they are evaluated.
inline constexpr std::size_t kFormulaMaxLength = 200;

// The identity curve: output = input.
Polyline IdentityPolyline();

// Points a table can be filled from whatever a patch held: every x and y within 0 ... 100, the first
// x at 0, the last at 100, and no x below the one before it.
Polyline SanitizePolyline(Polyline p);

// Eleven "(x,y)" points in volts (blanks allowed between the parts, anything after the eleventh
// ignored) as sanitised grid points, each volt value rounded to the nearest grid step. Nothing when
// the text does not start with eleven such points.
std::optional<Polyline> ParsePolyline(std::string_view text);

// The stored text of grid points: "(%3.1f,%3.1f)" per point, in volts.
std::string FormatPolyline(const Polyline& p);

// Fills the table from (sanitised) points: straight segments between them, the last point
// extrapolated from the two before it.
void FillFromPolyline(const Polyline& p, TransferTable table);

// Fills the table from a stored polyline text; the identity when the text holds no polyline (false).
bool FillFromPolylineText(std::string_view text, TransferTable table);

// Fills the table with the formula's volts * 0.1 for x from -5 V to +5 V, using a fresh evaluator and
// the formula's first 200 characters. A point whose evaluation fails or is not finite is 0. Returns
// the first failing evaluation (error None when every point evaluated).
Evaluator::Result FillFromFormula(std::string_view formula, TransferTable table);

// One input sample (1.0 = 10 V) through the table with linear interpolation; inputs beyond +-5 V
// read the end points, +5 V exactly the last point, NaN the first point.
inline float ReadTransfer(const float* table, float input) {
  const float e = (input + 0.5f) * static_cast<float>(kTransferLastPoint);
  if (!(e > 0.f)) return table[0];
  if (e >= static_cast<float>(kTransferLastPoint)) return table[kTransferLastPoint];
  const int k = static_cast<int>(e);
  const float f = e - static_cast<float>(k);
  return table[k] + f * (table[k + 1] - table[k]);
}

}  // namespace px
