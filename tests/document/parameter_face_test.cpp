// The document's parameter face: plugs, panel controls and container settings as parameters, the
// container's parameter walk and host order, control values per patch memory and their readout.
#include <gtest/gtest.h>

#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "document/state_chunk.h"

namespace px {
namespace {

// Records every notification of the notifiers it is attached to.
struct Recorder : Notifiable {
  // One received notification: its sender, its code and its argument.
  struct Note {
    Notifier* sender;
    int code;
    std::intptr_t arg;
  };
  void onNotify(Notifier* sender, int code, std::intptr_t arg) override { notes.push_back({sender, code, arg}); }
  // Returns the arguments of the notifications with the given code in the order they arrived, so a
  // test can check both how many came and which origin each carried.
  std::vector<std::intptr_t> argsOf(int code) const {
    std::vector<std::intptr_t> out;
    for (const Note& n : notes)
      if (n.code == code) out.push_back(n.arg);
    return out;
  }
  std::vector<Note> notes;
};

std::vector<std::string> namesOf(const std::vector<generic_parameter*>& list) {
  std::vector<std::string> out;
  for (generic_parameter* p : list) out.push_back(p->getName());
  return out;
}

// Each test gets a fresh builder holding one container named "Top", and slider adds a titled
// slider inside it.
class ParameterFace : public ::testing::Test {
 protected:
  PatchBuilder b;
  CContainer* top = b.addContainer("Top");
  Ctl_Slider* slider(const std::string& title) { return DocCast<Ctl_Slider>(b.add("Slider", top, title)); }
};

TEST_F(ParameterFace, PlugsAnswerAsParameters) {
  CUG* osc = b.add("Oscillator", top);
  CPlug2* pitch = b.plug(osc, "Pitch");
  EXPECT_EQ(pitch->getName(), "Pitch");
  EXPECT_EQ(pitch->getUnits(), "Volts");
  EXPECT_FALSE(pitch->isAutomatable());
  EXPECT_FALSE(pitch->isPerProgram());
  EXPECT_FALSE(pitch->isNameEditable());
  EXPECT_EQ(pitch->getMidiController(), -1);
  Recorder r;
  pitch->attach(&r);
  // The first set notifies with argument 0, the user's origin, as the slot test below shows. The
  // identical second set changes nothing and sends nothing.
  pitch->setValueText("3");
  pitch->setValueText("3");  // unchanged: no second notification
  EXPECT_EQ(r.argsOf(NT_VALUE_CHANGED), std::vector<std::intptr_t>{0});
  EXPECT_EQ(static_cast<generic_parameter*>(pitch)->getValueText(), "3");

  // A renamable template plug only once it is wired; container plugs are not renamable.
  CUG* fixed = b.add("Fixed Values", top);
  CPlug2* value = b.plug(fixed, "Spare Value");
  EXPECT_FALSE(value->isNameEditable());
  // Wiring the spare value plug makes it renamable. It also gives the module a fresh spare,
  // fixed->plugs.back(), which is not renamable.
  b.connect(value, pitch);
  EXPECT_TRUE(value->isNameEditable());
  EXPECT_FALSE(fixed->plugs.back()->isNameEditable());  // the new spare
  EXPECT_FALSE(b.spare(top)->isNameEditable());
  pitch->detach(&r);
}

TEST_F(ParameterFace, ContainerWalksControlsThenSettingsThenPlugs) {
  slider("A");
  b.add("Text Entry", top, "T");
  b.add("Oscillator", top);  // not a parameter of the container
  std::vector<std::string> walked;
  auto it = top->createParameterIterator();
  for (it->first(); !it->isDone(); it->next()) walked.push_back(it->currentItem()->getName());
  // Children are kept newest first.
  const std::vector<std::string> expected = {"T", "A", "Title", "Skin", "Program", "Program Name",
                                             "Spare", "Polyphony", "MIDI Automation"};
  EXPECT_EQ(walked, expected);
  // Polyphony starts at 6. The second argument of findParameter decides whether per-program
  // parameters are searched: slider "A" is found with true and missing with false.
  EXPECT_EQ(top->findParameter("Polyphony", false)->getValueText(), "6");
  EXPECT_EQ(top->findParameter("A", true)->getName(), "A");
  EXPECT_EQ(top->findParameter("A", false), nullptr);  // per program
}

TEST_F(ParameterFace, HostOrderPutsAutomatableFirstAndKeepsTiesInPanelOrder) {
  Ctl_Slider* first = slider("Same");
  b.add("Text Entry", top, "Alpha");  // not automatable: after every automatable one
  b.add("List Entry", top, "Zed");
  Ctl_Slider* second = slider("Same");
  slider("Beta");
  // Automatable parameters come before the rest, and each group is sorted by name. Equal names
  // keep walk order.
  const std::vector<generic_parameter*> list = HostParameterList(*top);
  const std::vector<std::string> names = namesOf(list);
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"Beta", "Same", "Same", "Zed"}));
  // Walk order is newest first, so the second slider comes first among the equal names.
  EXPECT_EQ(list[1], static_cast<generic_parameter*>(second));
  EXPECT_EQ(list[2], static_cast<generic_parameter*>(first));
  // From index 4 on, every entry must be non-automatable and names must not decrease from one
  // entry to the next, with "Alpha" first.
  for (std::size_t i = 4; i < list.size(); ++i) {
    EXPECT_FALSE(list[i]->isAutomatable()) << names[i];
    if (i > 4) {
      EXPECT_LE(names[i - 1], names[i]);
    }
  }
  EXPECT_EQ(names[4], "Alpha");
}

