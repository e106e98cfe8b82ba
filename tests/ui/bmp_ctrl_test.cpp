// The skinned bitmap control: the position a value shows, drawing every kind against pictures computed from
// the bitmaps' pixels, the mouse and key responses as tables of injected events, and how changes are
// redrawn (at once while dragging, at the next paint from elsewhere, never on another thread).
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "panel_support.h"
#include "parameters/value_text.h"
#include "ui/widgets/bmp_ctrl.h"

namespace px {
namespace {

using paneltest::FakeParam;
using paneltest::kBackground;
using paneltest::SkinnedEditor;
using platform::Colour;
using platform::Image;
using platform::Point;
using platform::Rect;

// A 40-pixel-wide knob strip with the given frame count and frame height, which responds to
// vertical drags; the caller owns it.
std::unique_ptr<CAnimBitmap> knob(int frames, int frameHeight = 40) {
  return std::unique_ptr<CAnimBitmap>(paneltest::stripBitmap("k", 40, frameHeight, frames, BMK_KNOB, BMR_VERTICAL));
}

// bitmapPosition turns a value into a pixel offset: the top of the frame for knobs, the handle's
// place for sliders and the lit height for bar graphs. Knob frames round half up over frames − 1
// steps: 50 on 64 frames gives 50 × 63 / 100 = 31.5, which is frame 32 and offset 32 × 40. Values
// outside 0 to 100 are held at the ends.
TEST(BmpPosition, FramesHandlesAndLitHeightsFollowTheValue) {
  auto k64 = knob(64);
  auto endless = knob(72, 10);
  std::unique_ptr<CAnimBitmap> vslider(paneltest::sliderBitmap("v", 20, 120, 14, 10, false, 5, 105));
  std::unique_ptr<CAnimBitmap> hslider(paneltest::sliderBitmap("h", 100, 20, 12, 18, true, 0, 80));
  std::unique_ptr<CAnimBitmap> bar(paneltest::barBitmap("b", 10, 100, 9, 10, 1));
  struct Case {
    const char* what;
    const CAnimBitmap* b;
    float value;
    double normalised;
    float turns, phase;
    int position;
  } cases[] = {
      {"knob at 0", k64.get(), 0, 0, 0, 0, 0},
      {"knob at 50: frame 32", k64.get(), 50, 0.5, 0, 0, 32 * 40},
      {"knob at 100: the last frame", k64.get(), 100, 1, 0, 0, 63 * 40},
      {"knob at 49.6 rounds to 50", k64.get(), 49.6f, 0.496, 0, 0, 32 * 40},
      {"knob above 100 is held at the last frame", k64.get(), 150, 1.5, 0, 0, 63 * 40},
      {"knob below 0 is held at the first", k64.get(), -5, -0.05, 0, 0, 0},
      {"endless, below its start wraps", endless.get(), 0, 0, 0.5f, -0.25f, 54 * 10},
      {"endless, at its end", endless.get(), 100, 1, 0.5f, -0.25f, 18 * 10},
      {"endless, at the strip's start", endless.get(), 50, 0.5, 0.5f, -0.25f, 0},
      {"endless, past the last frame is the first", endless.get(), 0, 0, 0.999f, 0, 0},
      {"vertical slider at 0: the bottom", vslider.get(), 0, 0, 0, 0, 105},
      {"vertical slider at 100: the top", vslider.get(), 100, 1, 0, 0, 5},
      {"vertical slider at 50", vslider.get(), 50, 0.5, 0, 0, 55},
      {"horizontal slider at 25", hslider.get(), 25, 0.25, 0, 0, 20},
      {"bar graph empty", bar.get(), 0, 0, 0, 0, 0},
      {"bar graph half", bar.get(), 50, 0.5, 0, 0, 50},
      {"bar graph at 99: nine segments", bar.get(), 99, 0.99, 0, 0, 90},
      {"bar graph full", bar.get(), 100, 1, 0, 0, 100},
  };
  // The endless rows fit (normalised × 0.5 − 0.25) × 72 wrapped into 0 to 71: at 0 that is −18,
  // which wraps to frame 54 and offset 540. The vertical slider runs from 105 at 0 to 5 at 100, so
  // 50 gives 55. The bar lights whole 10-pixel segments, so 99 lights 90.
  for (const Case& c : cases)
    EXPECT_EQ(bitmapPosition(*c.b, c.value, c.normalised, c.turns, c.phase), c.position) << c.what;
}

// Four frames step 0, 33, 66, 100 and wrap back to 0. A single frame has no other frame, so the
// value comes back unchanged.
TEST(BmpPosition, StepsThroughFramesAndWrapsWithoutEndlessLoops) {
  auto four = knob(4);
  EXPECT_EQ(nextStepValue(*four, 0), 33);
  EXPECT_EQ(nextStepValue(*four, 33), 66);
  EXPECT_EQ(nextStepValue(*four, 66), 100);
  EXPECT_EQ(nextStepValue(*four, 100), 0);
  auto one = knob(1);
  EXPECT_EQ(nextStepValue(*one, 0), 0);  // one frame: nothing to step to
  EXPECT_EQ(nextStepValue(*one, 70), 70);
}

// A control on a panel, bound to a parameter of its own.
struct Bench {
  // The parameter starts at 0, and the control finds its strip by the bitmap's name. The panel is
  // already open when the first event arrives.
  explicit Bench(CAnimBitmap* b, Rect at = Rect::fromSize(20, 20, 40, 40)) : param(PT_DOUBLE, "0") {
    ed.addBitmap(b);
    control = ed.place(new CMyBmpCtrl(b->name, new control_mapper_bmc_param(&param)), at);
    ed.open();
  }
  // Presses at the first point, moves through the rest and releases at the last, and every event
  // carries the same modifier flags. A single point makes a plain click.
  void drag(std::initializer_list<Point> points, unsigned flags = 0) {
    auto it = points.begin();
    ed.win().mouseDown(*it, platform::MouseButton::Left, flags);
    for (++it; it != points.end(); ++it) ed.win().mouseMove(*it, flags);
    ed.win().mouseUp(*(points.end() - 1), platform::MouseButton::Left, flags);
  }
  SkinnedEditor ed;
  FakeParam param;
  CMyBmpCtrl* control;
};

// The panel with one knob frame at a place, computed from the strip's pixels.
Image expectedKnob(platform::Size size, Rect at, int frame) {
  // The picture is built from stripColour rather than read from the bitmap, so a wrong frame or a
  // wrong offset shows up as differing pixels.
  Image want(size.width, size.height, kBackground);
  for (int y = 0; y < at.height(); ++y)
    for (int x = 0; x < at.width(); ++x) want.setPixel(at.left + x, at.top + y, paneltest::stripColour(x, y, frame).toPixel());
  return want;
}

TEST(BmpCtrl, KnobShowsTheFrameOfItsValue) {
  Bench b(paneltest::stripBitmap("knob", 40, 40, 8, BMK_KNOB, BMR_VERTICAL));
  const Rect at = Rect::fromSize(20, 20, 40, 40);
  for (const char* v : {"0", "5", "2.5", "10"}) {
    SCOPED_TRACE(v);
    b.param.setFromOutside(v);
    // The parameter's 0 to 10 shows as 0 to 100 on the control, and eight frames round half up
    // over seven steps. "2.5" gives (25 × 7 + 50) / 100 = 2, and "5" gives 4.
    const int frame = (static_cast<int>(std::lround(std::atof(v) * 10)) * 7 + 50) / 100;
    EXPECT_TRUE(paneltest::SamePicture(b.ed.render(), expectedKnob({240, 180}, at, frame), std::string("knob_") + v));
  }
}

TEST(BmpCtrl, SliderHandleIsDrawnAtItsPositionAndCutAtTheTop) {
  // The handle's travel starts above the control: at the top it sticks out and is cut.
  CAnimBitmap* s = paneltest::sliderBitmap("vs", 20, 60, 14, 10, false, -4, 40);
  Bench b(s, Rect::fromSize(30, 30, 20, 60));
  for (const char* v : {"0", "10"}) {
    SCOPED_TRACE(v);
    b.param.setFromOutside(v);
    // At "10" the handle's offset is −4, so the top four rows of the handle fall above the
    // control.
    const int pos = bitmapPosition(*s, std::atof(v) * 10, std::atof(v) / 10);
    Image want(240, 180, kBackground);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 20; ++x) want.setPixel(30 + x, 30 + y, Colour::rgb(20 + x % 50, 30 + y % 60, 90).toPixel());
    for (int y = 0; y < 10; ++y) {
      const int dy = pos + y;
      // Rows above the control are not drawn, so the expected picture keeps the background there.
      if (dy < 0) continue;
      // The 14-wide handle is centred in the 20-wide control: (20 − 14) / 2 = 3.
      for (int x = 0; x < 14; ++x) want.setPixel(30 + 3 + x, 30 + dy, Colour::rgb(250, 200 - (3 + x), 20 + 60 + y).toPixel());
    }
    EXPECT_TRUE(paneltest::SamePicture(b.ed.render(), want, std::string("vslider_") + v));
  }
}

TEST(BmpCtrl, BarGraphLightsItsLevelAndTakesNoPresses) {
  CAnimBitmap* bar = paneltest::barBitmap("bar", 10, 100, 9, 10, 1);
  Bench b(bar, Rect::fromSize(40, 40, 10, 100));
  for (const char* v : {"0", "3.4", "10"}) {
    SCOPED_TRACE(v);
    b.param.setFromOutside(v);
    // The lit height is counted in pixels from the bottom. Lit only in whole segments, "3.4" (34)
    // lights three segments, which is 30 rows.
    const int lit = bitmapPosition(*bar, std::atof(v) * 10, 0);
    Image want(240, 180, kBackground);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 10; ++x) {
        const Colour c = y >= 100 - lit ? Colour::rgb(40, 230, 60 + y % 100) : Colour::rgb(30, 40 + y % 100, 35);
        want.setPixel(40 + x, 40 + y, c.toPixel());
      }
    EXPECT_TRUE(paneltest::SamePicture(b.ed.render(), want, std::string("bar_") + v));
  }
  // A press on it reaches the panel behind.
  EXPECT_EQ(b.ed.panel()->findObjectAt({45, 90}), b.ed.panel());
}

