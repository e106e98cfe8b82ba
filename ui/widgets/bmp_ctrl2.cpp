/*
 * A bitmap control on a 0..1 scale that is set up through indexed properties rather than a mapper.
 * Its bitmap comes from the skin collection's "global" entry by the Filename property. When the
 * Animation Position property is bound to a feature, that feature stores the value: setValue
 * writes it and the change returns through positionChanged. updatePosition works out strip offsets
 * for knobs and bar graphs only. CMyBmpCtrlTinted sends every draw through its overridden drawPart
 * with a colour built from its Hue, Saturation and Brightness properties.
 */
#include "ui/widgets/bmp_ctrl2.h"

#include <algorithm>
#include <cmath>

#include "document/skin_records.h"
#include "ui/platform/keys.h"
#include "ui/skins/skin_collection.h"
#include "ui/widgets/bmp_ctrl.h"

namespace px {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr float kDragStep = 0.005f, kFineDragStep = 0.001f;
constexpr float kKeyStep = 0.01f;
constexpr double kTurnRate = 0.2;  // the knob's turn rate on the 0..1 scale
constexpr float kScoreKeep = 0.9f, kScoreStep = 0.1f;
}  // namespace

// Converts HSV to RGB by hue sector, after clamping each input to 0..1 (non-finite counts as 0).
// Hue 1 is the same as 0. The result is packed with red in the low byte. For h=0.5, s=1, v=1:
// sector 3 with f=0 gives r=0, g=1, b=1, which is 0xFFFF00.
std::uint32_t hsvToColorRef(float h, float s, float v) {
  h = std::clamp(std::isfinite(h) ? h : 0.f, 0.f, 1.f);
  s = std::clamp(std::isfinite(s) ? s : 0.f, 0.f, 1.f);
  v = std::clamp(std::isfinite(v) ? v : 0.f, 0.f, 1.f);
  float r = v, g = v, b = v;
  if (s > 0) {
    const float sector = h >= 1.f ? 0.f : h * 6.f;
    const int i = static_cast<int>(sector);
    const float f = sector - i;
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
      case 0: r = v; g = t; b = p; break;
      case 1: r = q; g = v; b = p; break;
      case 2: r = p; g = v; b = t; break;
      case 3: r = p; g = q; b = v; break;
      case 4: r = t; g = p; b = v; break;
      default: r = v; g = p; b = q; break;
    }
  }
  auto ch = [](float x) { return static_cast<std::uint32_t>(std::clamp(std::lround(x * 255.f), 0L, 255L)); };
  return ch(r) | (ch(g) << 8) | (ch(b) << 16);
}

CMyBmpCtrl2::CMyBmpCtrl2() { flags |= VF_CENTRE | VF_NO_AUTO_SCROLL; }

// Indices past 1 have no property; the name is filled in only when asked for.
generic_control* CMyBmpCtrl2::getProperty(int index, std::string* name) {
  switch (index) {
    case 0:
      if (name) *name = "Animation Position";
      return &positionProperty_;
    case 1:
      if (name) *name = "Filename";
      return &filenameProperty_;
    default: return nullptr;
  }
}

// The bitmap is cleared first, so an empty filename or an absent collection leaves the control
// without one.
void CMyBmpCtrl2::lookUpBitmap() {
  bitmap_ = nullptr;
  const std::string name = filenameProperty_.get();
  SkinCollection* skins = SkinCollection::instance();
  if (name.empty() || !skins) return;
  if (SkinInfo* global = skins->getSkinEntry("global")) bitmap_ = global->getBitmap(name, bitmapMode());
}

void CMyBmpCtrl2::filenameChanged() {
  lookUpBitmap();
  if (!isWindowCreated()) return;
  updatePosition(false);
  repaint();
}

// The property calls this after a change; when the change came from setValue, the redraw happens
// at once.
void CMyBmpCtrl2::positionChanged() {
  value_ = positionProperty_.get();
  updatePosition(hasFlag(VF_REDRAW_NOW));
}

