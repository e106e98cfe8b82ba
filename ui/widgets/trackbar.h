// CMySliderCtrl: a vertical trackbar of our own (positions 0..100, the top the maximum, a tick every 10).
// The thumb follows drags; a press beside it pages by 10 towards the press and repeats while held; the
// arrows, Page Up/Down, Home/End and the wheel move it too.
#pragma once
#include "ui/binding/param_watcher.h"
#include "ui/widgets/widget_look.h"
#include "ui/wnd_ob.h"

namespace px {

class CMySliderCtrl : public CWndOb, public ParamWatcher {
 public:
  CMySliderCtrl();

  // The thumb's position (0 at the top = normalised 1).
  int position() const { return position_; }
  // Moves the thumb as the user does: the parameter takes (100 - position) x 0.01.
  void moveTo(int position);
  // Where the thumb is drawn for a position (its rectangle in client coordinates).
  platform::Rect thumbRect(int position);

  static constexpr int kRangeMax = 100;
  static constexpr int kTickFrequency = 10;
  static constexpr int kPageSize = 10;

  void onParamValueChanged() override;

  void createWindow() override;
  platform::Size getPreferredSize() override { return {28, 104}; }
  void windowPaint(platform::Canvas& canvas, const platform::Rect& area) override;
  void windowMouseDown(const platform::MouseEvent& e) override;
  void windowMouseUp(const platform::MouseEvent& e) override;
  void windowMouseMove(const platform::MouseEvent& e) override;
  void windowMouseWheel(const platform::MouseEvent& e) override;
  void windowKeyDown(const platform::KeyEvent& e) override;
  void windowFocusChanged(bool hasFocus) override;
  void windowTimer(int id) override;
  void windowCaptureLost() override;

 private:
  int travelTop();
  int travelBottom();
  int positionAt(int y);
  void page();
  void stop();
  int position_ = 0;
  enum class Drag { None, Thumb, Page } drag_ = Drag::None;
  int grabOffset_ = 0;
  int pageTarget_ = 0;
  WidgetLook look_;
};

}  // namespace px
