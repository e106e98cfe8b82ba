// Voices: allocation and stealing, sustain, mono mode, suspension of finished voices, and the
// outputs of "Midi to CV".
#include <gtest/gtest.h>

#include <cmath>

#include "engine/midi_paths.h"
#include "modules/midi_to_cv.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

// Out = 2 × In; static inputs settle and sleep (a voice's sound source in these tests).
class ug_voice_amp : public ug_base {
 public:
  // Expands the module-creation macro for this test module; what it generates is not defined in
  // this file.
  PX_UG_CREATE(ug_voice_amp)
  void ListInterface(InterfaceList& l) override {
    l.add(&in, DR_IN, DT_AUDIO, "In", "0", "", 0, "");
    l.add(&out, DR_OUT, DT_AUDIO, "Out", "0", "", 0, "");
  }
  // Chooses the process function from the input's state. A running input is copied sample by
  // sample. Any other state goes through Static, which counts samples down and then hands over to
  // SleepIfIdle, so a voice that has gone quiet can be put to sleep. The suspension test below
  // depends on that hand-over.
  void OnPlugStateChange(std::uint32_t time, UConnection*, int state) override {
    if (state == ST_RUN) {
      SetProcessFunction(&ug_voice_amp::Run);
    } else {
      ResetStaticCount();
      SetProcessFunction(&ug_voice_amp::Static);
    }
    // Plug 1 is Out, the second plug listed in ListInterface. Passing the same state on lets
    // downstream modules settle and sleep along with this one.
    GetPlug(1)->TransmitState(time, state);
  }
  // With the gate as input, an open gate of 1 comes out as 2. The suspension test expects that
  // value at its end.
  void Run(int offset, int n) {
    for (int i = 0; i < n; ++i) out[offset + i] = 2 * in[offset + i];
  }
  // Keeps writing output while counting down, so the settled value reaches Out before the module
  // switches to sleeping.
  void Static(int offset, int n) {
    Run(offset, n);
    staticSamplesLeft -= n;
    if (staticSamplesLeft <= 0) SetProcessFunction(&ug_base::SleepIfIdle);
  }
  float* in = nullptr;
  float* out = nullptr;
};

// A container of `polyphony` voices holds the note source and the amp, wired Gate to In. The probe
// is added outside the container and is shared by all voices, so it records twice the sum of all
// open gates.
struct PolySynth {
  explicit PolySynth(int polyphony, int block = 64) : e(44100, block) {
    box = e.addContainer(polyphony);
    cv = e.add<ug_midi_to_cv>(box);
    amp = e.add<ug_voice_amp>(box);
    e.connect(cv, "Gate", amp, "In");
    midi = e.midiInto(cv, "MIDI In");
    gates = e.add<ug_probe>();
    e.connect(amp, "Out", gates, "In");
  }
  // Status bytes are standard MIDI on channel 0: 0x90 is note-on, 0x80 note-off and 0xB0 control
  // change. Each is scheduled at sample time t.
  void note(std::uint32_t t, int n, int vel = 100) { midi->Schedule(t, 0x90, n, vel); }
  void off(std::uint32_t t, int n) { midi->Schedule(t, 0x80, n, 0); }
  void cc(std::uint32_t t, int c, int v) { midi->Schedule(t, 0xB0, c, v); }
  // Lists each voice's note in voice index order, so tests can check which voice took which note,
  // position by position.
  std::vector<int> notes() const {
    std::vector<int> r;
    for (Voice* v : box->voices) r.push_back(v->note);
    return r;
  }
  TestEngine e;
  ug_container* box;
  ug_midi_to_cv* cv;
  ug_voice_amp* amp;
  ug_midi_source* midi;
  ug_probe* gates;
};

}  // namespace

