/*
 * Implements push buttons that the program draws itself. The base class turns a left press (with
 * mouse capture) or the Space key into pressed(), and the matching release into released(inside).
 * It keeps mouseDown_ and pressed_ so the face redraws when the pointer leaves or re-enters during
 * a press. CMyButton answers both calls by sending 1 and then 0 to its parameter, its menu mapper
 * and its "Position" property. CMyBrowseButton opens the file chooser on a release inside it, and
 * a shared flag cleared in its destructor stops a late chooser answer from reaching a destroyed
 * button.
 */
#include "ui/widgets/buttons.h"

#include "ui/platform/keys.h"
#include "ui/widgets/file_chooser.h"

namespace px {

// ------------------------------------------------------------------------------------------------ base

CMyPushButtonBase::CMyPushButtonBase() { flags |= VF_CENTRE | VF_TOOL_TIP | VF_TIP_FROM_PARENT | VF_NO_AUTO_SCROLL; }

bool CMyPushButtonBase::focused() const { return window_ && window_->hasFocus(); }

void CMyPushButtonBase::redraw() {
  if (window_) window_->invalidate();
}

// The look comes from the skin each time the window is made, and is taken before the base class
// creates the window.
void CMyPushButtonBase::createWindow() {
  look_ = widgetLook(getSkin(), "control_edit");
  CWndOb::createWindow();
}

void CMyPushButtonBase::windowMouseDown(const platform::MouseEvent& e) {
  // Presses of other buttons, and any press while disabled, are dropped. Capture makes the later
  // moves and the release arrive even outside the client rect.
  if (e.button != platform::MouseButton::Left || hasFlag(VF_DISABLED)) return;
  setFocus();
  setCapture();
  mouseDown_ = true;
  pressed_ = true;
  redraw();
  pressed();
}

void CMyPushButtonBase::windowMouseMove(const platform::MouseEvent& e) {
  if (!mouseDown_) return;
  // The face shows whether a release here would count.
  const bool inside = getClientRect().contains(e.pos);
  // The button redraws only when the pointer crosses the edge, not on every move.
  if (inside != pressed_) {
    pressed_ = inside;
    redraw();
  }
}

void CMyPushButtonBase::windowMouseUp(const platform::MouseEvent& e) {
  if (e.button != platform::MouseButton::Left) {
    CWndOb::windowMouseUp(e);
    return;
  }
  // A left release with no press of ours before it does nothing.
  if (!mouseDown_) return;
  mouseDown_ = false;
  releaseCapture();
  pressed_ = false;
  redraw();
  // A release outside the client rect reaches released() as false, which counts as a cancel.
  released(getClientRect().contains(e.pos));
}

// If capture is lost during a press, the press ends as a cancel, so the button never stays drawn
// down.
void CMyPushButtonBase::windowCaptureLost() {
  CWndOb::windowCaptureLost();
  if (!mouseDown_) return;
  mouseDown_ = false;
  pressed_ = false;
  redraw();
  released(false);
}

void CMyPushButtonBase::windowKeyDown(const platform::KeyEvent& e) {
  if (e.virtualKey == platform::kVkSpace) {
    // Auto-repeated Space downs (kKeyWasDown), and a Space while the button is already down, do
    // not call pressed() again.
    if (!(e.flags & platform::kKeyWasDown) && !hasFlag(VF_DISABLED) && !pressed_) {
      pressed_ = true;
      redraw();
      pressed();
    }
    return;
  }
  CWndOb::windowKeyDown(e);
}

void CMyPushButtonBase::windowKeyUp(const platform::KeyEvent& e) {
  if (e.virtualKey == platform::kVkSpace) {
    // While the mouse holds the press, Space up does nothing and the mouse release decides.
    if (pressed_ && !mouseDown_) {
      pressed_ = false;
      redraw();
      released(true);
    }
    return;
  }
  CWndOb::windowKeyUp(e);
}

void CMyPushButtonBase::windowChar(const platform::KeyEvent& e) {
  // Tab moves the focus forward and Shift+Tab moves it back; every other character is swallowed.
  if ((e.character & 0xFF) == '\t') {
    platform::Window* w = getWindow();
    moveFocus(!(w && w->isKeyDown(platform::kVkShift)));
  }
}

void CMyPushButtonBase::windowFocusChanged(bool) { redraw(); }

// ---------------------------------------------------------------------------------------------- button

CMyButton::CMyButton(std::string text, generic_parameter* parameter, control_mapper_bmc* menu)
    : caption(std::move(text)), menu_(menu) {
  // The mapper gets a pointer back to the button. The destructor clears it before menu_, a member,
  // is destroyed after it.
  if (menu_) menu_->owner = this;
  setParameter(parameter);
}

CMyButton::~CMyButton() {
  if (menu_) menu_->owner = nullptr;
}

generic_control* CMyButton::getProperty(int index, std::string* name) {
  if (index != 0) return nullptr;
  if (name) *name = "Position";
  return &position_;
}

void CMyButton::onParamValueChanged() {
  // The button is lit when the normalised value is strictly above one half: 0.7 lights it, 0.5
  // does not. It redraws only when that changes.
  const bool on = param_ && param_->getValueNormalised() > 0.5;
  if (on == paramOn_) return;
  paramOn_ = on;
  redraw();
}

// Each value goes first to the parameter, then to the menu mapper, then to the "Position"
// property.
void CMyButton::send(float x) {
  if (param_) param_->setValueNormalised(x);
  if (menu_) menu_->setNormalised(x);
  position_.set(x);
}

void CMyButton::pressed() { send(1.f); }

void CMyButton::released(bool) { send(0.f); }

platform::Size CMyButton::getPreferredSize() {
  // With no caption the button is a fixed 20 by 15. Otherwise it is the text size plus 8 in width
  // and 4 in height.
  if (caption.empty()) return {20, 15};
  const WidgetLook look = widgetLook(getSkin(), "control_edit");
  const platform::Size t = platform::measureText(look.font, caption);
  return {t.width + 8, t.height + 4};
}

void CMyButton::windowPaint(platform::Canvas& dc, const platform::Rect& area) {
  const platform::Rect c = getClientRect();
  drawButtonFace(dc, c, look_, pressed_ || paramOn_, focused());
  if (!caption.empty()) {
    // Only a real press, not a lit parameter, shifts the caption by one pixel to look pushed in.
    const platform::Rect t = pressed_ ? c.offset(1, 1) : c;
    dc.drawText(caption, t, look_.font, hasFlag(VF_DISABLED) ? look_.disabledText : look_.text,
                platform::kTextCenter | platform::kTextVCenter | platform::kTextSingleLine);
  }
}

void CMyButton::onCommand(int id, int x, int y) {
  // When there is a menu mapper, it takes every command and the base class gets none.
  if (menu_) menu_->onCommand(id, getViewKind());
  else CWndOb::onCommand(id, x, y);
}

// ---------------------------------------------------------------------------------------------- browse

CMyBrowseButton::CMyBrowseButton() = default;

// Chooser callbacks still waiting hold a weak pointer to this flag and see it cleared.
CMyBrowseButton::~CMyBrowseButton() { *alive_ = false; }

platform::Size CMyBrowseButton::getPreferredSize() {
  const WidgetLook look = widgetLook(getSkin(), "control_edit");
  // The button is as high as one character and six pixels wider than that.
  return {look.charSize.height + 6, look.charSize.height};
}

void CMyBrowseButton::windowPaint(platform::Canvas& dc, const platform::Rect& area) {
  const platform::Rect c = getClientRect();
  drawButtonFace(dc, c, look_, pressed_, focused());
  // Three dots: "choose a file".
  const int cy = c.top + c.height() / 2 + (pressed_ ? 1 : 0), cx = c.left + c.width() / 2 + (pressed_ ? 1 : 0);
  // Draws three 2 by 2 squares with centres 4 pixels apart. For k = -1 the square spans cx-5 to
  // cx-3.
  for (int k = -1; k <= 1; ++k) dc.fillRect({cx + 4 * k - 1, cy, cx + 4 * k + 1, cy + 2}, look_.text);
}

void CMyBrowseButton::released(bool inside) {
  if (inside) browse();
}

void CMyBrowseButton::browse() {
  select();
  FileChooserOptions o;
  o.extension = param_ ? param_->getFileExtension() : std::string();
  // When the parameter gives no extension, the chooser filters for "wav".
  if (o.extension.empty()) o.extension = "wav";
  o.initialPath = param_ ? param_->getValueText() : std::string();
  std::weak_ptr<bool> alive = alive_;
  // The answer may come after the button is gone. lock() then fails, or the flag is false, and the
  // path is dropped.
  openFileChooser(this, o, [this, alive](const std::string& path) {
    const auto token = alive.lock();
    if (token && *token && param_) param_->setValueText(path);
  });
}

}  // namespace px
