// "Drum Trigger": one gate per drum output following the drum table's notes, retriggered strikes, and
// the voices it lays out (what one drum output alone reaches runs in that drum's voice).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/midi_paths.h"
#include "modules/sequencers.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

// Copies its input to its output.
class ug_pass : public ug_base {
 public:
  PX_UG_CREATE(ug_pass)
  void ListInterface(InterfaceList& l) override {
    l.add(&in, DR_IN, DT_AUDIO, "In", "0", "", 0, "");
    l.add(&out, DR_OUT, DT_AUDIO, "Out", "0", "", 0, "");
  }
  void Open() override {
    ug_base::Open();
    SetProcessFunction(&ug_pass::Copy);
  }
  void OnPlugStateChange(std::uint32_t time, UConnection*, int) override { GetPlug(1)->TransmitState(time, ST_RUN); }
  void Copy(int offset, int n) {
    for (int i = 0; i < n; ++i) out[offset + i] = in[offset + i];
  }
  float* in = nullptr;
  float* out = nullptr;
};

UPlug* AddDrumOutput(ug_drum_trigger* t) {
  UPlug* p = t->AddPlug(DR_OUT, DT_AUDIO);
  p->CreateValue();
  return p;
}

struct Rig {
  explicit Rig(int drums) {
    trigger = e.add<ug_drum_trigger>();
    for (int d = 0; d < drums; ++d) {
      UPlug* out = AddDrumOutput(trigger);
      auto* probe = e.add<ug_probe>();
      ConnectPlugs(out, probe->GetPlug(0));
      gates.push_back(probe);
    }
    midi = e.midiInto(trigger, "MIDI In");
  }
  const std::vector<float>& gate(int d) const { return gates[static_cast<std::size_t>(d)]->samples; }

  TestEngine e;
  ug_drum_trigger* trigger;
  ug_midi_source* midi;
  std::vector<ug_probe*> gates;
};

}  // namespace

// Output k follows drum k's note (35 kick, 38 snare, 45 low tom): up at velocity / 127 from the note-on's
// sample, down at the note-off's; a note of a drum without an output and other notes do nothing.
TEST(DrumTrigger, GatesFollowTheirDrumsNotes) {
  Rig r(3);
  r.e.set(r.trigger, "Channel", "9");
  r.midi->Schedule(100, 0x99, 35, 127);
  r.midi->Schedule(200, 0x99, 38, 64);
  r.midi->Schedule(250, 0x99, 47, 100);  // drum 3: no output
  r.midi->Schedule(260, 0x99, 60, 100);  // no drum
  r.midi->Schedule(270, 0x90, 45, 100);  // another channel
  r.midi->Schedule(300, 0x89, 35, 0);
  r.midi->Schedule(350, 0x99, 38, 0);    // velocity 0: a note-off
  r.e.start();
  r.e.run(960);
  EXPECT_EQ(r.gate(0)[99], 0.f);
  EXPECT_EQ(r.gate(0)[100], 1.f);
  EXPECT_EQ(r.gate(0)[299], 1.f);
  EXPECT_EQ(r.gate(0)[300], 0.f);
  EXPECT_EQ(r.gate(1)[199], 0.f);
  EXPECT_FLOAT_EQ(r.gate(1)[200], 64 / 127.f);
  EXPECT_FLOAT_EQ(r.gate(1)[349], 64 / 127.f);
  EXPECT_EQ(r.gate(1)[350], 0.f);
  for (float v : r.gate(2)) ASSERT_EQ(v, 0.f);
  EXPECT_TRUE(r.trigger->IsSleeping());
}

