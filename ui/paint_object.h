// Visual objects drawn into their window's canvas (CPaintObject) and the grouping objects built on them:
// CBorder (one framed child), CGroup (a grid of cells) and GroupLoose (freely placed children).
#pragma once
#include <vector>

#include "ui/visual_ob.h"

namespace px {

class CPaintObject : public CVisualOb {
 public:
  CPaintObject();

  // ---- added operations, in slot order ----
  virtual void handleKeyDown(int key, int repeat, unsigned flags) { CVisualOb::onKeyDown(key, repeat, flags); }
  virtual void handleKeyUp(int key, int repeat, unsigned flags) { CVisualOb::onKeyUp(key, repeat, flags); }
  // Tab moves the focus forward (Shift+Tab backward), Enter forward.
  virtual void handleChar(int ch, int repeat, unsigned flags);
  // Edit-mode decoration: the focus rectangle and the size grip.
  virtual void drawSelf(platform::Canvas& dc);
  virtual void handleLButtonDown(unsigned flags, int x, int y) { CVisualOb::onLButtonDown(flags, x, y); }
  virtual void handleLButtonUp(unsigned flags, int x, int y) { CVisualOb::onLButtonUp(flags, x, y); }
  virtual void handleMouseMove(unsigned flags, int x, int y) { CVisualOb::onMouseMove(flags, x, y); }

  // ---- overrides ----
  void onNotify(Notifier* sender, int code, std::intptr_t arg) override;
  void onKeyDown(int key, int repeat, unsigned flags) override { handleKeyDown(key, repeat, flags); }
  void onKeyUp(int key, int repeat, unsigned flags) override { handleKeyUp(key, repeat, flags); }
  void onChar(int ch, int repeat, unsigned flags) override { handleChar(ch, repeat, flags); }
  void killFocus() override;
  void onLButtonDown(unsigned flags, int x, int y) override { handleLButtonDown(flags, x, y); }
  void onLButtonUp(unsigned flags, int x, int y) override { handleLButtonUp(flags, x, y); }
  void onMouseMove(unsigned flags, int x, int y) override { handleMouseMove(flags, x, y); }
  void draw(platform::Canvas& dc) override;
  void setFocus() override;
  void setSelected(bool selected) override;
  void closeWindow() override;
  void createWindow() override;
  // Invalidates the old and the new area; moves the windows inside by the change of the top-left corner.
  void setRect(const platform::Rect& r) override;
  platform::Rect getClientRect() override { return rect.atOrigin(); }
  void invalidateRect(const platform::Rect& r) override;
};

// A frame around exactly one child: 1 pixel wide (3 with VF_RESIZABLE); no frame in the panel view.
class CBorder : public CPaintObject {
 public:
  CBorder();
  ~CBorder() override;
  std::unique_ptr<it_visual_ob> createChildIterator() override;
  platform::Size getPreferredSize() override;
  void setRect(const platform::Rect& r) override;
  void drawSelf(platform::Canvas& dc) override;
  int borderWidth() const { return hasFlag(VF_RESIZABLE) ? 3 : 1; }
  CVisualOb* child() const { return child_; }

 protected:
  CVisualOb* child_ = nullptr;
};

// Children placed in the cells of a grid.
class CGroup : public CPaintObject {
 public:
  struct Cell {
    CVisualOb* child;
    int row;
    int column;
  };
  CGroup();
  ~CGroup() override;

  // Adds the child at the back of the child list in the cell (row, column).
  void addChildAt(CVisualOb* child, int row, int column);
  const std::vector<Cell>& cells() const { return cells_; }

  std::unique_ptr<it_visual_ob> createChildIterator() override;
  platform::Size getPreferredSize() override;
  void setRect(const platform::Rect& r) override;
  void drawSelf(platform::Canvas& dc) override;
  // The child with the smallest tab index (largest with Shift held) takes the focus; without one the group.
  void setFocus() override;

  bool horizontalLines = false;
  bool verticalLines = false;
  int rowGap = 4;
  int columnGap = 2;

 private:
  void measure();
  VisualList children_;
  std::vector<Cell> cells_;
  int maxRow_ = -1;
  std::vector<int> rowHeights_;
  std::vector<int> columnWidths_;
};

// Children placed freely at their own positions, each at its preferred size.
class GroupLoose : public CPaintObject {
 public:
  GroupLoose();
  ~GroupLoose() override;
  std::unique_ptr<it_visual_ob> createChildIterator() override;
  platform::Size getPreferredSize() override;
  void setRect(const platform::Rect& r) override;
  void setFocus() override;

 private:
  VisualList children_;
};

// Focus into a group: the child with the smallest tab index (the largest when backward), or none.
CVisualOb* firstInTabOrder(CVisualOb& group, bool backward);

}  // namespace px
