// Control-source modules: plug tables, the value hand-over from the user-interface side, gliding and
// sleeping, patch changes, host and MIDI automation, controller lists, and the routing modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio_master.h"
#include "engine/runtime_catalog.h"
#include "modules/control_sources.h"
#include "modules/midi_automation.h"
#include "plug_table_check.h"
#include "support/engine_fixture.h"
#include "support/test_sources.h"

using namespace px;
using namespace pxtest;
using pxdecl::PanelControlRows;
using pxdecl::PlugRow;

namespace {

// Records every value that reaches its list input, with its time.
class ug_list_probe : public ug_base {
 public:
  PX_UG_CREATE(ug_list_probe)
  void ListInterface(InterfaceList& l) override { l.add(&value, DR_IN, DT_ENUM, "List In", "0", "A,B=5,C", 0, ""); }
  // Each notification appends the sample time and the value that "List In" now holds, because
  // ListInterface binds that input to `value`. Tests read both when a list value arrived and which
  // one.
  void OnPlugStateChange(std::uint32_t time, UConnection*, int) override { received.emplace_back(time, value); }
  // Bound to "List In", whose list "A,B=5,C" gives the members 0, 5 and 6.
  short value = 0;
  std::vector<std::pair<std::uint32_t, short>> received;
};

// Records every text that reaches its text input.
class ug_text_probe : public ug_base {
 public:
  PX_UG_CREATE(ug_text_probe)
  void ListInterface(InterfaceList& l) override { l.add(&text, DR_IN, DT_TEXT, "Text In", "", "", 0, ""); }
  // Keeps a copy of the bound text at each notification, so a later change to `text` does not
  // alter what was recorded.
  void OnPlugStateChange(std::uint32_t, UConnection*, int) override { received.push_back(text); }
  std::string text;
  std::vector<std::string> received;
};

// Stands in for the MIDI automation companion.
class ug_fake_companion : public ug_base, public ControlChangeSink {
 public:
  PX_UG_CREATE(ug_fake_companion)
  struct Report {
    std::uint32_t time;
    int controller;
    int parameterNumber;
    float x;
  };
  // Records every call with its time, controller and normalised value. Tests compare the count and
  // contents of `reports` to see what the control base sent, and what it held back.
  void SendController(std::uint32_t time, int controller, int parameterNumber, float x) override {
    reports.push_back({time, controller, parameterNumber, x});
  }
  std::vector<Report> reports;
};

// Keeps each object passed to RequestRefresh, in order, so a test can check that the document was
// told of a change exactly once and about which listener.
class CountingHost : public TestHost {
 public:
  void RequestRefresh(Refreshable* obj) override { refreshed.push_back(obj); }
  std::vector<Refreshable*> refreshed;
};

// Only its address matters: it is the listener the store hands to the host, and the refresh itself
// does nothing.
class Listener : public Refreshable {
 public:
  void refresh() override {}
};

const char* const kTitleHelp = "Leaves control's title blank on Control Panel";
const char* const kChoiceHelp = "Chooses which output to route the input signal to.  Connect to a 'List Entry' module.";

// Takes the rows by value, so the rows returned by PanelControlRows() are extended in a copy and
// each table check gets its own list.
std::vector<PlugRow> Append(std::vector<PlugRow> rows, std::initializer_list<PlugRow> more) {
  rows.insert(rows.end(), more);
  return rows;
}

// Integer division truncates 44100 / 32 = 1378.125 to 1378. This matches the "trunc(fs) / 32"
// glide the slider tests expect.
constexpr int kGlide = 44100 / 32;  // samples of a slider glide at 44.1 kHz

// A slider bound to a store whose current value is `volts`, probed on "Signal Out".
struct SliderRig {
  // The current value (patch -1) is set before the store is bound, so the slider opens on it. The
  // probe sees volts scaled by 0.1, so the default 5 V reads as 0.5.
  explicit SliderRig(float volts = 5.f) {
    store.SetValue(-1, volts);
    slider = e.add<ug_slider>();
    slider->BindStore(&store);
    out = e.probe(slider, "Signal Out");
  }
  // Runs until the message posted now has been taken: returns the sample time it took effect.
  std::uint32_t Deliver() {
    // The clock is read before running, so the returned time is the sample where the posted
    // message is taken, not the end of the run.
    const std::uint32_t t = e.master->clock;
    e.run(96);
    return t;
  }
  TestEngine e;
  ControlValueStore store;
  ug_slider* slider;
  ug_probe* out;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Plug tables

TEST(ControlSourcePlugs, PanelControlsListTheCommonPlugsFirst) {
  // The slider's table is the panel-control rows followed by its own six rows, in this order.
  pxdecl::ExpectPlugTable(
      "ug_slider",
      Append(PanelControlRows(),
             {{"Signal Out", DR_OUT, DT_AUDIO, "", "", 0, ""},
              {"Lo Value", DR_PARAMETER, DT_FLOAT, "0", "", 0, "Minimum output value"},
              {"Hi Value", DR_PARAMETER, DT_FLOAT, "10", "", 0, "Maximum output value"},
              {"Appearance", DR_PARAMETER, DT_ENUM, "1",
               "None=-1,Plain Slider, Vert Slider, Horiz Slider, Knob, Button, Button (toggle),Plain Button, Small "
               "Knob, Small Button, Small Button (Toggle)",
               0, "Sets the appearance of the control"},
              {"Show Readout", DR_PARAMETER, DT_BOOL, "1", "", 0, "Adds text readout of value"},
              {"Show Title On Panel", DR_PARAMETER, DT_BOOL, "1", "", 0, kTitleHelp}}));
  pxdecl::ExpectPlugTable(
      "ug_combobox",
      Append(PanelControlRows(),
             {{"Choice", DR_OUT, DT_ENUM, "", "", 0, "Connect this to any input needing a list of values"},
              {"Appearance", DR_PARAMETER, DT_ENUM, "0",
               "Combo Box=0, LED Stack, Labeled LED Stack, Selector, Button Stack, Rotary Switch, Rotary (No Text), "
               "Up/Down Select",
               0, "Sets the appearance of the control"},
              {"Show Title On Panel", DR_PARAMETER, DT_BOOL, "1", "", 0, kTitleHelp}}));
  pxdecl::ExpectPlugTable("ug_text_entry",
                          Append(PanelControlRows(), {{"Text Out", DR_OUT, DT_TEXT, "0", "", 0, ""},
                                                      {"Show Title On Panel", DR_PARAMETER, DT_BOOL, "1", "", 0,
                                                       kTitleHelp}}));
}

TEST(ControlSourcePlugs, RoutingAndConversionModules) {
  // A row ending in false creates no plug when the descriptors are made. The next test counts
  // this: zero plugs for "Fixed Values", two for each switch.
  pxdecl::ExpectPlugTable("ug_fixed_values",
                          {{"Spare Value", DR_OUT, DT_AUDIO, "0", "", 0x6C, "Pre-Set Voltage", false}});
  pxdecl::ExpectPlugTable("ug_switch", {{"Choice", DR_IN, DT_ENUM, "0", "1,2,3", 0, kChoiceHelp},
                                        {"Input", DR_IN, DT_AUDIO, "0", "", 0x200, ""},
                                        {"Spare Output", DR_OUT, DT_AUDIO, "", "", 0x4C, "", false}});
  pxdecl::ExpectPlugTable("ug_switch2", {{"Choice", DR_IN, DT_ENUM, "0", "1,2,3", 0, kChoiceHelp},
                                         {"Output", DR_OUT, DT_AUDIO, "", "", 0, ""},
                                         {"Spare Input", DR_IN, DT_AUDIO, "", "", 0x24C, "", false}});
  pxdecl::ExpectPlugTable("ug_voltage_to_enum", {{"Signal in", DR_IN, DT_AUDIO, "0", "", 0x200, "Input signal"},
                                                 {"List Out", DR_OUT, DT_ENUM, "0", "", 0, ""}});
}

TEST(ControlSourcePlugs, TemplatesMakeNoPlugsAndPanelControlsNeverSuspend) {
  for (const char* cls : {"ug_fixed_values", "ug_switch", "ug_switch2"}) {
    std::unique_ptr<ug_base> m(CreateRuntimeByClassName(cls));
    m->CreatePlugsFromDescriptors();
    // "Fixed Values" lists only its template row, so it gets 0 plugs. Each switch lists two real
    // rows and one template, so it gets 2.
    EXPECT_EQ(m->PlugCount(), std::string(cls) == "ug_fixed_values" ? 0 : 2) << cls;
  }
  EXPECT_TRUE(ug_slider().flags & UGF_NEVER_SUSPEND);
  EXPECT_TRUE(ug_combobox().flags & UGF_NEVER_SUSPEND);
  // A new slider starts with no MIDI controller assigned (-1), so it is filed in no controller
  // list.
  EXPECT_EQ(ug_slider().controller, -1);
}

// ---------------------------------------------------------------------------------------------
// Slider

TEST(SliderModule, OpensOnTheStoredValueAndSleeps) {
  SliderRig r(5.f);
  r.e.start();
  r.e.run(96);
  // After one sub-block of 96 samples the slider is still awake. It sleeps only within the next
  // three sub-blocks.
  EXPECT_FALSE(r.slider->IsSleeping());  // a whole sub-block of the value goes out first
  r.e.run(96 * 3);
  EXPECT_TRUE(r.slider->IsSleeping());
  // Every sample carries 5 V × 0.1 = 0.5, with no glide from zero at opening.
  for (float s : r.out->samples) ASSERT_EQ(s, 0.5f);
  EXPECT_EQ(r.slider->GetValueText(), "5.000");
}

// A panel change glides linearly over trunc(fs) / 32 samples, ends exactly on the value, and the
// module sleeps one sub-block after the glide.
TEST(SliderModule, PanelChangeGlidesThenSleeps) {
  SliderRig r(5.f);
  r.e.start();
  // Ten sub-blocks let the slider settle asleep first. Clearing the states then leaves only those
  // caused by the change.
  r.e.run(960);
  r.out->states.clear();
  r.store.SetValue(-1, 10.f);
  // Passing true makes this a panel change that glides. The jump test below passes false, and that
  // change steps instead.
  r.slider->PostValueChanged(true);
  const std::uint32_t t = r.Deliver();
  // Together with Deliver's 96 samples, this runs exactly kGlide samples past t. The slider is
  // still awake because it sleeps only one sub-block after the glide.
  r.e.run(kGlide - 96);
  EXPECT_FALSE(r.slider->IsSleeping());
  r.e.run(96);
  // The glide goes from 0.5 to 1.0 over 1378 samples, so each sample adds 0.5 / 1378 ≈ 0.000363.
  const float step = 0.5f / kGlide;
  // Sample t + j - 1 holds 0.5 + step·j. The first glide sample, at t, is therefore already one
  // step above 0.5, not 0.5 itself.
  for (int j = 1; j < kGlide; ++j) ASSERT_NEAR(r.out->samples[t + j - 1], 0.5f + step * j, 1e-4) << j;
  // The last glide sample is exactly 1.0 rather than 0.5 + step·1378 with its float rounding.
  EXPECT_EQ(r.out->samples[t + kGlide - 1], 1.f);
  // The output goes to ST_RUN when the glide starts and to ST_STOP on its final sample, with no
  // other states between.
  EXPECT_EQ(r.out->states, (std::vector<std::pair<std::uint32_t, int>>{{t, ST_RUN}, {t + kGlide - 1, ST_STOP}}));
  r.e.run(96 * 3);
  EXPECT_TRUE(r.slider->IsSleeping());
  for (std::size_t k = t + kGlide - 1; k < r.out->samples.size(); ++k) ASSERT_EQ(r.out->samples[k], 1.f);
}

TEST(SliderModule, ButtonAppearancesGlideOverFourSamples) {
  struct Case {
    const char* appearance;
    int glide;
  };
  // Appearance codes 4, 5 and 6 glide over four samples. Codes 3 and 8 use the full 1378-sample
  // glide.
  const Case cases[] = {{"3", kGlide}, {"4", 4}, {"5", 4}, {"6", 4}, {"8", kGlide}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appearance);
    SliderRig r(5.f);
    r.e.set(r.slider, "Appearance", c.appearance);
    r.e.start();
    r.e.run(192);
    r.store.SetValue(-1, 10.f);
    r.slider->PostValueChanged(true);
    const std::uint32_t t = r.Deliver();
    r.e.run(kGlide + 96);
    EXPECT_EQ(r.slider->GlideLength(), c.glide);
    // The sample before the glide's last is still below 1.0. This shows the glide is not shorter
    // than expected, and the next check shows it is not longer.
    EXPECT_LT(r.out->samples[t + c.glide - 2], 1.f);
    EXPECT_EQ(r.out->samples[t + c.glide - 1], 1.f);
  }
}

// Code 2 from the panel and patch changes step; "Ignore Program Change" keeps the value.
TEST(SliderModule, JumpsAndPatchChanges) {
  struct Case {
    const char* name;
    bool ignore;
    int patch;  // -1: a code 2 notification of the current value
    float expected;
  };
  const Case cases[] = {{"code 2", false, -1, 0.8f}, {"patch 3", false, 3, 0.2f}, {"ignored", true, 3, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SliderRig r(5.f);
    // Patch 3 stores 2 V, so a change to patch 3 outputs 0.2. The "ignored" case must stay on the
    // opening 0.5.
    r.store.SetValue(3, 2.f);
    if (c.ignore) r.e.set(r.slider, "Ignore Program Change", "1");
    r.e.start();
    r.e.run(192);
    r.out->states.clear();
    const std::uint32_t t = r.e.master->clock;
    if (c.patch < 0) {
      r.store.SetValue(-1, 8.f);
      r.slider->PostValueChanged(false);
    } else {
      r.slider->QueueProgramChange(t, c.patch);
    }
    r.e.run(192);
    // The sample just before t still carries the old 0.5, so any change starts exactly at t.
    EXPECT_EQ(r.out->samples[t - 1], 0.5f);
    // No glide: the full new value is present on the very first sample at t.
    EXPECT_EQ(r.out->samples[t], c.expected);
    EXPECT_EQ(r.out->samples.back(), c.expected);
    // A stepped change is marked by one ST_ONE_OFF at t. An ignored patch change produces no state
    // at all.
    if (c.expected != 0.5f)
      EXPECT_EQ(r.out->states, (std::vector<std::pair<std::uint32_t, int>>{{t, ST_ONE_OFF}}));
    else
      EXPECT_TRUE(r.out->states.empty());
  }
}

// Host values map through "Lo Value" and "Hi Value" (reversed bounds invert), glide, and tell the
// document; equal bounds normalise to 0 instead of dividing by zero.
TEST(SliderModule, NormalisedValues) {
  struct Case {
    const char* lo;
    const char* hi;
    float x;
    float volts;
    float normalisedBack;
  };
  // Volts come out as lo + (hi − lo)·x. For 0..10 at 0.25 that is 2.5 V; for 10..0 it is 10 −
  // 10·0.25 = 7.5 V; for -5..5 at 0.5 it is 0 V. Equal bounds 3..3 give 3 V and read back as 0.
  const Case cases[] = {{"0", "10", 0.25f, 2.5f, 0.25f},
                        {"10", "0", 0.25f, 7.5f, 0.25f},
                        {"-5", "5", 0.5f, 0.f, 0.5f},
                        {"3", "3", 0.7f, 3.f, 0.f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lo) + ".." + c.hi);
    // Opening at 9 V means every case's target differs from the start, so each first SetNormalised
    // returns true.
    SliderRig r(9.f);
    CountingHost host;
    // The real host is put back at the end of each iteration. This keeps the master from holding a
    // pointer to this iteration's CountingHost after it is destroyed.
    r.e.master->host = &host;
    Listener listener;
    r.store.listener = &listener;
    r.e.set(r.slider, "Lo Value", c.lo);
    r.e.set(r.slider, "Hi Value", c.hi);
    r.e.start();
    r.e.run(192);
    EXPECT_TRUE(r.slider->SetNormalised(c.x));
    r.e.run(kGlide + 96);
    // Running a full glide plus a sub-block lets the output reach its target, seen through the
    // probe's 0.1 scaling.
    EXPECT_FLOAT_EQ(r.out->samples.back(), c.volts * 0.1f);
    EXPECT_FLOAT_EQ(r.slider->GetNormalised(), c.normalisedBack);
    EXPECT_TRUE(std::isfinite(r.slider->GetNormalised()));
    float v = 0, x = 0;
    // The engine published its change to the store once, with both the volts and the normalised
    // value it came from. Taking it consumes it, so the later call finds nothing.
    ASSERT_TRUE(r.store.TakeEngineChange(v, x));
    EXPECT_FLOAT_EQ(v, c.volts);
    EXPECT_FLOAT_EQ(x, c.x);
    // The document is told exactly once, through the listener the store holds.
    EXPECT_EQ(host.refreshed, (std::vector<Refreshable*>{&listener}));
    // The same value again changes nothing.
    EXPECT_FALSE(r.slider->SetNormalised(c.x));
    EXPECT_FALSE(r.store.TakeEngineChange(v, x));
    r.e.master->host = &r.e.host;
  }
}

TEST(SliderModule, NotANumberFromTheHostIsRefused) {
  SliderRig r(5.f);
  r.e.start();
  r.e.run(96);
  // NaN is rejected outright: the call returns false, and the output keeps 0.5 on the next
  // sub-block.
  EXPECT_FALSE(r.slider->SetNormalised(std::nanf("")));
  r.e.run(96);
  EXPECT_EQ(r.out->samples.back(), 0.5f);
}

// ---------------------------------------------------------------------------------------------
// The control base: controller lists, automation, change reports

TEST(ControlModuleBase, ControllerNumbersFileControlsInLists) {
  struct Case {
    const char* controller;
    int list;  // -1: in no list
  };
  // Controllers 0 to 127 are filed in the list of the same number. Both 99 and 101 are filed in
  // list 9. Values -1 and 128 leave the control in no list.
  const Case cases[] = {{"7", 7}, {"0", 0}, {"127", 127}, {"99", 9}, {"101", 9}, {"-1", -1}, {"128", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controller);
    TestEngine e;
    auto* s = e.add<ug_slider>();
    e.set(s, "MIDI Controller ID", c.controller);
    e.start();
    e.run(96);
    for (int n = 0; n < 128; ++n) {
      const auto& list = e.top->controllerLists[n];
      // Every list is checked, so the control must appear in exactly its expected list, once, and
      // nowhere else.
      EXPECT_EQ(std::count(list.begin(), list.end(), s), n == c.list ? 1 : 0) << "list " << n;
    }
  }
}

// Assigning another controller while running moves the control without allocating, and closing
// takes it out.
TEST(ControlModuleBase, ReassignedWhileRunningMovesWithoutAllocating) {
  TestEngine e;
  auto* a = e.add<ug_slider>();
  auto* b = e.add<ug_combobox>();
  e.set(a, "MIDI Controller ID", "7");
  e.set(b, "MIDI Controller ID", "7");
  e.start();
  e.run(96);
  auto& seven = e.top->controllerLists[7];
  EXPECT_EQ(seven.size(), 2u);
  EXPECT_EQ(std::count(seven.begin(), seven.end(), a), 1);
  EXPECT_EQ(std::count(seven.begin(), seven.end(), b), 1);
  // The address of list 9's storage is kept from before the reassignment. Comparing it afterwards
  // shows the move used room already reserved rather than reallocating.
  const ug_base* const* target = e.top->controllerLists[9].data();
  ASSERT_NE(target, nullptr);  // room made when the controls opened
  e.set(a, "MIDI Controller ID", "99");
  e.run(96);
  EXPECT_EQ(e.top->controllerLists[7], (std::vector<ug_base*>{b}));
  EXPECT_EQ(e.top->controllerLists[9], (std::vector<ug_base*>{a}));
  EXPECT_EQ(e.top->controllerLists[9].data(), target);
  // Closing removes the control from its list, leaving list 9 empty.
  a->Close();
  EXPECT_TRUE(e.top->controllerLists[9].empty());
}

TEST(ControlModuleBase, DispatchReachesTheListWithMatchingParameterNumbers) {
  TestEngine e;
  auto add = [&](const char* controller, const char* nrpn) {
    auto* s = e.add<ug_slider>();
    e.set(s, "MIDI Controller ID", controller);
    e.set(s, "MIDI NRPN", nrpn);
    return s;
  };
  // Controls filed under 99 match on "MIDI NRPN" and the one under 101 on its parameter number.
  // The plain controller 9 is reached whatever parameter numbers come with the message.
  ug_slider* nrpn5 = add("99", "5");
  ug_slider* nrpn6 = add("99", "6");
  ug_slider* rpn5 = add("101", "5");
  ug_slider* plain9 = add("9", "0");
  ug_slider* other = add("7", "0");
  e.start();
  e.run(96);
  // Off: nothing arrives.
  DispatchController(e.top, e.master->clock, 9, -1, 5, 0.25f);
  e.run(96);
  for (ug_slider* s : {nrpn5, nrpn6, rpn5, plain9, other}) EXPECT_EQ(s->value, 0.f);
  e.top->midiAutomation = true;
  // Controller 9 with NRPN 5 reaches nrpn5 and plain9 only. nrpn6 has the wrong number, rpn5 needs
  // a registered parameter, and other is on controller 7.
  DispatchController(e.top, e.master->clock, 9, -1, 5, 0.25f);
  e.run(96);
  EXPECT_FLOAT_EQ(nrpn5->value, 0.25f);
  EXPECT_EQ(nrpn6->value, 0.f);
  EXPECT_EQ(rpn5->value, 0.f);  // no registered parameter selected (-1)
  EXPECT_FLOAT_EQ(plain9->value, 0.25f);
  EXPECT_EQ(other->value, 0.f);
  // This time a registered parameter 5 reaches rpn5, and nrpn5 keeps the 0.25 it already had.
  DispatchController(e.top, e.master->clock, 9, 5, -1, 0.5f);
  e.run(96);
  EXPECT_FLOAT_EQ(rpn5->value, 0.5f);
  EXPECT_FLOAT_EQ(nrpn5->value, 0.25f);
}

// Panel changes and patch changes are reported to the automation companion; values that came in as
// automation are not (no echo), and nothing is reported while automation is off.
TEST(ControlModuleBase, ChangesAreReportedToTheCompanionExceptAutomation) {
  SliderRig r(5.f);
  ug_fake_companion companion;
  // The fake companion takes the place of the automation output. It is cleared again at the end,
  // before the local companion is destroyed.
  r.e.top->automatorOut = &companion;
  r.e.set(r.slider, "MIDI Controller ID", "7");
  // Patch 2 holds 10 V, so the patch change later reports x = 10 / 10 = 1.0 on the default 0..10
  // range.
  r.store.SetValue(2, 10.f);
  r.e.start();
  r.e.run(96);
  r.store.SetValue(-1, 2.f);
  r.slider->PostValueChanged(true);
  // This panel change happens while midiAutomation is off, so it must not reach the companion.
  r.e.run(96);
  EXPECT_TRUE(companion.reports.empty());  // automation off
  r.e.top->midiAutomation = true;
  r.store.SetValue(-1, 4.f);
  r.slider->PostValueChanged(true);
  // A 4 V panel change is reported at the sample it takes effect, as x = 0.4 on controller 7.
  const std::uint32_t t1 = r.Deliver();
  const std::uint32_t t2 = r.e.master->clock;
  r.slider->QueueProgramChange(t2, 2);
  r.e.run(96);
  // This value arrives as automation. It is applied (0.1) but not echoed back, so the report count
  // stays at two.
  DispatchController(r.e.top, r.e.master->clock, 7, -1, -1, 0.1f);
  r.e.run(96);
  EXPECT_FLOAT_EQ(r.slider->value, 0.1f);
  ASSERT_EQ(companion.reports.size(), 2u);
  EXPECT_EQ(companion.reports[0].time, t1);
  EXPECT_EQ(companion.reports[0].controller, 7);
  EXPECT_FLOAT_EQ(companion.reports[0].x, 0.4f);
  EXPECT_EQ(companion.reports[1].time, t2);
  EXPECT_FLOAT_EQ(companion.reports[1].x, 1.f);
  r.e.top->automatorOut = nullptr;
}

// ---------------------------------------------------------------------------------------------
// List Entry and Text Entry

TEST(ListEntryModule, ChoicesReachListInputsAsOneOffs) {
  TestEngine e;
  ControlValueStore store;
  // The list runs 0 to 7 and opens on choice 3. Patch 5 holds 6, which the patch change later
  // sends.
  store.SetListRange(0, 7);
  store.SetValue(-1, 3.f);
  store.SetValue(5, 6.f);
  auto* box = e.add<ug_combobox>();
  box->BindStore(&store);
  auto* probe = e.add<ug_list_probe>();
  e.connect(box, "Choice", probe, "List In");
  e.start();
  e.run(96);
  EXPECT_EQ(probe->value, 3);
  EXPECT_TRUE(box->IsSleeping());
  probe->received.clear();
  // Host values: floor((max - min) x + min + 0.5); the same choice again sends nothing.
  struct Step {
    float x;
    short choice;
    bool changed;
  };
  // Worked with min 0 and max 7: 0.5 → floor(3.5 + 0.5) = 4; 0.49 → floor(3.43 + 0.5) = 3; 0.45 →
  // floor(3.15 + 0.5) = 3, which is unchanged so nothing is sent; 1 → 7; 0 → 0.
  const Step steps[] = {{0.5f, 4, true}, {0.49f, 3, true}, {0.45f, 3, false}, {1.f, 7, true}, {0.f, 0, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.x);
    const std::size_t before = probe->received.size();
    EXPECT_EQ(box->SetNormalised(s.x), s.changed);
    e.run(96);
    EXPECT_EQ(probe->value, s.choice);
    // Exactly one notification reaches the probe per real change, and none for a repeat.
    EXPECT_EQ(probe->received.size(), before + (s.changed ? 1 : 0));
  }
  EXPECT_EQ(box->GetValueText(), "0");
  box->QueueProgramChange(e.master->clock, 5);
  e.run(96);
  EXPECT_EQ(probe->value, 6);
  // The choice normalises back as (6 − 0) / (7 − 0).
  EXPECT_FLOAT_EQ(box->GetNormalised(), 6.f / 7.f);
  e.run(96);
  EXPECT_TRUE(box->IsSleeping());
}

TEST(ListEntryModule, OneMemberListNormalisesToZero) {
  TestEngine e;
  ControlValueStore store;
  // With min and max both 2 the span is zero. Normalising gives 0, and any host value rounds to 2
  // again, so SetNormalised(0.9) reports no change.
  store.SetListRange(2, 2);
  store.SetValue(-1, 2.f);
  auto* box = e.add<ug_combobox>();
  box->BindStore(&store);
  e.start();
  e.run(96);
  EXPECT_EQ(box->GetNormalised(), 0.f);
  EXPECT_FALSE(box->SetNormalised(0.9f));
}

TEST(TextEntryModule, TextsReachTextInputs) {
  TestEngine e;
  ControlValueStore store;
  store.SetText(-1, "first");
  // A 1000-character text in patch 4 checks that long texts are passed through whole.
  const std::string longText(1000, 'x');
  store.SetText(4, longText);
  auto* entry = e.add<ug_text_entry>();
  entry->BindStore(&store);
  auto* probe = e.add<ug_text_probe>();
  e.connect(entry, "Text Out", probe, "Text In");
  e.start();
  e.run(96);
  store.SetText(-1, "second");
  entry->PostValueChanged(true);
  e.run(96);
  entry->QueueProgramChange(e.master->clock, 4);
  e.run(96);
  ASSERT_FALSE(probe->received.empty());
  EXPECT_EQ(probe->received.front(), "first");
  EXPECT_EQ(probe->received.back(), longText);
  // The panel change to "second" must arrive somewhere between the opening text and the patch
  // text.
  EXPECT_NE(std::find(probe->received.begin(), probe->received.end(), "second"), probe->received.end());
  EXPECT_TRUE(entry->IsSleeping());
}

// Texts replaced while the engine reads them stay whole: a reader only ever sees a text that was set.
TEST(ControlValueStoreTest, TextsSwapWhileReadFromAnotherThread) {
  ControlValueStore store;
  const std::string a = "alpha";
  const std::string b(300, 'b');
  store.SetText(-1, a);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Alternates 20000 times between the short text and the 300-character one, while the main
    // thread keeps reading.
    for (int i = 0; i < 20000; ++i) store.SetText(-1, i % 2 ? a : b);
    stop = true;
  });
  std::string out;
  // Reserving room for both texts up front keeps reads into `out` from resizing it during the
  // loop.
  out.reserve(512);
  int reads = 0;
  // Reading continues until the writer has finished and at least 1000 reads are done, so reads
  // overlap the writes.
  while (!stop || reads < 1000) {
    store.ReadText(-1, out);
    // Each read must equal one of the two texts that were set, never a mixture or a truncated
    // copy.
    ASSERT_TRUE(out == a || out == b) << out.size();
    ++reads;
  }
  writer.join();
  store.CollectTexts();
  // Patch 7 was never given a text, so it reads as empty.
  store.ReadText(7, out);
  EXPECT_EQ(out, "");  // a patch with no text
}