void CMyBmpCtrl2::updatePosition(bool redrawNow) {
  if (!bitmap_ || !isWindowCreated()) return;
  const CAnimBitmap& b = *bitmap_;
  int p = 0;
  if (b.kind == BMK_KNOB) {
    // An ordinary knob rounds to the nearest frame: last=63 and value 0.5 give frame 32. Sliders
    // and buttons stay at offset 0.
    p = turns != 0 ? bitmapPosition(b, value_ * 100.f, value_, turns, phase)
                   : static_cast<int>(std::floor(std::max(0, b.lastFrame) * std::clamp(value_, 0.f, 1.f) + 0.5)) *
                         b.frameHeight;
  } else if (b.kind == BMK_BARGRAPH) {
    // Partial segments count here: with segmentCount=9, value 0.55, handleRange 10 and handleStart
    // 1, the result is 55.
    p = static_cast<int>(std::lround((b.segmentCount + 1) * std::clamp(value_, 0.f, 1.f) * b.handleRange +
                                     b.handleStart - 1));
  }
  if (p == position_) return;
  position_ = p;
  if (redrawNow && parent) parent->redrawChild(this);
  else repaint();
}

void CMyBmpCtrl2::setValue(float v) {
  v = std::clamp(v, 0.f, 1.f);
  if (v == value_) return;
  const bool wasImmediate = hasFlag(VF_REDRAW_NOW);
  flags |= VF_REDRAW_NOW;
  // A bound feature stores the value, so value_ changes only when the property reports back.
  if (positionProperty_.getFeature()) {
    positionProperty_.set(v);  // comes back through positionChanged
  } else {
    value_ = v;
    updatePosition(true);
  }
  if (!wasImmediate) flags &= ~VF_REDRAW_NOW;
}

void CMyBmpCtrl2::createWindow() {
  if (!bitmap_) lookUpBitmap();
  value_ = positionProperty_.get();
  CPaintObject::createWindow();
  // updatePosition returns early until the window flag is set, so it runs after the base creation.
  // A position of -1 makes the first update count as a change.
  position_ = -1;
  updatePosition(false);
}

platform::Size CMyBmpCtrl2::getPreferredSize() {
  if (!bitmap_) lookUpBitmap();
  if (bitmap_) return {bitmap_->frameWidth, bitmap_->frameHeight};
  return {20, 20};
}

// The one place this class draws bitmap pixels; the tinted subclass replaces it.
void CMyBmpCtrl2::drawPart(platform::Canvas& dc, int x, int y, int w, int h, int sx, int sy) {
  bitmap_->draw(dc, x, y, w, h, sx, sy);
}

void CMyBmpCtrl2::drawSelf(platform::Canvas& dc) {
  CPaintObject::drawSelf(dc);
  if (!bitmap_ || !isWindowCreated()) return;
  const int w = bitmap_->frameWidth, h = bitmap_->frameHeight;
  if (bitmap_->kind == BMK_KNOB) {
    // The -1 sentinel is clamped so it never reaches the source offset.
    drawPart(dc, 0, 0, w, h, 0, std::max(0, position_));
  } else if (bitmap_->kind == BMK_BARGRAPH) {
    const int lit = std::clamp(position_, 0, h);
    if (lit > 0) drawPart(dc, 0, h - lit, w, lit, 0, h - lit);
    if (lit < h) drawPart(dc, 0, 0, w, h - lit, 0, h);
  }
}

void CMyBmpCtrl2::handleLButtonDown(unsigned keyFlags, int x, int y) {
  if (!bitmap_ || hasFlag(VF_DISABLED)) return;
  setCapture();
  // holding_, not the capture owner, marks a press this control took, so that release and drags
  // act only after one.
  holding_ = true;
  last_ = {x, y};
  switch (bitmap_->response) {
    case BMR_CLICK: setValue(1.f); break;
    case BMR_STEP: {
      const int last = bitmap_->lastFrame;
      if (last > 0) {
        // Steps to the frame after the nearest one: with last=4, value 0.5 moves to 0.75, and
        // value 1 wraps to 0.
        int frame = static_cast<int>(std::floor(last * value_ + 0.5f)) + 1;
        if (frame > last) frame = 0;
        setValue(static_cast<float>(frame) / static_cast<float>(last));
      }
      break;
    }
    default: dragScore = 0; break;
  }
  CPaintObject::handleLButtonDown(keyFlags, x, y);
}

