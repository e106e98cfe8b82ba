// CMySpinButtonCtrl: up and down arrows beside an edit box (its buddy). A press steps the number in the
// buddy and writes it to the parameter; held, it repeats (after a pause, then quickly). Up and Down in
// the buddy and the wheel step it too.
#pragma once
#include "ui/binding/param_watcher.h"
#include "ui/widgets/widget_look.h"
#include "ui/wnd_ob.h"

namespace px {

class CMyEdit;

class CMySpinButtonCtrl : public CWndOb, public ParamWatcher {
 public:
  explicit CMySpinButtonCtrl(CMyEdit* buddy);
  ~CMySpinButtonCtrl() override;

  // One step up (+1) or down (-1) within the range: the buddy shows the number, the parameter takes it.
  void step(int direction);
  int position() const { return position_; }
  int minimum() const { return min_; }
  int maximum() const { return max_; }
  void setRange(int minimum, int maximum);
  CMyEdit* buddy() const { return buddy_; }
  // The buddy is going (siblings are released in either order): the spin forgets it.
  void forgetBuddy() { buddy_ = nullptr; }

  // ---- watcher ----
  void setParameter(generic_parameter* parameter) override;
  void onParamValueChanged() override;
  void onParamEnumChanged() override;
  void onParamEditableChanged() override;

  // ---- visual object and window ----
  void createWindow() override;
  platform::Size getPreferredSize() override;
  void windowPaint(platform::Canvas& canvas, const platform::Rect& area) override;
  void windowMouseDown(const platform::MouseEvent& e) override;
  void windowMouseUp(const platform::MouseEvent& e) override;
  void windowMouseWheel(const platform::MouseEvent& e) override;
  void windowTimer(int id) override;
  void windowCaptureLost() override;

  // Auto-repeat: the pause before the first repeat and the time between repeats.
  static constexpr int kRepeatDelayMs = 400;
  static constexpr int kRepeatMs = 50;

 private:
  void stopRepeat();
  CMyEdit* buddy_;
  int min_ = 1, max_ = 128, position_ = 1;
  int pressed_ = 0;  // +1 upper arrow held, -1 lower, 0 none
  WidgetLook look_;
};

}  // namespace px
