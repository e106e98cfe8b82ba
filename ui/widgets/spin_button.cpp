/*
 * Steps an integer within a range, shows it in the buddy edit box and writes it to the watched
 * parameter. The range comes from the parameter's enum minimum and maximum, or 1..128 without one.
 * The constructor and destructor link and unlink the buddy's spin pointer. A press steps once and
 * starts a timer; the first tick comes after kRepeatDelayMs, and each tick re-arms it at kRepeatMs
 * until the release or the loss of capture.
 */
#include "ui/widgets/spin_button.h"

#include <algorithm>

#include "parameters/value_text.h"
#include "ui/widgets/edit_box.h"

namespace px {

namespace {
constexpr int kRepeatTimer = 1;
// The range without a parameter.
constexpr int kDefaultMin = 1, kDefaultMax = 128;
}  // namespace

CMySpinButtonCtrl::CMySpinButtonCtrl(CMyEdit* buddy) : buddy_(buddy) {
  if (buddy_) buddy_->spin = this;
  flags |= VF_NO_AUTO_SCROLL;
}

CMySpinButtonCtrl::~CMySpinButtonCtrl() {
  if (buddy_ && buddy_->spin == this) buddy_->spin = nullptr;
}

void CMySpinButtonCtrl::setRange(int minimum, int maximum) {
  min_ = minimum;
  max_ = maximum;
  // The position is clamped whichever way round the bounds are given.
  position_ = std::clamp(position_, std::min(min_, max_), std::max(min_, max_));
}

void CMySpinButtonCtrl::setParameter(generic_parameter* parameter) {
  if (parameter) setRange(parameter->getEnumMin(), parameter->getEnumMax());
  else setRange(kDefaultMin, kDefaultMax);
  ParamWatcher::setParameter(parameter);
}

void CMySpinButtonCtrl::onParamValueChanged() {
  // The parameter's text is taken as it is; it is not clamped here.
  if (param_) position_ = parseInt32(param_->getValueText());
}

void CMySpinButtonCtrl::onParamEnumChanged() {
  if (param_) setRange(param_->getEnumMin(), param_->getEnumMax());
}

void CMySpinButtonCtrl::onParamEditableChanged() {
  if (!param_) return;
  if (param_->isEditable()) flags &= ~VF_DISABLED;
  else flags |= VF_DISABLED;
  if (window_) window_->invalidate();
}

void CMySpinButtonCtrl::step(int direction) {
  if (hasFlag(VF_DISABLED)) return;
  // The buddy's number counts: the user may have typed one.
  int from = position_;
  // A number typed into the buddy is the starting point: with "7" typed and position_ 3, Up gives
  // 8.
  if (buddy_ && !buddy_->text().empty()) from = parseInt32(buddy_->text());
  const int lo = std::min(min_, max_), hi = std::max(min_, max_);
  // A reversed range counts the other way, as an up-down control does.
  const int delta = min_ <= max_ ? direction : -direction;
  position_ = std::clamp(from + delta, lo, hi);
  if (buddy_) buddy_->setInteger(position_);
  if (param_) param_->setValueText(formatInt(position_));
}

void CMySpinButtonCtrl::createWindow() {
  look_ = widgetLook(getSkin(), "control_edit");
  CWndOb::createWindow();
}

platform::Size CMySpinButtonCtrl::getPreferredSize() {
  // Matches the buddy's height (at least 12) so the arrows line up with the box.
  const int h = buddy_ ? buddy_->getPreferredSize().height : 20;
  return {15, std::max(h, 12)};
}

void CMySpinButtonCtrl::windowPaint(platform::Canvas& dc, const platform::Rect& area) {
  const platform::Rect c = getClientRect();
  const int mid = c.height() / 2;
  const platform::Rect up{c.left, c.top, c.right, c.top + mid};
  const platform::Rect down{c.left, c.top + mid, c.right, c.bottom};
  drawButtonFace(dc, up, look_, pressed_ > 0, false);
  drawButtonFace(dc, down, look_, pressed_ < 0, false);
  const platform::Colour arrow = hasFlag(VF_DISABLED) ? look_.disabledText : look_.text;
  drawArrow(dc, up, arrow, ArrowDirection::Up);
  drawArrow(dc, down, arrow, ArrowDirection::Down);
}

void CMySpinButtonCtrl::windowMouseDown(const platform::MouseEvent& e) {
  if (e.button != platform::MouseButton::Left || hasFlag(VF_DISABLED) || !window_) return;
  // The upper half steps up and the lower half down; the first step happens at once, before any
  // repeat.
  pressed_ = e.pos.y < getClientRect().height() / 2 ? 1 : -1;
  setCapture();
  step(pressed_);
  window_->setTimer(kRepeatTimer, kRepeatDelayMs);
  window_->invalidate();
}

void CMySpinButtonCtrl::stopRepeat() {
  pressed_ = 0;
  if (window_) {
    window_->killTimer(kRepeatTimer);
    window_->invalidate();
  }
}

void CMySpinButtonCtrl::windowMouseUp(const platform::MouseEvent& e) {
  if (e.button != platform::MouseButton::Left) {
    CWndOb::windowMouseUp(e);
    return;
  }
  if (!pressed_) return;
  releaseCapture();
  stopRepeat();
}

// Losing the capture stops the timer, so no repeat keeps stepping without a held button.
void CMySpinButtonCtrl::windowCaptureLost() {
  CWndOb::windowCaptureLost();
  stopRepeat();
}

void CMySpinButtonCtrl::windowMouseWheel(const platform::MouseEvent& e) {
  // One step per wheel event, whatever the size of the delta.
  if (e.wheelDelta) step(e.wheelDelta > 0 ? 1 : -1);
}

void CMySpinButtonCtrl::windowTimer(int id) {
  if (id != kRepeatTimer || !pressed_ || !window_) return;
  step(pressed_);
  // Re-arming at the short interval after each tick gives the pause first and then quick repeats.
  window_->setTimer(kRepeatTimer, kRepeatMs);
}

}  // namespace px