TEST_F(ParameterFace, NewControlsGetIdsNoOtherControlHas) {
  Ctl_Slider* a = slider("A");
  Ctl_Slider* c = slider("B");
  // Id 7 is free when moved is added, so moved keeps it. Clash asks for 7 again and is given 8.
  auto* moved = new Ctl_Slider();
  moved->id = 7;
  top->addNewChild(moved);
  auto* clash = new Ctl_Slider();
  clash->id = 7;
  top->addNewChild(clash);
  EXPECT_NE(a->id, c->id);
  EXPECT_EQ(moved->id, 7);
  EXPECT_EQ(clash->id, 8);
  EXPECT_EQ(clash->getId(), 8);
}

TEST_F(ParameterFace, ReadoutFormats) {
  Ctl_Slider* s = slider("S");
  struct Case {
    double value;
    const char* text;
  };
  // The cases show four significant digits: three places below 10 (0.5, -3, 0), two below 100
  // (12.345 gives 12.35) and one above (250.0). The places for 99.999 are chosen from its
  // unrounded size, so it reads 100.00, not 100.0.
  for (const Case& c : {Case{0.5, "0.500"}, Case{12.345, "12.35"}, Case{250, "250.0"}, Case{-3, "-3.000"},
                        Case{99.999, "100.00"}, Case{0, "0.000"}}) {
    s->setDoubleValue(-1, c.value);
    EXPECT_EQ(s->getValueText(), c.text) << c.value;
    EXPECT_EQ(s->getDisplayText(), c.text) << c.value;
  }
  CUG* list = b.add("List Entry", top, "L");
  // The write goes to the current slot, slot 0. getValueText(5) then reads an untouched slot, and
  // an index past the end falls back to slot 0, which holds 2.
  static_cast<CControl*>(DocCast<Ctl_Combo>(list))->setIntValue(-1, 2);
  EXPECT_EQ(DocCast<Ctl_Combo>(list)->getValueText(), "2");
  EXPECT_EQ(DocCast<Ctl_Combo>(list)->getValueText(5), "0");
  EXPECT_EQ(DocCast<Ctl_Combo>(list)->getValueText(300), "2");  // past the end: slot 0
}

TEST_F(ParameterFace, OnlyCurrentSlotWritesNotifyAndTheOriginDecidesTheArgument) {
  Ctl_Slider* s = slider("S");
  Recorder r;
  static_cast<generic_parameter*>(s)->attach(&r);
  // Memory 4 becomes current, so only writes to slot 4, or to -1 for the current slot, notify.
  top->currentProgram = 4;
  s->setDoubleValue(3, 1.0);                                   // another memory: silent
  s->setDoubleValue(200, 1.0);                                 // no such slot: ignored
  s->setDoubleValue(4, 2.0);                                   // current, by the user
  s->setDoubleValue(-1, 3.0, CControl::Origin::Host);          // current, by the host
  s->setValueFromText(-1, "4.5", CControl::Origin::Engine);    // current, from the engine
  // Each notifying write gives one argument: 0 from the user, 1 from the host and 1 from the
  // engine. The writes to slots 3 and 200 add none, and slot 4 ends at 4.5, the last value written
  // there.
  EXPECT_EQ(r.argsOf(NT_VALUE_CHANGED), (std::vector<std::intptr_t>{0, 1, 1}));
  EXPECT_DOUBLE_EQ(s->doubleValues[3], 1.0);
  EXPECT_DOUBLE_EQ(s->doubleValues[4], 4.5);
  // There are 128 slots, which is why the write to slot 200 was ignored.
  EXPECT_EQ(s->slotCount(), 128);
  // Observers attached through either face share one list, and value notifications come from the
  // parameter face.
  Recorder viaModule;
  // Attached through the module face, this observer still receives value changes, and their sender
  // is the parameter face.
  static_cast<CDocOb*>(s)->attach(&viaModule);
  s->setDoubleValue(-1, 5.0);
  ASSERT_EQ(viaModule.argsOf(NT_VALUE_CHANGED).size(), 1u);
  EXPECT_EQ(viaModule.notes.back().sender, static_cast<Notifier*>(static_cast<generic_parameter*>(s)));
  // A move is sent from the module face, and r still receives it although r was attached through
  // the parameter face.
  s->setRect(VIEW_PANEL, {1, 2, 3, 4});
  EXPECT_EQ(r.notes.back().code, NT_MOVED);
  EXPECT_EQ(r.notes.back().sender, static_cast<Notifier*>(static_cast<CDocOb*>(s)));
  static_cast<generic_parameter*>(s)->detach(&r);
  static_cast<CDocOb*>(s)->detach(&viaModule);
}

