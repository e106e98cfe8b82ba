/*
 * A top window that draws to a buffer and takes synthetic input, for tests. Each Popup puts itself
 * in popups_ when built and takes itself out when destroyed, so the list follows the menu levels
 * alive at any moment. snapshot composites the popups over the window buffer. The input methods
 * add origin_ to turn window points into screen points, merge the held buttons in buttons_ into
 * the key flags, and pass clock_ as the event time.
 */
#include "ui/platform/offscreen_window.h"

#include <algorithm>

namespace px::platform {

class OffscreenWindow::Popup : public PopupSurface {
 public:
  Popup(OffscreenWindow* owner, const Rect& r) : PopupSurface(r), owner_(owner) { owner_->popups_.push_back(this); }
  ~Popup() override {
    auto& v = owner_->popups_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  // Only counts presents, since the image itself is read by snapshot.
  void present() override { ++presents; }
  int presents = 0;

 private:
  OffscreenWindow* owner_;
};

OffscreenWindow::OffscreenWindow(Size size) : TopWindow(size) {}

OffscreenWindow::~OffscreenWindow() {
  // Popups point back at this window; they go before it does.
  releasePopups();
}

std::unique_ptr<PopupSurface> OffscreenWindow::createPopup(const Rect& r) { return std::make_unique<Popup>(this, r); }

std::vector<const PopupSurface*> OffscreenWindow::popups() const {
  return std::vector<const PopupSurface*>(popups_.begin(), popups_.end());
}

Image OffscreenWindow::snapshot() {
  // Damage is painted first, so the copied buffer is current.
  paintDamage();
  Image out = buffer();
  Canvas c(out);
  // Popup positions are in screen coordinates, so origin_ is subtracted to place them in the
  // window.
  for (const Popup* p : popups_) c.drawImage(const_cast<Popup*>(p)->image(), p->screenRect().topLeft() - origin_);
  return out;
}

namespace {
unsigned buttonFlag(MouseButton b) {
  switch (b) {
    case MouseButton::Left: return kMkLButton;
    case MouseButton::Right: return kMkRButton;
    case MouseButton::Middle: return kMkMButton;
    default: return 0;
  }
}
}  // namespace

void OffscreenWindow::mouseDown(Point p, MouseButton b, unsigned keyFlags) {
  // The flag is set before dispatch, so a press carries its own button. Release clears it first,
  // so an up event no longer carries it.
  buttons_ |= buttonFlag(b);
  dispatchMouseDown(p, p + origin_, b, keyFlags | buttons_, static_cast<std::uint32_t>(clock_));
}

void OffscreenWindow::mouseUp(Point p, MouseButton b, unsigned keyFlags) {
  buttons_ &= ~buttonFlag(b);
  dispatchMouseUp(p, p + origin_, b, keyFlags | buttons_, static_cast<std::uint32_t>(clock_));
}

void OffscreenWindow::mouseMove(Point p, unsigned keyFlags) {
  dispatchMouseMove(p, p + origin_, keyFlags | buttons_, static_cast<std::uint32_t>(clock_));
}

void OffscreenWindow::wheel(Point p, int delta, unsigned keyFlags) {
  dispatchWheel(p, p + origin_, delta, false, keyFlags | buttons_, static_cast<std::uint32_t>(clock_));
}

// The move comes first, so hover state is updated before the press.
void OffscreenWindow::click(Point p, MouseButton b) {
  mouseMove(p);
  mouseDown(p, b);
  mouseUp(p, b);
}

void OffscreenWindow::keyDown(int vk, int character, unsigned scanFlags) { dispatchKey(true, vk, scanFlags, character); }

void OffscreenWindow::keyUp(int vk, unsigned scanFlags) { dispatchKey(false, vk, scanFlags, 0); }

}  // namespace px::platform
