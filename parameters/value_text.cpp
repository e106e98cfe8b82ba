/*
 * Converts between numbers and text without the C locale. parseInt32 clamps by hand, and
 * parseNumber handles the sign itself and maps from_chars range errors the way strtod would. The
 * formatters use to_string and to_chars.
 */
#include "parameters/value_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace px {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trimText(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  // The result is a view into the caller's text, so it lives only as long as that text; all-blank
  // input gives an empty view.
  return text.substr(b, e - b);
}

std::int32_t parseInt32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate in 64 bits and stop growing once past the 32-bit range.
  std::int64_t v = 0;
  // The cap is 2^31, one past INT32_MAX, so "-2147483648" lands exactly on INT32_MIN, while longer
  // digit runs stay clamped and never overflow the 64-bit accumulator.
  constexpr std::int64_t cap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > cap) v = cap;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

double parseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  // from_chars takes no leading '+'.
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
    // A second sign, as in "+-5", is refused here; otherwise from_chars would accept the '-' and
    // read -5.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) return 0.0;
  }
  double v = 0.0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  auto r = std::from_chars(first, last, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero, as strtod does.
    bool tiny = false;
    // Only the consumed characters are searched for the exponent: "1e-999" is tiny and gives 0,
    // while "1e999" gives infinity.
    for (const char* p = first; p != r.ptr; ++p) {
      if (*p == 'e' || *p == 'E') {
        tiny = p + 1 != r.ptr && p[1] == '-';
        break;
      }
    }
    v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (r.ec != std::errc()) {
    return 0.0;
  }
  return negative ? -v : v;
}

std::string formatInt(std::int64_t value) { return std::to_string(value); }

std::string formatFixed(double value) {
  char buf[400];  // the largest double in fixed form with six decimals fits
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  // Reached only when to_chars fails; it gives the same text that 0.0 would.
  if (r.ec != std::errc()) return "0.000000";
  return std::string(buf, r.ptr);
}

}  // namespace px
