/*
 * CMyOwnerDrawn passes painting, left-button mouse input and keys to an OwnerDrawnClient it does
 * not own. It keeps the mouse captured from press to release, so moves and the release reach the
 * client even outside the window. CMyCpuLoadWnd paints a clamped percentage as a bar.
 */
#include "ui/widgets/owner_drawn.h"

#include <algorithm>

namespace px {

CMyOwnerDrawn::CMyOwnerDrawn(OwnerDrawnClient* client) : client_(client) { flags |= VF_NO_AUTO_SCROLL; }

CMyOwnerDrawn::~CMyOwnerDrawn() {
  // The client is told when the window goes so it can drop its pointer to it.
  if (client_) client_->detachWindow();
}

void CMyOwnerDrawn::redraw() {
  if (window_) window_->invalidate();
}

void CMyOwnerDrawn::windowPaint(platform::Canvas& dc, const platform::Rect& area) {
  if (client_) client_->paint(dc, getClientRect());
}

void CMyOwnerDrawn::windowMouseDown(const platform::MouseEvent& e) {
  if (e.button != platform::MouseButton::Left || !client_) return;
  setFocus();
  setCapture();
  // Only moves and the release that follow a left press inside this window reach the client.
  captured_ = true;
  client_->mouseDown(e.pos, e.keyFlags);
}

void CMyOwnerDrawn::windowMouseUp(const platform::MouseEvent& e) {
  // Other buttons go to the base class; only a left release ends the capture.
  if (e.button != platform::MouseButton::Left) {
    CWndOb::windowMouseUp(e);
    return;
  }
  if (!captured_) return;
  captured_ = false;
  releaseCapture();
  if (client_) client_->mouseUp(e.pos, e.keyFlags);
}

void CMyOwnerDrawn::windowMouseMove(const platform::MouseEvent& e) {
  // Moves count only while the control holds the mouse.
  if (captured_ && client_) client_->mouseMove(e.pos, e.keyFlags);
}

void CMyOwnerDrawn::windowKeyDown(const platform::KeyEvent& e) {
  if (client_) client_->keyDown(e.virtualKey, e.flags);
}

void CMyOwnerDrawn::windowKeyUp(const platform::KeyEvent& e) {
  if (client_) client_->keyUp(e.virtualKey, e.flags);
}

void CMyCpuLoadWnd::setLoad(int percent) {
  percent = std::clamp(percent, 0, 100);
  // An unchanged value causes no repaint.
  if (percent == load_) return;
  load_ = percent;
  if (window_) window_->invalidate();
}

void CMyCpuLoadWnd::windowPaint(platform::Canvas& dc, const platform::Rect& area) {
  dc.fillRect(getClientRect(), platform::sysColour(platform::SysColour::ButtonFace));
  const int l = load_;
  // The bar has fixed pixel sizes, one pixel per percent, and shifts in colour: at 0 it is
  // rgb(155,255,0), at 100 rgb(255,55,0).
  dc.fillRect({0, 7, l, 15}, platform::Colour::rgb(155 + l, 255 - 2 * l, 0));
  dc.fillRect({l, 7, 100, 15}, platform::Colour::rgb(0, 0, 0));
}

}  // namespace px
