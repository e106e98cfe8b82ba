/*
 * Draws and manages the visuals of three layout objects on the panel, each taking its rectangle
 * from its document object's panel rectangle and attaching to that object when its window opens. A
 * group box draws a frame cut from the skin bitmap "lines", leaving a gap for its title, and only
 * its frame band answers clicks in edit mode. A tab box holds its members as children tagged with
 * their tab, lays its tabs out from the tab list, and opens only the current tab's members,
 * handing them all back to its parent when the box is deleted. A portal finds a sibling module by
 * title and, when that module is a container, builds its panel as its one inner child.
 */
#include "ui/panel/layout_windows.h"

#include <algorithm>

#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/skin_records.h"
#include "parameters/enum_list.h"
#include "ui/panel/panel_builder.h"
#include "ui/skins/skin_text.h"

namespace px {

// ------------------------------------------------------------------------------------------- group box

CPanelBoxWnd::CPanelBoxWnd(CPanelBox2* box) : box_(box) {
  flags |= VF_EDIT_MODE_ONLY | VF_REPAINT_ON_APPEARANCE | VF_SELECTABLE | VF_OWNED | VF_RESIZABLE;
  if (box_) {
    const DocRect r = box_->getRect(VIEW_PANEL);
    rect = {r.left, r.top, r.right, r.bottom};
  }
}

CDocOb* CPanelBoxWnd::getDocOb() { return box_; }

int CPanelBoxWnd::titleCharHeight() { return categoryInfo(getSkin(), "panel_group").getCharSize().height; }

void CPanelBoxWnd::createWindow() {
  SkinInfo* skin = getSkin();
  lines_ = skin ? skin->getBitmap("lines", 0) : nullptr;
  if (!lines_) return;  // nothing to draw the frame with: the box stays closed
  // It attaches only once a frame can be drawn.
  if (box_) box_->attach(this);
  CPaintObject::createWindow();
}

platform::Rect CPanelBoxWnd::frameRect() {
  const platform::Rect c = getClientRect();
  if (!lines_) return c;
  // The frame is inset by half of what the bitmap's width exceeds one frame: width 40 and
  // frameWidth 20 give 10.
  const int inset = std::max(0, (lines_->width - lines_->frameWidth) / 2);
  platform::Rect f = c.inflate(-inset, -inset);
  // The top edge moves down a quarter of a character height, leaving room for the title that
  // straddles it.
  f.top += titleCharHeight() / 4;
  return f;
}

platform::Point CPanelBoxWnd::titlePosition() {
  const platform::Rect f = frameRect();
  const int corner = lines_ ? lines_->frameWidth / 2 : 0;
  const int gap = lines_ ? 2 * lines_->segmentCount : 0;
  const int charHeight = titleCharHeight();
  // The title starts past the corner and a gap of two segment widths, and is centred vertically on
  // the top edge's line.
  return {f.left + corner + gap, f.top + corner / 2 - charHeight / 2};
}

void CPanelBoxWnd::drawSelf(platform::Canvas& dc) {
  CAnimBitmap* b = lines_;
  if (b && isWindowCreated()) {
    const int fw = b->frameWidth, q = fw / 2;
    const platform::Rect f = frameRect();
    // Corners: the quadrants of the first frame, its centre row and column left out.
    b->draw(dc, f.left, f.top, q, q, 0, 0);
    b->draw(dc, f.right - q, f.top, q, q, q + 1, 0);
    b->draw(dc, f.left, f.bottom - q, q, q, 0, q + 1);
    b->draw(dc, f.right - q, f.bottom - q, q, q, q + 1, q + 1);
    // The title, and the gap it leaves in the top edge.
    const std::string title = box_ ? box_->title : std::string();
    int gapLeft = 0, gapRight = 0;
    if (!title.empty()) {
      SkinTextStyle s = selectTextStyle(getSkin(), dc, "panel_group", platform::kTextLeft | platform::kTextSingleLine);
      const platform::Point at = titlePosition();
      const platform::Size size = s.measure(title);
      // The gap reaches one segment width beyond each end of the title.
      gapLeft = at.x - b->segmentCount;
      gapRight = at.x + size.width + b->segmentCount;
      s.textOut(at, title);
    }
    // Edges, tiled from the strips beside (left and right) and below (top and bottom) the first frame.
    auto tileAcross = [&](int y, int sourceY, int from, int to) {
      // Tiles are frameWidth wide, and the last one is cut to fit.
      for (int x = from; x < to; x += fw) {
        const int w = std::min(fw, to - x);
        b->draw(dc, x, y, w, q, 0, sourceY);
      }
    };
    auto tileDown = [&](int x, int sourceX, int from, int to) {
      for (int y = from; y < to; y += b->frameHeight) {
        const int h = std::min(b->frameHeight, to - y);
        b->draw(dc, x, y, q, h, sourceX, 0);
      }
    };
    if (title.empty()) {
      tileAcross(f.top, b->frameHeight, f.left + q, f.right - q);
    } else {
      // The max and min keep both pieces of the top edge inside the corners when the title is
      // wider than the frame.
      tileAcross(f.top, b->frameHeight, f.left + q, std::max(f.left + q, gapLeft));
      tileAcross(f.top, b->frameHeight, std::min(f.right - q, gapRight), f.right - q);
    }
    tileAcross(f.bottom - q, b->frameHeight + q + 1, f.left + q, f.right - q);
    tileDown(f.left, fw, f.top + q, f.bottom - q);
    tileDown(f.right - q, fw + q + 1, f.top + q, f.bottom - q);
  }
  CPaintObject::drawSelf(dc);
}

bool CPanelBoxWnd::hitTest(platform::Point p) {
  if (!isEditMode() || !getClientRect().contains(p)) return false;
  // Only a band of at least 4 pixels along the edge hits, so presses inside reach the controls
  // within the box.
  const int band = lines_ ? std::max(4, lines_->frameWidth) : 4;
  const platform::Rect inner = getClientRect().inflate(-band, -band);
  return !inner.contains(p);
}

void CPanelBoxWnd::onNotify(Notifier* sender, int code, std::intptr_t arg) {
  if (box_ && sender == static_cast<Notifier*>(box_) && code == NT_TITLE) {
    repaint();
    return;
  }
  CPaintObject::onNotify(sender, code, arg);
}

// ------------------------------------------------------------------------------------------------ tab box

CTabBoxWnd::CTabBoxWnd(CTabBox* box) : box_(box) {
  flags |= VF_OWNED | VF_SELECTABLE | VF_REPAINT_ON_APPEARANCE;
  if (box_) {
    const DocRect r = box_->getRect(VIEW_PANEL);
    rect = {r.left, r.top, r.right, r.bottom};
  }
}

CTabBoxWnd::~CTabBoxWnd() { releaseChildList(children_); }

CDocOb* CTabBoxWnd::getDocOb() { return box_; }

std::unique_ptr<it_visual_ob> CTabBoxWnd::createChildIterator() {
  // The iterator is given the current tab as its tag, and selectTab opens and closes exactly what
  // it yields.
  return std::make_unique<it_visual_ob_list_tagged>(children_, current_);
}

void CTabBoxWnd::rebuildTabs() {
  tabs_.clear();
  if (!box_) return;
  const platform::Font font = categoryFont(getSkin(), "tabbox");
  int x = 0;
  for (const enum_entry& e : enumEntries(box_->tabList)) {
    // Tabs run left to right from x = 0, each 6 pixels wider than its text, matching the 3-pixel
    // indent drawTitle uses.
    const int w = platform::measureText(font, e.text).width + 6;
    tabs_.push_back({e.text, x, w});
    x += w;
  }
  // With no tabs, last is 0 and every tag becomes 0. With three tabs, a member on tab 5 moves to
  // tab 2.
  const int last = std::max(0, static_cast<int>(tabs_.size()) - 1);
  // Members of tabs that are gone (or of no tab at all) belong to the last one (the first for a negative tab).
  for (CTabBox::Member& m : box_->members) m.tab = std::clamp(m.tab, 0, last);
  for (VisualChild& c : children_) c.tag = std::clamp(c.tag, 0, last);
  current_ = std::clamp(current_, 0, last);
}

void CTabBoxWnd::createWindow() {
  if (box_) box_->attach(this);
  rebuildTabs();
  // Member visuals are made only once, and reopening the window reuses them. Members that give no
  // visual are skipped.
  if (!membersMade_ && box_) {
    membersMade_ = true;
    for (const CTabBox::Member& m : box_->members) {
      CVisualOb* v = createPanelVisual(m.object, VIEW_PANEL);
      if (!v) continue;
      children_.push_back({v, m.tab});
      v->parent = this;
    }
  }
  CPaintObject::createWindow();
}

void CTabBoxWnd::selectTab(int tab) {
  if (tabs_.empty()) return;
  tab = std::clamp(tab, 0, static_cast<int>(tabs_.size()) - 1);
  if (tab == current_) return;
  // The shown children are collected before any is closed, and closing happens before current_
  // changes because the iterator depends on it.
  if (isWindowCreated()) {
    auto it = createChildIterator();
    std::vector<CVisualOb*> shown;
    for (it->first(); !it->isDone(); it->next()) shown.push_back(it->currentItem());
    for (CVisualOb* v : shown) v->closeWindow();
  }
  current_ = tab;
  if (isWindowCreated()) {
    auto it = createChildIterator();
    std::vector<CVisualOb*> now;
    for (it->first(); !it->isDone(); it->next()) now.push_back(it->currentItem());
    for (CVisualOb* v : now)
      if (!v->isWindowCreated()) v->createWindow();
  }
  repaint();
}

void CTabBoxWnd::drawSelf(platform::Canvas& dc) {
  const platform::Rect c = getClientRect();
  const platform::Font font = categoryFont(getSkin(), "tabbox");
  const platform::Colour line = platform::Colour::rgb(110, 118, 130);
  dc.frameRect({c.left, c.top + kTabRowHeight, c.right, c.bottom}, line);
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    const Tab& t = tabs_[i];
    const bool current = static_cast<int>(i) == current_;
    // The current tab is one pixel taller, so it covers the frame's top line under it.
    const platform::Rect head{t.left, 0, t.left + t.width, kTabRowHeight + (current ? 1 : 0)};
    if (current) dc.fillRect(head.inflate(0, 0), platform::Colour::rgb(52, 57, 65));
    dc.frameRect(head, line);
    dc.drawText(t.text, {t.left + 3, 1, t.left + t.width, kTabRowHeight}, font,
                platform::Colour::fromColorRef(current ? kCurrentTabColour : kOtherTabColour),
                platform::kTextLeft | platform::kTextSingleLine);
  }
  CPaintObject::drawSelf(dc);
}

