// "Controllers": 14-bit controller values, channel pressure and pitch bend as voltages, each reached in a
// straight line over sample rate / 60 samples; a "<none>" output never moves; the module sleeps when its
// ramps are done.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "modules/midi_utilities.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

struct Cc {
  std::uint32_t time;
  int status, d1, d2;
};

// A controllers module fed by scheduled MIDI, with every output probed.
struct Rig {
  explicit Rig(double rate = 44100) : e(rate) {
    m = e.add<ug_midi_controllers>();
    src = e.midiInto(m, "MIDI In");
    for (int k = 0; k < ug_midi_controllers::kOutputs; ++k) {
      auto* p = e.add<ug_probe>();
      ConnectPlugs(m->GetPlug(ug_midi_controllers::kAftertouch + k), p->GetPlug(0));
      probes.push_back(p);
    }
  }
  // Type k (0..3).
  void type(int k, const char* controller) { m->GetPlug(ug_midi_controllers::kFirstType + k)->SetValueFromText(controller); }
  const std::vector<float>& out(int k) const { return probes[static_cast<std::size_t>(k)]->samples; }
  const std::vector<float>& controller(int k) const { return out(2 + k); }

  TestEngine e;
  ug_midi_controllers* m;
  ug_midi_source* src;
  std::vector<ug_probe*> probes;
};

}  // namespace

// Final levels after message sequences, against the 14-bit rule: the controller sets the high 7 bits,
// controller + 32 the low 7, value / 16256.
TEST(MidiControllers, FourteenBitValues) {
  struct Case {
    const char* what;
    const char* type;
    std::vector<Cc> messages;
    float level;
  };
  const Case cases[] = {
      {"controller 7 at 64", "7", {{100, 0xB0, 7, 64}}, 64 * 128 / 16256.f},
      {"then its low byte 39 at 127", "7", {{100, 0xB0, 7, 64}, {1500, 0xB0, 39, 127}}, (64 * 128 + 127) / 16256.f},
      {"a later high byte keeps the low byte",
       "7",
       {{100, 0xB0, 7, 64}, {1500, 0xB0, 39, 127}, {3000, 0xB0, 7, 32}},
       (32 * 128 + 127) / 16256.f},
      {"127 with a low byte of 0 is 10 V", "10", {{100, 0xB0, 10, 127}}, 1.f},
      {"another controller leaves it", "7", {{100, 0xB0, 8, 127}, {200, 0xB0, 40, 127}}, 0.f},
      {"no low byte above controller 31", "40", {{100, 0xB0, 40, 10}, {200, 0xB0, 72, 127}}, 10 * 128 / 16256.f},
      {"a low byte alone", "2", {{100, 0xB0, 34, 100}}, 100 / 16256.f},
      {"\"<none>\" ignores controller 31", "-1", {{100, 0xB0, 31, 127}, {200, 0xB0, 63, 127}}, 0.f},
      {"\"<none>\" ignores everything", "-1", {{100, 0xB0, 0, 127}, {200, 0xB0, 127, 127}}, 0.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.type(1, c.type);
    for (const Cc& x : c.messages) r.src->Schedule(x.time, x.status, x.d1, x.d2);
    r.e.start();
    r.e.run(6000);
    EXPECT_FLOAT_EQ(r.controller(1).back(), c.level);
    EXPECT_EQ(r.controller(0).back(), 0.f) << "controller 1 (Type 1) moved";
  }
}

TEST(MidiControllers, PressureAndBend) {
  struct Case {
    const char* what;
    Cc message;
    int output;
    float level;
  };
  const Case cases[] = {
      {"bend centre (0, 64) is 0 V", {100, 0xE0, 0, 64}, 1, 0.f},
      {"bend bottom (0, 0) is -10 V", {100, 0xE0, 0, 0}, 1, -1.f},
      {"bend top (127, 127)", {100, 0xE0, 127, 127}, 1, 8191 / 8192.f},
      {"pressure 127 is 10 V", {100, 0xD0, 127, 0}, 0, 1.f},
      {"pressure 50", {100, 0xD3, 50, 0}, 0, 50 / 127.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    r.e.set(r.m, "Channel", "-1");
    r.src->Schedule(c.message.time, c.message.status, c.message.d1, c.message.d2);
    r.e.start();
    r.e.run(2000);
    EXPECT_FLOAT_EQ(r.out(c.output).back(), c.level);
  }
}

// Each output reaches a new value in a straight line over trunc(rate) / 60 samples, starting at the
// message's sample; then it sleeps once one more sub-block holds the value.
TEST(MidiControllers, RampsLinearlyOverASixtiethOfASecond) {
  for (double rate : {44100.0, 48000.0}) {
    SCOPED_TRACE(rate);
    const int length = static_cast<int>(rate) / 60;
    Rig r(rate);
    r.type(0, "7");
    const std::uint32_t at = 1000;
    r.src->Schedule(at, 0xB0, 7, 127);
    r.e.start();
    r.e.run(4000);
    const auto& s = r.controller(0);
    EXPECT_EQ(s[at - 1], 0.f);
    for (int k = 0; k < length; ++k)
      // Float steps added up: within a few units in the fifth place.
      ASSERT_NEAR(s[at + static_cast<std::size_t>(k)], (k + 1) / static_cast<float>(length), 3e-5) << "sample " << k;
    EXPECT_EQ(s[at + static_cast<std::size_t>(length) - 1], 1.f);
    EXPECT_EQ(s.back(), 1.f);
    EXPECT_TRUE(r.m->IsSleeping());
  }
}

TEST(MidiControllers, FollowsItsChannelOnly) {
  Rig r;
  r.e.set(r.m, "Channel", "2");  // nibble 2: the list member "3"
  r.type(0, "7");
  r.src->Schedule(100, 0xB0, 7, 127);  // channel 1
  r.src->Schedule(200, 0xB2, 7, 64);
  r.e.start();
  r.e.run(2000);
  EXPECT_FLOAT_EQ(r.controller(0).back(), 64 * 128 / 16256.f);
}
