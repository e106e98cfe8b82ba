// Memory of the plug-in as a host sees it, counted with the C library's bytes in use: what one running
// instance holds (sixteen made in one process, each started and played a block, averaged) for an
// instrument, an effect and a bare patch, and what each load-play-unload cycle of the library leaves
// behind (hosts that scan or reload plug-ins do this often).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "plugin/px_vst.h"
#include "vst2/host.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Heap bytes in use, the large blocks the C library maps on their own included.
double BytesInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

// Eight voices of a saw through a filter and an envelope, after an echo.
Bytes Instrument() {
  px::PatchBuilder b;
  b.settings().uniqueIdText = "MemI";
  b.settings().pluginFlags = 1;
  px::CContainer* top = b.addContainer("Instrument");
  px::CContainer* voices = b.addContainer("Voices", top);
  b.set(voices, "Polyphony", "8");
  px::CUG* keys = b.add("Midi to CV", voices);
  px::CUG* osc = b.add("Oscillator", voices);
  px::CUG* filter = b.add("SV Filter", voices);
  px::CUG* env = b.add("ADSR", voices);
  px::CUG* amp = b.add("VCA", voices);
  b.connect(keys, "Pitch", osc, "Pitch");
  b.connect(keys, "Gate", env, "Gate");
  b.connect(osc, "Audio Out", filter, "Signal");
  b.connect(filter, "Low Pass", amp, "Signal");
  b.connect(env, "Signal Out", amp, "Volume");
  b.exposeInput(b.plug(keys, "MIDI In"), top);
  px::CUG* echo = b.add("Delay", top);
  b.connect(b.exposeOutput(b.plug(amp, "Output"), voices), b.plug(echo, "Signal In"));
  b.exposeOutput(b.plug(echo, "Signal Out"), top);
  return b.bytes();
}

Bytes Effect() {
  px::PatchBuilder b;
  b.settings().uniqueIdText = "MemF";
  px::CContainer* top = b.addContainer("Effect");
  px::CUG* filter = b.add("SV Filter", top);
  b.exposeInput(b.plug(filter, "Signal"), top);
  b.exposeOutput(b.plug(filter, "Low Pass"), top);
  return b.bytes();
}

Bytes Bare() {
  px::PatchBuilder b;
  b.settings().uniqueIdText = "MemB";
  px::CContainer* top = b.addContainer("Tone");
  b.exposeOutput(b.plug(b.add("1 KHz Tone", top), "Signal Out"), top);
  return b.bytes();
}

std::unique_ptr<vst2::Host> Instance(const Bytes& patch) {
  return std::make_unique<vst2::Host>([&patch](vst2::HostCallback cb) {
    px::EffectOptions o;
    o.patch = patch;
    return px::CreateEffect(cb, &o);
  });
}

void Play(vst2::Host& h) {
  h.start(44100, 512);
  h.sendMidi(0, 0x90, 60, 100);
  h.process(512);
}

void PerInstance(benchmark::State& state, Bytes (*patch)()) {
  constexpr int kInstances = 16;
  const Bytes bytes = patch();
  Play(*Instance(bytes));  // process-wide tables and the registry's first use are not an instance's
  double bytesEach = 0;
  for (auto _ : state) {
    const double before = BytesInUse();
    std::vector<std::unique_ptr<vst2::Host>> hosts;
    for (int i = 0; i < kInstances; ++i) {
      hosts.push_back(Instance(bytes));
      Play(*hosts.back());
    }
    bytesEach = (BytesInUse() - before) / kInstances;
  }
  state.counters["bytes_per_instance"] = bytesEach;
}
BENCHMARK_CAPTURE(PerInstance, instrument, Instrument)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PerInstance, effect, Effect)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PerInstance, bare, Bare)->Iterations(3)->Unit(benchmark::kMillisecond);

// The library copied beside a patch, as px export makes it; loaded, played and unloaded each iteration.
void LoadUnloadCycle(benchmark::State& state) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path lib = self.parent_path().parent_path() / "patchoria.so";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("px-memory-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(lib, dir / "Cycle.so", std::filesystem::copy_options::overwrite_existing);
  const Bytes patch = Instrument();
  std::ofstream(dir / "Cycle.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(patch.data()), static_cast<std::streamsize>(patch.size()));
  const std::string path = (dir / "Cycle.so").string();
  auto cycle = [&] {
    vst2::Host h(path);
    if (!h.loaded()) throw std::runtime_error(h.error());
    Play(h);
  };
  for (int i = 0; i < 3; ++i) cycle();
  const double before = BytesInUse();
  long cycles = 0;
  for (auto _ : state) {
    cycle();
    ++cycles;
  }
  state.counters["bytes_per_cycle"] = (BytesInUse() - before) / static_cast<double>(cycles);
  std::filesystem::remove_all(dir);
}
BENCHMARK(LoadUnloadCycle)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
