// The host side of the VST 2 interface against a stand-in effect: the calls a host makes in their order,
// MIDI handed over with its block, the effect's requests answered, and loading failures told apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "vst2/host.h"

namespace vst2 {
namespace {

// One dispatcher call as the effect saw it; the index and pointer arguments are not compared.
struct Call {
  int opcode;
  intptr value;
  float opt;
  bool operator==(const Call&) const = default;
};

// One MIDI message as the effect received it: its frame offset in the block and its three data
// bytes as unsigned values.
struct Midi {
  int delta, status, d1, d2;
  bool operator==(const Midi&) const = default;
};

// An effect that records what the host asks of it and, while it processes, asks the host back: the time,
// a MIDI message out and an automated parameter. Its outputs are its inputs plus 10.
class FakeEffect {
 public:
  // The AEffect points back to this object, so the static callbacks can find the recorder that
  // matches the effect they are given.
  FakeEffect(int inputs, int outputs) {
    fx_.magic = kEffectMagic;
    fx_.object = this;
    fx_.numInputs = inputs;
    fx_.numOutputs = outputs;
    fx_.uniqueID = 0x46616b65;
    fx_.dispatcher = &dispatcher;
    fx_.processReplacing = &replacing;
    fx_.process = &accumulating;
  }
  std::function<AEffect*(HostCallback)> factory() {
    // The host's callback is captured at creation, so the effect can call back into the host
    // later, while it processes.
    return [this](HostCallback host) {
      host_ = host;
      return &fx_;
    };
  }
  HostCallback host() const { return host_; }

  std::vector<Call> calls;
  std::vector<Midi> pending;
  std::vector<std::vector<Midi>> blocks;  // the MIDI each block had
  const VstTimeInfo* time = nullptr;

 private:
  static FakeEffect& of(AEffect* e) { return *static_cast<FakeEffect*>(e->object); }
  static intptr dispatcher(AEffect* e, int32 opcode, int32, intptr value, void* ptr, float opt) {
    FakeEffect& f = of(e);
    f.calls.push_back({opcode, value, opt});
    // Incoming MIDI is only gathered here; it is tied to a block when the next process call runs
    // askHost.
    if (opcode == effProcessEvents) {
      const auto* list = static_cast<const VstEvents*>(ptr);
      for (int i = 0; i < list->numEvents; ++i) {
        const auto* m = reinterpret_cast<const VstMidiEvent*>(eventList(list)[i]);
        f.pending.push_back({m->deltaFrames, static_cast<unsigned char>(m->midiData[0]),
                             static_cast<unsigned char>(m->midiData[1]), static_cast<unsigned char>(m->midiData[2])});
      }
    }
    return 0;
  }
  void askHost() {
    // The time is null unless the host agreed to supply it, and the pointer is kept for the test
    // to read.
    time = reinterpret_cast<const VstTimeInfo*>(host_(&fx_, audioMasterGetTime, 0, 0, nullptr, 0.f));
    VstMidiEvent out{};
    out.type = kVstMidiType;
    out.byteSize = 24;
    out.deltaFrames = 2;
    out.midiData[0] = static_cast<char>(0x90);
    out.midiData[1] = 64;
    out.midiData[2] = 1;
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&out);
    // Each processed block sends one note message out at frame 2 and automates parameter 3 to
    // 0.25.
    host_(&fx_, audioMasterProcessEvents, 0, 0, &list, 0.f);
    host_(&fx_, audioMasterAutomate, 3, 0, nullptr, 0.25f);
    // The MIDI gathered since the last block becomes this block's record; pending is cleared again
    // so the next block starts empty.
    blocks.push_back(std::move(pending));
    pending.clear();
  }
  static void replacing(AEffect* e, float** in, float** out, int32 frames) {
    of(e).askHost();
    for (int c = 0; c < e->numOutputs; ++c)
      for (int i = 0; i < frames; ++i) out[c][i] = (c < e->numInputs ? in[c][i] : 0.f) + 10.f;
  }
  static void accumulating(AEffect* e, float** in, float** out, int32 frames) {
    of(e).askHost();
    for (int c = 0; c < e->numOutputs; ++c)
      for (int i = 0; i < frames; ++i) out[c][i] += (c < e->numInputs ? in[c][i] : 0.f) + 10.f;
  }

