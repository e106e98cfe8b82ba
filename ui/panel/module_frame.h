// The frame every module is shown in (Ctl_Wnd: a border around a one-column grid, the face's rows) and
// the title row each face starts with (CUGWndTitle).
#pragma once
#include "ui/paint_object.h"
#include "ui/widgets/text_label.h"

namespace px {

class CUG;

class Ctl_Wnd : public CBorder {
 public:
  // The frame of a module in a view of that kind (the structure view fills it with the button face).
  Ctl_Wnd(CUG* module, int viewKind);
  // Closes its window first.
  ~Ctl_Wnd() override;

  CUG* module() const { return module_; }
  CGroup* group() const { return group_; }

  // Builds the face (the module's decoration) and takes the module's rectangle.
  void createWindow() override;
  // The face goes (it is rebuilt at the next opening).
  void closeWindow() override;
  // Every child goes into the grid, in a new row below the last.
  void addChild(CVisualOb* child, bool atFront = false) override;
  // The border's rectangle, then the module keeps the rectangle it was given.
  void setRect(const platform::Rect& r) override;
  void onNotify(Notifier* sender, int code, std::intptr_t arg) override;
  CDocOb* getDocOb() override;
  int getViewKind() override { return viewKind_; }
  // A panel control's: its hint, " : " after a hint, and its readout.
  std::string getToolTipText() override;
  // Edit mode: the arrows move the selected frames by a pixel.
  void handleKeyDown(int key, int repeat, unsigned flags) override;
  void drawSelf(platform::Canvas& dc) override;

 private:
  CUG* module_;
  int viewKind_;
  CGroup* group_ = nullptr;
  int rows_ = 0;
};

// The title row of a module: its title (and an icon for a container or a muted module).
class CUGWndTitle : public CMyTextLabel {
 public:
  explicit CUGWndTitle(CUG* module);

  CUG* module() const { return module_; }
  bool showsIcon() const;
  platform::Size getPreferredSize() override;
  void drawSelf(platform::Canvas& dc) override;
  void onNotify(Notifier* sender, int code, std::intptr_t arg) override;
  void createWindow() override;

  int icon = 0;  // 0 none; kContainerIcon for containers

  static constexpr int kContainerIcon = 133;
  static constexpr int kMutedIcon = 139;
  static constexpr int kSmallIcon = 16;  // the small-icon size

 private:
  CUG* module_;
};

// The base decoration of every module: its title row (or an empty row of the same height when the panel
// hides the title), added to the frame.
void decorateTitleRow(CUG* module, Ctl_Wnd* frame);

}  // namespace px
