/*
 * Implements a one-line text editor bound to a parameter. text_ holds bytes, anchor_ and caret_
 * are byte indexes with the selection between them, and scroll_ is the pixel offset of the text.
 * Every edit goes through replaceSelection(), which keeps one undo copy and sets modified_.
 * commit() writes the text to the parameter only when modified_ is set, and it runs on focus loss,
 * Tab and Enter. Pixel positions come from measuring prefixes in the skin font. The caret blinks
 * on timer 1 while focused.
 */
#include "ui/widgets/edit_box.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ui/platform/keys.h"
#include "ui/widgets/spin_button.h"

namespace px {

namespace {
constexpr int kCaretTimer = 1;
constexpr int kCaretBlinkMs = 530;
constexpr int kBorder = 1;
constexpr int kMargin = 1;  // left and right, inside the border

// Bytes from 0x80 up count as word characters, so multi-byte characters are never split by word
// moves.
bool isWordChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || u >= 0x80 || c == '_';
}
}  // namespace

CMyEdit::CMyEdit(int k, int hint) : kind(k), widthHint(hint) { flags |= VF_TOOL_TIP | VF_TIP_FROM_PARENT; }

CMyEdit::~CMyEdit() {
  // The window (and with it a clipboard request waiting for it) goes first.
  destroyNativeWindow();
  // The spin control is cleared only while it still names this editor as its buddy.
  if (spin && spin->buddy() == this) spin->forgetBuddy();
}

bool CMyEdit::focused() const { return window_ && window_->hasFocus(); }

bool CMyEdit::ctrlHeld() const { return window_ && window_->isKeyDown(platform::kVkControl); }

bool CMyEdit::shiftHeld() const { return window_ && window_->isKeyDown(platform::kVkShift); }

void CMyEdit::redraw() {
  if (window_) window_->invalidate();
}

// In a focused editor the new text is fully selected with the caret at the end. Otherwise the
// caret goes to the start and scrolling resets. Clearing modified_ means commit() will not write
// the text back.
void CMyEdit::setText(const std::string& t) {
  text_ = t;
  const int n = static_cast<int>(text_.size());
  if (focused()) {
    anchor_ = 0;
    caret_ = n;
  } else {
    anchor_ = caret_ = 0;
    scroll_ = 0;
  }
  modified_ = false;
  redraw();
}

void CMyEdit::setNumber(double v) {
  char buf[64];
  // Three decimals are used, so 2.5 shows as "2.500".
  std::snprintf(buf, sizeof buf, "%.3f", v);
  setText(buf);
}

void CMyEdit::setInteger(int v) { setText(std::to_string(v)); }

void CMyEdit::commit() {
  if (!modified_) return;
  // modified_ is cleared before the write. If the parameter notifies during setValueText,
  // onParamValueChanged then reloads the parameter's own text.
  modified_ = false;
  if (param_) param_->setValueText(text_);
}

void CMyEdit::select(int a, int c) {
  const int n = static_cast<int>(text_.size());
  // Both ends are clamped to 0..size, and c becomes the caret end.
  anchor_ = std::clamp(a, 0, n);
  caret_ = std::clamp(c, 0, n);
  keepCaretVisible();
  restartCaret();
  redraw();
}

std::string CMyEdit::selectedText() const {
  const int a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
  return text_.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
}

void CMyEdit::onParamValueChanged() {
  // What the user is typing is not overwritten; the parameter's text comes back once it is written.
  if (!param_ || (modified_ && focused())) return;
  setText(param_->getValueText());
}

void CMyEdit::onParamEditableChanged() {
  if (!param_) return;
  if (param_->isEditable()) flags &= ~VF_DISABLED;
  else flags |= VF_DISABLED;
  redraw();
}

void CMyEdit::createWindow() {
  look_ = widgetLook(getSkin(), "control_edit");
  lookMade_ = true;
  CWndOb::createWindow();
}

void CMyEdit::killFocus() {
  CWndOb::killFocus();
  commit();
}

platform::Size CMyEdit::getPreferredSize() {
  if (!lookMade_) look_ = widgetLook(getSkin(), "control_edit");
  // The default width is 6 characters for kNumber and 4 otherwise. The extra 2 pixels are the two
  // borders.
  const int chars = widthHint < 0 ? (kind == kNumber ? 6 : 4) : widthHint;
  return {chars * look_.charSize.width + 2, look_.charSize.height};
}

