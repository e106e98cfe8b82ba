// Our own canvas-drawn widgets: the edit box (caret, selection, clipboard, writing back), the drop-down list
// (keys, wheel, the dropped list), spin buttons with auto-repeat, the trackbar, push and browse buttons with
// our file chooser, labels, text buttons and the CPU meter. Behaviour as tables of injected events;
// drawings against pictures computed from the widgets' geometry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "document/skin_records.h"
#include "panel_support.h"
#include "parameters/value_text.h"
#include "ui/binding/control_mapper.h"
#include "ui/platform/keys.h"
#include "ui/skins/skin_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/edit_box.h"
#include "ui/widgets/file_chooser.h"
#include "ui/widgets/owner_drawn.h"
#include "ui/widgets/spin_button.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/trackbar.h"

namespace px {
namespace {

using paneltest::FakeParam;
using paneltest::kBackground;
using paneltest::SkinnedEditor;
using platform::Colour;
using platform::Image;
using platform::Point;
using platform::Rect;
namespace vk = platform;

// A key with modifiers held around it (Shift and Ctrl as the window sees them).
void key(platform::OffscreenWindow& w, int code, bool shift = false, bool ctrl = false, int ch = 0) {
  // Modifiers go down before the key and come up after it in reverse order, so the widget sees
  // Shift or Ctrl held through both the key-down and the key-up; ch travels only with the
  // key-down, and 0 passes no character.
  if (shift) w.keyDown(vk::kVkShift);
  if (ctrl) w.keyDown(vk::kVkControl);
  w.keyDown(code, ch);
  w.keyUp(code);
  if (ctrl) w.keyUp(vk::kVkControl);
  if (shift) w.keyUp(vk::kVkShift);
}

// ------------------------------------------------------------------------------------------------ edit box

struct EditBench {
  // The first box is bound to a text parameter; the second, 30 pixels lower and unbound, is where
  // clicks move the focus away and where pastes are checked.
  explicit EditBench(const std::string& value) : param(PT_TEXT, value) {
    edit = ed.place(new CMyEdit(CMyEdit::kText, 12), Rect::fromSize(10, 10, 120, 20));
    edit->setParameter(&param);
    other = ed.place(new CMyEdit(CMyEdit::kText, 12), Rect::fromSize(10, 40, 120, 20));
    ed.open();
    ed.win().click({20, 20});  // focus: everything selected, then the press places the caret
  }
  SkinnedEditor ed;
  FakeParam param;
  CMyEdit* edit;
  CMyEdit* other;
};

// Each case starts from "hello world" (11 characters); anchor and caret are character offsets, and
// anchor equal to caret means nothing is selected.
TEST(EditBox, KeysMoveTheCaretSelectAndEdit) {
  // A selection made backwards keeps the anchor past the caret: End then two Shift+Left gives
  // anchor 11, caret 9. Ctrl+Left from 11 stops at 6, the start of "world".
  struct Case {
    const char* what;
    std::function<void(platform::OffscreenWindow&)> keys;
    const char* text;
    int anchor, caret;
  } cases[] = {
      {"Ctrl+A selects all", [](auto& w) { key(w, 'A', false, true, 1); }, "hello world", 0, 11},
      {"Home, Shift+End", [](auto& w) { key(w, vk::kVkHome); key(w, vk::kVkEnd, true); }, "hello world", 0, 11},
      {"Shift+Left from the end", [](auto& w) { key(w, vk::kVkEnd); key(w, vk::kVkLeft, true); key(w, vk::kVkLeft, true); },
       "hello world", 11, 9},
      {"Ctrl+Left jumps a word", [](auto& w) { key(w, vk::kVkEnd); key(w, vk::kVkLeft, false, true); }, "hello world", 6, 6},
      {"typing replaces the selection",
       [](auto& w) {
         // Ctrl+A arrives with character 1, the control code a keyboard produces for it, as
         // Ctrl+C, Ctrl+V and Ctrl+X below come with 3, 22 and 24.
         key(w, 'A', false, true, 1);
         paneltest::typeText(w, "ab");
       },
       "ab", 2, 2},
      {"Backspace and Delete", [](auto& w) { key(w, vk::kVkHome); key(w, vk::kVkDelete); key(w, vk::kVkEnd); key(w, vk::kVkBack, false, false, 8); },
       "ello worl", 9, 9},
      {"Ctrl+Backspace takes a word", [](auto& w) { key(w, vk::kVkEnd); key(w, vk::kVkBack, false, true, 127); }, "hello ", 6, 6},
      {"typing in the middle",
       [](auto& w) {
         key(w, vk::kVkHome);
         key(w, vk::kVkRight);
         paneltest::typeText(w, "X");
       },
       "hXello world", 2, 2},
  };
  // Every case builds its own bench, so the text, selection and focus left by one case never reach
  // the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EditBench b("hello world");
    c.keys(b.ed.win());
    EXPECT_EQ(b.edit->text(), c.text);
    EXPECT_EQ(b.edit->anchor(), c.anchor);
    EXPECT_EQ(b.edit->caret(), c.caret);
  }
}

TEST(EditBox, CopyCutAndPasteGoThroughTheClipboard) {
  EditBench b("hello world");
  auto& w = b.ed.win();
  // Home then five Shift+Right selects offsets 0 to 5, the word "hello", which Ctrl+C puts on the
  // clipboard.
  key(w, vk::kVkHome);
  for (int i = 0; i < 5; ++i) key(w, vk::kVkRight, true);
  key(w, 'C', false, true, 3);
  EXPECT_EQ(b.edit->selectedText(), "hello");
  key(w, vk::kVkEnd);
  // With the caret at the end and no selection, the paste appends: 11 + 5 gives the 16-character
  // "hello worldhello".
  key(w, 'V', false, true, 22);
  EXPECT_EQ(b.edit->text(), "hello worldhello");
  key(w, vk::kVkHome);
  key(w, vk::kVkRight, true);
  // Cutting the single selected "h" removes it from the text and replaces the clipboard contents
  // with "h".
  key(w, 'X', false, true, 24);
  EXPECT_EQ(b.edit->text(), "ello worldhello");
  // The other box pastes what was cut; only the first line of a text with line breaks.
  w.click({20, 50});
  key(w, 'V', false, true, 22);
  EXPECT_EQ(b.other->text(), "h");
  // Only "one" is inserted, after the "h" already pasted, where the caret was left; the line break
  // and "two" are dropped.
  w.setClipboardText("one\ntwo");
  key(w, 'V', false, true, 22);
  EXPECT_EQ(b.other->text(), "hone");
}

TEST(EditBox, WritesBackOnEnterOrLeavingAndEscapeTakesTheValueBack) {
  EditBench b("5");
  auto& w = b.ed.win();
  key(w, 'A', false, true, 1);
  paneltest::typeText(w, "7");
  EXPECT_TRUE(b.param.writes.empty());  // nothing while typing
  b.param.setFromOutside("6");          // an outside change does not overwrite what is typed
  EXPECT_EQ(b.edit->text(), "7");
  // Enter is sent as a key-down alone with its carriage-return character; this is what commits
  // "7".
  w.keyDown(vk::kVkReturn, '\r');
  EXPECT_EQ(b.param.writes, (std::vector<std::string>{"7"}));
  // Leaving by a click elsewhere writes too.
  w.click({20, 20});
  key(w, 'A', false, true, 1);
  paneltest::typeText(w, "8");
  w.click({20, 50});
  EXPECT_EQ(b.param.writes.back(), "8");
  // Escape takes the parameter's text back.
  w.click({20, 20});
  paneltest::typeText(w, "99");
  // Escape restores "8", the value last written; the following click away must then write nothing,
  // so writes stays at "7" and "8".
  key(w, vk::kVkEscape);
  EXPECT_EQ(b.edit->text(), "8");
  w.click({20, 50});
  EXPECT_EQ(b.param.writes.size(), 2u);
  // Not focused: the box follows the parameter.
  b.param.setFromOutside("3");
  EXPECT_EQ(b.edit->text(), "3");
}

TEST(EditBox, ReadOnlyBoxesCopyButDoNotChange) {
  EditBench b("fixed");
  // Clearing editable and then announcing the change is what turns the box read-only.
  b.param.editable = false;
  b.param.notifyEditableChanged();
  EXPECT_TRUE(b.edit->readOnly());
  auto& w = b.ed.win();
  key(w, 'A', false, true, 1);
  paneltest::typeText(w, "x");
  key(w, vk::kVkBack, false, false, 8);
  EXPECT_EQ(b.edit->text(), "fixed");
  // Copying still works in a read-only box: the whole "fixed" reaches the other box through the
  // clipboard.
  key(w, 'C', false, true, 3);
  w.click({20, 50});
  key(w, 'V', false, true, 22);
  EXPECT_EQ(b.other->text(), "fixed");
}

TEST(EditBox, ContextMenuEditsTheText) {
  EditBench b("abc def");
  auto& w = b.ed.win();
  key(w, 'A', false, true, 1);
  w.mouseDown({30, 20}, platform::MouseButton::Right);
  w.mouseUp({30, 20}, platform::MouseButton::Right);
  ASSERT_TRUE(w.menuOpen());
  // The menu of the first open level holds the box's eight edit commands; the '&' marks the
  // mnemonic letter.
  const auto& items = w.menu()->levels()[0].menu->items();
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[3].text, "&Copy");
  // With Copy at index 3, index 2 is Cut; everything was selected by Ctrl+A, so the box is left
  // empty and the clipboard holds "abc def".
  paneltest::chooseMenuItem(w, 0, 2);  // Cut
  EXPECT_EQ(b.edit->text(), "");
  w.mouseDown({30, 20}, platform::MouseButton::Right);
  w.mouseUp({30, 20}, platform::MouseButton::Right);
  // Index 4, just after Copy, is Paste, and it brings back the text just cut.
  paneltest::chooseMenuItem(w, 0, 4);  // Paste
  EXPECT_EQ(b.edit->text(), "abc def");
}

