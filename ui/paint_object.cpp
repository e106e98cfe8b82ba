/*
 * Draws panel objects into their window's canvas and lays out their children. CPaintObject
 * forwards window input to overridable handle hooks and draws itself with drawSelf before its
 * children. It repaints on focus, selection, window and rect changes, and it passes invalidation
 * up through its parents. CBorder frames one child, CGroup measures a grid from its children's
 * preferred sizes and grows one elastic row and column, and GroupLoose keeps each child at its own
 * position. Groups hand the focus to a child chosen by tab index.
 */
#include "ui/paint_object.h"

#include <algorithm>

#include "ui/wnd_ob.h"

namespace px {
namespace {
// False when the object has no window.
bool shiftHeld(CVisualOb& ob) {
  platform::Window* w = ob.getWindow();
  return w && w->isKeyDown(platform::kVkShift);
}

// The class that handles a group's children and cells together.
class it_visual_ob_group : public it_visual_ob_list {
 public:
  it_visual_ob_group(VisualList& list, std::vector<CGroup::Cell>& cells) : it_visual_ob_list(list), cells_(cells) {}
  // Removing a child through the iterator also drops its cells, so measure and setRect no longer
  // reach it.
  CVisualOb* removeCurrent() override {
    CVisualOb* ob = it_visual_ob_list::removeCurrent();
    cells_.erase(std::remove_if(cells_.begin(), cells_.end(), [ob](const CGroup::Cell& c) { return c.child == ob; }),
                 cells_.end());
    return ob;
  }