void CMyBmpCtrl2::handleLButtonUp(unsigned keyFlags, int x, int y) {
  releaseCapture();
  if (holding_ && bitmap_ && bitmap_->response == BMR_CLICK) setValue(0.f);
  holding_ = false;
  CPaintObject::handleLButtonUp(keyFlags, x, y);
}

void CMyBmpCtrl2::handleMouseMove(unsigned keyFlags, int x, int y) {
  if (!bitmap_ || !holding_) return;
  const platform::Point previous = last_;
  last_ = {x, y};
  const int response = bitmap_->response;
  if (response == BMR_CLICK || response == BMR_STEP) return;
  platform::Window* win = getWindow();
  const bool fine = (keyFlags & platform::kMkControl) || (win && win->isKeyDown(platform::kVkControl));
  float v = value_;
  if (response == BMR_ROTARY) {
    const int w = rect.width(), h = rect.height();
    const double dx = x - w / 2, dy = y - h / 2, pdx = previous.x - w / 2, pdy = previous.y - h / 2;
    double angle = std::atan2(dy, dx) - std::atan2(pdy, pdx);
    if (angle > kPi) angle -= 2 * kPi;
    else if (angle < -kPi) angle += 2 * kPi;
    const double reach = (std::fabs(dx) + std::fabs(dy)) * 2.0 / std::max(1, w + h);
    const double turn = angle * std::min(reach, 1.0) * kTurnRate;
    const double weight = std::max(1.0 - std::min(std::fabs(dx), 10.0) * 0.1, 0.0);
    const double vertical = dy - pdy;
    // The same circling test as the 0..100 control, but vertical pixels count as hundredths and
    // the average keeps 0.9 of its past. A linear drag needs 200 pixels for the full range, or
    // 1000 with Ctrl.
    dragScore = std::fabs(turn) > std::fabs(weight * vertical * 0.01) ? dragScore * kScoreKeep + kScoreStep
                                                                        : dragScore * kScoreKeep - kScoreStep;
    v = dragScore > 0 ? static_cast<float>(value_ + turn)
                      : static_cast<float>(value_ - vertical * 0.01 * (fine ? 0.1 : 1.0));
  } else {
    const float step = fine ? kFineDragStep : kDragStep;
    v = response == BMR_HORIZONTAL ? value_ + step * static_cast<float>(x - previous.x)
                                   : value_ - step * static_cast<float>(y - previous.y);
  }
  setValue(v);
}

void CMyBmpCtrl2::handleKeyDown(int key, int repeat, unsigned keyFlags) {
  switch (key) {
    case platform::kVkUp:
    // Arrow keys step by one hundredth; setValue clamps the result.
    case platform::kVkRight: setValue(value_ + kKeyStep); return;
    case platform::kVkDown:
    case platform::kVkLeft: setValue(value_ - kKeyStep); return;
    default: CPaintObject::handleKeyDown(key, repeat, keyFlags);
  }
}

// ------------------------------------------------------------------------------------------------ tinted

generic_control* CMyBmpCtrlTinted::getProperty(int index, std::string* name) {
  switch (index) {
    case 2:
      if (name) *name = "Hue";
      return &hue_;
    case 3:
      if (name) *name = "Saturation";
      return &saturation_;
    case 4:
      if (name) *name = "Brightness";
      return &brightness_;
    default: return CMyBmpCtrl2::getProperty(index, name);
  }
}

// The position is reset so updatePosition redraws. The extra repaint covers the case where
// updatePosition returned early.
void CMyBmpCtrlTinted::colourChanged() {
  tint_ = hsvToColorRef(hue_.get(), saturation_.get(), brightness_.get());
  position_ = -1;
  updatePosition(false);
  repaint();
}

void CMyBmpCtrlTinted::drawPart(platform::Canvas& dc, int x, int y, int w, int h, int sx, int sy) {
  bitmap_->drawTinted(dc, x, y, w, h, sx, sy, tint_);
}

}  // namespace px
