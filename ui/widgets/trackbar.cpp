/*
 * A vertical slider whose position runs from 0 at the top to kRangeMax at the bottom, the reverse
 * of the parameter's normalised value. Pixel geometry comes from travelTop and travelBottom, which
 * thumbRect and positionAt convert between. moveTo carries user changes and writes the parameter,
 * while onParamValueChanged only moves the thumb. A press starts either a thumb drag or a paging
 * drag that a timer repeats until mouse up or capture loss calls stop.
 */
#include "ui/widgets/trackbar.h"

#include <algorithm>
#include <cmath>

#include "ui/platform/keys.h"
#include "ui/widgets/spin_button.h"

namespace px {

namespace {
constexpr int kThumbHeight = 10;
constexpr int kThumbWidth = 18;
constexpr int kThumbLeft = 2;
constexpr int kRepeatTimer = 1;
}  // namespace

CMySliderCtrl::CMySliderCtrl() { flags |= VF_TOOL_TIP | VF_TIP_FROM_PARENT | VF_NO_AUTO_SCROLL; }

// The thumb centre travels between these two lines, half a thumb plus two pixels inside the client
// area; a client area from 0 to 104 gives 7 to 97.
int CMySliderCtrl::travelTop() { return getClientRect().top + kThumbHeight / 2 + 2; }

int CMySliderCtrl::travelBottom() { return getClientRect().bottom - kThumbHeight / 2 - 2; }

platform::Rect CMySliderCtrl::thumbRect(int position) {
  const int span = std::max(1, travelBottom() - travelTop());
  // Example: travel 7 to 97 gives span 90, and position 50 puts the centre at 7 + 50*90/100 = 52,
  // a rectangle from 47 to 57.
  const int cy = travelTop() + position * span / kRangeMax;
  return {kThumbLeft, cy - kThumbHeight / 2, kThumbLeft + kThumbWidth, cy - kThumbHeight / 2 + kThumbHeight};
}

int CMySliderCtrl::positionAt(int y) {
  const int span = std::max(1, travelBottom() - travelTop());
  // The inverse of thumbRect, rounded and clamped: y 52 on the same travel gives (52-7)*100/90 =
  // 50, and points beyond the travel clamp to 0 or 100.
  return std::clamp(static_cast<int>(std::lround((y - travelTop()) * static_cast<double>(kRangeMax) / span)), 0,
                    kRangeMax);
}

void CMySliderCtrl::moveTo(int p) {
  p = std::clamp(p, 0, kRangeMax);
  if (p == position_) return;
  position_ = p;
  if (window_) window_->invalidate();
  // Position 30 writes (100-30)*0.01 = 0.7; an unchanged position has already returned and writes
  // nothing.
  if (param_) param_->setValueNormalised(static_cast<float>(kRangeMax - position_) * 0.01f);
}

void CMySliderCtrl::onParamValueChanged() {
  if (!param_) return;
  // Does not go through moveTo, so a value coming from the parameter is not written back to it. A
  // value of 0.7 gives 100 - 70 = 30.
  const int p = std::clamp(kRangeMax - static_cast<int>(std::lround(param_->getValueNormalised() * kRangeMax)), 0,
                           kRangeMax);
  if (p == position_) return;
  position_ = p;
  if (window_) window_->invalidate();
}

void CMySliderCtrl::createWindow() {
  look_ = widgetLook(getSkin(), "control_edit");
  CWndOb::createWindow();
}

void CMySliderCtrl::windowPaint(platform::Canvas& dc, const platform::Rect& area) {
  const bool hasFocus = window_ && window_->hasFocus();
  const int cx = kThumbLeft + kThumbWidth / 2;
  // The groove, lit below the thumb (the value's part).
  const platform::Rect groove{cx - 2, travelTop(), cx + 2, travelBottom() + 1};
  dc.fillRect(groove, look_.field);
  dc.frameRect(groove, look_.border);
  const platform::Rect t = thumbRect(position_);
  // The lit part runs from the thumb centre down to the bottom of the travel.
  dc.fillRect({cx - 1, (t.top + t.bottom) / 2, cx + 1, travelBottom()}, look_.accent);
  // With kRangeMax 100 and kTickFrequency 10 this draws eleven ticks, both ends included.
  for (int k = 0; k <= kRangeMax; k += kTickFrequency) {
    const int span = travelBottom() - travelTop();
    const int y = travelTop() + k * span / kRangeMax;
    dc.fillRect({kThumbLeft + kThumbWidth + 2, y, kThumbLeft + kThumbWidth + 6, y + 1}, look_.border);
  }
  drawButtonFace(dc, t, look_, drag_ == Drag::Thumb, hasFocus);
  dc.fillRect({t.left + 3, (t.top + t.bottom) / 2, t.right - 3, (t.top + t.bottom) / 2 + 1},
              hasFocus ? look_.accent : look_.text);
}

void CMySliderCtrl::windowMouseDown(const platform::MouseEvent& e) {
  if (e.button != platform::MouseButton::Left || hasFlag(VF_DISABLED) || !window_) return;
  setFocus();
  setCapture();
  const platform::Rect t = thumbRect(position_);
  // Only the vertical extent is tested. The grab offset keeps the thumb from jumping to centre on
  // the pointer while it is dragged.
  if (e.pos.y >= t.top && e.pos.y < t.bottom) {
    drag_ = Drag::Thumb;
    grabOffset_ = e.pos.y - (t.top + t.bottom) / 2;
  } else {
    drag_ = Drag::Page;
    pageTarget_ = positionAt(e.pos.y);
    page();
    // The first page step happens at once; the timer then repeats it, first after kRepeatDelayMs
    // and then every kRepeatMs.
    window_->setTimer(kRepeatTimer, CMySpinButtonCtrl::kRepeatDelayMs);
  }
  window_->invalidate();
}

void CMySliderCtrl::page() {
  // Steps by kPageSize but never past the target: from 20 towards 55 the steps are 30, 40, 50, 55,
  // after which it stays put.
  if (pageTarget_ > position_) moveTo(std::min(position_ + kPageSize, pageTarget_));
  else if (pageTarget_ < position_) moveTo(std::max(position_ - kPageSize, pageTarget_));
}

void CMySliderCtrl::stop() {
  drag_ = Drag::None;
  if (window_) {
    window_->killTimer(kRepeatTimer);
    window_->invalidate();
  }
}

void CMySliderCtrl::windowMouseUp(const platform::MouseEvent& e) {
  if (e.button != platform::MouseButton::Left) {
    CWndOb::windowMouseUp(e);
    return;
  }
  if (drag_ == Drag::None) return;
  releaseCapture();
  stop();
}

void CMySliderCtrl::windowCaptureLost() {
  CWndOb::windowCaptureLost();
  stop();
}

void CMySliderCtrl::windowMouseMove(const platform::MouseEvent& e) {
  // While paging, moving the pointer only retargets the steps; the timer does the moving.
  if (drag_ == Drag::Thumb) moveTo(positionAt(e.pos.y - grabOffset_));
  else if (drag_ == Drag::Page) pageTarget_ = positionAt(e.pos.y);
}

void CMySliderCtrl::windowTimer(int id) {
  if (id != kRepeatTimer || drag_ != Drag::Page || !window_) return;
  page();
  window_->setTimer(kRepeatTimer, CMySpinButtonCtrl::kRepeatMs);
}

void CMySliderCtrl::windowMouseWheel(const platform::MouseEvent& e) {
  if (!e.wheelDelta || hasFlag(VF_DISABLED)) return;
  // Away from the user moves the thumb up, towards the maximum.
  moveTo(position_ + (e.wheelDelta > 0 ? -1 : 1));
}

void CMySliderCtrl::windowKeyDown(const platform::KeyEvent& e) {
  if (hasFlag(VF_DISABLED)) return;
  switch (e.virtualKey) {
    case platform::kVkUp:
    case platform::kVkLeft: moveTo(position_ - 1); return;
    case platform::kVkDown:
    case platform::kVkRight: moveTo(position_ + 1); return;
    case platform::kVkPrior: moveTo(position_ - kPageSize); return;
    case platform::kVkNext: moveTo(position_ + kPageSize); return;
    case platform::kVkHome: moveTo(0); return;
    case platform::kVkEnd: moveTo(kRangeMax); return;
    default: CWndOb::windowKeyDown(e);
  }
}

void CMySliderCtrl::windowFocusChanged(bool) {
  if (window_) window_->invalidate();
}

}  // namespace px
