// The players against real files and a real peer: TimGM6mb in tune (and where FluidSynth puts the same
// notes), a Standard MIDI File of Debian's openmsx set played at the samples of its tempo map, files
// written by sox playing in "Audio In" and files written here opening in sox without a warning, and the
// recorder's file read back by Python's mido. Each test needs its Debian package (scripts/setup.sh) and
// is skipped without it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "formats/midi_file.h"
#include "formats/wav.h"
#include "modules/midi_files.h"
#include "modules/sound_files_fixture.h"
#include "modules/wave_files.h"

using namespace px;
using namespace pxtest;

namespace {

const char* const kTimGM = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const char* const kOpenMsx = "/usr/share/games/openttd/baseset/openmsx/";

bool Have(const std::string& path) { return std::filesystem::exists(path); }
bool HaveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its standard error (and output) as text, and its exit status.
std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

// Renders one held note of a General MIDI program through "Soundfont Player" with TimGM6mb.
std::vector<float> PlayTimGM(int program, int key, int samples) {
  const std::vector<uint8_t> bytes = ReadBytes(kTimGM);
  SoundFontRig r(bytes, 2);
  r.Channel(0, 0, program);
  r.Note(0, key, 100);
  r.e.start();
  r.e.run(samples);
  return r.left->samples;
}

// Notes rendered by FluidSynth (reverb and chorus off) from one MIDI file: note i of (program, key)
// starts at i * kNoteSpacing seconds on a channel of its own and lasts 2 s.
constexpr double kNoteSpacing = 4.0;
std::vector<float> PlayFluidSynth(const ScratchFolder& dir, const std::vector<std::pair<int, int>>& notes) {
  // 480 ticks a quarter note at the default 120 bpm: 960 ticks a second.
  formats::MidiTrackEncoder t;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto start = static_cast<uint64_t>(i * kNoteSpacing * 960);
    const uint8_t ch = static_cast<uint8_t>(i % 15 < 9 ? i % 15 : i % 15 + 1);  // not the drums
    t.channel(start, 0xC0 | ch, static_cast<uint8_t>(notes[i].first));
    t.channel(start, 0x90 | ch, static_cast<uint8_t>(notes[i].second), 100);
    t.channel(start + 1920, 0x80 | ch, static_cast<uint8_t>(notes[i].second), 0);
  }
  t.end(static_cast<uint64_t>(notes.size() * kNoteSpacing * 960));
  auto file = formats::encodeMidiFile(0, 480, {t.takeBytes()});
  WriteBytes(dir / "notes.mid", file.value());
  Shell("fluidsynth -ni -R 0 -C 0 -r 44100 -F " + (dir / "fs.wav") + " " + kTimGM + " " + (dir / "notes.mid"));
  auto wav = formats::readWavFile(dir / "fs.wav");
  return wav ? wav->channels[0] : std::vector<float>{};
}

}  // namespace

