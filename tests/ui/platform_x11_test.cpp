// The X11 backend on a real (virtual) display: a stand-in host window, our child window inside it, pixels
// read back from the server, input driven by xdotool, and many opens and closes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ui/platform/offscreen_window.h"
#include "ui/platform/x11_window.h"
#include "support/plugin_files.h"
#include "support/x11_display.h"

// Last: Xlib's macros (None, True, Status...) would otherwise break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace px::platform {
namespace {

using px::testing::HostWindow;

// Paints a fixed picture and records the input it gets.
struct Scene : WindowListener {
  void onPaint(Canvas& c, const Rect& area) override {
    c.fillRect(area, Colour::rgb(40, 44, 52));
    c.fillRect({10, 10, 60, 40}, Colour::rgb(220, 30, 30));
    c.ellipse({70, 10, 120, 60}, Colour::rgb(30, 200, 90), nullptr);
    c.line({5, 100}, {190, 70}, Pen{Colour::rgb(255, 255, 0), 1, true});
    c.drawText("Cutoff 440 Hz", {10, 60, 190, 80}, Font{"Arial", 13}, Colour::rgb(255, 255, 255));
  }
  void onMouseDown(const MouseEvent& e) override {
    events.push_back(e);
    names.push_back("down");
    if (owner) owner->setCapture();
  }
  void onMouseUp(const MouseEvent& e) override {
    events.push_back(e);
    names.push_back("up");
    if (owner) owner->releaseCapture();
  }
  void onMouseMove(const MouseEvent& e) override {
    events.push_back(e);
    names.push_back("move");
  }
  void onMouseWheel(const MouseEvent& e) override {
    events.push_back(e);
    names.push_back("wheel");
  }
  void onKeyDown(const KeyEvent& e) override { keys.push_back(e); }
  void onKeyUp(const KeyEvent& e) override { ups.push_back(e); }
  void onChar(const KeyEvent& e) override { chars += static_cast<char>(e.character); }
  void onFocusChanged(bool f) override { focused = f; }
  Window* owner = nullptr;
  std::vector<MouseEvent> events;
  std::vector<std::string> names;
  std::vector<KeyEvent> keys;
  std::vector<KeyEvent> ups;
  std::string chars;
  bool focused = false;
};

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!px::testing::ensureTestDisplay(&why)) GTEST_SKIP() << "no X display for window tests: " << why;
    host = std::make_unique<HostWindow>();
    ASSERT_NE(host->dpy, nullptr);
  }
  // Lets the window run its idle turns until the condition holds (bounded, so a failure cannot hang).
  static bool pumpUntil(X11Window& w, const std::function<bool()>& done) {
    for (int i = 0; i < 600; ++i) {
      w.idle();
      if (done()) return true;
      usleep(5000);
    }
    return false;
  }
  std::string at(X11Window& w, Point p) {
    return "mousemove --sync --window " + std::to_string(w.windowId()) + " " + std::to_string(p.x) + " " +
           std::to_string(p.y);
  }
  std::unique_ptr<HostWindow> host;
};

TEST_F(X11Test, ShowsTheSamePixelsAsTheOffscreenRendering) {
  const Size size{200, 120};
  Scene scene;
  std::string err;
  auto win = X11Window::create(host->win, size, &err);
  ASSERT_TRUE(win) << err;
  win->setListener(&scene);
  win->invalidate();
  ASSERT_TRUE(pumpUntil(*win, [&] { return win->mapped() && win->damage().empty(); }));
  for (int i = 0; i < 5; ++i) win->idle();  // let the Expose after mapping be answered

  OffscreenWindow off(size);
  off.setListener(&scene);
  off.render();
  const Image shown = host->grab(win->windowId(), size);
  const ImageDiff d = compareImages(off.image(), shown, 1);
  EXPECT_TRUE(d.matches()) << d.pixelsOverTolerance << " pixels differ, first at " << d.firstOver.x << ","
                           << d.firstOver.y << ", max " << d.maxChannelDiff;
  // Our window sits at the host window's corner: the host sees the panel there too.
  const Image viaHost = host->grab(host->win, size);
  EXPECT_TRUE(compareImages(off.image(), viaHost, 1).matches());

  // A later change reaches the screen through its damaged rectangle only.
  struct Patch : WindowListener {
    void onPaint(Canvas& c, const Rect& a) override { c.fillRect(a, Colour::rgb(0, 0, 255)); }
  } patch;
  auto child = win->createChild({150, 90, 170, 110}, &patch);
  ASSERT_TRUE(pumpUntil(*win, [&] { return win->damage().empty(); }));
  const Image after = host->grab(win->windowId(), size);
  EXPECT_EQ(after.colourAt(160, 100), Colour::rgb(0, 0, 255));
  EXPECT_EQ(after.colourAt(15, 15), Colour::rgb(220, 30, 30));
}