TEST_F(ParameterFace, IgnoreProgramChangeKeepsOneValue) {
  Ctl_Slider* s = slider("S");
  s->setDoubleValue(0, 7.0);
  // With the flag set the slider is no longer per program, so selecting memory 9 leaves it on slot
  // 0 with its value 7. Clearing the flag moves it to the container's current memory, 9.
  b.set(s, "Ignore Program Change", "1");
  EXPECT_FALSE(s->isPerProgram());
  top->SelectPatch(9);
  EXPECT_EQ(s->currentSlot(), 0);
  EXPECT_EQ(s->getValueText(), "7.00");
  b.set(s, "Ignore Program Change", "0");
  EXPECT_EQ(s->currentSlot(), 9);
}

TEST_F(ParameterFace, SliderRangeMapsNormalisedValues) {
  Ctl_Slider* s = slider("S");
  b.set(s, "Lo Value", "-5");
  b.set(s, "Hi Value", "5");
  s->setDoubleValue(-1, 0);
  // The normalised value is (value - lo) / (hi - lo), so (0 + 5) / 10 = 0.5, and normalised 1 maps
  // back to 5.
  EXPECT_DOUBLE_EQ(s->getValueNormalised(), 0.5);
  s->setValueNormalised(1.f);
  EXPECT_DOUBLE_EQ(s->getDoubleValue(-1), 5.0);
  s->setDoubleValue(-1, 9);
  // 9 lies above the upper bound of 5, so the normalised value stops at 1.
  EXPECT_DOUBLE_EQ(s->getValueNormalised(), 1.0);  // clamped
  // Equal bounds: 0 below, 1 otherwise; setting stores that value.
  b.set(s, "Lo Value", "2");
  b.set(s, "Hi Value", "2");
  s->setDoubleValue(-1, 1);
  // With lo equal to hi there is no span to divide by. A value below the bound reads 0 and a value
  // at it reads 1, and setting any normalised value stores the bound itself, 2.
  EXPECT_DOUBLE_EQ(s->getValueNormalised(), 0.0);
  s->setDoubleValue(-1, 2);
  EXPECT_DOUBLE_EQ(s->getValueNormalised(), 1.0);
  s->setValueNormalised(0.3f);
  EXPECT_DOUBLE_EQ(s->getDoubleValue(-1), 2.0);
  // A range change is announced as a change not made by the user.
  Recorder r;
  static_cast<generic_parameter*>(s)->attach(&r);
  // The range change notifies with argument 1, the same argument a host or engine write gives.
  b.set(s, "Hi Value", "4");
  EXPECT_EQ(r.argsOf(NT_VALUE_CHANGED), std::vector<std::intptr_t>{1});
  static_cast<generic_parameter*>(s)->detach(&r);
}

TEST_F(ParameterFace, ButtonAppearancesSnapToTheNearerBound) {
  Ctl_Slider* s = slider("S");
  struct Case {
    const char* appearance;
    double stored;
    double read;
  };
  // With the slider's default range the reads show bounds of 0 and 10. Appearances 4, 5, 6, 8 and
  // 9 snap the stored value to the nearer bound, with the halfway value 5 going to 10. Appearances
  // 7 and 1 return the stored value unchanged.
  for (const Case& c : {Case{"5", 6, 10}, Case{"5", 5, 10}, Case{"5", 4, 0}, Case{"4", 4.9, 0}, Case{"8", 7, 10},
                        Case{"9", 2, 0}, Case{"6", 5.1, 10}, Case{"7", 6, 6}, Case{"1", 4, 4}}) {
    b.set(s, "Appearance", c.appearance);
    s->setDoubleValue(-1, c.stored);
    EXPECT_DOUBLE_EQ(s->getDoubleValue(-1), c.read) << c.appearance << " " << c.stored;
  }
}

