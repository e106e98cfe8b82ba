// Our own push buttons: CMyButton (a caption; its press and release go to a parameter, a menu mapper and
// its "Position" property) and CMyBrowseButton (opens our file chooser for a file-name parameter).
#pragma once
#include <memory>
#include <string>

#include "ui/binding/control_mapper.h"
#include "ui/binding/feature_controls.h"
#include "ui/binding/param_watcher.h"
#include "ui/widgets/widget_look.h"
#include "ui/wnd_ob.h"

namespace px {

// What a drawn push button shares: its look, the pressed state and the keyboard.
class CMyPushButtonBase : public CWndOb, public MappedControl {
 public:
  CMyPushButtonBase();
  bool isPressed() const { return pressed_; }

  void onValueChanged(float) override {}
  CVisualOb* mappedVisual() override { return this; }

  void createWindow() override;
  void windowMouseDown(const platform::MouseEvent& e) override;
  void windowMouseUp(const platform::MouseEvent& e) override;
  void windowMouseMove(const platform::MouseEvent& e) override;
  void windowKeyDown(const platform::KeyEvent& e) override;
  void windowKeyUp(const platform::KeyEvent& e) override;
  void windowChar(const platform::KeyEvent& e) override;
  void windowFocusChanged(bool hasFocus) override;
  void windowCaptureLost() override;

 protected:
  // The press and the release of the button (mouse or Space); a release outside the button is a cancel.
  virtual void pressed() {}
  virtual void released(bool inside) {}
  bool focused() const;
  void redraw();
  WidgetLook look_;
  bool pressed_ = false;
  bool mouseDown_ = false;
};

class CMyButton : public CMyPushButtonBase, public ParamWatcher, public has_control_properties {
 public:
  // The menu mapper is optional (the button takes it over).
  explicit CMyButton(std::string caption, generic_parameter* parameter = nullptr, control_mapper_bmc* menu = nullptr);
  ~CMyButton() override;

  // Property 0: "Position" (1 while pressed).
  generic_control* getProperty(int index, std::string* name) override;
  void onParamValueChanged() override;
  platform::Size getPreferredSize() override;
  void windowPaint(platform::Canvas& canvas, const platform::Rect& area) override;
  void onCommand(int id, int x, int y) override;

  std::string caption;

 private:
  void pressed() override;
  void released(bool inside) override;
  void send(float x);
  control_addin<control_float_normalised> position_{nullptr};
  std::unique_ptr<control_mapper_bmc> menu_;
  bool paramOn_ = false;
};

class CMyBrowseButton : public CMyPushButtonBase, public ParamWatcher {
 public:
  CMyBrowseButton();
  ~CMyBrowseButton() override;

  // Opens the chooser for the parameter's extension ("wav" when it names none), starting at its file.
  void browse();
  void onParamValueChanged() override {}
  platform::Size getPreferredSize() override;
  void windowPaint(platform::Canvas& canvas, const platform::Rect& area) override;

 private:
  void released(bool inside) override;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace px
