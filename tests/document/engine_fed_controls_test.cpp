// The document controls the engine feeds or that feed the engine, built into a running graph: the
// curve editors' tables per patch memory, the meters' levels and readouts, the scope, spectrum and
// text displays after their refreshes, and "Control Plugs" values and variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "document/display_controls.h"
#include "document/doc_objects.h"
#include "document/graph_builder.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "document/self_drawing.h"
#include "engine/audio_master.h"
#include "engine/control_link.h"
#include "engine/dsp_constants.h"
#include "modules/waveshapers.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

constexpr const char* kSquare =
    "(-5.0,-5.0)(-4.0,-5.0)(-3.0,-5.0)(-2.0,-5.0)(-1.0,-5.0)(0.0,5.0)(1.0,5.0)(2.0,5.0)(3.0,5.0)(4.0,5.0)(5.0,5.0)";

// A host whose idle turn the test runs: refresh requests are served when the test says so. Load
// requests of panel controls reach the engine at block starts, as the plug-in delivers them.
class IdleHost : public TestHost {
 public:
  void OnParametersChanged() override {
    if (top) DeliverLoadRequests(top);
  }
  ug_container* top = nullptr;
  void RequestRefresh(Refreshable* obj) override {
    if (!obj->refreshQueued.exchange(true)) queued.push_back(obj);
  }
  void serve() {
    std::vector<Refreshable*> now;
    now.swap(queued);
    for (Refreshable* r : now) {
      r->refreshQueued = false;
      r->refresh();
    }
  }
  std::vector<Refreshable*> queued;
};

// The graph of a document on its own master, with probes on runtime plugs.
struct Running {
  explicit Running(CContainer* root, int block = 64) : master(&host, 44100, block) {
    top = BuildRuntime(root, &master);
    host.top = top;
    root_ = root;
  }
  ~Running() {
    if (top->flags & UGF_OPEN) top->Close();
    delete top;
    root_->clearRuntime();
  }
  ug_probe* probe(UPlug* out) {
    auto* p = new ug_probe();
    p->AttachMaster(&master);
    p->CreatePlugsFromDescriptors();
    top->AppendModule(p);
    p->SetupPlugBuffers();
    p->sortOrder = -5;
    ConnectPlugs(out, p->GetPlug(0));
    return p;
  }
  void start() {
    master.Reset(top);
    master.running = true;
  }
  // Runs n samples and serves the refreshes asked for meanwhile.
  void run(int n) {
    for (; n > 0; n -= 64) master.RunHostBlock(std::min(n, 64));
    host.serve();
  }
  IdleHost host;
  PxAudioMaster master;
  ug_container* top = nullptr;
  CContainer* root_;
};

struct DisplayWatch : Notifiable {
  void onNotify(Notifier*, int code, std::intptr_t) override {
    if (code == NT_DISPLAY_DATA) ++display;
    if (code == NT_VALUE_CHANGED) ++value;
  }
  int display = 0;
  int value = 0;
};

// A waveshaper of the given type on a constant input, probed.
struct ShaperPatch {
  explicit ShaperPatch(const char* type, const char* input = "2") {
    shaper = DocCast<Ctl_WaveShape>(b.add(type));
    b.set(shaper, "Signal In", input);
  }
  PatchBuilder b;
  Ctl_WaveShape* shaper;
};

}  // namespace

// Each patch memory shapes with its own curve: a patch change (no "Patch Select" running) loads it,
// and an edit of the current curve reaches the engine.
TEST(CurveEditor, EveryPatchMemoryShapesWithItsOwnCurve) {
  ShaperPatch p("WaveShaper");
  p.shaper->textValues[5] = kSquare;
  p.shaper->textValues[6] = kSquare;
  Running g(p.b.root());
  ug_probe* out = g.probe(p.shaper->runtimePlug(p.b.plug(p.shaper, "Signal Out")));
  g.start();
  g.run(256);
  EXPECT_NEAR(out->samples.back(), 0.2f, 1e-6f);  // patch 0: the default, the identity
  auto* rt = dynamic_cast<ug_wave_shaper*>(p.shaper->runtime);
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->Curves()->TableCount(), 2u) << "one table per distinct text";

  p.b.root()->SelectPatch(5);
  g.run(256);
  EXPECT_NEAR(out->samples.back(), 0.5f, 1e-6f);
  p.shaper->setValueFromText(-1, "(-5.0,5.0)(-4.0,4.0)(-3.0,3.0)(-2.0,2.0)(-1.0,1.0)(0.0,0.0)(1.0,-1.0)(2.0,-2.0)"
                                 "(3.0,-3.0)(4.0,-4.0)(5.0,-5.0)");
  g.run(256);
  EXPECT_NEAR(out->samples.back(), -0.2f, 1e-6f);  // the edited (inverted) curve of patch 5
  p.b.root()->SelectPatch(6);
  g.run(256);
  EXPECT_NEAR(out->samples.back(), 0.5f, 1e-6f);
  p.b.root()->SelectPatch(0);
  g.run(256);
  EXPECT_NEAR(out->samples.back(), 0.2f, 1e-6f);
}

