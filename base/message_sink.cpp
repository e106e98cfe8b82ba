/*
 * Holds one process-wide message sink behind a mutex. ShowUserMessage copies the sink under the
 * lock and calls it outside the lock, falling back to standard error when it is empty.
 * SetMessageSink swaps the sink under the same lock.
 */
#include "base/message_sink.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace px {
namespace {
std::mutex& sinkLock() {
  static std::mutex m;
  return m;
}
MessageSink& sinkSlot() {
  static MessageSink s;
  return s;
}
}  // namespace

void ShowUserMessage(const std::string& text, MessageKind kind) {
  MessageSink s;
  {
    std::lock_guard<std::mutex> g(sinkLock());
    // Because the copy is called outside the lock, the sink may call SetMessageSink or
    // ShowUserMessage itself without deadlocking.
    s = sinkSlot();
  }
  if (s) {
    s(text, kind);
    return;
  }
  std::fprintf(stderr, "Patchoria: %s\n", text.c_str());
}

MessageSink SetMessageSink(MessageSink sink) {
  std::lock_guard<std::mutex> g(sinkLock());
  MessageSink old = std::move(sinkSlot());
  sinkSlot() = std::move(sink);
  return old;
}

std::string FormatText(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  // The first pass only measures the length; a negative result yields an empty string.
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The + 1 makes room for the terminating zero that std::string already keeps past its size.
  if (n > 0) std::vsnprintf(s.data(), s.size() + 1, fmt, ap2);
  va_end(ap2);
  return s;
}

}  // namespace px
