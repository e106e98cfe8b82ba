// Visual objects that own a window: CWndOb (a window of the platform layer, by default a child window of the
// nearest window above it) and CTopWndOb (the root of an editor's tree, shown in a top window it is given).
// A window object routes its window's input into the objects inside it: presses to the deepest object under
// the pointer, moves and releases to the capture owner, right clicks to context menus, keys to the keyboard
// sink, characters to the focus owner, tool tips from the object under the pointer.
#pragma once
#include <memory>

#include "ui/visual_ob.h"

namespace px {

class CWndOb : public CVisualOb {
 public:
  CWndOb();
  ~CWndOb() override;

  // ---- added operations, in slot order ----
  virtual platform::Point getScrollDelta() { return {}; }  // keeps the slot order; nothing calls it
  virtual platform::Point getScrollOrigin() { return {}; }

  // ---- overrides ----
  platform::Window* getWindow() override;
  platform::Point toRoot(platform::Point p) override;
  void setCapture() override;
  // The client area in white.
  void paintBackground(platform::Canvas& dc) override;
  // Paints the child's area at once and shows it.
  void redrawChild(CVisualOb* child) override;
  void draw(platform::Canvas& dc) override {}
  void raiseWindow() override;
  void setFocus() override;
  void moveBy(int dx, int dy) override;
  void closeWindow() override;
  void createWindow() override;
  void setRect(const platform::Rect& r) override;
  platform::Rect getClientRect() override;
  void invalidateRect(const platform::Rect& r) override;
  CWndOb* asWndOb() override { return this; }

  // The platform window while the object has one.
  platform::Window* nativeWindow() const { return window_; }
  void giveNativeFocus();
  // A right click at a client point of the window: the menu of the object there.
  void openContextMenu(platform::Point client);

  // ---- the window's messages (window objects that stand for native controls override them) ----
  virtual void windowPaint(platform::Canvas& canvas, const platform::Rect& area);
  virtual void windowMouseDown(const platform::MouseEvent& e);
  virtual void windowMouseUp(const platform::MouseEvent& e);
  virtual void windowMouseMove(const platform::MouseEvent& e);
  virtual void windowMouseWheel(const platform::MouseEvent& e) {}
  virtual void windowKeyDown(const platform::KeyEvent& e);
  virtual void windowKeyUp(const platform::KeyEvent& e);
  virtual void windowChar(const platform::KeyEvent& e);
  virtual void windowFocusChanged(bool hasFocus) {}
  virtual void windowCaptureLost();
  virtual void windowTimer(int id) {}
  virtual std::string windowToolTip(platform::Point p);

 protected:
  // Where the window's keys go: the drawn object inside it that has the focus, else this object.
  CVisualOb* keyTarget();
  // Makes the window: a child window of the nearest window above, at this object's place. None when there is
  // no window above yet.
  virtual platform::Window* makeNativeWindow();
  virtual void destroyNativeWindow();
  // This object's rectangle in the client coordinates of the nearest window above.
  platform::Rect rectInParentWindow();

  // The listener given to the window: forwards to the window* operations above.
  struct Listener : platform::WindowListener {
    explicit Listener(CWndOb* o) : owner(o) {}
    void onPaint(platform::Canvas& c, const platform::Rect& a) override { owner->windowPaint(c, a); }
    void onMouseDown(const platform::MouseEvent& e) override { owner->windowMouseDown(e); }
    void onMouseUp(const platform::MouseEvent& e) override { owner->windowMouseUp(e); }
    void onMouseMove(const platform::MouseEvent& e) override { owner->windowMouseMove(e); }
    void onMouseWheel(const platform::MouseEvent& e) override { owner->windowMouseWheel(e); }
    void onKeyDown(const platform::KeyEvent& e) override { owner->windowKeyDown(e); }
    void onKeyUp(const platform::KeyEvent& e) override { owner->windowKeyUp(e); }
    void onChar(const platform::KeyEvent& e) override { owner->windowChar(e); }
    void onFocusChanged(bool f) override { owner->windowFocusChanged(f); }
    void onCaptureLost() override { owner->windowCaptureLost(); }
    void onTimer(int id) override { owner->windowTimer(id); }
    std::string toolTipText(platform::Point p) override { return owner->windowToolTip(p); }
    CWndOb* owner;
  };
  Listener listener_{this};
  std::unique_ptr<platform::Window> ownWindow_;
  platform::Window* window_ = nullptr;
};

// The root of an editor's tree: shown in a top window given before createWindow, with one child (the panel
// root). The editor view of the plug-in builds on it.
class CTopWndOb : public CWndOb {
 public:
  CTopWndOb();
  ~CTopWndOb() override;

  // The window to show the tree in (not owned); takes effect at createWindow.
  void attachWindow(platform::TopWindow* window) { attached_ = window; }
  // Replaces the single child (the old one is let go, not deleted).
  void setRootChild(CVisualOb* child);
  CVisualOb* rootChild() const { return root_; }

  std::unique_ptr<it_visual_ob> createChildIterator() override;
  int getViewKind() override { return viewKind; }
  platform::Size getPreferredSize() override;
  // Passes the rectangle to the child and keeps it.
  void setRect(const platform::Rect& r) override;
  void createWindow() override;

  int viewKind = VIEW_STRUCTURE;

 protected:
  platform::Window* makeNativeWindow() override;
  void destroyNativeWindow() override;

  CVisualOb* root_ = nullptr;
  platform::TopWindow* attached_ = nullptr;
};

}  // namespace px
