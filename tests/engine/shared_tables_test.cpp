// Lookup tables shared by every engine in the process, and the interpolation table.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "engine/shared_tables.h"

using namespace px;

TEST(SharedTables, BuiltOnceEvenWhenTwoThreadsAskTogether) {
  std::atomic<int> builds{0};
  const float* seen[2] = {};
  auto ask = [&](int i) {
    seen[i] = SharedTables::GetFloat("test: built once", 64, [&](float* t) {
      builds.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      for (int k = 0; k < 64; ++k) t[k] = static_cast<float>(k);
    });
  };
  std::thread a(ask, 0), b(ask, 1);
  a.join();
  b.join();
  EXPECT_EQ(builds.load(), 1);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0][63], 63.f);
}

TEST(SharedTables, AnotherSizeIsAnotherTableAndNeverChangesTheFirst) {
  // Engines at different rates ask for different tables; a table one engine reads never changes.
  const float* small = SharedTables::GetFloat("test: sized", 8, [](float* t) { t[7] = 1.f; });
  const float* large = SharedTables::GetFloat("test: sized", 16, [](float* t) { t[15] = 2.f; });
  EXPECT_NE(small, large);
  EXPECT_EQ(small[7], 1.f);
  EXPECT_EQ(large[15], 2.f);
  EXPECT_EQ(SharedTables::GetFloat("test: sized", 8, nullptr), small);
}

TEST(SineCInterpolation, RowsAreNormalisedAndTheLastRowIsTheFirstShifted) {
  const float* t = SharedTables::SineCInterpolation();
  for (int row = 0; row < 33; ++row) {
    double sum = 0;
    for (int j = 0; j < 8; ++j) sum += t[row * 8 + j];
    EXPECT_NEAR(sum, 1.0, 1e-6) << row;
  }
  // Row 32 is row 0 moved one tap to the right (then normalised, which changes nothing).
  EXPECT_EQ(t[32 * 8], 0.f);
  for (int j = 1; j < 8; ++j) EXPECT_NEAR(t[32 * 8 + j], t[j - 1], 1e-6);
  // Tap values follow the windowed sinc before normalisation: b = i + 96 - 32 j.
  auto raw = [](int i, int j) {
    const double pi = 3.14159265358979323846;
    const int b = i + 96 - 32 * j;
    if (b == 0) return 1.0;
    const double w = std::cos(b * pi / 256.0);
    return w * w * std::sin(b * pi / 32.0) / (b * pi / 32.0);
  };
  double sum5 = 0;
  for (int j = 0; j < 8; ++j) sum5 += raw(5, j);
  for (int j = 0; j < 8; ++j) EXPECT_NEAR(t[5 * 8 + j], raw(5, j) / sum5, 1e-6);
  EXPECT_EQ(SharedTables::SineCInterpolation(), t);
}