TEST(ControlValueStoreTest, PatchesOutsideTheMemoriesReadTheCurrentValue) {
  ControlValueStore store;
  store.SetValue(-1, 1.f);
  store.SetValue(0, 2.f);
  store.SetValue(127, 3.f);
  EXPECT_EQ(store.Value(-1), 1.f);
  EXPECT_EQ(store.Value(0), 2.f);
  EXPECT_EQ(store.Value(127), 3.f);
  // Patch 128 lies beyond the memories 0 to 127, so it reads the current value (1), as patch -1
  // does.
  EXPECT_EQ(store.Value(128), 1.f);
  store.PublishEngineChange(6.f, 0.6f);
  // A change published by the engine becomes the current value.
  EXPECT_EQ(store.Value(-1), 6.f);
}

// ---------------------------------------------------------------------------------------------
// Fixed Values

TEST(FixedValuesModule, EachOutputHoldsItsValueAndTheModuleSleeps) {
  TestEngine e;
  auto* fixed = e.add<ug_fixed_values>();
  std::vector<ug_probe*> probes;
  for (const char* volts : {"2.5", "-1"}) {
    // Outputs are added by hand here, as the template row would provide them, each with a value
    // that can be set from text.
    UPlug* p = fixed->AddPlug(DR_OUT, DT_AUDIO);
    p->CreateValue();
    // The 2.5 V and -1 V outputs appear on the probes as 0.25 and -0.1.
    p->SetValueFromText(volts);
    auto* probe = e.add<ug_probe>();
    ConnectPlugs(p, probe->GetPlug(0));
    probes.push_back(probe);
  }
  e.start();
  e.run(192);
  EXPECT_TRUE(fixed->IsSleeping());
  for (float s : probes[0]->samples) ASSERT_EQ(s, 0.25f);
  for (float s : probes[1]->samples) ASSERT_EQ(s, -0.1f);
  // A new value while running arrives at the next block; the module sleeps again.
  probes[1]->states.clear();
  const std::uint32_t t = e.master->clock;
  // The new value is set on the second output while the engine runs. It must appear from the next
  // block with a one-off state, and leave the first output untouched.
  fixed->GetPlug(1)->SetValueFromText("4");
  e.run(192);
  EXPECT_EQ(probes[1]->samples[t - 1], -0.1f);
  EXPECT_EQ(probes[1]->samples[t], 0.4f);
  EXPECT_EQ(probes[1]->states, (std::vector<std::pair<std::uint32_t, int>>{{t, ST_ONE_OFF}}));
  EXPECT_EQ(probes[0]->samples.back(), 0.25f);
  EXPECT_TRUE(fixed->IsSleeping());
}

