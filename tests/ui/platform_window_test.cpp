// The window layer through the offscreen backend: painting of damaged areas, child windows, mouse and key
// routing, capture, focus, timers, menus, tool tips and the message overlay.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/platform/offscreen_window.h"

namespace px::platform {
namespace {

// Default paint colour for a Recorder; Panel overrides it for both of its recorders so that every
// pixel check can tell them apart.
const Colour kWhite = Colour::rgb(255, 255, 255);

// Records what a window is told and paints itself in one colour.
struct Recorder : WindowListener {
  explicit Recorder(Colour c = kWhite) : colour(c) {}
  void onPaint(Canvas& c, const Rect& area) override {
    painted.push_back(area);
    c.fillRect(area, colour);
  }
  // Logs the position in this listener's coordinates, with " dbl" appended so that tests can
  // compare whole logs and still see the double-click flag. Taking capture on press needs `owner`,
  // which Panel sets for both recorders.
  void onMouseDown(const MouseEvent& e) override {
    log.push_back("down " + pt(e.pos) + (e.doubleClick ? " dbl" : ""));
    last = e;
    if (captureOnDown) owner->setCapture();
  }
  // Releases capture on every release it receives while holding it, so a drag begun through
  // `captureOnDown` ends here. The mouse test relies on this when its last move goes back to the
  // window underneath.
  void onMouseUp(const MouseEvent& e) override {
    log.push_back("up " + pt(e.pos));
    last = e;
    if (owner && owner->hasCapture()) owner->releaseCapture();
  }
  void onMouseMove(const MouseEvent& e) override {
    log.push_back("move " + pt(e.pos));
    last = e;
  }
  // Wheel events are only logged and leave `last` untouched, so `last` still holds the previous
  // button or move event.
  void onMouseWheel(const MouseEvent& e) override { log.push_back("wheel " + std::to_string(e.wheelDelta)); }
  void onKeyDown(const KeyEvent& e) override { keys.push_back(e); }
  void onKeyUp(const KeyEvent& e) override { keys.push_back(e); }
  void onChar(const KeyEvent& e) override { chars += static_cast<char>(e.character); }
  void onFocusChanged(bool f) override { log.push_back(f ? "focus" : "unfocus"); }
  void onCaptureLost() override { log.push_back("capture lost"); }
  void onTimer(int id) override { timers.push_back(id); }
  // Splits at x 50 in this window's coordinates. For example, the pointer at (55, 30) in the panel
  // is (5, 10) in the child, so the child answers `tipLeft`.
  std::string toolTipText(Point p) override { return p.x < 50 ? tipLeft : tipRight; }
  static std::string pt(Point p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

  // Read on every paint, so changing it and then invalidating repaints in the new colour (the
  // idle-handler test does this).
  Colour colour;
  // The window this listener belongs to. It is null until set, and onMouseUp checks it before use.
  Window* owner = nullptr;
  bool captureOnDown = false;
  std::vector<Rect> painted;
  std::vector<std::string> log;
  // Holds both key-down and key-up events in arrival order. Character events go to `chars`
  // instead.
  std::vector<KeyEvent> keys;
  std::string chars;
  std::vector<int> timers;
  std::string tipLeft, tipRight;
  // The most recent down, up or move event. The modifier and double-click tests read their flags
  // from here.
  MouseEvent last;
};

// A 200 x 100 top window with one child covering {50, 20, 90, 60}, a 40 x 40 square, so top
// coordinates map to child ones by subtracting (50, 20).
struct Panel {
  Panel() : win(Size{200, 100}) {
    top.owner = &win;
    win.setListener(&top);
    // Destroying the returned pointer removes the child from the top window, as the
    // move/hide/destroy test shows by resetting it.
    child = win.createChild({50, 20, 90, 60}, &inner);
    inner.owner = child.get();
  }
  // The recorders are declared before the windows, so they are built before and destroyed after
  // them. Every listener therefore outlives the windows that call it.
  Recorder top{Colour::rgb(200, 200, 200)};
  Recorder inner{Colour::rgb(255, 0, 0)};
  OffscreenWindow win;
  std::unique_ptr<Window> child;
};

TEST(Window, PaintsChildrenAboveTheirParentAndOnlyDamagedAreas) {
  Panel p;
  p.win.render();
  EXPECT_EQ(p.win.image().colourAt(10, 10), Colour::rgb(200, 200, 200));
  EXPECT_EQ(p.win.image().colourAt(50, 20), Colour::rgb(255, 0, 0));
  EXPECT_EQ(p.win.image().colourAt(89, 59), Colour::rgb(255, 0, 0));
  EXPECT_EQ(p.win.image().colourAt(90, 60), Colour::rgb(200, 200, 200));

  p.top.painted.clear();
  p.inner.painted.clear();
  p.win.presented.clear();
  p.win.invalidate({0, 0, 10, 10});
  // Child coordinates: {5,5,8,8} plus the child's offset (50, 20) gives {55,25,58,28} in the top
  // window.
  p.child->invalidate({5, 5, 8, 8});
  p.win.render();
  // Damaged rectangles are presented separately and in invalidation order, not merged into one
  // bounding box.
  EXPECT_EQ(p.win.presented, (std::vector<Rect>{{0, 0, 10, 10}, {55, 25, 58, 28}}));
  // The parent repaints the child's damaged area too, before the child paints over it, which is
  // how children end up above their parent.
  EXPECT_EQ(p.top.painted, (std::vector<Rect>{{0, 0, 10, 10}, {55, 25, 58, 28}}));
  EXPECT_EQ(p.inner.painted, (std::vector<Rect>{{5, 5, 8, 8}}));  // child coordinates

  // Nothing damaged: nothing painted or shown.
  p.win.presented.clear();
  p.win.render();
  EXPECT_TRUE(p.win.presented.empty());
}

TEST(Window, MovingHidingAndDestroyingChildrenRepaintsWhatTheyCovered) {
  Panel p;
  p.win.render();
  // Moving the child must damage both its old and its new area: (60, 30) returns to panel grey
  // while (5, 5) turns red.
  p.child->setRect({0, 0, 10, 10});
  p.win.render();
  EXPECT_EQ(p.win.image().colourAt(60, 30), Colour::rgb(200, 200, 200));
  EXPECT_EQ(p.win.image().colourAt(5, 5), Colour::rgb(255, 0, 0));
  p.child->setVisible(false);
  p.win.render();
  EXPECT_EQ(p.win.image().colourAt(5, 5), Colour::rgb(200, 200, 200));
  p.child->setVisible(true);
  p.win.render();
  EXPECT_EQ(p.win.image().colourAt(5, 5), Colour::rgb(255, 0, 0));
  p.child.reset();
  p.win.render();
  EXPECT_EQ(p.win.image().colourAt(5, 5), Colour::rgb(200, 200, 200));
}

TEST(Window, GrandchildrenAreClippedToTheirParent) {
  Panel p;
  Recorder deep(Colour::rgb(0, 0, 255));
  // Only the part inside the child's 40 x 40 survives. Its offset is 50+30, 20+30 = (80, 50), so
  // it shows from x 80 to 90 and y 50 to 60. Hence (95, 55) and (85, 65) are outside it and panel
  // grey.
  auto gc = p.child->createChild({30, 30, 80, 80}, &deep);  // runs past the child's 40 x 40
  p.win.render();
  EXPECT_EQ(p.win.image().colourAt(85, 55), Colour::rgb(0, 0, 255));
  EXPECT_EQ(p.win.image().colourAt(95, 55), Colour::rgb(200, 200, 200));
  EXPECT_EQ(p.win.image().colourAt(85, 65), Colour::rgb(200, 200, 200));
  EXPECT_EQ(gc->offsetInTop(), (Point{80, 50}));
  // Hit testing returns the deepest visible window under the point, not the direct child.
  EXPECT_EQ(p.win.windowAt({85, 55}), gc.get());
}

TEST(Window, MouseGoesToTheWindowUnderItOrToTheCapture) {
  Panel p;
  p.inner.captureOnDown = true;
  p.win.mouseMove({10, 10});
  // (60, 30) lies on the child and arrives there as (10, 10). The child takes capture on this
  // press.
  p.win.mouseDown({60, 30});
  // With capture held, (150, 90) is delivered to the child as (150-50, 90-20) = (100, 70).
  p.win.mouseMove({150, 90});  // far outside the child: still the child's, in its coordinates
  p.win.mouseUp({150, 90});
  p.win.mouseMove({151, 90});  // capture released: back to the window underneath
  EXPECT_EQ(p.top.log, (std::vector<std::string>{"move 10,10", "move 151,90"}));
  EXPECT_EQ(p.inner.log, (std::vector<std::string>{"down 10,10", "move 100,70", "up 100,70"}));
  EXPECT_EQ(p.win.captureWindow(), nullptr);
}

TEST(Window, ButtonsAndModifiersTravelInKeyFlags) {
  Panel p;
  // The modifier passed here joins the held-button bit in keyFlags, and isKeyDown reports both
  // while they are down.
  p.win.mouseDown({5, 5}, MouseButton::Left, kMkShift);
  EXPECT_EQ(p.top.last.keyFlags, kMkLButton | kMkShift);
  EXPECT_EQ(p.top.last.button, MouseButton::Left);
  EXPECT_TRUE(p.win.isKeyDown(kVkShift));
  EXPECT_TRUE(p.win.isKeyDown(kVkLButton));
  // No modifier is passed on this call, so only the still-held left button shows in keyFlags.
  p.win.mouseMove({6, 6});
  EXPECT_EQ(p.top.last.keyFlags, kMkLButton);
  p.win.mouseUp({6, 6});
  EXPECT_EQ(p.top.last.keyFlags, 0u);
  p.win.mouseDown({5, 5}, MouseButton::Right);
  EXPECT_EQ(p.top.last.button, MouseButton::Right);
  EXPECT_EQ(p.top.last.keyFlags, kMkRButton);
  p.win.wheel({5, 5}, -120);
  EXPECT_EQ(p.top.log.back(), "wheel -120");
}

TEST(Window, DoubleClicksNeedTheSameButtonSoonAndNearby) {
  struct Case {
    int waitMs;
    Point second;
    MouseButton button;
    bool dbl;
  };
  // Each case starts from a fresh panel. A second press 4 across and 3 down still counts as a
  // double click, while 5 across does not; 600 ms is too late, and a different button never pairs.
  const Case cases[] = {{100, {10, 10}, MouseButton::Left, true},   {100, {14, 13}, MouseButton::Left, true},
                        {100, {15, 10}, MouseButton::Left, false},  {600, {10, 10}, MouseButton::Left, false},
                        {100, {10, 10}, MouseButton::Right, false}};
  for (const Case& c : cases) {
    Panel p;
    p.win.click({10, 10});
    p.win.advance(c.waitMs);
    p.win.mouseDown(c.second, c.button);
    EXPECT_EQ(p.top.last.doubleClick, c.dbl) << c.waitMs << " " << c.second.x;
  }
  // A third quick click starts a new pair.
  Panel p;
  p.win.click({10, 10});
  p.win.click({10, 10});
  p.win.click({10, 10});
  // The second press is marked as a double click, and the third is not, because a completed pair
  // does not chain into the next press.
  EXPECT_EQ(p.top.log, (std::vector<std::string>{"move 10,10", "down 10,10", "up 10,10", "down 10,10 dbl",
                                                  "up 10,10", "down 10,10", "up 10,10"}));
}

TEST(Window, KeysGoToTheFocusWindowWithTheRepeatBit) {
  Panel p;
  p.win.keyDown(kVkA, 'a', 30);
  // With no focus window set, keys go to the top window.
  ASSERT_EQ(p.top.keys.size(), 1u);  // no focus yet: the top window
  p.child->setFocus();
  EXPECT_TRUE(p.child->hasFocus());
  p.win.keyDown(kVkA, 'a', 30);  // held: a repeat
  p.win.keyUp(kVkA, 30);
  p.win.keyDown(kVkReturn, '\r', 28);
  ASSERT_EQ(p.inner.keys.size(), 3u);
  EXPECT_EQ(p.inner.keys[0].virtualKey, kVkA);
  EXPECT_EQ(p.inner.keys[0].flags, 30u | kKeyWasDown);
  // A release carries both the was-down and the up bits along with the low bits.
  EXPECT_EQ(p.inner.keys[1].flags, 30u | kKeyWasDown | kKeyUp);
  EXPECT_EQ(p.inner.keys[2].flags, 28u);
  EXPECT_EQ(p.inner.chars, "a\r");
  // The top window got the character from the first press only. Releases produce no characters.
  EXPECT_EQ(p.top.chars, "a");
  p.win.keyDown(kVkMenu);
  // F1 pressed while the menu key is held carries kKeyAltDown in its flags.
  p.win.keyDown(kVkF1);
  EXPECT_EQ(p.inner.keys.back().flags & kKeyAltDown, kKeyAltDown);
}

TEST(Window, FocusChangesAreAnnouncedAndSurviveDeactivation) {
  Panel p;
  Recorder other;
  auto second = p.win.createChild({0, 0, 10, 10}, &other);
  p.child->setFocus();
  second->setFocus();
  // Moving focus announces "unfocus" to the old window before the new one hears "focus".
  EXPECT_EQ(p.inner.log, (std::vector<std::string>{"focus", "unfocus"}));
  EXPECT_EQ(other.log, (std::vector<std::string>{"focus"}));
  p.win.setFocused(false);  // the host took the keyboard
  EXPECT_EQ(p.win.focusWindow(), nullptr);
  // Reactivation gives focus back to the window that had it and announces it again.
  p.win.setFocused(true);
  EXPECT_EQ(p.win.focusWindow(), second.get());
  EXPECT_EQ(other.log, (std::vector<std::string>{"focus", "unfocus", "focus"}));
}

TEST(Window, DestroyingAWindowForgetsItsFocusCaptureAndTimers) {
  Panel p;
  p.child->setFocus();
  p.child->setCapture();
  p.child->setTimer(7, 10);
  p.child.reset();
  EXPECT_EQ(p.win.focusWindow(), nullptr);
  EXPECT_EQ(p.win.captureWindow(), nullptr);
  p.win.advance(100);
  // Time has passed the child's 10 ms period, so idle would fire the timer if destroying the child
  // had not removed it.
  p.win.idle();  // a timer of the dead window would call a dead listener here
  p.win.mouseMove({60, 30});
  p.win.keyDown(kVkA, 'a');
  EXPECT_EQ(p.top.keys.size(), 1u);
  // Without capture or focus, the move reaches the top window in its own coordinates and the key
  // goes to the top window.
  EXPECT_EQ(p.top.log.back(), "move 60,30");
}

TEST(Window, ChildrenOutliveTheirTopWindowHarmlessly) {
  Recorder r;
  std::unique_ptr<Window> child;
  {
    OffscreenWindow w(Size{50, 50});
    child = w.createChild({0, 0, 10, 10}, &r);
  }
  // Once the top window is gone, the child's top() is null, and the later calls on it must not
  // take effect, so setFocus leaves hasFocus false.
  EXPECT_EQ(child->top(), nullptr);
  child->invalidate();
  child->setFocus();
  child->setTimer(1, 5);
  EXPECT_FALSE(child->hasFocus());
}

TEST(Window, TimersFireFromIdleWithoutCatchingUp) {
  Panel p;
  p.child->setTimer(1, 100);
  p.win.setTimer(2, 30);
  // At 50 ms only the top window's 30 ms timer is due. The child's 100 ms timer fires after 50+60
  // = 110 ms.
  p.win.advance(50);
  p.win.idle();
  EXPECT_TRUE(p.inner.timers.empty());
  EXPECT_EQ(p.top.timers, (std::vector<int>{2}));
  p.win.advance(60);
  p.win.idle();
  EXPECT_EQ(p.inner.timers, (std::vector<int>{1}));
  // A period missed many times over still yields a single call on the next idle.
  p.win.advance(1000);  // the host stalled: one tick, not ten
  p.win.idle();
  EXPECT_EQ(p.inner.timers, (std::vector<int>{1, 1}));
  p.child->killTimer(1);
  // The period counts from this call, so 99 ms later nothing has fired yet.
  p.child->setTimer(1, 100);  // setting again restarts the period
  p.win.advance(99);
  p.win.idle();
  EXPECT_EQ(p.inner.timers.size(), 2u);
  p.child->killTimer(1);
  p.win.advance(500);
  p.win.idle();
  EXPECT_EQ(p.inner.timers.size(), 2u);
}

TEST(Window, TheIdleHandlerRunsEachTurnAndItsDamageIsPaintedInTheSameTurn) {
  Panel p;
  p.win.render();
  int turns = 0;
  // The handler runs on every idle call, and the damage it makes is painted before idle returns,
  // which leaves damage() empty.
  p.win.setIdleHandler([&] {
    ++turns;
    p.inner.colour = Colour::rgb(0, 0, 255);
    p.child->invalidate();
  });
  p.win.idle();
  p.win.idle();
  EXPECT_EQ(turns, 2);
  EXPECT_EQ(p.win.image().colourAt(60, 30), Colour::rgb(0, 0, 255));
  EXPECT_TRUE(p.win.damage().empty());
}

// ---------------------------------------------------------------------------------------------- menus

struct MenuFixture : Panel {
  MenuFixture() {
    menu.addItem(101, "&First");
    menu.addItem(102, "Second\tCtrl+S", kMenuChecked);
    menu.addSeparator();
    menu.addItem(103, "Disabled", kMenuDisabled);
    // Items sit at indices 0 First, 1 Second (checked), 2 separator, 3 Disabled and 4 More, which
    // the tests use with itemRect and centre.
    PopupMenu& sub = menu.addSubMenu("More");
    sub.addItem(201, "Inner A");
    sub.addItem(202, "Inner B");
  }
  // The callback receives the chosen id, or 0 when the menu is cancelled.
  void open(Point at = {20, 20}) {
    win.trackPopupMenu(menu, at, [this](int id) { results.push_back(id); });
  }
  // Returns the centre of an item in screen coordinates. Tests that never set a screen origin pass
  // it straight to the mouse calls.
  Point centre(std::size_t level, int item) {
    const Rect r = win.menu()->itemRect(level, item);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  PopupMenu menu;
  std::vector<int> results;
};

TEST(Menu, ClickChoosesAnItemAndClosesTheMenu) {
  MenuFixture f;
  f.win.setScreenOrigin({300, 200});  // the menu lives in screen coordinates
  f.open();
  ASSERT_TRUE(f.win.menuOpen());
  ASSERT_EQ(f.win.popups().size(), 1u);
  // The screen origin (300, 200) plus the opening point (20, 20) gives (320, 220).
  EXPECT_EQ(f.win.popups()[0]->screenRect().topLeft(), (Point{320, 220}));
  // The item centre is in screen coordinates, so the origin is subtracted before the mouse calls,
  // which take window coordinates.
  const Point item = f.centre(0, 1) - Point{300, 200};
  f.win.mouseMove(item);
  f.win.mouseDown(item);
  f.win.mouseUp(item);
  EXPECT_EQ(f.results, (std::vector<int>{102}));
  EXPECT_FALSE(f.win.menuOpen());
  EXPECT_TRUE(f.win.popups().empty());
  EXPECT_TRUE(f.top.log.empty());  // the panel saw none of it
}

TEST(Menu, DisabledItemsSeparatorsAndTheOpeningReleaseChooseNothing) {
  MenuFixture f;
  f.open();
  // A release at the opening point, with no move, chooses nothing and keeps the menu open.
  f.win.mouseUp({20, 20});  // the release of the click that opened it, unmoved
  f.win.click(f.centre(0, 3));  // disabled
  f.win.click(f.centre(0, 2));  // separator
  EXPECT_TRUE(f.results.empty());
  EXPECT_TRUE(f.win.menuOpen());
  // A click outside every menu level cancels the menu, and the callback gets 0.
  f.win.click({190, 95});  // outside: cancelled
  EXPECT_EQ(f.results, (std::vector<int>{0}));
  EXPECT_FALSE(f.win.menuOpen());
}

TEST(Menu, SubMenusOpenOnHoverAndCloseWhenLeftForAnotherItem) {
  MenuFixture f;
  f.open();
  f.win.mouseMove(f.centre(0, 4));
  ASSERT_EQ(f.win.menu()->levels().size(), 2u);
  const Rect parentItem = f.win.menu()->itemRect(0, 4);
  // The sub-menu opens beside its parent item, overlapping it by at most 4 pixels.
  EXPECT_GE(f.win.menu()->levels()[1].screenRect.left, parentItem.right - 4);
  // Hovering a different item of the parent level closes the sub-menu.
  f.win.mouseMove(f.centre(0, 0));
  EXPECT_EQ(f.win.menu()->levels().size(), 1u);
  f.win.mouseMove(f.centre(0, 4));
  f.win.click(f.centre(1, 1));
  EXPECT_EQ(f.results, (std::vector<int>{202}));
}

TEST(Menu, KeyboardMovesChoosesAndEscapes) {
  struct Case {
    std::vector<int> keys;
    int result;  // -1: still open
  };
  const Case cases[] = {
      {{kVkDown, kVkReturn}, 101},
      {{kVkDown, kVkDown, kVkReturn}, 102},
      {{kVkUp, kVkRight, kVkDown, kVkReturn}, 202},  // up wraps to the last item, the sub-menu
      {{kVkUp, kVkRight, kVkLeft, kVkEscape}, -1},    // left closes the sub-menu, escape then one level
      {{kVkEscape}, 0},
      {{kVkDown, kVkDown, kVkDown, kVkReturn}, -1},  // the disabled item (the separator is skipped)
  };
  for (const Case& c : cases) {
    MenuFixture f;
    f.open();
    for (int k : c.keys) f.win.keyDown(k);
    if (c.result < 0) {
      // For these cases the check accepts either nothing chosen or a cancel (0), so it only
      // asserts that no real item id was delivered.
      EXPECT_TRUE(f.results.empty() || f.results == std::vector<int>{0});
    } else {
      EXPECT_EQ(f.results, (std::vector<int>{c.result}));
    }
    // While a menu is open, keys are never passed on to the panel's listener.
    EXPECT_TRUE(f.top.keys.empty());
  }
}

TEST(Menu, OpeningTakesTheCaptureAndAStaleMenuIsCancelledFirst) {
  MenuFixture f;
  // Opening the menu must take capture away from the child and tell it through onCaptureLost.
  f.child->setCapture();
  f.open();
  EXPECT_EQ(f.inner.log, (std::vector<std::string>{"capture lost"}));
  EXPECT_EQ(f.win.captureWindow(), nullptr);
  // Opening a second menu first cancels the open one, delivering 0 to its callback.
  f.open({40, 40});
  EXPECT_EQ(f.results, (std::vector<int>{0}));
  // A callback may open the next menu at once.
  f.win.closeMenu();
  // Escape cancels this menu, and its callback immediately opens the fixture's menu, so a menu is
  // open afterwards.
  f.win.trackPopupMenu(f.menu, {5, 5}, [&](int) { f.open(); });
  f.win.keyDown(kVkEscape);
  EXPECT_TRUE(f.win.menuOpen());
}

TEST(Menu, DrawsHotCheckedAndDisabledItems) {
  MenuFixture f;
  f.open();
  f.win.mouseMove(f.centre(0, 0));
  const PopupSurface* s = f.win.popups().at(0);
  const Rect sr = s->screenRect();
  // Converts a screen rectangle into the popup image's own coordinates by subtracting the popup's
  // screen position.
  auto local = [&](const Rect& r) { return r.offset(-sr.left, -sr.top); };
  Image img = const_cast<PopupSurface*>(s)->image();
  auto count = [&](const Rect& r, auto pred) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += pred(img.colourAt(x, y));
    return n;
  };
  const Rect hot = local(f.win.menu()->itemRect(0, 0));
  EXPECT_GT(count(hot, [](Colour c) { return c == sysColour(SysColour::Highlight); }), hot.width() * hot.height() / 2);
  const Rect checked = local(f.win.menu()->itemRect(0, 1));
  // The leftmost 20 pixels of the checked item must hold dark pixels (red below 100). The same
  // strip of the unchecked, disabled item must hold none.
  const Rect checkArea{checked.left, checked.top, checked.left + 20, checked.bottom};
  EXPECT_GT(count(checkArea, [](Colour c) { return c.r < 100; }), 5);
  const Rect unchecked = local(f.win.menu()->itemRect(0, 3));
  EXPECT_EQ(count({unchecked.left, unchecked.top, unchecked.left + 20, unchecked.bottom},
                  [](Colour c) { return c.r < 100; }),
            0);
  // Disabled text is grey, never black.
  EXPECT_EQ(count(unchecked, [](Colour c) { return c.r < 60 && c.g < 60 && c.b < 60; }), 0);
  // The disabled item's text is drawn, because some pixels are darker than 200 in red, yet none is
  // nearly black.
  EXPECT_GT(count(unchecked, [](Colour c) { return c.r < 200; }), 5);
  // The snapshot shows the menu over the panel.
  Image snap = f.win.snapshot();
  // The snapshot composites the popup over the panel, so the hot item's colour appears at the
  // popup's screen position plus the item's local offset.
  EXPECT_EQ(snap.colourAt(sr.left + hot.left + 2, sr.top + hot.top + 2), sysColour(SysColour::Highlight));
}

TEST(Menu, StaysOnTheScreen) {
  MenuFixture f;
  f.win.setScreenBounds({0, 0, 220, 120});
  // Opened at (190, 90), the menu would run past the 220 x 120 screen, so it has to be moved back
  // inside it.
  f.open({190, 90});
  const Rect r = f.win.popups().at(0)->screenRect();
  EXPECT_LE(r.right, 220);
  EXPECT_GE(r.top, 0);
  EXPECT_LE(r.bottom, 120);
}

// ------------------------------------------------------------------------------------------- tool tips

TEST(ToolTip, ShowsAfterTheDelayAndFollowsTheTextUnderThePointer) {
  Panel p;
  p.inner.tipLeft = "left half";
  p.inner.tipRight = "right half";
  // (55, 30) is (5, 10) in the child, so the left tip applies. Nothing shows after 400 ms, but it
  // does after 600 ms.
  p.win.mouseMove({55, 30});
  p.win.advance(400);
  p.win.idle();
  EXPECT_FALSE(p.win.toolTipShowing());
  p.win.advance(200);
  p.win.idle();
  ASSERT_TRUE(p.win.toolTipShowing());
  EXPECT_EQ(p.win.toolTipText(), "left half");
  // The tip sits at (55, 50), 20 pixels below the pointer position.
  EXPECT_EQ(p.win.toolTipSurface()->screenRect().topLeft(), (Point{55, 50}));
  // Text is still "left half", so the tip stays up without a new delay.
  p.win.mouseMove({56, 31});  // same text: stays
  EXPECT_TRUE(p.win.toolTipShowing());
  p.win.mouseMove({20, 30});  // the top window has no tip
  EXPECT_FALSE(p.win.toolTipShowing());
  p.win.advance(600);
  p.win.idle();
  EXPECT_FALSE(p.win.toolTipShowing());
  // A press hides it and keeps it away until the pointer moves.
  p.win.mouseMove({55, 30});
  p.win.advance(600);
  p.win.idle();
  ASSERT_TRUE(p.win.toolTipShowing());
  // After a press, the tip stays hidden through further idle time, and leaving the window does not
  // bring it back.
  p.win.mouseDown({55, 30});
  p.win.mouseUp({55, 30});
  p.win.advance(600);
  p.win.idle();
  EXPECT_FALSE(p.win.toolTipShowing());
  p.win.pointerLeft();
  p.win.advance(600);
  p.win.idle();
  EXPECT_FALSE(p.win.toolTipShowing());
}

// ------------------------------------------------------------------------------------- message overlay

TEST(MessageOverlay, ShowsMessagesInArrivalOrderAndBlocksThePanel) {
  Panel p;
  p.win.render();
  const Colour before = p.win.image().colourAt(5, 5);
  p.win.showMessage("First message");
  p.win.showMessage("Second message");
  // Two messages queue up. Only the first is shown, and the panel beneath is drawn darker.
  p.win.render();
  const Colour dimmed = p.win.image().colourAt(5, 5);
  EXPECT_LT(dimmed.r, before.r);
  EXPECT_EQ(p.win.messages().current(), "First message");

  // While a message is up, clicks and keys are consumed and reach neither listener.
  p.win.click({60, 30});  // on the child, outside the box's button: swallowed
  p.win.keyDown(kVkA, 'a');
  EXPECT_TRUE(p.inner.log.empty());
  EXPECT_TRUE(p.top.keys.empty());

  const Rect ok = p.win.messages().layout(p.win.size()).okButton;
  const Point okCentre{(ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2};
  p.win.mouseDown(okCentre);
  // Pressing on OK and releasing elsewhere dismisses nothing, so both messages stay pending.
  p.win.mouseUp({0, 0});  // released away from OK: nothing
  EXPECT_EQ(p.win.messages().pending(), 2u);
  p.win.click(okCentre);
  EXPECT_EQ(p.win.messages().current(), "Second message");
  // Return dismisses the last message, and the next render restores the panel's original pixel.
  p.win.keyDown(kVkReturn, '\r');
  EXPECT_FALSE(p.win.messages().active());
  p.win.render();
  EXPECT_EQ(p.win.image().colourAt(5, 5), before);
  p.win.click({60, 30});
  EXPECT_FALSE(p.inner.log.empty());
}

TEST(MessageOverlay, WaitsForADragToEnd) {
  Panel p;
  p.inner.captureOnDown = true;
  // The child takes capture on this press, at child coordinates (10, 10).
  p.win.mouseDown({60, 30});
  p.win.showMessage("Arrived during a drag");
  // The overlay waits for the drag to end: the move and release still reach the captured child as
  // (70-50, 40-20) = (20, 20).
  p.win.mouseMove({70, 40});
  p.win.mouseUp({70, 40});
  EXPECT_EQ(p.inner.log, (std::vector<std::string>{"down 10,10", "move 20,20", "up 20,20"}));
  // Once the drag is over, the overlay is active and swallows this click, so the log stays at
  // three entries.
  p.win.click({60, 30});
  EXPECT_EQ(p.inner.log.size(), 3u);
}

}  // namespace
}  // namespace px::platform
