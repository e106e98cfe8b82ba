/*
 * Replaces the global operator new and delete forms with malloc-based allocation and free. Each
 * allocation is counted into the innermost live AllocationScope on the calling thread. A scope
 * points the thread-local counter at its own count and puts the previous pointer back when it
 * ends, so scopes nest and must end in reverse order. An inner scope's allocations are not added
 * to the outer one, and releases are not counted.
 */
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

// The compiler cannot see that malloc and free pair up behind the replacements.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Null when no scope is live on this thread; allocations are then made but not counted.
thread_local long* counter = nullptr;

void* allocate(std::size_t n) {
  if (counter) ++*counter;
  // A request for zero bytes still gets a distinct non-null block.
  return std::malloc(n ? n : 1);
}

void* allocateAligned(std::size_t n, std::align_val_t a) {
  if (counter) ++*counter;
  const auto align = static_cast<std::size_t>(a);
  void* p = nullptr;
  // posix_memalign rejects alignments below sizeof(void*), so smaller ones are raised to it;
  // failure gives null.
  return posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, n ? n : 1) == 0 ? p : nullptr;
}

void* orThrow(void* p) {
  // The throwing forms of new turn a null result into std::bad_alloc, while the nothrow forms
  // return the null.
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace pxtest {

AllocationScope::AllocationScope() : outer_(counter) { counter = &count_; }
AllocationScope::~AllocationScope() { counter = outer_; }

}  // namespace pxtest

void* operator new(std::size_t n) { return orThrow(allocate(n)); }
void* operator new[](std::size_t n) { return orThrow(allocate(n)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return orThrow(allocateAligned(n, a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return orThrow(allocateAligned(n, a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateAligned(n, a);
}

// Blocks from both allocation paths are released with free, so each delete form ignores the size
// and alignment it is given.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
