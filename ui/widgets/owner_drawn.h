// CMyOwnerDrawn: a window that hosts a self-drawing panel control (its painting, mouse and keys go to the
// control), and CMyCpuLoadWnd: a load percentage as a bar.
#pragma once
#include "ui/wnd_ob.h"

namespace px {

// A control that draws itself and takes its own input through a CMyOwnerDrawn.
class OwnerDrawnClient {
 public:
  virtual ~OwnerDrawnClient() = default;
  virtual void paint(platform::Canvas& dc, const platform::Rect& client) = 0;
  virtual void mouseDown(platform::Point p, unsigned keyFlags) {}
  virtual void mouseMove(platform::Point p, unsigned keyFlags) {}
  virtual void mouseUp(platform::Point p, unsigned keyFlags) {}
  virtual void keyDown(int virtualKey, unsigned keyFlags) {}
  virtual void keyUp(int virtualKey, unsigned keyFlags) {}
  // The window is going: the client lets go of it (and of the document object it watched for it).
  virtual void detachWindow() {}
};

class CMyOwnerDrawn : public CWndOb {
 public:
  // The client is not owned.
  explicit CMyOwnerDrawn(OwnerDrawnClient* client);
  ~CMyOwnerDrawn() override;

  OwnerDrawnClient* client() const { return client_; }
  // Repaints the window (any thread).
  void redraw();

  platform::Size getPreferredSize() override { return preferred; }
  void windowPaint(platform::Canvas& canvas, const platform::Rect& area) override;
  void windowMouseDown(const platform::MouseEvent& e) override;
  void windowMouseUp(const platform::MouseEvent& e) override;
  void windowMouseMove(const platform::MouseEvent& e) override;
  void windowKeyDown(const platform::KeyEvent& e) override;
  void windowKeyUp(const platform::KeyEvent& e) override;

  platform::Size preferred{100, 100};

 private:
  OwnerDrawnClient* client_;
  bool captured_ = false;
};

class CMyCpuLoadWnd : public CWndOb {
 public:
  CMyCpuLoadWnd() = default;
  // 0..100 (clamped); repaints when it changed.
  void setLoad(int percent);
  int load() const { return load_; }
  platform::Size getPreferredSize() override { return {100, 22}; }
  void windowPaint(platform::Canvas& canvas, const platform::Rect& area) override;

 private:
  int load_ = 0;
};

}  // namespace px