// Most of TimGM6mb's samples are 2 to 4 cents sharp in the file itself (FluidSynth plays them so too):
// the notes below are those whose samples are tuned, across the keyboard and several programs.
TEST(RealFiles, TimGM6mbNotesAreInTune) {
  if (!Have(kTimGM)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
  const std::pair<int, int> notes[] = {{18, 55}, {33, 43}, {37, 79}, {44, 55},  {73, 67},
                                       {73, 79}, {89, 43}, {92, 55}, {103, 43}, {103, 55}};
  constexpr std::size_t kWindow = 65536;
  for (const auto& [program, key] : notes) {
    const std::vector<float> ours = PlayTimGM(program, key, 11025 + kWindow + 100);
    EXPECT_NEAR(Cents(PeakHzNear(ours, 44100, KeyHz(key), 11025, kWindow), KeyHz(key)), 0.0, 1.0)
        << "program " << program << " key " << key;
  }
}

// Programs of one layer each (we play one zone a note, FluidSynth every zone that takes it) and without
// pitch modulation (we have none): FluidSynth gives the same pitch, tuned or not.
TEST(RealFiles, TimGM6mbNotesSoundWhereFluidSynthPutsThem) {
  if (!Have(kTimGM)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
  if (!HaveProgram("fluidsynth")) GTEST_SKIP() << "fluidsynth is not installed";
  ScratchFolder dir;
  std::vector<std::pair<int, int>> notes;
  for (int key : {43, 61, 79})
    for (int program : {12, 16, 24, 33, 56, 65, 68, 79, 89, 105}) notes.emplace_back(program, key);
  const std::vector<float> theirs = PlayFluidSynth(dir, notes);
  constexpr std::size_t kWindow = 65536;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto [program, key] = notes[i];
    const std::size_t from = static_cast<std::size_t>(i * kNoteSpacing * 44100) + 11025;
    ASSERT_GT(theirs.size(), from + kWindow);
    const std::vector<float> ours = PlayTimGM(program, key, 11025 + kWindow + 100);
    const double a = PeakHzNear(ours, 44100, KeyHz(key), 11025, kWindow);
    const double b = PeakHzNear(theirs, 44100, KeyHz(key), from, kWindow);
    EXPECT_NEAR(Cents(a, b), 0.0, 1.0) << "program " << program << " key " << key;
  }
}

// A song of openmsx (65 tempo changes) through "MIDI Player": every channel message at the sample its
// tick has in the file's tempo map; a shorter one looped twice, its second pass a song's length later.
TEST(RealFiles, OpenMsxSongsPlayAtTheSamplesOfTheirTempoMap) {
  struct Case {
    const char* song;
    bool loop;
  };
  for (const Case& c : {Case{"midnight_snow_run.mid", false}, Case{"5432gone_redfarn.mid", true}}) {
    const std::string path = std::string(kOpenMsx) + c.song;
    if (!Have(path)) GTEST_SKIP() << "openttd-openmsx is not installed";
    auto file = formats::readMidiFile(path);
    ASSERT_TRUE(file) << file.error();
    ScratchFolder dir;
    std::filesystem::copy_file(path, dir / "song.mid");
    TestEngine e(44100, 512);
    e.host.dataFolder = dir.path();
    auto* player = e.add<ug_midi_player>();
    e.setDefaults(player);
    e.set(player, "File Name", "song");
    if (c.loop) e.set(player, "Loop Mode", "1");
    auto* probe = e.midiProbe(player, "MIDI Out");
    const std::int64_t length = file->sampleAtTick(file->endTick, 44100);
    e.start();
    e.run(static_cast<int>((c.loop ? 2 : 1) * length + 44100));
    std::vector<std::pair<uint32_t, int32_t>> got, want;
    const int passes = c.loop ? 2 : 1;
    for (const MidiMessage& m : probe->received)
      if (midiStatus(m.word) < 0xF0) got.emplace_back(m.time, m.word);
    for (int pass = 0; pass < passes; ++pass)
      for (const formats::MidiEvent& ev : file->events)
        if (ev.kind == formats::MidiEventKind::Channel)
          want.emplace_back(static_cast<uint32_t>(pass * length + file->sampleOf(ev, 44100)),
                            static_cast<int32_t>(ev.word()));
    // A looped song goes on into its third pass: those messages come after the ones compared.
    if (c.loop && got.size() > want.size()) got.resize(want.size());
    ASSERT_EQ(got.size(), want.size()) << c.song;
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << c.song << " message " << i;
  }
}

// Files sox writes in every format "Audio In" reads play at their pitch and length, one of them with a
// sustain loop added; the files "Audio Out" writes open in sox without a warning.
TEST(RealFiles, SoxAndTheWaveModulesReadEachOthersFiles) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  struct Case {
    const char* options;
    int channels;
  };
  // No dither (-D): every channel gets the same samples.
  const Case cases[] = {{"-b 8 -e unsigned-integer -c 1", 1},
                        {"-b 16 -c 1", 1},
                        {"-b 24 -c 2", 2},
                        {"-b 32 -e floating-point -c 2", 2},
                        {"-b 16 -c 2", 2}};
  for (const Case& c : cases) {
    ScratchFolder dir;
    int status = 0;
    const std::string out =
        Shell(std::string("sox -D -n -r 44100 ") + c.options + " " + (dir / "clip.wav") + " synth 1 sine 441 vol 0.8",
              &status);
    ASSERT_EQ(status, 0) << out;
    TestEngine e(44100, 96);
    e.host.dataFolder = dir.path();
    auto* in = e.add<ug_wave_in>();
    e.setDefaults(in);
    e.set(in, "Mode", "0");
    e.set(in, "File Name", "clip");
    auto* l = e.probe(in, "Left Out");
    auto* r = e.probe(in, "Right Out");
    e.start();
    e.run(50000);
    EXPECT_TRUE(e.host.messages.empty()) << c.options;
    EXPECT_NEAR(Cents(ZeroCrossingHz(l->samples, 44100), 441), 0, 0.1) << c.options;
    EXPECT_NEAR(Peak(l->samples), 0.4f, 0.01f) << c.options;
    EXPECT_NEAR(
        static_cast<double>(
            std::find_if(l->samples.rbegin(), l->samples.rend(), [](float v) { return std::fabs(v) > 1e-3f; }).base() -
            l->samples.begin()),
        44100, 30)
        << c.options;
    EXPECT_EQ(l->samples, r->samples) << c.options;  // sox writes the same sine on every channel
  }

  // A loop added to a file of sox's: it repeats while the gate is high.
  ScratchFolder dir;
  ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 -c 1 " + (dir / "sox.wav") + " synth 0.1 sine 441").c_str()), 0);
  auto plain = formats::readWavFile(dir / "sox.wav");
  ASSERT_TRUE(plain);
  formats::WavWriteOptions o{formats::WavWriteFormat::Pcm16, formats::PcmConversion::FullScale,
                             formats::WavLoop{1000, 3000}};
  ASSERT_TRUE(formats::writeWavFile(dir / "loop.wav", plain->channels, 44100, o));
  TestEngine e(44100, 96);
  e.host.dataFolder = dir.path();
  auto* in = e.add<ug_wave_in>();
  e.setDefaults(in);
  e.set(in, "Mode", "0");
  e.set(in, "File Name", "loop");
  auto* l = e.probe(in, "Left Out");
  e.start();
  e.run(44100);
  EXPECT_GT(Peak(l->samples, 40000), 0.3f);

  // Our files in sox: no warning, and the samples sox reads are ours.
  for (const char* format : {"0", "1"}) {
    ScratchFolder out;
    TestEngine rec(44100, 96);
    rec.host.dataFolder = out.path();
    auto* wo = rec.add<ug_wave_out>();
    rec.setDefaults(wo);
    rec.set(wo, "Mode", "0");
    rec.set(wo, "Format", format);
    rec.set(wo, "Sample Time", "0.2");
    rec.set(wo, "File Name", "take");
    rec.set(wo, "Left (Mono)", "3");
    rec.set(wo, "Right", "-2");
    rec.start();
    rec.run(10000);
    rec.top->Close();
    int status = 0;
    const std::string info = Shell("soxi " + (out / "take.wav"), &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_EQ(info.find("WARN"), std::string::npos) << info;
    const std::string stat = Shell("sox " + (out / "take.wav") + " -n stat", &status);
    EXPECT_EQ(stat.find("WARN"), std::string::npos) << stat;
    EXPECT_NE(stat.find("Length (seconds):      0.200000"), std::string::npos) << stat;
  }
}

// The recorder's file as Python's mido reads it: the same messages at the same ticks, and the track
// closed by its end-of-track event.
TEST(RealFiles, MidoReadsTheRecordersFile) {
  if (Shell("/usr/bin/python3 -c 'import mido'").find("Error") != std::string::npos)
    GTEST_SKIP() << "python3-mido is not installed";
  ScratchFolder dir;
  TestEngine e(44100, 96);
  e.host.dataFolder = dir.path();
  auto* rec = e.add<ug_midi_recorder>();
  e.setDefaults(rec);
  e.set(rec, "File Name", "take");
  auto* src = e.midiInto(rec, "MIDI In");
  const int messages[][4] = {{0, 0x90, 60, 100},  {441, 0x93, 64, 90}, {4410, 0x80, 60, 0},
                             {4420, 0xB0, 7, 99}, {8820, 0xC5, 12, 0}, {9000, 0x90, 64, 0}};
  for (const auto& m : messages) src->Schedule(static_cast<uint32_t>(m[0]), m[1], m[2], m[3]);
  e.start();
  e.run(44100);
  e.top->Close();
  std::ofstream(dir / "dump.py")
      << "import sys, mido\n"
         "f = mido.MidiFile(sys.argv[1])\n"
         "for track in f.tracks:\n"
         "    tick = 0\n"
         "    for m in track:\n"
         "        tick += m.time\n"
         "        print(tick, 'meta ' + m.type if m.is_meta else ' '.join('%02x' % b for b in m.bytes()))\n";
  int status = 0;
  const std::string out = Shell("/usr/bin/python3 " + (dir / "dump.py") + " " + (dir / "take.mid"), &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out,
            "0 90 3c 64\n"
            "10 90 40 5a\n"
            "100 80 3c 00\n"
            "100 b0 07 63\n"
            "200 c0 0c\n"
            "204 80 40 00\n"
            "1000 meta end_of_track\n");
}
