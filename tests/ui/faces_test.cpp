// The module frames and the faces of the panel controls, built from real document objects: which widgets
// each appearance makes, the readout and title rows, tool tips, the rotary switch's geometry and its bad
// ranges, text entries with browsing, the meters' faces with levels set directly, and panel data a patch
// gets wrong.
#include <gtest/gtest.h>

#include <cmath>

#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "ui/skins/skin_text.h"
#include "panel_support.h"
#include "ui/panel/control_faces.h"
#include "ui/panel/module_frame.h"
#include "ui/widgets/bmp_ctrl.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/edit_box.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/trackbar.h"

namespace px {
namespace {

using paneltest::SkinnedEditor;
using platform::Rect;
using skinstest::Messages;

// Radians per degree, so expected angles can be written in degrees.
constexpr double kDeg = 3.14159265358979323846 / 180;

// A panel of real controls in the container of an editor with the standard bitmaps.
struct Panel {
  // The standard bitmaps are added before any control exists, so faces asking for names like
  // "knob_med" find them when the panel is built.
  Panel() { ed.addStandardBitmaps(); }
  // Creates a module of the given type in the editor's container, then sets each listed plug's
  // text in the order given.
  CUG* add(const std::string& type, const std::string& title, std::initializer_list<std::pair<const char*, const char*>> plugs = {}) {
    CUG* m = ed.builder().add(type, ed.container(), title);
    for (const auto& p : plugs) ed.builder().set(m, p.first, p.second);
    return m;
  }
  // The panel is built before the editor opens; root starts null, so frame and rows can only be
  // used after open.
  void open() {
    root = ed.buildPanel();
    ed.open();
  }
  // Gives null when the module has no visual, or when its visual is not a module frame.
  Ctl_Wnd* frame(CUG* m) { return dynamic_cast<Ctl_Wnd*>(root->visualOf(m)); }
  // The widgets of a frame's rows, in order.
  std::vector<CVisualOb*> rows(CUG* m) {
    // Empty when there is no frame, or when the frame has no group; otherwise the group's cells in
    // order (title row first and readout last in the tests below).
    std::vector<CVisualOb*> r;
    Ctl_Wnd* f = frame(m);
    if (!f || !f->group()) return r;
    for (const CGroup::Cell& c : f->group()->cells()) r.push_back(c.child);
    return r;
  }
  SkinnedEditor ed{{400, 400}};
  CPanelRoot* root = nullptr;
};

// Each appearance is built in a fresh panel, and the test checks which widget fills the middle
// row.
TEST(SliderFace, EachAppearanceMakesItsWidget) {
  // bitmap names the expected skinned control and toggle applies only to it; trackbar and button
  // expect those widgets; none means the appearance makes no widget at all.
  struct Case {
    const char* appearance;
    const char* bitmap;  // a skinned control with this bitmap, or:
    bool trackbar, button, toggle, none;
  } cases[] = {
      {"0", nullptr, true, false, false, false},        {"1", "vslider_med", false, false, false, false},
      {"2", "hslider_med", false, false, false, false}, {"3", "knob_med", false, false, false, false},
      {"4", "button", false, false, false, false},      {"5", "button", false, false, true, false},
      {"6", nullptr, false, true, false, false},        {"7", "knob_sm", false, false, false, false},
      {"8", "button_sm", false, false, false, false},   {"9", "button_sm", false, false, true, false},
      {"-1", nullptr, false, false, false, true},       {"12", nullptr, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("appearance ") + c.appearance);
    Panel p;
    CUG* s = p.add("Slider", "Cutoff", {{"Appearance", c.appearance}});
    p.open();
    const std::vector<CVisualOb*> rows = p.rows(s);
    // A widget gives three rows (title, widget, readout); appearances "-1" and "12" give only the
    // title and the readout.
    ASSERT_EQ(rows.size(), c.none ? 2u : 3u);
    EXPECT_NE(dynamic_cast<CUGWndTitle*>(rows[0]), nullptr);
    if (!c.none) {
      CVisualOb* w = rows[1];
      // The widget takes tab stop 1 and the readout takes 2.
      EXPECT_EQ(w->tabIndex, 1);
      if (c.bitmap) {
        auto* b = dynamic_cast<CMyBmpCtrl*>(w);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->bitmapName, c.bitmap);
        EXPECT_EQ(b->toggle, c.toggle);
        EXPECT_TRUE(b->isWindowCreated());
      }
      if (c.trackbar) {
        EXPECT_NE(dynamic_cast<CMySliderCtrl*>(w), nullptr);
      }
      if (c.button) {
        auto* b = dynamic_cast<CMyButton*>(w);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->caption, "");
      }
    }
    auto* readout = dynamic_cast<CMyEdit*>(rows.back());
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->tabIndex, 2);
    // A new slider's value of 0 shows in the readout as "0.000".
    EXPECT_EQ(readout->text(), "0.000");
  }
}

