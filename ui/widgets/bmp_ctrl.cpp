/*
 * Maps a control's 0..100 value to a pixel offset in a skin bitmap strip, and turns presses, drags
 * and keys into new values. bitmapPosition and nextStepValue are free helpers that CMyBmpCtrl
 * calls. CMyBmpCtrl finds its bitmap in the skin on first use and keeps value_ and position_. With
 * a mapper, setValue passes the change to the mapper, and the mapper reports the bound value back
 * through onValueChanged, which recomputes position_ and redraws. VF_REDRAW_NOW is held for the
 * length of setValue, so a report that arrives during the user's own change is drawn at once
 * rather than merely invalidated.
 */
#include "ui/widgets/bmp_ctrl.h"

#include <algorithm>
#include <cmath>

#include "document/skin_records.h"
#include "ui/platform/keys.h"

namespace px {

namespace {
constexpr double kPi = 3.14159265358979323846;
// Linear drags: value per pixel, and with Ctrl held.
constexpr float kDragStep = 0.5f;
constexpr float kFineDragStep = 0.1f;
// Rotary drags: how fast circling turns the knob, and the weight of the running score.
constexpr double kTurnRate = 20.0;
constexpr float kScoreKeep = 0.75f;
constexpr float kScoreStep = 0.25f;
}  // namespace

// c is the value rounded and clamped to 0..100 (a non-finite value counts as 0). For an ordinary
// knob the frame is rounded to the nearest one: with c=50 and last=63, (3150+50)/100 gives frame
// 32, and the result is 32*frameHeight.
int bitmapPosition(const CAnimBitmap& b, float value, double normalised, float turns, float phase) {
  const int c = static_cast<int>(std::clamp(std::lround(std::isfinite(value) ? value : 0.f), 0L, 100L));
  const float n = std::clamp(std::isfinite(value) ? value / 100.f : 0.f, 0.f, 1.f);
  switch (b.kind) {
    case BMK_KNOB: {
      const int last = std::max(0, b.lastFrame);
      if (turns == 0) return (c * last + 50) / 100 * b.frameHeight;
      // An endless knob shifts by phase and wraps once into 0..1. Rounding near 1 can pass the
      // last frame, which wraps to frame 0: with last=31 and m=0.99, 31.68 rounds to 32, which is
      // past 31, so frame 0 is used.
      double m = (std::isfinite(normalised) ? normalised : 0.0) * turns + phase;
      if (m < 0) m += 1;
      if (m > 1) m -= 1;
      m = std::clamp(m, 0.0, 1.0);
      const int frame = static_cast<int>(m * (last + 1) + 0.5);
      return frame > last ? 0 : frame * b.frameHeight;
    }
    case BMK_BARGRAPH:
      // Only whole segments light: with segmentCount=9 and n=0.55, 10*0.55 truncates to 5, so the
      // result is 5*handleRange+handleStart-1.
      return static_cast<int>((b.segmentCount + 1) * n) * b.handleRange + b.handleStart - 1;
    case BMK_SLIDER: {
      const float start = static_cast<float>(b.handleStart), range = static_cast<float>(b.handleRange);
      // Vertical sliders run from range down to start, so 100 puts the handle at the top. With
      // start=0, range=80 and c=25, a horizontal slider gives 20 and a vertical one gives 60.
      if (b.response != BMR_VERTICAL) return static_cast<int>(c * (range - start) / 100.f + start);
      return static_cast<int>(range - c * (range - start) / 100.f);
    }
    default: return 0;
  }
}

// The value is truncated and snapped to the nearest frame, then moves one frame on and converts
// back by integer division. With last=3 and value 33, frame 1 becomes 2, which gives 200/3=66;
// from 100, frame 4 is past 3 and wraps to 0.
float nextStepValue(const CAnimBitmap& b, float value) {
  const int last = b.lastFrame;
  if (last <= 0) return value;  // one frame: nothing to step to
  const int whole = static_cast<int>(std::clamp(std::isfinite(value) ? value : 0.f, 0.f, 100.f));
  int frame = (last * whole + 50) / 100 + 1;
  if (frame > last) frame = 0;
  return static_cast<float>(frame * 100 / last);
}

// The mapper gets a back-pointer to this control. The destructor body clears it before the owned
// mapper member is destroyed.
CMyBmpCtrl::CMyBmpCtrl(std::string name, control_mapper_bmc* mapper) : bitmapName(std::move(name)), mapper_(mapper) {
  flags |= VF_CENTRE | VF_TOOL_TIP | VF_NO_AUTO_SCROLL | VF_TIP_FROM_PARENT;
  if (mapper_) mapper_->owner = this;
}

CMyBmpCtrl::~CMyBmpCtrl() {
  if (mapper_) mapper_->owner = nullptr;
}

// A missing skin leaves looked_ false so the lookup is retried later. Once a skin is found, even a
// null bitmap is cached and never looked up again.
CAnimBitmap* CMyBmpCtrl::bitmap() {
  if (!looked_) {
    SkinInfo* skin = getSkin();
    if (!skin) return nullptr;  // not in a tree with a skin yet: asked again later
    looked_ = true;
    bitmap_ = skin->getBitmap(bitmapName, 0);
  }
  return bitmap_;
}

platform::Size CMyBmpCtrl::getPreferredSize() {
  if (CAnimBitmap* b = bitmap()) return {b->frameWidth, b->frameHeight};
  return {20, 20};
}

// The value is seeded from the bound value. Bar graphs let hits through to their children only.
void CMyBmpCtrl::createWindow() {
  CAnimBitmap* b = bitmap();
  if (!b) return;  // nothing to show: the control stays closed
  if (mapper_) value_ = static_cast<float>(mapper_->getNormalised() * 100.0);
  if (b->kind == BMK_BARGRAPH) flags |= VF_HIT_CHILDREN_ONLY;
  else flags &= ~VF_HIT_CHILDREN_ONLY;
  CPaintObject::createWindow();
  updatePosition();
}

// Endless knobs read the mapper's own normalised value; otherwise value_/100 is used. The
// true/false result lets callers skip redraws that would draw the same frame.
bool CMyBmpCtrl::updatePosition() {
  if (!bitmap_) return false;
  const double n = mapper_ ? mapper_->getNormalised() : value_ / 100.0;
  const int p = bitmapPosition(*bitmap_, value_, n, turns, phase);
  if (p == position_) return false;
  position_ = p;
  return true;
}

// Before the window exists the value is only stored. With a mapper, the position is left to
// onValueChanged; VF_REDRAW_NOW is set for this call only and any earlier setting is kept.
void CMyBmpCtrl::setValue(float v) {
  if (v == value_) return;
  value_ = v;
  if (!isWindowCreated()) return;
  const bool wasImmediate = hasFlag(VF_REDRAW_NOW);
  flags |= VF_REDRAW_NOW;
  if (mapper_) {
    mapper_->setNormalised(v * 0.01f);
  } else if (updatePosition() && parent) {
    parent->redrawChild(this);
  }
  if (!wasImmediate) flags &= ~VF_REDRAW_NOW;
}

// Nothing is redrawn when the position did not change or the control is not live.
void CMyBmpCtrl::onValueChanged(float normalised) {
  value_ = normalised * 100.f;
  if (!isWindowCreated() || !updatePosition()) return;
  // The control's own drag is drawn at once; changes from elsewhere wait for the next paint.
  if (hasFlag(VF_REDRAW_NOW) && parent)
    parent->redrawChild(this);
  else
    repaint();
}

void CMyBmpCtrl::drawSelf(platform::Canvas& dc) {
  CPaintObject::drawSelf(dc);
  CAnimBitmap* b = bitmap_;
  if (!isWindowCreated() || !b) return;
  const int w = b->frameWidth, h = b->frameHeight;
  switch (b->kind) {
    case BMK_KNOB: b->draw(dc, 0, 0, w, h, 0, position_); break;
    case BMK_BARGRAPH: {
      const int lit = std::clamp(position_, 0, h);
      if (lit > 0) b->draw(dc, 0, h - lit, w, lit, 0, h - lit);
      if (lit < h) b->draw(dc, 0, 0, w, h - lit, 0, h);
      break;
    }
    case BMK_SLIDER: {
      b->draw(dc, 0, 0, w, h, 0, 0);
      const int hl = b->handleRect[0], ht = b->handleRect[1];
      const int hw = b->handleRect[2] - hl, hh = b->handleRect[3] - ht;
      if (hw <= 0 || hh <= 0) break;
      // The handle rectangle from the skin gives the size and source. The position replaces only
      // its x (horizontal) or its y (vertical).
      int x = hl, y = ht, sx = hl, sy = ht, cw = hw, ch = hh;
      if (b->response != BMR_VERTICAL) x = position_;
      else y = position_;
      // A handle above or left of the control is cut at its edge.
      if (y < 0) {
        sy -= y;
        ch += y;
        y = 0;
      }
      if (x < 0) {
        sx -= x;
        cw += x;
        x = 0;
      }
      if (cw > 0 && ch > 0) b->draw(dc, x, y, cw, ch, sx, sy);
      break;
    }
    default: break;
  }
}

// Ctrl counts as held if the mouse message says so or if the window reports the key down at that
// moment.
bool CMyBmpCtrl::ctrlHeld(unsigned keyFlags) {
  if (keyFlags & platform::kMkControl) return true;
  platform::Window* w = getWindow();
  return w && w->isKeyDown(platform::kVkControl);
}

// A momentary click goes to 100 and release() returns it to 0. A toggle flips between 0 and 100.
// Drag responses only reset the drag score.
void CMyBmpCtrl::press() {
  CAnimBitmap* b = bitmap_;
  if (!b) return;
  switch (b->response) {
    case BMR_CLICK: setValue(toggle && value_ != 0 ? 0.f : 100.f); break;
    case BMR_STEP: {
      // Frames in turn; a bound value that does not move (a list that snaps) is stepped past.
      const float startValue = value_;
      const int startPosition = position_;
      float v = value_;
      // At most lastFrame+1 steps are tried. The loop stops when a step gives no new value, or
      // when the value or position really moved. If a mapper snaps the value back to where it
      // started, the next frame is tried from the previous candidate.
      for (int i = 0; i <= std::max(0, b->lastFrame); ++i) {
        const float next = nextStepValue(*b, v);
        if (next == v) break;
        v = next;
        setValue(v);
        if (value_ != startValue || position_ != startPosition) break;
      }
      break;
    }
    default: dragScore = 0; break;
  }
}

// Only momentary click controls spring back here.
void CMyBmpCtrl::release() {
  if (bitmap_ && bitmap_->response == BMR_CLICK && !toggle) setValue(0.f);
}

// A disabled control or one with no bitmap takes no capture and skips the base press handling
// entirely.
void CMyBmpCtrl::handleLButtonDown(unsigned keyFlags, int x, int y) {
  if (!bitmap_ || hasFlag(VF_DISABLED)) return;
  setCapture();
  last_ = {x, y};
  press();
  CPaintObject::handleLButtonDown(keyFlags, x, y);
}

void CMyBmpCtrl::handleLButtonUp(unsigned keyFlags, int x, int y) {
  releaseCapture();
  release();
  CPaintObject::handleLButtonUp(keyFlags, x, y);
}

// Moves count only while this control holds the capture; click and step responses ignore drags.
void CMyBmpCtrl::handleMouseMove(unsigned keyFlags, int x, int y) {
  if (!bitmap_ || uiState().captureOwner != this) return;
  const platform::Point previous = last_;
  last_ = {x, y};
  const int response = bitmap_->response;
  if (response == BMR_CLICK || response == BMR_STEP) return;
  const bool fine = ctrlHeld(keyFlags);
  float v = value_;
  if (response == BMR_ROTARY) {
    const int w = rect.width(), h = rect.height();
    const int cx = w / 2, cy = h / 2;
    const double dx = x - cx, dy = y - cy, pdx = previous.x - cx, pdy = previous.y - cy;
    // The angle the pointer swept around the centre, wrapped to -pi..pi. reach scales it by
    // distance: at half the mean side it reaches 1.
    double angle = std::atan2(dy, dx) - std::atan2(pdy, pdx);
    if (angle > kPi) angle -= 2 * kPi;
    else if (angle < -kPi) angle += 2 * kPi;
    const double reach = (std::fabs(dx) + std::fabs(dy)) * 2.0 / std::max(1, w + h);
    const double turn = angle * std::min(reach, 1.0) * kTurnRate;
    const double side = std::min(std::fabs(dx), 10.0);
    const double weight = std::max(1.0 - side * 0.1, 0.0);
    const double vertical = dy - pdy;
    // The score is a running average, weighted 0.75 old and ±0.25 new, of whether circling or
    // vertical motion dominates. weight counts vertical motion fully only near the centre line and
    // not at all from 10 pixels out. With w=h=40 and a move from (30,20) to (30,21), turn is about
    // 0.55 and weight is 0, so the score rises.
    dragScore = std::fabs(turn) > std::fabs(weight * vertical) ? dragScore * kScoreKeep + kScoreStep
                                                                 : dragScore * kScoreKeep - kScoreStep;
    if (dragScore > 0) v = static_cast<float>(value_ + turn);
    else v = static_cast<float>(value_ - vertical * (fine ? 0.1 : 1.0));
  } else {
    // Linear drags move 0.5 per pixel, or 0.1 with Ctrl. Moving up raises a vertical control.
    const float step = fine ? kFineDragStep : kDragStep;
    if (response == BMR_HORIZONTAL) v = value_ + step * static_cast<float>(x - previous.x);
    else v = value_ - step * static_cast<float>(y - previous.y);
  }
  setValue(std::clamp(v, 0.f, 100.f));
}

void CMyBmpCtrl::handleKeyDown(int key, int repeat, unsigned keyFlags) {
  switch (key) {
    case platform::kVkUp:
    // Arrow keys step by 1 within 0..100.
    case platform::kVkRight: setValue(std::clamp(value_ + 1.f, 0.f, 100.f)); return;
    case platform::kVkDown:
    case platform::kVkLeft: setValue(std::clamp(value_ - 1.f, 0.f, 100.f)); return;
    case platform::kVkSpace:
      if (bitmap_ && bitmap_->response == BMR_CLICK && !hasFlag(VF_DISABLED)) {
        // Auto-repeat sets kKeyWasDown, so holding Space gives a single press.
        if (!(keyFlags & platform::kKeyWasDown)) press();  // held keys repeat: one press
        return;
      }
      break;
    default: break;
  }
  CPaintObject::handleKeyDown(key, repeat, keyFlags);
}

void CMyBmpCtrl::handleKeyUp(int key, int repeat, unsigned keyFlags) {
  // Space released ends a momentary click the same way the mouse does.
  if (key == platform::kVkSpace && bitmap_ && bitmap_->response == BMR_CLICK && !hasFlag(VF_DISABLED)) {
    release();
    return;
  }
  CPaintObject::handleKeyUp(key, repeat, keyFlags);
}

std::string CMyBmpCtrl::getToolTipText() { return mapper_ ? mapper_->getToolTipText() : std::string(); }

// Menu commands go to the mapper with this object's view kind; the menu point is not passed on.
void CMyBmpCtrl::onCommand(int id, int x, int y) {
  if (mapper_) mapper_->onCommand(id, getViewKind());
}

}  // namespace px