namespace {

// A control module with an output that takes its value from the document, as "Fixed Values" outputs do.
class ug_control_value_out : public ug_control {
 public:
  PX_UG_CREATE(ug_control_value_out)
  void ListInterface(InterfaceList& l) override { ListControlPlugs(l); }
  // Open installs SleepIfIdle as the process function, so the module produces nothing on its own.
  // The 0.3 that reaches the probe can only come from the control base applying the output's value
  // notification.
  void Open() override {
    ug_control::Open();
    SetProcessFunction(&ug_base::SleepIfIdle);
  }
};

}  // namespace

// The notification that applies an output's value is not one of the control's own reload codes.
TEST(ControlModule, OutputValueFromTheDocumentReachesTheOutput) {
  TestEngine e;
  auto* control = e.add<ug_control_value_out>();
  UPlug* p = control->AddPlug(DR_OUT, DT_AUDIO);
  p->CreateValue();
  p->SetValueFromText("1");
  auto* probe = e.add<ug_probe>();
  ConnectPlugs(p, probe->GetPlug(0));
  e.start();
  e.run(192);
  EXPECT_EQ(probe->samples.front(), 0.1f);
  const std::uint32_t t = e.master->clock;
  p->SetValueFromText("3");
  e.run(192);
  EXPECT_EQ(probe->samples[t - 1], 0.1f);
  EXPECT_EQ(probe->samples[t], 0.3f);
}

