// Number <-> text conversions for value and list texts. Independent of the C locale, which a host may change.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace px {

// White space as the C locale knows it: space, tab, line feed, vertical tab, form feed, carriage return.
bool isBlank(char c);
std::string_view trimText(std::string_view text);

// Leading white space skipped, optional sign, decimal digits up to the first other character. Text that is not
// a number gives 0; values beyond the 32-bit range saturate at its ends.
std::int32_t parseInt32(std::string_view text);

// Leading white space skipped, then the longest decimal number (sign, fraction, exponent, "inf", "nan").
// Text that is not a number gives 0.
double parseNumber(std::string_view text);

// "%d" and "%f" forms.
std::string formatInt(std::int64_t value);
std::string formatFixed(double value);

}  // namespace px