// The expected picture is rebuilt from the skin's "control_edit" look: a field with a one-pixel
// accent frame while focused, text inside the inner area from (2,1) to (118,19), the selected "a"
// repainted in accent colours, and a one-pixel caret.
TEST(EditBox, DrawsItsFieldTextAndSelection) {
  EditBench b("abc");
  auto& w = b.ed.win();
  key(w, vk::kVkHome);
  key(w, vk::kVkRight, true);  // "a" selected
  const Image drawn = paneltest::crop(b.ed.render(), Rect::fromSize(10, 10, 120, 20));
  const WidgetLook look = widgetLook(b.ed.skin(), "control_edit");
  Image want(120, 20, kBackground);
  {
    platform::Canvas dc(want);
    dc.fillRect({0, 0, 120, 20}, look.field);
    dc.frameRect({0, 0, 120, 20}, look.accent);  // focused
    const int h = platform::fontMetrics(look.font).height;
    // The text is centred in the 18 inner rows: a font 14 pixels high gives y = 1 + 2 = 3.
    const int y = 1 + (18 - h) / 2;
    const unsigned one = platform::kTextSingleLine | platform::kTextNoClip;
    dc.clipTo({2, 1, 118, 19});
    // The text rectangle reaches far to the right and clipping is left off in the flags, so only
    // the clip rectangle set above cuts the text.
    dc.drawText("abc", {2, y, 4096, y + h}, look.font, look.text, one);
    // The selection ends at the width of "a" past the left margin, which is also where the caret
    // sits.
    const int x1 = 2 + platform::measureText(look.font, "a").width;
    {
      // The state guard restores the wider clip when the block ends, so the caret below is not cut
      // to the selection.
      platform::CanvasState keep(dc);
      dc.clipTo({2, 1, x1, 19});
      dc.fillRect({2, 1, x1, 19}, look.accent);
      dc.drawText("abc", {2, y, 4096, y + h}, look.font, look.accentText, one);
    }
    dc.fillRect({x1, y, x1 + 1, std::min(19, y + h)}, look.text);  // the caret, just shown again
  }
  EXPECT_TRUE(paneltest::SamePicture(drawn, want, "edit_selection"));
}