// ---------------------------------------------------------------------------------------------
// Switches

namespace {

// "Switch (Many->1)" fed by two constants (1 V, 2 V) and one ramp that streams.
struct ManyToOneRig {
  ManyToOneRig() {
    sw = e.add<ug_switch2>();
    for (int k = 0; k < 3; ++k) {
      auto* s = e.add<ug_func_source>();
      if (k < 2) {
        // Sources 0 and 1 play the single values 0.1 and 0.2, which are 1 V and 2 V at the probe's
        // scale.
        s->fn = PlayList({0.1f * static_cast<float>(k + 1)});
        s->runFrom = 1u << 30;
      } else {
        std::vector<float> ramp;
        // Ramp sample i is 0.0001·i. While input 2 is chosen, output sample k must equal 0.0001·k
        // exactly, which shows the copy is sample-exact from the first sample.
        for (int i = 0; i < 4000; ++i) ramp.push_back(0.0001f * static_cast<float>(i));
        s->fn = PlayList(ramp);
      }
      // Each source feeds its own input plug, added in order 0, 1, 2, and that order is what
      // "Choice" selects.
      UPlug* p = sw->AddPlug(DR_IN, DT_AUDIO);
      p->CreateValue();
      ConnectPlugs(s->GetPlug(0), p);
      sources.push_back(s);
    }
    out = e.probe(sw, "Output");
  }
  TestEngine e;
  ug_switch2* sw;
  std::vector<ug_func_source*> sources;
  ug_probe* out;
};

}  // namespace

