// The panel's layout objects: group boxes drawn from the skin's "lines", tab boxes that show one tab's
// members at a time, sub-panels showing a sibling container's panel, free controls bound to module features,
// and the panel root following its container.
#include <gtest/gtest.h>

#include "document/control_binding_records.h"
#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/plugs.h"
#include "panel_support.h"
#include "ui/panel/control_frame.h"
#include "ui/panel/layout_windows.h"
#include "ui/panel/module_frame.h"
#include "ui/skins/skin_text.h"
#include "ui/widgets/bmp_ctrl2.h"

namespace px {
namespace {

using paneltest::kBackground;
using paneltest::SkinnedEditor;
using platform::Colour;
using platform::Point;
using platform::Rect;
using skinstest::Messages;

// Pixel (x, y) of the "lines" bitmap of the standard bitmaps.
Colour lines(int x, int y) { return Colour::rgb(x * 13, y * 13, 200); }

// A test panel like the faces tests' one, on a 400 × 300 editor with the standard bitmaps added
// before building.
struct Layout {
  Layout() { ed.addStandardBitmaps(); }
  void open() {
    root = ed.buildPanel();
    ed.open();
  }
  SkinnedEditor ed{{400, 300}};
  CPanelRoot* root = nullptr;
};

TEST(GroupBox, FrameCornersEdgesAndTitleGapComeFromTheLinesBitmap) {
  Layout l;
  auto* plain = DocCast<CPanelBox2>(l.ed.builder().addObject("Panel Group", l.ed.container()));
  plain->title = "";
  plain->rect = {20, 20, 220, 120};
  auto* titled = DocCast<CPanelBox2>(l.ed.builder().addObject("Panel Group", l.ed.container()));
  titled->title = "Filter";
  titled->rect = {20, 150, 220, 280};
  l.open();
  const platform::Image& img = l.ed.render();
  auto* w = dynamic_cast<CPanelBoxWnd*>(l.root->visualOf(plain));
  ASSERT_NE(w, nullptr);
  // frameRect is relative to the box, so the box's origin (20, 20) is added to get panel
  // coordinates.
  const Rect f = w->frameRect().offset(20, 20);
  const int quarter = categoryInfo(l.ed.skin(), "panel_group").getCharSize().height / 4;
  EXPECT_EQ(f, (Rect{24, 24 + quarter, 216, 116}));  // inset by (18 - 9) / 2, moved down by a quarter
  const int q = 4;
  // Each pixel of the "lines" bitmap encodes its own coordinates, so each probe's expected colour
  // names the bitmap pixel that should be drawn at that panel point.
  struct Probe {
    const char* what;
    Point at;
    Colour want;
  } probes[] = {
      {"top-left corner", {f.left, f.top}, lines(0, 0)},
      {"top-right corner", {f.right - q, f.top}, lines(q + 1, 0)},
      {"bottom-left corner", {f.left + 1, f.bottom - q + 2}, lines(1, q + 3)},
      {"bottom-right corner", {f.right - 1, f.bottom - 1}, lines(8, 8)},
      {"top edge", {f.left + q + 3, f.top + 1}, lines(3, 10)},
      {"top edge, next tile", {f.left + q + 9 + 2, f.top}, lines(2, 9)},
      {"bottom edge", {f.left + q, f.bottom - q}, lines(0, 9 + q + 1)},
      {"left edge", {f.left + 2, f.top + q + 1}, lines(11, 1)},
      {"right edge", {f.right - q, f.top + q}, lines(9 + q + 1, 0)},
      {"inside", {120, 70}, kBackground},
      {"outside the inset", {21, 21}, kBackground},
  };
  // Each probe compares a rendered pixel with its expected colour; the inside and the band outside
  // the inset stay background.
  for (const Probe& p : probes) EXPECT_EQ(img.colourAt(p.at.x, p.at.y), p.want) << p.what;
  // The title sits after the corner and a gap of twice the segment count, and the top edge leaves room.
  auto* t = dynamic_cast<CPanelBoxWnd*>(l.root->visualOf(titled));
  const Point title = t->titlePosition();
  const Rect tf = t->frameRect();
  EXPECT_EQ(title.x, tf.left + q + 2 * 2);
  // The pixel just left of the title is background (the gap), while the top edge at tf.left + q
  // shows lines(0, 9).
  EXPECT_EQ(img.colourAt(20 + title.x - 1, 150 + tf.top), kBackground);
  EXPECT_EQ(img.colourAt(20 + tf.left + q, 150 + tf.top), lines(0, 9));
}

TEST(GroupBox, WithoutLinesItStaysClosedAndItNeverTakesClicksOnThePanel) {
  Layout l;
  auto* box = DocCast<CPanelBox2>(l.ed.builder().addObject("Panel Group", l.ed.container()));
  box->rect = {10, 10, 200, 200};
  CUG* s = l.ed.builder().add("Slider", l.ed.container(), "Inside");
  // A slider with a zero-size rectangle inside the box's area.
  DocCast<Ctl_Slider>(s)->panelRect = {40, 40, 40, 40};
  l.open();
  auto* w = l.root->visualOf(box);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isWindowCreated());
  // Clicks on the frame band and inside reach the panel or the controls, never the box.
  EXPECT_EQ(l.root->findObjectAt({12, 12}), l.root);
  EXPECT_NE(l.root->findObjectAt({45, 45}), w);
}

TEST(GroupBox, WithoutTheLinesBitmapItStaysClosed) {
  Messages messages;
  // A bare editor without the standard bitmaps, so there is no "lines" bitmap: the box's visual
  // exists, but its window is never created.
  SkinnedEditor bare{{300, 300}};
  auto* box = DocCast<CPanelBox2>(bare.builder().addObject("Panel Group", bare.container()));
  CPanelRoot* root = bare.buildPanel();
  bare.open();
  ASSERT_NE(root->visualOf(box), nullptr);
  EXPECT_FALSE(root->visualOf(box)->isWindowCreated());
  EXPECT_TRUE(messages.contains("lines")) << messages.all();
}

TEST(TabBox, ShowsOneTabAtATimeAndTabsAreChosenAbove20Pixels) {
  Layout l;
  auto* box = DocCast<CTabBox>(l.ed.builder().addObject("Tabbed Box", l.ed.container()));
  box->tabList = "One,Two,Three";
  box->rect = {10, 10, 310, 210};
  std::vector<CUG*> sliders;
  // -3 and 7 are outside the three tabs; they are held to 0 and 2.
  const int tabsOf[] = {0, 1, 2, -3, 7};
  for (int i = 0; i < 5; ++i) {
    auto* s = DocCast<Ctl_Slider>(l.ed.builder().add("Slider", l.ed.container(), "S" + std::to_string(i)));
    l.ed.builder().set(s, "Appearance", "3");
    s->panelRect = {10 + 55 * i, 30, 60 + 55 * i, 90};
    box->members.push_back({s, tabsOf[i]});
    sliders.push_back(s);
  }
  l.open();
  auto* w = dynamic_cast<CTabBoxWnd*>(l.root->visualOf(box));
  ASSERT_NE(w, nullptr);
  // The members belong to the box's window, so the panel root has no visual for them.
  EXPECT_EQ(l.root->visualOf(sliders[0]), nullptr);  // the box's, not the panel's
  // Tabs: text width + 6, side by side.
  const platform::Font font = categoryFont(l.ed.skin(), "tabbox");
  ASSERT_EQ(w->tabs().size(), 3u);
  // A tab's width is its text width plus 6, and each tab starts where the previous one ends.
  EXPECT_EQ(w->tabs()[0].width, platform::measureText(font, "One").width + 6);
  EXPECT_EQ(w->tabs()[1].left, w->tabs()[0].width);
  // Tab numbers a patch got wrong are held to the tabs there are.
  EXPECT_EQ(box->members[3].tab, 0);
  EXPECT_EQ(box->members[4].tab, 2);
  // Reports, in order, whether each child window of the box is created.
  auto open = [&] {
    std::vector<bool> r;
    auto it = w->createChildIterator();
    for (it->first(); !it->isDone(); it->next()) r.push_back(it->currentItem()->isWindowCreated());
    return r;
  };
  // Tab 0 shows S0 and S3, the latter held to 0.
  EXPECT_EQ(open(), (std::vector<bool>{true, true}));  // S0 and S3
  // A press at y 19 over "Two" chooses it; at y 20 it goes to what lies below.
  const int twoX = 10 + w->tabs()[1].left + 2;
  // y 30 is 20 pixels below the box's top, which is not a tab; y 29 is 19 pixels down, which picks
  // the tab.
  l.ed.win().click({twoX, 10 + 20});
  EXPECT_EQ(w->currentTab(), 0);
  l.ed.win().click({twoX, 10 + 19});
  EXPECT_EQ(w->currentTab(), 1);
  EXPECT_EQ(open(), (std::vector<bool>{true}));
  // The members of the first tab lost their faces; the shown one has its face.
  auto shownNow = w->createChildIterator();
  shownNow->first();
  auto* face = dynamic_cast<Ctl_Wnd*>(shownNow->currentItem());
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->module(), sliders[1]);
  EXPECT_NE(face->group(), nullptr);
  // The list shrinks to two tabs: the third tab's members move to the second.
  box->tabList = "One,Two";
  // NT_APPEARANCE makes the window read the shortened list; members of the lost tab 2 (S2, and S4
  // held there) move to tab 1.
  box->notify(NT_APPEARANCE, 0);
  EXPECT_EQ(w->tabs().size(), 2u);
  EXPECT_EQ(box->members[2].tab, 1);
  EXPECT_EQ(box->members[4].tab, 1);
  l.ed.render();
}

