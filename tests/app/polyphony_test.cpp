// A polyphonic patch played through the VST 2 interface: voice allocation, stealing and
// suspension of finished voices, driven by host MIDI events.
#include <gtest/gtest.h>

#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "engine/ug_container.h"
#include "plugin/px_vst.h"
#include "support/vst_host.h"

using namespace px;
using namespace pxtest;

namespace {

// Host MIDI -> "Midi to CV" (polyphony 4) -> "ADSR" per voice -> the top container's output.
std::vector<std::uint8_t> polyPatch() {
  PatchBuilder b;
  CContainer* top = b.addContainer("Poly");
  CContainer* voices = b.addContainer("Voices", top);
  b.set(voices, "Polyphony", "4");
  CUG* cv = b.add("Midi to CV", voices);
  CUG* env = b.add("ADSR", voices);
  b.set(env, "Attack", "0");
  b.set(env, "Release", "0");
  b.set(env, "Decay", "0");
  b.set(env, "Sustain", "10");
  b.connect(cv, "Gate", env, "Gate");
  // MIDI from the host into the voices; their sound out of the top container.
  b.exposeInput(b.plug(cv, "MIDI In"), top);
  b.exposeOutput(b.plug(env, "Signal Out"), top);
  return b.bytes();
}

struct Player {
  Player() {
    host = std::make_unique<VstHost>([](vst2::HostCallback cb) {
      EffectOptions o;
      o.patch = polyPatch();
      return CreateEffect(cb, &o);
    });
  }
  PxVst* fx() { return static_cast<PxVst*>(host->effect()->object); }
  ug_container* voices() {
    ug_container* found = nullptr;
    std::vector<ug_container*> todo{fx()->app.runtimeRoot()};
    while (!todo.empty()) {
      ug_container* c = todo.back();
      todo.pop_back();
      if (c->voices[0]->noteSource) found = c;
      for (ug_base* m : c->voices[0]->modules)
        if (auto* inner = dynamic_cast<ug_container*>(m)) todo.push_back(inner);
    }
    return found;
  }
  std::vector<int> notes() {
    std::vector<int> r;
    for (Voice* v : voices()->voices) r.push_back(v->note);
    return r;
  }
  std::unique_ptr<VstHost> host;
};

}  // namespace

TEST(PolyphonicPlugin, HostNotesAreAllocatedStolenAndSuspended) {
  Player p;
  ASSERT_TRUE(p.host->loaded());
  EXPECT_EQ(p.host->dispatch(vst2::effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), 1);
  p.host->start(44100, 256);
  EXPECT_EQ(p.host->wantMidiCalls, 1);
  ug_container* box = p.voices();
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->voices.size(), 4u);

  for (int i = 0; i < 4; ++i) p.host->sendMidi(i * 10, 0x90, 60 + i, 100);
  auto out = p.host->process(256);
  EXPECT_EQ(p.notes(), (std::vector<int>{60, 63, 62, 61}));
  for (int i = 0; i < 20; ++i) out = p.host->process(256);
  EXPECT_NEAR(out[0][255], 4 * 1.0f, 0.05f);  // four sustained envelopes summed

  p.host->sendMidi(0, 0x90, 72, 100);  // a fifth note takes the oldest voice
  p.host->process(256);
  EXPECT_EQ(p.notes(), (std::vector<int>{72, 63, 62, 61}));

  // Release everything: the voices fall silent and are suspended.
  for (int n : {72, 63, 62, 61}) p.host->sendMidi(0, 0x80, n, 0);
  for (int i = 0; i < 40; ++i) out = p.host->process(256);
  EXPECT_NEAR(out[0][255], 0.f, 1e-4);
  for (Voice* v : box->voices) EXPECT_TRUE(v->suspended) << v->number;

  // A new note wakes a voice and sounds again.
  p.host->sendMidi(0, 0x90, 65, 100);
  for (int i = 0; i < 20; ++i) out = p.host->process(256);
  EXPECT_NEAR(out[0][255], 1.0f, 0.05f);
}
