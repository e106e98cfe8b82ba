// Lookup tables shared by every engine in the process. A table is identified by everything it
// depends on (name, element count, kind; callers put the sample rate into the name when it matters),
// built once under a lock, and never changed afterwards, so engines on other threads may read it.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace px {

class SharedTables {
 public:
  static const float* GetFloat(const std::string& name, std::size_t count, const std::function<void(float*)>& fill);
  static const int* GetInt(const std::string& name, std::size_t count, const std::function<void(int*)>& fill);
  // The name of a table that depends on the sample rate: the base name, a space and the rate (every
  // digit, so that no two rates share a table).
  static std::string RateName(const char* base, double sampleRate);
  // "Sine-C Interpolation": 33 rows of 8 taps in a table of 320 floats.
  static const float* SineCInterpolation();
  static std::size_t Count();
};

}  // namespace px