TEST(CurveEditor, IgnoringPatchChangesKeepsOneCurve) {
  ShaperPatch p("WaveShaper");
  p.b.set(p.shaper, "Ignore Program Change", "1");
  p.shaper->textValues[0] = kSquare;
  p.shaper->textValues[5] = "";
  Running g(p.b.root());
  ug_probe* out = g.probe(p.shaper->runtimePlug(p.b.plug(p.shaper, "Signal Out")));
  g.start();
  g.run(256);
  EXPECT_NEAR(out->samples.back(), 0.5f, 1e-6f);
  p.b.root()->SelectPatch(5);
  g.run(256);
  EXPECT_NEAR(out->samples.back(), 0.5f, 1e-6f);
}

// The formula editor: its value text is a formula in x; an error is kept for the face to show and its
// points are silent.
TEST(CurveEditor, FormulaCurvesAndTheirErrors) {
  ShaperPatch p("WaveShaper2", "3");
  p.shaper->textValues[0] = "x * x / 5";
  Running g(p.b.root());
  ug_probe* out = g.probe(p.shaper->runtimePlug(p.b.plug(p.shaper, "Signal Out")));
  g.start();
  g.run(256);
  EXPECT_NEAR(out->samples.back(), 0.18f, 1e-4f);  // 3 V in, 1.8 V out
  EXPECT_EQ(p.shaper->curveError(), "");
  p.shaper->setValueFromText(-1, "x / (x - x)");
  g.run(256);
  EXPECT_EQ(p.shaper->curveError(), "Division by zero");
  EXPECT_EQ(out->samples.back(), 0.f);
  p.shaper->setValueFromText(-1, "");
  g.run(256);
  EXPECT_NEAR(out->samples.back(), 0.5 * std::sin(3.0 / kPi), 1e-4);  // the default, 5 * sin(x/PI)
}

// The voices of a polyphonic container share their editor's tables, named by its address.
TEST(CurveEditor, VoiceClonesShareTheEditorsTables) {
  PatchBuilder b;
  CContainer* voice = b.addContainer("Voice");
  CUG* cv = b.add("Midi to CV", voice);
  auto* shaper = DocCast<Ctl_WaveShape>(b.add("WaveShaper", voice));
  b.connect(cv, "Pitch", shaper, "Signal In");
  b.set(voice, "Polyphony", "4");
  Running g(b.root());
  auto* rt = dynamic_cast<ug_wave_shaper*>(shaper->runtime);
  ASSERT_NE(rt, nullptr);
  int clones = 0;
  for (ug_base* c = rt->NextClone(); c; c = c->NextClone()) {
    EXPECT_EQ(static_cast<ug_wave_shaper*>(c)->Curves(), rt->Curves());
    ++clones;
  }
  EXPECT_EQ(clones, 3);
  EXPECT_EQ(SharedCurveSet(shaper->curveIdentity(), CurveControl::kPolyline).get(), rt->Curves());
}

// Meter levels after the refresh the engine asked for: the volt meter in volts with its own readout,
// the LED and the bar graph 0 ... 1.
TEST(Meters, LevelsAndReadoutsAfterTheRefresh) {
  struct Row {
    const char* type;
    const char* input;
    const char* mode;
    float level;
    const char* readout;  // the volt meter's
  };
  for (const Row& row : {Row{"Volt Meter", "5", "0", 5.f, "5.000"}, Row{"Volt Meter", "5", "1", 5.f, "5.000"},
                         Row{"Volt Meter", "-20", "0", -20.f, "-20.000"}, Row{"LED Indicator", "5", nullptr, 1.f, nullptr},
                         Row{"LED Indicator", "1", nullptr, 0.f, nullptr}, Row{"Peak Meter", "5", nullptr, 0.9f, nullptr}}) {
    SCOPED_TRACE(std::string(row.type) + " " + row.input);
    PatchBuilder b;
    auto* meter = dynamic_cast<Ctl_Meter*>(b.add(row.type));
    ASSERT_NE(meter, nullptr);
    b.set(meter, "Signal in", row.input);
    if (row.mode) b.set(meter, "Mode", row.mode);
    DisplayWatch w;
    static_cast<generic_parameter*>(meter)->attach(&w);
    {
      Running g(b.root());
      g.start();
      g.run(44100 * 3);
      EXPECT_NEAR(meter->level, row.level, 1e-5f);
      if (row.readout) {
        EXPECT_EQ(meter->getValueText(), row.readout);
      } else {
        EXPECT_NEAR(meter->getValueNormalised(), row.level, 1e-5);
      }
      EXPECT_GT(w.value, 0);
    }
    static_cast<generic_parameter*>(meter)->detach(&w);
  }
}

