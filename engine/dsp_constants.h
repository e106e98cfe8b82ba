// Numbers shared by the signal code of the engine, the modules, their tests and benchmarks. Depends on
// nothing of ours, so that test support may use it too.
#pragma once
#include <numbers>

namespace px {

inline constexpr double kPi = std::numbers::pi;

}  // namespace px
