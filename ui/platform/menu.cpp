/*
 * Builds popup menus as a tree of items whose sub-menus are held by shared_ptr, and runs them with
 * MenuTracker. The tracker keeps a stack of open levels, the last one being the deepest, each with
 * its screen rectangle, item rectangles, hot item and a surface from the factory that it draws
 * into. Pointer and key events change the hot items and open or close levels. finish records the
 * result and clears the stack; it does not run the callback, which the window takes through
 * takeDone.
 */
#include "ui/platform/menu.h"

#include <algorithm>
#include <cstdlib>

#include "ui/platform/keys.h"

namespace px::platform {

void PopupMenu::addItem(int id, std::string text, unsigned flags) {
  // Only the checked and disabled bits are kept, so a separator can be made only through
  // addSeparator.
  items_.push_back({id, std::move(text), flags & (kMenuChecked | kMenuDisabled), nullptr});
}

void PopupMenu::addSeparator() { items_.push_back({0, {}, kMenuSeparator, nullptr}); }

PopupMenu& PopupMenu::addSubMenu(std::string text, unsigned flags) {
  // The sub-menu lives on the heap, so the returned reference stays valid when items_ later grows.
  items_.push_back({0, std::move(text), flags & kMenuDisabled, std::make_shared<PopupMenu>()});
  return *items_.back().subMenu;
}

// Depth-first in item order. Items that open a sub-menu are only searched through, never matched,
// and separators never match.
const MenuItem* PopupMenu::find(int id) const {
  for (const MenuItem& it : items_) {
    if (it.subMenu) {
      if (const MenuItem* m = it.subMenu->find(id)) return m;
    } else if (!(it.flags & kMenuSeparator) && it.id == id) {
      return &it;
    }
  }
  return nullptr;
}

// A single '&' is dropped, "&&" becomes one '&', and a '&' at the end vanishes: "Save &As" gives
// "Save As".
std::string menuLabel(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

namespace {
// Splits at the first tab. substr(0, npos) takes the whole text when there is none, and the right
// part is then empty.
void splitLabel(const std::string& text, std::string* left, std::string* right) {
  const std::size_t tab = text.find('\t');
  *left = menuLabel(text.substr(0, tab));
  *right = tab == std::string::npos ? std::string() : menuLabel(text.substr(tab + 1));
}

int itemHeight(const MenuItem& it, const MenuStyle& s) {
  return (it.flags & kMenuSeparator) ? s.separatorHeight : s.itemHeight;
}
}  // namespace

// With the default style, three items and a separator, no accelerators and short text give a width
// of 2*2+22+40+18 = 84 and a height of 3*20+7+4 = 71. The text column is at least 40 wide, and 16
// pixels separate the text from the accelerators only when some item has them.
Size MenuTracker::measure(const PopupMenu& menu, const MenuStyle& s) {
  int textW = 40, accelW = 0, h = 0;
  for (const MenuItem& it : menu.items()) {
    h += itemHeight(it, s);
    if (it.flags & kMenuSeparator) continue;
    std::string l, r;
    splitLabel(it.text, &l, &r);
    textW = std::max(textW, measureText(s.font, l).width);
    if (!r.empty()) accelW = std::max(accelW, measureText(s.font, r).width);
  }
  // An empty menu still gets the height of one item.
  if (menu.empty()) h = s.itemHeight;
  const int w = 2 * s.border + s.checkColumn + textW + (accelW ? accelW + 16 : 0) + s.arrowColumn;
  return {w, h + 2 * s.border};
}

void MenuTracker::draw(Canvas& c, const PopupMenu& menu, int hot, const MenuStyle& s, Size size) {
  const Rect all{0, 0, size.width, size.height};
  c.fillRect(all, Colour::rgb(242, 242, 242));
  c.frameRect(all, Colour::rgb(151, 151, 151));
  int y = s.border;
  const int right = size.width - s.border;
  for (std::size_t i = 0; i < menu.items().size(); ++i) {
    const MenuItem& it = menu.items()[i];
    const int h = itemHeight(it, s);
    const Rect row{s.border, y, right, y + h};
    if (it.flags & kMenuSeparator) {
      // A separator is drawn as a grey line over a white one, across the middle of its row.
      const int my = y + h / 2;
      c.fillRect({s.border + s.checkColumn, my, right - 2, my + 1}, Colour::rgb(200, 200, 200));
      c.fillRect({s.border + s.checkColumn, my + 1, right - 2, my + 2}, Colour::rgb(255, 255, 255));
      y += h;
      continue;
    }
    const bool isHot = static_cast<int>(i) == hot;
    const bool disabled = it.flags & kMenuDisabled;
    // A hot disabled item gets a neutral grey instead of the highlight colour.
    if (isHot) c.fillRect(row, disabled ? Colour::rgb(214, 214, 214) : sysColour(SysColour::Highlight));
    const Colour fg = disabled ? sysColour(SysColour::GrayText)
                               : (isHot ? sysColour(SysColour::HighlightText) : Colour::rgb(0, 0, 0));
    std::string l, r;
    splitLabel(it.text, &l, &r);
    const Rect textBox{row.left + s.checkColumn, row.top, row.right - s.arrowColumn, row.bottom};
    c.drawText(l, textBox, s.font, fg, kTextLeft | kTextVCenter | kTextSingleLine);
    if (!r.empty()) c.drawText(r, textBox, s.font, fg, kTextRight | kTextVCenter | kTextSingleLine);
    if (it.flags & kMenuChecked) {
      const int cx = row.left + 6, cy = row.top + h / 2;
      const PointF tick[] = {{double(cx), double(cy)}, {double(cx + 3), double(cy + 3)},
                             {double(cx + 9), double(cy - 4)}};
      c.polylineF(tick, Pen{fg, 2.0, true});
    }
    if (it.subMenu) {
      const int ax = row.right - s.arrowColumn / 2 - 2, ay = row.top + h / 2;
      const Point tri[] = {{ax, ay - 4}, {ax + 4, ay}, {ax, ay + 4}};
      c.polygon(tri, fg, nullptr, true);
    }
    y += h;
  }
}

MenuTracker::MenuTracker(PopupMenu menu, Point screenPoint, const Rect& screenBounds, PopupFactory factory,
                         std::function<void(int)> done, MenuStyle style)
    : root_(std::move(menu)),
      bounds_(screenBounds),
      factory_(std::move(factory)),
      done_(std::move(done)),
      style_(std::move(style)),
      openedAt_(screenPoint) {
  // Levels point at root_ and its sub-menus, which the tracker owns, so those pointers last as
  // long as the tracker.
  openLevel(root_, screenPoint, nullptr);
}

MenuTracker::~MenuTracker() = default;

// beside is read before levels_ grows, because push_back may move the rectangle it points to. A
// sub-level opens 2 pixels into the right edge of its item, with its first item level with that
// item. If it overflows on the right, it flips to the left of levels_.back(), which is its parent.
// A root level at x=750 with width 84 and a right bound of 800 moves to x=716.
void MenuTracker::openLevel(const PopupMenu& menu, Point at, const Rect* beside) {
  const Size sz = measure(menu, style_);
  int x = at.x, y = at.y;
  if (beside) {
    x = beside->right - 2;
    y = beside->top - style_.border;
    if (x + sz.width > bounds_.right) x = levels_.back().screenRect.left - sz.width + 2;
    if (y + sz.height > bounds_.bottom) y = bounds_.bottom - sz.height;
  } else {
    if (x + sz.width > bounds_.right) x = bounds_.right - sz.width;
    if (y + sz.height > bounds_.bottom) y = at.y - sz.height;
  }
  x = std::max(x, bounds_.left);
  y = std::max(y, bounds_.top);
  Level lv;
  lv.menu = &menu;
  lv.screenRect = Rect::fromSize(x, y, sz.width, sz.height);
  int iy = y + style_.border;
  for (const MenuItem& it : menu.items()) {
    const int h = itemHeight(it, style_);
    lv.itemRects.push_back({x + style_.border, iy, x + sz.width - style_.border, iy + h});
    iy += h;
  }
  // Without a factory the level has no surface and redraw skips it.
  if (factory_) lv.surface = factory_(lv.screenRect);
  levels_.push_back(std::move(lv));
  redraw(levels_.size() - 1);
}

void MenuTracker::redraw(std::size_t level) {
  Level& lv = levels_.at(level);
  if (!lv.surface) return;
  {
    // The canvas lives only in this block, so it is gone before present() shows the image.
    Canvas c(lv.surface->image());
    draw(c, *lv.menu, lv.hot, style_, lv.screenRect.size());
  }
  lv.surface->present();
}

void MenuTracker::closeLevelsAbove(std::size_t keep) {
  while (levels_.size() > keep + 1) levels_.pop_back();
}

void MenuTracker::setHot(std::size_t level, int item) {
  Level& lv = levels_.at(level);
  if (lv.hot == item) return;
  lv.hot = item;
  redraw(level);
}

bool MenuTracker::hit(Point p, std::size_t* level, int* item) const {
  // Searches from the deepest level down, since a sub-level may lie over its parent. Item -1 means
  // the border of a level.
  for (std::size_t l = levels_.size(); l-- > 0;) {
    const Level& lv = levels_[l];
    if (!lv.screenRect.contains(p)) continue;
    *level = l;
    *item = -1;
    for (std::size_t i = 0; i < lv.itemRects.size(); ++i)
      if (lv.itemRects[i].contains(p)) *item = static_cast<int>(i);
    return true;
  }
  return false;
}

void MenuTracker::pointerMove(Point p) {
  if (finished_) return;
  // A move of more than 2 pixels on either axis from the opening point arms release choosing.
  if (std::abs(p.x - openedAt_.x) > 2 || std::abs(p.y - openedAt_.y) > 2) armed_ = true;
  std::size_t l;
  int i;
  if (!hit(p, &l, &i)) return;
  // Over a separator or a border, deeper levels close and nothing is hot; outside every level
  // nothing changes.
  if (i < 0 || !selectable(levels_[l].menu->items()[i])) {
    closeLevelsAbove(l);
    setHot(l, -1);
    return;
  }
  const MenuItem& it = levels_[l].menu->items()[i];
  // Staying on the item whose sub-level is open keeps that sub-level. A disabled sub-menu item
  // turns hot but does not open.
  const bool alreadyOpen = levels_[l].hot == i && levels_.size() > l + 1;
  setHot(l, i);
  if (alreadyOpen) return;
  closeLevelsAbove(l);
  if (it.subMenu && !(it.flags & kMenuDisabled)) openLevel(*it.subMenu, {}, &levels_[l].itemRects[i]);
}

void MenuTracker::pointerDown(Point p) {
  if (finished_) return;
  armed_ = true;
  std::size_t l;
  int i;
  // A press outside every level cancels the menu.
  if (!hit(p, &l, &i)) {
    finish(0);
    return;
  }
  pointerMove(p);
}

void MenuTracker::pointerUp(Point p) {
  // Without arming, the release of the press that opened the menu chooses nothing. Releases over a
  // border are ignored.
  if (finished_ || !armed_) return;
  std::size_t l;
  int i;
  if (!hit(p, &l, &i) || i < 0) return;
  choose(l, i);
}

void MenuTracker::choose(std::size_t l, int i) {
  const MenuItem& it = levels_.at(l).menu->items().at(i);
  if (it.flags & (kMenuSeparator | kMenuDisabled)) return;
  if (it.subMenu) {
    // A sub-menu opens only from the deepest level; if its level is already open, nothing happens.
    if (levels_.size() == l + 1) {
      setHot(l, i);
      openLevel(*it.subMenu, {}, &levels_[l].itemRects[i]);
    }
    return;
  }
  finish(it.id);
}

void MenuTracker::keyDown(int vk) {
  if (finished_ || levels_.empty()) return;
  const std::size_t l = levels_.size() - 1;
  Level& lv = levels_[l];
  const int n = static_cast<int>(lv.menu->items().size());
  // Wraps around and skips separators; disabled items can still be reached. With nothing hot the
  // search starts just outside the list, so with n=3 Down reaches item 0 and Up reaches item 2. A
  // menu of only separators keeps its hot item.
  auto step = [&](int dir) {
    if (n == 0) return;
    int i = lv.hot < 0 ? (dir > 0 ? -1 : n) : lv.hot;
    for (int k = 0; k < n; ++k) {
      i = (i + dir + n) % n;
      if (selectable(lv.menu->items()[i])) {
        setHot(l, i);
        return;
      }
    }
  };
  switch (vk) {
    case kVkDown: step(1); break;
    case kVkUp: step(-1); break;
    case kVkRight:
      if (lv.hot >= 0 && lv.menu->items()[lv.hot].subMenu && !(lv.menu->items()[lv.hot].flags & kMenuDisabled)) {
        openLevel(*lv.menu->items()[lv.hot].subMenu, {}, &lv.itemRects[lv.hot]);
        // Now acts on the new deepest level, making its first selectable item hot.
        keyDown(kVkDown);
      }
      break;
    case kVkLeft:
      // The root level is never popped here; Escape at the root cancels instead.
      if (levels_.size() > 1) levels_.pop_back();
      break;
    case kVkReturn:
    case kVkSpace:
      if (lv.hot >= 0) {
        if (lv.menu->items()[lv.hot].subMenu) keyDown(kVkRight);
        else choose(l, lv.hot);
      }
      break;
    case kVkEscape:
      if (levels_.size() > 1) levels_.pop_back();
      else finish(0);
      break;
    default:
      break;
  }
}

void MenuTracker::cancel() { finish(0); }

void MenuTracker::finish(int id) {
  // Runs once only; clearing levels_ destroys every popup surface.
  if (finished_) return;
  finished_ = true;
  result_ = id;
  levels_.clear();
}

}  // namespace px::platform
