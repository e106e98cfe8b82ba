/*
 * Tests the text conversions used for parameter values: atoi- and atof-like parsing with
 * saturation, fixed-point and integer formatting, and whitespace trimming, all independent of the
 * process locale.
 */
#include "parameters/value_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <climits>

namespace px {
namespace {

TEST(ValueText, IntegersLikeAtoiWithoutOverflow) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  const Case cases[] = {{"42", 42},          {"  -17xyz", -17},      {"+8", 8},         {"", 0},
                        {"abc", 0},          {"--3", 0},             {"3.9", 3},        {"\t\n 5", 5},
                        {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"-2147483648", INT_MIN},
                        {"-99999999999999999999", INT_MIN}};
  // Leading whitespace and one sign are accepted, and parsing stops at the first non-digit. Values
  // past the int32 range clamp to INT_MAX or INT_MIN.
  for (const Case& c : cases) EXPECT_EQ(parseInt32(c.text), c.value) << c.text;
}

TEST(ValueText, NumbersLikeAtof) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {{"2.5", 2.5},  {" -0.25V", -0.25}, {"+1e2", 100.0}, {"", 0.0},
                        {"abc", 0.0},  {"-", 0.0},         {"+-1", 0.0},    {".5", 0.5},
                        {"1e-400", 0.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(parseNumber(c.text), c.value) << c.text;
  // Too small a magnitude gives 0, and too large a magnitude gives infinity.
  EXPECT_TRUE(std::isinf(parseNumber("1e400")));
}

// A host may switch the process to a locale with a decimal comma; value texts keep the point.
TEST(ValueText, IgnoresTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because the pointer setlocale returns may be overwritten by the next call.
  const std::string saved = previous ? previous : "C";
  const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  const double parsed = parseNumber("2.5");
  const std::string formatted = formatFixed(2.5);
  // Restored before any skip or failure, so later tests run in the original locale.
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!switched) GTEST_SKIP() << "no decimal-comma locale installed";
  EXPECT_DOUBLE_EQ(parsed, 2.5);
  EXPECT_EQ(formatted, "2.500000");
}

TEST(ValueText, FormatsAndTrim) {
  EXPECT_EQ(formatInt(-12), "-12");
  EXPECT_EQ(formatFixed(-0.1), "-0.100000");
  EXPECT_EQ(formatFixed(1e20), "100000000000000000000.000000");
  EXPECT_EQ(trimText(" \t a b \r\n"), "a b");
  // Only ASCII whitespace is removed, and a text of spaces alone becomes empty.
  EXPECT_EQ(trimText("   "), "");
  EXPECT_EQ(trimText("\xA0x\xA0"), "\xA0x\xA0");  // a no-break space (Windows-1252) is part of the text
}

}  // namespace
}  // namespace px
