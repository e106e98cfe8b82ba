/*
 * Tests the behaviour generic_parameter supplies on top of its overridden accessors, using
 * FakeParameter. It covers normalised get and set per datatype, display text, the control plan and
 * list-box width, the installable control builder, and findParameter on a HasParameters
 * collection. The normalised and display results are derived from getValueText, getDatatype and
 * getEnumList. Set results are checked through the texts the base class passes to setValueText.
 */
#include "parameters/generic_parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "fake_parameter.h"
#include "parameters/parameter_iterators.h"

namespace px {
namespace {

using test::FakeParameter;

// In the base, the MIDI setters have no effect: controller and NRPN stay -1 after being set.
TEST(GenericParameterDefaults, AnswersOfTheBase) {
  FakeParameter p("P", PT_TEXT);
  EXPECT_FALSE(p.isAutomatable());
  EXPECT_EQ(p.getMidiController(), -1);
  EXPECT_EQ(p.getMidiNrpn(), -1);
  p.setMidiController(7);
  p.setMidiNrpn(300);
  EXPECT_EQ(p.getMidiController(), -1);
  EXPECT_EQ(p.getId(), 0);
}

// The bounds follow the current getEnumList through the enum-list rules, so changing list changes
// them; an empty list gives 0..0.
TEST(GenericParameterDefaults, EnumBoundsComeFromTheList) {
  FakeParameter p("P", PT_ENUM, "0", "A,B=5,C");
  EXPECT_EQ(p.getEnumMin(), 0);
  EXPECT_EQ(p.getEnumMax(), 6);
  p.list = "range 5";
  EXPECT_EQ(p.getEnumMin(), 5);
  EXPECT_EQ(p.getEnumMax(), 5);
  p.list = "";
  EXPECT_EQ(p.getEnumMin(), 0);
  EXPECT_EQ(p.getEnumMax(), 0);
}

// Enums map to (value - min) / (max - min), so 5 in "A,B=5,C" gives 5 / 6, and equal bounds or an
// unparsable value give 0. Doubles map to value / 10 without clamping, so -2.5 gives -0.25. Bools
// are 1 only for the text "1". Text, audio and VST give 0.
TEST(GenericParameterNormalised, GetByType) {
  struct Case {
    int type;
    const char* value;
    const char* list;
    double expected;
  };
  const Case cases[] = {
      {PT_ENUM, "5", "A,B=5,C", 5.0 / 6.0},
      {PT_ENUM, "2", "range 2,9", 0.0},
      {PT_ENUM, "9", "range 2,9", 1.0},
      {PT_ENUM, "4", "range 5", 0.0},  // min = max
      {PT_ENUM, "3", "range 9,1", 0.75},  // reversed bounds: (3 - 9) / (1 - 9)
      {PT_ENUM, "junk", "range 0,4", 0.0},
      {PT_DOUBLE, "5", "", 0.5},
      {PT_DOUBLE, "-2.5", "", -0.25},
      {PT_DOUBLE, "abc", "", 0.0},
      {PT_BOOL, "1", "", 1.0},
      {PT_BOOL, "0", "", 0.0},
      {PT_BOOL, "true", "", 0.0},
      {PT_TEXT, "7", "", 0.0},
      {PT_AUDIO, "7", "", 0.0},
      {PT_VST, "0.5", "", 0.0},
  };
  for (const Case& c : cases) {
    FakeParameter p("P", c.type, c.value, c.list);
    EXPECT_DOUBLE_EQ(p.getValueNormalised(), c.expected) << c.type << " " << c.value << " " << c.list;
  }
}

// Bool writes "1" only above 0.5, so exactly 0.5 writes "0". Enum writes floor((max - min) * x +
// min + 0.5): for "range 2,9" and x = 1, that is floor(7 + 2 + 0.5) = 9. NaN writes min when the
// bounds are equal and nothing otherwise. Double and text write nothing at all.
TEST(GenericParameterNormalised, SetByType) {
  struct Case {
    int type;
    const char* list;
    float x;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {PT_BOOL, "", 0.5f, {"0"}},
      {PT_BOOL, "", 0.51f, {"1"}},
      {PT_BOOL, "", 0.0f, {"0"}},
      {PT_ENUM, "range 2,9", 0.0f, {"2"}},
      {PT_ENUM, "range 2,9", 1.0f, {"9"}},
      {PT_ENUM, "range 2,9", 0.5f, {"6"}},  // floor(7 * 0.5 + 2 + 0.5)
      {PT_ENUM, "A,B=5,C", 0.8f, {"5"}},    // floor(6 * 0.8 + 0.5); 5 happens to be a member
      {PT_ENUM, "A,B=5,C", 0.3f, {"2"}},    // no member has 2: the default does not snap to members
      {PT_ENUM, "range 5", 0.9f, {"5"}},    // min = max always gives min
      {PT_ENUM, "range 5", std::numeric_limits<float>::quiet_NaN(), {"5"}},
      {PT_ENUM, "range 0,4", std::numeric_limits<float>::quiet_NaN(), {}},
      {PT_ENUM, "range 0,2147483647", 1.0f, {"2147483647"}},
      {PT_ENUM, "range 0,100", 1e30f, {"2147483647"}},  // far outside 0..1: saturates instead of overflowing
      {PT_DOUBLE, "", 0.3f, {}},
      {PT_TEXT, "", 0.3f, {}},
  };
  for (const Case& c : cases) {
    FakeParameter p("P", c.type, "x", c.list);
    p.setValueNormalised(c.x);
    // The whole list is compared, so an empty expectation proves setValueText was never called.
    EXPECT_EQ(p.written, c.written) << c.type << " " << c.list << " " << c.x;
  }
}

TEST(GenericParameterDisplay, ByType) {
  EXPECT_EQ(FakeParameter("P", PT_ENUM, "5", "A,B=5,C").getDisplayText(), "B");
  EXPECT_EQ(FakeParameter("P", PT_ENUM, "3", "A,B=5,C").getDisplayText(), "");
  EXPECT_EQ(FakeParameter("P", PT_ENUM, "12", "range 2,9").getDisplayText(), "12");
  // The unparsable "x" is shown as "Off", the member whose value is 0.
  EXPECT_EQ(FakeParameter("P", PT_ENUM, "x", "Off,On").getDisplayText(), "Off");
  EXPECT_EQ(FakeParameter("P", PT_BOOL, "1").getDisplayText(), "true");
  EXPECT_EQ(FakeParameter("P", PT_BOOL, "0").getDisplayText(), "false");
  EXPECT_EQ(FakeParameter("P", PT_DOUBLE, "2.5").getDisplayText(), "2.5");
}

// Item enums get a list box and ranges an edit with spin. MIDI and unknown type numbers get no
// control. An editable filename text gets a browse button, while a non-editable text is a label
// even when it is a filename.
TEST(DefaultControl, PlanByTypeAndFlags) {
  struct Case {
    int type;
    const char* list;
    bool editable, filename;
    ControlKind kind;
  };
  const Case cases[] = {
      {PT_ENUM, "Sine,Saw", true, false, ControlKind::ListBox},
      {PT_ENUM, "range 0,127", true, false, ControlKind::EditWithSpin},
      {PT_MIDI, "", true, false, ControlKind::None},
      {PT_BOOL, "", true, false, ControlKind::Toggle},
      {PT_VST, "", true, false, ControlKind::KnobWithValue},
      {PT_TEXT, "", true, false, ControlKind::Edit},
      {PT_TEXT, "wav", true, true, ControlKind::EditWithBrowse},
      {PT_TEXT, "", false, true, ControlKind::Label},
      {PT_DOUBLE, "", true, false, ControlKind::Edit},
      {PT_AUDIO, "", false, false, ControlKind::Label},
      {8, "", true, false, ControlKind::None},
      {-1, "", true, false, ControlKind::None},
  };
  for (const Case& c : cases) {
    FakeParameter p("P", c.type, "0", c.list);
    p.editable = c.editable;
    p.filename = c.filename;
    EXPECT_EQ(defaultControlFor(p).kind, c.kind) << c.type << " " << c.list;
  }
  // "Sawtooth" is the longest name followed by a comma, giving width 8; the last item, "Square",
  // is not counted.
  EXPECT_EQ(defaultControlFor(FakeParameter("P", PT_ENUM, "0", "Sine,Sawtooth,Square")).listWidth, 8);
}

// The width is the longest trimmed name among the items followed by a comma, at least 2 and at
// most 12. " LED Stack" and " Labeled LED Stack" trim to 9 and 17 characters, so the result is
// capped at 12.
TEST(DefaultControl, ListBoxWidth) {
  struct Case {
    const char* list;
    int width;
  };
  const Case cases[] = {
      {"Sine,Saw,Square", 4},          // "Square" is last and does not count
      {"A,B", 2},                      // at least 2
      {"", 2},                         //
      {"OnlyOneLongItem", 2},          // no item is followed by a ","
      {"Longname=3,X", 8},             // the value is not part of the name
      {"  Padded  ,X", 6},             // names are trimmed
      {"Combo Box=0, LED Stack, Labeled LED Stack, Selector", 12},  // capped
      {"Sine,Saw,", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(listBoxWidth(c.list), c.width) << c.list;
}

// Static fields record each call to the builder. The returned address is only a token, compared by
// pointer.
struct BuilderLog {
  static inline std::vector<ControlKind> kinds;
  static inline generic_parameter* lastParam = nullptr;
  static inline int marker = 0;
  static CVisualOb* build(generic_parameter& p, const ControlPlan& plan) {
    kinds.push_back(plan.kind);
    lastParam = &p;
    return reinterpret_cast<CVisualOb*>(&marker);  // never dereferenced
  }
};

TEST(DefaultControl, CreateControlGoesThroughTheInstalledBuilder) {
  FakeParameter list("P", PT_ENUM, "0", "A,B");
  FakeParameter midi("M", PT_MIDI);
  // No builder is installed by default, so createControl yields null.
  ASSERT_EQ(defaultControlBuilder(), nullptr);
  EXPECT_EQ(list.createControl(), nullptr);

  setDefaultControlBuilder(&BuilderLog::build);
  EXPECT_EQ(list.createControl(), reinterpret_cast<CVisualOb*>(&BuilderLog::marker));
  EXPECT_EQ(BuilderLog::lastParam, &list);
  EXPECT_EQ(midi.createControl(), nullptr);  // no control for MIDI: the builder is not asked
  EXPECT_EQ(BuilderLog::kinds, (std::vector<ControlKind>{ControlKind::ListBox}));
  // Uninstalls the builder so that later tests again start without one.
  setDefaultControlBuilder(nullptr);
}

// A collection whose iterators report their deletion.
class Owner : public HasParameters {
 public:
  std::vector<std::unique_ptr<FakeParameter>> params;
  // Counts iterators still alive, letting a test prove that findParameter deletes each one it
  // creates.
  int live = 0;

  class Counted : public it_parameter_list<std::vector<std::unique_ptr<FakeParameter>>> {
   public:
    Counted(const std::vector<std::unique_ptr<FakeParameter>>& v, int& live) : it_parameter_list(v), live_(live) {
      ++live_;
    }
    ~Counted() override { --live_; }

   private:
    int& live_;
  };
  // Each call hands out a fresh counted iterator over params.
  std::unique_ptr<GenericIterator<generic_parameter>> createParameterIterator() override {
    return std::make_unique<Counted>(params, live);
  }
  FakeParameter* add(const char* name, bool perProgram) {
    params.push_back(std::make_unique<FakeParameter>(name, PT_TEXT));
    params.back()->perProgram = perProgram;
    return params.back().get();
  }
};

// A lookup matches the exact name and the per-program flag, returning the first match in list
// order. An iterator is created and deleted on every call.
TEST(FindParameter, ExactNameAndPerProgramFlag) {
  Owner o;
  FakeParameter* title = o.add("Title", false);
  FakeParameter* lo = o.add("Lo Value", false);
  FakeParameter* perProgram = o.add("Lo Value", true);
  o.add("Lo Value", true);  // a later duplicate is never found

  EXPECT_EQ(o.findParameter("Title", false), title);
  EXPECT_EQ(o.findParameter("Lo Value", false), lo);
  EXPECT_EQ(o.findParameter("Lo Value", true), perProgram);
  EXPECT_EQ(o.findParameter("Title", true), nullptr);
  EXPECT_EQ(o.findParameter("title", false), nullptr);  // case matters
  EXPECT_EQ(o.findParameter("Lo Value ", false), nullptr);
  EXPECT_EQ(o.findParameter("", false), nullptr);
  EXPECT_EQ(o.live, 0) << "every iterator was deleted";
}

// An empty collection and a collection whose iterator is null both give nullptr.
TEST(FindParameter, NoParametersOrNoIterator) {
  Owner empty;
  EXPECT_EQ(empty.findParameter("Title", false), nullptr);

  struct NoIterator : HasParameters {
    std::unique_ptr<GenericIterator<generic_parameter>> createParameterIterator() override { return nullptr; }
  } none;
  EXPECT_EQ(none.findParameter("Title", false), nullptr);
}

}  // namespace
}  // namespace px
