// Control binding: watchers, the parameter, enumeration and menu mappers, the feature binding with its
// "Float to Event" mapping, the per-aspect adapter, and the default editors of parameters.
#include <gtest/gtest.h>

#include <filesystem>

#include "document/doc_objects.h"
#include "panel_support.h"
#include "parameters/value_text.h"
#include "ui/binding/control_mapper.h"
#include "ui/binding/feature_controls.h"
#include "ui/binding/param_msg_map.h"
#include "ui/widgets/bmp_ctrl.h"
#include "ui/widgets/bmp_ctrl2.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/edit_box.h"
#include "ui/widgets/file_chooser.h"
#include "ui/widgets/spin_button.h"
#include "ui/widgets/text_label.h"

namespace px {
namespace {

using paneltest::FakeParam;
using paneltest::SkinnedEditor;
using platform::Point;
using platform::Rect;

// A 16-pixel-square strip of two frames of the knob kind, its response chosen by the caller; the
// LEDs and buttons below are placed on strips made here.
CAnimBitmap* twoFrames(const std::string& name, int response) {
  return paneltest::stripBitmap(name, 16, 16, 2, BMK_KNOB, response);
}

// Both watchers take the parameter's state when they are bound, before the panel opens. The combo
// box fills three items and selects index 2, and the label shows the member that value text "2"
// names.
TEST(Watchers, ReadAtOnceAndForgetAParameterThatGoes) {
  SkinnedEditor ed;
  auto param = std::make_unique<FakeParam>(PT_ENUM, "2", "Sine,Saw,Square");
  auto* box = ed.place(new CMyCombobox(), Rect::fromSize(10, 10, 80, 20));
  box->setParameter(param.get());
  ASSERT_EQ(box->items().size(), 3u);  // before any change
  EXPECT_EQ(box->selection(), 2);
  auto* label = ed.place(new CMyTextLabel(), Rect::fromSize(10, 40, 80, 20));
  label->setParameter(param.get());
  EXPECT_EQ(label->text(), "Square");
  ed.open();
  // The FakeParam is freed here while both controls still watch it. The checks below need the
  // combo box to have dropped its pointer and kept its last items, and the label to have kept its
  // last text.
  param.reset();
  EXPECT_EQ(box->parameter(), nullptr);
  EXPECT_EQ(box->items().size(), 3u);  // the last items stay
  box->choose(0);                      // and choosing sets nothing (no crash)
  EXPECT_EQ(label->text(), "Square");
  // Drawing after the parameter is gone must not reach the freed object.
  ed.render();
}

// Three LEDs share one parameter, and each mapper is tied to one member's value text ("0", "1",
// "2"). A mapper reports 100 when the parameter holds its member and 0 otherwise, so only the
// chosen LED is lit.
TEST(EnumMappers, OneControlPerMemberShowsWhichIsChosen) {
  SkinnedEditor ed;
  ed.addBitmap(twoFrames("led", BMR_CLICK));
  FakeParam p(PT_ENUM, "0", "A,B,C");
  CMyBmpCtrl* leds[3];
  for (int i = 0; i < 3; ++i) {
    leds[i] = ed.place(new CMyBmpCtrl("led", new control_mapper_bmc_enum(&p, 0, formatInt(i))),
                       Rect::fromSize(10 + 20 * i, 10, 16, 16));
    leds[i]->toggle = true;
  }
  ed.open();
  EXPECT_EQ(leds[0]->value(), 100);
  // LED i sits at x = 10 + 20·i and is 16 wide, so LED 1 spans 30 to 46 and its centre is (38,
  // 18).
  ed.win().click({30 + 8, 18});  // "B"
  EXPECT_EQ(p.getValueText(), "1");
  EXPECT_EQ(leds[0]->value(), 0);
  EXPECT_EQ(leds[1]->value(), 100);
  EXPECT_EQ(leds[2]->value(), 0);
}

// The arrow modes move by position in the list, not by numeric value: from 4 in "A=4,B=8,C=9" the
// next is 8, and from 5, which is no member, the next is the first member, 4. Next wraps at the
// end, while previous stops at the start.
TEST(EnumMappers, ArrowsStepThroughTheListAndTheContinuousOneSpansIt) {
  struct Case {
    const char* what;
    const char* list;
    const char* from;
    int mode;
    const char* to;
  } cases[] = {
      {"next", "Sine,Saw,Square", "0", control_mapper_bmc_enum::kNext, "1"},
      {"next on the last wraps to the first", "Sine,Saw,Square", "2", control_mapper_bmc_enum::kNext, "0"},
      {"previous", "Sine,Saw,Square", "2", control_mapper_bmc_enum::kPrevious, "1"},
      {"previous on the first stays", "Sine,Saw,Square", "0", control_mapper_bmc_enum::kPrevious, "0"},
      {"next from a value not in the list: the first", "A=4,B=8", "5", control_mapper_bmc_enum::kNext, "4"},
      {"values with gaps step by member", "A=4,B=8,C=9", "4", control_mapper_bmc_enum::kNext, "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeParam p(PT_ENUM, c.from, c.list);
    control_mapper_bmc_enum m(&p, c.mode);
    // A press is 1 and a release is 0. Only the press may step, so one press and release move one
    // member.
    m.setNormalised(1);
    m.setNormalised(0);  // the release steps nothing
    EXPECT_EQ(p.getValueText(), c.to);
  }
  // In continuous mode the normalised value spans the range: 0.5 over "range 0,6" gives 0 + 0.5 ×
  // 6 = 3, and reading it back gives 0.5 again.
  FakeParam p(PT_ENUM, "0", "range 0,6");
  control_mapper_bmc_enum continuous(&p, control_mapper_bmc_enum::kContinuous);
  continuous.setNormalised(0.5f);
  EXPECT_EQ(p.getValueText(), "3");
  EXPECT_DOUBLE_EQ(continuous.getNormalised(), 0.5);
}

// A container with named programs on a panel, and a bitmap button with a menu mapper of a kind.
struct MenuBench {
  // Every program memory is named "Sound k" so that menu items can be checked by their text. The
  // current program is set before the button is placed and the panel is opened.
  explicit MenuBench(int kind, int program = 0) {
    ed.addBitmap(twoFrames("button", BMR_CLICK));
    for (int k = 0; k < kPatchMemories; ++k) ed.container()->programNames[static_cast<std::size_t>(k)] = "Sound " + std::to_string(k);
    ed.container()->currentProgram = program;
    button = ed.place(new CMyBmpCtrl("button", new control_mapper_bmc_menu(kind, ed.container())),
                      Rect::fromSize(10, 10, 16, 16));
    ed.open();
  }
  // The button is 16 pixels square at (10, 10), so (18, 18) is its centre.
  void press() { ed.win().click({18, 18}); }
  SkinnedEditor ed{{400, 400}};
  CMyBmpCtrl* button;
};

// Program steps stop at both ends: previous from 0 stays at 0 and next from 127 stays at 127.
// Between the ends they move by one.
TEST(MenuMappers, ProgramStepsStayInsideTheList) {
  struct Case {
    int kind, from, to;
  } cases[] = {{control_mapper_bmc_menu::kPreviousProgram, 0, 0}, {control_mapper_bmc_menu::kPreviousProgram, 5, 4},
               {control_mapper_bmc_menu::kNextProgram, 5, 6}, {control_mapper_bmc_menu::kNextProgram, 127, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " from " + std::to_string(c.from));
    MenuBench b(c.kind, c.from);
    b.press();
    EXPECT_EQ(b.ed.container()->currentProgram, c.to);
  }
}

// The list opens only on the release. It has one item per program, with ids counted from
// ID_FIRST_LIST_ITEM and the current program checked, and choosing item 5 makes program 5 current.
TEST(MenuMappers, TheProgramListChoosesAProgramOnTheRelease) {
  MenuBench b(control_mapper_bmc_menu::kProgramList, 2);
  b.ed.win().mouseDown({18, 18});
  EXPECT_FALSE(b.ed.win().menuOpen());  // the action waits for the release
  b.ed.win().mouseUp({18, 18});
  ASSERT_TRUE(b.ed.win().menuOpen());
  const auto& items = b.ed.win().menu()->levels()[0].menu->items();
  ASSERT_EQ(items.size(), 128u);
  EXPECT_EQ(items[5].text, "Sound 5");
  EXPECT_EQ(items[5].id, ID_FIRST_LIST_ITEM + 5);
  EXPECT_TRUE(items[2].flags & platform::kMenuChecked);
  paneltest::chooseMenuItem(b.ed.win(), 0, 5);
  EXPECT_EQ(b.ed.container()->currentProgram, 5);
}

// Choosing "Save Bank" places a file chooser on the panel. Typing a path with no extension and
// pressing Return writes the bank with ".fxb" appended.
TEST(MenuMappers, TheFileMenuSavesABankThroughTheFileChooser) {
  MenuBench b(control_mapper_bmc_menu::kFileMenu);
  b.press();
  ASSERT_TRUE(b.ed.win().menuOpen());
  const auto& items = b.ed.win().menu()->levels()[0].menu->items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].text, "Load Bank");
  EXPECT_EQ(items[3].text, "Save Inst");
  paneltest::chooseMenuItem(b.ed.win(), 0, 1);  // "Save Bank"
  CFileChooser* chooser = nullptr;
  auto it = b.ed.panel()->createChildIterator();
  // Searches the panel's children for the chooser that the menu choice placed.
  for (it->first(); !it->isDone(); it->next())
    if (auto* f = dynamic_cast<CFileChooser*>(it->currentItem())) chooser = f;
  ASSERT_NE(chooser, nullptr);
  const std::string path = ::testing::TempDir() + "menu_bank";
  // Removing any file left by an earlier run lets the existence check below prove that this run
  // wrote the bank.
  std::filesystem::remove(path + ".fxb");
  paneltest::typeText(b.ed.win(), path);
  b.ed.win().keyDown(platform::kVkReturn, '\r');
  EXPECT_TRUE(chooser->finished());
  EXPECT_TRUE(std::filesystem::exists(path + ".fxb"));  // the extension added
  std::filesystem::remove(path + ".fxb");
}

// A module's event that counts its firings, and a value feature.
struct Features {
  // Counts how often the event's callback runs; the float-to-event test reads it after each mouse
  // step.
  int fired = 0;
  feature_event_cug event{[this] { ++fired; }};
  // The value starts at 0.25, so the direct-link test can see it being read when the link is made.
  variable_float_normalised2 value{0.25f};
  variable_text text{"t"};
};

// With MAPPING_FLOAT_TO_EVENT, the button's float property fires the event once per press and
// release. The press alone fires nothing, the release fires once, and a full click adds one more.
TEST(FeatureBinding, FloatToEventFiresOnceOnTheRelease) {
  SkinnedEditor ed;
  Features f;
  auto* button = ed.place(new CMyButton("Go"), Rect::fromSize(10, 10, 40, 20));
  std::unique_ptr<control_mapper_base> mapper;
  ASSERT_TRUE(connectFeature(&f.event, button->getProperty(0, nullptr), MAPPING_FLOAT_TO_EVENT, &mapper));
  ed.open();
  ed.win().mouseDown({20, 20});
  EXPECT_EQ(f.fired, 0);
  ed.win().mouseUp({20, 20});
  EXPECT_EQ(f.fired, 1);
  ed.win().click({20, 20});
  EXPECT_EQ(f.fired, 2);
}

// CMyBmpCtrl2 offers a float position at index 0, a text at index 1 and nothing at 2. A direct
// link is refused when the feature's kind does not fit the property or the mapping number is
// unknown. Once made, the link reads the feature at once and then carries changes both ways.
TEST(FeatureBinding, DirectLinksTakeOnlyFeaturesThatFit) {
  CMyBmpCtrl2 bitmap;
  Features f;
  generic_control* position = bitmap.getProperty(0, nullptr);
  generic_control* file = bitmap.getProperty(1, nullptr);
  EXPECT_EQ(bitmap.getProperty(2, nullptr), nullptr);
  EXPECT_FALSE(connectFeature(&f.text, position, MAPPING_DIRECT, nullptr));  // a text for a float
  EXPECT_FALSE(connectFeature(&f.event, position, MAPPING_DIRECT, nullptr));
  EXPECT_FALSE(connectFeature(&f.value, position, 7, nullptr));  // an unknown mapping
  ASSERT_TRUE(connectFeature(&f.value, position, MAPPING_DIRECT, nullptr));
  EXPECT_FLOAT_EQ(bitmap.value(), 0.25f);  // read on attaching
  bitmap.setValue(0.75f);
  EXPECT_FLOAT_EQ(f.value.get(), 0.75f);
  f.value.set(0.5f);
  EXPECT_FLOAT_EQ(bitmap.value(), 0.5f);
  ASSERT_TRUE(connectFeature(&f.text, file, MAPPING_DIRECT, nullptr));
}

// Each ParamMsgMap shows one aspect of the target as a parameter. The name is editable text, and
// the value is read-only text. The controller is an enumeration from -1 ("<None>") to 127, and the
// NRPN is a range from 0 to 16383.
TEST(ParamMsgMap, AspectsOfAParameterAsParametersOfTheirOwn) {
  FakeParam target(PT_ENUM, "1", "Off,On");
  target.name = "Switch";
  target.hint = "Turns it on";
  ParamMsgMap name(&target, ParamMsgMap::kName), value(&target, ParamMsgMap::kValue),
      controller(&target, ParamMsgMap::kController), nrpn(&target, ParamMsgMap::kNrpn);
  EXPECT_EQ(name.getValueText(), "Switch");
  EXPECT_EQ(value.getValueText(), "On");
  EXPECT_EQ(controller.getValueText(), "-1");
  EXPECT_EQ(name.getDatatype(), PT_TEXT);
  EXPECT_EQ(controller.getDatatype(), PT_ENUM);
  EXPECT_EQ(nrpn.getEnumList(), "range 0,16383");
  EXPECT_EQ(enumText(controller.getEnumList(), -1), "<None>");
  EXPECT_EQ(enumRange(controller.getEnumList()).max, 127);
  EXPECT_FALSE(value.isEditable());
  EXPECT_EQ(value.getHint(), "Turns it on");
  EXPECT_EQ(controller.getHint(), "Controller");
  EXPECT_EQ(name.getName(), "err");
  // Writing the name aspect renames the target.
  name.setValueText("Power");
  EXPECT_EQ(target.name, "Power");
  value.setValueText("0");  // the value aspect is shown, not edited
  EXPECT_EQ(target.getValueText(), "1");
  // A label following the controller aspect follows the target's changes.
  CMyTextLabel label;
  // Setting the controller through the aspect writes the target's controller field, and the label
  // bound to the aspect shows the new number.
  label.setParameter(&controller);
  controller.setValueText("74");
  EXPECT_EQ(target.controller, 74);
  EXPECT_EQ(label.text(), "74");
}

// createControl picks an editor from the parameter's type and details. A list enumeration gets a
// combo box, and a range enumeration gets a group whose second cell is a spin button held to the
// range. A bool gets a toggle, a VST parameter a group and plain text an edit box. Text with an
// extension gets a browse button as a group's second cell, and non-editable text gets a label.
TEST(DefaultControls, EachKindOfParameterGetsItsEditor) {
  SkinnedEditor ed;
  ed.addBitmap(twoFrames("button_sm", BMR_CLICK));
  ed.addBitmap(paneltest::stripBitmap("knob_sm", 20, 20, 16, BMK_KNOB, BMR_ROTARY));
  FakeParam list(PT_ENUM, "0", "One,Two"), range(PT_ENUM, "3", "range 1,16"), toggle(PT_BOOL, "1"),
      vst(PT_VST, "0.5"), text(PT_TEXT, "abc"), file(PT_TEXT, "a.wav"), shown(PT_TEXT, "x");
  file.extension = "wav";
  shown.editable = false;
  // createControl may return null, so only a control that was made is placed, at the rect it chose
  // for itself.
  auto made = [&](generic_parameter& p) {
    CVisualOb* v = p.createControl();
    if (v) ed.place(v, v->rect);
    return v;
  };
  EXPECT_NE(dynamic_cast<CMyCombobox*>(made(list)), nullptr);
  auto* spinGroup = dynamic_cast<CGroup*>(made(range));
  ASSERT_NE(spinGroup, nullptr);
  ASSERT_EQ(spinGroup->cells().size(), 2u);
  auto* spin = dynamic_cast<CMySpinButtonCtrl*>(spinGroup->cells()[1].child);
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->minimum(), 1);
  EXPECT_EQ(spin->maximum(), 16);
  auto* t = dynamic_cast<CMyBmpCtrl*>(made(toggle));
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->toggle);
  EXPECT_NE(dynamic_cast<CGroup*>(made(vst)), nullptr);
  EXPECT_NE(dynamic_cast<CMyEdit*>(made(text)), nullptr);
  auto* browse = dynamic_cast<CGroup*>(made(file));
  ASSERT_NE(browse, nullptr);
  EXPECT_NE(dynamic_cast<CMyBrowseButton*>(browse->cells()[1].child), nullptr);
  auto* label = dynamic_cast<CMyTextLabel*>(made(shown));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "x");
  ed.open();
  ed.render();
}

}  // namespace
}  // namespace px
