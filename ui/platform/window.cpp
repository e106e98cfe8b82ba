/*
 * Implements the window tree and the TopWindow that owns the shared state: damage, focus, capture,
 * timers, clipboard requests, menu, tool tip and message overlay. Each window keeps raw pointers
 * to its parent and top window and registers itself in the parent's children_; destruction unlinks
 * it and makes the TopWindow forget every pointer into the destroyed subtree. Backend input goes
 * first to an open menu, then to the overlay, then to the capture, focus or hit window. idle runs
 * events, timers, the idle handler and tool tips, then paints the collected damage, so whatever
 * was invalidated during the turn shows in the same turn.
 */
#include "ui/platform/window.h"

#include <algorithm>
#include <cstdlib>

namespace px::platform {

// ---------------------------------------------------------------------------------------------- Window

Window::Window(TopWindow* top, Window* parent, const Rect& r, WindowListener* listener)
    : top_(top), parent_(parent), rect_(r), listener_(listener) {
  // The new window goes last in its parent's list, which is drawn bottom to top, so it appears
  // above the earlier children.
  if (parent_) parent_->children_.push_back(this);
}

Window::~Window() {
  // A TopWindow passes itself as top_, so this only runs for children: the area the child covered
  // is damaged while it is still linked, and its pointers in focus, capture, timers and clipboard
  // requests are dropped.
  if (top_ && top_ != this) {
    invalidate();
    top_->forgetWindow(this);
  }
  if (parent_) {
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  }
  // Children can outlive their parent: orphan clears their top_ and parent_ through the whole
  // subtree, after which every operation on them does nothing.
  for (Window* c : children_) c->orphan();
  children_.clear();
}

void Window::orphan() {
  top_ = nullptr;
  parent_ = nullptr;
  for (Window* c : children_) c->orphan();
}

std::unique_ptr<Window> Window::createChild(const Rect& r, WindowListener* listener) {
  // A child of an orphaned window is created orphaned as well, with neither parent nor top.
  std::unique_ptr<Window> w(new Window(top_, top_ ? this : nullptr, r, listener));
  w->invalidate();
  return w;
}

Point Window::offsetInTop() const {
  Point p;
  // Sums the rectangle corners up to, but not including, the top window; a child at (10,20) inside
  // a child at (5,5) gives (15,25).
  for (const Window* w = this; w && w->parent_; w = w->parent_) p = p + w->rect_.topLeft();
  return p;
}

bool Window::isShowing() const {
  if (!top_) return false;
  for (const Window* w = this; w; w = w->parent_)
    if (!w->visible_) return false;
  return true;
}

void Window::setRect(const Rect& r) {
  if (r == rect_) return;
  // The parent is damaged at the old place before the move so that the uncovered area is
  // repainted; the invalidate afterwards covers the new place.
  if (parent_ && isShowing()) parent_->invalidate(rect_);
  rect_ = r;
  invalidate();
}

void Window::setVisible(bool v) {
  if (v == visible_) return;
  // Hiding damages the parent while the window still counts as showing; showing damages the window
  // only after visible_ is set, because invalidate ignores windows that are not showing.
  if (!v && parent_ && isShowing()) parent_->invalidate(rect_);
  visible_ = v;
  if (v) invalidate();
}

void Window::raise() {
  if (!parent_) return;
  auto& sib = parent_->children_;
  sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  sib.push_back(this);
  invalidate();
}

void Window::invalidate(const Rect& r) {
  if (!isShowing()) return;
  Rect a = r.intersect(clientRect());
  // Each step moves the area into the parent's coordinates and clips it to the parent; (0,0,50,50)
  // in a child at (90,0) of a 100-wide top window ends as (90,0,100,50).
  for (const Window* w = this; w->parent_ && !a.isEmpty(); w = w->parent_)
    a = a.offset(w->rect_.topLeft()).intersect(w->parent_->clientRect());
  if (a.isEmpty()) return;
  // From another thread only the lock-protected list is touched; paintDamage merges it on the own
  // thread.
  if (!top_->onOwnThread()) {
    std::lock_guard<std::mutex> g(top_->foreignLock_);
    top_->foreignDamage_.push_back(a);
    return;
  }
  top_->addDamage(a);
}

void Window::update() {
  if (top_ && top_->onOwnThread()) top_->paintDamage();
}

void Window::setCapture() {
  if (top_) top_->setCaptureTo(this);
}

void Window::releaseCapture() {
  // Releasing does not call onCaptureLost; only a capture that is taken away does.
  if (top_ && top_->capture_ == this) top_->capture_ = nullptr;
}

bool Window::hasCapture() const { return top_ && top_->capture_ == this; }

void Window::setFocus() {
  if (top_) top_->setFocusTo(this);
}

bool Window::hasFocus() const { return top_ && top_->focus_ == this; }

Point Window::clientToScreen(Point p) const {
  if (!top_) return p;
  return top_->screenOrigin() + offsetInTop() + p;
}

void Window::setTimer(int id, int periodMs) {
  if (!top_) return;
  // Periods below 1 ms are raised to 1, and the first tick is due one period from now.
  periodMs = std::max(1, periodMs);
  const std::int64_t due = top_->nowMs() + periodMs;
  for (auto& t : top_->timers_) {
    if (t.window == this && t.id == id) {
      t.period = periodMs;
      t.due = due;
      return;
    }
  }
  // Timers live in the top window's list, keyed by window and id.
  top_->timers_.push_back({this, id, periodMs, due});
}

void Window::killTimer(int id) {
  if (!top_) return;
  auto& ts = top_->timers_;
  ts.erase(std::remove_if(ts.begin(), ts.end(), [&](const auto& t) { return t.window == this && t.id == id; }),
           ts.end());
}

void Window::trackPopupMenu(PopupMenu menu, Point client, std::function<void(int)> done) {
  if (!top_) {
    // With no top window the callback runs at once with 0, as for a cancelled menu.
    if (done) done(0);
    return;
  }
  top_->openMenu(std::move(menu), clientToScreen(client), std::move(done));
}

void Window::setClipboardText(const std::string& text) {
  if (top_) top_->storeClipboard(text);
}

void Window::requestClipboardText(std::function<void(const std::string&)> done) {
  if (!top_ || !done) return;
  // Only the first waiting request starts a fetch; later ones join the queue and get the same
  // answer.
  const bool first = top_->clipboardRequests_.empty();
  top_->clipboardRequests_.push_back({this, std::move(done)});
  if (first) top_->fetchClipboard();
}

bool Window::isKeyDown(int vk) const {
  if (!top_) return false;
  switch (vk) {
    case kVkLButton: return top_->mouseFlags_ & kMkLButton;
    case kVkRButton: return top_->mouseFlags_ & kMkRButton;
    case kVkMButton: return top_->mouseFlags_ & kMkMButton;
    // Shift and Control count as down when the key is held or when the last mouse event's flags
    // carried them.
    case kVkShift: return top_->keysDown_[kVkShift] || (top_->mouseFlags_ & kMkShift);
    case kVkControl: return top_->keysDown_[kVkControl] || (top_->mouseFlags_ & kMkControl);
    // Other keys come from the bitset; values outside 0..255 read as up.
    default: return vk >= 0 && vk < 256 && top_->keysDown_[vk];
  }
}

// ------------------------------------------------------------------------------------------- TopWindow

TopWindow::TopWindow(Size size)
    : Window(this, nullptr, {0, 0, size.width, size.height}, nullptr),
      buffer_(size.width, size.height, Colour::rgb(255, 255, 255)) {
  // The whole buffer starts damaged, so the first idle turn paints everything.
  addDamage(clientRect());
}

void TopWindow::releasePopups() {
  menu_.reset();
  tip_.reset();
  tipText_.clear();
}

TopWindow::~TopWindow() {
  releasePopups();
  for (Window* c : children_) c->orphan();
  children_.clear();
  // With children_ emptied and top_ cleared, the base Window destructor that runs next neither
  // damages anything nor touches the children.
  top_ = nullptr;
}

Window* TopWindow::windowAt(Point p) {
  Window* w = this;
  for (;;) {
    Window* hit = nullptr;
    // Children are tried from the top down, so the topmost window under the point wins; p is moved
    // into the hit window's client coordinates before descending.
    for (auto it = w->children_.rbegin(); it != w->children_.rend(); ++it) {
      if ((*it)->visible_ && (*it)->rect_.contains(p)) {
        hit = *it;
        break;
      }
    }
    if (!hit) return w;
    p = p - hit->rect_.topLeft();
    w = hit;
  }
}

void TopWindow::addDamage(Rect r) {
  r = r.intersect(clientRect());
  if (r.isEmpty()) return;
  // A rectangle already inside a pending one adds nothing.
  for (const Rect& d : damage_)
    if (d.containsRect(r)) return;
  // Merge with touching rectangles so that one paint covers them.
  for (bool merged = true; merged;) {
    merged = false;
    for (auto it = damage_.begin(); it != damage_.end(); ++it) {
      // Inflating by one pixel also merges rectangles that merely share an edge; the scan restarts
      // after each merge because the grown rectangle may now reach others.
      if (it->inflate(1, 1).intersects(r)) {
        r = r.unite(*it);
        damage_.erase(it);
        merged = true;
        break;
      }
    }
  }
  damage_.push_back(r);
  // Beyond 16 pending rectangles all are collapsed into their bounding box, trading overdraw for
  // fewer paints.
  if (damage_.size() > 16) {
    Rect all;
    for (const Rect& d : damage_) all = all.unite(d);
    damage_.assign(1, all);
  }
}

void TopWindow::paintWindow(Window& w, Canvas& c, const Rect& area) {
  if (!w.visible_) return;
  CanvasState keep(c);
  c.setOrigin(w.offsetInTop());
  c.clipTo(w.clientRect());
  // The clip box is the window's client area cut by the damaged rectangle, in the window's client
  // coordinates; that is the area onPaint receives.
  const Rect box = c.clipBox();
  if (box.isEmpty()) return;
  if (w.listener_) {
    CanvasState inner(c);
    w.listener_->onPaint(c, box);
  }
  // The children list is copied, so a paint handler that adds, removes or raises children does not
  // disturb the loop.
  const std::vector<Window*> kids = w.children_;
  for (Window* k : kids) paintWindow(*k, c, area);
}

namespace {
// The clipboard of windows that have no display's clipboard (and the last text any of ours copied).
std::mutex& processClipboardLock() {
  static std::mutex m;
  return m;
}
std::string& processClipboard() {
  static std::string text;
  return text;
}
}  // namespace

void TopWindow::storeClipboard(const std::string& text) {
  std::lock_guard<std::mutex> g(processClipboardLock());
  processClipboard() = text;
}

void TopWindow::fetchClipboard() {
  std::string text;
  {
    std::lock_guard<std::mutex> g(processClipboardLock());
    text = processClipboard();
  }
  answerClipboard(text);
}

void TopWindow::answerClipboard(const std::string& text) {
  // A handler may ask again: those requests wait for the next answer.
  std::vector<ClipboardRequest> waiting = std::move(clipboardRequests_);
  clipboardRequests_.clear();
  for (ClipboardRequest& r : waiting)
    if (r.done) r.done(text);
}

void TopWindow::takeForeignDamage() {
  std::vector<Rect> rects;
  {
    std::lock_guard<std::mutex> g(foreignLock_);
    rects.swap(foreignDamage_);
  }
  for (const Rect& r : rects) addDamage(r);
}

void TopWindow::paintDamage() {
  // Damage recorded on other threads is merged first, so it is painted in this same pass.
  takeForeignDamage();
  if (damage_.empty()) return;
  // damage_ is emptied before painting, so invalidations made by paint handlers are kept for the
  // next pass.
  const std::vector<Rect> rects = std::move(damage_);
  damage_.clear();
  {
    Canvas c(buffer_);
    for (const Rect& r : rects) {
      CanvasState keep(c);
      c.clipTo(r);
      paintWindow(*this, c, r);
      // The overlay is drawn after the windows in every damaged rectangle, in top window
      // coordinates, so it stays on top wherever a repaint happens.
      if (overlay_.active()) {
        c.setOrigin({0, 0});
        overlay_.draw(c, size());
      }
    }
  }
  // Rectangles are presented only after all of them are drawn into the buffer.
  for (const Rect& r : rects) present(r);
}

void TopWindow::resizeBuffer(Size s) {
  buffer_ = Image(s.width, s.height, Colour::rgb(255, 255, 255));
  rect_ = {0, 0, s.width, s.height};
  // Old damage refers to the old size; the whole new buffer is damaged instead.
  damage_.clear();
  addDamage(clientRect());
}

void TopWindow::idle() {
  // The host may drive the editor from another thread than the one that opened it: that one is ours now.
  ownThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  pumpEvents();
  runTimers();
  if (idleHandler_) idleHandler_();
  toolTipTick();
  paintDamage();
}

void TopWindow::forgetWindow(Window* w) {
  // A window counts as inside when it is w or any descendant of w, so destroying a parent also
  // clears pointers to its children.
  auto inside = [w](Window* x) {
    for (; x; x = x->parent_)
      if (x == w) return true;
    return false;
  };
  if (inside(focus_)) focus_ = nullptr;
  if (inside(focusBeforeDeactivation_)) focusBeforeDeactivation_ = nullptr;
  if (inside(capture_)) capture_ = nullptr;
  for (ClipboardRequest& r : clipboardRequests_)
    if (inside(r.window)) r.done = nullptr;
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return inside(t.window); }),
                timers_.end());
}