// Each row builds a fresh control, starts it at 50 (at 100 for the toggle) and applies the action.
// Both the control and the parameter must then end at the expected value. Vertical drags add half
// a unit per pixel, or a tenth with Ctrl: up 10 gives 55, or 51 with Ctrl.
TEST(BmpCtrl, DragsClicksStepsAndKeysChangeTheValue) {
  struct Case {
    const char* what;
    int response;
    int frames;
    bool toggle;
    std::function<void(Bench&)> act;
    float expected;
  };
  const Point c{40, 40};  // the centre of the control at (20, 20, 60, 60)
  const Case cases[] = {
      {"up 10 pixels: +5", BMR_VERTICAL, 64, false, [&](Bench& b) { b.drag({c, {40, 35}, {40, 30}}); }, 55},
      {"up 10 with Ctrl: +1", BMR_VERTICAL, 64, false,
       [&](Bench& b) { b.drag({c, {40, 30}}, platform::kMkControl); }, 51},
      {"down 20: -10", BMR_VERTICAL, 64, false, [&](Bench& b) { b.drag({c, {40, 60}}); }, 40},
      {"right 10 on a horizontal one: +5", BMR_HORIZONTAL, 64, false, [&](Bench& b) { b.drag({c, {50, 40}}); }, 55},
      {"beyond the top: held at 100", BMR_VERTICAL, 64, false, [&](Bench& b) { b.drag({c, {40, -200}}); }, 100},
      {"a click on a momentary button springs back", BMR_CLICK, 2, false, [&](Bench& b) { b.drag({c}); }, 0},
      {"a toggle flips on a press", BMR_CLICK, 2, true, [&](Bench& b) { b.drag({c}); }, 0},
      {"a step press moves to the next frame", BMR_STEP, 4, false, [&](Bench& b) { b.drag({c}); }, 100},
      {"a step press on the last frame wraps", BMR_STEP, 4, false,
       [&](Bench& b) {
         // The first press moves from frame 2, where 50 lands on four frames, to the last frame
         // (100). The second press wraps to 0.
         b.drag({c});
         b.drag({c});
       },
       0},
      {"a one-frame step bitmap stays", BMR_STEP, 1, false, [&](Bench& b) { b.drag({c}); }, 50},
      {"Up adds one", BMR_VERTICAL, 64, false,
       [&](Bench& b) {
         b.drag({c});
         b.ed.win().keyDown(platform::kVkUp);
       },
       51},
      {"Left takes one", BMR_VERTICAL, 64, false,
       [&](Bench& b) {
         // The click without movement comes before the keys and leaves the value at 50. Left and
         // Down then take one each: 50 − 2 = 48.
         b.drag({c});
         b.ed.win().keyDown(platform::kVkLeft);
         b.ed.win().keyDown(platform::kVkDown);
       },
       48},
      {"Space on a momentary button presses and releases", BMR_CLICK, 2, false,
       [&](Bench& b) {
         b.drag({c});
         b.ed.win().keyDown(platform::kVkSpace, ' ');
         EXPECT_EQ(b.control->value(), 100);
         b.ed.win().keyUp(platform::kVkSpace);
       },
       0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Bench b(paneltest::stripBitmap("ctl", 40, 40, k.frames, BMK_KNOB, k.response));
    b.control->toggle = k.toggle;
    // The toggle starts on, so the one press that turns it off shows the flip.
    b.param.setFromOutside(k.toggle ? "10" : "5");
    k.act(b);
    EXPECT_NEAR(b.control->value(), k.expected, 0.01);
    // The parameter's normalised value × 100 must match what the control shows.
    EXPECT_NEAR(b.param.getValueNormalised() * 100, k.expected, 0.01);
  }
}

// While held, the momentary button shows 100 and writes the parameter's top, 10, and on release it
// returns to 0. Once VF_DISABLED is set, a press and release add no writes, so only the first two
// remain.
TEST(BmpCtrl, MomentaryButtonShowsPressedWhileHeldAndDisabledOnesIgnorePresses) {
  Bench b(paneltest::stripBitmap("btn", 40, 40, 2, BMK_KNOB, BMR_CLICK));
  b.ed.win().mouseDown({40, 40});
  EXPECT_EQ(b.control->value(), 100);
  EXPECT_EQ(b.param.getValueText(), formatFixed(10.0));
  b.ed.win().mouseUp({40, 40});
  EXPECT_EQ(b.control->value(), 0);
  b.control->flags |= VF_DISABLED;
  b.ed.win().mouseDown({40, 40});
  b.ed.win().mouseUp({40, 40});
  EXPECT_EQ(b.control->value(), 0);
  EXPECT_EQ(b.param.writes.size(), 2u);
}

// From 20, the quarter turn around the centre should add about π/2 × 20 ≈ 31.4, or 20 per radian.
TEST(BmpCtrl, RotaryKnobTurnsWhenCircledAndMovesLinearlyNearItsCentreLine) {
  Bench b(paneltest::stripBitmap("rot", 40, 40, 64, BMK_KNOB, BMR_ROTARY));
  b.param.setFromOutside("2");
  // A quarter turn clockwise on a circle twice the knob's radius (far enough to turn at full rate).
  std::vector<Point> arc;
  for (int i = 0; i <= 30; ++i) {
    // The points lie on a 40-pixel circle around (40, 40) and run from (80, 40) to (40, 80). Since
    // y grows downwards, that sweep is clockwise.
    const double a = i * (3.14159265358979 / 2) / 30;
    arc.push_back({40 + static_cast<int>(std::lround(40 * std::cos(a))), 40 + static_cast<int>(std::lround(40 * std::sin(a)))});
  }
  b.ed.win().mouseDown({59, 40});  // on the knob's right edge, then out along the circle
  for (const Point& p : arc) b.ed.win().mouseMove(p);
  b.ed.win().mouseUp(arc.back());
  EXPECT_NEAR(b.control->value() - 20, 3.14159265 / 2 * 20, 1.5);
  // Straight up along the centre line: one per pixel.
  b.param.setFromOutside("5");
  // Along the vertical centre line the knob moves linearly: 15 pixels up from 50 give 65.
  b.drag({{40, 50}, {40, 45}, {40, 40}, {40, 35}});
  EXPECT_NEAR(b.control->value(), 65, 0.01);
}

// A drag presents a frame at once. A value set from outside only marks the control's rectangle as
// damaged, and the next render shows frame 32, where 50 lands on 64 frames.
TEST(BmpCtrl, DragsDrawAtOnceWhileOutsideChangesWaitForThePaint) {
  Bench b(paneltest::stripBitmap("knob", 40, 40, 64, BMK_KNOB, BMR_VERTICAL));
  b.ed.render();
  // Clearing the presented frames after the first render leaves the check below seeing only what
  // the drag caused.
  b.ed.win().presented.clear();
  b.ed.win().mouseDown({40, 40});
  b.ed.win().mouseMove({40, 20});
  EXPECT_FALSE(b.ed.win().presented.empty()) << "a drag is shown at once";
  b.ed.win().mouseUp({40, 20});
  b.ed.win().presented.clear();
  b.param.setFromOutside("5");
  EXPECT_TRUE(b.ed.win().presented.empty()) << "host automation only invalidates";
  ASSERT_FALSE(b.ed.win().damage().empty());
  EXPECT_TRUE(b.ed.win().damage().front().containsRect(Rect::fromSize(20, 20, 40, 40)));
  EXPECT_TRUE(paneltest::SamePicture(b.ed.render(), expectedKnob({240, 180}, Rect::fromSize(20, 20, 40, 40), 32), "after"));
}

// A setFromOutside call on another thread neither presents nor records damage. Only idle on the
// window's thread picks the change up and paints frame 63, where 100 lands.
TEST(BmpCtrl, ChangesFromAnotherThreadAreOnlyRecordedAndPaintedByTheWindowsThread) {
  Bench b(paneltest::stripBitmap("knob", 40, 40, 64, BMK_KNOB, BMR_VERTICAL));
  b.ed.render();
  b.ed.win().presented.clear();
  std::thread host([&] { b.param.setFromOutside("10"); });
  host.join();
  EXPECT_TRUE(b.ed.win().presented.empty());
  EXPECT_TRUE(b.ed.win().damage().empty()) << "damage from another thread waits for the window's own turn";
  b.ed.win().idle();
  EXPECT_FALSE(b.ed.win().presented.empty());
  EXPECT_TRUE(paneltest::SamePicture(b.ed.win().image(), expectedKnob({240, 180}, Rect::fromSize(20, 20, 40, 40), 63), "threaded"));
}

}  // namespace
}  // namespace px
