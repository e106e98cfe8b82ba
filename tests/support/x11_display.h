// A display for tests of real windows: the one DISPLAY names, else an Xvfb started on a free display
// number for the life of the test program.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ui/platform/geometry.h"
#include "ui/platform/image.h"

struct _XDisplay;  // Xlib's Display; its header stays out of here (its macros break other headers)

namespace px::testing {

// True when a display is usable; otherwise *why says what is missing (Xvfb not installed, failed to start).
bool ensureTestDisplay(std::string* why);

// Runs xdotool with the arguments on the test display; true when it succeeded.
bool runXdotool(const std::string& args);

// What a host does: a connection of its own and a mapped top-level window to put an editor in. `dpy` is
// null when no connection could be made.
struct HostWindow {
  explicit HostWindow(int w = 320, int h = 240);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // The window as a host hands it to a plug-in.
  void* handle() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(win)); }
  // The windows inside it, after the server has handled every request.
  std::vector<unsigned long> children();
  // How many windows are inside it, as the server knows them now.
  int childCount();
  platform::Size sizeOf(unsigned long id);
  // The pixels of a window as the server shows them (opaque).
  platform::Image grab(unsigned long id, platform::Size s);

  _XDisplay* dpy = nullptr;
  unsigned long win = 0;
};

}  // namespace px::testing
