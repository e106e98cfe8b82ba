// The shared interpolation table modules read samples between frames with: 33 rows of 8 taps, one
// row per 1/32 of a frame.
#include <gtest/gtest.h>

#include <cmath>

#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

class ug_reader : public ug_base {
 public:
  PX_UG_CREATE(ug_reader)
};

constexpr int kTaps = 8;
constexpr int kRows = 33;

TEST(InterpolationTable, RowsPassWholeFramesKeepLevelAndMirror) {
  TestEngine e;
  const float* t = e.add<ug_reader>()->GetInterpolationTable();
  ASSERT_NE(t, nullptr);
  auto at = [&](int row, int tap) { return t[row * kTaps + tap]; };

  // Every row keeps a constant signal's level.
  for (int r = 0; r < kRows; ++r) {
    double sum = 0;
    for (int j = 0; j < kTaps; ++j) sum += at(r, j);
    EXPECT_NEAR(sum, 1.0, 1e-6) << "row " << r;
  }
  // A whole frame reads that frame: row 0 is the centre tap alone, row 32 the next one.
  for (int j = 0; j < kTaps; ++j) {
    EXPECT_NEAR(at(0, j), j == 3 ? 1.f : 0.f, 1e-6) << j;
    EXPECT_NEAR(at(32, j), j == 4 ? 1.f : 0.f, 1e-6) << j;
  }
  // Half a frame weighs both neighbours alike, and a fraction f mirrors 1 - f.
  EXPECT_NEAR(at(16, 3), at(16, 4), 1e-6);
  EXPECT_GT(at(16, 3), 0.5f);
  for (int r = 1; r < 32; ++r)
    for (int j = 0; j < kTaps; ++j) ASSERT_NEAR(at(r, j), at(32 - r, kTaps - 1 - j), 1e-6) << r << "," << j;
  // Built once: every module gets the same table.
  EXPECT_EQ(e.add<ug_reader>()->GetInterpolationTable(), t);
}

}  // namespace
