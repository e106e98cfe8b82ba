// Text lines from a runtime module to the console its document shows ("MIDI Monitor", "Monitor"):
// a single-producer, single-consumer ring of fixed-size lines, so the audio thread hands a line over
// without a lock and without allocating, and the user-interface side takes the lines at its refresh.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/engine_host.h"

namespace px {

class ConsoleFeed {
 public:
  static constexpr int kLineBytes = 96;  // longer lines are cut
  static constexpr int kLines = 256;     // lines waiting for the user-interface side

  // ---- engine side (one module on the audio thread) ----
  // Appends a line; false when the ring is full (the line is lost and counted).
  bool Push(const char* text);
  // ---- user-interface side ----
  // Takes the oldest waiting line; false when none waits.
  bool Pop(std::string& out);
  // Lines lost because the user-interface side did not keep up.
  std::uint32_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
  // Refreshed at the next idle turn after lines arrived; set before the engine runs.
  Refreshable* listener = nullptr;

 private:
  char lines_[kLines][kLineBytes] = {};
  std::atomic<std::uint32_t> write_{0};  // lines pushed, ever
  std::atomic<std::uint32_t> read_{0};   // lines popped, ever
  std::atomic<std::uint32_t> dropped_{0};
};

// A runtime module that writes lines to a console, as its document sees it.
class ConsoleWriter {
 public:
  virtual ~ConsoleWriter() = default;
  // Before the engine opens: the feed the module writes to.
  virtual void BindConsole(ConsoleFeed* feed) = 0;
};

}  // namespace px
