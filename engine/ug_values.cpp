#include "engine/ug_values.h"

#include <cstdlib>
#include <new>

namespace px {

USampBlock::USampBlock(int subBlockSize) : size_(subBlockSize + 8) {
  // Rounded up to a whole number of 16-byte lines, as aligned_alloc requires.
  std::size_t bytes = (sizeof(float) * static_cast<std::size_t>(size_) + 15) & ~static_cast<std::size_t>(15);
  samples_ = static_cast<float*>(std::aligned_alloc(16, bytes));
  if (!samples_) throw std::bad_alloc();
  for (int i = 0; i < size_; ++i) samples_[i] = 0.f;
}

USampBlock::~USampBlock() { std::free(samples_); }

}  // namespace px
