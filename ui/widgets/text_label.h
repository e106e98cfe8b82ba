// CMyTextLabel: a text in a skin font category, optionally following a parameter's display text; and
// CMyTextButton: a label that acts as a button for a parameter and a menu mapper.
#pragma once
#include <memory>
#include <string>

#include "ui/binding/control_mapper.h"
#include "ui/binding/param_watcher.h"
#include "ui/paint_object.h"

namespace px {

// Style bits of a label.
enum : unsigned {
  LS_TRANSPARENT = 0x1,  // no fill behind the text
  LS_MUTED = 0x2,        // title rows: the module is muted
  LS_CENTRE = 0x8,
  LS_RIGHT = 0x10,
};

// The colour a label takes from its font category when its window opens.
constexpr std::uint32_t kCategoryColour = 0xFFFFFF;

class CMyTextLabel : public CPaintObject, public ParamWatcher, public MappedControl {
 public:
  explicit CMyTextLabel(std::string text = {}, std::string fontCategory = "control_label");

  void setText(const std::string& t);
  const std::string& text() const { return text_; }

  // ---- watcher ----
  // The parameter's display text.
  void onParamValueChanged() override;
  // ---- mapped control (a label has no value to show) ----
  void onValueChanged(float) override {}
  CVisualOb* mappedVisual() override { return this; }

  // ---- visual object ----
  void onNotify(Notifier* sender, int code, std::intptr_t arg) override;
  void createWindow() override;
  void drawSelf(platform::Canvas& dc) override;
  platform::Size getPreferredSize() override;

  std::string fontCategory;
  std::uint32_t textColour = kCategoryColour;  // COLORREF
  std::uint32_t backColour = 0xFF0000;         // COLORREF
  unsigned style = 0;                          // LS_ bits

 protected:
  // The colour the text is drawn in (the category's until the window opens).
  platform::Colour drawColour();
  std::string text_;
  std::uint32_t shownColour_ = kCategoryColour;
};

class CMyTextButton : public CMyTextLabel {
 public:
  // The parameter and the menu mapper are optional (the button takes the mapper over).
  CMyTextButton(std::string text, generic_parameter* parameter, control_mapper_bmc* menu = nullptr);
  ~CMyTextButton() override;

  void onParamValueChanged() override;
  void createWindow() override;
  void handleLButtonDown(unsigned flags, int x, int y) override;
  void handleLButtonUp(unsigned flags, int x, int y) override;
  void handleKeyDown(int key, int repeat, unsigned flags) override;
  void handleKeyUp(int key, int repeat, unsigned flags) override;
  void onCommand(int id, int x, int y) override;

  std::uint32_t offColour = 0xC0C0C0;
  std::uint32_t onColour = 0xFFFFFF;
  bool toggle = false;

 private:
  void press();
  void release();
  std::unique_ptr<control_mapper_bmc> menu_;
  bool down_ = false;
};

}  // namespace px
