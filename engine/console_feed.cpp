/*
 * Passes text lines from one audio-thread writer to one user-interface reader through a fixed
 * ring, whose two ever-growing counters alone mark the waiting lines.
 */
#include "engine/console_feed.h"

#include <cstring>

namespace px {

bool ConsoleFeed::Push(const char* text) {
  const std::uint32_t w = write_.load(std::memory_order_relaxed);
  // Unsigned difference survives wraparound: write 300, read 44 means 256 waiting, a full ring.
  if (w - read_.load(std::memory_order_acquire) >= static_cast<std::uint32_t>(kLines)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  char* line = lines_[w % kLines];
  std::strncpy(line, text, kLineBytes - 1);
  line[kLineBytes - 1] = '\0';
  write_.store(w + 1, std::memory_order_release);
  return true;
}

bool ConsoleFeed::Pop(std::string& out) {
  const std::uint32_t r = read_.load(std::memory_order_relaxed);
  if (r == write_.load(std::memory_order_acquire)) return false;
  out.assign(lines_[r % kLines]);
  read_.store(r + 1, std::memory_order_release);
  return true;
}

}  // namespace px