TEST(TabBox, AGoneTabBoxHandsItsMembersBackToThePanel) {
  Layout l;
  auto* box = DocCast<CTabBox>(l.ed.builder().addObject("Tabbed Box", l.ed.container()));
  box->tabList = "One,Two";
  box->rect = {40, 30, 300, 200};
  auto* s = DocCast<Ctl_Slider>(l.ed.builder().add("Slider", l.ed.container(), "Kept"));
  s->panelRect = {10, 25, 60, 90};
  box->members.push_back({s, 0});
  l.open();
  auto* w = dynamic_cast<CTabBoxWnd*>(l.root->visualOf(box));
  auto it = w->createChildIterator();
  it->first();
  CVisualOb* member = it->currentItem();
  ASSERT_NE(member, nullptr);
  // The member's position in root coordinates is taken before the box goes, to check it has not
  // moved afterwards.
  const Point onScreen = member->convertPoint({0, 0}, l.root);
  box->deleteSelf();
  EXPECT_EQ(l.root->visualOf(box), nullptr);
  EXPECT_EQ(l.root->visualOf(s), member);  // now the panel's
  EXPECT_EQ(member->convertPoint({0, 0}, l.root), onScreen);
  EXPECT_TRUE(member->isWindowCreated());
  l.ed.render();
}