// ------------------------------------------------------------------------------------------------- combo

struct ComboBench {
  // The list is given as name=value pairs, and the value text is the part after '='; the default
  // "0" starts on the first member.
  explicit ComboBench(const std::string& list, const std::string& value = "0") : param(PT_ENUM, value, list) {
    box = ed.place(new CMyCombobox(8), Rect::fromSize(10, 10, 100, 20));
    box->setParameter(&param);
    ed.open();
  }
  SkinnedEditor ed{{300, 600}};
  FakeParam param;
  CMyCombobox* box;
};

// Starting from Sine, the next member in order is Tri (5), then Tooth (7), then Noise (9). The
// typed 't' finds Tri, and a second 't' goes on to Tooth. A wheel step of -120 moves down one
// member, and +120 on the first member stays there.
TEST(ComboBox, KeysWheelAndLettersChooseWithoutOpening) {
  struct Case {
    const char* what;
    std::function<void(platform::OffscreenWindow&)> act;
    const char* value;
  } cases[] = {
      {"Down", [](auto& w) { key(w, vk::kVkDown); }, "5"},
      {"Down twice, Up", [](auto& w) { key(w, vk::kVkDown); key(w, vk::kVkDown); key(w, vk::kVkUp); }, "5"},
      {"End", [](auto& w) { key(w, vk::kVkEnd); }, "9"},
      {"Home", [](auto& w) { key(w, vk::kVkEnd); key(w, vk::kVkHome); }, "0"},
      {"Up at the first stays", [](auto& w) { key(w, vk::kVkUp); }, "0"},
      {"a letter: the next member starting with it", [](auto& w) { w.keyDown('T', 't'); }, "5"},
      {"the same letter again", [](auto& w) { w.keyDown('T', 't'); w.keyDown('T', 't'); }, "7"},
      {"wheel towards the user", [](auto& w) { w.wheel({20, 20}, -120); }, "5"},
      {"wheel away at the first stays", [](auto& w) { w.wheel({20, 20}, 120); }, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ComboBench b("Sine=0,Tri=5,Tooth=7,Noise=9");
    b.box->setFocus();
    c.act(b.ed.win());
    EXPECT_EQ(b.param.getValueText(), c.value);
    // None of these ways of choosing may drop the list.
    EXPECT_FALSE(b.ed.win().menuOpen());
  }
}

TEST(ComboBox, ThePressDropsTheListAndAChoiceWritesTheValue) {
  ComboBench b("Sine=0,Tri=5,Tooth=7", "5");
  b.ed.win().click({20, 20});
  ASSERT_TRUE(b.ed.win().menuOpen());
  const auto& items = b.ed.win().menu()->levels()[0].menu->items();
  ASSERT_EQ(items.size(), 3u);
  // The value "5" is Tri, the second member, so item 1 carries the check mark.
  EXPECT_TRUE(items[1].flags & platform::kMenuChecked);
  EXPECT_TRUE(b.box->listOpen());
  // It drops down under the box.
  EXPECT_EQ(b.ed.win().menu()->levels()[0].screenRect.top, 30);
  // Item 2 is Tooth, so its value "7" is written and the list closes.
  paneltest::chooseMenuItem(b.ed.win(), 0, 2);
  EXPECT_EQ(b.param.getValueText(), "7");
  EXPECT_FALSE(b.box->listOpen());
  // The list changes: the value keeps its member.
  b.param.setList("Tooth=7,Sine=0");
  EXPECT_EQ(b.box->items().size(), 2u);
  EXPECT_EQ(b.box->selection(), 0);
}

TEST(ComboBox, LongListsDropInPages) {
  ComboBench b("range 0,99", "50");
  b.ed.win().click({20, 20});
  ASSERT_TRUE(b.ed.win().menuOpen());
  const auto& pages = b.ed.win().menu()->levels()[0].menu->items();
  // "range 0,99" has 100 members; at 24 a page this gives 0–23, 24–47, 48–71, 72–95 and 96–99,
  // five pages.
  ASSERT_EQ(pages.size(), 5u);  // 24 a page
  EXPECT_EQ(pages[0].text, "0 ... 23");
  ASSERT_TRUE(pages[2].subMenu);
  // 50 falls on the third page, which begins at 48, so it is at index 2 of that page's submenu.
  EXPECT_EQ(pages[2].subMenu->items()[2].text, "50");
  b.ed.win().closeMenu();
}

// -------------------------------------------------------------------------------------------------- spin

TEST(SpinButton, StepsAndRepeatsWhileHeld) {
  SkinnedEditor ed;
  FakeParam p(PT_ENUM, "3", "range 1,16");
  auto* edit = ed.place(new CMyEdit(CMyEdit::kNumber), Rect::fromSize(10, 10, 40, 20));
  edit->setParameter(&p);
  // The spin button is given the edit box as its buddy, so every step it makes also shows in the
  // box.
  auto* spin = ed.place(new CMySpinButtonCtrl(edit), Rect::fromSize(50, 10, 15, 20));
  spin->setParameter(&p);
  ed.open();
  auto& w = ed.win();
  // At (57,12) the press is in the upper half of the button, which spans y 10 to 30; it steps once
  // immediately, from 3 to 4.
  w.mouseDown({57, 12});  // the upper arrow
  EXPECT_EQ(p.getValueText(), "4");
  EXPECT_EQ(edit->text(), "4");
  // One millisecond short of the repeat delay nothing repeats; the next millisecond brings the
  // first repeat (5), and three repeat intervals then give 6, 7 and 8.
  w.advance(CMySpinButtonCtrl::kRepeatDelayMs - 1);
  w.idle();
  EXPECT_EQ(p.getValueText(), "4");
  w.advance(1);
  w.idle();
  EXPECT_EQ(p.getValueText(), "5");
  for (int i = 0; i < 3; ++i) {
    w.advance(CMySpinButtonCtrl::kRepeatMs);
    w.idle();
  }
  EXPECT_EQ(p.getValueText(), "8");
  w.mouseUp({57, 12});
  // Once released, no further time adds steps.
  w.advance(1000);
  w.idle();
  EXPECT_EQ(p.getValueText(), "8");
  // The lower arrow, the keys in the buddy, the ends of the range.
  w.click({57, 27});
  EXPECT_EQ(p.getValueText(), "7");
  w.click({20, 20});
  // Up in the focused buddy box steps the parameter up once, like the upper arrow.
  key(w, vk::kVkUp);
  EXPECT_EQ(p.getValueText(), "8");
  p.setFromOutside("16");
  // 16 is the top of "range 1,16", so Up leaves it there, while the wheel towards the user steps
  // it down to 15.
  key(w, vk::kVkUp);
  EXPECT_EQ(p.getValueText(), "16");
  w.wheel({57, 20}, -120);
  EXPECT_EQ(p.getValueText(), "15");
}

// ---------------------------------------------------------------------------------------------- trackbar

TEST(Trackbar, DragPageKeysAndWheelMoveItTopIsTheMaximum) {
  SkinnedEditor ed;
  FakeParam p(PT_DOUBLE, "10");
  auto* t = ed.place(new CMySliderCtrl(), Rect::fromSize(10, 10, 28, 104));
  t->setParameter(&p);
  ed.open();
  auto& w = ed.win();
  // A value of 10 shows at position 0, the top, consistent with the test's name that the top is
  // the maximum.
  EXPECT_EQ(t->position(), 0);
  const Rect thumb = t->thumbRect(0);
  // The thumb travels inside a 2-pixel margin: its top is at 2 at position 0, and its bottom is at
  // 102 at position 100, in a trackbar 104 pixels high.
  EXPECT_EQ(thumb.top, 2);
  const Rect bottom = t->thumbRect(100);
  EXPECT_EQ(bottom.bottom, 104 - 2);
  // Drag the thumb to the middle.
  const Point grab{10 + 10, 10 + (thumb.top + thumb.bottom) / 2};
  const Rect mid = t->thumbRect(50);
  w.mouseDown(grab);
  w.mouseMove({grab.x, 10 + (mid.top + mid.bottom) / 2});
  w.mouseUp({grab.x, 10 + (mid.top + mid.bottom) / 2});
  EXPECT_EQ(t->position(), 50);
  EXPECT_NEAR(p.getValueNormalised(), 0.5, 1e-6);
  // A press below the thumb pages down by 10, and repeats while held.
  w.mouseDown({20, 10 + 100});
  EXPECT_EQ(t->position(), 60);
  w.advance(CMySpinButtonCtrl::kRepeatDelayMs);
  w.idle();
  EXPECT_EQ(t->position(), 70);
  w.mouseUp({20, 10 + 100});
  // Up moves one step towards the top (70 to 69), Page Down (kVkNext) adds 10 (79), and Home goes
  // to 0.
  key(w, vk::kVkUp);
  EXPECT_EQ(t->position(), 69);
  key(w, vk::kVkNext);
  EXPECT_EQ(t->position(), 79);
  key(w, vk::kVkHome);
  EXPECT_EQ(t->position(), 0);
  w.wheel({20, 50}, -120);
  EXPECT_EQ(t->position(), 1);
  // Position 1 reads as normalised 0.99, and 50 read as 0.5 above, which agrees with normalised =
  // 1 − position / 100.
  EXPECT_NEAR(p.getValueNormalised(), 0.99, 1e-6);
  // The parameter moves the thumb.
  p.setFromOutside("2.5");
  // 2.5 lands at position 75, and 10 at 0, which is consistent with a value span of 0 to 10 mapped
  // from the top down.
  EXPECT_EQ(t->position(), 75);
}

// ----------------------------------------------------------------------------------------------- buttons

struct CountingMenu : control_mapper_bmc {
  // Records each normalised value the button sends to its mapper, so the press and release order
  // can be checked.
  void setNormalised(float x) override { seen.push_back(x); }
  std::vector<float> seen;
};

TEST(Buttons, PushButtonSendsOneWhilePressedAndZeroAfter) {
  SkinnedEditor ed;
  FakeParam p(PT_DOUBLE, "0");
  auto* menu = new CountingMenu();
  auto* b = ed.place(new CMyButton("Go", &p, menu), Rect::fromSize(10, 10, 40, 20));
  ed.open();
  auto& w = ed.win();
  w.mouseDown({20, 20});
  EXPECT_TRUE(b->isPressed());
  EXPECT_EQ(p.getValueNormalised(), 1.0);
  // Moving off the button draws it released, but the parameter stays at 1 until the mouse button
  // comes up.
  w.mouseMove({200, 100});  // off the button: shown released, still held
  EXPECT_FALSE(b->isPressed());
  w.mouseUp({200, 100});
  EXPECT_EQ(p.getValueNormalised(), 0.0);
  key(w, vk::kVkSpace, false, false, ' ');
  // The mouse sent 1 and 0, and Space sent 1 on key-down and 0 on key-up, giving four values in
  // all.
  EXPECT_EQ(menu->seen, (std::vector<float>{1, 0, 1, 0}));
  const platform::Size s = b->getPreferredSize();
  const platform::Size t = platform::measureText(widgetLook(ed.skin(), "control_edit").font, "Go");
  // The preferred size is the caption measured in the edit look's font plus 8 pixels across and 4
  // down; a button without a caption asks for 20 by 15.
  EXPECT_EQ(s, (platform::Size{t.width + 8, t.height + 4}));
  EXPECT_EQ(CMyButton("").getPreferredSize(), (platform::Size{20, 15}));
}

TEST(Buttons, TextButtonColoursFollowItsParameter) {
  SkinnedEditor ed;
  FakeParam p(PT_DOUBLE, "0");
  auto* b = ed.place(new CMyTextButton("FILE", &p), Rect::fromSize(10, 10, 60, 20));
  b->offColour = 0x808080;
  b->onColour = 0x00FF00;
  ed.open();
  ed.win().mouseDown({20, 15});
  EXPECT_EQ(p.getValueNormalised(), 1.0);
  const Image& pressed = ed.render();
  bool green = false;
  for (int y = 10; y < 30 && !green; ++y)
    for (int x = 10; x < 70 && !green; ++x) green = pressed.colourAt(x, y).g > 200 && pressed.colourAt(x, y).r < 60;
  EXPECT_TRUE(green) << "the text turns to its on colour";
  ed.win().mouseUp({20, 15});
  EXPECT_EQ(p.getValueNormalised(), 0.0);
  // A toggling one flips.
  b->toggle = true;
  ed.win().click({20, 15});
  EXPECT_EQ(p.getValueNormalised(), 1.0);
  ed.win().click({20, 15});
  EXPECT_EQ(p.getValueNormalised(), 0.0);
}

// -------------------------------------------------------------------------------------------- file chooser

struct ChooserFolder {
  ChooserFolder() {
    root = ::testing::TempDir() + "chooser/";
    // Any leftover folder is removed first, so the listing sees exactly the five files written
    // here.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "sub");
    // The folder holds two .wav files whose extensions differ in case, one other extension, a
    // hidden .wav file and a .wav file inside a subfolder.
    for (const char* f : {"a.wav", "B.WAV", "c.txt", ".hidden.wav", "sub/deep.wav"}) std::ofstream(root + f) << "x";
  }
  ~ChooserFolder() { std::filesystem::remove_all(root); }
  std::string root;
};

TEST(FileChooser, ListsFoldersAndFilesOfTheExtensionAndWalksThem) {
  ChooserFolder folder;
  SkinnedEditor ed{{400, 320}};
  auto* anchor = ed.place(new CMyTextLabel("x"), Rect::fromSize(0, 0, 10, 10));
  ed.open();
  std::vector<std::string> chosen;
  FileChooserOptions o;
  o.extension = "wav";
  o.initialPath = folder.root + "a.wav";
  CFileChooser* c = openFileChooser(anchor, o, [&](const std::string& p) { chosen.push_back(p); });
  ASSERT_NE(c, nullptr);
  std::vector<std::string> names;
  for (const auto& e : c->entries()) names.push_back(e.name);
  // ".." and folders come first, then the files: "c.txt" and ".hidden.wav" are left out, "B.WAV"
  // matches "wav" despite its case, and "deep.wav" stays inside "sub".
  EXPECT_EQ(names, (std::vector<std::string>{"..", "sub", "a.wav", "B.WAV"}));
  auto& w = ed.win();
  key(w, vk::kVkDown);  // "sub"
  key(w, vk::kVkReturn);
  EXPECT_EQ(c->folder(), folder.root + "sub/");
  // Inside "sub" only ".." and "deep.wav" are listed.
  ASSERT_EQ(c->entries().size(), 2u);
  w.keyDown(vk::kVkMenu);  // Alt+Up: the parent
  key(w, vk::kVkUp);
  w.keyUp(vk::kVkMenu);
  EXPECT_EQ(c->folder(), folder.root);
  // Double-click a file: chosen.
  const Rect list = c->listArea();
  // Row 3 is "B.WAV"; the y value skips the list's one-pixel top edge and three whole rows, then
  // goes half a row further to land in the middle of the fourth.
  const Point row3{list.left + 20, list.top + 1 + 3 * c->rowHeight() + c->rowHeight() / 2};
  w.click(row3);
  // Two clicks with no time advanced between them make the double-click that chooses the file.
  w.click(row3);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], folder.root + "B.WAV");
  EXPECT_TRUE(c->finished());
  ed.render();
}