  AEffect fx_{};
  HostCallback host_ = nullptr;
};

TEST(Vst2Host, StartsAsAHostDoesAndSuspendsOnlyAStartedEffectBeforeClosing) {
  FakeEffect f(0, 1);
  {
    Host h(f.factory());
    ASSERT_TRUE(h.loaded());
    h.start(48000, 256);
    // The order is open, sample rate (passed in opt), block size (passed in value), and then
    // switching on.
    EXPECT_EQ(f.calls, (std::vector<Call>{
                           {effOpen, 0, 0.f}, {effSetSampleRate, 0, 48000.f}, {effSetBlockSize, 256, 0.f},
                           {effMainsChanged, 1, 0.f}}));
    f.calls.clear();
  }
  // The destructor switches a started effect off before closing it.
  EXPECT_EQ(f.calls, (std::vector<Call>{{effMainsChanged, 0, 0.f}, {effClose, 0, 0.f}}));

  f.calls.clear();
  {
    Host h(f.factory());
    h.start(44100, 64);
    h.stop();
    h.stop();  // already suspended: nothing more
    f.calls.clear();
  }
  // Once stopped, the effect is only closed, with no second switch-off.
  EXPECT_EQ(f.calls, (std::vector<Call>{{effClose, 0, 0.f}}));
}

TEST(Vst2Host, MidiReachesTheEffectWithTheNextBlockOnly) {
  FakeEffect f(0, 1);
  Host h(f.factory());
  h.start(44100, 16);
  // More messages than the event record declares room for.
  h.sendMidi(0, 0x90, 60, 100);
  h.sendMidi(5, 0xB1, 7, 127);
  h.sendMidi(9, 0x80, 60, 0);
  f.calls.clear();
  h.process(16);
  h.process(16);
  ASSERT_EQ(f.blocks.size(), 2u);
  // All three messages arrive with the first block, with their frame offsets intact.
  EXPECT_EQ(f.blocks[0], (std::vector<Midi>{{0, 0x90, 60, 100}, {5, 0xB1, 7, 127}, {9, 0x80, 60, 0}}));
  EXPECT_TRUE(f.blocks[1].empty());
  // The empty second block causes no event hand-over at all.
  EXPECT_EQ(f.calls.size(), 1u);  // one hand-over, before the first block
}

TEST(Vst2Host, AnswersTheEffectsRequestsAndKeepsWhatItSendsBack) {
  FakeEffect f(0, 1);
  Host h(f.factory());
  h.start(96000, 32);
  h.process(32);
  EXPECT_EQ(f.time, nullptr);  // no time unless the host gives it
  h.provideTime = true;
  h.time.tempo = 133;
  h.process(32);
  ASSERT_NE(f.time, nullptr);
  EXPECT_EQ(f.time->tempo, 133);
  // One message was kept for each of the two blocks; the second came from the block processed with
  // time supplied.
  ASSERT_EQ(h.midiOut.size(), 2u);
  EXPECT_EQ(h.midiOut[1].deltaFrames, 2);
  EXPECT_EQ(static_cast<unsigned char>(h.midiOut[1].midiData[0]), 0x90);
  EXPECT_EQ(h.automated, (std::vector<std::pair<int, float>>{{3, 0.25f}, {3, 0.25f}}));

  const HostCallback ask = f.host();
  AEffect* e = h.effect();
  h.hostVersion = 2300;
  EXPECT_EQ(ask(e, audioMasterVersion, 0, 0, nullptr, 0.f), 2300);
  EXPECT_EQ(ask(e, audioMasterGetSampleRate, 0, 0, nullptr, 0.f), 96000);
  EXPECT_EQ(ask(e, audioMasterGetBlockSize, 0, 0, nullptr, 0.f), 32);
  EXPECT_EQ(ask(e, audioMasterCurrentId, 0, 0, nullptr, 0.f), 0x46616b65);
  EXPECT_EQ(ask(e, audioMasterCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent"), 0.f), 1);
  EXPECT_EQ(ask(e, audioMasterCanDo, 0, 0, const_cast<char*>("offline"), 0.f), 0);
  h.productName = std::string(100, 'p');
  char name[kMaxProductStrLen + 8];
  std::fill(std::begin(name), std::end(name), 'x');
  EXPECT_EQ(ask(e, audioMasterGetProductString, 0, 0, name, 0.f), 1);
  // The 'x' filler leaves no terminator in the buffer, so the string compared equal only if the
  // host wrote one itself after kMaxProductStrLen − 1 characters.
  EXPECT_EQ(std::string(name), std::string(kMaxProductStrLen - 1, 'p'));  // cut to the interface's room
  EXPECT_EQ(ask(e, audioMasterWantMidi, 0, 1, nullptr, 0.f), 1);
  EXPECT_EQ(h.wantMidiCalls, 1);
}

TEST(Vst2Host, VectorBlocksPadTheInputsAndPresetTheOutputs) {
  FakeEffect f(2, 2);
  Host h(f.factory());
  h.start(44100, 4);
  const auto out = h.process(4, {{1, 2, 3}});
  // The 3-sample first input is padded with 0 to 4 samples, so its last output is 10; the second
  // input is missing, so its output is 10 throughout.
  EXPECT_EQ(out, (std::vector<std::vector<float>>{{11, 12, 13, 10}, {10, 10, 10, 10}}));
  // The accumulating call adds to what the outputs held.
  const auto sum = h.process(4, {{1, 1, 1, 1}, {2, 2, 2, 2}}, false, 0.5f);
  // Passing false selects the accumulating call, with the outputs preset to 0.5: 0.5 + 1 + 10 =
  // 11.5 and 0.5 + 2 + 10 = 12.5.
  EXPECT_EQ(sum, (std::vector<std::vector<float>>{{11.5f, 11.5f, 11.5f, 11.5f}, {12.5f, 12.5f, 12.5f, 12.5f}}));
}

TEST(Vst2Host, LoadingFailuresAreToldApart) {
  Host missing("/nonexistent/plug.so");
  Host noEntry("libm.so.6");  // a library, but no plug-in
  Host refused([](HostCallback) -> AEffect* { return nullptr; });
  for (auto [host, expected] : {std::pair<Host*, Host::Failure>{&missing, Host::Failure::Library},
                                {&noEntry, Host::Failure::EntryPoint},
                                {&refused, Host::Failure::Refused}}) {
    EXPECT_FALSE(host->loaded());
    EXPECT_EQ(host->failure(), expected);
    EXPECT_FALSE(host->error().empty());
  }
  // Each file-based failure's message names the path it was given.
  EXPECT_NE(missing.error().find("/nonexistent/plug.so"), std::string::npos) << missing.error();
  EXPECT_NE(noEntry.error().find("libm.so.6"), std::string::npos) << noEntry.error();
}

}  // namespace
}  // namespace vst2