// The scope, the spectrum display and the text display take what their modules published in their
// refresh, and tell their faces.
TEST(Displays, TakeTheEnginesResultsInTheirRefresh) {
  PatchBuilder b;
  auto* scope = DocCast<Ctl_Scope>(b.add("Scope"));
  auto* spectrum = DocCast<Ctl_FreqAn>(b.add("Freq Analyser"));
  auto* monitor = DocCast<Ctl_tty>(b.add("Monitor"));
  auto* level = DocCast<Ctl_Slider>(b.add("Slider"));
  level->doubleValues.assign(level->doubleValues.size(), 5.0);
  b.connect(level, "Signal Out", scope, "Signal A");
  b.connect(level, "Signal Out", spectrum, "Signal in");
  b.set(monitor, "Signal in", "1");
  DisplayWatch ws, wf, wm;
  scope->attach(&ws);
  spectrum->attach(&wf);
  monitor->attach(&wm);
  EXPECT_EQ(spectrum->spectrum().columns[100], kSpectrumFloorDb);
  {
    Running g(b.root());
    g.start();
    g.run(44100);
    EXPECT_TRUE(scope->showsTraceA());
    EXPECT_FALSE(scope->showsTraceB());
    EXPECT_GT(ws.display, 0);
    EXPECT_GT(wf.display, 0);
    EXPECT_GT(wm.display, 0);
    EXPECT_EQ(scope->capture().traceB()[10], 0.f);
    EXPECT_GT(spectrum->spectrum().linear[0], kSpectrumFloorDb);
    EXPECT_EQ(spectrum->spectrum().linear[600], kSpectrumFloorDb);
    EXPECT_EQ(spectrum->frequencyScale(), 1);
    ASSERT_FALSE(monitor->lines().empty());
    EXPECT_EQ(monitor->lines().front(), "Open");
  }
  scope->detach(&ws);
  spectrum->detach(&wf);
  monitor->detach(&wm);
}

// "Control Plugs": a user output carries its value, or its variable's once a control sets it; a text
// plug's variable holds its text; a plug read from a stream has its variable again.
TEST(ControlPlugs, UserPlugsCarryTheirVariablesValues) {
  PatchBuilder b;
  auto* plugs = DocCast<CControlPlugs>(b.add("Control Plugs"));
  ASSERT_NE(plugs, nullptr);
  auto* out = dynamic_cast<CPlugControled*>(plugs->addUserPlug(DR_OUT, DT_AUDIO, ""));
  auto* text = dynamic_cast<CPlugControled*>(plugs->addUserPlug(DR_PARAMETER, DT_TEXT, ""));
  auto* list = dynamic_cast<CPlugControled*>(plugs->addUserPlug(DR_IN, DT_ENUM, ""));
  ASSERT_TRUE(out && text && list);
  EXPECT_EQ(out->getName(), "Output");
  EXPECT_EQ(text->getName(), "Parameter");
  EXPECT_EQ(list->getName(), "Input");
  EXPECT_NE(dynamic_cast<variable_float_normalised*>(out->variable()), nullptr);
  EXPECT_NE(dynamic_cast<variable_text*>(text->variable()), nullptr);
  EXPECT_EQ(list->variable(), nullptr);

  out->setValueText("2.5");
  text->setValueText("hello");
  EXPECT_EQ(CUG::runtimeValueText(out), "2.500");
  EXPECT_EQ(CUG::runtimeValueText(text), "hello");
  list->setValueText("3");
  EXPECT_EQ(CUG::runtimeValueText(list), "3");

  Running g(b.root());
  ug_probe* probe = g.probe(plugs->runtimePlug(out));
  g.start();
  g.run(128);
  EXPECT_EQ(probe->samples.back(), 0.25f);
  // A panel control sets the variable: the output follows.
  static_cast<variable_float_normalised*>(out->variable())->set(0.75f);
  g.run(128);
  EXPECT_NEAR(probe->samples.back(), 0.075f, 1e-7f);

  // Read back from the stream, the plugs have their variables and values again.
  const std::vector<std::uint8_t> bytes = b.bytes();
  PatchBuilder other;  // holds the registry while the copy reads
  CPatchoriaDocBase copy;
  ASSERT_TRUE(copy.loadPatchBytes(bytes));
  CControlPlugs* read = nullptr;
  for (CUG* m : copy.root->modules())
    if (auto* c = DocCast<CControlPlugs>(m)) read = c;
  ASSERT_NE(read, nullptr);
  std::vector<CPlugControled*> user;
  for (CPlug2* q : read->plugs)
    if (auto* c = dynamic_cast<CPlugControled*>(q)) user.push_back(c);
  ASSERT_EQ(user.size(), 3u);
  CPlugControled* readOut = user[0];
  EXPECT_EQ(readOut->getDirection(), DR_OUT);
  EXPECT_NE(dynamic_cast<variable_text*>(user[1]->variable()), nullptr);
  EXPECT_EQ(CUG::runtimeValueText(readOut), "2.500");
}
