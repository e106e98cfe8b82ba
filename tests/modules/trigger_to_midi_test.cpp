// "Trigger to MIDI": notes and velocities from the voltages at each rising gate, note-offs at each falling
// one, each stamped at its own sample, whether the gate steps or streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/midi_utilities.h"
#include "support/test_sources.h"

using namespace px;
using namespace pxtest;

TEST(TriggerToMidi, NoteAndVelocityFromTheVoltages) {
  struct Case {
    const char* pitch;     // volts
    const char* velocity;  // volts
    const char* channel;
    int status, note, vel;
  };
  const Case cases[] = {
      {"5", "5", "0", 0x90, 69, 63},    {"6", "5", "0", 0x90, 81, 63},   {"4.5", "5", "0", 0x90, 63, 63},
      {"5", "0", "0", 0x90, 69, 1},     {"5", "10", "0", 0x90, 69, 127}, {"5", "20", "0", 0x90, 69, 127},
      {"-10", "5", "0", 0x90, 0, 63},   {"20", "5", "0", 0x90, 127, 63}, {"5.04", "5", "0", 0x90, 69, 63},
      {"5.05", "5", "9", 0x99, 70, 63}, {"5", "5", "-1", 0x90, 69, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("pitch ") + c.pitch + " V, velocity " + c.velocity + " V, channel " + c.channel);
    TestEngine e;
    auto* m = e.add<ug_cv_midi>();
    e.set(m, "Pitch", c.pitch);
    e.set(m, "Velocity", c.velocity);
    e.set(m, "Channel", c.channel);
    auto* gate = e.add<ug_step_source>();
    gate->steps = {{150, 0.5f}, {400, 0.f}};
    e.connect(gate, "Out", m, "Gate");
    auto* probe = e.midiProbe(m, "MIDI Data");
    e.start();
    e.run(960);
    ASSERT_EQ(probe->received.size(), 2u);
    EXPECT_EQ(probe->received[0].time, 150u);
    EXPECT_EQ(probe->received[0].word, midiWord(c.status, c.note, c.vel));
    EXPECT_EQ(probe->received[1].time, 400u);
    EXPECT_EQ(probe->received[1].word, midiWord((c.status & 0x0F) | 0x80, c.note, 64));
    EXPECT_TRUE(m->IsSleeping());
  }
}

// A streaming gate: two pulses inside one 96-sample stretch give four messages at their own samples; a
// gate that stays high sends one note-on; the note-off carries the note of its note-on although the
// pitch has moved meanwhile.
TEST(TriggerToMidi, StreamingGateSendsEachEdgeAtItsSample) {
  TestEngine e;
  auto* m = e.add<ug_cv_midi>();
  auto* gate = e.add<ug_func_source>();
  gate->fn = [](std::uint32_t t) {
    const bool high = (t >= 100 && t < 110) || (t >= 120 && t < 150) || (t >= 300 && t < 700);
    return high ? 0.5f : 0.f;
  };
  auto* pitch = e.add<ug_func_source>();
  pitch->fn = [](std::uint32_t t) { return t < 500 ? 0.5f : 0.6f; };  // 5 V, then 6 V while the gate is up
  e.connect(gate, "Out", m, "Gate");
  e.connect(pitch, "Out", m, "Pitch");
  e.setDefaults(m);  // velocity 5 V, channel 1
  auto* probe = e.midiProbe(m, "MIDI Data");
  e.start();
  e.run(960);
  std::vector<std::pair<std::uint32_t, std::int32_t>> got;
  for (const MidiMessage& x : probe->received) got.emplace_back(x.time, x.word);
  const std::vector<std::pair<std::uint32_t, std::int32_t>> expected = {
      {100, midiWord(0x90, 69, 63)}, {110, midiWord(0x80, 69, 64)}, {120, midiWord(0x90, 69, 63)},
      {150, midiWord(0x80, 69, 64)}, {300, midiWord(0x90, 69, 63)}, {700, midiWord(0x80, 69, 64)},
  };
  EXPECT_EQ(got, expected);
}
