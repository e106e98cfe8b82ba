// The patch search ("GenProg") on the user-interface side: the reference recording, the search over a
// synth's per-program parameters (fitness from the recorded blocks, the moving window, settings
// applied before each test), and the refusal without a synth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "document/display_controls.h"
#include "document/doc_objects.h"
#include "document/graph_builder.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "engine/audio_master.h"
#include "engine/control_link.h"
#include "parameters/gp_array.h"
#include "parameters/value_text.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

// Serves refreshes and delivers panel load requests as the plug-in does.
class IdleHost : public TestHost {
 public:
  void OnParametersChanged() override {
    if (top) DeliverLoadRequests(top);
  }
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
  ug_container* top = nullptr;
};

struct Running {
  explicit Running(CContainer* root) : master(&host, 44100, 64), root_(root) {
    top = BuildRuntime(root, &master);
    host.top = top;
    master.Reset(top);
    master.running = true;
  }
  ~Running() {
    if (top->flags & UGF_OPEN) top->Close();
    delete top;
    root_->clearRuntime();
  }
  void run(int n) {
    for (; n > 0; n -= 64) {
      master.RunHostBlock(std::min(n, 64));
      host.serve();
    }
  }
  IdleHost host;
  PxAudioMaster master;
  ug_container* top = nullptr;
  CContainer* root_;
};

// A synth whose sound is its one knob's voltage, searched by a "GenProg".
struct Searched {
  Searched() {
    synth = b.addContainer("Synth");
    knob = DocCast<Ctl_Slider>(b.add("Slider", synth, "Knob"));
    knob->doubleValues.assign(knob->doubleValues.size(), 3.0);  // the original sound: 3 V
    CPlug2* out = b.exposeOutput(b.plug(knob, "Signal Out"), synth);
    search = DocCast<Ctl_GenProg>(b.add("GenProg"));
    b.connect(out, b.plug(search, "Clone"));
  }
  PatchBuilder b;
  CContainer* synth;
  Ctl_Slider* knob;
  Ctl_GenProg* search;
};

double MeanDistance(const std::vector<float>& a, const std::vector<float>& b) {
  double d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d += std::fabs(static_cast<double>(a[i]) - b[i]);
  return d / static_cast<double>(a.size());
}

// Never a re-test (20001 % 32 is not 0); partners from one corner of the neighbourhood.
int Fixed() { return 20001; }

}  // namespace

TEST(PatchSearch, ModeOneRecordsTheReference) {
  Searched s;
  s.b.set(s.search, "Mode", "1");
  Running g(s.b.root());
  EXPECT_FALSE(s.search->hasOriginal());
  g.run(static_cast<int>(SampleCapture::kSamples) + 256);
  ASSERT_TRUE(s.search->hasOriginal());
  EXPECT_FALSE(s.search->searching());
  for (std::size_t i = 0; i < SampleCapture::kSamples; i += 1000) EXPECT_EQ(s.search->original()[i], 0.3f) << i;
  EXPECT_EQ(s.search->tests(), 0);
}

// Each test applies one member's setting, the engine records it, and the member's fitness is minus
// the mean distance to the reference; the search keeps the population's best and closes in on the
// original knob position.
TEST(PatchSearch, SearchFindsTheOriginalSetting) {
  Searched s;
  s.b.set(s.search, "Mode", "1");
  {
    Running g(s.b.root());
    g.run(static_cast<int>(SampleCapture::kSamples) + 256);
  }
  ASSERT_TRUE(s.search->hasOriginal());
  s.b.set(s.search, "Mode", "0");
  gpSeed(11);
  Running g(s.b.root());
  ASSERT_TRUE(s.search->searching());
  ASSERT_EQ(s.search->population().size(), 1u) << "the knob is the synth's one per-program parameter";
  const gp_array& knobs = *s.search->population()[0];
  EXPECT_EQ(s.search->fitness(0), Ctl_GenProg::kUntested);

  double firstFitness = 0;
  for (int test = 0; test < 60; ++test) {
    const int member = s.search->testedMember();
    EXPECT_DOUBLE_EQ(s.knob->getDoubleValue(-1), parseNumber(formatFixed(knobs.getNumber(member))))
        << "the member's setting is on the synth while it is tested";
    const int before = s.search->tests();
    for (int k = 0; k < 600 && s.search->tests() == before; ++k) g.run(64);
    ASSERT_EQ(s.search->tests(), before + 1);
    const double f = s.search->fitness(member);
    if (test == 0) firstFitness = f;
    // (Unless the next window's crossover already replaced the member.)
    if (f != Ctl_GenProg::kUntested) {
      EXPECT_DOUBLE_EQ(f, -MeanDistance(s.search->original(), s.search->currentTest()));
    }
  }
  const int best = s.search->bestMember();
  EXPECT_GT(s.search->fitness(best), firstFitness);
  EXPECT_NEAR(knobs.getNumber(best), 3.0, 1.0);
  int untested = 0;
  for (int i = 0; i < Ctl_GenProg::kPopulation; ++i) untested += s.search->fitness(i) == Ctl_GenProg::kUntested;
  EXPECT_GT(untested, 0) << "60 tests cannot have reached every member";
}

// The window's worst member becomes a crossover of its best and a partner near the window, and is
// tested next.
TEST(PatchSearch, TheWindowsWorstMemberIsReplacedAndTestedNext) {
  Searched s;
  s.b.set(s.search, "Mode", "0");
  s.search->setRandomSource(&Fixed);
  Running g(s.b.root());
  const gp_array& knobs = *s.search->population()[0];
  const double old90 = knobs.getNumber(90);
  for (int k = 0; k < 600 && s.search->tests() == 0; ++k) g.run(64);
  ASSERT_EQ(s.search->tests(), 1);
  // Member 0 was tested; the window is centred on member 1 ({0, 1, 2, 10, 11, 12, 90, 91, 92}): its
  // best is 0, its worst the first untested member in window order, 90.
  EXPECT_GT(s.search->fitness(0), Ctl_GenProg::kUntested);
  EXPECT_EQ(s.search->testedMember(), 90);
  EXPECT_EQ(s.search->fitness(90), Ctl_GenProg::kUntested);
  // The crossover of best (0) and partner (90, the window's corner) takes one parent and moves it
  // by at most 0.0025.
  const double child = knobs.getNumber(90);
  EXPECT_LE(std::min(std::fabs(child - knobs.getNumber(0)), std::fabs(child - old90)), 0.0025 + 1e-12);
  s.search->stopSearch();
  for (int k = 0; k < 600 && s.search->tests() == 1; ++k) g.run(64);
  const int tests = s.search->tests();
  g.run(30000);
  EXPECT_EQ(s.search->tests(), tests) << "a stopped search asks for no more tests";
}

TEST(PatchSearch, WithoutASynthOnCloneNothingRunsAndTheUserIsTold) {
  PatchBuilder b;
  auto* search = DocCast<Ctl_GenProg>(b.add("GenProg"));
  Running g(b.root());
  EXPECT_EQ(search->runtime, nullptr);
  EXPECT_EQ(g.host.messages, std::vector<std::string>{Ctl_GenProg::kNoCloneMessage});
}
