// Oscillator cost per sample while running, per waveform and mode; and the aliasing left in the
// band-limited waveforms (worst non-harmonic component relative to the fundamental, 55 Hz to 5 kHz).
#include <cmath>
#include <vector>

#include "bench/bench_harness.h"
#include "modules/oscillators.h"
#include "tests/support/signal_measures.h"

using namespace pxbench;

namespace {

// `waveform` is sent as text to "Waveform". Each flag puts a streaming signal on one input; any
// input left unset keeps its default.
struct OscMode {
  int waveform;
  bool streamingPitch = false;
  bool phaseMod = false;
  bool sync = false;
  bool streamingWidth = false;
};

// The streaming inputs are connected before setDefaults, which skips connected inputs, so only
// unwired plugs get defaults.
void BM_Oscillator(benchmark::State& state, OscMode mode) {
  Engine e;
  px::ug_base* o = e.add("ug_oscillator2");
  e.set(o, "Waveform", std::to_string(mode.waveform));
  if (mode.streamingPitch)
    e.connect(e.signal([](std::uint32_t t) { return 0.5f + 0.05f * std::sin(static_cast<float>(t) * 1e-3f); }), "Out",
              o, "Pitch");
  if (mode.phaseMod)
    e.connect(e.signal([](std::uint32_t t) { return 0.2f * std::sin(static_cast<float>(t) * 0.0627f); }), "Out", o,
              "Phase Mod");
  // A square with a period of 147 samples, high for 73: about 300 Hz at 44.1 kHz.
  if (mode.sync) e.connect(e.signal([](std::uint32_t t) { return (t % 147) < 73 ? 0.5f : -0.5f; }), "Out", o, "Sync");
  if (mode.streamingWidth)
    e.connect(e.signal([](std::uint32_t t) { return 0.5f * std::sin(static_cast<float>(t) * 1e-3f); }), "Out", o,
              "Pulse Width");
  e.setDefaults(o);
  e.start();
  // 4800 samples (50 blocks of 96) run before timing starts.
  e.run(4800);
  TimeModule(state, o, e.subBlock());
}

void BM_PhaseDistortion(benchmark::State& state, bool streamingPitch, int wave1, int wave2) {
  Engine e;
  px::ug_base* o = e.add("ug_oscillator_pd");
  e.set(o, "Wave1", std::to_string(wave1));
  e.set(o, "Wave2", std::to_string(wave2));
  if (streamingPitch)
    e.connect(e.signal([](std::uint32_t t) { return 0.5f + 0.05f * std::sin(static_cast<float>(t) * 1e-3f); }), "Out",
              o, "Pitch");
  e.setDefaults(o);
  e.start();
  e.run(4800);
  TimeModule(state, o, e.subBlock());
}

// Volts run from 1.0 in steps of 0.173, giving 44 pitches. Each gets a fresh engine, and f0 = 440
// · 2^(volts − 5), so 1 V gives 27.5 Hz.
void BM_AliasLevel(benchmark::State& state, int waveform, bool smooth) {
  const double fs = 44100.0;
  double worst = -400, worstHz = 0;
  for (auto _ : state) {
    for (double volts = 1.0; volts <= 8.51; volts += 0.173) {  // 27.5 Hz to 5 kHz
      Engine e(fs);
      px::ug_base* o = e.add("ug_oscillator2");
      e.set(o, "Waveform", std::to_string(waveform));
      e.set(o, "Pitch", std::to_string(volts));
      e.set(o, "Smooth Peaks (Gibbs Effect)", smooth ? "1" : "0");
      e.setDefaults(o);
      e.start();
      // 960 samples are run and discarded before capture.
      e.run(960);
      std::vector<float> s;
      const int n = 1 << 15;
      auto* osc = static_cast<px::ug_oscillator2*>(o);
      // Each run(96) is one host block, after which `out` holds those 96 samples. It takes 342
      // chunks (32832 samples) to pass 2^15, and the resize trims the extra.
      while (static_cast<int>(s.size()) < n) {
        e.run(96);
        s.insert(s.end(), osc->out, osc->out + 96);
      }
      s.resize(static_cast<std::size_t>(n));
      const double f0 = 440.0 * std::pow(2.0, volts - 5.0);
      const double db = pxtest::WorstNonHarmonicDb(pxtest::Spectrum(s, 0, s.size()), f0, fs, s.size());
      // The worst level is kept together with the f0 it came from.
      if (db > worst) worst = db, worstHz = f0;
    }
  }
  state.counters["worst_alias_dB"] = worst;
  state.counters["at_Hz"] = worstHz;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Oscillator, sine, OscMode{0});
BENCHMARK_CAPTURE(BM_Oscillator, saw, OscMode{1});
BENCHMARK_CAPTURE(BM_Oscillator, ramp, OscMode{2});
BENCHMARK_CAPTURE(BM_Oscillator, triangle, OscMode{3});
BENCHMARK_CAPTURE(BM_Oscillator, pulse, OscMode{4});
// Positional flags: streamingPitch, phaseMod, sync, streamingWidth.
BENCHMARK_CAPTURE(BM_Oscillator, pulse_streaming_width, OscMode{4, false, false, false, true});
BENCHMARK_CAPTURE(BM_Oscillator, saw_streaming_pitch, OscMode{1, true});
BENCHMARK_CAPTURE(BM_Oscillator, sine_phase_mod, OscMode{0, false, true});
BENCHMARK_CAPTURE(BM_Oscillator, sine_streaming_pitch_phase_mod, OscMode{0, true, true});
BENCHMARK_CAPTURE(BM_Oscillator, saw_sync, OscMode{1, false, false, true});
BENCHMARK_CAPTURE(BM_Oscillator, white_noise, OscMode{5});
BENCHMARK_CAPTURE(BM_Oscillator, pink_noise, OscMode{6});
BENCHMARK_CAPTURE(BM_PhaseDistortion, saw_square, false, 0, 1);
BENCHMARK_CAPTURE(BM_PhaseDistortion, reso_streaming_pitch, true, 6, -1);
// One iteration is enough, since each one builds 44 engines and analyses them.
BENCHMARK_CAPTURE(BM_AliasLevel, saw, 1, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AliasLevel, saw_plain, 1, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AliasLevel, pulse, 4, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AliasLevel, triangle, 3, true)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