void TopWindow::setFocusTo(Window* w) {
  if (w != focus_) {
    Window* old = focus_;
    focus_ = w;
    // An explicit focus change discards the window remembered for reactivation.
    focusBeforeDeactivation_ = nullptr;
    if (old && old->listener_) old->listener_->onFocusChanged(false);
    // The focus_ == w test skips the notice when the old window's handler already moved the focus
    // elsewhere.
    if (focus_ == w && w->listener_) w->listener_->onFocusChanged(true);
  }
  // Asked even when the focus does not change, so setting the focus always requests native focus
  // while the top window lacks it.
  if (!nativeFocus_) requestNativeFocus();
}

void TopWindow::setCaptureTo(Window* w) {
  Window* old = capture_;
  capture_ = w;
  // Only a window that loses the capture to another one is told; setting it again on the same
  // window is silent.
  if (old && old != w && old->listener_) old->listener_->onCaptureLost();
}

void TopWindow::showMessage(std::string text) {
  overlay_.post(std::move(text));
  hideToolTip();
  invalidate();
}

void TopWindow::openMenu(PopupMenu menu, Point screen, std::function<void(int)> done) {
  closeMenu();
  // Any capture is broken before the menu takes the pointer, and its holder is told.
  if (capture_) {
    Window* c = capture_;
    capture_ = nullptr;
    if (c->listener_) c->listener_->onCaptureLost();
  }
  hideToolTip();
  menu_ = std::make_unique<MenuTracker>(
      std::move(menu), screen, screenBounds(), [this](const Rect& r) { return createPopup(r); }, std::move(done),
      menuStyle_);
  menuGrab(true);
}

