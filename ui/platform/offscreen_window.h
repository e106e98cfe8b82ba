// The headless backend: a TopWindow whose screen is its own image. Used for PNG rendering of panels and for
// tests, which feed it input the way the X11 backend does and move its clock by hand.
#pragma once
#include <vector>

#include "ui/platform/window.h"

namespace px::platform {

class OffscreenWindow : public TopWindow {
 public:
  explicit OffscreenWindow(Size size);
  ~OffscreenWindow() override;

  std::int64_t nowMs() const override { return clock_; }
  void advance(int ms) { clock_ += ms; }

  // Paints everything that is damaged; the image then shows the whole panel.
  void render() { paintDamage(); }
  Image& image() { return buffer(); }
  // The window with the popups (menus, tool tips) laid over it where they stand on the screen.
  Image snapshot();

  // Input in client coordinates (the screen point follows from the screen origin).
  void mouseDown(Point p, MouseButton b = MouseButton::Left, unsigned keyFlags = 0);
  void mouseUp(Point p, MouseButton b = MouseButton::Left, unsigned keyFlags = 0);
  void mouseMove(Point p, unsigned keyFlags = 0);
  void wheel(Point p, int delta, unsigned keyFlags = 0);
  void click(Point p, MouseButton b = MouseButton::Left);
  // A key press with the character it types (Windows-1252, 0 for none), and its release.
  void keyDown(int virtualKey, int character = 0, unsigned scanFlags = 0);
  void keyUp(int virtualKey, unsigned scanFlags = 0);
  void setFocused(bool focused) { dispatchFocus(focused); }
  void pointerLeft() { dispatchPointerLeft(); }

  void setScreenOrigin(Point p) { origin_ = p; }
  void setScreenBounds(const Rect& r) { bounds_ = r; }
  std::vector<const PopupSurface*> popups() const;
  // Rectangles shown so far (what the X11 backend would copy to the display).
  std::vector<Rect> presented;

 protected:
  void present(const Rect& r) override { presented.push_back(r); }
  std::unique_ptr<PopupSurface> createPopup(const Rect& screenRect) override;
  Point screenOrigin() const override { return origin_; }
  Rect screenBounds() const override { return bounds_; }
  void requestNativeFocus() override { dispatchFocus(true); }

 private:
  class Popup;
  std::int64_t clock_ = 0;
  Point origin_;
  Rect bounds_{0, 0, 4096, 4096};
  unsigned buttons_ = 0;
  std::vector<Popup*> popups_;
};

}  // namespace px::platform
