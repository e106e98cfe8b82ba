// Windows of the panel. A TopWindow is what a backend shows (an X11 child window of the host's window, or
// an offscreen image); it holds one drawing buffer, and child windows are rectangles inside it with their
// own listener, focus, capture and timers (the stand-ins for native child windows such as edit boxes).
// All drawing goes into the buffer; only damaged rectangles are painted and shown. Menus, tool tips and the
// message overlay belong to the TopWindow. Nothing here starts a thread or blocks: the host's idle call
// drives events, timers and painting through TopWindow::idle.
#pragma once
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/platform/canvas.h"
#include "ui/platform/geometry.h"
#include "ui/platform/image.h"
#include "ui/platform/keys.h"
#include "ui/platform/menu.h"
#include "ui/platform/overlay.h"

namespace px::platform {

enum class MouseButton { NoButton, Left, Middle, Right };

struct MouseEvent {
  Point pos;       // client coordinates of the receiving window
  Point screen;    // screen coordinates
  MouseButton button = MouseButton::NoButton;
  unsigned keyFlags = 0;   // kMk... during the event (a press includes its button, a release no longer does)
  bool doubleClick = false;
  int wheelDelta = 0;      // 120 per notch, positive away from the user
  bool horizontalWheel = false;
  std::uint32_t timeMs = 0;
};

struct KeyEvent {
  int virtualKey = 0;
  int repeatCount = 1;
  unsigned flags = 0;  // scan code in bits 0..7 and the kKey... bits
  int character = 0;   // character events: the Windows-1252 character (control characters included)
};

class WindowListener {
 public:
  virtual ~WindowListener() = default;
  // Paint the area (client coordinates); the canvas is clipped to it and has its origin at the client's corner.
  virtual void onPaint(Canvas& canvas, const Rect& area) = 0;
  virtual void onMouseDown(const MouseEvent&) {}
  virtual void onMouseUp(const MouseEvent&) {}
  virtual void onMouseMove(const MouseEvent&) {}
  virtual void onMouseWheel(const MouseEvent&) {}
  virtual void onKeyDown(const KeyEvent&) {}
  virtual void onKeyUp(const KeyEvent&) {}
  virtual void onChar(const KeyEvent&) {}
  virtual void onFocusChanged(bool hasFocus) {}
  // The capture went to another window (or a menu opened) without this window releasing it.
  virtual void onCaptureLost() {}
  virtual void onTimer(int id) {}
  // Tool tip text (Windows-1252) at a client point; empty for none.
  virtual std::string toolTipText(Point) { return {}; }
};

class TopWindow;

class Window {
 public:
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // A child window at r (this window's client coordinates), drawn above the earlier children.
  std::unique_ptr<Window> createChild(const Rect& r, WindowListener* listener);

  void setListener(WindowListener* l) { listener_ = l; }
  WindowListener* listener() const { return listener_; }
  Window* parent() const { return parent_; }
  // The top window, or none once it is gone (then every operation does nothing).
  TopWindow* top() const { return top_; }
  const std::vector<Window*>& children() const { return children_; }

  Rect rect() const { return rect_; }  // in the parent's client coordinates
  Size size() const { return rect_.size(); }
  Rect clientRect() const { return rect_.atOrigin(); }
  // Where this window's client (0, 0) lies in the top window.
  Point offsetInTop() const;
  void setRect(const Rect& r);
  void setVisible(bool visible);
  bool isShowing() const;  // this window and every ancestor visible
  // Above its siblings.
  void raise();

  // May be called from any thread: away from the window's own thread the area is only recorded, and the
  // next idle turn paints it.
  void invalidate(const Rect& r);
  void invalidate() { invalidate(clientRect()); }
  // Paints what is invalid now and shows it (an immediate redraw). On another thread than the window's it
  // does nothing: the next idle turn paints.
  void update();

  void setCapture();
  void releaseCapture();
  bool hasCapture() const;
  void setFocus();
  bool hasFocus() const;
  Point clientToScreen(Point p) const;
  // Periodic timers by id, per window; setting an id again restarts it with the new period.
  void setTimer(int id, int periodMs);
  void killTimer(int id);
  // Opens a menu at a client point; done(id) runs later (0 when cancelled).
  void trackPopupMenu(PopupMenu menu, Point client, std::function<void(int)> done);
  bool isKeyDown(int virtualKey) const;
  // The clipboard (texts in Windows-1252). A request is answered later, in an idle turn, or at once when the
  // text is at hand; a window destroyed before the answer gets none.
  void setClipboardText(const std::string& text);
  void requestClipboardText(std::function<void(const std::string&)> done);

 protected:
  Window(TopWindow* top, Window* parent, const Rect& r, WindowListener* listener);
  void orphan();

  TopWindow* top_;
  Window* parent_;
  Rect rect_;
  bool visible_ = true;
  WindowListener* listener_;
  std::vector<Window*> children_;  // bottom to top

  friend class TopWindow;
};

class TopWindow : public Window {
 public:
  ~TopWindow() override;

  // One turn of the host's idle: events, timers, the idle handler, tool tips, then painting of damaged areas.
  virtual void idle();
  // Runs once in every idle turn before painting (the application's idle turn: what it invalidates is painted
  // in the same turn).
  void setIdleHandler(std::function<void()> handler) { idleHandler_ = std::move(handler); }
  // The clock of timers, tool tips and double clicks (milliseconds).
  virtual std::int64_t nowMs() const = 0;