platform::Rect CMyEdit::textArea() {
  const platform::Rect c = getClientRect();
  // The text area is inset by the border and the margin at the sides, and by the border alone at
  // the top and bottom.
  return {c.left + kBorder + kMargin, c.top + kBorder, c.right - kBorder - kMargin, c.bottom - kBorder};
}

int CMyEdit::xOfIndex(int i) {
  // Returns the pixel width of the first i bytes, shifted into window coordinates by the text
  // area's left edge and the scroll.
  const int w = platform::measureText(look_.font, std::string_view(text_).substr(0, static_cast<std::size_t>(i))).width;
  return textArea().left + w - scroll_;
}

int CMyEdit::indexAt(int x) {
  const int n = static_cast<int>(text_.size());
  int best = 0, bestDistance = 1 << 30;
  // Tries every boundary, 0..n, and keeps the closest. Ties go to the lower index: with boundaries
  // at x = 10 and x = 18, a click at 14 gives the one at 10.
  for (int i = 0; i <= n; ++i) {
    const int d = std::abs(xOfIndex(i) - x);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

void CMyEdit::keepCaretVisible() {
  const platform::Rect a = textArea();
  const int width = std::max(1, a.width());
  const int caretX = platform::measureText(look_.font, std::string_view(text_).substr(0, static_cast<std::size_t>(caret_))).width;
  const int total = platform::measureText(look_.font, text_).width;
  // With width 100, caretX 150 and scroll 0, the scroll becomes 51, so the caret sits at pixel 99
  // of the area.
  if (caretX - scroll_ > width - 1) scroll_ = caretX - width + 1;
  if (caretX < scroll_) scroll_ = caretX;
  // No empty room on the right while the text could fill it.
  scroll_ = std::clamp(scroll_, 0, std::max(0, total - width + 1));
}

// Each caret move shows the caret at once and re-arms the blink timer, so the caret stays visible
// while typing.
void CMyEdit::restartCaret() {
  caretOn_ = focused();
  if (window_ && caretOn_) window_->setTimer(kCaretTimer, kCaretBlinkMs);
}

void CMyEdit::replaceSelection(const std::string& with) {
  if (readOnly()) return;
  const int a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
  // Deleting an empty selection changes nothing, which keeps the undo copy unchanged.
  if (a == b && with.empty()) return;
  undoText_ = text_;
  text_.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), with);
  // With "abcd", anchor 1, caret 3 and "X", the text becomes "aXd" and the caret ends at 2.
  caret_ = anchor_ = a + static_cast<int>(with.size());
  modified_ = true;
  keepCaretVisible();
  restartCaret();
  redraw();
}

void CMyEdit::copy() {
  if (window_ && caret_ != anchor_) window_->setClipboardText(selectedText());
}

void CMyEdit::paste() {
  if (!window_ || readOnly()) return;
  // The clipboard text arrives later through this callback.
  window_->requestClipboardText([this](const std::string& clip) {
    // One line: the text up to its first line break, without control characters.
    std::string line;
    // "12\r\n34" pastes as "12", and a paste that leaves nothing is ignored.
    for (char c : clip) {
      if (c == '\r' || c == '\n') break;
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) line += c;
    }
    if (!line.empty()) replaceSelection(line);
  });
}

void CMyEdit::moveCaret(int to, bool extend) {
  const int n = static_cast<int>(text_.size());
  caret_ = std::clamp(to, 0, n);
  // Without extend the selection collapses. With extend the anchor stays, so Shift moves grow the
  // selection.
  if (!extend) anchor_ = caret_;
  keepCaretVisible();
  restartCaret();
  redraw();
}

int CMyEdit::wordLeft(int from) const {
  int i = from;
  while (i > 0 && !isWordChar(text_[static_cast<std::size_t>(i - 1)])) --i;
  while (i > 0 && isWordChar(text_[static_cast<std::size_t>(i - 1)])) --i;
  return i;
}

int CMyEdit::wordRight(int from) const {
  const int n = static_cast<int>(text_.size());
  int i = from;
  while (i < n && isWordChar(text_[static_cast<std::size_t>(i)])) ++i;
  while (i < n && !isWordChar(text_[static_cast<std::size_t>(i)])) ++i;
  return i;
}

