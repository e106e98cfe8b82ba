// "Monitor": the signal passes through unchanged with its stream states; MIDI messages, state changes
// and the periodic voltage or denormal count become text lines for the display.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display_rig.h"
#include "modules/analysis.h"

using namespace px;
using namespace pxtest;

namespace {

std::vector<std::string> Lines(ConsoleFeed& q) {
  std::vector<std::string> lines;
  std::string line;
  while (q.Pop(line)) lines.push_back(line);
  return lines;
}

std::string MidiLine(int status, int d1, int d2) {
  char buf[ConsoleFeed::kLineBytes];
  const std::size_t n = FormatMidiLine(midiWord(status, d1, d2), buf, sizeof buf);
  return std::string(buf, n);
}

float Denormal(int k) {
  const std::uint32_t bits = 0x00000100u + static_cast<std::uint32_t>(k) * 0x00100000u;  // all kinds of mantissa
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

TEST(Monitor, MidiLines) {
  struct Row {
    int status, d1, d2;
    const char* line;
  };
  for (const Row& r : {
           Row{0x90, 60, 100, "Note On  ( 60,100)"},
           Row{0x93, 60, 0, "Note Off ( 60,  0)"},  // velocity 0 is a note-off
           Row{0x80, 7, 64, "Note Off (  7, 64)"},
           Row{0xA0, 61, 5, "Patern (61)"},
           Row{0xB0, 7, 0x40, "Control (7 - Volume 0x40 )"},
           Row{0xC5, 12, 0, "Prg change ( 12)"},
           Row{0xD0, 99, 0, "Channel Pressure ( 99)"},
           Row{0xE0, 0, 64, "Bender (  0)"},
           Row{0x00, 0, 0, "Zeros bytes!"},
           Row{0xF8, 0, 0, "Byte = f8 00 00"},
       }) {
    EXPECT_EQ(MidiLine(r.status, r.d1, r.d2), r.line);
  }
  // Controller names are cut to 20 characters; a line never outgrows its buffer.
  for (int c = 0; c < 128; ++c) {
    const std::string line = MidiLine(0xB0, c, 127);
    EXPECT_LE(line.size(), std::strlen("Control ( 0x7f )") + 20) << c;
  }
  char small[8];
  EXPECT_EQ(FormatMidiLine(midiWord(0x90, 60, 100), small, sizeof small), 7u);
  EXPECT_STREQ(small, "Note On");
}

// The channel chosen filters channel messages; system messages and "All" pass.
TEST(Monitor, PrintsTheMessagesOfItsChannel) {
  DisplayRig<ug_monitor> r;
  ug_midi_source* midi = r.e.midiInto(r.m, "MIDI In");
  r.e.set(r.m, "Channel", "2");
  r.e.set(r.m, "Signal in", "0");
  midi->Schedule(100, 0x92, 60, 90);
  midi->Schedule(200, 0x93, 61, 90);
  midi->Schedule(300, 0xF8, 0, 0);
  midi->Schedule(400, 0x82, 60, 0);
  r.e.start();
  r.e.run(960);
  EXPECT_EQ(Lines(r.console), (std::vector<std::string>{"Open", "Note On  ( 60, 90)", "Byte = f8 00 00",
                                                     "Note Off ( 60,  0)"}));
  EXPECT_GE(r.host.refreshes, 3);
}

// The output is the input, with its stream states; state changes are printed with their time.
TEST(Monitor, PassesTheSignalThroughAndPrintsStateChanges) {
  DisplayRig<ug_monitor> r;
  auto* src = r.stream("Signal in", Sine(441.0, 44100.0, 0.25));
  src->runFrom = 44150;  // 1.001 s after the start: 50 samples into the second second
  src->stopAt = 44150 + 1000;
  src->stopValue = 0.125f;
  r.e.set(r.m, "Print Input Stat Changes", "1");
  ug_probe* out = r.e.probe(r.m, "Signal Out");
  r.e.start();
  r.e.run(46080);
  ASSERT_EQ(out->samples.size(), 46080u);
  const SampleFn sine = Sine(441.0, 44100.0, 0.25);
  for (std::uint32_t t = 44150; t < 44150 + 1000; ++t) ASSERT_EQ(out->samples[t], sine(t)) << t;
  EXPECT_EQ(out->samples.back(), 0.125f);
  ASSERT_GE(out->states.size(), 3u);
  EXPECT_EQ(out->states[out->states.size() - 2], (std::pair<std::uint32_t, int>{44150, ST_RUN}));
  EXPECT_EQ(out->states.back(), (std::pair<std::uint32_t, int>{45150, ST_STOP}));
  const std::vector<std::string> lines = Lines(r.console);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Open");
  EXPECT_EQ(lines[1], "  0.000 sec (00000 samps) Inp Status ST_ONE_OFF.   0.00 V");
  EXPECT_EQ(lines[2], "  1.001 sec (00050 samps) Inp Status ST_RUN.   0.00 V");
  EXPECT_EQ(lines[3], "  1.023 sec (01050 samps) Inp Status ST_STOP.   1.25 V");
  EXPECT_TRUE(r.m->IsSleeping());
}

// Every "Print Time" seconds: the input in volts ("In Voltage") or the denormal count, each only
// when it changed.
TEST(Monitor, PrintsTheVoltageOrTheDenormalCountWhenItChanged) {
  {
    DisplayRig<ug_monitor> r;
    r.steps("Signal in", {{0, 0.1f}, {2500, -0.2f}});
    r.e.set(r.m, "Print Time", "0.01");  // 441 samples
    r.e.set(r.m, "Disp Mode", "2");
    r.e.start();
    r.e.run(4410);
    EXPECT_EQ(Lines(r.console), (std::vector<std::string>{"Open", "1.000000 Volts", "-2.000000 Volts"}));
  }
  {
    DisplayRig<ug_monitor> r;
    r.stream("Signal in", [](std::uint32_t t) { return t >= 1000 && t < 1010 ? Denormal(static_cast<int>(t % 8)) : 0.f; });
    r.e.set(r.m, "Print Time", "0.01");
    r.e.set(r.m, "Disp Mode", "3");
    r.e.start();
    r.e.run(4410);
    EXPECT_EQ(r.m->Denormals(), 10);
    EXPECT_EQ(Lines(r.console), (std::vector<std::string>{"Open", "0 Denormals", "10 Denormals"}));
  }
}

TEST(Monitor, WithoutADisplayItStillPassesTheSignal) {
  TestEngine e;
  auto* m = e.add<ug_monitor>();
  e.set(m, "Signal in", "3");
  ug_probe* out = e.probe(m, "Signal Out");
  e.start();
  e.run(192);
  EXPECT_EQ(out->samples.back(), 0.3f);
}
