// The effect object through the VST 2 interface: audio in and out, host MIDI both ways,
// suspend/resume, accumulating process, several instances.
#include <gtest/gtest.h>

#include "engine/graph_order.h"
#include "engine/ug_container.h"
#include "engine/midi_paths.h"
#include "plugin/px_vst.h"
#include "support/vst_host.h"

using namespace px;
using namespace pxtest;

namespace {

// Out = 2 × In, always running.
class ug_twice : public ug_base {
 public:
  PX_UG_CREATE(ug_twice)
  void ListInterface(InterfaceList& l) override {
    l.add(&in, DR_IN, DT_AUDIO, "In", "0", "", 0, "");
    l.add(&out, DR_OUT, DT_AUDIO, "Out", "0", "", 0, "");
  }
  // Announces the Out plug (index 1, second in ListInterface) as running from the current clock,
  // then installs Run as the per-block process function; the dispatch tests below rely on both.
  void Open() override {
    ug_base::Open();
    GetPlug(1)->TransmitState(clock, ST_RUN);
    SetProcessFunction(&ug_twice::Run);
  }
  // Fills only samples offset through offset+n-1 of the block buffers, so a sub-block call never
  // touches samples outside its slice; an input of 0.003 gives 0.006.
  void Run(int offset, int n) {
    for (int i = 0; i < n; ++i) out[offset + i] = 2 * in[offset + i];
  }
  float* in = nullptr;
  float* out = nullptr;
};

// Sends every received MIDI message again `delay` samples later.
class ug_midi_echo : public ug_base {
 public:
  PX_UG_CREATE(ug_midi_echo)
  void ListInterface(InterfaceList& l) override {
    l.add(&in, DR_IN, DT_MIDI, "MIDI In", "", "", 0, "");
    l.add(&out, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, "");
  }
  // Drains every pending input message, stamping each one `delay` samples after its own time, and
  // wakes the consumers of the MIDI Out plug only when at least one message was pushed.
  void RunBlock(int n) override {
    bool any = false;
    while (!in.empty()) {
      out.push(in.peek().time + delay, in.peek().word);
      in.pop();
      any = true;
    }
    if (any) WakeConsumers(GetPlug(1));
    ug_base::RunBlock(n);
  }
  midi_input in;
  UMidiBuffer out;
  // Shared by every instance and read at run time, so a test sets it before processing and puts it
  // back to 0 so later tests see no delay.
  static inline std::uint32_t delay = 0;
};

// VST Input (channels) -> twice -> VST Output, and VST Input MIDI -> echo -> VST Output MIDI.
ug_container* buildGraph(PxAudioMaster* m, int channels) {
  auto* top = new ug_container();
  top->AttachMaster(m);
  auto adopt = [&](ug_base* u) {
    u->AttachMaster(m);
    u->CreatePlugsFromDescriptors();
    top->AppendModule(u);
  };
  auto* in = new ug_vst_in();
  adopt(in);
  auto* out = new ug_vst_out();
  adopt(out);
  // Audio plugs are appended after the descriptor plugs, so channel c sits at plug 1 + c and plug
  // 0 stays the MIDI plug that is wired to the echo below.
  for (int c = 0; c < channels; ++c) {
    in->AddPlug(DR_OUT, DT_AUDIO);
    out->AddPlug(DR_IN, DT_AUDIO);
  }
  // Buffers are set up only after all channel plugs exist, so each added plug gets one.
  in->SetupPlugBuffers();
  out->SetupPlugBuffers();
  for (int c = 0; c < channels; ++c) {
    auto* t = new ug_twice();
    adopt(t);
    t->SetupPlugBuffers();
    ConnectPlugs(in->GetPlug(1 + c), t->GetPlug(0));
    ConnectPlugs(t->GetPlug(1), out->GetPlug(1 + c));
  }
  auto* echo = new ug_midi_echo();
  adopt(echo);
  echo->SetupPlugBuffers();
  ConnectPlugs(in->GetPlug(0), echo->GetPlug(0));
  ConnectPlugs(echo->GetPlug(1), out->GetPlug(0));
  // Called once every module is appended and every connection is made.
  FinishGraph(top);
  return top;
}

std::unique_ptr<VstHost> makeHost(int channels = 2) {
  // The graph factory captures only the channel count and is handed each effect's own master, so
  // every host builds a separate graph on its own engine.
  return std::make_unique<VstHost>([channels](vst2::HostCallback cb) {
    EffectOptions o;
    o.numInputs = channels;
    o.numOutputs = channels;
    o.midiIn = o.midiOut = true;
    o.graphFactory = [channels](PxAudioMaster* m) { return buildGraph(m, channels); };
    return CreateEffect(cb, &o);
  });
}

// Values step by 0.001 from start: ramp(300, 0.3f) runs 0.3, 0.301, ... 0.599.
std::vector<float> ramp(int n, float start = 0) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = start + i * 0.001f;
  return v;
}

}  // namespace

