// The runtime side of the patch search: "GenProg" records the cloned synth's output when asked, at
// once or from the next note of a container that holds a "GenProg Trigger"; "Control Plugs" outputs
// hold the values handed to them.
#include <gtest/gtest.h>

#include <vector>

#include "display_rig.h"
#include "modules/control_plugs.h"
#include "modules/genprog.h"
#include "modules/midi_to_cv.h"

using namespace px;
using namespace pxtest;

namespace {

constexpr float kTimeScale = 1e-6f;

// Out = 2 x In: the sound of one voice (its gate, doubled).
class ug_gate_voice : public ug_base {
 public:
  PX_UG_CREATE(ug_gate_voice)
  void ListInterface(InterfaceList& l) override {
    l.add(&in, DR_IN, DT_AUDIO, "In", "0", "", 0, "");
    l.add(&out, DR_OUT, DT_AUDIO, "Out", "0", "", 0, "");
  }
  void Open() override {
    ug_base::Open();
    SetProcessFunction(&ug_gate_voice::Run);
  }
  void OnPlugStateChange(std::uint32_t time, UConnection*, int) override { GetPlug(1)->TransmitState(time, ST_RUN); }
  void Run(int offset, int n) {
    for (int i = 0; i < n; ++i) out[offset + i] = 2 * in[offset + i];
  }
  float* in = nullptr;
  float* out = nullptr;
};

void Ask(DisplayRig<ug_genprog>& r) {
  ASSERT_TRUE(r.capture.Request(SampleCapture::kTest));
  r.m->SendUiMessage(UIN_GENPROG_RECORD, 0);
}

}  // namespace

TEST(GenProg, RecordsABlockWhenAskedAndSleepsOtherwise) {
  DisplayRig<ug_genprog> r;
  r.stream("Clone", [](std::uint32_t t) { return static_cast<float>(t) * kTimeScale; });
  r.e.start();
  r.e.run(960);
  EXPECT_TRUE(r.m->IsSleeping());
  Ask(r);
  EXPECT_FALSE(r.capture.Request(SampleCapture::kReference)) << "one recording at a time";
  r.e.run(SampleCapture::kSamples + 96);
  SampleCapture::Purpose p;
  ASSERT_TRUE(r.capture.TakeFinished(p));
  EXPECT_EQ(p, SampleCapture::kTest);
  EXPECT_EQ(r.host.refreshes, 1);
  const float* s = r.capture.Samples();
  const auto start = static_cast<std::uint32_t>(std::lround(s[0] / kTimeScale));
  EXPECT_EQ(start, 960u) << "from the block start after the request";
  for (std::size_t i = 0; i < SampleCapture::kSamples; i += 997) ASSERT_NEAR(s[i], (start + i) * kTimeScale, 1e-6f);
  EXPECT_TRUE(r.m->IsSleeping());
  EXPECT_FALSE(r.capture.TakeFinished(p));
}

// With a trigger in the synth's container, a recording waits for the next note there and starts at
// its very sample.
TEST(GenProg, ATriggerStartsEachRecordingWithTheNextNote) {
  DisplayRig<ug_genprog> r(44100, 64);
  ug_container* box = r.e.addContainer(4);
  auto* cv = r.e.add<ug_midi_to_cv>(box);
  auto* voice = r.e.add<ug_gate_voice>(box);
  r.e.add<ug_genprog_trigger>(box);
  r.e.connect(cv, "Gate", voice, "In");
  r.e.connect(voice, "Out", r.m, "Clone");
  ug_midi_source* midi = r.e.midiInto(cv, "MIDI In");
  midi->Schedule(100, 0x90, 60, 100);  // held when the request comes: does not count
  midi->Schedule(2000, 0x80, 60, 0);
  midi->Schedule(3001, 0x90, 64, 100);  // the recording starts here
  r.e.start();
  EXPECT_EQ(r.m->TriggerContainers(), 1u);
  r.e.run(640);
  Ask(r);
  r.e.run(3000 + SampleCapture::kSamples);
  SampleCapture::Purpose p;
  ASSERT_TRUE(r.capture.TakeFinished(p));
  const float* s = r.capture.Samples();
  // "Midi to CV" raises the gate 3 samples after the note: the recording starts at the note itself.
  EXPECT_EQ(s[0], 0.f);
  EXPECT_EQ(s[2], 0.f);
  EXPECT_EQ(s[3], 2.f);
  for (std::size_t i = 3; i < 1000; ++i) ASSERT_EQ(s[i], 2.f) << "the gate, doubled, while the note is held";
}

TEST(GenProg, TheTriggerItselfDoesNothing) {
  TestEngine e;
  auto* t = e.add<ug_genprog_trigger>();
  e.start();
  e.run(192);
  EXPECT_TRUE(t->IsSleeping());
  EXPECT_TRUE(e.host.messages.empty());
}

// User plugs are made from the document's directions and types; an output holds its value as a
// constant and sends it on once.
TEST(ControlPlugs, OutputsHoldTheValuesHandedToThem) {
  TestEngine e;
  auto* m = e.add<ug_control_plugs>();
  UPlug* out = m->AddPlug(DR_OUT, DT_AUDIO);
  UPlug* in = m->AddPlug(DR_IN, DT_AUDIO);
  m->SetupPlugBuffers();
  (void)in;
  auto* probe = e.add<ug_probe>();
  ConnectPlugs(out, probe->GetPlug(0));
  out->SetValueFromText("2.5");
  e.start();
  e.run(192);
  EXPECT_EQ(probe->samples.back(), 0.25f);
  out->SetValueFromText("-1");
  e.run(192);
  EXPECT_EQ(probe->samples.back(), -0.1f);
  ASSERT_FALSE(probe->states.empty());
  EXPECT_EQ(probe->states.back().second, ST_ONE_OFF);
  EXPECT_TRUE(m->IsSleeping());
  EXPECT_TRUE(e.host.messages.empty());
}
