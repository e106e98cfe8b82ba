// Numbers shared by the signal code of the engine, the modules, their tests and benchmarks. Depends on
// nothing of ours, so that test support may use it too.
#pragma once
#include <cstdint>
#include <numbers>

namespace px {

inline constexpr double kPi = std::numbers::pi;
// The exponent bits of a 32-bit float: all set in NaNs and infinities only.
inline constexpr std::uint32_t kFloatExponentMask = 0x7F800000u;

}  // namespace px
