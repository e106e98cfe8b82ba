// Fixtures for the widget, binding and face tests: a parameter of our own that records what is written to
// it, skin bitmaps made in code (knob strips, sliders, buttons, bar graphs, with every pixel known), and an
// offscreen editor whose panel draws with a skin that holds them.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/patch_builder.h"
#include "parameters/generic_parameter.h"
#include "skins_support.h"
#include "ui/platform/image.h"
#include "ui/panel/panel_builder.h"
#include "ui/skins/skin_background.h"
#include "visual_tree_support.h"

namespace px::paneltest {

using platform::Colour;

// A parameter held here: a value text of a type, a list for lists, every write recorded.
class FakeParam : public generic_parameter {
 public:
  explicit FakeParam(int type = PT_DOUBLE, std::string value = "0", std::string list = {})
      : type_(type), value_(std::move(value)), list_(std::move(list)) {}
  ~FakeParam() override { notifyDestroying(); }

  std::string getValueText() const override { return value_; }
  void setValueText(const std::string& t) override;
  void setValueNormalised(float x) override;
  double getValueNormalised() const override;
  std::string getUnits() const override { return {}; }
  bool isPerProgram() const override { return false; }
  bool isNameEditable() const override { return true; }
  bool isEditable() const override { return editable; }
  std::string getName() const override { return name; }
  void setName(const std::string& n) override { name = n; }
  int getDatatype() const override { return type_; }
  std::string getEnumList() const override { return list_; }
  std::string getHint() const override { return hint; }
  std::string getFileExtension() const override { return extension; }
  bool isFilename() const override { return !extension.empty(); }
  int getMidiController() const override { return controller; }
  void setMidiController(int c) override { controller = c; notify(NT_CONTROLLER_CHANGED, 0); }
  // A change made elsewhere (the host): observers are told with argument 1.
  void setFromOutside(const std::string& t);
  void setList(const std::string& l) { list_ = l; notifyEnumChanged(); }

  std::vector<std::string> writes;  // every setValueText, normalised writes as "n=<x>"
  std::string name = "Param";
  std::string hint;
  std::string extension;
  bool editable = true;
  int controller = -1;

 private:
  int type_;
  std::string value_;
  std::string list_;
};

// The panel's background in these tests.
constexpr Colour kBackground = Colour::rgb(60, 64, 70);

// Entries of a bitmap made in code: the pixel function gives each frame its own colours.
CAnimBitmap* stripBitmap(const std::string& name, int width, int frameHeight, int frames, int kind, int response);
// The colour of pixel (x, y) of frame f of a strip made by stripBitmap.
Colour stripColour(int x, int y, int frame);
// A slider: background frame (width x height) and a handle image beside it (at x = width).
CAnimBitmap* sliderBitmap(const std::string& name, int width, int height, int handleWidth, int handleHeight,
                          bool horizontal, int handleStart, int handleRange);
// A bar graph: lit frame over unlit frame, segments of `segment` pixels.
CAnimBitmap* barBitmap(const std::string& name, int width, int height, int segmentCount, int segment, int start);

// An offscreen editor whose panel's container uses the skin "default", which holds the bitmaps given.
class SkinnedEditor {
 public:
  explicit SkinnedEditor(platform::Size size = {240, 180});
  ~SkinnedEditor();
  SkinInfo* skin() { return skin_; }
  // Takes a bitmap into the skin "default".
  void addBitmap(CAnimBitmap* b);
  // Bitmaps made in code under every name the standard faces ask for ("knob_med", "led", "lines"...).
  void addStandardBitmaps();
  // Replaces the plain panel by the container's real panel root (call before open).
  CPanelRoot* buildPanel();
  // Puts an object on the panel (owned by it) at a rectangle; returns it.
  template <class T>
  T* place(T* object, platform::Rect r) {
    object->flags |= VF_OWNED;
    editor_->panel->addChild(object);
    object->setRect(r);
    return object;
  }
  void open() { editor_->open(); }
  platform::OffscreenWindow& win() { return editor_->win; }
  CMyView* panel() { return editor_->panel; }
  // Paints what is damaged and returns the picture.
  const platform::Image& render();
  CContainer* container() { return container_; }
  PatchBuilder& builder() { return builder_; }

 private:
  skinstest::HeldSkins skins_;
  PatchBuilder builder_;
  CContainer* container_;
  SkinInfo* skin_;
  std::unique_ptr<testing::Editor> editor_;
  std::unique_ptr<SkinPanelBackground> background_;
};

// Clicks item `index` of menu level `level` of the window's open menu (screen origin at 0, 0).
void chooseMenuItem(platform::OffscreenWindow& win, std::size_t level, int index);
// Types a text (Windows-1252) as key presses with their characters.
void typeText(platform::OffscreenWindow& win, const std::string& text);

// Writes both pictures as PNG next to the test's temporary files and compares them.
::testing::AssertionResult SamePicture(const platform::Image& drawn, const platform::Image& expected,
                                       const std::string& name, int tolerance = 0);
// The part of an image.
platform::Image crop(const platform::Image& img, platform::Rect r);

}  // namespace px::paneltest