TEST(SliderFace, ReadoutAndTitleRowsFollowTheirPlugs) {
  Panel p;
  CUG* plain = p.add("Slider", "Plain", {{"Appearance", "3"}});
  // "Bare" turns off both the readout and the title, to compare its rows with those of "Plain".
  CUG* bare = p.add("Slider", "Bare", {{"Appearance", "3"}, {"Show Readout", "0"}, {"Show Title On Panel", "0"}});
  p.open();
  const auto withTitle = p.rows(plain);
  const auto without = p.rows(bare);
  ASSERT_EQ(without.size(), 2u);  // no readout
  auto* empty = dynamic_cast<CMyTextLabel*>(without[0]);
  ASSERT_NE(empty, nullptr);
  // The first row is a plain text label of three spaces rather than a title, so it still has a
  // text height.
  EXPECT_EQ(dynamic_cast<CUGWndTitle*>(empty), nullptr);
  EXPECT_EQ(empty->text(), "   ");
  // The empty row keeps the height of a title row.
  EXPECT_EQ(empty->getPreferredSize().height, withTitle[0]->getPreferredSize().height);
  // Both knobs start at the same top, so hiding the title does not move the face.
  EXPECT_EQ(without[1]->rect.top, withTitle[1]->rect.top);
}

TEST(SliderFace, ToolTipsShowTheHintAndTheReadout) {
  Panel p;
  auto* hinted = DocCast<Ctl_Slider>(p.add("Slider", "A", {{"Appearance", "3"}}));
  auto* plain = DocCast<Ctl_Slider>(p.add("Slider", "B", {{"Appearance", "3"}}));
  hinted->hint = "Cutoff";
  hinted->setDoubleValue(-1, 0.25);
  plain->setDoubleValue(-1, 0.25);
  p.open();
  // With a hint, the frame's tip is "hint : readout"; without one, it is the readout alone.
  EXPECT_EQ(p.frame(hinted)->getToolTipText(), "Cutoff : 0.250");
  EXPECT_EQ(p.frame(plain)->getToolTipText(), "0.250");
  // The readout takes its tip from the frame; the knob shows the hint.
  auto* readout = dynamic_cast<CMyEdit*>(p.rows(hinted).back());
  // Asked at a point inside the readout, the readout returns its frame's tip.
  EXPECT_EQ(readout->windowToolTip({2, 2}), "Cutoff : 0.250");
  EXPECT_EQ(p.rows(hinted)[1]->getToolTipText(), "Cutoff");
}