TEST(FileChooser, NamesAreCheckedAndCancelChoosesNothing) {
  ChooserFolder folder;
  SkinnedEditor ed{{400, 320}};
  auto* anchor = ed.place(new CMyTextLabel("x"), Rect::fromSize(0, 0, 10, 10));
  ed.open();
  std::vector<std::string> chosen;
  FileChooserOptions o;
  o.extension = "wav";
  o.initialPath = folder.root;
  CFileChooser* c = openFileChooser(anchor, o, [&](const std::string& p) { chosen.push_back(p); });
  auto& w = ed.win();
  paneltest::typeText(w, "missing.wav");
  key(w, vk::kVkReturn);
  // Enter on a name that does not exist leaves the chooser open and reports nothing.
  EXPECT_FALSE(c->finished());  // opening needs an existing file
  // Eleven Backspaces erase "missing.wav", which is eleven characters long, before the real name
  // is typed.
  for (int i = 0; i < 11; ++i) key(w, vk::kVkBack);
  paneltest::typeText(w, "a.wav");
  key(w, vk::kVkReturn);
  EXPECT_EQ(chosen, (std::vector<std::string>{folder.root + "a.wav"}));
  // Another one: its Cancel button.
  CFileChooser* again = openFileChooser(anchor, o, [&](const std::string& p) { chosen.push_back(p); });
  const Rect cancel = again->cancelButton();
  // The click lands at the centre of the Cancel button; the chooser finishes but reports no path.
  w.click({(cancel.left + cancel.right) / 2, (cancel.top + cancel.bottom) / 2});
  EXPECT_TRUE(again->finished());
  EXPECT_EQ(chosen.size(), 1u);
}