TEST_F(X11Test, ClicksDragsAndWheelArriveWithCoordinatesAndButtons) {
  Scene scene;
  auto win = X11Window::create(host->win, {200, 120});
  ASSERT_TRUE(win);
  win->setListener(&scene);
  scene.owner = win.get();
  ASSERT_TRUE(pumpUntil(*win, [&] { return win->mapped(); }));

  ASSERT_TRUE(px::testing::runXdotool(at(*win, {30, 40}) + " click 1"));
  ASSERT_TRUE(pumpUntil(*win, [&] { return !scene.names.empty() && scene.names.back() == "up"; }));
  ASSERT_TRUE(px::testing::runXdotool(at(*win, {60, 70}) + " mousedown 1 " + at(*win, {90, 80}) + " mouseup 1"));
  ASSERT_TRUE(pumpUntil(*win, [&] { return std::count(scene.names.begin(), scene.names.end(), "up") == 2; }));
  ASSERT_TRUE(px::testing::runXdotool(at(*win, {100, 50}) + " click 3 click 4"));
  ASSERT_TRUE(pumpUntil(*win, [&] { return !scene.names.empty() && scene.names.back() == "wheel"; }));

  auto find = [&](const std::string& name, int nth) -> const MouseEvent* {
    for (std::size_t i = 0; i < scene.names.size(); ++i)
      if (scene.names[i] == name && nth-- == 0) return &scene.events[i];
    return nullptr;
  };
  const MouseEvent* d0 = find("down", 0);
  ASSERT_TRUE(d0);
  EXPECT_EQ(d0->pos, (Point{30, 40}));
  EXPECT_EQ(d0->button, MouseButton::Left);
  EXPECT_EQ(d0->keyFlags, kMkLButton);
  const MouseEvent* u0 = find("up", 0);
  ASSERT_TRUE(u0);
  EXPECT_EQ(u0->pos, (Point{30, 40}));
  EXPECT_EQ(u0->keyFlags, 0u);
  const MouseEvent* d1 = find("down", 1);
  ASSERT_TRUE(d1);
  EXPECT_EQ(d1->pos, (Point{60, 70}));
  // The drag: after the press, a move to (90, 80) with the left button held, then the release there (moves
  // queued behind a press are not merged with those before it).
  std::size_t pressAt = 0, draggedAt = 0;
  for (std::size_t i = 0, downs = 0; i < scene.names.size(); ++i) {
    if (scene.names[i] == "down" && downs++ == 1) pressAt = i;
    if (scene.names[i] == "move" && scene.events[i].pos == Point{90, 80} && (scene.events[i].keyFlags & kMkLButton))
      draggedAt = i;
  }
  EXPECT_GT(pressAt, 0u);
  EXPECT_GT(draggedAt, pressAt);
  const MouseEvent* u1 = find("up", 1);
  ASSERT_TRUE(u1);
  EXPECT_EQ(u1->pos, (Point{90, 80}));
  const MouseEvent* d2 = find("down", 2);
  ASSERT_TRUE(d2);
  EXPECT_EQ(d2->button, MouseButton::Right);
  EXPECT_EQ(d2->pos, (Point{100, 50}));
  EXPECT_EQ(find("wheel", 0)->wheelDelta, 120);
}

TEST_F(X11Test, KeysArriveAsWindowsVirtualKeysAndCharacters) {
  Scene scene;
  auto win = X11Window::create(host->win, {200, 120});
  ASSERT_TRUE(win);
  win->setListener(&scene);
  ASSERT_TRUE(pumpUntil(*win, [&] { return win->mapped(); }));
  win->setFocus();
  ASSERT_TRUE(pumpUntil(*win, [&] { return scene.focused; }));
  ASSERT_TRUE(px::testing::runXdotool("key a Return Left shift+Tab"));
  ASSERT_TRUE(pumpUntil(*win, [&] { return scene.keys.size() >= 5; }));
  std::vector<int> vks;
  for (const KeyEvent& k : scene.keys) vks.push_back(k.virtualKey);
  EXPECT_EQ(vks, (std::vector<int>{kVkA, kVkReturn, kVkLeft, kVkShift, kVkTab}));
  EXPECT_EQ(scene.chars, "a\r\t");
  EXPECT_EQ(scene.keys[2].flags & kKeyExtended, kKeyExtended);
  EXPECT_EQ(scene.keys[0].flags & (kKeyWasDown | kKeyUp), 0u);
  EXPECT_EQ(scene.keys[0].flags & 0xFF, 30u);  // the scan code of A

  // A held key repeats as presses with the repeat bit, and no releases in between.
  scene.keys.clear();
  scene.ups.clear();
  ASSERT_TRUE(px::testing::runXdotool("keydown b sleep 1 keyup b"));
  ASSERT_TRUE(pumpUntil(*win, [&] { return !scene.ups.empty(); }));
  ASSERT_GE(scene.keys.size(), 3u);
  ASSERT_EQ(scene.ups.size(), 1u);
  EXPECT_EQ(scene.ups[0].flags & (kKeyWasDown | kKeyUp), kKeyWasDown | kKeyUp);
  EXPECT_EQ(scene.keys[0].flags & kKeyWasDown, 0u);
  for (std::size_t i = 1; i < scene.keys.size(); ++i) {
    EXPECT_EQ(scene.keys[i].virtualKey, kVkA + 1);
    EXPECT_EQ(scene.keys[i].flags & kKeyWasDown, kKeyWasDown);
  }
  EXPECT_EQ(scene.chars.substr(3), std::string(scene.keys.size(), 'b'));
}

