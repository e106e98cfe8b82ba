// A writer thread for modules that record to a file ("Audio Out", "MIDI Recorder"): the audio thread
// fills blocks of bytes from a pool made at open and queues them without waiting; the thread writes
// them, so a slow or stalled disk never holds the audio up. When the disk falls behind by more than
// the pool holds, the audio side drops what does not fit and counts it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/lockfree_queue.h"

namespace px {

class BlockWriter {
 public:
  // Writes bytes to the file; returns "" or what went wrong. Runs on the writer thread.
  using Sink = std::function<std::string(std::span<const std::uint8_t>)>;

  struct Block {
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
  };

  BlockWriter() = default;
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  ~BlockWriter();

  // Makes `count` blocks of `blockBytes` and starts the thread (host thread, at open).
  void Start(std::size_t blockBytes, std::size_t count, Sink sink);

  // ---- audio thread ----
  // The block being filled, or null while every block waits for the disk.
  Block* Current();
  // Queues the current block (when it holds anything) for writing.
  void Submit();
  // Counts bytes that found no room.
  void Drop(std::size_t bytes) { dropped_.fetch_add(bytes, std::memory_order_relaxed); }

  // ---- host thread ----
  // Queues what is left, writes every queued block, stops the thread; returns the first write error.
  std::string Finish();
  std::uint64_t DroppedBytes() const { return dropped_.load(std::memory_order_relaxed); }

  // Benchmarks and tests: microseconds the thread sleeps before every write (a slow disk).
  static std::atomic<int> simulatedStallMicros;

 private:
  void Run();

  std::vector<std::unique_ptr<Block>> blocks_;
  std::unique_ptr<LockFreeQueue<Block*>> free_;  // writer thread -> audio thread
  std::unique_ptr<LockFreeQueue<Block*>> full_;  // audio thread -> writer thread
  Block* current_ = nullptr;
  Sink sink_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> dropped_{0};
  std::string error_;  // writer thread until joined
};

}  // namespace px