TEST(SwitchModules, ManyToOneCopiesTheChosenInputClamped) {
  struct Case {
    const char* choice;
    int selected;
  };
  // Choices out of range are clamped: 7 selects the last input (2) and -3 selects the first (0).
  const Case cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"7", 2}, {"-3", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    ManyToOneRig r;
    r.e.set(r.sw, "Choice", c.choice);
    r.e.start();
    r.e.run(480);
    EXPECT_EQ(r.sw->Selected(), c.selected);
    if (c.selected < 2) {
      // A constant input settles: its value is copied, the module sleeps, and the last state is a
      // one-off.
      EXPECT_EQ(r.out->samples.back(), 0.1f * static_cast<float>(c.selected + 1));
      EXPECT_TRUE(r.sw->IsSleeping());
      EXPECT_EQ(r.out->states.back().second, ST_ONE_OFF);
    } else {
      for (std::size_t k = 0; k < r.out->samples.size(); ++k) ASSERT_EQ(r.out->samples[k], 0.0001f * k);
      EXPECT_FALSE(r.sw->IsSleeping());
      EXPECT_EQ(r.out->states.back().second, ST_RUN);
    }
  }
}

// Choosing a static input while running: one sub-block of its value, then sleep; choosing the
// streaming one again wakes it.
TEST(SwitchModules, ManyToOneSettlesAfterOneSubBlock) {
  ManyToOneRig r;
  r.e.set(r.sw, "Choice", "2");
  r.e.start();
  r.e.run(192);
  // Moving from the streaming input to the constant 0.2 at t gives one sub-block with the module
  // awake, then sleep.
  r.e.set(r.sw, "Choice", "1");
  const std::uint32_t t = r.e.master->clock;
  r.e.run(96);
  EXPECT_FALSE(r.sw->IsSleeping());
  r.e.run(96);
  EXPECT_TRUE(r.sw->IsSleeping());
  // The sample before t is still the ramp, so the switch happens exactly at t.
  EXPECT_EQ(r.out->samples[t - 1], 0.0001f * (t - 1));
  for (std::size_t k = t; k < r.out->samples.size(); ++k) ASSERT_EQ(r.out->samples[k], 0.2f);
  r.e.set(r.sw, "Choice", "2");
  const std::uint32_t t2 = r.e.master->clock;
  r.e.run(192);
  EXPECT_FALSE(r.sw->IsSleeping());
  // After choosing the ramp again, the last sample of the run, t2 + 191, carries the ramp's value
  // for that sample index.
  EXPECT_EQ(r.out->samples.back(), 0.0001f * (t2 + 191));
}