TEST(Voices, PolyphonicContainerClonesItsVoicePath) {
  PolySynth s(4);
  s.e.start();
  ASSERT_EQ(s.box->voices.size(), 4u);
  EXPECT_TRUE(s.cv->flags & UGF_CLONE_PER_VOICE);
  EXPECT_TRUE(s.amp->flags & UGF_CLONE_PER_VOICE);
  // Voice 0 is not checked here. Every later voice must own a note source, and it must not be the
  // module that was added to the container.
  for (std::size_t v = 1; v < 4; ++v) {
    ASSERT_NE(s.box->voices[v]->noteSource, nullptr);
    EXPECT_NE(s.box->voices[v]->noteSource, s.cv);
  }
  // The voices meet in an adder in front of the shared consumer.
  UPlug* in = s.gates->GetPlug(0);
  // A single connection reaches the probe, so the voices' outputs are summed before it. The cast
  // checks that the module feeding it is an adder.
  ASSERT_EQ(in->connections.size(), 1u);
  EXPECT_NE(dynamic_cast<ug_adder*>(in->connections[0]->source->owner), nullptr);
}

TEST(Voices, FifthNoteTakesTheOldestNote) {
  PolySynth s(4);
  s.e.start();
  // Notes 60 to 63 start at samples 10, 20, 30 and 40. The expected order shows 60 in voice 0,
  // then 61, 62 and 63 filling voices 3, 2 and 1.
  for (int i = 0; i < 4; ++i) s.note(10 + i * 10, 60 + i);
  s.e.run(128);
  EXPECT_EQ(s.notes(), (std::vector<int>{60, 63, 62, 61}));
  // Voice 0 holds the note that started earliest (sample 10), so note 70 replaces 60 there.
  s.note(200, 70);
  s.e.run(128);
  EXPECT_EQ(s.notes(), (std::vector<int>{70, 63, 62, 61}));
}

TEST(Voices, NewNoteTakesTheVoiceReleasedFirst) {
  PolySynth s(4);
  s.e.start();
  for (int i = 0; i < 4; ++i) s.note(10 + i * 10, 60 + i);
  s.off(100, 62);  // voice 2
  s.off(110, 61);  // voice 3
  // Voice 2 was released at 100 and voice 3 at 110, so note 72 goes to voice 2, the one released
  // earlier.
  s.note(200, 72);
  s.e.run(256);
  EXPECT_EQ(s.notes(), (std::vector<int>{60, 63, 72, 61}));
}

TEST(Voices, RestruckNoteHardReleasesAndReusesItsVoice) {
  PolySynth s(2);
  s.e.start();
  s.note(10, 60);
  s.note(20, 64);
  s.note(100, 60);  // both held: the voice playing 60 is hard-released and taken again
  s.e.run(256);
  EXPECT_EQ(s.notes(), (std::vector<int>{60, 64}));
  EXPECT_FALSE(s.box->voices[0]->hardReleased);  // cleared by the new note-on
  // The restruck note takes voice 0 again, and its start time moves from 10 to 100.
  EXPECT_EQ(s.box->voices[0]->startTime, 100);
}

TEST(Voices, MonoModeAlwaysUsesVoiceZero) {
  PolySynth s(4);
  s.e.set(s.cv, "Mono Mode", "1");
  s.e.start();
  s.note(10, 60);
  s.note(50, 67);
  s.note(90, 72);
  s.e.run(256);
  EXPECT_EQ(s.box->voices[0]->note, 72);
  // Voices 1 to 3 never start a note in mono mode, so their start time stays 0.
  for (std::size_t v = 1; v < s.box->voices.size(); ++v) EXPECT_EQ(s.box->voices[v]->startTime, 0);
}

TEST(Voices, SustainPedalDefersNoteOffs) {
  PolySynth s(4);
  s.e.start();
  s.note(10, 60);
  // Controller 64 is the MIDI sustain pedal, and 127 presses it. The note-off at 30 therefore
  // leaves the voice held.
  s.cc(20, 64, 127);
  s.off(30, 60);
  s.e.run(128);
  EXPECT_EQ(s.box->voices[0]->releaseTime, Voice::kHeld);
  EXPECT_TRUE(s.box->voices[0]->sustained);
  s.cc(200, 64, 0);
  // Runs until the master clock reaches 210, just past the pedal release at 200. The deferred
  // note-off then takes 200 as its release time.
  s.e.run(210 - static_cast<int>(s.e.master->clock));
  EXPECT_EQ(s.box->voices[0]->releaseTime, 200);
  EXPECT_FALSE(s.box->voices[0]->sustained);
}

