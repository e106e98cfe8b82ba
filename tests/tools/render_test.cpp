// px render, px export and px info through the command line: a tone patch gives a 1 kHz sine, a polyphonic
// "Midi to CV" patch opens its gates at the MIDI file's exact samples, every sample is rendered once whatever
// the block size, input audio reaches the plug-in, and exported plug-ins load in a host without px.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "formats/midi_file.h"
#include "support/plugin_files.h"
#include "support/signal_measures.h"
#include "support/vst_host.h"
#include "tools/px_run.h"

using namespace pxtest;

namespace {

const char* kTone = R"(id "Tone"
vendor "Patchoria Tests"
container tone "Tone" {
  output Signal Out
  module tone "1 KHz Tone"
  tone.Signal Out -> Signal Out
}
)";

// Four voices of "Midi to CV" opening an envelope; the voices are summed at the output.
const char* kKeys = R"(plugin-flags instrument
container keys "Keys" {
  input MIDI
  output Gate
  Polyphony = 4
  module m2cv "Midi to CV"
  module env "ADSR" {
    Attack = 0
    Decay = 0
    Sustain = 10
    Release = 0
  }
  MIDI -> m2cv.MIDI In
  m2cv.Gate -> env.Gate
  env.Signal Out -> Gate
}
)";

const char* kThrough = R"(container fx "Through" {
  input In
  output Out
  module level "Level Adj" {
    Input 2 = 10
  }
  In -> level.Input 1
  level.Output -> Out
}
)";

std::vector<std::size_t> risingEdges(const std::vector<float>& x, float threshold) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] >= threshold && (i == 0 || x[i - 1] < threshold)) out.push_back(i);
  return out;
}

}  // namespace