void TopWindow::finishMenuIfDone() {
  if (!menu_ || !menu_->finished()) return;
  // The callback and the result are taken before the tracker is destroyed and the grab released,
  // so the callback may open a new menu.
  auto done = menu_->takeDone();
  const int id = menu_->result();
  menu_.reset();
  menuGrab(false);
  if (done) done(id);
}

void TopWindow::closeMenu() {
  if (!menu_) return;
  menu_->cancel();
  finishMenuIfDone();
}

void TopWindow::runTimers() {
  const std::int64_t now = nowMs();
  std::vector<std::pair<Window*, int>> due;
  // Due timers are collected first because handlers may change the list while it is walked.
  for (const Timer& t : timers_)
    if (t.due <= now) due.emplace_back(t.window, t.id);
  for (const auto& entry : due) {
    Window* const w = entry.first;
    const int id = entry.second;
    // A handler may have killed or changed a timer, or destroyed a window: look each one up again.
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.window == w && t.id == id; });
    if (it == timers_.end() || it->due > now) continue;
    // A 100 ms timer due at 1000 and seen at 1350 fires once and is next due at 1450.
    it->due = now + it->period;  // ticks missed while the host did not call idle are not made up
    if (w->listener_) w->listener_->onTimer(id);
  }
}

void TopWindow::hideToolTip() {
  tip_.reset();
  tipText_.clear();
}