// A strike while the gate is up drops it and raises it again three samples later, at the new velocity;
// a release within those samples cancels the rise; "All notes off" drops every gate.
TEST(DrumTrigger, RetriggersAndReleases) {
  Rig r(2);
  r.midi->Schedule(100, 0x90, 35, 127);
  r.midi->Schedule(200, 0x90, 35, 64);
  r.midi->Schedule(300, 0x90, 38, 127);
  r.midi->Schedule(400, 0x90, 38, 100);
  r.midi->Schedule(401, 0x80, 38, 0);
  r.midi->Schedule(500, 0x90, 38, 90);
  r.midi->Schedule(600, 0xB0, 123, 0);
  r.e.start();
  r.e.run(960);
  const std::vector<float>& kick = r.gate(0);
  EXPECT_EQ(kick[199], 1.f);
  EXPECT_EQ(kick[200], 0.f);
  EXPECT_EQ(kick[202], 0.f);
  EXPECT_FLOAT_EQ(kick[203], 64 / 127.f);
  const std::vector<float>& snare = r.gate(1);
  EXPECT_EQ(snare[399], 1.f);
  for (int t = 400; t < 500; ++t) ASSERT_EQ(snare[static_cast<std::size_t>(t)], 0.f) << t;
  EXPECT_FLOAT_EQ(snare[500], 90 / 127.f);
  EXPECT_EQ(kick[600], 0.f);
  EXPECT_EQ(snare[600], 0.f);
}

// Voices: what only drum output k reaches runs in voice k (made for it, note k, the trigger its note
// source); what several drums reach stays shared in voice 0; the sound still flows.
TEST(DrumTrigger, LaysOutOneVoicePerDrum) {
  TestEngine e;
  auto* t = e.add<ug_drum_trigger>();
  UPlug* outs[3] = {AddDrumOutput(t), AddDrumOutput(t), AddDrumOutput(t)};
  auto* a = e.add<ug_pass>();  // drum 0 only
  auto* b = e.add<ug_pass>();  // drum 1 only
  auto* c = e.add<ug_pass>();  // after b: drum 1 only
  auto* d = e.add<ug_pass>();  // drum 2 only
  auto* mix = e.add<ug_adder>();  // every drum
  ConnectPlugs(outs[0], a->GetPlug(0));
  ConnectPlugs(outs[1], b->GetPlug(0));
  e.connect(b, "Out", c, "In");
  ConnectPlugs(outs[2], d->GetPlug(0));
  for (ug_base* m : {static_cast<ug_base*>(a), static_cast<ug_base*>(c), static_cast<ug_base*>(d)})
    e.connect(m, "Out", mix, "In");
  auto* probe = e.probe(mix, "Out");
  auto* midi = e.midiInto(t, "MIDI In");
  midi->Schedule(100, 0x90, 38, 127);
  midi->Schedule(200, 0x90, 45, 127);
  e.start();

  ASSERT_EQ(e.top->voices.size(), 3u);
  auto holds = [](Voice* v, ug_base* m) {
    return std::find(v->modules.begin(), v->modules.end(), m) != v->modules.end();
  };
  Voice* v0 = e.top->voices[0];
  Voice* v1 = e.top->voices[1];
  Voice* v2 = e.top->voices[2];
  EXPECT_TRUE(holds(v0, t));
  EXPECT_TRUE(holds(v0, a));
  EXPECT_TRUE(holds(v0, mix));
  EXPECT_TRUE(holds(v1, b) && holds(v1, c));
  EXPECT_TRUE(holds(v2, d));
  EXPECT_FALSE(holds(v0, b) || holds(v0, c) || holds(v0, d));
  EXPECT_EQ(v1->note, 1);
  EXPECT_EQ(v2->note, 2);
  EXPECT_EQ(v1->noteSource, t);
  EXPECT_EQ(v2->noteSource, t);
  EXPECT_EQ(b->voice, 1);
  EXPECT_EQ(c->voice, 1);
  EXPECT_EQ(d->voice, 2);
  EXPECT_EQ(a->voice, 0);
  EXPECT_FALSE(b->flags & UGF_CLONE_PER_VOICE);

  e.run(480);
  EXPECT_EQ(probe->samples[99], 0.f);
  EXPECT_EQ(probe->samples[150], 1.f);
  EXPECT_EQ(probe->samples[250], 2.f);
}
