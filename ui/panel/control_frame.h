// The visual objects of the free panel controls: control_frame holds the widget a control_ob makes (a
// skinned bitmap, a button or a tinted bitmap) bound to module features by the object's connections;
// control_group holds the frames of a control group's members.
#pragma once
#include <memory>
#include <vector>

#include "ui/binding/feature_controls.h"
#include "ui/paint_object.h"

namespace px {

class control_ob;
class control_group_ob;

class control_frame : public CPaintObject {
 public:
  explicit control_frame(control_ob* object);
  ~control_frame() override;

  control_ob* object() const { return object_; }
  CVisualOb* widget() const { return widget_; }
  // Connections made (the others were skipped: a missing property or feature, or one that does not fit).
  int connectionsMade() const { return made_; }

  // Makes the widget inside the frame and binds it; sizes the frame to it.
  void createWindow() override;
  void closeWindow() override;
  std::unique_ptr<it_visual_ob> createChildIterator() override;
  platform::Size getPreferredSize() override;
  // Lays the widget into the rectangle and keeps it in the object.
  void setRect(const platform::Rect& r) override;
  CDocOb* getDocOb() override;
  void buildContextMenu(platform::PopupMenu& menu, int x, int y) override;
  void onNotify(Notifier* sender, int code, std::intptr_t arg) override;

  // Room for the selection frame around the widget while the object is selected.
  static constexpr int kSelectionBand = 8;

 private:
  void buildWidget();
  control_ob* object_;
  CVisualOb* widget_ = nullptr;
  std::vector<std::unique_ptr<control_mapper_base>> mappers_;
  int made_ = 0;
};

class control_group : public CPaintObject {
 public:
  explicit control_group(control_group_ob* group);
  ~control_group() override;
  std::unique_ptr<it_visual_ob> createChildIterator() override;
  // The union of the members.
  platform::Size getPreferredSize() override;
  void setRect(const platform::Rect& r) override;

 private:
  VisualList children_;
};

}  // namespace px
