/*
 * Implements the drop-down list. items_ copies the parameter's enum list, and selection_ indexes
 * into it. The list is rebuilt on setParameter and on enum changes, and the selection is found
 * again by value on value changes. Every user choice goes through choose(), whether it comes from
 * the popup, the wheel, a key or a first letter, and choose() writes the item's number as text to
 * the parameter. The popup answers through a callback guarded by the weak alive_ flag. listOpen_
 * blocks a second popup and draws the arrow button down until that answer comes.
 */
#include "ui/widgets/combo_box.h"

#include <algorithm>
#include <cctype>

#include "parameters/enum_list.h"
#include "parameters/value_text.h"
#include "ui/platform/keys.h"

namespace px {

namespace {
// Keys that step through the list move this far with Page Up and Page Down.
constexpr int kPageStep = 10;
}  // namespace

CMyCombobox::CMyCombobox(int hint) : widthHint(hint) { flags |= VF_TOOL_TIP | VF_TIP_FROM_PARENT | VF_NO_AUTO_SCROLL; }

CMyCombobox::~CMyCombobox() { *alive_ = false; }

void CMyCombobox::redraw() {
  if (window_) window_->invalidate();
}

void CMyCombobox::setParameter(generic_parameter* parameter) {
  ParamWatcher::setParameter(parameter);
  rebuild();
}

void CMyCombobox::rebuild() {
  // A parameter that is gone leaves the last items as they were.
  if (!param_) return;
  items_.clear();
  // Items keep the enum list's order, so indexes in items_ match the menu's order.
  for (const enum_entry& e : enumEntries(param_->getEnumList())) items_.push_back({e.text, e.value});
  selectByValue();
}

void CMyCombobox::selectByValue() {
  if (!param_) return;
  // The parameter's text is read as an integer, and the first item with that data is chosen. For
  // data {0, 5, 9}, the text "9" selects index 2, and "7" matches nothing and falls back to index
  // 0. An empty list gives -1.
  const int v = parseInt32(param_->getValueText());
  selection_ = items_.empty() ? -1 : 0;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].data == v) {
      selection_ = static_cast<int>(i);
      break;
    }
  redraw();
}

void CMyCombobox::onParamValueChanged() { selectByValue(); }

void CMyCombobox::onParamEnumChanged() { rebuild(); }

void CMyCombobox::onParamEditableChanged() {
  if (!param_) return;
  // choose() and openList() both check VF_DISABLED, so a parameter that cannot be edited also
  // blocks choosing.
  if (param_->isEditable()) flags &= ~VF_DISABLED;
  else flags |= VF_DISABLED;
  redraw();
}

void CMyCombobox::choose(int index) {
  // Indexes out of range and calls while disabled are ignored. Otherwise the parameter gets
  // formatInt of the item's data.
  if (index < 0 || index >= static_cast<int>(items_.size()) || hasFlag(VF_DISABLED)) return;
  selection_ = index;
  redraw();
  if (param_) param_->setValueText(formatInt(items_[static_cast<std::size_t>(index)].data));
}

void CMyCombobox::createWindow() {
  look_ = widgetLook(getSkin(), "control_edit");
  // lookMade_ lets getPreferredSize and windowPaint fetch the look themselves when they run before
  // the window exists.
  lookMade_ = true;
  CWndOb::createWindow();
}

// The arrow button is square to the character height, but never narrower than 12 pixels.
int CMyCombobox::arrowWidth() const { return std::max(12, look_.charSize.height); }

platform::Size CMyCombobox::getPreferredSize() {
  if (!lookMade_) look_ = widgetLook(getSkin(), "control_edit");
  int chars = widthHint;
  // When fitting, the width comes from the longest name in bytes, held between 2 and 12. With char
  // size 7 by 14 and a 20-byte name: 12*7 + 14 + 6 = 104 pixels.
  if (chars < 0) {
    chars = 2;
    for (const Item& i : items_) chars = std::max(chars, static_cast<int>(i.text.size()));
    chars = std::min(chars, 12);
  }
  return {chars * look_.charSize.width + arrowWidth() + 6, look_.charSize.height + 4};
}

void CMyCombobox::windowPaint(platform::Canvas& dc, const platform::Rect& area) {
  if (!lookMade_) look_ = widgetLook(getSkin(), "control_edit");
  const platform::Rect c = getClientRect();
  const bool hasFocus = window_ && window_->hasFocus();
  drawField(dc, c, look_, hasFocus);
  const platform::Rect button{c.right - arrowWidth(), c.top + 1, c.right - 1, c.bottom - 1};
  drawButtonFace(dc, button, look_, listOpen_, false);
  const platform::Colour fg = hasFlag(VF_DISABLED) ? look_.disabledText : look_.text;
  drawArrow(dc, button, fg, ArrowDirection::Down);
  // selection_ is -1 for an empty list, and then no text is drawn.
  if (selection_ >= 0 && selection_ < static_cast<int>(items_.size())) {
    platform::Rect box{c.left + 3, c.top + 1, button.left - 2, c.bottom - 1};
    dc.drawText(items_[static_cast<std::size_t>(selection_)].text, box, look_.font, fg,
                platform::kTextLeft | platform::kTextVCenter | platform::kTextSingleLine);
  }
}

