/*
 * Frames a module in a view and builds the title row each frame starts with. At window creation
 * Ctl_Wnd makes its one-column CGroup grid once, lets the module's decoration fill it through
 * addChild, sizes itself from the module's stored rectangle and its preferred size, and writes
 * every rectangle it takes back to the module. CUGWndTitle is a text label that follows the
 * module's selection colours in the structure view and its muted state, drawing an icon when muted
 * or a container. decorateTitleRow adds that label, or a blank spacer when the panel hides the
 * title, as a new grid row.
 */
#include "ui/panel/module_frame.h"

#include <algorithm>

#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/registry.h"
#include "ui/panel/control_faces.h"
#include "ui/platform/keys.h"

namespace px {

// --------------------------------------------------------------------------------------------- Ctl_Wnd

Ctl_Wnd::Ctl_Wnd(CUG* module, int viewKind) : module_(module), viewKind_(viewKind) {
  flags |= VF_EDIT_MODE_ONLY | VF_TOOL_TIP | VF_REPAINT_ON_APPEARANCE | VF_SELECTABLE | VF_OWNED;
  if (viewKind == VIEW_STRUCTURE) flags |= VF_FRAME_FILL;
}

Ctl_Wnd::~Ctl_Wnd() {
  closeWindow();
  // The grid goes with its face (the border's own clean-up deletes what is owned).
}

CDocOb* Ctl_Wnd::getDocOb() { return module_; }

void Ctl_Wnd::addChild(CVisualOb* child, bool) {
  // Children given before the grid exists are dropped, and each later one takes the next row in
  // column 0.
  if (!child || !group_) return;
  group_->addChildAt(child, rows_++, 0);
}

void Ctl_Wnd::createWindow() {
  if (module_) module_->attach(this);
  if (!group_) {
    group_ = new CGroup();
    group_->flags |= VF_TIP_FROM_PARENT | VF_OWNED;
    rows_ = 0;
    // The grid is added through CBorder directly, since this class's addChild would put it into
    // itself.
    CBorder::addChild(group_, false);
    decorateView(module_, this);
  }
  const DocRect stored = module_ ? module_->getRect(viewKind_) : DocRect{};
  const platform::Size pref = getPreferredSize();
  platform::Size size = pref;
  if (hasFlag(VF_RESIZABLE)) {
    // A resizable face keeps the size it was given where that is not smaller than its preferred one.
    if (stored.right - stored.left >= pref.width) size.width = stored.right - stored.left;
    if (stored.bottom - stored.top >= pref.height) size.height = stored.bottom - stored.top;
  }
  setRect(platform::Rect::fromSize(stored.left, stored.top, size.width, size.height));
  CBorder::createWindow();
}

void Ctl_Wnd::closeWindow() {
  if (!isWindowCreated()) return;
  CBorder::closeWindow();
  // The grid was owned and is deleted with the face.
  if (!child_) group_ = nullptr;
  rows_ = 0;
}

void Ctl_Wnd::setRect(const platform::Rect& r) {
  CBorder::setRect(r);
  // The module's stored rectangle always follows the frame.
  if (module_) module_->setRect(viewKind_, {r.left, r.top, r.right, r.bottom});
}

void Ctl_Wnd::onNotify(Notifier* sender, int code, std::intptr_t arg) {
  if (code == NT_TITLE) return;  // the title row follows it
  CBorder::onNotify(sender, code, arg);
}

std::string Ctl_Wnd::getToolTipText() {
  auto* control = dynamic_cast<CControl*>(module_);
  // Only controls have a tip: their hint and readout joined by " : ", or the readout alone when
  // there is no hint.
  if (!control) return {};
  std::string tip = control->hint;
  if (!tip.empty()) tip += " : ";
  return tip + control->getValueText(-1);
}

void Ctl_Wnd::handleKeyDown(int key, int repeat, unsigned keyFlags) {
  if (isEditMode() && parent) {
    int dx = 0, dy = 0;
    if (key == platform::kVkLeft) dx = -1;
    else if (key == platform::kVkUp) dy = -1;
    else if (key == platform::kVkRight) dx = 1;
    else if (key == platform::kVkDown) dy = 1;
    if (dx || dy) {
      // In edit mode an arrow moves every selected sibling by one pixel, the moving set being
      // collected first. The key then still goes to the border.
      std::vector<CVisualOb*> moving;
      auto it = parent->createChildIterator();
      for (it->first(); !it->isDone(); it->next())
        if (it->currentItem()->isSelected()) moving.push_back(it->currentItem());
      for (CVisualOb* v : moving) v->setRect(v->getRect().offset(dx, dy));
    }
  }
  CBorder::handleKeyDown(key, repeat, keyFlags);
}

void Ctl_Wnd::drawSelf(platform::Canvas& dc) {
  if (hasFlag(VF_FRAME_FILL)) dc.fillRect(getClientRect(), platform::sysColour(platform::SysColour::ButtonFace));
  CBorder::drawSelf(dc);
}

// ------------------------------------------------------------------------------------------- title row

CUGWndTitle::CUGWndTitle(CUG* module) : CMyTextLabel(module ? module->title : std::string()), module_(module) {
  flags |= VF_STRETCH_WIDTH;
  if (module_ && module_->isMuted()) style |= LS_MUTED;
}

bool CUGWndTitle::showsIcon() const { return (style & LS_MUTED) || icon != 0; }

platform::Size CUGWndTitle::getPreferredSize() {
  platform::Size s = CMyTextLabel::getPreferredSize();
  // At least 6 pixels wide, plus room for the icon when one shows.
  s.width = std::max(s.width, 6);
  if (showsIcon()) s.width += kSmallIcon;
  return s;
}

void CUGWndTitle::drawSelf(platform::Canvas& dc) {
  CMyTextLabel::drawSelf(dc);
  if (!showsIcon()) return;
  const platform::Rect c = getClientRect();
  // The icon box sits at the right end of the label, at most kSmallIcon tall.
  const platform::Rect box = platform::Rect::fromSize(c.width() - kSmallIcon, 0, kSmallIcon, std::min(kSmallIcon, c.height()));
  if (style & LS_MUTED) {
    // Muted: a red circle with a bar.
    const platform::Pen red{platform::Colour::rgb(210, 40, 40), 2, true};
    dc.ellipse(box.inflate(-3, -3), std::nullopt, &red);
    dc.lineF({double(box.left + 5), double(box.bottom - 5)}, {double(box.right - 6), double(box.top + 4)}, red);
  } else {
    // A container: a small framed panel.
    const platform::Colour ink = drawColour();
    dc.frameRect(box.inflate(-3, -4), ink);
    dc.fillRect({box.left + 3, box.top + 4, box.right - 3, box.top + 6}, ink);
  }
}

void CUGWndTitle::onNotify(Notifier* sender, int code, std::intptr_t arg) {
  // In the structure view a selected module's title takes the highlight colours.
  if (code == NT_APPEARANCE && getViewKind() == VIEW_STRUCTURE) {
    const bool sel = module_ && module_->isSelected();
    using platform::SysColour;
    textColour = platform::sysColour(sel ? SysColour::HighlightText : SysColour::WindowText).toColorRef();
    backColour = platform::sysColour(sel ? SysColour::Highlight : SysColour::ButtonFace).toColorRef();
    shownColour_ = textColour;
    repaint();
    return;
  }
  if (code == NT_MUTED) {
    // arg points to a byte flag, and a null pointer counts as not muted.
    const auto* muted = reinterpret_cast<const std::uint8_t*>(arg);
    if (muted && *muted) style |= LS_MUTED;
    else style &= ~LS_MUTED;
    // The parent's rectangle is set again, so that the changed preferred width can be taken up.
    if (parent) parent->setRect(parent->getRect());
    repaint();
    return;
  }
  CMyTextLabel::onNotify(sender, code, arg);
}

void CUGWndTitle::createWindow() {
  CMyTextLabel::createWindow();
  // The initial colours are set as soon as the window exists.
  onNotify(module_, NT_APPEARANCE, 0);
}

void decorateTitleRow(CUG* module, Ctl_Wnd* frame) {
  if (!module || !frame) return;
  const bool panel = frame->getViewKind() == VIEW_PANEL;
  CMyTextLabel* label = nullptr;
  // Only panel views check the parameter, and its value text "0" hides the title.
  generic_parameter* show = panel ? module->findParameter("Show Title On Panel", false) : nullptr;
  if (show && show->getValueText() == "0") {
    label = new CMyTextLabel("   ");  // keeps the row's height without a title
  } else {
    auto* title = new CUGWndTitle(module);
    if (!panel) title->fontCategory = "module_title";
    if (module->moduleType && (module->getTypeFlags() & MTF_CONTAINER)) title->icon = CUGWndTitle::kContainerIcon;
    // Attached so the title hears the module's appearance and mute notifications.
    module->attach(title);
    label = title;
  }
  label->flags |= VF_OWNED;
  // Labels on the panel are transparent and centred.
  if (panel) label->style |= LS_TRANSPARENT | LS_CENTRE;
  frame->addChild(label);
}

}  // namespace px