TEST_F(ParameterFace, ListEntryTakesTheListOfTheInputItFeeds) {
  auto* list = DocCast<Ctl_Combo>(b.add("List Entry", top, "L"));
  EXPECT_EQ(list->getEnumList(), "<none>");
  CUG* sw = b.add("Switch (Many->1)", top);
  b.connect(list, "Choice", sw, "Choice");
  EXPECT_EQ(list->getEnumList(), "1,2,3");
  // Normalised 1 picks the last of the three items. The value text is its zero-based index, 2, and
  // the display text is the item itself, "3".
  list->setValueNormalised(1.f);
  EXPECT_EQ(list->getValueText(), "2");
  EXPECT_EQ(list->getDisplayText(), "3");
  EXPECT_DOUBLE_EQ(list->getValueNormalised(), 1.0);
  EXPECT_TRUE(list->isAutomatable());
  EXPECT_FALSE(DocCast<Ctl_Text>(b.add("Text Entry", top))->isAutomatable());
}

TEST_F(ParameterFace, ControllerAssignmentsLiveInThePlugsAndAreAnnounced) {
  Ctl_Slider* s = slider("S");
  EXPECT_EQ(s->getMidiController(), -1);
  EXPECT_EQ(s->getMidiNrpn(), 0);
  Recorder r;
  static_cast<generic_parameter*>(s)->attach(&r);
  // The controller number is kept as the text of the slider's "MIDI Controller ID" plug. Each of
  // the two assignments sends its own code once.
  s->setMidiController(7);
  s->setMidiNrpn(300);
  EXPECT_EQ(b.plug(s, "MIDI Controller ID")->valueText, "7");
  EXPECT_EQ(s->getMidiNrpn(), 300);
  EXPECT_EQ(r.argsOf(NT_CONTROLLER_CHANGED).size(), 1u);
  EXPECT_EQ(r.argsOf(NT_NRPN_CHANGED).size(), 1u);
  static_cast<generic_parameter*>(s)->detach(&r);
}

TEST_F(ParameterFace, ContainerSettings) {
  generic_parameter* title = top->findParameter("Title", false);
  generic_parameter* program = top->findParameter("Program", false);
  generic_parameter* name = top->findParameter("Program Name", false);
  ASSERT_TRUE(title && program && name);
  Recorder r;
  program->attach(&r);
  name->attach(&r);
  title->attach(&r);
  title->setValueText("Renamed");
  EXPECT_EQ(top->title, "Renamed");
  program->setValueText("5");
  EXPECT_EQ(top->currentProgram, 5);
  // Until it is renamed, memory 5 carries the name "Patch 6".
  EXPECT_EQ(name->getValueText(), "Patch 6");
  name->setValueText("Lead");
  EXPECT_EQ(top->programNames[5], "Lead");
  // 200 lies past the last memory, so the selection is ignored and sends nothing, which keeps the
  // total at five.
  program->setValueText("200");  // no such memory
  EXPECT_EQ(top->currentProgram, 5);
  // Title, then Program and Program Name twice (selection, renaming).
  EXPECT_EQ(r.argsOf(NT_VALUE_CHANGED).size(), 5u);
  EXPECT_EQ(program->getDisplayText(), "5");
  EXPECT_EQ(top->findParameter("Skin", false)->getDisplayText(), "default");
  program->detach(&r);
  name->detach(&r);
  title->detach(&r);
}

// The hint a control mapper shows: a plug's help text, a control's own hint (not its title), a
// container setting's name.
TEST_F(ParameterFace, EveryKindOfParameterGivesItsHint) {
  CUG* osc = b.add("Oscillator", top);
  // A plug gives its help text, a slider gives its own hint field rather than its title "Cutoff",
  // and a container setting gives its name.
  EXPECT_EQ(b.plug(osc, "Pitch")->getHint(), "1 Volt per Octave, 5V = Middle A");
  Ctl_Slider* s = slider("Cutoff");
  s->hint = "Sweeps the filter";
  EXPECT_EQ(static_cast<generic_parameter*>(s)->getHint(), "Sweeps the filter");
  generic_parameter* program = top->findParameter("Program", false);
  ASSERT_TRUE(program);
  EXPECT_EQ(program->getHint(), "Program");
}

}  // namespace
}  // namespace px