TEST(SwitchModules, ManyToOneWithoutInputsSleeps) {
  TestEngine e;
  auto* sw = e.add<ug_switch2>();
  e.set(sw, "Choice", "2");
  auto* out = e.probe(sw, "Output");
  e.start();
  e.run(192);
  EXPECT_TRUE(sw->IsSleeping());
  // With no input plugs nothing can be selected (-1), and the output stays at zero.
  EXPECT_EQ(sw->Selected(), -1);
  for (float s : out->samples) ASSERT_EQ(s, 0.f);
}

TEST(SwitchModules, OneToManyRoutesAndBlanksTheOutputLeftBehind) {
  TestEngine e(44100, 96);
  auto* sw = e.add<ug_switch>();
  auto* src = e.add<ug_func_source>();
  std::vector<float> ramp;
  // The ramp starts at 0.0001 rather than 0, so a zero on an output can only mean that output is
  // blanked.
  for (int i = 0; i < 2000; ++i) ramp.push_back(0.0001f * static_cast<float>(i + 1));
  src->fn = PlayList(ramp);
  e.connect(src, "Out", sw, "Input");
  std::vector<ug_probe*> outs;
  for (int k = 0; k < 3; ++k) {
    UPlug* p = sw->AddPlug(DR_OUT, DT_AUDIO);
    p->CreateValue();
    auto* probe = e.add<ug_probe>();
    ConnectPlugs(p, probe->GetPlug(0));
    outs.push_back(probe);
  }
  e.set(sw, "Choice", "0");
  e.start();
  e.run(192);
  for (std::size_t k = 0; k < 192; ++k) {
    ASSERT_EQ(outs[0]->samples[k], 0.0001f * (k + 1));
    ASSERT_EQ(outs[2]->samples[k], 0.f);
  }
  for (auto* o : outs) o->states.clear();
  e.set(sw, "Choice", "9");  // beyond the last: the last
  const std::uint32_t t = e.master->clock;
  e.run(480);
  EXPECT_EQ(sw->Selected(), 2);
  // The output left behind gets one ST_ONE_OFF and drops to zero. The newly chosen output gets
  // ST_RUN. The output that was never chosen gets no state.
  EXPECT_EQ(outs[0]->states, (std::vector<std::pair<std::uint32_t, int>>{{t, ST_ONE_OFF}}));
  EXPECT_EQ(outs[2]->states, (std::vector<std::pair<std::uint32_t, int>>{{t, ST_RUN}}));
  EXPECT_TRUE(outs[1]->states.empty());
  for (std::size_t k = t; k < outs[0]->samples.size(); ++k) {
    ASSERT_EQ(outs[0]->samples[k], 0.f);
    ASSERT_EQ(outs[2]->samples[k], 0.0001f * (k + 1));
  }
}