void CTabBoxWnd::handleLButtonDown(unsigned keyFlags, int x, int y) {
  // A press in the tab row beyond the last tab falls through to the base handler.
  if (y < kTabRowHeight) {
    for (std::size_t i = 0; i < tabs_.size(); ++i)
      if (x >= tabs_[i].left && x < tabs_[i].left + tabs_[i].width) {
        selectTab(static_cast<int>(i));
        return;
      }
  }
  CPaintObject::handleLButtonDown(keyFlags, x, y);
}

void CTabBoxWnd::handMembersBack() {
  if (!parent) return;
  // The list is copied and cleared before the members are handed on. Without a parent the members
  // stay where they are.
  const VisualList all = children_;
  children_.clear();
  for (const VisualChild& c : all) {
    c.ob->parent = nullptr;
    // Member rectangles are relative to the box, so its top-left is added: a member at (5, 30) in
    // a box at (100, 200) goes to (105, 230).
    c.ob->rect = c.ob->rect.offset(rect.topLeft());
    parent->addChild(c.ob, true);
    // Members of every tab get windows here, not only the current tab's.
    if (isWindowCreated() && !c.ob->isWindowCreated()) c.ob->createWindow();
  }
}

void CTabBoxWnd::onNotify(Notifier* sender, int code, std::intptr_t arg) {
  if (box_ && sender == static_cast<Notifier*>(box_)) {
    if (code == NT_TAB_BOX_DELETED) {
      handMembersBack();
      return;
    }
    if (code == NT_APPEARANCE) {
      rebuildTabs();
      repaint();
      return;
    }
  }
  CPaintObject::onNotify(sender, code, arg);
}

