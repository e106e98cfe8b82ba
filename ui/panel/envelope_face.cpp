// The envelope editor's face.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "document/envelope_editor.h"
#include "ui/panel/self_drawing_faces.h"
#include "ui/platform/keys.h"
#include "ui/skins/skin_text.h"

namespace px {

namespace {
using platform::Colour;
using platform::Pen;
using platform::Point;

const Colour kAxis = Colour::rgb(0, 100, 0);
const Colour kTrace = Colour::rgb(0, 255, 0);
const Colour kEdited = Colour::rgb(255, 255, 255);
constexpr int kHandle = 3;          // a point's handle reaches 3 pixels each way
constexpr int kZoomButtonsWidth = 24;
constexpr int kZoomButtonsHeight = 11;
constexpr int kEdgeZone = 10;       // a drag this close to an edge moves the view

// Two magnifiers, "+" (zoom in) then "-" (zoom out), in a 24 x 11 box at its top-left corner.
void drawZoomButtons(platform::Canvas& dc, Point at, Colour ink) {
  const Pen pen{ink};
  for (int i = 0; i < 2; ++i) {
    const int x = at.x + 12 * i;
    dc.ellipse(platform::Rect::fromSize(x + 1, at.y, 8, 8), std::nullopt, &pen, false);
    dc.line({x + 7, at.y + 7}, {x + 11, at.y + 11}, pen);
    dc.line({x + 3, at.y + 4}, {x + 7, at.y + 4}, pen);
    if (i == 0) dc.line({x + 5, at.y + 2}, {x + 5, at.y + 6}, pen);
  }
}
}  // namespace

EnvelopeFace::EnvelopeFace(Ctl_Env_Edit* editor) : hasOwnerDrawn(editor), editor_(editor) {}

// Maps a point to pixels: x is (time + offset) times the face width over span, and y puts level 0
// on the centre line, +1 at the top and -1 at the bottom. For example, width 200, span 4, offset
// 0.5 and time 1.5 give x = 100, and height 100 with level 0.5 gives y = 25.
Point EnvelopeFace::pointPosition(int i, platform::Size size) const {
  const EnvPoint& p = editor_->points()[static_cast<std::size_t>(i)];
  const double k = size.width / editor_->span;
  return {static_cast<int>((p.time + editor_->offset) * k), static_cast<int>(size.height / 2 - p.level * size.height / 2)};
}

// Returns the first point whose 7 x 7 handle (kHandle either side, inclusive) contains p, so on
// overlap the earlier point wins, or -1 when no handle is hit.
int EnvelopeFace::hitTest(Point p, platform::Size size) const {
  for (int i = 0; i < static_cast<int>(editor_->points().size()); ++i) {
    const Point q = pointPosition(i, size);
    if (q.x - kHandle <= p.x && p.x < q.x + kHandle + 1 && q.y - kHandle <= p.y && p.y < q.y + kHandle + 1) return i;
  }
  return -1;
}

void EnvelopeFace::paint(platform::Canvas& dc, const platform::Rect& client) {
  const int w = client.width(), h = client.height();
  // The background is filled before the size check, so an empty face is still cleared.
  dc.fillRect(client, platform::sysColour(platform::SysColour::DarkShadow));
  if (w <= 0 || h <= 0) return;
  const Pen axis{kAxis};
  dc.line({0, h / 2}, {w, h / 2}, axis);
  dc.line({w / 2, 0}, {w / 2, h}, axis);

  SkinTextStyle text = selectTextStyle(skin(), dc, "tty", platform::kTextCenter);
  const int ch = charHeight(text.font);
  // k is pixels per time unit, and envelopeTicks chooses from it the tick step, how often ticks
  // are labelled and the label format.
  const double k = w / editor_->span;
  const EnvelopeTicks ticks = envelopeTicks(k);
  // Ticks left of the face are not drawn; counting starts at the first visible one.
  long j = editor_->offset < 0 ? static_cast<long>(-editor_->offset / ticks.step) : 0;
  // The loop stops only after drawing the first tick at or past the right edge, so one tick may
  // fall outside the face.
  for (;; ++j) {
    const double t = static_cast<double>(j) * ticks.step;
    const int x = static_cast<int>((t + editor_->offset) * k);
    // Every tenth tick by index is drawn twice as long.
    const int half = j % 10 == 0 ? 4 : 2;
    dc.line({x, h / 2 + half}, {x, h / 2 - half}, axis);
    if (j % ticks.labelEvery == 0) {
      char label[32];
      std::snprintf(label, sizeof label, ticks.format, t);
      const platform::Size s = text.measure(label);
      text.textOut({x - s.width / 2, h / 2 - half - ch}, label);
    }
    if (x >= w) break;
  }
  text.align = platform::kTextLeft;
  // Level labels run from -10 at the bottom to 10 at the top in steps of 5, each step a quarter of
  // the height, since v * h * 0.05 is h / 2 at v = 10.
  for (int v = -10; v <= 10; v += 5) {
    char label[32];
    std::snprintf(label, sizeof label, "%2.1f", static_cast<double>(v));
    text.textOut({w / 2 + 2, static_cast<int>(h / 2 - v * h * 0.05 - ch / 2)}, label);
  }

  // The trace starts at time 0 on the centre line and joins the points in order, with the current
  // point drawn in white.
  Point from{static_cast<int>(editor_->offset * k), h / 2};
  for (int i = 0; i < static_cast<int>(editor_->points().size()); ++i) {
    const Pen pen{i == editor_->currentPoint() ? kEdited : kTrace};
    const Point p = pointPosition(i, client.size());
    dc.line(from, p, pen);
    // The square matches the hit area hitTest uses.
    const Point square[] = {{p.x - 3, p.y - 3}, {p.x + 3, p.y - 3}, {p.x + 3, p.y + 3}, {p.x - 3, p.y + 3}, {p.x - 3, p.y - 3}};
    dc.polyline(square, pen);
    if (i == editor_->sustainPoint()) {
      // The sustain mark sits 11 pixels above the point, or just below its square when that
      // square's top is within 7 pixels of the face's top.
      const int t = p.y - 3 < 7 ? p.y + 5 : p.y - 11;
      // Six corners drawn bottom to top make a small S.
      const Point s[] = {{p.x - 3, t + 6}, {p.x + 3, t + 6}, {p.x + 3, t + 3}, {p.x - 3, t + 3},
                         {p.x - 3, t},     {p.x + 3, t}};
      dc.polyline(s, pen);
    }
    from = p;
  }
  // The magnifiers sit at the top-right, and mouseDown treats the right half of that area as the
  // "-" button.
  drawZoomButtons(dc, {w - 25, 1}, kTrace);
}

void EnvelopeFace::mouseDown(Point p, unsigned) {
  const platform::Size size = clientSize();
  // Any press stops a running repeat first.
  editor_->repeatMode = Ctl_Env_Edit::kRepeatNone;
  lastX_ = p.x;
  lastY_ = p.y;
  dragging_ = false;
  // A press on a handle selects that point and starts a drag, and step becomes the time five
  // pixels cover: span 4 over width 200 gives 0.1.
  if (const int hit = hitTest(p, size); hit >= 0) {
    dragging_ = true;
    if (hit != editor_->currentPoint()) {
      editor_->selectPoint(hit);
      repaint();
    }
    editor_->step = size.width > 0 ? editor_->span * 5 / size.width : 0.f;
    return;
  }
  // A press on the zoom buttons scales span once, then starts a repeat. A press anywhere else
  // leaves dragging_ false, so later moves pan the view.
  if (p.y <= kZoomButtonsHeight && p.x > size.width - kZoomButtonsWidth) {
    const bool out = p.x > size.width - kZoomButtonsWidth / 2;
    editor_->span *= out ? Ctl_Env_Edit::kZoomOutFactor : Ctl_Env_Edit::kZoomInFactor;
    editor_->startRepeat(out ? Ctl_Env_Edit::kZoomOut : Ctl_Env_Edit::kZoomIn);
    repaint();
  }
}

void EnvelopeFace::mouseMove(Point p, unsigned) {
  const platform::Size size = clientSize();
  const int w = size.width;
  if (w <= 0 || size.height <= 0) return;
  if (!dragging_) {
    // Panning moves the offset by the pointer's pixel change turned into time: a move 10 pixels
    // right with span 4 and width 200 adds 0.2.
    editor_->offset -= (lastX_ - p.x) * editor_->span / w;
    // Time 0 stays within 10 pixels of the left edge, or further left.
    editor_->offset = std::min(editor_->offset, editor_->span * kEdgeZone / w);
    repaint();
    lastX_ = p.x;
    lastY_ = p.y;
    return;
  }
  // Entering an edge zone from outside starts a repeated view move, and coming back into the
  // middle stops it.
  if (p.x < kEdgeZone && lastX_ > kEdgeZone - 1) editor_->startRepeat(Ctl_Env_Edit::kMoveLeft);
  else if (p.x > w - kEdgeZone && lastX_ < w - kEdgeZone + 1) editor_->startRepeat(Ctl_Env_Edit::kMoveRight);
  else if (p.x > kEdgeZone && p.x < w - kEdgeZone + 1) editor_->repeatMode = Ctl_Env_Edit::kRepeatNone;
  const int cur = editor_->currentPoint();
  if (cur >= 0) {
    const float time = editor_->points()[static_cast<std::size_t>(cur)].time;
    // dTime is absolute, placing the point at the time under the pointer, while dLevel is the
    // pixel change over half the height, positive downwards, as the arrow keys use.
    const float dTime = static_cast<float>(p.x) * editor_->span / w - editor_->offset - time;
    const float dLevel = static_cast<float>(p.y - lastY_) / (size.height / 2.f);
    editor_->moveCurrent(dTime, dLevel);
  }
  repaint();
  lastX_ = p.x;
  lastY_ = p.y;
  editor_->buildTable();
}

// Repeats stop on every release. Only the end of a point drag notifies the display and writes the
// value text, so pans and zooms do neither.
void EnvelopeFace::mouseUp(Point, unsigned) {
  editor_->stopRepeat();
  if (!dragging_) return;
  dragging_ = false;
  editor_->notify(NT_DISPLAY_DATA, 0);
  editor_->writeValueText();
}

void EnvelopeFace::keyDown(int vk, unsigned keyFlags) {
  const int cur = editor_->currentPoint();
  // Auto-repeats are ignored, and without a current point no key does anything.
  if ((keyFlags & platform::kKeyWasDown) || cur < 0) return;
  const platform::Size size = clientSize();
  // Tab moves to the next point, Shift or Control reverses it, and the selection stops at either
  // end without wrapping.
  if (vk == platform::kVkTab) {
    const bool back = window_ && (window_->isKeyDown(platform::kVkShift) || window_->isKeyDown(platform::kVkControl));
    const int next = back ? cur - 1 : cur + 1;
    if (next < 0 || next >= static_cast<int>(editor_->points().size())) return;
    editor_->selectPoint(next);
    repaint();
    return;
  }
  // Checked before the arrows divide by the size.
  if (size.width <= 0 || size.height <= 0) return;
  float dTime = 0.f, dLevel = 0.f;
  switch (vk) {
    // Each arrow moves the point by one pixel's worth: span over width in time, or 2 over height
    // in level, the full range being 2.
    case platform::kVkLeft: dTime = -editor_->span / size.width; break;
    case platform::kVkRight: dTime = editor_->span / size.width; break;
    case platform::kVkUp: dLevel = -2.f / size.height; break;
    case platform::kVkDown: dLevel = 2.f / size.height; break;
    default: return;
  }
  editor_->moveCurrent(dTime, dLevel);
  // Kept in the patch at once, and so heard at once.
  editor_->writeValueText();
  repaint();
}

void EnvelopeFace::buildMenu(platform::PopupMenu& menu, Point p) {
  const int hit = hitTest(p, clientSize());
  if (hit < 0) return;
  editor_->selectPoint(hit);
  repaint();
  // Del Segment is offered only when the point is not the last, and Sustain Seg is checked when
  // the point is the sustain point.
  if (hit + 1 < static_cast<int>(editor_->points().size())) menu.addItem(Ctl_Env_Edit::ID_DEL_SEGMENT, "Del Segment");
  menu.addItem(Ctl_Env_Edit::ID_INS_SEGMENT, "Ins Segment");
  menu.addItem(Ctl_Env_Edit::ID_SUSTAIN_SEG, "Sustain Seg", hit == editor_->sustainPoint() ? unsigned{platform::kMenuChecked} : 0u);
}

void EnvelopeFace::onCommand(int id) {
  // The editor handles the command, then the face repaints to show the result.
  editor_->onCommand(id);
  repaint();
}

}  // namespace px