// A static input: the chosen output settles on it and the module sleeps after one sub-block.
TEST(SwitchModules, OneToManySettlesOnAStaticInput) {
  TestEngine e(44100, 96);
  auto* sw = e.add<ug_switch>();
  // The unconnected input is set to 3 V, which the probes see as 0.3.
  e.set(sw, "Input", "3");
  e.set(sw, "Choice", "1");
  std::vector<ug_probe*> outs;
  for (int k = 0; k < 2; ++k) {
    UPlug* p = sw->AddPlug(DR_OUT, DT_AUDIO);
    p->CreateValue();
    auto* probe = e.add<ug_probe>();
    ConnectPlugs(p, probe->GetPlug(0));
    outs.push_back(probe);
  }
  e.start();
  e.run(96);
  EXPECT_FALSE(sw->IsSleeping());
  e.run(96);
  EXPECT_TRUE(sw->IsSleeping());
  for (float s : outs[1]->samples) ASSERT_EQ(s, 0.3f);
  // Moving to output 0 at t: output 0 takes 0.3 from t, output 1 keeps 0.3 up to t − 1 and is zero
  // from t, and the module returns to sleep.
  e.set(sw, "Choice", "0");
  const std::uint32_t t = e.master->clock;
  e.run(96 * 3);
  EXPECT_TRUE(sw->IsSleeping());
  EXPECT_EQ(outs[0]->samples[t], 0.3f);
  EXPECT_EQ(outs[1]->samples[t - 1], 0.3f);
  for (std::size_t k = t; k < outs[1]->samples.size(); ++k) ASSERT_EQ(outs[1]->samples[k], 0.f);
}