TEST(SliderFace, TheKnobAndTheReadoutBothChangeTheSlider) {
  Panel p;
  // A range of 0 to 10 with the value starting at 5 makes the drag and the typed value below easy
  // to check.
  auto* s = DocCast<Ctl_Slider>(p.add("Slider", "Level", {{"Appearance", "3"}, {"Lo Value", "0"}, {"Hi Value", "10"}}));
  s->setDoubleValue(-1, 5);
  p.open();
  auto* knob = dynamic_cast<CMyBmpCtrl*>(p.rows(s)[1]);
  auto* readout = dynamic_cast<CMyEdit*>(p.rows(s)[2]);
  const Rect k = knob->getRect();
  // The knob's centre in panel coordinates: the frame's origin plus the knob's rectangle inside
  // the frame plus half its size.
  const platform::Point c{p.frame(s)->rect.left + k.left + k.width() / 2, p.frame(s)->rect.top + k.top + k.height() / 2};
  // The knob is rotary: straight up its centre line is one per pixel.
  p.ed.win().mouseDown(c);
  p.ed.win().mouseMove({c.x, c.y - 10});
  p.ed.win().mouseUp({c.x, c.y - 10});
  // A 10-pixel drag upward moves the value from 5 to 6 on this range.
  EXPECT_NEAR(s->getDoubleValue(-1), 6.0, 1e-6);
  EXPECT_EQ(readout->text(), "6.00");
  // Typing into the readout sets it, and the knob follows.
  const Rect r = readout->getRect();
  // A click 3 pixels inside the readout focuses it; Ctrl+A then selects the old text, so the typed
  // text replaces it.
  p.ed.win().click({p.frame(s)->rect.left + r.left + 3, p.frame(s)->rect.top + r.top + 3});
  p.ed.win().keyDown(platform::kVkControl);
  p.ed.win().keyDown('A', 1);
  p.ed.win().keyUp(platform::kVkControl);
  paneltest::typeText(p.ed.win(), "2.5");
  p.ed.win().keyDown(platform::kVkReturn, '\r');
  EXPECT_NEAR(s->getDoubleValue(-1), 2.5, 1e-6);
  // The knob's value is 25, a quarter of its scale, just as 2.5 is a quarter of 0 to 10.
  EXPECT_NEAR(knob->value(), 25, 1e-4);
}

// ----------------------------------------------------------------------------------------- list entry

// A list entry wired to an input with a list (through its "Choice"), with an appearance.
CUG* listEntry(Panel& p, const char* appearance, const std::string& list = {}) {
  // Only whether list is empty matters: any non-empty text wires the oscillator, and the text
  // itself is never read.
  CUG* l = p.add("List Entry", "Mode", {{"Appearance", appearance}});
  if (list.empty()) return l;
  // "Switch (Many->1)" takes its list from the wire: use an oscillator's "Waveform" for a fixed list.
  CUG* osc = p.ed.builder().add("Oscillator", p.ed.container());
  // Wiring "Choice" to the oscillator's "Waveform" makes the entry take that input's list.
  p.ed.builder().connect(l, "Choice", osc, "Waveform");
  return l;
}

// A list entry whose list is given here (as if its "Choice" fed an input with that list).
class FixedListEntry : public Ctl_Combo {
 public:
  // The list comes from the field, so a test can set or change the members without wiring
  // anything.
  std::string getEnumList() const override { return list; }
  std::string list;
};

// Builds a FixedListEntry by hand: the module type comes from the registry's "List Entry" and is
// set before initNew; the container takes the object through addNewChild, and the appearance is
// set through the builder like any plug.
Ctl_Combo* fixedList(Panel& p, const char* appearance, const std::string& list, const std::string& title = "Fixed") {
  auto* f = new FixedListEntry();
  f->list = list;
  f->moduleType = ModuleRegistry::instance()->findByName("List Entry");
  f->initNew();
  f->title = title;
  p.ed.container()->addNewChild(f);
  p.ed.builder().set(f, "Appearance", appearance);
  return f;
}

