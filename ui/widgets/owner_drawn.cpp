#include "ui/widgets/owner_drawn.h"

#include <algorithm>

namespace px {

CMyOwnerDrawn::CMyOwnerDrawn(OwnerDrawnClient* client) : client_(client) { flags |= VF_NO_AUTO_SCROLL; }

CMyOwnerDrawn::CMyOwnerDrawn(std::unique_ptr<OwnerDrawnClient> client)
    : owned_(std::move(client)), client_(owned_.get()) {
  flags |= VF_NO_AUTO_SCROLL;
}

CMyOwnerDrawn::~CMyOwnerDrawn() {
  if (client_) client_->detachWindow();
  client_ = nullptr;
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
  captured_ = true;
  client_->mouseDown(e.pos, e.keyFlags);
}

void CMyOwnerDrawn::windowMouseUp(const platform::MouseEvent& e) {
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

void CMyOwnerDrawn::windowKeyDown(const platform::KeyEvent& e) { onKeyDown(e.virtualKey, e.repeatCount, e.flags); }

void CMyOwnerDrawn::windowKeyUp(const platform::KeyEvent& e) { onKeyUp(e.virtualKey, e.repeatCount, e.flags); }

void CMyOwnerDrawn::onKeyDown(int key, int repeat, unsigned keyFlags) {
  if (client_) client_->keyDown(key, keyFlags);
  CWndOb::onKeyDown(key, repeat, keyFlags);
}

void CMyOwnerDrawn::onKeyUp(int key, int repeat, unsigned keyFlags) {
  if (client_) client_->keyUp(key, keyFlags);
  CWndOb::onKeyUp(key, repeat, keyFlags);
}

void CMyOwnerDrawn::buildContextMenu(platform::PopupMenu& menu, int x, int y) {
  if (client_) client_->buildMenu(menu, {x, y});
}

void CMyOwnerDrawn::onCommand(int id, int x, int y) {
  if (client_) client_->onCommand(id);
}

bool CMyOwnerDrawn::isKeyDown(int virtualKey) const { return window_ && window_->isKeyDown(virtualKey); }

void CMyCpuLoadWnd::setLoad(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == load_) return;
  load_ = percent;
  if (window_) window_->invalidate();
}

void CMyCpuLoadWnd::windowPaint(platform::Canvas& dc, const platform::Rect& area) {
  dc.fillRect(getClientRect(), platform::sysColour(platform::SysColour::ButtonFace));
  const int l = load_;
  dc.fillRect({0, 7, l, 15}, platform::Colour::rgb(155 + l, 255 - 2 * l, 0));
  dc.fillRect({l, 7, 100, 15}, platform::Colour::rgb(0, 0, 0));
}

}  // namespace px