void CMyEdit::windowPaint(platform::Canvas& dc, const platform::Rect& area) {
  if (!lookMade_) look_ = widgetLook(getSkin(), "control_edit");
  const platform::Rect c = getClientRect();
  const bool hasFocus = focused();
  drawField(dc, c, look_, hasFocus);
  const platform::Rect a = textArea();
  // The saved state restores the clip when paint returns.
  platform::CanvasState keep(dc);
  dc.clipTo(a);
  const int textHeight = platform::fontMetrics(look_.font).height;
  const int y = a.top + (a.height() - textHeight) / 2;
  // The line starts scroll_ to the left and reaches far to the right, and is drawn with
  // kTextNoClip. Long text is therefore cut only by the text area's clip.
  const platform::Rect line{a.left - scroll_, y, a.right + 4096, y + textHeight};
  // The text is grey only when the editor is read-only and bound to no parameter.
  const platform::Colour fg = readOnly() && !param_ ? look_.disabledText : look_.text;
  dc.drawText(text_, line, look_.font, fg, platform::kTextLeft | platform::kTextSingleLine | platform::kTextNoClip);
  // The selection is filled with the accent colour, and the whole text is drawn again in accent
  // text, clipped to that band. This recolours exactly the selected glyphs.
  if (hasFocus && caret_ != anchor_) {
    const int x0 = xOfIndex(std::min(anchor_, caret_)), x1 = xOfIndex(std::max(anchor_, caret_));
    const platform::Rect sel{x0, a.top, x1, a.bottom};
    platform::CanvasState inner(dc);
    dc.clipTo(sel);
    dc.fillRect(sel, look_.accent);
    dc.drawText(text_, line, look_.font, look_.accentText,
                platform::kTextLeft | platform::kTextSingleLine | platform::kTextNoClip);
  }
  if (hasFocus && caretOn_) {
    const int x = xOfIndex(caret_);
    dc.fillRect({x, y, x + 1, std::min(a.bottom, y + textHeight)}, look_.text);
  }
}

void CMyEdit::windowMouseDown(const platform::MouseEvent& e) {
  if (e.button != platform::MouseButton::Left) return;
  if (!focused()) setFocus();  // selects everything; the press then places the caret
  const int i = indexAt(e.pos.x);
  if (e.doubleClick) {
    // A word (or the run of other characters) under the pointer.
    int a = i, b = i;
    const int n = static_cast<int>(text_.size());
    // A double-click selects the run of bytes of the same class (word or not) as the one under the
    // pointer, or the byte before it at the end. In "ab cd", a click at index 1 selects 0..2.
    const bool word = i < n ? isWordChar(text_[static_cast<std::size_t>(i)]) : i > 0 && isWordChar(text_[static_cast<std::size_t>(i - 1)]);
    while (a > 0 && isWordChar(text_[static_cast<std::size_t>(a - 1)]) == word) --a;
    while (b < n && isWordChar(text_[static_cast<std::size_t>(b)]) == word) ++b;
    select(a, b);
    return;
  }
  // Shift-click extends the selection. Capture keeps the drag selecting while the pointer is
  // outside the window.
  moveCaret(i, (e.keyFlags & platform::kMkShift) != 0);
  selecting_ = true;
  setCapture();
}

void CMyEdit::windowMouseUp(const platform::MouseEvent& e) {
  if (e.button == platform::MouseButton::Left) {
    if (selecting_) {
      selecting_ = false;
      releaseCapture();
    }
    return;
  }
  CWndOb::windowMouseUp(e);
}

void CMyEdit::windowMouseMove(const platform::MouseEvent& e) {
  if (!selecting_) return;
  moveCaret(indexAt(e.pos.x), true);
}