TEST(FileChooser, TheBrowseButtonWritesTheChosenPath) {
  ChooserFolder folder;
  SkinnedEditor ed{{400, 320}};
  FakeParam p(PT_TEXT, folder.root + "a.wav");
  // The extension set on the parameter limits the chooser that the button opens to .wav files.
  p.extension = "wav";
  auto* browse = ed.place(new CMyBrowseButton(), Rect::fromSize(10, 10, 20, 16));
  browse->setParameter(&p);
  ed.open();
  // (20,18) is the centre of the 20 by 16 button placed at (10,10).
  ed.win().click({20, 18});
  paneltest::typeText(ed.win(), "B.WAV");
  key(ed.win(), vk::kVkReturn);
  // The typed name is joined to the folder of the current path.
  EXPECT_EQ(p.getValueText(), folder.root + "B.WAV");
}

// ---------------------------------------------------------------------------------------- labels and load

TEST(Labels, ShowTheDisplayTextInTheirStyle) {
  SkinnedEditor ed;
  // The list has no '=' values, so value "1" chooses the second name, "On".
  FakeParam p(PT_ENUM, "1", "Off,On");
  auto* l = ed.place(new CMyTextLabel(), Rect::fromSize(20, 20, 80, 20));
  l->backColour = 0x203040;
  l->style = LS_RIGHT;
  l->setParameter(&p);
  ed.open();
  EXPECT_EQ(l->text(), "On");
  const SkinFontInfo& cat = categoryInfo(ed.skin(), "control_label");
  Image want(80, 20, kBackground);
  {
    platform::Canvas dc(want);
    dc.fillRect({0, 0, 80, 20}, Colour::fromColorRef(0x203040));
    // The expected label is the back colour filled, then "On" drawn right-aligned on one line, in
    // the "control_label" category's font and colour.
    dc.drawText("On", {0, 0, 80, 20}, categoryFont(ed.skin(), "control_label"),
                Colour::fromColorRef(static_cast<std::uint32_t>(cat.colour)),
                platform::kTextRight | platform::kTextSingleLine);
  }
  EXPECT_TRUE(paneltest::SamePicture(paneltest::crop(ed.render(), Rect::fromSize(20, 20, 80, 20)), want, "label"));
  // The preferred size is the bare measured text, with no padding added.
  EXPECT_EQ(l->getPreferredSize(), platform::measureText(categoryFont(ed.skin(), "control_label"), "On"));
}

