// MIDI along wires: merging several sources in time order, fan-out to independent readers, the
// channel filter of MIDI devices.
#include <gtest/gtest.h>

#include "engine/midi_paths.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

namespace {
class ug_device_probe : public ug_midi_device {
 public:
  PX_UG_CREATE(ug_device_probe)
  void OnMidiData(std::uint32_t time, std::int32_t msg) override { got.emplace_back(time, msg); }
  std::vector<std::pair<std::uint32_t, std::int32_t>> got;
};
}  // namespace

TEST(MidiMerge, TwoSourcesIntoOneInputKeepTimeOrderAndLoseNothing) {
  TestEngine e(44100, 64);
  auto* probe = e.add<ug_midi_probe>();
  auto* a = e.midiInto(probe, "MIDI In");
  auto* b = e.midiInto(probe, "MIDI In");  // the second wire inserts a "MIDI Adder2"
  ASSERT_NE(probe->GetPlug(0)->proxy, nullptr);
  EXPECT_NE(dynamic_cast<ug_adder_midi*>(probe->GetPlug(0)->proxy->owner), nullptr);
  e.start();
  a->Schedule(10, 0x90, 60, 1);
  a->Schedule(30, 0x80, 60, 0);
  b->Schedule(10, 0x90, 64, 1);
  b->Schedule(20, 0x90, 67, 1);
  e.run(128);
  ASSERT_EQ(probe->received.size(), 4u);
  std::vector<std::uint32_t> times;
  for (auto& m : probe->received) times.push_back(m.time);
  EXPECT_EQ(times, (std::vector<std::uint32_t>{10, 10, 20, 30}));
  // Equal times: the reader met first scanning from the last input to the first.
  EXPECT_EQ(midiData1(probe->received[0].word), 64);
  EXPECT_EQ(midiData1(probe->received[1].word), 60);
}

TEST(MidiFanOut, EveryInputReadsTheWholeStream) {
  TestEngine e(44100, 64);
  auto* src = e.add<ug_midi_source>();
  auto* p1 = e.add<ug_midi_probe>();
  auto* p2 = e.add<ug_midi_probe>();
  e.connect(src, "MIDI Out", p1, "MIDI In");
  e.connect(src, "MIDI Out", p2, "MIDI In");
  e.start();
  for (int i = 0; i < 5; ++i) src->Schedule(10 + i, 0x90, 60 + i, 100);
  e.run(128);
  EXPECT_EQ(p1->received.size(), 5u);
  EXPECT_EQ(p2->received.size(), 5u);
}

TEST(MidiDevice, ChannelFilterKeepsItsChannelAndSystemMessages) {
  TestEngine e(44100, 64);
  auto* dev = e.add<ug_device_probe>();
  e.set(dev, "Channel", "2");
  auto* src = e.midiInto(dev, "MIDI In");
  e.start();
  src->Schedule(5, 0x92, 60, 100);   // channel 3 (value 2)
  src->Schedule(6, 0x90, 61, 100);   // channel 1: dropped
  src->Schedule(70, 0xF8, 0, 0);     // clock: kept
  e.run(128);
  ASSERT_EQ(dev->got.size(), 2u);
  EXPECT_EQ(dev->got[0].first, 5u);  // handled at its own sample
  EXPECT_EQ(midiStatus(dev->got[1].second), 0xF8);
  EXPECT_EQ(dev->got[1].first, 70u);
}
