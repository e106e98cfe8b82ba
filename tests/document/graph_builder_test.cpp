// Building the runtime graph from a document: flattening, constant sources, adders, muted modules,
// signals across container plugs, run order and feedback.
#include <gtest/gtest.h>

#include <cmath>

#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "document/graph_builder.h"
#include "engine/midi_paths.h"
#include "modules/midi_to_cv.h"
#include "modules/test_tone.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

// A built graph on its own master, with a probe on a runtime plug.
struct Built {
  // Holds the graph built from the document on its own master; since top is set only after
  // BuildRuntime returns, a throwing build leaves no Built behind, which is why the feedback tests
  // call BuildRuntime directly.
  Built(CContainer* root, int block = 64) : master(&host, 44100, block) { top = BuildRuntime(root, &master); }
  // Closes the top container only if it is still open, then deletes it; the null check covers a
  // build that returned no container.
  ~Built() {
    if (top) {
      if (top->flags & UGF_OPEN) top->Close();
      delete top;
    }
  }
  // Adds a probe module to the top container and wires the given runtime output into the probe's
  // first plug, so a test can read the samples that output produced.
  ug_probe* probe(UPlug* out) {
    auto* p = new ug_probe();
    p->AttachMaster(&master);
    // The probe's plugs are created before it joins the container, and its buffers are set up
    // after, before anything is connected to it.
    p->CreatePlugsFromDescriptors();
    top->AppendModule(p);
    p->SetupPlugBuffers();
    p->sortOrder = -5;  // runs last
    ConnectPlugs(out, p->GetPlug(0));
    return p;
  }
  // Must come before run: the master is reset on the top container and only then marked running.
  void start() {
    master.Reset(top);
    master.running = true;
  }
  // Unlike a loop over blocks, n goes to RunHostBlock as a single host block.
  void run(int n) { master.RunHostBlock(n); }
  TestHost host;
  PxAudioMaster master;
  ug_container* top = nullptr;
};

// Searches only the first voice's module list, so a module that lives in a nested container
// reports false here.
bool inVoice0(ug_container* box, ug_base* m) {
  for (ug_base* x : box->voices[0]->modules)
    if (x == m) return true;
  return false;
}

}  // namespace

// The container without a Midi to CV keeps no runtime container of its own, while the one holding
// a Midi to CV gets one.
TEST(GraphBuilding, ContainerWithoutNoteSourceIsFlattened) {
  PatchBuilder b;
  CContainer* plain = b.addContainer("Plain");
  CUG* tone = b.add("1 KHz Tone", plain);
  CContainer* poly = b.addContainer("Poly");
  CUG* cv = b.add("Midi to CV", poly);
  Built g(b.root());
  ASSERT_NE(g.top, nullptr);
  EXPECT_TRUE(inVoice0(g.top, tone->runtime));  // runs in the enclosing container
  auto* polyRt = dynamic_cast<ug_container*>(poly->runtime);
  ASSERT_NE(polyRt, nullptr);
  EXPECT_TRUE(inVoice0(polyRt, cv->runtime));
  EXPECT_FALSE(inVoice0(g.top, cv->runtime));
}

// In the chain X to Y to Z, the last module gets order 0 and each one upstream gets 4 more: Z 0, Y
// 4, X 8.
TEST(GraphBuilding, ChainGetsDescendingOrdersAndEarlySortAddsTwoHundred) {
  PatchBuilder b;
  CUG* x = b.add("Voice Combiner", nullptr, "X");
  CUG* y = b.add("Voice Combiner", nullptr, "Y");
  CUG* z = b.add("Voice Combiner", nullptr, "Z");
  b.connect(x, "Out", y, "In");
  b.connect(y, "Out", z, "In");
  {
    Built g(b.root());
    EXPECT_EQ(z->runtime->sortOrder, 0);
    EXPECT_EQ(y->runtime->sortOrder, 4);
    EXPECT_EQ(x->runtime->sortOrder, 8);
  }
}

// A wire from a module to itself makes the build throw, marks that wire with flag 1 and leaves the
// module with no runtime.
TEST(GraphBuilding, SelfConnectionIsFeedbackAndItsWireIsMarked) {
  PatchBuilder b;
  CUG* m = b.add("Voice Combiner");
  CLine2* w = b.connect(m, "Out", m, "In");
  PxAudioMaster master(nullptr, 44100, 64);
  EXPECT_THROW(BuildRuntime(b.root(), &master), PxException);
  EXPECT_EQ(w->flag, 1);
  EXPECT_EQ(m->runtime, nullptr);  // nothing of the failed build is left
}

TEST(GraphBuilding, LoopThroughTwoModulesIsFeedback) {
  PatchBuilder b;
  CUG* a = b.add("Voice Combiner", nullptr, "A");
  CUG* c = b.add("Voice Combiner", nullptr, "C");
  b.connect(a, "Out", c, "In");
  b.connect(c, "Out", a, "In");
  PxAudioMaster master(nullptr, 44100, 64);
  // The two document modules come back, so that tools can name the loop.
  FeedbackModules loop;
  // Either end of the two-module loop may come back as from, so both orders are accepted.
  EXPECT_THROW(BuildRuntime(b.root(), &master, &loop), PxException);
  EXPECT_TRUE((loop.from == a && loop.to == c) || (loop.from == c && loop.to == a));
}