TEST(PxRender, ToneGivesAOneKilohertzSine) {
  TempFolder dir;
  WriteText(dir.file("tone.pxt"), kTone);
  const PxResult r =
      RunPx({"render", dir.file("tone.pxt"), "-o", dir.file("tone.wav"), "--seconds", "1", "--rate", "48000"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("realtime"), std::string::npos);
  unsigned rate = 0;
  const auto ch = ReadWavSamples(dir.file("tone.wav"), &rate);
  ASSERT_EQ(ch.size(), 1u);
  EXPECT_EQ(rate, 48000u);
  ASSERT_EQ(ch[0].size(), 48000u);
  double hz;
  float peak;
  MeasureTone(ch[0], 48000, hz, peak);
  EXPECT_NEAR(hz, 1000.0, 0.5);
  EXPECT_NEAR(peak, 0.5f, 1e-3);
  // A sine: its mean square is half its peak squared.
  double sq = 0;
  for (float v : ch[0]) sq += static_cast<double>(v) * v;
  EXPECT_NEAR(sq / 48000.0, 0.125, 0.002);
}

TEST(PxRender, GatesOpenAtTheMidiFilesSamplesAcrossATempoChange) {
  TempFolder dir;
  WriteText(dir.file("keys.pxt"), kKeys);
  // 96 ticks a quarter; 120 bpm, then 90 bpm from tick 200; notes that do not overlap.
  const std::vector<MidiNote> notes = {
      {0, 40, 69, 100}, {97, 50, 81, 100}, {199, 30, 57, 100}, {301, 61, 69, 90}, {555, 20, 72, 64}};
  const auto midi = MakeMidiFile(96, {{0, 500000}, {200, 666667}}, notes, 700);
  WriteBytes(dir.file("notes.mid"), midi);
  const double rate = 44100;
  const PxResult r = RunPx({"render", dir.file("keys.pxt"), "--midi", dir.file("notes.mid"), "-o", dir.file("keys.wav"),
                            "--block", "100", "--tail", "0.25"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto ch = ReadWavSamples(dir.file("keys.wav"));
  ASSERT_EQ(ch.size(), 1u);
  auto parsed = px::formats::readMidi(midi);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(ch[0].size(), static_cast<std::size_t>(parsed->sampleAtTick(700, rate) + std::llround(0.25 * rate)));
  // Each envelope leaves zero a fixed few samples after its note-on (the gate's own delay); the notes keep
  // their distances to the sample, across the tempo change and whatever block they fall in.
  const auto edges = risingEdges(ch[0], 1e-6f);
  ASSERT_EQ(edges.size(), notes.size());
  const std::size_t latency = edges[0];
  EXPECT_LE(latency, 16u);
  for (std::size_t i = 0; i < notes.size(); ++i)
    EXPECT_EQ(edges[i], static_cast<std::size_t>(parsed->sampleAtTick(notes[i].tick, rate)) + latency) << "note " << i;
}

TEST(PxRender, EverySampleOnceWhateverTheBlockSize) {
  TempFolder dir;
  WriteText(dir.file("tone.pxt"), kTone);
  std::vector<std::vector<float>> runs;
  for (const char* block : {"997", "64", "4096"}) {
    const std::string out = dir.file(std::string("b") + block + ".wav");
    const PxResult r = RunPx({"render", dir.file("tone.pxt"), "-o", out, "--seconds", "1.2345", "--block", block});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto ch = ReadWavSamples(out);
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(ch[0].size(), 54441u) << block;  // 1.2345 s at 44100 Hz, rounded
    runs.push_back(ch[0]);
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0], runs[2]);
}

TEST(PxRender, InputAudioReachesTheEffectAndFormatsAreHonoured) {
  TempFolder dir;
  WriteText(dir.file("fx.pxt"), kThrough);
  // A WAV of a slow ramp, made by px itself from a tone would be circular: write one here.
  const std::size_t n = 3000;
  std::vector<std::uint8_t> wav = {'R',  'I',  'F', 'F', 0, 0, 0,  0, 'W', 'A', 'V',  'E',  'f', 'm',
                                   't',  ' ',  16,  0,   0, 0, 3,  0, 1,   0,   0x44, 0xAC, 0,   0,
                                   0x10, 0xB1, 2,   0,   4, 0, 32, 0, 'd', 'a', 't',  'a'};
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wav.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  u32(static_cast<std::uint32_t>(n * 4));
  for (std::size_t i = 0; i < n; ++i) {
    const float v = static_cast<float>(i) / n - 0.5f;
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  const std::uint32_t riff = static_cast<std::uint32_t>(wav.size() - 8);
  for (int i = 0; i < 4; ++i) wav[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
  WriteBytes(dir.file("in.wav"), wav);
  const PxResult r = RunPx({"render", dir.file("fx.pxt"), "--in", dir.file("in.wav"), "-o", dir.file("out.wav"),
                            "--format", "s24", "--tail", "0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto ch = ReadWavSamples(dir.file("out.wav"));
  ASSERT_EQ(ch.size(), 1u);
  ASSERT_EQ(ch[0].size(), n);                         // the input's length
  EXPECT_EQ(ReadBytes(dir.file("out.wav"))[34], 24);  // bits per sample
  for (std::size_t i = 100; i < n; i += 97) EXPECT_NEAR(ch[0][i], static_cast<float>(i) / n - 0.5f, 1e-5) << i;
}

TEST(PxExport, ExportedPluginsLoadInAHostWithoutPx) {
  for (bool embed : {false, true}) {
    TempFolder dir;
    WriteText(dir.file("tone.pxt"), kTone);
    std::vector<std::string> args = {"export", dir.file("tone.pxt"), "-o", dir.file("plugins"), "--name", "MyTone"};
    if (embed) args.push_back("--embed");
    const PxResult r = RunPx(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::filesystem::exists(dir.file("plugins/MyTone.dat")), !embed);
    // No debug information travels with the plug-in (its section names would be in the file).
    const auto library = ReadBytes(dir.file("plugins/MyTone.so"));
    EXPECT_EQ(std::string(library.begin(), library.end()).find(".debug_info"), std::string::npos);
    VstHost h(dir.file("plugins/MyTone.so"));
    ASSERT_TRUE(h.loaded()) << h.error();
    EXPECT_EQ(h.effect()->uniqueID, ('T' << 24) | ('o' << 16) | ('n' << 8) | 'e');
    EXPECT_EQ(h.stringOf(vst2::effGetEffectName), "Tone");  // the top container's title
    h.start(44100, 441);
    std::vector<float> all;
    for (int i = 0; i < 100; ++i) {
      auto out = h.process(441);
      all.insert(all.end(), out[0].begin(), out[0].end());
    }
    double hz;
    float peak;
    MeasureTone(all, 44100, hz, peak);
    EXPECT_NEAR(hz, 1000.0, 0.5) << embed;
  }
}

TEST(PxInfo, ShowsWhatAHostSees) {
  TempFolder dir;
  WriteText(dir.file("keys.pxt"), kKeys);
  const PxResult r = RunPx({"info", dir.file("keys.pxt")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("kind:       instrument"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("audio:      0 in, 1 out"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("MIDI:       yes in"), std::string::npos) << r.out;
  // Every parameter the effect reports is listed with its display text.
  const auto at = r.out.find("parameters: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const int count = std::atoi(r.out.c_str() + at + 12);
  int listed = 0;
  for (auto p = r.out.find('\n', at); p != std::string::npos && r.out.compare(p + 1, 6, "patch:") != 0;
       p = r.out.find('\n', p + 1))
    ++listed;
  EXPECT_EQ(listed, count) << r.out;
  EXPECT_NE(r.out.find("patch:      4 modules (1 containers), 3 wires"), std::string::npos) << r.out;
}

TEST(PxRender, ThePluginsMessagesReachStandardError) {
  // An obsolete module: the plug-in says it is disabled when it opens, and px's idle calls show that.
  TempFolder dir;
  WriteText(dir.file("old.pxt"),
            "id \"Old1\"\ncontainer old \"Old\" {\n  output Out\n  module s \"Switch\"\n  module t \"1 KHz Tone\"\n"
            "  t.Signal Out -> Out\n}\n");
  const PxResult r = RunPx({"render", dir.file("old.pxt"), "-o", dir.file("old.wav"), "--seconds", "0.1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Patchoria: Switch :  This patch contains an obsolete module"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("old.pxt:4:3: warning: s (\"Switch\") is obsolete"), std::string::npos) << r.err;
}

TEST(PxRender, AProgressBarOnlyOnATerminalAndOnlyForLongRenders) {
  TempFolder dir;
  WriteText(dir.file("tone.pxt"), kTone);
  // `script` gives px a terminal; what px writes there comes back in the typescript.
  auto onTerminal = [&](const std::string& seconds) {
    const std::string cmd = std::string("script -qec \"'") + PX_TOOL_PATH + "' render tone.pxt -o t.wav --seconds " +
                            seconds + "\" typescript >/dev/null 2>&1";
    const std::string full = "cd '" + dir.path() + "' && " + cmd;
    EXPECT_EQ(std::system(full.c_str()), 0);
    return ReadText(dir.file("typescript"));
  };
  const std::string longRun = onTerminal("3");
  EXPECT_NE(longRun.find("] 100%  3.0 s of 3.0 s"), std::string::npos) << longRun;
  EXPECT_NE(longRun.find("[##############################]"), std::string::npos) << longRun;
  EXPECT_EQ(onTerminal("0.5").find("100%"), std::string::npos);
  // Not a terminal: no bar, whatever the length.
  const PxResult r = RunPx({"render", "tone.pxt", "-o", "t.wav", "--seconds", "3"}, dir.path());
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}