void CMyCombobox::openList() {
  if (!window_ || items_.empty() || hasFlag(VF_DISABLED) || listOpen_) return;
  platform::PopupMenu menu;
  const int n = static_cast<int>(items_.size());
  // Menu ids are index + 1, because the answer 0 means nothing was chosen (see the id > 0 test
  // below).
  auto add = [&](platform::PopupMenu& m, int i) {
    m.addItem(i + 1, items_[static_cast<std::size_t>(i)].text, i == selection_ ? platform::kMenuChecked : 0u);
  };
  // Longer lists are split into submenus of kListPage items, each titled with its first and last
  // name. With 50 items the pages cover 0..23, 24..47 and 48..49.
  if (n <= kListPage) {
    for (int i = 0; i < n; ++i) add(menu, i);
  } else {
    for (int first = 0; first < n; first += kListPage) {
      const int last = std::min(n, first + kListPage) - 1;
      platform::PopupMenu& page =
          menu.addSubMenu(items_[static_cast<std::size_t>(first)].text + " ... " + items_[static_cast<std::size_t>(last)].text);
      for (int i = first; i <= last; ++i) add(page, i);
    }
  }
  // The flag is set before tracking starts, and only the callback clears it, so the popup cannot
  // be opened twice.
  listOpen_ = true;
  redraw();
  std::weak_ptr<bool> alive = alive_;
  // The popup opens at the box's bottom-left corner.
  window_->trackPopupMenu(std::move(menu), {0, getClientRect().bottom}, [this, alive](int id) {
    const auto token = alive.lock();
    // If the box was destroyed while the menu was open, the callback returns without touching any
    // member.
    if (!token || !*token) return;
    listOpen_ = false;
    redraw();
    if (id > 0) choose(id - 1);
  });
}

void CMyCombobox::windowMouseDown(const platform::MouseEvent& e) {
  if (e.button != platform::MouseButton::Left) return;
  setFocus();
  openList();
}

void CMyCombobox::windowMouseWheel(const platform::MouseEvent& e) {
  if (items_.empty() || !e.wheelDelta) return;
  // Turning the wheel away (a positive delta) moves to the previous item; moves are clamped at
  // both ends.
  const int to = std::clamp(selection_ + (e.wheelDelta > 0 ? -1 : 1), 0, static_cast<int>(items_.size()) - 1);
  if (to != selection_) choose(to);
}

void CMyCombobox::windowKeyDown(const platform::KeyEvent& e) {
  const int n = static_cast<int>(items_.size());
  const bool alt = (e.flags & platform::kKeyAltDown) != 0;
  int to = selection_;
  switch (e.virtualKey) {
    case platform::kVkUp:
    case platform::kVkDown:
      // Alt+Up and Alt+Down open the list instead of stepping.
      if (alt) {
        openList();
        return;
      }
      to += e.virtualKey == platform::kVkUp ? -1 : 1;
      break;
    case platform::kVkLeft: to -= 1; break;
    case platform::kVkRight: to += 1; break;
    case platform::kVkPrior: to -= kPageStep; break;
    case platform::kVkNext: to += kPageStep; break;
    case platform::kVkHome: to = 0; break;
    case platform::kVkEnd: to = n - 1; break;
    case platform::kVkF1 + 3:  // F4
    case platform::kVkReturn:
    case platform::kVkSpace: openList(); return;
    default: CWndOb::windowKeyDown(e); return;
  }
  // Moves are clamped to the list. With 8 items and selection 3, Page Down gives 13, which becomes
  // 7.
  if (n == 0) return;
  to = std::clamp(to, 0, n - 1);
  if (to != selection_) choose(to);
}

void CMyCombobox::windowChar(const platform::KeyEvent& e) {
  const int ch = e.character & 0xFF;
  if (ch == '\t') {
    platform::Window* w = getWindow();
    moveFocus(!(w && w->isKeyDown(platform::kVkShift)));
    return;
  }
  // Control characters and an empty list are ignored.
  if (ch < 0x20 || items_.empty()) return;
  // The next member whose name starts with the letter, from the one after the chosen one.
  const int n = static_cast<int>(items_.size());
  const int want = std::tolower(ch);
  for (int k = 1; k <= n; ++k) {
    // The search starts after the chosen item, wraps around, and ends on the chosen item itself.
    // It skips leading spaces and ignores case. With "Apple", "Banana", "Avocado" and Apple
    // chosen, 'a' picks Avocado, and a second 'a' wraps back to Apple.
    const int i = (selection_ + k + n) % n;
    const std::string& t = items_[static_cast<std::size_t>(i)].text;
    const std::size_t first = t.find_first_not_of(' ');
    if (first != std::string::npos && std::tolower(static_cast<unsigned char>(t[first])) == want) {
      choose(i);
      return;
    }
  }
}

void CMyCombobox::windowFocusChanged(bool) { redraw(); }

}  // namespace px
