// What px render says about what it wrote, and how long it renders: the level summary (peak, samples an
// integer format clipped, samples that are not finite), tails after an input as after a MIDI file, --tail
// auto, and the warning when a fixed tail cuts a sound off.
#include <gtest/gtest.h>

#include <cmath>

#include "formats/wav.h"
#include "support/plugin_files.h"
#include "tools/px_run.h"

using namespace pxtest;

namespace {

// A 1 kHz tone (5 V peak) times `gain` volts / 10 on one output.
std::string tone(const std::string& gain) {
  return "id \"Tone\"\ncontainer t \"Tone\" {\n  output Out\n  module tone \"1 KHz Tone\"\n  module level \"Level Adj\" {\n"
         "    Input 2 = " + gain + "\n  }\n  tone.Signal Out -> level.Input 1\n  level.Output -> Out\n}\n";
}

// One voice whose gate opens with each note and closes at once.
const char* kGate =
    "id \"Gate\"\nplugin-flags instrument\ncontainer g \"Gate\" {\n  input MIDI\n  output Out\n"
    "  module keys \"Midi to CV\"\n  MIDI -> keys.MIDI In\n  keys.Gate -> Out\n}\n";

const char* kThrough =
    "id \"Thru\"\ncontainer fx \"Through\" {\n  input In\n  output Out\n  In -> Out\n}\n";

std::string lineWith(const std::string& text, const std::string& start) {
  const auto at = text.find(start);
  return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

}  // namespace

TEST(PxRenderSummary, PeakClippedAndNonFiniteSamples) {
  TempFolder dir;
  WriteText(dir.file("quiet.pxt"), tone("10"));
  WriteText(dir.file("loud.pxt"), tone("30"));
  const PxResult quiet = RunPx({"render", "quiet.pxt", "-o", "q.wav", "--seconds", "0.5", "--format", "s16"}, dir.path());
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  const std::string level = lineWith(quiet.out, "level: ");
  EXPECT_EQ(level.rfind("level: peak -6.0 dBFS at ", 0), 0u) << quiet.out;
  EXPECT_NE(level.find(" s (channel 1); 0 samples clipped; 0 not finite"), std::string::npos) << quiet.out;
  EXPECT_EQ(quiet.err, "");

  // Three times louder: every sample beyond full scale is counted, as many as the float render holds.
  ASSERT_EQ(RunPx({"render", "loud.pxt", "-o", "f.wav", "--seconds", "0.5"}, dir.path()).exitCode, 0);
  std::size_t beyond = 0;
  const auto full = ReadWavSamples(dir.file("f.wav"));
  ASSERT_EQ(full.size(), 1u);
  for (float v : full[0]) beyond += std::fabs(v) > 1.f;
  ASSERT_GT(beyond, 1000u);
  const PxResult loud = RunPx({"render", "loud.pxt", "-o", "l.wav", "--seconds", "0.5", "--format", "s24"}, dir.path());
  ASSERT_EQ(loud.exitCode, 0);
  EXPECT_NE(lineWith(loud.out, "level: ").find("; " + std::to_string(beyond) + " samples clipped;"), std::string::npos)
      << loud.out;
  EXPECT_NE(loud.err.find("px render: warning: " + std::to_string(beyond) + " samples were clipped"), std::string::npos)
      << loud.err;

  // Numbers beyond what a float holds: the plug-in hands the host silence instead of infinities, so the
  // render counts none.
  WriteText(dir.file("inf.pxt"), "id \"Inft\"\ncontainer t \"T\" {\n  output Out\n  module m \"Multiply\" {\n"
                                 "    Input 1 = 1e30\n    Input 2 = 1e30\n  }\n  m.Output -> Out\n}\n");
  const PxResult inf = RunPx({"render", "inf.pxt", "-o", "i.wav", "--seconds", "0.1"}, dir.path());
  ASSERT_EQ(inf.exitCode, 0);
  EXPECT_EQ(lineWith(inf.out, "level: "), "level: peak: silence; 0 not finite") << inf.out;
  EXPECT_EQ(inf.err.find("not finite"), std::string::npos) << inf.err;
}

TEST(PxRenderSummary, TailsFollowTheInputAsTheyFollowTheMidiFile) {
  TempFolder dir;
  WriteText(dir.file("thru.pxt"), kThrough);
  ASSERT_TRUE(px::formats::writeWavFile(dir.file("in.wav"), {std::vector<float>(1000, 0.25f)}, 44100,
                                        px::formats::WavWriteFormat::Float32)
                  .ok());
  for (const auto& [tail, frames] : {std::pair<const char*, std::size_t>{"0.5", 1000 + 22050}, {"0", 1000}}) {
    const PxResult r = RunPx({"render", "thru.pxt", "--in", "in.wav", "-o", "o.wav", "--tail", tail}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto y = ReadWavSamples(dir.file("o.wav"))[0];
    ASSERT_EQ(y.size(), frames) << tail;
    EXPECT_EQ(y[999], 0.25f);
    if (frames > 1000) {
      EXPECT_EQ(y[1000], 0.f);
    }
  }
  // --tail auto: the input ends, and half a second of quiet follows it.
  const PxResult a = RunPx({"render", "thru.pxt", "--in", "in.wav", "-o", "a.wav", "--tail", "auto"}, dir.path());
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(ReadWavSamples(dir.file("a.wav"))[0].size(), 1000u + 22050);
}

TEST(PxRenderSummary, AutoTailStopsAtItsLimitAndAFixedTailSaysWhenItCutsASoundOff) {
  TempFolder dir;
  WriteText(dir.file("tone.pxt"), tone("10"));
  WriteText(dir.file("gate.pxt"), kGate);
  WriteBytes(dir.file("n.mid"), MakeMidiFile(96, {{0, 500000}}, {{0, 48, 60, 100}}, 96));
  // A tone never ends: auto stops after a minute, and says so.
  const PxResult a = RunPx({"render", "tone.pxt", "--midi", "n.mid", "-o", "a.wav", "--tail", "auto"}, dir.path());
  ASSERT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(ReadWavSamples(dir.file("a.wav"))[0].size(), 22050u + 60 * 44100);
  EXPECT_NE(a.err.find("--tail auto: the output was still above -90 dBFS 60 s after the end"), std::string::npos)
      << a.err;
  // The default second of tail cuts the tone off; the gate had closed long before.
  const PxResult cut = RunPx({"render", "tone.pxt", "--midi", "n.mid", "-o", "c.wav"}, dir.path());
  EXPECT_NE(cut.err.find("warning: the sound was still playing (-6.0 dBFS) when the render ended, 1 s after the end "
                         "of the MIDI file: give a longer --tail, or --tail auto"),
            std::string::npos)
      << cut.err;
  const PxResult closed = RunPx({"render", "gate.pxt", "--midi", "n.mid", "-o", "g.wav"}, dir.path());
  ASSERT_EQ(closed.exitCode, 0);
  EXPECT_EQ(closed.err, "");
  // With --seconds the length is what was asked for: no word about it.
  EXPECT_EQ(RunPx({"render", "tone.pxt", "-o", "s.wav", "--seconds", "1"}, dir.path()).err, "");
}
