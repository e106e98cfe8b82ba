// Our own popup menus: a menu model (items, separators, checked and disabled items, sub-menus) and the
// tracker that lays it out, draws it with the canvas and follows the mouse and keys. Nothing here waits:
// the window feeds the tracker its events and the choice arrives through a callback.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/platform/canvas.h"
#include "ui/platform/geometry.h"

namespace px::platform {

enum : unsigned {
  kMenuChecked = 0x1,
  kMenuDisabled = 0x2,
  kMenuSeparator = 0x4,
};

class PopupMenu;

struct MenuItem {
  int id = 0;
  std::string text;  // Windows-1252; "&" marks a mnemonic ("&&" is a plain "&"); a tab starts a right-hand part
  unsigned flags = 0;
  std::shared_ptr<PopupMenu> subMenu;
};

class PopupMenu {
 public:
  void addItem(int id, std::string text, unsigned flags = 0);
  void addSeparator();
  // Adds an item that opens a sub-menu; returns the sub-menu to fill.
  PopupMenu& addSubMenu(std::string text, unsigned flags = 0);
  const std::vector<MenuItem>& items() const { return items_; }
  bool empty() const { return items_.empty(); }
  // The item with this id anywhere in the menu tree, or none.
  const MenuItem* find(int id) const;

 private:
  std::vector<MenuItem> items_;
};

// A place where the window shows a level of a menu (its own popup window on a display).
class PopupSurface {
 public:
  virtual ~PopupSurface() = default;
  Image& image() { return image_; }
  const Rect& screenRect() const { return rect_; }
  // Shows the image (after drawing into it).
  virtual void present() = 0;

 protected:
  explicit PopupSurface(const Rect& screenRect) : image_(screenRect.width(), screenRect.height()), rect_(screenRect) {}
  Image image_;
  Rect rect_;
};

using PopupFactory = std::function<std::unique_ptr<PopupSurface>(const Rect& screenRect)>;

// Drawing and measures of menus, shared by the tracker and tests.
struct MenuStyle {
  Font font{"Tahoma", 12, 400, false};
  int itemHeight = 20;
  int separatorHeight = 7;
  int checkColumn = 22;   // room for the check mark left of the text
  int arrowColumn = 18;   // room for the sub-menu arrow right of the text
  int border = 2;
};

// Text without the mnemonic marks ("&File" -> "File", "A&&B" -> "A&B").
std::string menuLabel(const std::string& text);

class MenuTracker {
 public:
  // Opens the menu with its top-left corner at the screen point (moved to stay inside screenBounds).
  // done(id) runs once when the menu closes: the chosen id, or 0 when cancelled.
  MenuTracker(PopupMenu menu, Point screenPoint, const Rect& screenBounds, PopupFactory factory,
              std::function<void(int)> done, MenuStyle style = {});
  ~MenuTracker();

  // Input in screen coordinates; the tracker takes every pointer event while it is open.
  void pointerMove(Point screen);
  void pointerDown(Point screen);
  void pointerUp(Point screen);
  void keyDown(int virtualKey);
  // Closes without a choice (the window is closing, the focus went elsewhere).
  void cancel();

  bool finished() const { return finished_; }
  // The callback and result, taken by the window once finished (so it may run after the tracker is gone).
  std::function<void(int)> takeDone() { return std::move(done_); }
  int result() const { return result_; }

  struct Level {
    const PopupMenu* menu = nullptr;
    Rect screenRect;
    std::vector<Rect> itemRects;  // screen coordinates
    int hot = -1;
    std::unique_ptr<PopupSurface> surface;
  };
  const std::vector<Level>& levels() const { return levels_; }
  // The screen rectangle of an item of an open level (tests and keyboard use).
  Rect itemRect(std::size_t level, int item) const { return levels_.at(level).itemRects.at(item); }

  static Size measure(const PopupMenu& menu, const MenuStyle& style);
  static void draw(Canvas& canvas, const PopupMenu& menu, int hot, const MenuStyle& style, Size size);

 private:
  void openLevel(const PopupMenu& menu, Point at, const Rect* besideItem);
  void closeLevelsAbove(std::size_t keep);
  void setHot(std::size_t level, int item);
  void redraw(std::size_t level);
  void choose(std::size_t level, int item);
  void finish(int id);
  bool hit(Point screen, std::size_t* level, int* item) const;
  bool selectable(const MenuItem& it) const { return !(it.flags & kMenuSeparator); }

  PopupMenu root_;
  Rect bounds_;
  PopupFactory factory_;
  std::function<void(int)> done_;
  MenuStyle style_;
  std::vector<Level> levels_;
  Point openedAt_;
  bool armed_ = false;  // a release chooses only after the pointer moved away or a press inside the menu
  bool finished_ = false;
  int result_ = 0;
};

}  // namespace px::platform