void TopWindow::toolTipTick() {
  // Tool tips are hidden while a menu is open, a window holds the capture, a message shows, the
  // pointer is outside or any mouse button is down.
  if (menu_ || capture_ || overlay_.active() || !pointerInside_ ||
      (mouseFlags_ & (kMkLButton | kMkRButton | kMkMButton))) {
    hideToolTip();
    return;
  }
  const std::int64_t now = nowMs();
  if (tip_) {
    // A shown tip goes after toolTipHideMs and does not come back until the pointer moves.
    if (now - tipShownMs_ >= toolTipHideMs) {
      hideToolTip();
      tipSuppressed_ = true;
    }
    return;
  }
  // Only after toolTipDelayMs without movement is the window under the last point asked for its
  // text.
  if (tipSuppressed_ || now - lastMoveMs_ < toolTipDelayMs) return;
  Window* w = windowAt(lastMove_);
  const std::string text = w->listener_ ? w->listener_->toolTipText(lastMove_ - w->offsetInTop()) : std::string();
  if (text.empty()) {
    tipSuppressed_ = true;  // asked again only after the pointer moves
    return;
  }
  const Size s = toolTipSize(text, tipStyle_);
  const Rect b = screenBounds();
  // The tip goes 20 pixels below the pointer, or 4 pixels above it when it would pass the screen's
  // bottom, then is pushed inside the left, right and top edges; with bottom 768, pointer y 750
  // and height 38, 770+38 > 768 gives y = 708.
  Point at{lastMoveScreen_.x, lastMoveScreen_.y + 20};
  if (at.y + s.height > b.bottom) at.y = lastMoveScreen_.y - s.height - 4;
  at.x = std::max(b.left, std::min(at.x, b.right - s.width));
  at.y = std::max(b.top, at.y);
  tip_ = createPopup(Rect::fromSize(at.x, at.y, s.width, s.height));
  if (tip_) {
    {
      Canvas c(tip_->image());
      drawToolTip(c, text, tipStyle_, s);
    }
    tip_->present();
  }
  tipText_ = text;
  tipShownMs_ = now;
}

