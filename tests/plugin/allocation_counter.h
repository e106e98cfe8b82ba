// Counts heap allocations made on one thread. This test program replaces every form of the global
// operator new and delete (allocation_counter.cpp) with malloc and free underneath, so that a sanitizer
// sees every allocation paired with its release.
#pragma once

namespace pxtest {

// Counts the calling thread's allocations from construction to destruction.
class AllocationScope {
 public:
  AllocationScope();
  ~AllocationScope();
  AllocationScope(const AllocationScope&) = delete;
  AllocationScope& operator=(const AllocationScope&) = delete;
  long count() const { return count_; }

 private:
  long count_ = 0;
  long* outer_ = nullptr;
};

}  // namespace pxtest