// The output buffer is prefilled with 99, so any sample the effect skipped would show up as 99
// instead of twice the ramp.
TEST(Effect, ProcessReplacingOverwritesEverySampleOnceAcrossOddBlocks) {
  auto h = makeHost(2);
  ASSERT_TRUE(h->loaded());
  h->start(44100, 300);
  for (int block = 0; block < 4; ++block) {
    const auto in = ramp(300, block * 0.3f);
    auto out = h->process(300, {in, in}, true, 99.f);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 300; ++i) ASSERT_FLOAT_EQ(out[c][i], 2 * in[i]) << block << " " << i;
  }
}

// The false flag picks the accumulating path: the buffer prefilled with 1 ends as 1 + 2 × in.
TEST(Effect, AccumulatingProcessAddsToTheHostBuffer) {
  auto h = makeHost(1);
  h->start(44100, 128);
  const auto in = ramp(128);
  auto out = h->process(128, {in}, false, 1.f);
  for (int i = 0; i < 128; ++i) ASSERT_FLOAT_EQ(out[0][i], 1.f + 2 * in[i]);
}

// Only effOpen has been sent and no start yet, so processing must leave the prefilled 7s in place;
// the same holds again after stop.
TEST(Effect, InactiveEffectLeavesBuffersUntouched) {
  auto h = makeHost(1);
  h->dispatch(vst2::effOpen);
  auto out = h->process(64, {ramp(64)}, true, 7.f);
  for (float v : out[0]) ASSERT_EQ(v, 7.f);
  h->start(44100, 64);
  h->stop();
  out = h->process(64, {ramp(64)}, true, 7.f);
  for (float v : out[0]) ASSERT_EQ(v, 7.f);
}

TEST(Effect, HostMidiReachesTheGraphAndComesBackAtItsOffset) {
  ug_midi_echo::delay = 0;
  auto h = makeHost(1);
  h->start(44100, 64);
  h->sendMidi(-5, 0xC0, 3, 0);  // a negative offset counts as 0
  h->sendMidi(10, 0x90, 60, 100);
  h->process(64);
  ASSERT_EQ(h->midiOut.size(), 2u);
  EXPECT_EQ(h->midiOut[0].deltaFrames, 0);
  EXPECT_EQ(static_cast<unsigned char>(h->midiOut[0].midiData[0]), 0xC0);
  EXPECT_EQ(static_cast<unsigned char>(h->midiOut[0].midiData[2]), 0xFF);  // program change
  EXPECT_EQ(h->midiOut[1].deltaFrames, 10);
  EXPECT_EQ(static_cast<unsigned char>(h->midiOut[1].midiData[2]), 100);
  // The event list was consumed by that call only.
  h->midiOut.clear();
  h->process(64);
  EXPECT_TRUE(h->midiOut.empty());
}