// -------------------------------------------------------------------------------------------- sub panel

CPortalWnd::CPortalWnd(CPortal* portal) : portal_(portal) {
  flags |= VF_OWNED | VF_SELECTABLE;
  if (portal_) {
    const DocRect r = portal_->getRect(VIEW_PANEL);
    rect = {r.left, r.top, r.right, r.bottom};
  }
}

CPortalWnd::~CPortalWnd() {
  // The inner panel is released with the portal.
  if (target_) target_->detach(this);
  releaseChildSlot(inner_);
}

CDocOb* CPortalWnd::getDocOb() { return portal_; }

std::unique_ptr<it_visual_ob> CPortalWnd::createChildIterator() { return std::make_unique<it_visual_ob_single>(inner_); }

void CPortalWnd::createWindow() {
  if (portal_) portal_->attach(this);
  target_ = nullptr;
  // The first sibling whose title matches wins, and an empty target name finds none.
  if (portal_ && portal_->getOwner() && !portal_->target.empty())
    for (CUG* m : portal_->getOwner()->modules())
      if (m->title == portal_->target) {
        target_ = m;
        break;
      }
  // A panel is built only for a container, and only while none is already held.
  if (auto* c = DocCast<CContainer>(target_); c && !inner_) {
    c->attach(this);
    CPanelRoot* root = buildPanelRoot(c);
    addChild(root);
  }
  CWndOb::createWindow();
  // The inner panel is sized to the client area once the window exists.
  if (inner_) inner_->setRect(getClientRect());
}

void CPortalWnd::closeWindow() {
  if (!isWindowCreated()) return;
  if (target_) target_->detach(this);
  CWndOb::closeWindow();
  // The target is looked up again at the next createWindow, while the inner panel is kept.
  target_ = nullptr;
}

}  // namespace px