TEST_F(X11Test, MenuChoiceByClickOnItsPopupWindow) {
  Scene scene;
  auto win = X11Window::create(host->win, {200, 120});
  ASSERT_TRUE(win);
  win->setListener(&scene);
  ASSERT_TRUE(pumpUntil(*win, [&] { return win->mapped(); }));
  PopupMenu menu;
  menu.addItem(11, "One");
  menu.addItem(12, "Two");
  int chosen = -1;
  win->trackPopupMenu(menu, {20, 20}, [&](int id) { chosen = id; });
  ASSERT_TRUE(win->menuOpen());
  for (int i = 0; i < 10; ++i) win->idle();
  const Rect item = win->menu()->itemRect(0, 1);
  EXPECT_EQ(win->menu()->levels()[0].screenRect.topLeft(), (Point{60, 50}));  // host at (40, 30), menu at (20, 20)
  ASSERT_TRUE(px::testing::runXdotool("mousemove --sync " + std::to_string(item.left + 5) + " " +
                                      std::to_string(item.top + 5) + " click 1"));
  ASSERT_TRUE(pumpUntil(*win, [&] { return chosen != -1; }));
  EXPECT_EQ(chosen, 12);
  EXPECT_TRUE(scene.names.empty() || std::find(scene.names.begin(), scene.names.end(), "down") == scene.names.end());
  // With the menu gone the pointer is free again: clicks reach the panel.
  ASSERT_TRUE(px::testing::runXdotool(at(*win, {10, 10}) + " click 1"));
  ASSERT_TRUE(pumpUntil(*win, [&] { return !scene.names.empty() && scene.names.back() == "up"; }));
}

TEST_F(X11Test, OpeningAndClosingManyTimesLeavesNothingBehind) {
  Scene scene;
  const int before = pxtest::CountEntries("/proc/self/fd");
  for (int i = 0; i < 60; ++i) {
    auto win = X11Window::create(host->win, {160, 100});
    ASSERT_TRUE(win) << "open " << i;
    win->setListener(&scene);
    win->setTimer(1, 10);
    if (i % 3 == 0) {
      PopupMenu m;
      m.addItem(1, "x");
      win->trackPopupMenu(m, {5, 5}, nullptr);  // closed with the window, grab and all
    }
    for (int k = 0; k < 3; ++k) win->idle();
  }
  XSync(host->dpy, False);
  EXPECT_EQ(host->childCount(), 0);
  EXPECT_EQ(pxtest::CountEntries("/proc/self/fd"), before);
}

TEST_F(X11Test, SurvivesTheHostDestroyingItsWindowFirst) {
  Scene scene;
  auto win = X11Window::create(host->win, {160, 100});
  ASSERT_TRUE(win);
  win->setListener(&scene);
  ASSERT_TRUE(pumpUntil(*win, [&] { return win->mapped(); }));
  XDestroyWindow(host->dpy, host->win);
  XSync(host->dpy, False);
  host->win = 0;
  win->invalidate();
  win->setFocus();
  ASSERT_TRUE(pumpUntil(*win, [&] { return win->gone(); }));
  win->update();
  win.reset();  // must neither crash nor end the process through an X error

  std::string err;
  EXPECT_FALSE(X11Window::create(0x3fffff, {10, 10}, &err));  // no such window
  EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace px::platform

namespace px::platform {
namespace {

// The clipboard between two of our windows, each on its own display connection: the second asks the
// first, which owns the selection and answers in its idle turn.
TEST_F(X11Test, ClipboardTextTravelsBetweenWindowsThroughTheSelection) {
  std::string err;
  auto a = X11Window::create(host->win, {50, 50}, &err);
  ASSERT_TRUE(a) << err;
  auto b = X11Window::create(host->win, {50, 50}, &err);
  ASSERT_TRUE(b) << err;
  a->setClipboardText("Cutoff \xe9t\xe9");  // Windows-1252 in, Windows-1252 out
  std::vector<std::string> got;
  b->requestClipboardText([&](const std::string& t) { got.push_back(t); });
  for (int i = 0; i < 400 && got.empty(); ++i) {
    a->idle();
    b->idle();
    usleep(2000);
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "Cutoff \xe9t\xe9");
  // The owner answers its own requests at once.
  a->requestClipboardText([&](const std::string& t) { got.push_back(t); });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], got[0]);
  // A window destroyed before its answer gets none.
  a->setClipboardText("later");
  auto c = X11Window::create(host->win, {50, 50}, &err);
  ASSERT_TRUE(c) << err;
  bool answered = false;
  {
    auto child = c->createChild({0, 0, 10, 10}, nullptr);
    child->requestClipboardText([&](const std::string&) { answered = true; });
  }
  for (int i = 0; i < 50; ++i) {
    a->idle();
    c->idle();
    usleep(2000);
  }
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace px::platform