 private:
  std::vector<CGroup::Cell>& cells_;
};
}  // namespace

// A tab index of -1 keeps a child out. Comparisons are strict, so among equal indices the first in
// iteration order wins. Null comes back when no child has an index.
CVisualOb* firstInTabOrder(CVisualOb& group, bool backward) {
  CVisualOb* best = nullptr;
  auto it = group.createChildIterator();
  for (it->first(); !it->isDone(); it->next()) {
    CVisualOb* c = it->currentItem();
    if (c->tabIndex == -1) continue;
    if (!best || (backward ? c->tabIndex > best->tabIndex : c->tabIndex < best->tabIndex)) best = c;
  }
  return best;
}

// -------------------------------------------------------------------------------------------- CPaintObject

CPaintObject::CPaintObject() = default;

void CPaintObject::handleChar(int ch, int repeat, unsigned keyFlags) {
  if (ch == '\t') moveFocus(!shiftHeld(*this));
  else if (ch == '\r') moveFocus(true);
}

void CPaintObject::drawSelf(platform::Canvas& dc) {
  if (!isEditMode()) return;
  const platform::Rect c = getClientRect();
  UiState* st = existingState();
  // The focus rectangle shows for the focus owner, or for a selected object that repaints on
  // appearance; existingState may give no state.
  if ((st && st->focusOwner == this) || (isSelected() && hasFlag(VF_REPAINT_ON_APPEARANCE))) dc.drawFocusRect(c);
  if (hasFlag(VF_RESIZABLE)) {
    // A size grip: three diagonal ridges in the bottom-right 10 x 10 pixels.
    const platform::Pen dark{platform::sysColour(platform::SysColour::ButtonShadow)};
    const platform::Pen light{platform::sysColour(platform::SysColour::ButtonHighlight)};
    // k takes 2, 6 and 10. For k = 2 the dark ridge runs from (right-2, bottom-1) to (right,
    // bottom-3), and the light one lies one pixel nearer the corner.
    for (int k = 2; k <= 10; k += 4) {
      dc.line({c.right - k, c.bottom - 1}, {c.right, c.bottom - 1 - k}, dark);
      dc.line({c.right - k + 1, c.bottom - 1}, {c.right, c.bottom - k}, light);
    }
  }
}

void CPaintObject::onNotify(Notifier* sender, int code, std::intptr_t arg) {
  // These codes stop here even when the object does not repaint on appearance.
  if (code == NT_APPEARANCE || code == NT_REPAINT) {
    if (hasFlag(VF_REPAINT_ON_APPEARANCE)) repaint();
    return;
  }
  CVisualOb::onNotify(sender, code, arg);
}

void CPaintObject::killFocus() {
  CVisualOb::killFocus();
  if (hasFlag(VF_REPAINT_ON_APPEARANCE)) repaint();
}

void CPaintObject::draw(platform::Canvas& dc) {
  drawSelf(dc);
  paintChildren(dc);
}

void CPaintObject::setFocus() {
  CVisualOb::setFocus();
  if (CWndOb* w = nearestWindowOb()) w->giveNativeFocus();
  if (hasFlag(VF_REPAINT_ON_APPEARANCE)) repaint();
}

void CPaintObject::setSelected(bool selected) {
  CVisualOb::setSelected(selected);
  repaint();
}

void CPaintObject::closeWindow() {
  if (!isWindowCreated()) return;
  // Repaints while the window still exists, since invalidateRect does nothing once it is gone.
  repaint();
  CVisualOb::closeWindow();
}

void CPaintObject::createWindow() {
  CVisualOb::createWindow();
  repaint();
}

void CPaintObject::setRect(const platform::Rect& r) {
  // The old area is invalidated before rect changes and the new one after. Moving from (10,10) to
  // (15,10) calls moveBy(5, 0); a pure resize calls nothing.
  repaint();
  const platform::Point moved = r.topLeft() - rect.topLeft();
  rect = r;
  if (moved.x || moved.y) moveBy(moved.x, moved.y);
  repaint();
}

void CPaintObject::invalidateRect(const platform::Rect& r) {
  if (!isWindowCreated() || !parent) return;
  // Offsetting by the top-left turns the area into the parent's coordinates; the chain ends at an
  // object without a parent.
  parent->invalidateRect(r.offset(rect.topLeft()));
}

// ------------------------------------------------------------------------------------------------ CBorder

CBorder::CBorder() = default;

CBorder::~CBorder() { releaseChildSlot(child_); }

std::unique_ptr<it_visual_ob> CBorder::createChildIterator() { return std::make_unique<it_visual_ob_single>(child_); }

platform::Size CBorder::getPreferredSize() {
  const platform::Size s = child_ ? child_->getPreferredSize() : platform::Size{};
  // The border width is added once per dimension: a 40 x 20 child in a resizable border gives 43 x
  // 23.
  return {s.width + borderWidth(), s.height + borderWidth()};
}

void CBorder::setRect(const platform::Rect& r) {
  const platform::Size least = getPreferredSize();
  platform::Rect g = r;
  g.right = std::max(g.right, g.left + least.width);
  g.bottom = std::max(g.bottom, g.top + least.height);
  const bool resized = g.size() != rect.size();
  CPaintObject::setRect(g);
  const int b = borderWidth();
  // The child is placed at the origin and sized to the area less the border width, but only when
  // the size changed or before a window exists.
  if (child_ && (resized || !isWindowCreated())) child_->setRect({0, 0, g.width() - b, g.height() - b});
}

void CBorder::drawSelf(platform::Canvas& dc) {
  if (getViewKind() != VIEW_PANEL) {
    const platform::Rect c = getClientRect();
    const platform::Pen shadow{platform::sysColour(platform::SysColour::ButtonShadow)};
    const platform::Pen light{platform::Colour::fromColorRef(0xB4B4B4)};
    // Draws one ring per border pixel, stepping inward, with the shadow pen on the left and top
    // edges and the light pen on the right and bottom.
    for (int i = 0; i < borderWidth(); ++i) {
      const platform::Point topLeft[] = {{c.left + i, c.bottom - 1 - i}, {c.left + i, c.top + i}, {c.right - i, c.top + i}};
      const platform::Point bottomRight[] = {
          {c.right - 1 - i, c.top + i}, {c.right - 1 - i, c.bottom - 1 - i}, {c.left + i - 1, c.bottom - 1 - i}};
      dc.polyline(topLeft, shadow);
      dc.polyline(bottomRight, light);
    }
  }
  CPaintObject::drawSelf(dc);
}

// ------------------------------------------------------------------------------------------------- CGroup

CGroup::CGroup() { flags |= VF_HIT_CHILDREN_ONLY; }

CGroup::~CGroup() {
  cells_.clear();
  releaseChildList(children_);
}

void CGroup::addChildAt(CVisualOb* child, int row, int column) {
  if (!child) return;
  addChild(child, false);
  child->flags &= ~VF_IN_CHILD_LIST;
  cells_.push_back({child, row, column});
  maxRow_ = std::max(maxRow_, row);
}

std::unique_ptr<it_visual_ob> CGroup::createChildIterator() {
  return std::make_unique<it_visual_ob_group>(children_, cells_);
}

void CGroup::measure() {
  int maxCol = -1;
  int maxRow = -1;
  for (const Cell& c : cells_) {
    maxCol = std::max(maxCol, c.column);
    maxRow = std::max(maxRow, c.row);
  }
  // The vectors span the highest row and column any cell names, so with no cells both are empty; a
  // cell with a negative row or column is left out.
  rowHeights_.assign(static_cast<std::size_t>(maxRow + 1), 0);
  columnWidths_.assign(static_cast<std::size_t>(maxCol + 1), 0);
  for (const Cell& c : cells_) {
    if (c.row < 0 || c.column < 0) continue;
    const platform::Size s = c.child->getPreferredSize();
    // A row is as tall as its tallest child and a column as wide as its widest: children 30 and 50
    // wide in one column make it 50.
    rowHeights_[c.row] = std::max(rowHeights_[c.row], s.height);
    columnWidths_[c.column] = std::max(columnWidths_[c.column], s.width);
  }
}

platform::Size CGroup::getPreferredSize() {
  measure();
  int w = 0, h = 0;
  // Each row and column adds its gap, the last one included: columns 30 and 50 with a gap of 2
  // give a width of 84.
  for (int cw : columnWidths_) w += cw + columnGap;
  for (int rh : rowHeights_) h += rh + rowGap;
  return {w, h};
}

void CGroup::setRect(const platform::Rect& r) {
  // An equal size only moves the group; its children keep their places relative to it.
  if (r.size() == rect.size()) {
    CPaintObject::setRect(r);
    return;
  }
  const platform::Size pref = getPreferredSize();  // also measures rows and columns
  int elasticColumn = -1, elasticRow = -1;
  for (const Cell& c : cells_) {
    // When several children stretch, the last such cell decides the elastic column and row.
    if (c.child->hasFlag(VF_STRETCH_WIDTH)) elasticColumn = c.column;
    if (c.child->hasFlag(VF_STRETCH_HEIGHT)) elasticRow = c.row;
  }
  platform::Rect g = r;
  // A rect that is too narrow is widened to the preferred width. Extra width goes to the elastic
  // column, or stays unused without one. With a preferred width of 84, a rect 100 wide and column
  // 1 elastic, that column grows from 50 to 66.
  if (g.width() < pref.width) g.right = g.left + pref.width;
  else if (elasticColumn >= 0) columnWidths_[elasticColumn] += g.width() - pref.width;
  if (g.height() < pref.height) g.bottom = g.top + pref.height;
  else if (elasticRow >= 0) rowHeights_[elasticRow] += g.height() - pref.height;
  CPaintObject::setRect(g);
  for (const Cell& c : cells_) {
    if (c.row < 0 || c.column < 0) continue;
    int x = 0, y = 0;
    // A cell's origin is the sum of the earlier columns and rows, each with its gap.
    for (int i = 0; i < c.column; ++i) x += columnWidths_[i] + columnGap;
    for (int i = 0; i < c.row; ++i) y += rowHeights_[i] + rowGap;
    const platform::Size s = c.child->getPreferredSize();
    int w = s.width, h = s.height;
    // Stretching children fill their column or row. Other children are always centred vertically,
    // but horizontally only with VF_CENTRE; without it they are left-aligned.
    if (c.child->hasFlag(VF_STRETCH_WIDTH)) w = columnWidths_[c.column];
    else if (c.child->hasFlag(VF_CENTRE)) x += (columnWidths_[c.column] - s.width) / 2;
    if (c.child->hasFlag(VF_STRETCH_HEIGHT)) h = rowHeights_[c.row];
    else y += (rowHeights_[c.row] - s.height) / 2;
    c.child->setRect(platform::Rect::fromSize(x, y, w, h));
  }
}

void CGroup::drawSelf(platform::Canvas& dc) {
  if (horizontalLines || verticalLines) {
    const platform::Pen pen{platform::Colour::fromColorRef(0xC8C8C8)};
    const platform::Rect c = getClientRect();
    if (horizontalLines) {
      int y = 0;
      // A line lies in the middle of each gap between rows: heights 20 and 20 with a gap of 4 give
      // one line at y = 22.
      for (std::size_t i = 0; i + 1 < rowHeights_.size(); ++i) {
        y += rowHeights_[i] + rowGap;
        dc.line({c.left, y - rowGap / 2}, {c.right, y - rowGap / 2}, pen);
      }
    }
    if (verticalLines) {
      int x = 0;
      for (std::size_t i = 0; i + 1 < columnWidths_.size(); ++i) {
        x += columnWidths_[i] + columnGap;
        dc.line({x - columnGap / 2, c.top}, {x - columnGap / 2, c.bottom}, pen);
      }
    }
  }
  CPaintObject::drawSelf(dc);
}

void CGroup::setFocus() {
  // With Shift held, the focus enters at the child with the largest tab index.
  if (CVisualOb* c = firstInTabOrder(*this, shiftHeld(*this))) c->setFocus();
  else CPaintObject::setFocus();
}

// --------------------------------------------------------------------------------------------- GroupLoose

GroupLoose::GroupLoose() { flags |= VF_HIT_CHILDREN_ONLY; }

GroupLoose::~GroupLoose() { releaseChildList(children_); }

std::unique_ptr<it_visual_ob> GroupLoose::createChildIterator() {
  return std::make_unique<it_visual_ob_list>(children_);
}

platform::Size GroupLoose::getPreferredSize() {
  // The extent runs from the group's origin to the farthest child edge, so children at negative
  // positions do not enlarge it.
  int w = 0, h = 0;
  for (const VisualChild& c : children_) {
    const platform::Size s = c.ob->getPreferredSize();
    w = std::max(w, c.ob->rect.left + s.width);
    h = std::max(h, c.ob->rect.top + s.height);
  }
  return {w, h};
}

void GroupLoose::setRect(const platform::Rect& r) {
  CPaintObject::setRect(r);
  const VisualList kids = children_;
  for (const VisualChild& c : kids) {
    const platform::Size s = c.ob->getPreferredSize();
    // Each child keeps its top-left and takes its preferred size; the group's own size does not
    // limit it.
    c.ob->setRect(platform::Rect::fromSize(c.ob->rect.left, c.ob->rect.top, s.width, s.height));
  }
}

void GroupLoose::setFocus() {
  if (CVisualOb* c = firstInTabOrder(*this, shiftHeld(*this))) c->setFocus();
  else CPaintObject::setFocus();
}

}  // namespace px
