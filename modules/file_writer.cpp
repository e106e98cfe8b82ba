#include "modules/file_writer.h"

#include <chrono>

namespace px {

namespace {
// How long the writer thread naps when nothing is queued (the pool holds seconds of sound).
constexpr auto kPollInterval = std::chrono::milliseconds(2);

std::size_t PowerOfTwoAtLeast(std::size_t n) {
  std::size_t p = 2;
  while (p < n) p <<= 1;
  return p;
}
}  // namespace

std::atomic<int> BlockWriter::simulatedStallMicros{0};

BlockWriter::~BlockWriter() { Finish(); }

void BlockWriter::Start(std::size_t blockBytes, std::size_t count, Sink sink) {
  Finish();
  sink_ = std::move(sink);
  const std::size_t capacity = PowerOfTwoAtLeast(count + 1);
  free_ = std::make_unique<LockFreeQueue<Block*>>(capacity);
  full_ = std::make_unique<LockFreeQueue<Block*>>(capacity);
  blocks_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    auto b = std::make_unique<Block>();
    b->bytes.resize(blockBytes);
    free_->push(b.get());
    blocks_.push_back(std::move(b));
  }
  current_ = nullptr;
  error_.clear();
  dropped_ = 0;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

BlockWriter::Block* BlockWriter::Current() {
  if (!current_ && free_) free_->pop(current_);
  return current_;
}

void BlockWriter::Submit() {
  if (!current_ || current_->used == 0) return;
  // The queue holds every block of the pool, so a push cannot fail.
  full_->push(current_);
  current_ = nullptr;
}

void BlockWriter::Run() {
  for (;;) {
    // Read before looking into the queue: every block queued before the stop is written.
    const bool stopping = stop_.load(std::memory_order_acquire);
    Block* b = nullptr;
    if (full_->pop(b)) {
      if (const int stall = simulatedStallMicros.load(std::memory_order_relaxed); stall > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(stall));
      if (error_.empty()) error_ = sink_(std::span<const std::uint8_t>(b->bytes.data(), b->used));
      b->used = 0;
      free_->push(b);
      continue;
    }
    if (stopping) return;
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::string BlockWriter::Finish() {
  if (!thread_.joinable()) return error_;
  Submit();
  stop_.store(true, std::memory_order_release);
  thread_.join();
  return error_;
}

}  // namespace px
