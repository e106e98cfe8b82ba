// The visual object tree: painting order and clip boxes, hit testing, mouse routing and capture, focus
// traversal and the keyboard sink, context menus, immediate redraw, layouts, notifications, the About box,
// and the clearing of every pointer to a destroyed object.
#include <gtest/gtest.h>

#include <algorithm>

#include "document/doc_objects.h"
#include "document/document.h"
#include "document/panel_objects.h"
#include "visual_tree_support.h"

namespace px {
namespace {

using platform::Colour;
using platform::MouseButton;
using platform::Point;
using platform::Rect;
using testing::Box;
using testing::Editor;
using testing::Log;
using testing::ownedBox;

const Colour kRed = Colour::rgb(255, 0, 0);
const Colour kBlue = Colour::rgb(0, 0, 255);
const Colour kGreen = Colour::rgb(0, 200, 0);
const Colour kWhite = Colour::rgb(255, 255, 255);

// Matches whole entries only and ignores their order and position.
bool logged(const Log& log, const std::string& entry) { return std::find(log.begin(), log.end(), entry) != log.end(); }

// -------------------------------------------------------------------------------------------- iterators

TEST(VisualIterators, ListOperationsKeepTheCursorSensible) {
  Log log;
  Box a("a", kRed, {}, &log), b("b", kRed, {}, &log), c("c", kRed, {}, &log), d("d", kRed, {}, &log);
  VisualList list;
  it_visual_ob_list it(list);
  it.insertBack(&a);
  it.insertBack(&b);
  it.insertFront(&c);  // c a b
  auto names = [&] {
    std::string s;
    it_visual_ob_list w(list);
    for (w.first(); !w.isDone(); w.next()) s += static_cast<Box*>(w.currentItem())->name;
    return s;
  };
  EXPECT_EQ(names(), "cab");
  ASSERT_TRUE(it.find(&a));
  // The list is now c d a b, and the cursor stays on a.
  it.insertBeforeCurrent(&d);  // c d a b, still on a
  EXPECT_EQ(it.currentItem(), &a);
  // Removing returns the removed object and moves the cursor to the next one.
  EXPECT_EQ(it.removeCurrent(), &a);  // now on b
  EXPECT_EQ(it.currentItem(), &b);
  EXPECT_EQ(names(), "cdb");
  std::string backwards;
  for (it.last(); !it.isDone(); it.previous()) backwards += static_cast<Box*>(it.currentItem())->name;
  EXPECT_EQ(backwards, "bdc");
  EXPECT_FALSE(it.find(&a));

  // Tagged: only the children of one tab; -1 walks them all.
  list[0].tag = 1;
  // After the removal the list is c d b, so indexes 0 and 2 are c and b; d keeps its untagged
  // value.
  list[2].tag = 1;
  it_visual_ob_list_tagged tab1(list, 1);
  std::string t;
  for (tab1.first(); !tab1.isDone(); tab1.next()) t += static_cast<Box*>(tab1.currentItem())->name;
  EXPECT_EQ(t, "cb");
  // A tagged iterator cannot find d, which lacks tag 1, even though d is in the list.
  EXPECT_FALSE(tab1.find(&d));
  // Inserting through a tagged iterator stamps that tag on the new entry.
  tab1.insertBack(&a);
  EXPECT_EQ(list.back().tag, 1);

  CVisualOb* slot = nullptr;
  // A single-slot iterator over one pointer: an empty slot reads as done at once.
  it_visual_ob_single single(slot);
  single.first();
  EXPECT_TRUE(single.isDone());
  // With nothing current, inserting before the current entry leaves the slot empty; only
  // insertBack fills it.
  single.insertBeforeCurrent(&a);
  EXPECT_EQ(slot, nullptr);
  single.insertBack(&a);
  single.first();
  EXPECT_EQ(single.currentItem(), &a);
  // Removing the only entry writes null back into the slot.
  EXPECT_EQ(single.removeCurrent(), &a);
  EXPECT_EQ(slot, nullptr);
}

// --------------------------------------------------------------------------------------------- painting

TEST(VisualTree, HigherLayersAndTheFrontOfTheListDrawOnTopAndAreHitFirst) {
  Editor e;
  // A goes to the front and B to the back; they overlap from 40 to 60, so (50, 50) lies in both
  // and (80, 80) in B alone.
  Box* a = e.add("A", kRed, {10, 10, 60, 60}, true);
  Box* b = e.add("B", kBlue, {40, 40, 90, 90});  // behind A in the list
  e.open();
  EXPECT_EQ(e.win.image().colourAt(50, 50), kRed);
  EXPECT_EQ(e.panel->findObjectAt({50, 50}), a);
  EXPECT_EQ(e.win.image().colourAt(80, 80), kBlue);

  b->bringToFront();  // equal layers: B goes in front of A
  e.win.render();
  EXPECT_EQ(e.win.image().colourAt(50, 50), kBlue);
  EXPECT_EQ(e.panel->findObjectAt({50, 50}), b);

  Box* c = e.add("C", kGreen, {45, 45, 55, 55});
  c->layer = 200;
  c->bringToFront();
  // Layer outranks list order: A is brought to the front after C, yet C still covers (50, 50).
  // (42, 42) is outside C, which starts at 45, so the front box A shows there.
  a->bringToFront();  // layer 100 stays below the layer-200 box
  e.win.render();
  EXPECT_EQ(e.win.image().colourAt(50, 50), kGreen);
  EXPECT_EQ(e.win.image().colourAt(42, 42), kRed);
  EXPECT_EQ(e.panel->findObjectAt({50, 50}), c);
}

TEST(VisualTree, OnlyChildrenMeetingTheClipBoxAreDrawn) {
  Editor e;
  e.add("A", kRed, {0, 0, 20, 20});
  e.add("B", kBlue, {100, 100, 120, 120});
  e.open();
  // The dirty rectangle 5..15 meets A at 0..20 but not B at 100..120, so only A's draw is logged,
  // and exactly that rectangle is presented.
  e.view.invalidateRect({5, 5, 15, 15});
  e.win.render();
  EXPECT_TRUE(logged(e.log, "A draw"));
  EXPECT_FALSE(logged(e.log, "B draw"));
  EXPECT_EQ(e.win.presented.back(), (Rect{5, 5, 15, 15}));
}

TEST(VisualTree, NestedObjectsDrawAndConvertThroughTheirParents) {
  Editor e;
  auto* group = new GroupLoose();
  group->flags |= VF_OWNED;
  e.panel->addChild(group);
  Box* inner = ownedBox("I", kGreen, {10, 10, 20, 20}, &e.log);
  group->addChild(inner);
  // The group sits at 50,50 and its child at 10..20 inside it, so the child covers window pixels
  // 60..70 and 59,59 shows the white background.
  group->setRect({50, 50, 100, 100});
  e.open();
  EXPECT_EQ(e.win.image().colourAt(60, 60), kGreen);
  EXPECT_EQ(e.win.image().colourAt(59, 59), kWhite);
  EXPECT_EQ(inner->convertPoint({1, 2}, &e.view), (Point{61, 62}));
  EXPECT_EQ(e.view.convertPoint({61, 62}, inner), (Point{1, 2}));
  // toRoot adds the screen origin: 300 + 50 + 10 = 360 and 400 + 50 + 10 = 460. convertPoint does
  // not change, because both ends shift by the same origin.
  e.win.setScreenOrigin({300, 400});  // screen coordinates cancel out
  EXPECT_EQ(inner->toRoot({0, 0}), (Point{360, 460}));
  EXPECT_EQ(inner->convertPoint({1, 2}, &e.view), (Point{61, 62}));
}

// ------------------------------------------------------------------------------------------ hit testing

TEST(VisualTree, HitTestingFollowsTheFlags) {
  Editor e;
  Box* behind = e.add("behind", kBlue, {0, 0, 100, 100});
  auto* group = new GroupLoose();  // hit only through its children
  group->flags |= VF_OWNED;
  e.panel->addChild(group, true);
  Box* member = ownedBox("member", kRed, {0, 0, 10, 10}, &e.log);
  group->addChild(member);
  group->setRect({20, 20, 80, 80});
  Box* editOnly = e.add("editOnly", kGreen, {120, 0, 140, 20}, true);
  editOnly->flags |= VF_EDIT_MODE_ONLY;
  e.open();

  struct Case {
    Point p;
    CVisualOb* expected;
  };
  const Case cases[] = {
      {{25, 25}, member},        // through the group to its child
      {{60, 60}, behind},        // the group but none of its children: the object behind it
      {{130, 10}, e.panel},      // hit only in edit mode
      {{150, 140}, e.panel},     // nothing there: the panel root
      {{-5, 10}, &e.view},       // outside everything: the view itself
  };
  // The streamed point names the failing case.
  for (const Case& c : cases) EXPECT_EQ(e.view.findObjectAt(c.p), c.expected) << c.p.x << "," << c.p.y;
  // Edit mode on the panel root is what makes VF_EDIT_MODE_ONLY objects hittable.
  e.panel->editMode = true;
  EXPECT_EQ(e.view.findObjectAt({130, 10}), editOnly);
  EXPECT_FALSE(group->hitTest({-1, 5}));
}

// ------------------------------------------------------------------------------------------------ mouse

TEST(VisualTree, PressesGoToTheObjectUnderThePointerAndMovesOnlyToTheCaptureOwner) {
  Editor e;
  Box* knob = e.add("K", kRed, {30, 30, 60, 60});
  knob->capturesOnPress = true;
  Box* other = e.add("O", kBlue, {100, 30, 130, 60});
  e.open();

  // Knob spans 30..60, so the press at 35,40 logs 5,10, and the move to 120,45 logs 90,15 relative
  // to the knob although it is over the other box.
  e.win.mouseMove({35, 35});  // no capture: reaches no visual object
  e.win.mouseDown({35, 40});
  e.win.mouseMove({120, 45});  // over the other box, still the knob's
  e.win.mouseUp({120, 45});
  e.win.mouseMove({110, 40});
  EXPECT_EQ(e.log, (Log{"K down 5,10", "K move 90,15", "K up 90,15"}));
  // The knob's release handler dropped the capture.
  EXPECT_EQ(e.view.uiState().captureOwner, nullptr);
  // The other box spans 100..130, so 110,40 is 10,10 in its own coordinates. It does not capture,
  // so its release is never delivered.
  e.win.click({110, 40});
  EXPECT_TRUE(logged(e.log, "O down 10,10"));
  EXPECT_FALSE(logged(e.log, "O up 10,10"));  // a release without capture reaches nobody
  (void)other;
}

TEST(VisualTree, RightClickDuringADragOpensNoMenu) {
  Editor e;
  Box* knob = e.add("K", kRed, {30, 30, 60, 60});
  knob->capturesOnPress = true;
  knob->menuIds = {34930};
  e.open();
  e.win.mouseDown({35, 35});
  // The left button still holds the knob's capture, so this right press and release must not open
  // a menu.
  e.win.mouseDown({35, 35}, MouseButton::Right);
  e.win.mouseUp({35, 35}, MouseButton::Right);
  EXPECT_FALSE(e.win.menuOpen());
  e.win.mouseUp({35, 35});
  // Once the left button is released, the same right-click opens the knob's one-item menu.
  e.win.click({35, 35}, MouseButton::Right);
  EXPECT_TRUE(e.win.menuOpen());
}

// ------------------------------------------------------------------------------------------ context menu

TEST(VisualTree, ContextMenuCommandsReachTheTargetAtTheMenuPoint) {
  Editor e;
  Box* box = e.add("B", kRed, {20, 30, 80, 90});
  box->menuIds = {34930, 34931};
  e.open();
  // The box starts at 20,30, so the click at 25,40 is the menu point 5,10. The right-click also
  // gives the box the focus.
  e.win.click({25, 40}, MouseButton::Right);
  ASSERT_TRUE(e.win.menuOpen());
  EXPECT_TRUE(logged(e.log, "B menu 5,10"));
  EXPECT_EQ(e.view.uiState().menuTarget, box);
  EXPECT_EQ(e.view.uiState().focusOwner, box);
  // itemRect(0, 1) is the second item on the first menu level; clicking 3 px inside it chooses
  // command 34931.
  const Rect item = e.win.menu()->itemRect(0, 1);
  e.win.click({item.left + 3, item.top + 3});
  // The command carries the point where the menu was opened, not where the item was clicked, and
  // the menu target is cleared afterwards.
  EXPECT_EQ(e.log.back(), "B command 34931 5,10");
  EXPECT_EQ(e.view.uiState().menuTarget, nullptr);
}

TEST(VisualTree, ContextMenuOfEmptySpaceIsThePanelRootsAbout) {
  CPatchoriaDocVST doc;
  doc.settings.aboutText = "My Synth by Me";
  CContainer top;
  top.document = &doc;
  Editor e({200, 150}, &top);
  e.open();
  // 150,120 lies on no box, so the panel root builds the menu.
  e.win.click({150, 120}, MouseButton::Right);
  ASSERT_TRUE(e.win.menuOpen());
  ASSERT_EQ(e.win.menu()->levels()[0].menu->items().size(), 1u);
  EXPECT_EQ(e.win.menu()->levels()[0].menu->items()[0].text, "About...");
  EXPECT_EQ(e.win.menu()->levels()[0].menu->items()[0].id, ID_ABOUT);
  const Rect item = e.win.menu()->itemRect(0, 0);
  e.win.click({item.left + 3, item.top + 3});
  ASSERT_TRUE(e.win.messages().active());
  // The message is the About text, a blank line, then the program name and version.
  EXPECT_EQ(e.win.messages().current(), "My Synth by Me\n\nPatchoria V1.000");

  // Without an About text there is neither item nor box.
  doc.settings.aboutText.clear();
  // Return is sent while the box is showing, before the About text is emptied and the next
  // right-click is tried.
  e.win.keyDown(platform::kVkReturn);
  e.win.click({150, 120}, MouseButton::Right);
  EXPECT_FALSE(e.win.menuOpen());
}

TEST(VisualTree, TwoQuickPressesOnThePanelOpenTheAboutBox) {
  CPatchoriaDocVST doc;
  doc.settings.aboutText = "About this patch";
  CContainer top;
  top.document = &doc;
  struct Case {
    int gapMs;
    bool shown;
  };
  // Gaps of 150 and 200 ms count as a double press and 250 ms does not, so the limit lies between
  // 200 and 250. Each case builds a new editor over the same document.
  for (const Case& c : {Case{150, true}, Case{200, true}, Case{250, false}}) {
    Editor e({200, 150}, &top);
    e.open();
    e.win.click({10, 10});
    e.win.advance(c.gapMs);
    e.win.click({12, 12});
    EXPECT_EQ(e.win.messages().active(), c.shown) << c.gapMs;
  }
}

// ------------------------------------------------------------------------------------ focus and keyboard

TEST(VisualTree, TabWalksTheTabOrderAndWraps) {
  Editor e;
  Box* a = e.add("A", kRed, {0, 0, 10, 10});
  Box* b = e.add("B", kRed, {20, 0, 30, 10});
  Box* c = e.add("C", kRed, {40, 0, 50, 10});
  Box* out = e.add("X", kRed, {60, 0, 70, 10});
  a->tabIndex = 3;
  b->tabIndex = 1;
  c->tabIndex = 2;
  // A tab index of -1 takes X out of the order, so the walk is B(1), C(2), A(3).
  out->tabIndex = -1;
  e.open();
  b->setFocus();
  auto focus = [&] { return e.view.uiState().focusOwner; };
  e.win.keyDown(platform::kVkTab, '\t');
  EXPECT_EQ(focus(), c);
  // Return moves the focus forward like Tab.
  e.win.keyDown(platform::kVkReturn, '\r');
  EXPECT_EQ(focus(), a);
  e.win.keyDown(platform::kVkTab, '\t');  // wraps to the smallest tab index
  EXPECT_EQ(focus(), b);
  e.win.keyDown(platform::kVkShift);
  e.win.keyDown(platform::kVkTab, '\t');  // Shift+Tab from the first wraps to the last
  EXPECT_EQ(focus(), a);
  e.win.keyDown(platform::kVkTab, '\t');
  EXPECT_EQ(focus(), c);
  e.win.keyUp(platform::kVkShift);
  // At least one Tab's character reached B while B held the focus.
  EXPECT_TRUE(logged(e.log, "B char 9"));  // the character went to the object that had the focus
}

TEST(VisualTree, FocusEntersGroupsAtTheirFirstMemberAndLeavesThroughTheParent) {
  Editor e;
  Box* before = e.add("before", kRed, {0, 0, 10, 10});
  Box* after = e.add("after", kRed, {0, 20, 10, 30});
  auto* group = new CGroup();
  group->flags |= VF_OWNED;
  e.panel->addChild(group);
  Box* g1 = ownedBox("g1", kRed, {}, &e.log);
  Box* g2 = ownedBox("g2", kRed, {}, &e.log);
  // addChildAt takes a row and a column: g1 at column 0, g2 at column 1, added in reverse order to
  // show that the cell, not the order of insertion, decides which member comes first.
  group->addChildAt(g2, 0, 1);
  group->addChildAt(g1, 0, 0);
  before->tabIndex = 1;
  group->tabIndex = 2;
  after->tabIndex = 3;
  g1->tabIndex = 1;
  g2->tabIndex = 2;
  e.open();
  before->setFocus();
  auto focus = [&] { return e.view.uiState().focusOwner; };
  before->moveFocus(true);
  EXPECT_EQ(focus(), g1);
  g1->moveFocus(true);
  EXPECT_EQ(focus(), g2);
  g2->moveFocus(true);  // the group's last: on to the group's next sibling
  EXPECT_EQ(focus(), after);
  after->moveFocus(false);  // back into the group without Shift: the group picks its first member
  EXPECT_EQ(focus(), g1);
  after->setFocus();
  e.win.keyDown(platform::kVkShift);
  e.win.keyDown(platform::kVkTab, '\t');  // Shift+Tab: the group picks its last member
  EXPECT_EQ(focus(), g2);
}

TEST(VisualTree, KeysGoToTheFocusOwnerAndOnToTheKeyboardSink) {
  Editor e;
  Box* keyboard = e.add("KB", kRed, {0, 0, 10, 10});
  Box* edit = e.add("ED", kRed, {20, 0, 30, 10});
  e.open();
  e.win.keyDown(platform::kVkA, 'a');  // no sink, no focus: nobody
  EXPECT_TRUE(e.log.empty());
  keyboard->becomeKeyboardSink();
  // With no focus owner the sink alone gets the key; kVkA + 1 is key code 66.
  e.win.keyDown(platform::kVkA + 1, 'b');  // no focus: the sink alone
  EXPECT_EQ(e.log, (Log{"KB key 66"}));
  e.log.clear();
  // The drawn object with the focus sees the press first and passes it on (a Box uses no key).
  edit->setFocus();
  e.win.keyDown(platform::kVkA + 2, 'c');
  // The order is the focus owner's key, then the sink's key, then the character 'c' (99) to the
  // focus owner.
  EXPECT_EQ(e.log, (Log{"ED key 67", "KB key 67", "ED char 99"}));
}

// ----------------------------------------------------------------------------------- immediate redraw

TEST(VisualTree, RedrawChildPaintsAndShowsAtOnce) {
  Editor e;
  Box* box = e.add("B", kRed, {10, 10, 30, 30});
  e.open();
  // Emptied so that only what redrawChild presents is checked, with no render call in between.
  e.win.presented.clear();
  box->colour = kBlue;
  // Only the box's own rectangle is repainted and presented.
  box->redrawChild(box);  // travels up to the window object
  EXPECT_EQ(e.win.image().colourAt(15, 15), kBlue);
  ASSERT_FALSE(e.win.presented.empty());
  EXPECT_EQ(e.win.presented.back(), (Rect{10, 10, 30, 30}));
  // Before the window exists nothing happens.
  CTopWndOb lonely;
  Box* b2 = new Box("L", kRed, {0, 0, 5, 5}, &e.log);
  lonely.setRootChild(b2);
  b2->redrawChild(b2);
  b2->repaint();
  // The unowned box is detached before it is deleted, so the lonely root holds no pointer to it
  // when it goes out of scope.
  lonely.setRootChild(nullptr);
  delete b2;
}

// A window object inside the panel, as native controls are: its own window, painted and clicked apart.
struct Pad : CWndOb {
  explicit Pad(Log* l) : log(l) {}
  // Paints its whole client area green, whatever area is asked for.
  void windowPaint(platform::Canvas& c, const Rect& area) override { c.fillRect(getClientRect(), kGreen); }
  platform::Size getPreferredSize() override { return {40, 30}; }  // a loose group sizes it so
  // Receives the press in its own window's coordinates.
  void windowMouseDown(const platform::MouseEvent& e) override {
    log->push_back("pad down " + testing::pointText(e.pos.x, e.pos.y));
  }
  Log* log;
};

TEST(VisualTree, NestedWindowObjectsHaveTheirOwnWindowsThatFollowMoves) {
  Editor e;
  auto* group = new GroupLoose();
  group->flags |= VF_OWNED;
  group->setRect({10, 10, 150, 150});
  e.panel->addChild(group);
  auto* pad = new Pad(&e.log);
  pad->flags |= VF_OWNED;
  // In group coordinates; the group is at 10,10, so its native window lands at 30,30..70,60.
  pad->rect = {20, 20, 60, 50};
  group->addChild(pad);
  e.open();
  ASSERT_NE(pad->nativeWindow(), nullptr);
  EXPECT_EQ(pad->nativeWindow()->rect(), (Rect{30, 30, 70, 60}));
  EXPECT_EQ(e.win.image().colourAt(35, 35), kGreen);
  // 40,45 lies in the pad's window, 10,15 from its corner; the pad's client rectangle starts at
  // 0,0 whatever its position in the group.
  e.win.click({40, 45});
  EXPECT_EQ(e.log, (Log{"pad down 10,15"}));
  EXPECT_EQ(pad->getClientRect(), (Rect{0, 0, 40, 30}));

  // Moving the group by 40 moves the native window from 30..70 to 70..110, and the old spot at
  // 35,35 repaints white.
  group->setRect({50, 10, 190, 150});  // the group moves: the window inside goes along
  e.win.render();
  EXPECT_EQ(pad->nativeWindow()->rect(), (Rect{70, 30, 110, 60}));
  EXPECT_EQ(e.win.image().colourAt(35, 35), kWhite);
  EXPECT_EQ(e.win.image().colourAt(75, 35), kGreen);
  pad->setRect({0, 0, 10, 10});
  // A pad rectangle of 0..10 plus the group's 50,10 gives 50,10..60,20.
  EXPECT_EQ(pad->nativeWindow()->rect(), (Rect{50, 10, 60, 20}));

  e.view.closeWindow();  // the pad (owned) goes with its window
  e.win.render();
  // After closing, no child window remains and the pad's old area shows white.
  EXPECT_TRUE(e.win.children().empty());
  EXPECT_EQ(e.win.image().colourAt(55, 15), kWhite);
}

// ----------------------------------------------------------------------------------- opening and closing

TEST(VisualTree, ClosingDeletesOwnedObjectsAndKeepsTheOthers) {
  Editor e;
  bool ownedGone = false, keptGone = false;
  auto* holder = new GroupLoose();  // not owned: survives closing
  // The owned panel is swapped for an unowned loose group, so closing has something that must
  // survive. The view lets go of the panel before the panel is deleted.
  e.view.setRootChild(nullptr);
  delete e.panel;
  e.panel = nullptr;
  e.view.setRootChild(holder);
  Box* owned = new Box("owned", kRed, {0, 0, 10, 10}, &e.log);
  owned->flags |= VF_OWNED;
  owned->destroyed = &ownedGone;
  Box* kept = new Box("kept", kRed, {20, 0, 30, 10}, &e.log);
  kept->destroyed = &keptGone;
  holder->addChild(owned);
  holder->addChild(kept);
  e.view.createWindow();
  EXPECT_TRUE(kept->isWindowCreated());
  // Closing deletes owned objects and only resets the state of unowned ones, so the kept box and
  // the holder report no window.
  e.view.closeWindow();
  EXPECT_TRUE(ownedGone);
  EXPECT_FALSE(keptGone);
  EXPECT_FALSE(kept->isWindowCreated());
  EXPECT_FALSE(holder->isWindowCreated());
  e.view.createWindow();  // reopening finds the kept object
  EXPECT_TRUE(kept->isWindowCreated());
  e.view.closeWindow();
  e.view.setRootChild(nullptr);
  // Deleting a group detaches its unowned children without deleting them.
  delete holder;  // lets go of the kept box
  EXPECT_FALSE(keptGone);
  EXPECT_EQ(kept->parent, nullptr);
  delete kept;
  EXPECT_TRUE(keptGone);
}

// ------------------------------------------------------------------------------------ pointer clearing

TEST(VisualTree, DestroyingAnObjectClearsEveryPointerToIt) {
  Editor e;
  Box* box = e.add("B", kRed, {10, 10, 50, 50});
  box->capturesOnPress = true;
  box->menuIds = {34930};
  e.open();
  box->becomeKeyboardSink();
  box->setFocus();
  e.win.mouseDown({20, 20});  // captured
  e.win.mouseUp({20, 20});
  e.win.click({20, 20}, MouseButton::Right);
  ASSERT_TRUE(e.win.menuOpen());
  // The left release dropped the capture, so it is taken again, making all four UiState pointers
  // name the box at once.
  box->setCapture();
  UiState& st = e.view.uiState();
  EXPECT_EQ(st.menuTarget, box);
  EXPECT_EQ(st.captureOwner, box);
  // Deleting the box must null capture, focus, sink and menu target in the view's shared state.
  delete box;
  EXPECT_EQ(st.captureOwner, nullptr);
  EXPECT_EQ(st.focusOwner, nullptr);
  EXPECT_EQ(st.keyboardSink, nullptr);
  EXPECT_EQ(st.menuTarget, nullptr);
  // The menu's choice, the keys and the moves that follow reach nothing and break nothing.
  const Rect item = e.win.menu()->itemRect(0, 0);
  e.log.clear();
  e.win.click({item.left + 2, item.top + 2});
  e.win.keyDown(platform::kVkA, 'a');
  e.win.mouseMove({30, 30});
  e.win.render();
  EXPECT_TRUE(e.log.empty());
  // With the box gone, its former area hits the panel root.
  EXPECT_EQ(e.panel->findObjectAt({20, 20}), e.panel);
}

TEST(VisualTree, DestroyingAGridMemberDropsItsCell) {
  Log log;
  CGroup group;
  Box* a = ownedBox("a", kRed, {}, &log);
  Box* b = ownedBox("b", kRed, {}, &log);
  a->preferred = {30, 10};
  b->preferred = {50, 20};
  group.addChildAt(a, 0, 0);
  group.addChildAt(b, 1, 0);
  // Each column adds 2 px and each row 4 px to its content: width 50 + 2 = 52, height 10 + 4 + 20
  // + 4 = 38.
  EXPECT_EQ(group.getPreferredSize(), (platform::Size{52, 38}));
  delete b;
  EXPECT_EQ(group.cells().size(), 1u);
  // Only row 0 remains: 30 + 2 by 10 + 4.
  EXPECT_EQ(group.getPreferredSize(), (platform::Size{32, 14}));
  // Lays out the grid with its one remaining cell.
  group.setRect({0, 0, 100, 100});
}

TEST(VisualTree, TwoEditorsKeepTheirOwnInterfaceState) {
  Editor one, two;
  Box* a = one.add("A", kRed, {0, 0, 20, 20});
  Box* b = two.add("B", kRed, {0, 0, 20, 20});
  a->capturesOnPress = b->capturesOnPress = true;
  one.open();
  two.open();
  a->setFocus();
  b->setFocus();
  EXPECT_EQ(one.view.uiState().focusOwner, a);
  EXPECT_EQ(two.view.uiState().focusOwner, b);
  a->becomeKeyboardSink();
  // The key goes to the second editor, whose state has no sink, so the first editor's sink sees
  // nothing.
  two.win.keyDown(platform::kVkA, 'a');
  EXPECT_TRUE(one.log.empty());
  one.win.mouseDown({5, 5});
  // The first editor's capture must not make the second editor's moves go to A, or set a capture
  // owner there.
  two.win.mouseMove({8, 8});  // the other editor's drag is not ours
  EXPECT_FALSE(logged(two.log, "B move 8,8"));
  EXPECT_FALSE(logged(one.log, "A move 8,8"));
  EXPECT_EQ(two.view.uiState().captureOwner, nullptr);
}

// ----------------------------------------------------------------------------------------------- layouts

TEST(VisualLayout, GridGivesExtraWidthOnlyToTheStretchingColumn) {
  Log log;
  CGroup group;
  Box* edit = ownedBox("edit", kRed, {}, &log);
  Box* spin = ownedBox("spin", kRed, {}, &log);
  edit->preferred = {40, 16};
  edit->flags |= VF_STRETCH_WIDTH;
  spin->preferred = {12, 20};
  group.addChildAt(edit, 0, 0);
  group.addChildAt(spin, 0, 1);
  // 40 + 2 + 12 + 2 = 56 wide; the row is as tall as the taller cell, 20, plus 4.
  EXPECT_EQ(group.getPreferredSize(), (platform::Size{56, 24}));
  group.setRect({0, 0, 100, 24});
  // The extra 44 px all go to the stretching column, 40 + 44 = 84. The 16-high edit is centred in
  // the 20-high row, (20 - 16) / 2 = 2. The spin starts after the 2 px column gap.
  EXPECT_EQ(edit->rect, (Rect{0, 2, 84, 18}));  // widened, centred in the row's height
  EXPECT_EQ(spin->rect, (Rect{86, 0, 98, 20}));
  // A rectangle smaller than preferred is replaced by the preferred size, and cells get their
  // preferred widths.
  group.setRect({0, 0, 30, 10});  // less than preferred: keeps the preferred size
  EXPECT_EQ(group.rect, (Rect{0, 0, 56, 24}));
  EXPECT_EQ(edit->rect, (Rect{0, 2, 40, 18}));
}

TEST(VisualLayout, GridCentresAndStretchesCellsInRows) {
  Log log;
  CGroup group;
  Box* wide = ownedBox("wide", kRed, {}, &log);
  Box* centred = ownedBox("centred", kRed, {}, &log);
  Box* tall = ownedBox("tall", kRed, {}, &log);
  wide->preferred = {60, 10};
  centred->preferred = {20, 10};
  centred->flags |= VF_CENTRE;
  tall->preferred = {10, 5};
  tall->flags |= VF_STRETCH_HEIGHT;
  group.addChildAt(wide, 0, 0);
  group.addChildAt(centred, 1, 0);
  group.addChildAt(tall, 1, 1);
  // Preferred is 60 + 2 + 10 + 2 = 74 by 10 + 4 + 10 + 4 = 28. The 12 extra rows go to row 1,
  // which holds the stretching cell, so row 1 is 22 high and starts at 10 + 4 = 14.
  group.setRect({5, 5, 5 + 74, 5 + 40});  // 12 more than preferred in height, to the stretching row
  EXPECT_EQ(centred->rect, (Rect{20, 20, 40, 30}));  // row 1 is 22 high: (22 - 10) / 2 below its top
  // Column 1 starts at 60 + 2 = 62; the stretching cell takes the whole 22-high row.
  EXPECT_EQ(tall->rect, (Rect{62, 14, 72, 14 + 22}));
  EXPECT_EQ(wide->rect, (Rect{0, 0, 60, 10}));
}

TEST(VisualLayout, GridDividingLinesAndLooseGroups) {
  Editor e;
  auto* group = new CGroup();
  group->flags |= VF_OWNED;
  group->horizontalLines = group->verticalLines = true;
  Box* a = ownedBox("a", kWhite, {}, &e.log);
  Box* b = ownedBox("b", kWhite, {}, &e.log);
  a->preferred = b->preferred = {20, 20};
  group->addChildAt(a, 0, 0);
  group->addChildAt(b, 1, 1);
  e.panel->addChild(group);
  e.open();
  // 20 + 2 + 20 + 2 by 20 + 4 + 20 + 4 is exactly the preferred 44 by 48. The rows' 4 px gap holds
  // y = 22, and the columns' 2 px gap holds x = 21.
  group->setRect({0, 0, 44, 48});
  e.win.render();
  const Colour line = Colour::fromColorRef(0xC8C8C8);
  EXPECT_EQ(e.win.image().colourAt(30, 22), line);  // between the rows
  EXPECT_EQ(e.win.image().colourAt(21, 35), line);  // between the columns
  EXPECT_EQ(e.win.image().colourAt(5, 5), kWhite);

  GroupLoose loose;
  Box* p = ownedBox("p", kRed, {30, 40, 31, 41}, &e.log);
  p->preferred = {15, 25};
  loose.addChild(p);
  // A loose group's preferred size reaches the farthest child placed at its preferred size: 30 +
  // 15 and 40 + 25.
  EXPECT_EQ(loose.getPreferredSize(), (platform::Size{45, 65}));
  loose.setRect({0, 0, 200, 200});
  // A loose group keeps each child's position and gives it its preferred size.
  EXPECT_EQ(p->rect, (Rect{30, 40, 45, 65}));
}

TEST(VisualLayout, BorderWrapsItsChildAndDrawsAFrameOutsideThePanelView) {
  for (int kind : {VIEW_STRUCTURE, VIEW_PANEL}) {
    Editor e;
    e.view.viewKind = kind;
    auto* border = new CBorder();
    border->flags |= VF_OWNED | VF_RESIZABLE;
    Log log;
    Box* inner = ownedBox("in", kRed, {}, &log);
    inner->preferred = {30, 20};
    border->addChild(inner);
    e.panel->addChild(border);
    // The border adds 3 px to each dimension of its child.
    EXPECT_EQ(border->getPreferredSize(), (platform::Size{33, 23}));
    border->setRect({10, 10, 20, 20});  // grows to the child
    // A rectangle smaller than preferred grows to 33 by 23 from the same top-left corner.
    EXPECT_EQ(border->rect, (Rect{10, 10, 43, 33}));
    EXPECT_EQ(inner->rect, (Rect{0, 0, 30, 20}));
    e.open();
    // 42,32 is the border's last pixel inside; the frame is drawn there only when the view is not
    // a panel view.
    const Colour corner = e.win.image().colourAt(42, 32);
    if (kind == VIEW_PANEL) EXPECT_EQ(corner, kWhite);
    else EXPECT_EQ(corner, Colour::fromColorRef(0xB4B4B4));
  }
}

// ------------------------------------------------------------------------------------------ notifications

TEST(VisualTree, DocumentNotificationsMoveAndRaiseTheObject) {
  Editor e;
  CContainer owner;
  auto* group = new CPanelBox2();
  auto* other = new CPanelBox2();
  owner.addChild(other);
  owner.addChild(group);  // group is first in the container's list
  Box* a = e.add("A", kRed, {0, 0, 20, 20}, true);
  Box* b = e.add("B", kBlue, {10, 10, 30, 30});
  b->doc = other;
  other->attach(b);
  e.open();
  other->rect = {50, 60, 70, 80};
  // Only a notification for this view's kind copies the document object's rectangle.
  other->notify(NT_MOVED, VIEW_STRUCTURE);  // another view's rectangle: ignored
  EXPECT_EQ(b->rect, (Rect{10, 10, 30, 30}));
  other->notify(NT_MOVED, VIEW_PANEL);
  EXPECT_EQ(b->rect, (Rect{50, 60, 70, 80}));
  group->notify(NT_MOVED, VIEW_PANEL);  // not B's document object
  EXPECT_EQ(b->rect, (Rect{50, 60, 70, 80}));

  b->rect = {10, 10, 30, 30};
  // To-front raises the document object in its container and the attached box in the panel, so B,
  // which was behind A, now wins at 15,15.
  other->notify(NT_TO_FRONT, 1);
  EXPECT_EQ(owner.children.front(), other);
  EXPECT_EQ(e.panel->findObjectAt({15, 15}), b);
  (void)a;
  // Detached before the test ends, so the document object keeps no pointer to the box once it is
  // deleted.
  other->detach(b);
}

// ---------------------------------------------------------------------------------------------- tool tips

TEST(VisualTree, ToolTipsComeFromObjectsThatHaveThem) {
  Editor e;
  Box* tipped = e.add("T", kRed, {0, 0, 40, 40});
  tipped->flags |= VF_TOOL_TIP;
  tipped->tip = "Cutoff : 440 Hz";
  Box* silent = e.add("S", kRed, {50, 0, 90, 40});
  silent->tip = "never shown";
  auto* group = new GroupLoose();
  group->flags |= VF_OWNED;
  group->setRect({100, 0, 150, 40});
  e.panel->addChild(group);
  Box* child = ownedBox("C", kRed, {0, 0, 30, 30}, &e.log);
  // The child has no text of its own and takes its parent's, and the loose group supplies none, so
  // its case expects an empty tip.
  child->flags |= VF_TOOL_TIP | VF_TIP_FROM_PARENT;
  group->addChild(child);
  e.open();
  struct Case {
    Point p;
    std::string text;
  };
  // S has a text but lacks VF_TOOL_TIP, so it shows nothing.
  for (const Case& c : {Case{{10, 10}, "Cutoff : 440 Hz"}, Case{{60, 10}, ""}, Case{{110, 10}, ""}}) {
    e.win.mouseMove(c.p);
    // The tip appears only after the pointer rests 600 ms and the window runs idle. Leaving the
    // window between cases resets it.
    e.win.advance(600);
    e.win.idle();
    EXPECT_EQ(e.win.toolTipText(), c.text) << c.p.x;
    e.win.pointerLeft();
  }
}

}  // namespace
}  // namespace px