void TopWindow::routeMouse(int kind, Point client, Point screen, MouseButton b, unsigned keyFlags, int wheel,
                           bool horizontal, std::uint32_t timeMs) {
  enum { kDown, kUp, kMove, kWheel };
  // Every event's flags update the state that isKeyDown and toolTipTick read.
  mouseFlags_ = keyFlags;
  // An open menu takes all pointer input in screen coordinates; wheel events only end in the
  // finish check.
  if (menu_) {
    if (kind == kMove) menu_->pointerMove(screen);
    else if (kind == kDown) menu_->pointerDown(screen);
    else if (kind == kUp) menu_->pointerUp(screen);
    finishMenuIfDone();
    return;
  }
  bool unmoved = false;
  if (kind == kMove) {
    pointerInside_ = clientRect().contains(client);
    // As on Windows, a move to where the pointer already was is not reported.
    unmoved = haveMove_ && client == lastMove_;
    if (!unmoved) {
      haveMove_ = true;
      lastMove_ = client;
      lastMoveScreen_ = screen;
      lastMoveMs_ = nowMs();
      tipSuppressed_ = false;
      if (tip_) {
        Window* w = windowAt(client);
        const std::string t = w->listener_ ? w->listener_->toolTipText(client - w->offsetInTop()) : std::string();
        // While the pointer moves, a shown tip stays only as long as the window under it reports
        // the same text.
        if (t != tipText_) hideToolTip();
      }
    }
  } else if (kind == kDown) {
    hideToolTip();
    tipSuppressed_ = true;
  }
  if (overlayTakesInput()) {
    // The overlay swallows moves and wheels; after each press or release the OK button is
    // repainted to show its state, or the whole window when the message was dismissed.
    if (kind == kDown) {
      overlay_.mouseDown(client, size());
      invalidate(overlay_.layout(size()).okButton);
    } else if (kind == kUp) {
      if (overlay_.mouseUp(client, size())) invalidate();
      else invalidate(overlay_.layout(size()).okButton);
    }
    return;
  }
  // Moves to the same point have already updated the tool tip state and stop here.
  if (unmoved) return;
  // A window holding the capture gets every event, even outside its rectangle; positions are made
  // relative to the target's client area.
  Window* target = capture_ ? capture_ : windowAt(client);
  MouseEvent e;
  e.pos = client - target->offsetInTop();
  e.screen = screen;
  e.button = b;
  e.keyFlags = keyFlags;
  e.wheelDelta = wheel;
  e.horizontalWheel = horizontal;
  e.timeMs = timeMs;
  if (kind == kDown) {
    // A press is a double click when it uses the same button, comes within doubleClickMs and at
    // most 4 pixels on each axis of the last press, and that press was not itself a double;
    // presses at 1000 and 1300 ms with the default 500 qualify, and a third press counts as single
    // again. The unsigned subtraction stays correct when the millisecond stamp wraps.
    e.doubleClick = b == lastPress_ && !lastPressWasDouble_ &&
                    static_cast<std::uint32_t>(timeMs - lastPressTime_) <= static_cast<std::uint32_t>(doubleClickMs) &&
                    std::abs(client.x - lastPressPos_.x) <= 4 && std::abs(client.y - lastPressPos_.y) <= 4;
    lastPress_ = b;
    lastPressTime_ = timeMs;
    lastPressPos_ = client;
    lastPressWasDouble_ = e.doubleClick;
  }
  WindowListener* l = target->listener_;
  if (!l) return;
  switch (kind) {
    case kDown: l->onMouseDown(e); break;
    case kUp: l->onMouseUp(e); break;
    case kMove: l->onMouseMove(e); break;
    default: l->onMouseWheel(e); break;
  }
}