TEST(SubPanel, ShowsASiblingContainersPanelAndNothingForAnUnknownName) {
  Layout l;
  CContainer* inner = l.ed.builder().addContainer("Voice", l.ed.container());
  auto* knob = DocCast<Ctl_Slider>(l.ed.builder().add("Slider", inner, "Inner Knob"));
  l.ed.builder().set(knob, "Appearance", "3");
  knob->panelRect = {5, 5, 50, 70};
  auto* portal = DocCast<CPortal>(l.ed.builder().addObject("Sub Panel", l.ed.container()));
  // The portal finds its target by container name; "Nowhere" below matches no container.
  portal->target = "Voice";
  portal->rect = {100, 100, 300, 250};
  auto* lost = DocCast<CPortal>(l.ed.builder().addObject("Sub Panel", l.ed.container()));
  lost->target = "Nowhere";
  lost->rect = {10, 10, 60, 60};
  l.open();
  auto* w = dynamic_cast<CPortalWnd*>(l.root->visualOf(portal));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->target(), inner);
  auto it = w->createChildIterator();
  it->first();
  // The portal's first child is a panel root for the inner container.
  auto* innerRoot = dynamic_cast<CPanelRoot*>(it->currentItem());
  ASSERT_NE(innerRoot, nullptr);
  auto* frame = dynamic_cast<Ctl_Wnd*>(innerRoot->visualOf(knob));
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isWindowCreated());
  // A drag inside the sub-panel turns the inner knob (straight up its centre line: one per pixel).
  CVisualOb* innerKnob = frame->group()->cells()[1].child;
  const platform::Size ks = innerKnob->getRect().size();
  // The press lands 5 pixels below the inner knob's centre; the 10-pixel drag upward takes the
  // value from 0 to 1.0.
  const Point onKnob = innerKnob->convertPoint({ks.width / 2, ks.height / 2 + 5}, l.ed.panel());
  l.ed.win().mouseDown(onKnob);
  l.ed.win().mouseMove({onKnob.x, onKnob.y - 10});
  l.ed.win().mouseUp({onKnob.x, onKnob.y - 10});
  EXPECT_NEAR(knob->getDoubleValue(-1), 1.0, 1e-6);
  auto* lostWnd = dynamic_cast<CPortalWnd*>(l.root->visualOf(lost));
  ASSERT_NE(lostWnd, nullptr);
  EXPECT_EQ(lostWnd->target(), nullptr);
  auto none = lostWnd->createChildIterator();
  none->first();
  // With no target, the portal has no children.
  EXPECT_TRUE(none->isDone());
  l.ed.render();
}