TEST(Voices, ReleasedVoiceIsSuspendedOnceQuietButNotWithin30Samples) {
  PolySynth s(2, 64);
  s.e.start();
  // 640 samples is ten 64-sample blocks, enough for the static inputs of the idle voices to count
  // down and sleep.
  s.e.run(640);  // unused voices settle and suspend
  s.note(700, 60);
  s.e.run(320);
  Voice* v = s.box->voices[0];
  EXPECT_FALSE(v->suspended);
  s.off(1100, 60);
  // Runs to sample 1130, exactly 30 samples after the note-off at 1100. The voice must still be
  // awake at that point.
  s.e.run(1100 + 30 - static_cast<int>(s.e.master->clock));
  EXPECT_FALSE(v->suspended);
  // Four more blocks let the released voice's amp go static, count down, sleep and be suspended.
  s.e.run(64 * 4);
  EXPECT_TRUE(v->suspended);
  // The check uses the amp added to the container, which belongs to the suspended voice here.
  EXPECT_TRUE(s.amp->flags & UGF_SUSPENDED);
  // A new note resumes the voice that takes it.
  s.note(s.e.master->clock + 10, 62);
  s.e.run(128);
  Voice* taken = nullptr;
  for (Voice* w : s.box->voices)
    if (w->note == 62) taken = w;
  ASSERT_NE(taken, nullptr);
  EXPECT_FALSE(taken->suspended);
  // Each per-voice clone in the voice that took note 62 must have been woken, not just the voice
  // record.
  for (ug_base* m : taken->modules) {
    if (m->flags & UGF_CLONE_PER_VOICE) {
      EXPECT_FALSE(m->flags & UGF_SUSPENDED);
    }
  }
  // The newest sample is the open gate (1) doubled by the amp. The other voices add nothing
  // because their gates are closed.
  EXPECT_FLOAT_EQ(s.gates->samples.back(), 2.0f);
}

TEST(MidiToCv, GatePitchAndVelocityFollowTheNote) {
  TestEngine e(44100, 64);
  auto* box = e.addContainer(1);
  auto* cv = e.add<ug_midi_to_cv>(box);
  auto* midi = e.midiInto(cv, "MIDI In");
  auto* gate = e.probe(cv, "Gate");
  auto* pitch = e.probe(cv, "Pitch");
  auto* vel = e.probe(cv, "Velocity");
  e.start();
  // Pitch is 0.5 at note 69 plus 1/120 per semitone, so note 81 gives 0.5 + 12/120 = 0.6. Velocity
  // 127 gives 1.
  midi->Schedule(100, 0x90, 81, 127);  // an octave above A 440
  midi->Schedule(300, 0x80, 81, 0);
  e.run(512);
  EXPECT_FLOAT_EQ(gate->samples[102], 0.f);
  EXPECT_FLOAT_EQ(gate->samples[103], 1.f);  // the gate opens 3 samples after the note
  EXPECT_FLOAT_EQ(gate->samples[299], 1.f);
  // The gate closes on the exact sample of the note-off, unlike the three-sample delay when it
  // opens.
  EXPECT_FLOAT_EQ(gate->samples[300], 0.f);
  EXPECT_NEAR(pitch->samples[200], 0.6f, 1e-6);  // 6 V
  EXPECT_FLOAT_EQ(vel->samples[200], 1.f);
}

TEST(MidiToCv, PitchBendGlidesToItsTargetInASixtiethOfASecond) {
  TestEngine e(48000, 64);
  auto* box = e.addContainer(1);
  auto* cv = e.add<ug_midi_to_cv>(box);
  auto* midi = e.midiInto(cv, "MIDI In");
  auto* pitch = e.probe(cv, "Pitch");
  e.start();
  midi->Schedule(10, 0x90, 69, 100);
  // Bytes 0x7F 0x7F form the 14-bit value 16383, which is 8191 above the centre of 8192. Scaled to
  // 12 semitones, that gives top = 0.5 + (8191/8192) × 12/120.
  midi->Schedule(1000, 0xE0, 0x7F, 0x7F);  // full bend up: 12 semitones
  e.run(4000);
  const double top = 0.5 + (8191.0 / 8192.0) * 12 / 120.0;
  // At sample 1400 the glide is halfway through its 800 samples, so the pitch must still be short
  // of top.
  EXPECT_LT(pitch->samples[1000 + 400], top - 1e-3);  // still on its way
  EXPECT_NEAR(pitch->samples[1000 + 801], top, 1e-5);  // 48000 / 60 = 800 samples
}