// 20 + 100 = 120 lies past the first 64-sample block, so the echoed note is held back rather than
// sent early.
TEST(Effect, ModuleMidiTimedAfterTheBlockGoesOutWithALaterBlock) {
  ug_midi_echo::delay = 100;
  auto h = makeHost(1);
  h->start(44100, 64);
  h->sendMidi(20, 0x90, 64, 90);
  h->process(64);
  EXPECT_TRUE(h->midiOut.empty());
  h->process(64);  // 20 + 100 = 120: offset 56 of the second block
  ASSERT_EQ(h->midiOut.size(), 1u);
  EXPECT_EQ(h->midiOut[0].deltaFrames, 56);
  ug_midi_echo::delay = 0;
}

TEST(Effect, CanDoAndIdentity) {
  auto h = makeHost(1);
  EXPECT_EQ(h->dispatch(vst2::effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), 1);
  EXPECT_EQ(h->dispatch(vst2::effCanDo, 0, 0, const_cast<char*>("sendVstMidiEvent")), 1);
  EXPECT_EQ(h->dispatch(vst2::effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvents")), 0);
  EXPECT_EQ(h->dispatch(vst2::effGetVstVersion), 2400);
  EXPECT_EQ(h->dispatch(vst2::effGetVendorVersion), 1);
  EXPECT_EQ(h->effect()->magic, vst2::kEffectMagic);
  EXPECT_TRUE(h->effect()->flags & vst2::effFlagsCanReplacing);
  EXPECT_TRUE(h->effect()->flags & vst2::effFlagsProgramChunks);
}

TEST(Effect, ResumeAsksForMidiAndIdle) {
  auto h = makeHost(1);
  const int idleAtConstruction = h->needIdleCalls;
  EXPECT_GE(idleAtConstruction, 1);
  h->start(44100, 64);
  EXPECT_EQ(h->wantMidiCalls, 1);
  EXPECT_GT(h->needIdleCalls, idleAtConstruction);
}

// Different rates and block sizes per instance show that no engine state is shared; the sub-block
// sizes asserted are 63 for 441 frames and 128 for 512.
TEST(Effect, TwoInstancesRunTheirOwnEnginesAtTheirOwnRates) {
  auto a = makeHost(1);
  auto b = makeHost(1);
  a->start(44100, 441);
  b->start(96000, 512);
  auto* fa = static_cast<PxVst*>(a->effect()->object);
  auto* fb = static_cast<PxVst*>(b->effect()->object);
  ASSERT_NE(fa->app.master, fb->app.master);
  EXPECT_EQ(fa->app.master->SampleRate(), 44100);
  EXPECT_EQ(fb->app.master->SampleRate(), 96000);
  EXPECT_EQ(fa->app.master->SubBlockSize(), 63);
  EXPECT_EQ(fb->app.master->SubBlockSize(), 128);
  const auto in = ramp(441);
  auto oa = a->process(441, {in});
  auto ob = b->process(441, {in});
  for (int i = 0; i < 441; ++i) {
    ASSERT_FLOAT_EQ(oa[0][i], 2 * in[i]);
    ASSERT_FLOAT_EQ(ob[0][i], 2 * in[i]);
  }
}

TEST(Effect, SampleRateChangeWhileActiveRestartsTheEngine) {
  auto h = makeHost(1);
  h->start(44100, 64);
  auto* fx = static_cast<PxVst*>(h->effect()->object);
  PxAudioMaster* before = fx->app.master;
  h->process(64, {ramp(64)});
  EXPECT_GT(before->clock, 0u);
  // Sent while active; a clock back at 0 shows that the engine was started afresh at the new rate.
  h->dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.f);
  ASSERT_NE(fx->app.master, nullptr);
  EXPECT_EQ(fx->app.master->SampleRate(), 48000);
  EXPECT_EQ(fx->app.master->clock, 0u);
}
