// CMyOwnerDrawn: a window that hosts a self-drawing panel control (its painting, mouse and keys go to the
// control), and CMyCpuLoadWnd: a load percentage as a bar.
#pragma once
#include <memory>

#include "ui/platform/menu.h"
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
  // keyFlags: the kKey... bits (kKeyWasDown on an auto-repeat).
  virtual void keyDown(int virtualKey, unsigned keyFlags) {}
  virtual void keyUp(int virtualKey, unsigned keyFlags) {}
  // The context menu at a point of the window; a chosen item comes back through onCommand.
  virtual void buildMenu(platform::PopupMenu& menu, platform::Point p) {}
  virtual void onCommand(int id) {}
  // The window is going: the client lets go of it (and of the document object it watched for it).
  virtual void detachWindow() {}
};

class CMyOwnerDrawn : public CWndOb {
 public:
  // The client is not owned.
  explicit CMyOwnerDrawn(OwnerDrawnClient* client);
  // The window owns this client.
  explicit CMyOwnerDrawn(std::unique_ptr<OwnerDrawnClient> client);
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
  // Keys reach the client, then the keyboard sink (as for every object) unless this is the sink.
  void onKeyDown(int key, int repeat, unsigned flags) override;
  void onKeyUp(int key, int repeat, unsigned flags) override;
  void buildContextMenu(platform::PopupMenu& menu, int x, int y) override;
  void onCommand(int id, int x, int y) override;
  // Whether a modifier (platform::kVkShift, kVkControl) is held while the window has the keyboard.
  bool isKeyDown(int virtualKey) const;

  platform::Size preferred{100, 100};

 private:
  std::unique_ptr<OwnerDrawnClient> owned_;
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