struct RecordingClient : OwnerDrawnClient {
  // Fills the area it is given with a colour that marks the client's own painting, and keeps the
  // rectangle so the test can check it.
  void paint(platform::Canvas& dc, const Rect& client) override {
    dc.fillRect(client, Colour::rgb(1, 2, 3));
    painted = client;
  }
  void mouseDown(Point p, unsigned) override { log.push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y)); }
  void mouseMove(Point p, unsigned) override { log.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y)); }
  void mouseUp(Point p, unsigned) override { log.push_back("up " + std::to_string(p.x) + "," + std::to_string(p.y)); }
  void keyDown(int k, unsigned) override { log.push_back("key " + std::to_string(k)); }
  void detachWindow() override { detached = true; }
  std::vector<std::string> log;
  Rect painted;
  bool detached = false;
};

TEST(OwnerDrawn, TheHostedControlPaintsAndTakesItsInput) {
  RecordingClient client;
  {
    SkinnedEditor ed;
    ed.place(new CMyOwnerDrawn(&client), Rect::fromSize(30, 20, 50, 40));
    ed.open();
    // (40,30) lies inside the control placed at (30,20), so the client's colour must show there.
    EXPECT_EQ(ed.render().colourAt(40, 30), Colour::rgb(1, 2, 3));
    // The client is painted in its own coordinates, from (0,0) to the control's 50 by 40 size.
    EXPECT_EQ(client.painted, (Rect{0, 0, 50, 40}));
    auto& w = ed.win();
    // A move with no mouse button held is not passed on, so the log starts with the press.
    w.mouseMove({35, 25});  // not held: nothing
    w.mouseDown({35, 25});
    w.mouseMove({100, 100});  // held: also outside
    w.mouseUp({100, 100});
    w.keyDown('Q');
    // Points arrive relative to the control's (30,20) origin: (35,25) becomes (5,5), and
    // (100,100), outside the control but still held, becomes (70,80). 'Q' arrives as code 81.
    EXPECT_EQ(client.log, (std::vector<std::string>{"down 5,5", "move 70,80", "up 70,80", "key 81"}));
  }
  // Destroying the editor at the end of the block detaches the hosted client, which outlives it
  // here.
  EXPECT_TRUE(client.detached);
}

TEST(CpuLoad, TheBarFollowsTheLoad) {
  SkinnedEditor ed;
  auto* meter = ed.place(new CMyCpuLoadWnd(), Rect::fromSize(10, 10, 110, 22));
  ed.open();
  for (int load : {0, 40, 100, 130}) {
    SCOPED_TRACE(load);
    meter->setLoad(load);
    // Loads above 100 are drawn as 100, so 130 must give the same picture.
    const int l = std::min(load, 100);
    Image want(110, 22, platform::sysColour(platform::SysColour::ButtonFace));
    for (int y = 7; y < 15; ++y)
      for (int x = 0; x < 100; ++x)
        want.setPixel(x, y, (x < l ? Colour::rgb(155 + l, 255 - 2 * l, 0) : Colour::rgb(0, 0, 0)).toPixel());
    EXPECT_TRUE(paneltest::SamePicture(paneltest::crop(ed.render(), Rect::fromSize(10, 10, 110, 22)), want,
                                       "cpu_" + std::to_string(load)));
  }
}

}  // namespace
}  // namespace px
