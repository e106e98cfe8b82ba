// A display for tests of real windows: the one DISPLAY names, else an Xvfb started on a free display
// number for the life of the test program.
#pragma once
#include <string>

namespace px::testing {

// True when a display is usable; otherwise *why says what is missing (Xvfb not installed, failed to start).
bool ensureTestDisplay(std::string* why);

// Runs xdotool with the arguments on the test display; true when it succeeded.
bool runXdotool(const std::string& args);

}  // namespace px::testing
