/*
 * Connects platform windows to the tree of visual objects: a window object gets or makes a native
 * window, hands it a Listener, and turns each window message into calls on the objects inside it,
 * converting points by the scroll origin. Shared UI state records which object holds the mouse
 * capture and which has the focus. CTopWndOb uses a top window it is given instead of making a
 * child window, and lays its single root child over its own rectangle.
 */
#include "ui/wnd_ob.h"

namespace px {

// ---------------------------------------------------------------------------------------------- CWndOb

CWndOb::CWndOb() = default;

CWndOb::~CWndOb() { destroyNativeWindow(); }

platform::Window* CWndOb::getWindow() { return window_ ? window_ : CVisualOb::getWindow(); }

platform::Point CWndOb::toRoot(platform::Point p) {
  // Content points minus the scroll origin are client points, which are then converted to the
  // screen; without a window the base class answers.
  if (window_) return window_->clientToScreen(p - getScrollOrigin());
  return CVisualOb::toRoot(p);
}

void CWndOb::setCapture() {
  if (window_) window_->setCapture();
  // The capture owner is recorded even without a window; moves and releases are routed only to it.
  uiState().captureOwner = this;
}

void CWndOb::paintBackground(platform::Canvas& dc) { dc.fillRect(getClientRect(), platform::Colour::rgb(255, 255, 255)); }

void CWndOb::redrawChild(CVisualOb* child) {
  if (!isWindowCreated() || !window_ || !child) return;
  platform::TopWindow* top = window_->top();
  // From another thread the child only records a repaint; on the window's own thread its area,
  // moved into client coordinates, is invalidated and update paints it at once.
  if (!top || !top->onOwnThread()) {
    // Another thread changed a value: recorded only, the window's own idle turn paints it.
    child->repaint();
    return;
  }
  const platform::Point at = child->convertPoint({0, 0}, this) - getScrollOrigin();
  window_->invalidate(child->getClientRect().offset(at));
  window_->update();
}

void CWndOb::raiseWindow() {
  if (ownWindow_) ownWindow_->raise();
}

void CWndOb::setFocus() {
  CVisualOb::setFocus();
  giveNativeFocus();
}

void CWndOb::giveNativeFocus() {
  if (window_) window_->setFocus();
}

void CWndOb::moveBy(int dx, int dy) {
  if (ownWindow_) ownWindow_->setRect(ownWindow_->rect().offset(dx, dy));
}

void CWndOb::closeWindow() {
  if (!isWindowCreated()) return;
  CVisualOb::closeWindow();
  destroyNativeWindow();
}

void CWndOb::createWindow() {
  if (!window_) window_ = makeNativeWindow();
  CVisualOb::createWindow();
}

platform::Rect CWndOb::rectInParentWindow() {
  CWndOb* above = parent ? parent->nearestWindowOb() : nullptr;
  if (!above) return rect;
  const platform::Point at = parent->convertPoint(rect.topLeft(), above) - above->getScrollOrigin();
  return platform::Rect::fromSize(at.x, at.y, rect.width(), rect.height());
}

platform::Window* CWndOb::makeNativeWindow() {
  CWndOb* above = parent ? parent->nearestWindowOb() : nullptr;
  // With no window object above, or one whose window is not made yet, nothing is made and window_
  // stays null, so a later createWindow tries again.
  if (!above || !above->window_) return nullptr;
  ownWindow_ = above->window_->createChild(rectInParentWindow(), &listener_);
  return ownWindow_.get();
}

void CWndOb::destroyNativeWindow() {
  // The capture owner is cleared only when this window holds the capture, so a drag in another
  // window survives.
  if (UiState* st = existingState(); st && st->captureOwner && window_ && window_->hasCapture())
    st->captureOwner = nullptr;
  ownWindow_.reset();
  window_ = nullptr;
}

void CWndOb::setRect(const platform::Rect& r) {
  rect = r;
  if (!ownWindow_) return;
  ownWindow_->setRect(rectInParentWindow());
  if (hasFlag(VF_INVALIDATE_ON_MOVE)) ownWindow_->invalidate();
}

platform::Rect CWndOb::getClientRect() { return window_ ? window_->clientRect() : rect.atOrigin(); }

void CWndOb::invalidateRect(const platform::Rect& r) {
  if (window_) window_->invalidate(r.offset(-getScrollOrigin().x, -getScrollOrigin().y));
}

// ------------------------------------------------------------------------------------ window messages

void CWndOb::windowPaint(platform::Canvas& canvas, const platform::Rect& area) {
  // The background is filled before the origin is offset, so it covers the client area, while
  // children paint in scrolled content coordinates.
  paintBackground(canvas);
  const platform::Point scroll = getScrollOrigin();
  canvas.offsetOrigin(-scroll.x, -scroll.y);
  paintChildren(canvas);
}

void CWndOb::windowMouseDown(const platform::MouseEvent& e) {
  // A double click counts as a press: the panel measures its own double presses.
  if (e.button != platform::MouseButton::Left) return;
  // The pointer becomes a content point, the deepest object there is found, and the point is
  // converted into that object's own coordinates.
  const platform::Point p = e.pos + getScrollOrigin();
  CVisualOb* target = findObjectAt(p);
  const platform::Point q = target == this ? p : convertPoint(p, target);
  target->onLButtonDown(e.keyFlags, q.x, q.y);
}

void CWndOb::windowMouseUp(const platform::MouseEvent& e) {
  UiState& st = uiState();
  if (e.button == platform::MouseButton::Right) {
    // No menu while a control is being dragged.
    if (st.captureOwner) return;
    openContextMenu(e.pos);
    return;
  }
  if (e.button != platform::MouseButton::Left) return;
  CVisualOb* owner = st.captureOwner;
  // A release is delivered only while a capture owner is set and this window still holds the
  // capture; otherwise it is dropped.
  if (!owner || !window_ || !window_->hasCapture()) return;
  const platform::Point p = e.pos + getScrollOrigin();
  const platform::Point q = owner == this ? p : convertPoint(p, owner);
  owner->onLButtonUp(e.keyFlags, q.x, q.y);
}

void CWndOb::windowMouseMove(const platform::MouseEvent& e) {
  // There is no hover tracking: moves reach only the capture owner.
  CVisualOb* owner = uiState().captureOwner;
  if (!owner || !window_ || !window_->hasCapture()) return;
  const platform::Point p = e.pos + getScrollOrigin();
  const platform::Point q = owner == this ? p : convertPoint(p, owner);
  owner->onMouseMove(e.keyFlags, q.x, q.y);
}

CVisualOb* CWndOb::keyTarget() {
  // The drawn object with the focus takes the keys of its window (passing on what it does not use to the
  // keyboard sink); without one the window object itself, which passes them to the sink.
  CVisualOb* focus = uiState().focusOwner;
  if (focus && focus != this && focus->nearestWindowOb() == this) return focus;
  return this;
}

void CWndOb::windowKeyDown(const platform::KeyEvent& e) { keyTarget()->onKeyDown(e.virtualKey, e.repeatCount, e.flags); }

void CWndOb::windowKeyUp(const platform::KeyEvent& e) { keyTarget()->onKeyUp(e.virtualKey, e.repeatCount, e.flags); }

void CWndOb::windowChar(const platform::KeyEvent& e) {
  CVisualOb* focus = uiState().focusOwner;
  // Unlike keys, characters have no fallback: without a focus owner other than this object they
  // are dropped.
  if (focus && focus != this) focus->onChar(e.character, e.repeatCount, e.flags);
}

void CWndOb::windowCaptureLost() {
  // A menu or another window took the mouse: the drag is over for whoever held it here.
  UiState& st = uiState();
  // Only an owner inside this window is cleared; a capture held under another window stays.
  if (st.captureOwner && st.captureOwner->nearestWindowOb() == this) st.captureOwner = nullptr;
}

std::string CWndOb::windowToolTip(platform::Point p) {
  CVisualOb* target = findObjectAt(p + getScrollOrigin());
  // An object without VF_TOOL_TIP shows no tip, even if it has tip text.
  if (!target->hasFlag(VF_TOOL_TIP)) return {};
  return target->getToolTipText();
}

// ------------------------------------------------------------------------------------------- CTopWndOb

CTopWndOb::CTopWndOb() = default;

CTopWndOb::~CTopWndOb() {
  releaseChildSlot(root_);
  destroyNativeWindow();
}

void CTopWndOb::setRootChild(CVisualOb* child) {
  if (root_ == child) return;
  // The old child's parent link is cleared only if it still points here.
  if (root_ && root_->parent == this) root_->parent = nullptr;
  root_ = nullptr;
  if (child) addChild(child);
}

std::unique_ptr<it_visual_ob> CTopWndOb::createChildIterator() { return std::make_unique<it_visual_ob_single>(root_); }

platform::Size CTopWndOb::getPreferredSize() { return root_ ? root_->getPreferredSize() : CWndOb::getPreferredSize(); }

void CTopWndOb::setRect(const platform::Rect& r) {
  if (root_) root_->setRect(r);
  rect = r;
}

void CTopWndOb::createWindow() {
  if (!window_) window_ = makeNativeWindow();
  // The root takes this object's rectangle before CVisualOb::createWindow runs.
  if (root_) root_->setRect(rect);
  CVisualOb::createWindow();
}

platform::Window* CTopWndOb::makeNativeWindow() {
  if (!attached_) return nullptr;
  // The attached window is not owned: it gets this object's listener and is invalidated so that it
  // repaints with the tree.
  attached_->setListener(&listener_);
  attached_->invalidate();
  return attached_;
}

void CTopWndOb::destroyNativeWindow() {
  if (window_) {
    // Unlike CWndOb, the capture owner is cleared whichever window holds the capture, and the
    // listener is removed only if it is still this object's; the window itself is not destroyed.
    if (UiState* st = existingState()) st->captureOwner = nullptr;
    if (window_->listener() == &listener_) window_->setListener(nullptr);
    window_->releaseCapture();
  }
  window_ = nullptr;
}

}  // namespace px
