/*
 * Keeps process-wide lookup tables in one mutex-guarded map keyed by name, element count and kind.
 * Each table is a zero-filled block that its first caller's fill function builds, and later
 * callers get the same block as a read-only pointer. GetFloat and GetInt share one template and
 * differ only in the kind. RateName builds names that carry a sample rate, and SineCInterpolation
 * is one table built through GetFloat.
 */
#include "engine/shared_tables.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "engine/dsp_constants.h"

namespace px {
namespace {

struct Store {
  std::mutex lock;
  std::map<std::tuple<std::string, std::size_t, int>, std::unique_ptr<char[]>> tables;
};

Store& store() {
  static Store s;
  return s;
}

// Lookup and build both run under the lock, so two threads asking for one key get one table. A
// later call with a different fill still gets the first table unchanged. A fill that calls back
// into the store would lock the same non-recursive mutex again.
template <class T>
const T* get(const std::string& name, std::size_t count, int kind, const std::function<void(T*)>& fill) {
  Store& s = store();
  std::lock_guard<std::mutex> g(s.lock);
  auto key = std::make_tuple(name, count, kind);
  auto it = s.tables.find(key);
  if (it != s.tables.end()) return reinterpret_cast<const T*>(it->second.get());
  // The trailing () zero-fills the block, so entries the fill skips stay 0; a count of 0 still
  // allocates one element.
  std::unique_ptr<char[]> mem(new char[sizeof(T) * (count ? count : 1)]());
  T* t = reinterpret_cast<T*>(mem.get());
  if (fill) fill(t);
  s.tables.emplace(key, std::move(mem));
  return t;
}

}  // namespace

const float* SharedTables::GetFloat(const std::string& name, std::size_t count, const std::function<void(float*)>& fill) {
  return get<float>(name, count, 0, fill);
}

const int* SharedTables::GetInt(const std::string& name, std::size_t count, const std::function<void(int*)>& fill) {
  return get<int>(name, count, 1, fill);
}

std::string SharedTables::RateName(const char* base, double sampleRate) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s %.17g", base, sampleRate);
  return buf;
}

std::size_t SharedTables::Count() {
  std::lock_guard<std::mutex> g(store().lock);
  return store().tables.size();
}

const float* SharedTables::SineCInterpolation() {
  return GetFloat("Sine-C Interpolation", 320, [](float* t) {
    for (int i = 0; i < 32; ++i) {
      for (int j = 0; j < 8; ++j) {
        // Tap j of row i is taken at b. For example, i = 0 and j = 3 give b = 0, which takes 1.0
        // directly instead of dividing 0 by 0.
        const int b = i + 96 - 32 * j;
        double v = 1.0;
        if (b != 0) {
          const double w = std::cos(b * kPi / 256.0);
          const double x = b * kPi / 32.0;
          v = w * w * std::sin(x) / x;
        }
        t[i * 8 + j] = static_cast<float>(v);
      }
    }
    // Row 32 is row 0 shifted by one tap.
    t[32 * 8] = 0.f;
    for (int j = 1; j < 8; ++j) t[32 * 8 + j] = t[j - 1];
    for (int i = 0; i < 33; ++i) {
      double sum = 0;
      for (int j = 0; j < 8; ++j) sum += t[i * 8 + j];
      for (int j = 0; j < 8; ++j) {
        float v = static_cast<float>(t[i * 8 + j] / sum);
        // Each of the 33 rows is scaled so its taps sum to 1; results that are zero, subnormal,
        // infinite or NaN are stored as 0.
        t[i * 8 + j] = std::isnormal(v) ? v : 0.f;
      }
    }
  });
}

}  // namespace px