TEST(MidiToCv, LegatoGlideInMonoModeTakesThePortamentoTime) {
  TestEngine e(44100, 64);
  auto* box = e.addContainer(1);
  auto* cv = e.add<ug_midi_to_cv>(box);
  e.set(cv, "Mono Mode", "1");
  e.set(cv, "Portamento Time", "5");  // 2^((3 × 1200 − 8000) / 1200) s
  auto* midi = e.midiInto(cv, "MIDI In");
  auto* pitch = e.probe(cv, "Pitch");
  e.start();
  midi->Schedule(10, 0x90, 60, 100);
  midi->Schedule(1000, 0x90, 72, 100);
  e.run(20000);
  // The test converts the setting of "5" to 0.5 before asking for the glide length.
  const double seconds = ug_midi_to_cv::GlideSeconds(0.5f);
  const int glide = static_cast<int>(seconds * 44100);
  // Note 60 gives 0.425 and note 72 gives 0.525. Halfway through the glide the pitch must be near
  // 0.475, as a straight-line glide would give.
  const float from = 0.5f + (60 - 69) / 120.f;
  const float to = 0.5f + (72 - 69) / 120.f;
  EXPECT_NEAR(pitch->samples[1000 + glide / 2], (from + to) / 2, 2e-3);
  // Ten samples after the glide should end, the pitch must sit at the new note.
  EXPECT_NEAR(pitch->samples[1000 + glide + 10], to, 1e-5);
}

TEST(Voices, AdderBetweenTwoVoiceModulesIsClonedWithThem) {
  TestEngine e(44100, 64);
  auto* box = e.addContainer(3);
  auto* cv = e.add<ug_midi_to_cv>(box);
  auto* a = e.add<ug_voice_amp>(box);
  auto* b = e.add<ug_voice_amp>(box);
  auto* sum = e.add<ug_voice_amp>(box);
  e.connect(cv, "Gate", a, "In");
  e.connect(cv, "Pitch", b, "In");
  e.connect(a, "Out", sum, "In");
  // Two sources on one input make the engine insert an adder. The line after reads it through the
  // input plug's proxy.
  e.connect(b, "Out", sum, "In");  // an adder in front of the per-voice module
  e.probe(sum, "Out");
  ug_base* adder = sum->GetPlug(0)->proxy->owner;
  e.start();
  EXPECT_TRUE(adder->flags & UGF_CLONE_PER_VOICE);
  // Voices 1 and 2 must each hold their own copy of that adder, exactly one each.
  for (std::size_t v = 1; v < box->voices.size(); ++v) {
    int adders = 0;
    for (ug_base* m : box->voices[v]->modules) adders += dynamic_cast<ug_adder*>(m) != nullptr;
    EXPECT_EQ(adders, 1) << "voice " << v;
  }
}

TEST(Voices, NoteSourceWiredStraightOutSumsEveryVoice) {
  // Nothing downstream takes polyphony: the note source still runs one voice per note.
  TestEngine e(44100, 64);
  auto* box = e.addContainer(4);
  auto* cv = e.add<ug_midi_to_cv>(box);
  auto* midi = e.midiInto(cv, "MIDI In");
  auto* gates = e.add<ug_probe>();  // in the top container: shared
  e.connect(cv, "Gate", gates, "In");
  e.start();
  EXPECT_EQ(box->voices.size(), 4u);
  // Notes 60, 64 and 68 start at samples 10, 11 and 12 and take three of the four voices. With no
  // amp in the path, the probe reads 1 + 1 + 1 = 3.
  for (int i = 0; i < 3; ++i) midi->Schedule(10 + i, 0x90, 60 + 4 * i, 100);
  e.run(256);
  EXPECT_FLOAT_EQ(gates->samples.back(), 3.f);
}