TEST(FreeControls, ConnectionsBindTheWidgetToAModuleFeatureAndBadOnesAreSkipped) {
  Layout l;
  auto* slider = DocCast<Ctl_Slider>(l.ed.builder().add("Slider", l.ed.container(), "Target"));
  l.ed.builder().set(slider, "Lo Value", "0");
  l.ed.builder().set(slider, "Hi Value", "10");
  slider->setDoubleValue(-1, 2.5);
  auto* free = DocCast<control_ob>(l.ed.builder().addObject("Free Control", l.ed.container()));
  free->rect = {50, 50, 80, 80};
  // Object type 0 makes the bitmap control checked at the cast below.
  free->objectType = 0;
  // Only the first entry binds: the entries holding 5 or 9, and the one with a null module, are
  // skipped, so exactly one connection is made.
  free->connections = {{slider, 0, 0, 0}, {slider, 5, 0, 0}, {slider, 0, 9, 0}, {nullptr, 0, 0, 0}};
  auto* group = DocCast<control_group_ob>(l.ed.builder().addObject("Control Group", l.ed.container()));
  for (int i = 0; i < 2; ++i) {
    auto* m = new control_ob();
    m->objectType = 1;
    m->rect = {i * 30, 0, i * 30 + 20, 15};
    group->members.push_back(m);
  }
  // The owner is set after the members are added, which hands the whole group to the container.
  group->setOwner(l.ed.container());
  l.open();
  auto* frame = dynamic_cast<control_frame*>(l.root->visualOf(free));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->connectionsMade(), 1);
  auto* widget = dynamic_cast<CMyBmpCtrl2*>(frame->widget());
  ASSERT_NE(widget, nullptr);
  // The widget holds the slider's value as a fraction of its range: 2.5 of 0 to 10 is 0.25, and
  // 7.5 is 0.75; setting 0.1 writes 1.0 back.
  EXPECT_FLOAT_EQ(widget->value(), 0.25f);
  slider->setDoubleValue(-1, 7.5);
  EXPECT_FLOAT_EQ(widget->value(), 0.75f);
  widget->setValue(0.1f);
  EXPECT_NEAR(slider->getDoubleValue(-1), 1.0, 1e-6);
  // The group's frame holds a frame per member.
  auto* gframe = dynamic_cast<control_frame*>(l.root->visualOf(group));
  ASSERT_NE(gframe, nullptr);
  auto* g = dynamic_cast<control_group*>(gframe->widget());
  ASSERT_NE(g, nullptr);
  int members = 0;
  auto it = g->createChildIterator();
  for (it->first(); !it->isDone(); it->next()) ++members;
  EXPECT_EQ(members, 2);
  // The members span x 0–20 and 30–50 with a height of 15, so the group prefers 50 × 15.
  EXPECT_EQ(g->getPreferredSize(), (platform::Size{50, 15}));
  l.ed.render();
}

TEST(FreeControls, ANewConnectionReplacesThePropertysOldOneAndRebuildsTheControl) {
  Layout l;
  auto* a = DocCast<Ctl_Slider>(l.ed.builder().add("Slider", l.ed.container(), "A"));
  auto* b = DocCast<Ctl_Slider>(l.ed.builder().add("Slider", l.ed.container(), "B"));
  a->setDoubleValue(-1, 2);
  b->setDoubleValue(-1, 9);
  auto* free = DocCast<control_ob>(l.ed.builder().addObject("Free Control", l.ed.container()));
  free->connections = {{a, 0, 0, 0}};
  l.open();
  // Fetches the frame again on each call, since the control is rebuilt when its connection
  // changes; without a frame it returns -1.
  auto widgetValue = [&] {
    auto* f = dynamic_cast<control_frame*>(l.root->visualOf(free));
    return f ? dynamic_cast<CMyBmpCtrl2*>(f->widget())->value() : -1.f;
  };
  EXPECT_FLOAT_EQ(widgetValue(), 0.2f);
  // Connecting property 0 to b replaces the entry for a, so the list stays at one entry and the
  // widget shows b's 9 as 0.9.
  free->addConnection(0, b, 0, MAPPING_DIRECT);
  ASSERT_EQ(free->connections.size(), 1u);
  EXPECT_EQ(free->connections[0].module, b);
  EXPECT_FLOAT_EQ(widgetValue(), 0.9f);
}

TEST(PanelRoot, FollowsObjectsAddedAndRemovedInItsContainer) {
  Layout l;
  CUG* a = l.ed.builder().add("Slider", l.ed.container(), "A");
  l.open();
  EXPECT_NE(l.root->visualOf(a), nullptr);
  CUG* b = l.ed.builder().add("Slider", l.ed.container(), "B");  // announced as added
  ASSERT_NE(l.root->visualOf(b), nullptr);
  // The added slider gets a created window without the panel being rebuilt.
  EXPECT_TRUE(l.root->visualOf(b)->isWindowCreated());
  a->deleteSelf();
  // deleteSelf removes the module's visual from the panel.
  EXPECT_EQ(l.root->visualOf(a), nullptr);
  l.ed.render();
}

}  // namespace
}  // namespace px
