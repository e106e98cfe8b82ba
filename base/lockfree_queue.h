// Bounded multi-producer, single-consumer queue without locks or allocation after construction:
// the audio thread hands things to the user-interface side through it.
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>

namespace px {

template <class T>
class LockFreeQueue {
 public:
  // capacityPow2 must be a power of two, since the mask wraps positions. Each cell's sequence
  // starts at its own index, which marks it free for the first lap.
  explicit LockFreeQueue(std::size_t capacityPow2) : mask_(capacityPow2 - 1), cells_(new Cell[capacityPow2]) {
    for (std::size_t i = 0; i < capacityPow2; ++i) cells_[i].seq.store(i, std::memory_order_relaxed);
  }
  // False when full.
  bool push(const T& v) {
    std::size_t pos = tail_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& c = cells_[pos & mask_];
      const std::size_t seq = c.seq.load(std::memory_order_acquire);
      // diff 0 means the cell is free for this position; negative means the consumer has not
      // emptied it yet (the queue is full); positive means another producer took this position, so
      // the tail is reloaded.
      const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
      if (diff == 0) {
        if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          c.value = v;
          // A sequence of pos + 1 tells pop that the value is ready.
          c.seq.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;
      } else {
        pos = tail_.load(std::memory_order_relaxed);
      }
    }
  }
  bool pop(T& out) {
    Cell& c = cells_[head_ & mask_];
    const std::size_t seq = c.seq.load(std::memory_order_acquire);
    // Only one thread may pop, since head_ is not atomic.
    if (static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(head_ + 1) < 0) return false;
    out = c.value;
    // This marks the cell free for the producer one lap later. With 4 cells, popping position 1
    // stores 5, which frees the cell for a push at position 5.
    c.seq.store(head_ + mask_ + 1, std::memory_order_release);
    ++head_;
    return true;
  }

 private:
  struct Cell {
    std::atomic<std::size_t> seq;
    T value;
  };
  std::size_t mask_;
  std::unique_ptr<Cell[]> cells_;
  std::atomic<std::size_t> tail_{0};
  std::size_t head_ = 0;
};

}  // namespace px
