// "Audio Out" recording 16 channels of float (eight stereo modules) in real time while every write to
// the disk takes 50 ms (a slow disk, simulated in the writer thread): the audio thread's time per host
// block stays far below the block's duration whatever the disk does, and nothing is lost. Also the
// cost of recording, per channel and sample, when the disk keeps up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "bench/bench_harness.h"
#include "engine/data_files.h"
#include "modules/file_writer.h"
#include "modules/wave_files.h"

using namespace px;

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
constexpr int kModules = 8;  // stereo: 16 channels

// The data folder of a bench run: a temporary folder.
class Host : public EngineHost {
 public:
  Host() {
    folder = (std::filesystem::temp_directory_path() / ("px-audio-out-" + std::to_string(::getpid()))).string() + "/";
    std::filesystem::create_directories(folder);
  }
  ~Host() override {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string DataWritePath(const std::string& name, const std::string& ext, std::string& why) override {
    return SafeWritePath(folder, name, ext, why);
  }
  std::string folder;
};

struct Recording {
  explicit Recording(double seconds) : e(kRate, kBlock) {
    e.master->host = &host;
    auto* left = e.signal([](std::uint32_t t) { return 0.5f * std::sin(0.01f * static_cast<float>(t)); });
    auto* right = e.signal([](std::uint32_t t) { return 0.25f * std::sin(0.013f * static_cast<float>(t)); });
    for (int m = 0; m < kModules; ++m) {
      auto* out = static_cast<ug_wave_out*>(e.add("ug_wave_out"));
      e.set(out, "Mode", "0");
      e.set(out, "Format", "1");
      e.set(out, "File Name", "take" + std::to_string(m));
      e.set(out, "Sample Time", std::to_string(seconds + 1));
      for (const char* p : {"Play Wavefile", "Report Stats"}) e.set(out, p, "0");
      e.connect(left, "Out", out, "Left (Mono)");
      e.connect(right, "Out", out, "Right");
      outs.push_back(out);
    }
    e.start();
  }
  std::uint64_t Dropped() const {
    std::uint64_t d = 0;
    for (auto* o : outs) d += o->DroppedBytes();
    return d;
  }
  Host host;
  pxbench::Engine e;
  std::vector<ug_wave_out*> outs;
};

// Real time: one host block every 5.8 ms; the writers sleep 50 ms before every 32 KB they write.
void AudioOut16ChannelsSlowDisk(benchmark::State& state) {
  constexpr double kSeconds = 5.0;
  BlockWriter::simulatedStallMicros = 50000;
  double worst = 0, total = 0;
  long blocks = 0;
  std::uint64_t dropped = 0;
  for (auto _ : state) {
    Recording r(kSeconds);
    const auto period = std::chrono::duration<double>(kBlock / kRate);
    const auto start = std::chrono::steady_clock::now();
    for (long b = 0; b < static_cast<long>(kSeconds * kRate / kBlock); ++b) {
      std::this_thread::sleep_until(start +
                                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * b));
      const auto t0 = std::chrono::steady_clock::now();
      r.e.run(kBlock);
      const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      worst = std::max(worst, spent);
      total += spent;
      ++blocks;
    }
    r.e.top->Close();
    dropped += r.Dropped();
  }
  BlockWriter::simulatedStallMicros = 0;
  state.counters["block_deadline_us"] = kBlock / kRate * 1e6;
  state.counters["worst_block_us"] = worst * 1e6;
  state.counters["mean_block_us"] = total / static_cast<double>(blocks) * 1e6;
  state.counters["dropped_bytes"] = static_cast<double>(dropped);
  state.counters["disk_wait_per_write_ms"] = 50;
}

// As fast as the engine goes, the disk keeping up: the audio thread's cost of recording.
void AudioOutRecordingCost(benchmark::State& state) {
  Recording r(600);
  constexpr int kSamples = kBlock * 16;
  for (auto _ : state) r.e.run(kSamples);
  state.counters["ns_per_channel_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSamples * 2 * kModules,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  r.e.top->Close();
}

}  // namespace

BENCHMARK(AudioOut16ChannelsSlowDisk)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AudioOutRecordingCost)->Unit(benchmark::kMicrosecond)->Iterations(100);

BENCHMARK_MAIN();
