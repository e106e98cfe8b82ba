// The visual objects of the panel's layout objects: group boxes (a frame from the skin bitmap "lines"
// with a title), tab boxes (tabs from a list; only the current tab's members are shown) and sub-panels
// (the panel of a sibling container inside a window of its own).
#pragma once
#include <string>
#include <vector>

#include "ui/paint_object.h"
#include "ui/wnd_ob.h"

namespace px {

class CAnimBitmap;
class CPanelBox2;
class CPortal;
class CTabBox;
class CUG;

class CPanelBoxWnd : public CPaintObject {
 public:
  explicit CPanelBoxWnd(CPanelBox2* box);

  CPanelBox2* box() const { return box_; }
  // Where the frame runs (inside the client area) and where the title starts.
  platform::Rect frameRect();
  platform::Point titlePosition();

  // Without the skin bitmap "lines" the box stays closed.
  void createWindow() override;
  void drawSelf(platform::Canvas& dc) override;
  // Only in edit mode, and only on the frame's band.
  bool hitTest(platform::Point p) override;
  void onNotify(Notifier* sender, int code, std::intptr_t arg) override;
  CDocOb* getDocOb() override;
  int getLayer() override { return 1; }  // behind the controls

 private:
  int titleCharHeight();
  CPanelBox2* box_;
  CAnimBitmap* lines_ = nullptr;
};

class CTabBoxWnd : public CPaintObject {
 public:
  struct Tab {
    std::string text;
    int left = 0;
    int width = 0;
  };
  explicit CTabBoxWnd(CTabBox* box);
  ~CTabBoxWnd() override;

  CTabBox* box() const { return box_; }
  const std::vector<Tab>& tabs() const { return tabs_; }
  int currentTab() const { return current_; }
  // Shows the members of another tab.
  void selectTab(int tab);
  // Rebuilds the tabs from the tab list; members of tabs that are gone move to the last tab.
  void rebuildTabs();

  // The tab row's height: presses above it choose tabs.
  static constexpr int kTabRowHeight = 20;
  static constexpr std::uint32_t kCurrentTabColour = 0xF0F0F0;
  static constexpr std::uint32_t kOtherTabColour = 0x00F000;

  void createWindow() override;
  std::unique_ptr<it_visual_ob> createChildIterator() override;
  void drawSelf(platform::Canvas& dc) override;
  void handleLButtonDown(unsigned flags, int x, int y) override;
  void onNotify(Notifier* sender, int code, std::intptr_t arg) override;
  CDocOb* getDocOb() override;
  // The tab box is going: its members go back to the panel, where they are on the screen now.
  void handMembersBack();

 private:
  CTabBox* box_;
  VisualList children_;
  std::vector<Tab> tabs_;
  int current_ = 0;
  bool membersMade_ = false;
};

class CPortalWnd : public CWndOb {
 public:
  explicit CPortalWnd(CPortal* portal);
  // The panel inside goes with it.
  ~CPortalWnd() override;

  CPortal* portal() const { return portal_; }
  // The sibling module shown (none when the name matches none).
  CUG* target() const { return target_; }

  void createWindow() override;
  void closeWindow() override;
  std::unique_ptr<it_visual_ob> createChildIterator() override;
  CDocOb* getDocOb() override;
  void paintBackground(platform::Canvas& dc) override {}

 private:
  CPortal* portal_;
  CUG* target_ = nullptr;
  CVisualOb* inner_ = nullptr;
};

}  // namespace px