// With no outputs there is nothing to write: the input's block (its source's samples) stays as it is.
TEST(SwitchModules, OneToManyWithoutOutputsLeavesItsInputAlone) {
  TestEngine e(44100, 96);
  auto* sw = e.add<ug_switch>();
  e.set(sw, "Input", "3");
  e.set(sw, "Choice", "1");
  e.start();
  e.run(192);
  e.set(sw, "Choice", "2");
  e.run(192);
  e.set(sw, "Choice", "0");
  e.run(192);
  const float* input = sw->GetPlug(ug_switch::kInput)->GetSamples();
  // Each sample of the input's block still holds 0.3 after three choice changes, and nothing is
  // selected (-1).
  for (int k = 0; k < sw->SubBlockSize(); ++k) ASSERT_EQ(input[k], 0.3f) << k;
  EXPECT_TRUE(sw->IsSleeping());
  EXPECT_EQ(sw->Selected(), -1);
}

// ---------------------------------------------------------------------------------------------
// Voltage To List

namespace {

struct VoltageToListRig {
  VoltageToListRig() {
    conv = e.add<ug_voltage_to_enum>();
    probe = e.add<ug_list_probe>();  // list "A,B=5,C": values 0, 5, 6
    e.connect(conv, "List Out", probe, "List In");
  }
  TestEngine e;
  ug_voltage_to_enum* conv;
  ug_list_probe* probe;
};

}  // namespace

TEST(VoltageToListModule, StaticVoltagesPickTheNearestMember) {
  struct Case {
    const char* volts;
    short value;
  };
  // The members 0, 5 and 6 sit evenly at 0, 5 and 10 V, so the midpoints are 2.5 and 7.5 V. That
  // gives 2.4 → 0, 2.6 → 5, 7.4 → 5 and 7.6 → 6. Voltages outside 0..10 clamp to the end members.
  const Case cases[] = {{"0", 0},   {"2.4", 0}, {"2.6", 5}, {"5", 5},   {"7.4", 5},
                        {"7.6", 6}, {"10", 6},  {"-3", 0},  {"14", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volts);
    VoltageToListRig r;
    r.e.set(r.conv, "Signal in", c.volts);
    r.e.start();
    r.e.run(192);
    EXPECT_EQ(r.conv->Values(), (std::vector<short>{0, 5, 6}));
    EXPECT_EQ(r.probe->value, c.value);
    EXPECT_TRUE(r.conv->IsSleeping());
  }
}

// A streaming input changes the member where the voltage crosses the midpoint between two members,
// in either direction.
TEST(VoltageToListModule, SweepsChangeAtTheMidpoints) {
  VoltageToListRig r;
  auto* src = r.e.add<ug_func_source>();
  std::vector<float> sweep;
  // Rises from 0 to 1.0 (0 to 10 V) over samples 0 to 1000, then falls back to 0 over samples 1001
  // to 2000.
  for (int i = 0; i <= 1000; ++i) sweep.push_back(0.001f * static_cast<float>(i));
  for (int i = 999; i >= 0; --i) sweep.push_back(0.001f * static_cast<float>(i));
  src->fn = PlayList(sweep);
  r.e.connect(src, "Out", r.conv, "Signal in");
  r.e.start();
  r.e.run(2200);
  std::vector<std::pair<std::uint32_t, short>> changes;
  for (auto& c : r.probe->received)
    if (c.first > 0) changes.push_back(c);
  // Up: 0.25 at 250, 0.75 at 750; down from 1001: below 0.75 at 1251, below 0.25 at 1751.
  EXPECT_EQ(changes, (std::vector<std::pair<std::uint32_t, short>>{{250, 5}, {750, 6}, {1251, 5}, {1751, 0}}));
  // The opening value, member 0, reaches the probe at time 0, before any sweep change.
  EXPECT_EQ(r.probe->received.front(), (std::pair<std::uint32_t, short>{0, 0}));
}

TEST(VoltageToListModule, OneMemberListAlwaysGivesThatMember) {
  for (const char* volts : {"-10", "0", "5", "10"}) {
    SCOPED_TRACE(volts);
    TestEngine e;
    auto* conv = e.add<ug_voltage_to_enum>();
    // A list with one member has no span to divide, so every voltage yields its only value, 7.
    conv->listText = "Solo=7";
    auto* probe = e.add<ug_list_probe>();
    e.connect(conv, "List Out", probe, "List In");
    e.set(conv, "Signal in", volts);
    e.start();
    e.run(96);
    EXPECT_EQ(probe->value, 7);
  }
}

TEST(VoltageToListModule, UnwiredOutputAndRangeLists) {
  TestEngine e;
  auto* lone = e.add<ug_voltage_to_enum>();
  e.set(lone, "Signal in", "7");
  auto* ranged = e.add<ug_voltage_to_enum>();
  // "range 10,14" expands to the members 10 to 14. Spread over 0, 2.5, 5, 7.5 and 10 V, an input
  // of 7.5 V picks the fourth member, 13.
  ranged->listText = "range 10,14";
  e.set(ranged, "Signal in", "7.5");
  e.start();
  e.run(192);
  // The converter with no connection still sleeps, and its current member is 0 even with 7 V at
  // its input.
  EXPECT_EQ(lone->current, 0);
  EXPECT_TRUE(lone->IsSleeping());
  EXPECT_EQ(ranged->Values(), (std::vector<short>{10, 11, 12, 13, 14}));
  EXPECT_EQ(ranged->current, 13);
}