void CMyEdit::windowKeyDown(const platform::KeyEvent& e) {
  const bool shift = shiftHeld(), ctrl = ctrlHeld();
  const int n = static_cast<int>(text_.size());
  switch (e.virtualKey) {
    case platform::kVkLeft:
      // With a selection and no Shift, Left and Right collapse to the selection's edge instead of
      // moving.
      if (!shift && caret_ != anchor_) moveCaret(std::min(caret_, anchor_), false);
      else moveCaret(ctrl ? wordLeft(caret_) : caret_ - 1, shift);
      return;
    case platform::kVkRight:
      if (!shift && caret_ != anchor_) moveCaret(std::max(caret_, anchor_), false);
      else moveCaret(ctrl ? wordRight(caret_) : caret_ + 1, shift);
      return;
    case platform::kVkHome: moveCaret(0, shift); return;
    case platform::kVkEnd: moveCaret(n, shift); return;
    case platform::kVkBack:
      // With no selection, Backspace sets the anchor one byte back (or to the word start with
      // Ctrl), and replaceSelection() then deletes that range.
      if (caret_ == anchor_) anchor_ = ctrl ? wordLeft(caret_) : std::max(0, caret_ - 1);
      replaceSelection({});
      return;
    case platform::kVkDelete:
      // Shift+Delete with a selection copies first, so it acts as a cut.
      if (shift && caret_ != anchor_) {
        copy();
      } else if (caret_ == anchor_) {
        anchor_ = ctrl ? wordRight(caret_) : std::min(n, caret_ + 1);
      }
      replaceSelection({});
      return;
    case platform::kVkInsert:
      // Ctrl+Insert copies and Shift+Insert pastes.
      if (ctrl) copy();
      else if (shift) paste();
      return;
    case platform::kVkEscape:
      // Back to the parameter's text.
      if (param_) {
        modified_ = false;
        setText(param_->getValueText());
      }
      return;
    case platform::kVkUp:
    case platform::kVkDown:
      // Up and Down step the spin control, and do nothing without one.
      if (spin) spin->step(e.virtualKey == platform::kVkUp ? 1 : -1);
      return;
    default: break;
  }
  if (ctrl) {
    switch (e.virtualKey) {
      case 'A': select(0, n); return;
      case 'C': copy(); return;
      case 'X':
        copy();
        replaceSelection({});
        return;
      case 'V': paste(); return;
      case 'Z':
        if (!readOnly()) {
          // Undo swaps the text with the saved copy, so a second Ctrl+Z redoes. modified_ makes
          // the next commit write the result.
          std::swap(text_, undoText_);
          modified_ = true;
          select(0, static_cast<int>(text_.size()));
        }
        return;
      default: break;
    }
  }
  CWndOb::windowKeyDown(e);
}

void CMyEdit::windowChar(const platform::KeyEvent& e) {
  const int ch = e.character & 0xFF;
  if (ch == '\t' || ch == '\r') {
    commit();
    // Enter always moves the focus forward. Tab moves forward, or back with Shift.
    moveFocus(ch == '\r' || !shiftHeld());
    return;
  }
  // Control characters are keys handled above (or nothing).
  if (ch < 0x20 || ch == 0x7F || ctrlHeld()) return;
  replaceSelection(std::string(1, static_cast<char>(ch)));
}

void CMyEdit::windowFocusChanged(bool hasFocus) {
  // Gaining focus selects all the text. Losing it commits, stops the blink and ends any drag.
  if (hasFocus) {
    anchor_ = 0;
    caret_ = static_cast<int>(text_.size());
    keepCaretVisible();
    restartCaret();
  } else {
    commit();
    caretOn_ = false;
    selecting_ = false;
    if (window_) window_->killTimer(kCaretTimer);
  }
  redraw();
}

void CMyEdit::windowTimer(int id) {
  if (id != kCaretTimer) return;
  // Each tick flips the caret while focused. After the focus is lost, the caret stays off and the
  // timer is stopped.
  caretOn_ = focused() && !caretOn_;
  if (!focused() && window_) window_->killTimer(kCaretTimer);
  redraw();
}

void CMyEdit::buildContextMenu(platform::PopupMenu& menu, int x, int y) {
  const bool hasSelection = caret_ != anchor_;
  const unsigned editable = readOnly() ? platform::kMenuDisabled : 0u;
  // Undo is enabled when there is an undo copy or an unsaved edit.
  menu.addItem(ID_UNDO, "&Undo", editable | (undoText_.empty() && !modified_ ? platform::kMenuDisabled : 0u));
  menu.addSeparator();
  menu.addItem(ID_CUT, "Cu&t", editable | (hasSelection ? 0u : platform::kMenuDisabled));
  menu.addItem(ID_COPY, "&Copy", hasSelection ? 0u : platform::kMenuDisabled);
  menu.addItem(ID_PASTE, "&Paste", editable);
  menu.addItem(ID_DELETE, "&Delete", editable | (hasSelection ? 0u : platform::kMenuDisabled));
  menu.addSeparator();
  menu.addItem(ID_SELECT_ALL, "Select &All", text_.empty() ? platform::kMenuDisabled : 0u);
}

void CMyEdit::onCommand(int id, int x, int y) {
  // The menu commands do the same as the matching Ctrl keys.
  switch (id) {
    case ID_UNDO:
      if (!readOnly()) {
        std::swap(text_, undoText_);
        modified_ = true;
        select(0, static_cast<int>(text_.size()));
      }
      return;
    case ID_CUT:
      copy();
      replaceSelection({});
      return;
    case ID_COPY: copy(); return;
    case ID_PASTE: paste(); return;
    case ID_DELETE: replaceSelection({}); return;
    case ID_SELECT_ALL: select(0, static_cast<int>(text_.size())); return;
    default: CWndOb::onCommand(id, x, y);
  }
}

}  // namespace px