// Each case checks the rows of a list entry wired to the waveforms; r.at throws when rows are
// missing, which turns a short face into a failure instead of a read past the end.
TEST(ListFace, EachAppearanceMakesItsWidgets) {
  struct Case {
    const char* appearance;
    std::function<void(const std::vector<CVisualOb*>&)> check;
  } cases[] = {
      {"0", [](const auto& r) { EXPECT_NE(dynamic_cast<CMyCombobox*>(r.at(1)), nullptr); }},
      {"1",
       [](const auto& r) {
         auto* g = dynamic_cast<CGroup*>(r.at(1));
         ASSERT_NE(g, nullptr);
         EXPECT_EQ(dynamic_cast<CMyBmpCtrl*>(g->cells()[0].child)->bitmapName, "button_sm");
         auto* leds = dynamic_cast<CGroup*>(g->cells()[1].child);
         ASSERT_NE(leds, nullptr);
         // Appearance 1 has a step button followed by a stack of LEDs.
         EXPECT_EQ(leds->cells().size(), 7u);  // one LED per waveform
         // The LEDs are disabled; a later test shows they take no clicks.
         EXPECT_TRUE(leds->cells()[0].child->hasFlag(VF_DISABLED));
       }},
      {"2",
       [](const auto& r) {
         auto* leds = dynamic_cast<CGroup*>(dynamic_cast<CGroup*>(r.at(1))->cells()[1].child);
         // Appearance 2 interleaves an LED and a name label for each of the seven waveforms, so 14
         // cells; cell 1 is the first member's name.
         EXPECT_EQ(leds->cells().size(), 14u);  // LED and name
         EXPECT_EQ(dynamic_cast<CMyTextLabel*>(leds->cells()[1].child)->text(), "Sine");
       }},
      {"3",
       [](const auto& r) {
         auto* g = dynamic_cast<CGroup*>(r.at(1));
         // With the value at 1, the label in cell 1 reads "Saw".
         EXPECT_EQ(dynamic_cast<CMyTextLabel*>(g->cells()[1].child)->text(), "Saw");
       }},
      {"4",
       [](const auto& r) {
         auto* g = dynamic_cast<CGroup*>(r.at(1));
         // Fourteen cells, two per member; cell 2 belongs to the second member.
         ASSERT_EQ(g->cells().size(), 14u);
         auto* b = dynamic_cast<CMyBmpCtrl*>(g->cells()[2].child);
         EXPECT_TRUE(b->toggle);
         EXPECT_EQ(b->tabIndex, 1);  // the member's value
       }},
      {"5", [](const auto& r) { EXPECT_NE(dynamic_cast<GroupLoose*>(r.at(1)), nullptr); }},
      {"6", [](const auto& r) { EXPECT_EQ(dynamic_cast<CMyBmpCtrl*>(r.at(1))->bitmapName, "switch_rotary"); }},
      {"7",
       [](const auto& r) {
         auto* g = dynamic_cast<CGroup*>(r.at(1));
         // Appearance 7 gives three cells, and the first two are the left and right arrows.
         ASSERT_EQ(g->cells().size(), 3u);
         EXPECT_EQ(dynamic_cast<CMyBmpCtrl*>(g->cells()[0].child)->bitmapName, "arrow_left");
         EXPECT_EQ(dynamic_cast<CMyBmpCtrl*>(g->cells()[1].child)->bitmapName, "arrow_right");
       }},
      {"8", [](const auto& r) { EXPECT_EQ(r.size(), 1u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("appearance ") + c.appearance);
    Panel p;
    auto* l = DocCast<Ctl_Combo>(listEntry(p, c.appearance, "waveforms"));
    // The value is set before open, so every face is built with member 1 chosen.
    l->setIntValue(-1, 1);
    p.open();
    c.check(p.rows(l));
    // List faces are resizable, unlike a slider's frame (see the Frames test).
    EXPECT_TRUE(p.frame(l)->hasFlag(VF_RESIZABLE));
  }
}

TEST(ListFace, ALabelledLedStackStepsThroughItsMembers) {
  Panel p;
  Ctl_Combo* l = fixedList(p, "2", "Off,On");
  p.open();
  auto* row = dynamic_cast<CGroup*>(p.rows(l)[1]);
  ASSERT_NE(row, nullptr);
  auto* step = dynamic_cast<CMyBmpCtrl*>(row->cells()[0].child);
  auto* leds = dynamic_cast<CGroup*>(row->cells()[1].child);
  // Two members give two LEDs and two labels, alternating.
  ASSERT_EQ(leds->cells().size(), 4u);
  EXPECT_EQ(dynamic_cast<CMyTextLabel*>(leds->cells()[1].child)->text(), "Off");
  EXPECT_EQ(dynamic_cast<CMyTextLabel*>(leds->cells()[3].child)->text(), "On");
  auto* off = dynamic_cast<CMyBmpCtrl*>(leds->cells()[0].child);
  auto* on = dynamic_cast<CMyBmpCtrl*>(leds->cells()[2].child);
  // The chosen member's LED is at 100 and the others at 0.
  EXPECT_EQ(off->value(), 100);
  // The step button's point, converted into panel coordinates for the simulated click.
  const platform::Point at = step->convertPoint({5, 5}, p.ed.panel());
  p.ed.win().click(at);
  // A click on the step moves the value from 0 to 1; with two members, the next click wraps it
  // back to 0.
  EXPECT_EQ(l->getValueText(), "1");
  EXPECT_EQ(off->value(), 0);
  EXPECT_EQ(on->value(), 100);
  p.ed.win().click(at);
  EXPECT_EQ(l->getValueText(), "0");
  // The LEDs take no clicks.
  p.ed.win().click(on->convertPoint({3, 3}, p.ed.panel()));
  EXPECT_EQ(l->getValueText(), "0");
}

TEST(ListFace, AWiredListChangingReloadsTheBoxOrRebuildsTheStack) {
  Panel p;
  Ctl_Combo* box = fixedList(p, "0", "A,B", "Box");
  Ctl_Combo* stack = fixedList(p, "1", "A,B", "Stack");
  p.open();
  auto* combo = dynamic_cast<CMyCombobox*>(p.rows(box)[1]);
  ASSERT_EQ(combo->items().size(), 2u);
  // Changing the fixed lists and sending PQ_LIST_CHANGED stands for the wired input changing its
  // list.
  static_cast<FixedListEntry*>(box)->list = "A,B,C";
  static_cast<FixedListEntry*>(stack)->list = "A,B,C";
  box->onPlugQuery(box->findPlug("Choice"), PQ_LIST_CHANGED, 0);
  stack->onPlugQuery(stack->findPlug("Choice"), PQ_LIST_CHANGED, 0);
  // The combo box keeps its widget and reloads its items; the stack is rebuilt, so its rows are
  // fetched again below.
  EXPECT_EQ(combo->items().size(), 3u);  // the same box, reloaded
  auto* leds = dynamic_cast<CGroup*>(dynamic_cast<CGroup*>(p.rows(stack)[1])->cells()[1].child);
  EXPECT_EQ(leds->cells().size(), 3u);  // a new face
  // A wired plug's value: the list follows it.
  CUG* osc = p.ed.builder().add("Oscillator", p.ed.container());
  CPlug2* wave = osc->findPlug("Waveform");
  wave->valueText = "2";
  // The plug's value text is set directly, then its pointer goes with PQ_VALUE_CHANGED; the entry
  // takes "2" and the combo selects index 2.
  box->onPlugQuery(box->findPlug("Choice"), PQ_VALUE_CHANGED, ntPointer(wave));
  EXPECT_EQ(box->getValueText(), "2");
  EXPECT_EQ(combo->selection(), 2);
}

TEST(ListFace, StacksOfHugeListsAreCutWithAMessage) {
  Messages messages;
  Panel p;
  // "range 0,100000" asks for 100001 members; the stack keeps 128 of them, two cells each, which
  // makes 256 cells.
  Ctl_Combo* l = fixedList(p, "4", "range 0,100000");
  p.open();
  auto* g = dynamic_cast<CGroup*>(p.rows(l)[1]);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->cells().size(), 2u * 128);
  EXPECT_TRUE(messages.contains("too long to show as a stack")) << messages.all();
}

TEST(RotarySwitch, ThreeAndTwelvePositions) {
  // The second argument is the label font size, as at the call further below; three positions span
  // from -41.81° to +41.81° in two steps.
  const RotaryLayout three = rotaryLayout(3, 10);
  EXPECT_FALSE(three.twoColumns);
  EXPECT_EQ(three.perColumn, 3);
  EXPECT_NEAR(three.pitch, 70.0 / 3, 1e-9);
  EXPECT_NEAR(three.start, -41.81 * kDeg, 0.01 * kDeg);
  EXPECT_NEAR(three.start + 2 * three.step, 41.81 * kDeg, 0.01 * kDeg);
  const RotaryLayout twelve = rotaryLayout(12, 10);
  EXPECT_TRUE(twelve.twoColumns);
  // Twelve positions split into two columns of six; start at -75° plus five steps of 30° ends at
  // +75°, symmetric about zero.
  EXPECT_EQ(twelve.perColumn, 6);
  EXPECT_NEAR(twelve.step, 30 * kDeg, 1e-9);
  EXPECT_NEAR(twelve.start, -75 * kDeg, 1e-9);
  EXPECT_DOUBLE_EQ(twelve.radius, 35);
  // Labels: the first column right of the knob, top down; the second left of it, bottom up.
  const RotaryLabelPlace first = rotaryLabelPlace(twelve, 0, 30), last = rotaryLabelPlace(twelve, 11, 30);
  EXPECT_GT(first.column, 0);
  EXPECT_LT(last.column, 0);
  EXPECT_NEAR(first.row, last.row, 1e-9);
  // Six rows centred on zero sit at -2.5 to +2.5 pitches, and the first label takes the top row.
  EXPECT_NEAR(first.row, -twelve.pitch * 2.5, 1e-9);
  // The leader runs from 0.4 knob widths out along the position's angle.
  ASSERT_GE(first.leader.size(), 2u);
  // The leader starts at 0.4 × 30 = 12 units from the centre along -75°, and it ends at the
  // label's row height.
  EXPECT_NEAR(first.leader[0].x, 12 * std::cos(-75 * kDeg), 1e-9);
  EXPECT_NEAR(first.leader[0].y, 12 * std::sin(-75 * kDeg), 1e-9);
  EXPECT_NEAR(first.leader.back().y, first.row, 1e-9);
  // One position: no spread.
  const RotaryLayout one = rotaryLayout(1, 10);
  // With one position there is no step and no offset, so the knob points at angle 0.
  EXPECT_EQ(one.step, 0);
  EXPECT_EQ(one.start, 0);
}

TEST(RotarySwitch, TheKnobPointsAtEachPosition) {
  Panel p;
  auto* l = DocCast<Ctl_Combo>(listEntry(p, "5", "waveforms"));  // seven waveforms
  p.open();
  auto* box = dynamic_cast<GroupLoose*>(p.rows(l)[1]);
  ASSERT_NE(box, nullptr);
  CMyBmpCtrl* knob = nullptr;
  int labels = 0, lines = 0;
  auto it = box->createChildIterator();
  // The loose box holds one knob plus a label and a leader line for each position.
  for (it->first(); !it->isDone(); it->next()) {
    if (auto* k = dynamic_cast<CMyBmpCtrl*>(it->currentItem())) knob = k;
    if (dynamic_cast<CMyTextLabel*>(it->currentItem())) ++labels;
    if (dynamic_cast<MultiLine*>(it->currentItem())) ++lines;
  }
  ASSERT_NE(knob, nullptr);
  EXPECT_EQ(labels, 7);
  EXPECT_EQ(lines, 7);
  // The layout is worked out again from the same font size the face used, so the expected angles
  // match.
  const RotaryLayout layout = rotaryLayout(7, categoryInfo(p.ed.skin(), "switch_label").size);
  // The strip has 72 frames of 5 degrees, clockwise from pointing right.
  for (int v = 0; v < 7; ++v) {
    SCOPED_TRACE(v);
    l->setIntValue(-1, v);
    const double angle = layout.start + v * layout.step;
    // Radians become 5° frames, and negative frames wrap by 72: for example, -10° gives frame -2,
    // which wraps to 70, and the position is then 70 × 30 = 2100.
    int frame = static_cast<int>(std::lround(angle / (5 * kDeg)));
    if (frame < 0) frame += 72;
    EXPECT_EQ(knob->position(), frame * 30);
  }
  // Dragging the knob snaps to positions.
  EXPECT_NEAR(knob->turns, layout.turns(), 1e-6);
  p.ed.render();
}

TEST(RotarySwitch, RangesItCannotLabelShowTheKnobAloneWithAMessage) {
  // A descending range and a huge one both leave the knob on its own: two rows, a bitmap control
  // in the second, and a message.
  for (const char* list : {"range 9,2", "range 0,100000"}) {
    SCOPED_TRACE(list);
    Messages messages;
    Panel p;
    Ctl_Combo* l = fixedList(p, "5", list);
    p.open();
    const auto rows = p.rows(l);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(dynamic_cast<CMyBmpCtrl*>(rows[1]), nullptr);
    EXPECT_TRUE(messages.contains("is shown without labels")) << messages.all();
  }
  // An unwired list has the one member "<none>": one position, labelled.
  Panel p;
  CUG* l = p.add("List Entry", "None", {{"Appearance", "5"}});
  p.open();
  // Even the single-member list keeps the labelled loose box in row 1.
  auto* box = dynamic_cast<GroupLoose*>(p.rows(l)[1]);
  ASSERT_NE(box, nullptr);
}

// ------------------------------------------------------------------------------------------ text entry

TEST(TextFace, FileNamesGetABrowseButton) {
  Panel p;
  CUG* plain = p.add("Text Entry", "Label");
  CUG* file = p.add("Text Entry", "Sample");
  CUG* player = p.ed.builder().add("Audio In", p.ed.container());
  // Wiring "Text Out" to the player's "File Name" gives the entry an edit box with a browse button
  // and the extension "wav"; the unwired entry keeps a bare edit box.
  p.ed.builder().connect(file, "Text Out", player, "File Name");
  p.open();
  EXPECT_NE(dynamic_cast<CMyEdit*>(p.rows(plain)[1]), nullptr);
  auto* row = dynamic_cast<CGroup*>(p.rows(file)[1]);
  ASSERT_NE(row, nullptr);
  EXPECT_NE(dynamic_cast<CMyEdit*>(row->cells()[0].child), nullptr);
  EXPECT_NE(dynamic_cast<CMyBrowseButton*>(row->cells()[1].child), nullptr);
  EXPECT_EQ(DocCast<Ctl_Text>(file)->getFileExtension(), "wav");
}

// --------------------------------------------------------------------------------------------- meters

TEST(MeterFaces, LevelsSetDirectlyShowOnTheirFaces) {
  Panel p;
  auto* led = DocCast<Ctl_LED>(p.add("LED Indicator", "Clip"));
  auto* peak = DocCast<Ctl_PeakMeter>(p.add("Peak Meter", "Level"));
  // Mode "1" is the AC RMS reading checked below; mode "0" is switched on later.
  auto* volts = DocCast<Ctl_VoltMeter>(p.add("Volt Meter", "Volts", {{"Mode", "1"}}));
  p.open();
  auto* ledFace = dynamic_cast<CMyBmpCtrl*>(p.rows(led)[1]);
  auto* peakFace = dynamic_cast<CMyBmpCtrl*>(p.rows(peak)[1]);
  auto* voltFace = dynamic_cast<CMyTextLabel*>(p.rows(volts)[1]);
  ASSERT_TRUE(ledFace && peakFace && voltFace);
  // The LED's face is disabled and starts at frame 0.
  EXPECT_TRUE(ledFace->hasFlag(VF_DISABLED));
  EXPECT_EQ(ledFace->position(), 0);
  led->takeLevel(100);
  EXPECT_EQ(ledFace->position(), 10);  // the lit frame
  peak->takeLevel(50);
  // The peak meter's position equals the level passed in.
  EXPECT_EQ(peakFace->position(), 50);
  peak->takeLevel(90);
  EXPECT_EQ(peakFace->position(), 90);
  // AC RMS: the square root of the mean square, in volts.
  volts->takeLevel(0.25f);
  EXPECT_EQ(voltFace->text(), "5.000");  // three decimals below 10 V
  EXPECT_EQ(volts->getValueText(), "5.000");
  volts->findPlug("Mode")->setValueText("0");
  // In mode 0, the level is shown as is, scaled the same way: -0.05 gives -0.500, and 12.5 gives
  // 125.00 with two decimals.
  volts->takeLevel(-0.05f);
  EXPECT_EQ(voltFace->text(), "-0.500");
  volts->takeLevel(12.5f);
  EXPECT_EQ(voltFace->text(), "125.00");
  // Meters push nothing to an engine and are not automatable.
  EXPECT_FALSE(led->isAutomatable());
}

// ------------------------------------------------------------------------------------- frames and data

TEST(Frames, ResizableFacesKeepALargerSizeAndFramesWriteTheirRectangleBack) {
  Panel p;
  auto* text = DocCast<Ctl_Text>(p.add("Text Entry", "Name"));
  // The text entry is resizable, so it keeps this rectangle exactly.
  text->panelRect = {20, 30, 220, 90};
  auto* slider = DocCast<Ctl_Slider>(p.add("Slider", "Knob", {{"Appearance", "3"}}));
  slider->panelRect = {100, 100, 500, 500};  // larger than its face: a slider's frame is not resizable
  p.open();
  EXPECT_EQ(p.frame(text)->rect, (Rect{20, 30, 220, 90}));
  const Rect sr = p.frame(slider)->rect;
  EXPECT_EQ(sr.topLeft(), (platform::Point{100, 100}));
  // The slider keeps its top-left corner but shrinks to its preferred size, and the new right edge
  // is stored back into panelRect.
  EXPECT_EQ(sr.size(), p.frame(slider)->getPreferredSize());
  EXPECT_EQ(slider->panelRect.right, sr.right);  // written back
}

TEST(Frames, AnAppearanceChangeRebuildsTheFace) {
  Panel p;
  CUG* s = p.add("Slider", "Morph", {{"Appearance", "3"}});
  p.open();
  EXPECT_NE(dynamic_cast<CMyBmpCtrl*>(p.rows(s)[1]), nullptr);
  // Setting the plug rebuilds the face in place: row 1 becomes a trackbar, and the frame's window
  // stays created.
  s->findPlug("Appearance")->setValueText("0");
  EXPECT_NE(dynamic_cast<CMySliderCtrl*>(p.rows(s)[1]), nullptr);
  EXPECT_TRUE(p.frame(s)->isWindowCreated());
  p.ed.render();
}

TEST(PanelData, StoredValuesBeyondTheProgramsAreDroppedWithAMessage) {
  PatchBuilder b;
  CContainer* top = b.addContainer("Top");
  auto* s = DocCast<Ctl_Slider>(b.add("Slider", top, "Many"));
  // 200 stored values, all 3.0 except slot 150, saved and then loaded into a new document.
  s->programCount = 200;
  s->doubleValues.assign(200, 3.0);
  s->doubleValues[150] = 7.0;
  const auto bytes = b.bytes();
  Messages messages;
  CPatchoriaDocBase doc;
  ASSERT_TRUE(doc.loadPatchBytes(bytes));
  Ctl_Slider* back = nullptr;
  // The loaded root's first module is the "Top" container, and the slider is searched for among
  // its modules.
  for (CUG* m : DocCast<CContainer>(doc.root->modules().front())->modules())
    if (auto* t = DocCast<Ctl_Slider>(m)) back = t;
  ASSERT_NE(back, nullptr);
  // Loading keeps 128 slots; slot 127 still holds 3.0, and the message names both counts.
  EXPECT_EQ(back->slotCount(), 128);
  EXPECT_EQ(back->getDoubleValue(127), 3.0);
  EXPECT_TRUE(messages.contains("stores 200 values for 128 programs")) << messages.all();
}

}  // namespace
}  // namespace px