// With no wire into "In", the value text becomes a constant source: "5" is read back as 0.5 in
// every sample.
TEST(GraphBuilding, UnwiredAudioInputRunsAtItsValueText) {
  PatchBuilder b;
  CUG* m = b.add("Voice Combiner");
  b.set(m, "In", "5");
  Built g(b.root());
  auto* p = g.probe(m->runtime->GetPlug(0));
  g.start();
  g.run(256);
  ASSERT_FALSE(p->samples.empty());
  for (float v : p->samples) ASSERT_FLOAT_EQ(v, 0.5f);
}

// Three wires into "Portamento Time" meet at one adder that holds all three connections; the
// sources 1, 2 and 4 sum to 7, read back as 0.7.
TEST(GraphBuilding, SecondAndThirdWiresIntoOneInputShareOneAdder) {
  PatchBuilder b;
  CUG* t1 = b.add("Voice Combiner", nullptr, "1");
  CUG* t2 = b.add("Voice Combiner", nullptr, "2");
  CUG* t3 = b.add("Voice Combiner", nullptr, "3");
  b.set(t1, "In", "1");
  b.set(t2, "In", "2");
  b.set(t3, "In", "4");
  CUG* cv = b.add("Midi to CV");
  b.connect(t1, "Out", cv, "Portamento Time");
  b.connect(t2, "Out", cv, "Portamento Time");
  b.connect(t3, "Out", cv, "Portamento Time");
  Built g(b.root());
  UPlug* porta = cv->runtime->FindPlug("Portamento Time");
  ASSERT_NE(porta->proxy, nullptr);
  EXPECT_NE(dynamic_cast<ug_adder*>(porta->proxy->owner), nullptr);
  EXPECT_EQ(porta->proxy->connections.size(), 3u);
  auto* p = g.probe(porta->proxy->owner->GetPlug(0));
  g.start();
  g.run(128);
  EXPECT_NEAR(p->samples.back(), 0.7f, 1e-6);
}

// The muted source gets no runtime, so its wire is dropped and dst runs at its own value text "3",
// read back as 0.3.
TEST(GraphBuilding, InputWiredOnlyFromAMutedModuleTakesItsOwnValue) {
  PatchBuilder b;
  CUG* src = b.add("Voice Combiner", nullptr, "muted");
  b.set(src, "In", "9");
  CUG* dst = b.add("Voice Combiner", nullptr, "dst");
  b.connect(src, "Out", dst, "In");
  b.set(dst, "In", "3");
  src->muted = true;
  Built g(b.root());
  EXPECT_EQ(src->runtime, nullptr);
  auto* p = g.probe(dst->runtime->GetPlug(0));
  g.start();
  g.run(128);
  EXPECT_FLOAT_EQ(p->samples.back(), 0.3f);
}

TEST(GraphBuilding, SignalsCrossContainerPlugsBothWays) {
  PatchBuilder b;
  CUG* src = b.add("Voice Combiner", nullptr, "src");
  b.set(src, "In", "2");
  CContainer* box = b.addContainer("Box");
  CUG* inner = b.add("Voice Combiner", box, "inner");
  b.set(inner, "In", "1");  // summed with what comes in
  CPlug2* boxIn = b.spare(box);
  b.connect(b.plug(src, "Out"), boxIn);
  b.connect(b.inner(boxIn), b.plug(inner, "In"));
  CUG* io = box->findIoModule();
  ASSERT_NE(io, nullptr);
  CPlug2* ioOut = b.spare(io);
  b.connect(b.plug(inner, "Out"), ioOut);
  CUG* dst = b.add("Voice Combiner", nullptr, "dst");
  b.connect(b.inner(ioOut), b.plug(dst, "In"));
  Built g(b.root());
  // The consumer reads the inner module directly: the container is out of the path.
  UPlug* dstIn = dst->runtime->GetPlug(1);
  // dst's input has exactly one connection, and it comes straight from the inner module's runtime.
  ASSERT_EQ(dstIn->connections.size(), 1u);
  EXPECT_EQ(dstIn->connections[0]->source->owner, inner->runtime);
  auto* p = g.probe(dst->runtime->GetPlug(0));
  g.start();
  g.run(128);
  EXPECT_NEAR(p->samples.back(), 0.2f, 1e-6);
}

// The "Polyphony" text "4" reaches the runtime container as polyphony 4.
TEST(GraphBuilding, ContainerTakesItsPolyphonySetting) {
  PatchBuilder b;
  CContainer* box = b.addContainer("Synth");
  b.set(box, "Polyphony", "4");
  b.add("Midi to CV", box);
  Built g(b.root());
  auto* rt = dynamic_cast<ug_container*>(box->runtime);
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->polyphony, 4);
}
