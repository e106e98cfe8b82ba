// Where texts for the user go (the system's message boxes): standard error with the prefix
// "Patchoria: " by default; the editor shows them as an overlay while it is open; tests capture them.
#pragma once
#include <functional>
#include <string>

namespace px {

enum class MessageKind { Info, Warning, Exclamation, Error };

using MessageSink = std::function<void(const std::string& text, MessageKind kind)>;

// Shows a text now through the process-wide sink (never call this on the audio thread).
void ShowUserMessage(const std::string& text, MessageKind kind = MessageKind::Info);
// Replaces the process-wide sink; returns the previous one. An empty sink restores standard error.
MessageSink SetMessageSink(MessageSink sink);
// Formats like printf into a std::string.
std::string FormatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace px
