// "Soundfont Player" with Debian's TimGM6mb: the cost of one playing voice, and a whole General MIDI
// song (one of openmsx's) rendered on one core, whose CPU time bench/soundfont_vs_fluidsynth.sh sets
// beside FluidSynth's on the same song and SoundFont. Both are skipped when the files are missing
// (scripts/setup.sh installs them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "bench/bench_harness.h"
#include "engine/data_files.h"
#include "formats/midi_file.h"
#include "modules/sample_playback.h"

using namespace px;

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
const char* const kTimGM = "/usr/share/sounds/sf2/TimGM6mb.sf2";
std::string songPath = "/usr/share/games/openttd/baseset/openmsx/tttheme2.mid";

double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Sends scheduled MIDI messages from "MIDI Out" at their samples.
class ug_bench_midi : public ug_base {
 public:
  PX_UG_CREATE(ug_bench_midi)
  void ListInterface(InterfaceList& l) override { l.add(&out, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, ""); }
  void RunBlock(int n) override {
    const std::uint32_t end = clock + static_cast<std::uint32_t>(n);
    bool any = false;
    for (; next < messages.size() && messages[next].time < end; ++next) {
      out.push(messages[next].time, messages[next].word);
      any = true;
    }
    if (any) WakeConsumers(GetPlug(0));
    ug_base::RunBlock(n);
  }
  UMidiBuffer out;
  std::vector<MidiMessage> messages;
  std::size_t next = 0;
};

// A "Soundfont Player" in a container of `polyphony` voices, fed by scheduled MIDI, into a sink.
struct Player {
  explicit Player(SoundBankLink& link, int polyphony) : e(kRate, kBlock) {
    for (int c = 0; c < SoundBankLink::kChannels; ++c) {
      link.wanted[c].bank = static_cast<std::int16_t>(c == 9 ? 128 : 0);
      link.wanted[c].program = 0;
    }
    box = static_cast<ug_container*>(e.add("ug_container"));
    box->polyphony = static_cast<short>(polyphony);
    // Modules of the voice container are moved into it from the top.
    player = new ug_sample_player2();
    player->AttachMaster(e.master);
    player->CreatePlugsFromDescriptors();
    box->AppendModule(player);
    player->SetupPlugBuffers();
    for (UPlug* p : player->plugs)
      if ((p->direction == DR_IN) && p->dataType == DT_ENUM) box->CreateParameterFor(p, "0");
    player->BindSoundBankLink(&link);
    midi = e.add<ug_bench_midi>();
    ConnectPlugs(midi->GetPlug(0), player->GetPlug(0));
    left = e.sink(player, "Left Out");
    right = e.sink(player, "Right Out");
    box->SetupVoices();
    e.start();
  }
  pxbench::Engine e;
  ug_container* box;
  ug_sample_player2* player;
  ug_bench_midi* midi;
  pxbench::ug_bench_sink* left;
  pxbench::ug_bench_sink* right;
};

bool LoadTimGM(SoundBankLink& link, benchmark::State& state) {
  DataFileBytes file;
  if (!ReadWholeFile(kTimGM, file)) {
    state.SkipWithError("TimGM6mb is not installed (scripts/setup.sh)");
    return false;
  }
  std::string error;
  auto bank = SoundFontData::Load(file.bytes, error);
  if (!bank) {
    state.SkipWithError(error.c_str());
    return false;
  }
  link.bank.Publish(std::move(bank));
  return true;
}

// N voices of a held organ note (one sample each, looped), spread over the keyboard: the time one voice
// costs per sample of sound.
void SoundfontVoices(benchmark::State& state) {
  SoundBankLink link;
  if (!LoadTimGM(link, state)) return;
  const int voices = static_cast<int>(state.range(0));
  Player p(link, voices);
  for (int c = 0; c < 16; ++c) link.wanted[c].program = 16;
  p.player->OnUiNotify(UIN_SOUNDFONT_CHANNELS, 0);
  for (int v = 0; v < voices; ++v) p.midi->messages.push_back({0, 0, midiWord(0x90, 36 + (v * 7) % 60, 100)});
  p.e.run(kBlock * 8);  // every voice sounding
  constexpr int kSamples = kBlock * 64;
  for (auto _ : state) p.e.run(kSamples);
  state.counters["ns_per_voice_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSamples * voices,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["voices"] = voices;
}

// The whole song through host MIDI, as the GM example plays it: CPU seconds of the rendering thread
// (loading the SoundFont included) and the realtime factor on one core.
void SoundfontSong(benchmark::State& state) {
  auto song = formats::readMidiFile(songPath);
  if (!song) {
    state.SkipWithError(("no song: " + song.error()).c_str());
    return;
  }
  std::vector<MidiMessage> messages;
  for (const formats::MidiEvent& ev : song->events)
    if (ev.kind == formats::MidiEventKind::Channel)
      messages.push_back(
          {static_cast<std::uint32_t>(song->sampleOf(ev, kRate)), 0, static_cast<std::int32_t>(ev.word())});
  const auto total = static_cast<int>(song->sampleAtTick(song->endTick, kRate) + kRate);
  double cpu = 0;
  for (auto _ : state) {
    const double t0 = threadSeconds();
    SoundBankLink link;
    if (!LoadTimGM(link, state)) return;
    Player p(link, 64);
    p.midi->messages = messages;
    p.e.run(total);
    cpu += threadSeconds() - t0;
  }
  const double seconds = total / kRate;
  state.counters["cpu_seconds"] = cpu / static_cast<double>(state.iterations());
  state.counters["audio_seconds"] = seconds;
  state.counters["realtime_factor_one_core"] = seconds * static_cast<double>(state.iterations()) / cpu;
}

}  // namespace

BENCHMARK(SoundfontVoices)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(SoundfontSong)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  // --song FILE.mid plays another song in SoundfontSong.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--song") songPath = argv[i + 1];
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--song") {
      ++i;
      continue;
    }
    rest.push_back(argv[i]);
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