void TopWindow::dispatchMouseDown(Point c, Point s, MouseButton b, unsigned f, std::uint32_t t) {
  routeMouse(0, c, s, b, f, 0, false, t);
}
void TopWindow::dispatchMouseUp(Point c, Point s, MouseButton b, unsigned f, std::uint32_t t) {
  routeMouse(1, c, s, b, f, 0, false, t);
}
void TopWindow::dispatchMouseMove(Point c, Point s, unsigned f, std::uint32_t t) {
  routeMouse(2, c, s, MouseButton::NoButton, f, 0, false, t);
}
void TopWindow::dispatchWheel(Point c, Point s, int delta, bool horizontal, unsigned f, std::uint32_t t) {
  routeMouse(3, c, s, MouseButton::NoButton, f, delta, horizontal, t);
}

void TopWindow::dispatchKey(bool down, int vk, unsigned scanFlags, int character) {
  // Only the low byte is used, so the key always indexes the 256-entry bitset.
  vk &= 0xFF;
  const bool wasDown = keysDown_[vk];
  keysDown_[vk] = down;
  // The scan code and extended bit are kept; a press of a key already down is a repeat and gets
  // kKeyWasDown, and a release always carries kKeyWasDown and kKeyUp.
  unsigned flags = scanFlags & 0x1FF;
  if (keysDown_[kVkMenu]) flags |= kKeyAltDown;
  if (down) {
    if (wasDown) flags |= kKeyWasDown;
    hideToolTip();
    tipSuppressed_ = true;
  } else {
    flags |= kKeyWasDown | kKeyUp;
  }
  // A menu takes key presses; releases reach no one.
  if (menu_) {
    if (down) menu_->keyDown(vk);
    finishMenuIfDone();
    return;
  }
  // While a message shows, keys go only to the overlay, even when a window holds the capture.
  if (overlay_.active()) {
    if (down && overlay_.keyDown(vk)) invalidate();
    return;
  }
  KeyEvent e;
  e.virtualKey = vk;
  e.flags = flags;
  // Keys go to the focus window, or to the top window's own listener when none has focus.
  Window* t = focus_ ? focus_ : this;
  if (t->listener_) {
    if (down) t->listener_->onKeyDown(e);
    else t->listener_->onKeyUp(e);
  }
  if (down && character) {
    // The key handler may have moved the focus or destroyed the window it went to.
    t = focus_ ? focus_ : this;
    // The character event carries the same virtual key and flags, with the low byte of the
    // character.
    e.character = character & 0xFF;
    if (t->listener_) t->listener_->onChar(e);
  }
}

void TopWindow::dispatchFocus(bool in) {
  // Repeated notices of the same state are ignored.
  if (in == nativeFocus_) return;
  nativeFocus_ = in;
  if (!in) {
    // All keys count as released on deactivation, so none stays down; the focus window is
    // remembered and told it lost focus.
    keysDown_.reset();
    hideToolTip();
    if (focus_) {
      Window* old = focus_;
      focus_ = nullptr;
      focusBeforeDeactivation_ = old;
      if (old->listener_) old->listener_->onFocusChanged(false);
    }
  } else if (!focus_ && focusBeforeDeactivation_) {
    Window* w = focusBeforeDeactivation_;
    focusBeforeDeactivation_ = nullptr;
    focus_ = w;
    if (w->listener_) w->listener_->onFocusChanged(true);
  }
}

void TopWindow::dispatchPointerLeft() {
  pointerInside_ = false;
  // toolTipTick keeps the tip hidden until a move places the pointer inside again.
  hideToolTip();
}

}  // namespace px::platform
