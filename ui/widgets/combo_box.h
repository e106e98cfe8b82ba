// CMyCombobox: a drop-down list of our own for a list parameter. Closed it shows the chosen member; a
// press (or F4, Alt+Down, Enter, Space) drops the list down as a popup under it, long lists in pages.
// While it has the focus the arrows, Page Up/Down, Home/End, the first letter of a member and the wheel
// choose without opening it. A choice writes the member's value to the parameter.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/binding/param_watcher.h"
#include "ui/widgets/widget_look.h"
#include "ui/wnd_ob.h"

namespace px {

class CMyCombobox : public CWndOb, public ParamWatcher {
 public:
  struct Item {
    std::string text;
    int data = 0;
  };
  // widthHint: the width in characters (-1: fitted to the list's names).
  explicit CMyCombobox(int widthHint = -1);
  ~CMyCombobox() override;

  const std::vector<Item>& items() const { return items_; }
  int selection() const { return selection_; }
  // The user chose an item: the parameter takes its value ("%d").
  void choose(int index);
  // Refills the items from the parameter's list, keeping the chosen value.
  void rebuild();
  bool listOpen() const { return listOpen_; }
  // Drops the list down (nothing without items or while disabled).
  void openList();

  // Members per page of a dropped list; longer lists open in pages.
  static constexpr int kListPage = 24;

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
  void windowMouseWheel(const platform::MouseEvent& e) override;
  void windowKeyDown(const platform::KeyEvent& e) override;
  void windowChar(const platform::KeyEvent& e) override;
  void windowFocusChanged(bool hasFocus) override;

  int widthHint;

 private:
  void selectByValue();
  void redraw();
  int arrowWidth() const;
  std::vector<Item> items_;
  int selection_ = -1;
  bool listOpen_ = false;
  WidgetLook look_;
  bool lookMade_ = false;
  // Menu answers arriving after the box is gone find this false.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace px