  Image& buffer() { return buffer_; }
  Window* focusWindow() const { return focus_; }
  Window* captureWindow() const { return capture_; }
  // The deepest showing window at a client point of the top window.
  Window* windowAt(Point p);

  // The modal message overlay (texts for the user, shown in arrival order).
  void showMessage(std::string text);
  const MessageOverlay& messages() const { return overlay_; }

  bool menuOpen() const { return menu_ != nullptr; }
  MenuTracker* menu() { return menu_.get(); }
  // Closes an open menu without a choice (its callback gets 0).
  void closeMenu();

  ToolTipStyle& toolTipStyle() { return tipStyle_; }
  bool toolTipShowing() const { return tip_ != nullptr; }
  const std::string& toolTipText() const { return tipText_; }
  const PopupSurface* toolTipSurface() const { return tip_.get(); }
  int toolTipDelayMs = 500;
  int toolTipHideMs = 10000;
  int doubleClickMs = 500;

  // Damaged areas waiting to be painted (top window coordinates).
  const std::vector<Rect>& damage() const { return damage_; }
  // Whether the caller runs on the window's own thread: the one that made it and drives its idle turns.
  bool onOwnThread() const { return std::this_thread::get_id() == ownThread_.load(std::memory_order_relaxed); }

 protected:
  explicit TopWindow(Size size);

  // ---- backends feed input here (client coordinates of the top window, plus the screen point) ----
  void dispatchMouseDown(Point client, Point screen, MouseButton b, unsigned keyFlags, std::uint32_t timeMs);
  void dispatchMouseUp(Point client, Point screen, MouseButton b, unsigned keyFlags, std::uint32_t timeMs);
  void dispatchMouseMove(Point client, Point screen, unsigned keyFlags, std::uint32_t timeMs);
  void dispatchWheel(Point client, Point screen, int delta, bool horizontal, unsigned keyFlags, std::uint32_t timeMs);
  // scanFlags: the scan code and kKeyExtended; character: Windows-1252, 0 for none.
  void dispatchKey(bool down, int virtualKey, unsigned scanFlags, int character);
  void dispatchFocus(bool in);
  void dispatchPointerLeft();
  // Paints every damaged area into the buffer and shows it.
  void paintDamage();
  // Drops menus (without calling their callbacks) and tool tips; backends call it before their popups'
  // resources go.
  void releasePopups();
  // Resizes the buffer (the backend resizes its window); everything is damaged.
  void resizeBuffer(Size size);

  virtual void pumpEvents() {}
  virtual void present(const Rect& r) = 0;
  virtual std::unique_ptr<PopupSurface> createPopup(const Rect& screenRect) = 0;
  virtual Point screenOrigin() const = 0;
  virtual Rect screenBounds() const = 0;
  virtual void requestNativeFocus() {}
  virtual void menuGrab(bool on) {}
  // The clipboard of the display; by default one text shared by the windows of this process.
  virtual void storeClipboard(const std::string& text);
  // Answers through answerClipboard, now or in a later idle turn.
  virtual void fetchClipboard();
  // Hands a clipboard text to the waiting requests.
  void answerClipboard(const std::string& text);

 private:
  friend class Window;
  struct Timer {
    Window* window;
    int id;
    int period;
    std::int64_t due;
  };
  void addDamage(Rect r);
  void paintWindow(Window& w, Canvas& c, const Rect& area);
  void forgetWindow(Window* w);
  void setFocusTo(Window* w);
  void setCaptureTo(Window* w);
  void openMenu(PopupMenu menu, Point screen, std::function<void(int)> done);
  void finishMenuIfDone();
  void runTimers();
  void toolTipTick();
  void hideToolTip();
  void routeMouse(int kind, Point client, Point screen, MouseButton b, unsigned keyFlags, int wheel, bool horizontal,
                  std::uint32_t timeMs);
  bool overlayTakesInput() const { return overlay_.active() && !capture_; }

  Image buffer_;
  std::vector<Rect> damage_;
  std::atomic<std::thread::id> ownThread_{std::this_thread::get_id()};
  // Areas damaged from other threads, taken over at the next idle turn.
  std::mutex foreignLock_;
  std::vector<Rect> foreignDamage_;
  void takeForeignDamage();
  struct ClipboardRequest {
    Window* window;
    std::function<void(const std::string&)> done;
  };
  std::vector<ClipboardRequest> clipboardRequests_;
  Window* focus_ = nullptr;
  Window* focusBeforeDeactivation_ = nullptr;
  bool nativeFocus_ = false;
  Window* capture_ = nullptr;
  std::vector<Timer> timers_;
  std::function<void()> idleHandler_;
  MessageOverlay overlay_;
  std::unique_ptr<MenuTracker> menu_;
  MenuStyle menuStyle_;
  // Tool tips.
  ToolTipStyle tipStyle_;
  std::unique_ptr<PopupSurface> tip_;
  std::string tipText_;
  std::int64_t lastMoveMs_ = 0;
  std::int64_t tipShownMs_ = 0;
  Point lastMove_;
  bool haveMove_ = false;
  Point lastMoveScreen_;
  bool pointerInside_ = false;
  bool tipSuppressed_ = false;
  // Keys and double clicks.
  std::bitset<256> keysDown_;
  unsigned mouseFlags_ = 0;
  MouseButton lastPress_ = MouseButton::NoButton;
  std::uint32_t lastPressTime_ = 0;
  Point lastPressPos_;
  bool lastPressWasDouble_ = false;
};

}  // namespace px::platform
