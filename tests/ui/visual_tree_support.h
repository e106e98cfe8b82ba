// Test objects for the visual object tree: coloured boxes that record what they are told, and an editor made
// of an offscreen window, the root window object and a panel root.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/my_view.h"
#include "ui/paint_object.h"
#include "ui/platform/offscreen_window.h"
#include "ui/wnd_ob.h"

namespace px::testing {

using Log = std::vector<std::string>;

std::string pointText(int x, int y);

// A box that fills itself with one colour and records its input.
class Box : public CPaintObject {
 public:
  Box(std::string name, platform::Colour colour, platform::Rect r, Log* log);
  ~Box() override;

  void drawSelf(platform::Canvas& dc) override;
  void handleLButtonDown(unsigned flags, int x, int y) override;
  void handleLButtonUp(unsigned flags, int x, int y) override;
  void handleMouseMove(unsigned flags, int x, int y) override;
  void handleKeyDown(int key, int repeat, unsigned flags) override;
  void handleChar(int ch, int repeat, unsigned flags) override;
  void buildContextMenu(platform::PopupMenu& menu, int x, int y) override;
  void onCommand(int id, int x, int y) override;
  std::string getToolTipText() override { return tip.empty() ? CPaintObject::getToolTipText() : tip; }
  int getLayer() override { return layer; }
  platform::Size getPreferredSize() override { return preferred; }
  CDocOb* getDocOb() override { return doc; }
  void onChildClicked(CVisualOb* child) override;

  std::string name;
  platform::Colour colour;
  Log* log;
  int layer = 100;
  platform::Size preferred{10, 10};
  bool capturesOnPress = false;
  bool baseLogic = false;  // also run the base press logic (selection and focus)
  std::vector<int> menuIds;
  std::string tip;
  CDocOb* doc = nullptr;
  bool* destroyed = nullptr;
};

// A new box with VF_OWNED, so that the parent it is given deletes it.
Box* ownedBox(std::string name, platform::Colour colour, platform::Rect r, Log* log);

// An editor: an offscreen window showing a root window object whose child is a panel root.
struct Editor {
  explicit Editor(platform::Size size = {200, 150}, CContainer* container = nullptr);
  ~Editor();
  void open();
  Box* add(const std::string& name, platform::Colour colour, platform::Rect r, bool atFront = false);

  platform::OffscreenWindow win;
  CTopWndOb view;
  CMyView* panel;
  Log log;
};

}  // namespace px::testing
