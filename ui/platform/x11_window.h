// The X11 backend: a child window of the host's window (the id the editor's open receives), on a display
// connection of its own, showing the TopWindow's buffer. Events, timers and painting run when the host
// calls idle; X errors on our connection are caught so that a host window destroyed under us does no harm.
#pragma once
#include <memory>
#include <string>

#include "ui/platform/window.h"

namespace px::platform {

class X11Window : public TopWindow {
 public:
  // Opens the display named by DISPLAY and creates the window inside parentWindow (0: a top-level window,
  // for trying a panel without a host). Nothing and a reason in *error when that fails.
  static std::unique_ptr<X11Window> create(unsigned long parentWindow, Size size, std::string* error = nullptr);
  ~X11Window() override;

  void idle() override;
  std::int64_t nowMs() const override;

  unsigned long windowId() const;
  // True once the window was destroyed from outside (the host destroyed its parent first).
  bool gone() const;
  // Whether the display reported the window mapped (shown).
  bool mapped() const;
  void resize(Size size);

  struct Impl;  // the Xlib side, kept out of this header

 protected:
  void pumpEvents() override;
  void present(const Rect& r) override;
  std::unique_ptr<PopupSurface> createPopup(const Rect& screenRect) override;
  Point screenOrigin() const override;
  Rect screenBounds() const override;
  void requestNativeFocus() override;
  void menuGrab(bool on) override;
  // The display's CLIPBOARD selection: owned while our text is the clipboard, asked of its owner otherwise.
  void storeClipboard(const std::string& text) override;
  void fetchClipboard() override;

 private:
  class Popup;
  explicit X11Window(Size size);
  std::unique_ptr<Impl> impl_;
};

}  // namespace px::platform
