// Waveshaper transfer tables: reading a table per sample, filling it from the default curves, from
// formulas that fail or leave the real numbers, and from polylines a patch may hold (parsed,
// written back, and made safe before they index the table).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "modules/transfer_curve.h"

using namespace px;
using Error = Evaluator::Error;

namespace {

constexpr float kGuard = 12345.f;

// A table between two guard rows, so that a write outside the table shows.
struct GuardedTable {
  GuardedTable() {
    before.fill(kGuard);
    after.fill(kGuard);
    t.fill(-kGuard);
  }
  TransferTable table() { return TransferTable(t); }
  bool guardsIntact() const {
    return std::all_of(before.begin(), before.end(), [](float v) { return v == kGuard; }) &&
           std::all_of(after.begin(), after.end(), [](float v) { return v == kGuard; });
  }
  std::array<float, 16> before;
  std::array<float, kTransferTableSize> t;
  std::array<float, 16> after;
};

// Input in volts of table point i.
double PointVolts(std::size_t i) { return (static_cast<double>(i) / 512 - 0.5) * 10; }

// The polyline's output (internal units) at grid position g, computed independently of the fill:
// a step (two points at one x) takes the later point's value.
double PolylineValue(const Polyline& p, double g) {
  std::size_t k = 0;
  for (std::size_t j = 0; j + 1 < p.size(); ++j)
    if (p[j].x <= g) k = j;
  const double x0 = p[k].x, x1 = p[k + 1].x;
  const double y = x1 > x0 ? p[k].y + (g - x0) / (x1 - x0) * (p[k + 1].y - p[k].y) : p[k + 1].y;
  return (50 - y) * 0.01;
}

Polyline Points(std::array<int, 11> xs, std::array<int, 11> ys) {
  Polyline p;
  for (std::size_t k = 0; k < p.size(); ++k) p[k] = {xs[k], ys[k]};
  return p;
}

TEST(TransferRead, InterpolatesAndHoldsTheEnds) {
  std::array<float, kTransferTableSize> ramp;
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  ramp[kTransferLastPoint + 1] = kGuard;  // never read
  for (float in = -0.5f; in < 0.5f; in += 0.00037f)
    EXPECT_NEAR(ReadTransfer(ramp.data(), in), (in + 0.5f) * 512, 1e-3) << in;
  EXPECT_EQ(ReadTransfer(ramp.data(), 0.5f), 512.f);  // +5 V reads the last point
  EXPECT_EQ(ReadTransfer(ramp.data(), 0.7f), 512.f);
  EXPECT_EQ(ReadTransfer(ramp.data(), std::numeric_limits<float>::infinity()), 512.f);
  EXPECT_EQ(ReadTransfer(ramp.data(), -0.5f), 0.f);
  EXPECT_EQ(ReadTransfer(ramp.data(), -3.f), 0.f);
  EXPECT_EQ(ReadTransfer(ramp.data(), -std::numeric_limits<float>::infinity()), 0.f);
  EXPECT_EQ(ReadTransfer(ramp.data(), std::numeric_limits<float>::quiet_NaN()), 0.f);
}

TEST(TransferPolyline, DefaultPassesTheInputAndClipsOutsideFiveVolts) {
  GuardedTable g;
  ASSERT_TRUE(FillFromPolylineText(kDefaultPolylineText, g.table()));
  for (float in = -0.8f; in <= 0.8f; in += 0.0011f)
    EXPECT_NEAR(ReadTransfer(g.t.data(), in), std::clamp(in, -0.5f, 0.5f), 1e-6) << in;
  EXPECT_FLOAT_EQ(g.t[kTransferLastPoint], 0.5f);
  EXPECT_EQ(ReadTransfer(g.t.data(), 0.5f), g.t[kTransferLastPoint]);
  EXPECT_EQ(g.t[kTransferLastPoint + 1], g.t[kTransferLastPoint]);
  EXPECT_TRUE(g.guardsIntact());
}

// Every entry lies on the polyline, including a step where two points share an x; the last point
// continues the last segment.
TEST(TransferPolyline, EntriesLieOnTheSegments) {
  const Polyline zigzag = Points({0, 3, 17, 40, 40, 41, 66, 67, 90, 99, 100}, {100, 0, 55, 20, 80, 80, 5, 95, 50, 50, 0});
  ASSERT_EQ(SanitizePolyline(zigzag), zigzag);
  GuardedTable g;
  FillFromPolyline(zigzag, g.table());
  for (std::size_t c = 0; c < kTransferLastPoint; ++c)
    EXPECT_NEAR(g.t[c], PolylineValue(zigzag, c * 100.0 / 512), 1e-6) << c;
  EXPECT_FLOAT_EQ(g.t[512], 2 * g.t[511] - g.t[510]);
  EXPECT_FLOAT_EQ(g.t[512], 0.5f);  // the last segment is straight, so that is its end (5 V)
  EXPECT_TRUE(g.guardsIntact());
}

TEST(TransferPolyline, TextRoundTripsEveryGridValue) {
  EXPECT_EQ(FormatPolyline(IdentityPolyline()), kDefaultPolylineText);
  EXPECT_EQ(ParsePolyline(kDefaultPolylineText), IdentityPolyline());
  // A stored curve reads back onto the same grid points (truncating 4.9 V would give 4.8 V).
  for (int v = 0; v <= kPolylineGridMax; ++v) {
    const Polyline p = Points({0, v, v, v, v, v, v, v, v, v, 100}, {v, v, 0, 100, v, v, v, v, v, v, 100 - v});
    EXPECT_EQ(ParsePolyline(FormatPolyline(p)), p) << v;
  }
}

TEST(TransferPolyline, ParsesLooselyButOnlyElevenPoints) {
  const std::string spaced =
      " ( -5.0 , +5.0 )(-4,4)(-3.0,3.0)(-2.0,2.0)(-1.0,1.0)(0.0,0.0)(1.0,-1.0)(2.0,-2.0)(3.0,-3.0)"
      "(4.0,-4.0)\t(5.0,-5.0) and more";
  const std::optional<Polyline> inverted = ParsePolyline(spaced);
  ASSERT_TRUE(inverted);
  for (std::size_t k = 0; k < kPolylinePoints; ++k)
    EXPECT_EQ((*inverted)[k], (PolylinePoint{static_cast<int>(k) * 10, static_cast<int>(k) * 10})) << k;

  const std::string ten = std::string(kDefaultPolylineText).substr(0, kDefaultPolylineText.rfind('('));
  const std::string rejected[] = {"",
                                  ten,
                                  "(-5.0;-5.0)" + std::string(kDefaultPolylineText.substr(11)),
                                  "(a,b)" + std::string(kDefaultPolylineText.substr(11)),
                                  "(1e3,2)" + std::string(kDefaultPolylineText.substr(11)),
                                  "(.,2)" + std::string(kDefaultPolylineText.substr(11)),
                                  "(" + std::string(400, '9') + ",2)" + std::string(kDefaultPolylineText.substr(11)),
                                  std::string(kDefaultPolylineText.substr(0, kDefaultPolylineText.size() - 1))};
  for (const std::string& text : rejected) {
    EXPECT_FALSE(ParsePolyline(text)) << text;
    GuardedTable g;
    EXPECT_FALSE(FillFromPolylineText(text, g.table())) << text;
    EXPECT_FLOAT_EQ(ReadTransfer(g.t.data(), 0.25f), 0.25f) << text;  // the identity instead
  }
}

// Whatever a patch holds, the points that reach the table are on the grid, start at 0, end at 100
// and never go back.
TEST(TransferPolyline, HostilePointsAreMadeSafe) {
  struct Case {
    Polyline in, out;
  };
  const Case cases[] = {
      {Points({-30, 10, 5, 40, 200, 50, 60, 70, 80, 90, 80}, {-5, 50, 150, 0, 100, 101, 1, 2, 3, 4, 5}),
       Points({0, 10, 10, 40, 100, 100, 100, 100, 100, 100, 100}, {0, 50, 100, 0, 100, 100, 1, 2, 3, 4, 5})},
      {Points({50, 40, 30, 20, 10, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       Points({0, 40, 40, 40, 40, 40, 40, 40, 40, 40, 100}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {Points({INT32_MIN, INT32_MAX, 0, 0, 0, 0, 0, 0, 0, 0, INT32_MIN}, {INT32_MAX, 0, 0, 0, 0, 0, 0, 0, 0, 0, INT32_MIN}),
       Points({0, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, {100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SanitizePolyline(c.in), c.out);
    GuardedTable g;
    FillFromPolyline(c.in, g.table());
    EXPECT_TRUE(g.guardsIntact());
    // Only the extrapolated end may leave the +-5 V of the grid.
    for (std::size_t i = 0; i < kTransferLastPoint; ++i) {
      EXPECT_GE(g.t[i], -0.5f) << i;
      EXPECT_LE(g.t[i], 0.5f) << i;
    }
    EXPECT_TRUE(std::isfinite(g.t[kTransferLastPoint]));
  }
  const std::optional<Polyline> far = ParsePolyline(
      "(-50,-50)(99,3)(-3,2)(0,0)(1,1)(2,2)(3,3)(4,4)(1e0,5)(5,5)(3.14,-2)" + std::string(5, ')'));
  EXPECT_FALSE(far);  // "1e0" is no plain number
  const std::optional<Polyline> wild =
      ParsePolyline("(-50,-50)(99,3)(-3,2)(0,0)(1,1)(2,2)(3,3)(4,4)(0,5)(5,5)(3.14,-2)");
  ASSERT_TRUE(wild);
  EXPECT_EQ(*wild, Points({0, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}, {100, 20, 30, 50, 40, 30, 20, 10, 0, 0, 70}));
}

TEST(TransferFormula, DefaultFormulaHoldsItsVoltsTimesATenth) {
  GuardedTable g;
  EXPECT_EQ(FillFromFormula(kDefaultFormulaText, g.table()).error, Error::None);
  EXPECT_NEAR(g.t[0], 0.5 * std::sin(-5 / 3.141592653589793), 1e-7);
  EXPECT_NEAR(g.t[0], -0.49989, 1e-5);
  EXPECT_EQ(g.t[256], 0.f);
  for (std::size_t i = 0; i <= kTransferLastPoint; ++i)
    EXPECT_NEAR(g.t[i], 0.5 * std::sin(PointVolts(i) / 3.141592653589793), 1e-7) << i;
  EXPECT_EQ(g.t[kTransferLastPoint + 1], g.t[kTransferLastPoint]);
  EXPECT_TRUE(g.guardsIntact());
}

// A point that fails or leaves the real numbers is silent; the first failure is reported.
TEST(TransferFormula, FailedAndNonFinitePointsAreSilent) {
  struct Case {
    const char* formula;
    Error firstError;
    double (*volts)(double x);  // NaN where the point must be 0
  };
  const Case cases[] = {
      {"1/x", Error::DivisionByZero, [](double x) { return x == 0 ? std::nan("") : 1 / x; }},
      {"sqrt(x)", Error::None, [](double x) { return std::sqrt(x); }},
      {"log(x)", Error::None, [](double x) { return std::log(x); }},
      {"10^(40*x)", Error::None, [](double x) { return std::pow(10, 40 * x); }},
      {"y", Error::UnknownVariable, [](double) { return std::nan(""); }},
      {"", Error::EmptyExpression, [](double) { return std::nan(""); }},
  };
  for (const Case& c : cases) {
    GuardedTable g;
    const Evaluator::Result r = FillFromFormula(c.formula, g.table());
    EXPECT_EQ(r.error, c.firstError) << c.formula;
    for (std::size_t i = 0; i <= kTransferLastPoint; ++i) {
      const float expected = static_cast<float>(c.volts(PointVolts(i)) * 0.1);
      if (std::isfinite(expected))
        EXPECT_FLOAT_EQ(g.t[i], expected) << c.formula << " at " << i;
      else
        EXPECT_EQ(g.t[i], 0.f) << c.formula << " at " << i;
    }
    EXPECT_TRUE(g.guardsIntact()) << c.formula;
  }
  GuardedTable g;
  const Evaluator::Result r = FillFromFormula("x / (x - 0)", g.table());
  EXPECT_EQ(r.errorPosition, 2u);
  EXPECT_EQ(r.errorToken, "/");
}

TEST(TransferFormula, OnlyTheFirstTwoHundredCharactersCount) {
  GuardedTable g;
  FillFromFormula("x" + std::string(kFormulaMaxLength - 3, ' ') + "+5", g.table());
  EXPECT_FLOAT_EQ(g.t[0], 0.f);  // (-5 + 5) * 0.1: the whole text counted
  FillFromFormula("x" + std::string(kFormulaMaxLength - 1, ' ') + "+5", g.table());
  EXPECT_FLOAT_EQ(g.t[0], -0.5f);  // "+5" was cut off
}

// A fill starts from an empty evaluator: no variable of an earlier fill (or another module's) leaks.
TEST(TransferFormula, FillsShareNoVariables) {
  GuardedTable g;
  EXPECT_EQ(FillFromFormula("k = 2 * x", g.table()).error, Error::None);
  EXPECT_FLOAT_EQ(g.t[0], -1.f);
  EXPECT_EQ(FillFromFormula("k", g.table()).error, Error::UnknownVariable);
}

}  // namespace
