/*
 * Builds the shared band-limited wavetables and pitch lookup, and runs two oscillators on them.
 * RecipeFor gives each wave's harmonics; PlanSet spaces tables about half an octave apart;
 * FillSetData and FillSetBounds store samples and per-table increment limits. ug_oscillator2 picks
 * a table from the phase increment, crossfades table changes over 20 samples and wraps its
 * generator in a sync crossfade. Suspend and Resume record the clock so that phase or noise jumps
 * over the time slept. ug_oscillator_pd bends the phase of one cosine table through breakpoint
 * curves, alternating between one or two waves on each cycle.
 */
#include "modules/oscillators.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/dsp_constants.h"
#include "engine/runtime_catalog.h"
#include "engine/shared_tables.h"
#include "engine/ug_container.h"

namespace px {

PX_REGISTER_RUNTIME(ug_oscillator2)
PX_REGISTER_RUNTIME(ug_oscillator_pd)

namespace osc {
namespace {

struct Harmonic {
  double number;
  double amplitude;
};

// smooth turns on the harmonic window in FillSetData, cosinePhase picks a cosine rather than sine
// basis, and name keys the shared tables.
struct Recipe {
  std::vector<Harmonic> harmonics;
  bool smooth;
  bool cosinePhase;
  const char* name;
};

// Saw uses 256 harmonics at -1/h; triangle uses odd harmonics to 255 at 1/h² in cosine phase.
// After scaling, the saw fundamental is -0.32 and the triangle fundamental 0.405.
Recipe RecipeFor(WaveKind kind) {
  Recipe r{{}, false, false, ""};
  double scale = 1.0;
  switch (kind) {
    case WaveKind::kSine:
    case WaveKind::kCosine:
      r.harmonics.push_back({1.0, 1.0});
      r.smooth = true;
      r.cosinePhase = kind == WaveKind::kCosine;
      r.name = kind == WaveKind::kSine ? "osc wave sine" : "osc wave cosine";
      break;
    case WaveKind::kSawSmooth:
    case WaveKind::kSawPlain:
      for (int h = 1; h <= 256; ++h) r.harmonics.push_back({static_cast<double>(h), -1.0 / h});
      scale = 0.64;
      r.smooth = kind == WaveKind::kSawSmooth;
      r.name = r.smooth ? "osc wave saw smooth" : "osc wave saw plain";
      break;
    case WaveKind::kTriangle:
      for (int h = 1; h <= 255; h += 2)
        r.harmonics.push_back({static_cast<double>(h), 1.0 / (h * static_cast<double>(h))});
      scale = 0.81;
      r.cosinePhase = true;
      r.name = "osc wave triangle";
      break;
  }
  // Every waveform peaks at about 0.5 (5 V).
  for (Harmonic& h : r.harmonics) h.amplitude *= scale / 2.0;
  return r;
}

// The index of the highest harmonic of each table, in build order (fundamental only first). Consecutive
// tables are about half an octave apart.
int PlanSet(const std::vector<Harmonic>& h, int tops[kMaxTablesPerSet]) {
  const int n = static_cast<int>(h.size());
  int count = 0;
  int m = 0;
  for (;;) {
    tops[count++] = m;
    int c;
    if (m == n - 1) {
      c = m + 1;
    } else {
      const double limit = std::sqrt(2.0) * h[static_cast<std::size_t>(m)].number;
      c = n - 1;
      for (int j = m + 1; j < n; ++j)
        if (h[static_cast<std::size_t>(j)].number >= limit) {
          c = j;
          break;
        }
    }
    // The last harmonic always gets a table of its own before the loop ends, unless
    // kMaxTablesPerSet cuts it short.
    if (c >= n || count == kMaxTablesPerSet) break;
    m = c;
  }
  return count;
}

// An increment of 2^31 is half a cycle per sample, so 2^31 / h is where harmonic h reaches
// Nyquist; the factor lowers that by two semitones. For the fundamental this is about 1.913e9.
std::uint32_t MaxIncrementFor(double harmonic) {
  return static_cast<std::uint32_t>(2147483648.0 / harmonic * std::pow(2.0, -1.0 / 6.0));
}

void FillSetData(const Recipe& r, float* data) {
  int tops[kMaxTablesPerSet];
  const int count = PlanSet(r.harmonics, tops);
  // One cycle of the basis function; harmonic h at point v reads entry (v * h) mod 512.
  double basis[kTablePoints];
  for (int i = 0; i < kTablePoints; ++i)
    basis[i] = r.cosinePhase ? std::cos(2.0 * kPi * i / kTablePoints) : std::sin(2.0 * kPi * i / kTablePoints);
  std::vector<double> amp;
  for (int b = 0; b < count; ++b) {
    const int m = tops[b];
    amp.assign(static_cast<std::size_t>(m) + 1, 0.0);
    for (int j = 0; j <= m; ++j) {
      const Harmonic& h = r.harmonics[static_cast<std::size_t>(j)];
      // Raised-cosine roll-off: weight 1.0 at the fundamental. With top index 1 on the saw,
      // harmonic 2 gets 0.54.
      const double window = r.smooth ? 0.54 + 0.46 * std::cos(kPi * (h.number - 1.0) / (m + 1)) : 1.0;
      amp[static_cast<std::size_t>(j)] = h.amplitude * window;
    }
    // Tables are stored reversed: index 0 holds the richest table, the last index the fundamental
    // only.
    float* t = data + static_cast<std::ptrdiff_t>(count - 1 - b) * kTableSize;
    for (int v = 0; v < kTableSize; ++v) {
      double sum = 0.0;
      for (int j = m; j >= 0; --j) {
        const long long k =
            static_cast<long long>(v) * static_cast<long long>(r.harmonics[static_cast<std::size_t>(j)].number);
        sum += basis[k % kTablePoints] * amp[static_cast<std::size_t>(j)];
      }
      t[v] = TableValue(sum);
    }
  }
}

// Each table gets three words: word 0 a lower increment bound, word 1 its own max increment, and
// word 2 the max of the next richer table.
void FillSetBounds(const Recipe& r, std::uint32_t* bounds) {
  int tops[kMaxTablesPerSet];
  const int count = PlanSet(r.harmonics, tops);
  for (int b = 0; b < count; ++b) {
    const int index = count - 1 - b;
    const std::uint32_t max = MaxIncrementFor(r.harmonics[static_cast<std::size_t>(tops[b])].number);
    bounds[3 * index] = 0;
    bounds[3 * index + 1] = max;
    bounds[3 * index + 2] = 0;
    if (b > 0) {
      // The table built before (one step poorer) hands over to this one.
      bounds[3 * (index + 1) + 2] = max;
      // The lower bound sits a semitone under the richer table's max. The gap between this bound
      // and the richer max is the hysteresis SelectTable relies on.
      bounds[3 * (index + 1)] = static_cast<std::uint32_t>(max * std::pow(2.0, -1.0 / 12.0));
    }
  }
  // The richest table is kept down to an increment of 0.
  bounds[0] = 0;
  bounds[2] = 0;
}

}  // namespace

// Maps each table index to a 32-bit phase increment for this sample rate; the +0.5 rounds, and
// increments past 32 bits saturate to 0xFFFFFFFF.
const std::uint32_t* PitchTable(double sampleRate) {
  const std::string name = SharedTables::RateName("osc pitch lookup", sampleRate);
  const int* t = SharedTables::GetInt(name, kTableSize, [sampleRate](int* d) {
    for (int k = 0; k < kTableSize; ++k) {
      const double v = std::pow(2.0, (k * 0.0001953125 + 0.8) * 10.0 - 5.0) * 440.0 * 4294967296.0 / sampleRate + 0.5;
      const std::uint32_t u = v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
      d[k] = static_cast<int>(u);
    }
  });
  // The shared store holds ints; the bits are read back as unsigned increments.
  return reinterpret_cast<const std::uint32_t*>(t);
}

// The recipe and plan are rebuilt on every call. Data and bounds are looked up under the recipe's
// name and that name plus " bounds"; the fill lambdas produce their contents.
WaveSet GetWaveSet(WaveKind kind) {
  const Recipe r = RecipeFor(kind);
  int tops[kMaxTablesPerSet];
  const int count = PlanSet(r.harmonics, tops);
  WaveSet s;
  s.count = count;
  s.data = SharedTables::GetFloat(r.name, static_cast<std::size_t>(count) * kTableSize,
                                  [&r](float* d) { FillSetData(r, d); });
  const int* b = SharedTables::GetInt(std::string(r.name) + " bounds", static_cast<std::size_t>(count) * 3,
                                      [&r](int* d) { FillSetBounds(r, reinterpret_cast<std::uint32_t*>(d)); });
  s.bounds = reinterpret_cast<const std::uint32_t*>(b);
  return s;
}

const float* SilentTable() { return SharedTables::GetFloat("osc wave silent", kTableSize, nullptr); }

// Jumps the generator x -> kNoiseMultiplier·x + kNoiseIncrement forward by steps in log2(steps)
// rounds, all in wrapping 32-bit arithmetic. For 3 steps, bit 1 applies one step, then the squared
// pair applies two more.
std::uint32_t AdvanceNoise(std::uint32_t s, std::uint32_t steps) {
  // The step x -> a x + c composed with itself by squaring: (a, c) -> (a a, a c + c).
  std::uint32_t a = kNoiseMultiplier, c = kNoiseIncrement;
  for (; steps; steps >>= 1) {
    if (steps & 1) s = a * s + c;
    c = a * c + c;
    a *= a;
  }
  return s;
}

std::uint32_t FundamentalMaxIncrement() { return MaxIncrementFor(1.0); }

}  // namespace osc

// ---------------------------------------------------------------------------------------------
// ug_oscillator2

void ug_oscillator2::ListInterface(InterfaceList& l) {
  l.add(&pitch, DR_IN, DT_AUDIO, "Pitch", "5", "100, 0, 10, 0", IO_AUTO_SET, "1 Volt per Octave, 5V = Middle A");
  l.add(&pulseWidth, DR_IN, DT_AUDIO, "Pulse Width", "5", "", IO_AUTO_SET,
        "Width of rectangular pulse. -10 to 10 Volts = 0 to 100%");
  l.add(&waveform, DR_IN, DT_ENUM, "Waveform", "1", "Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise",
        IO_AUTO_SET, "Selects different wave shapes");
  l.add(&out, DR_OUT, DT_AUDIO, "Audio Out", "0", "", 0, "");
  l.add(&sync, DR_IN, DT_AUDIO, "Sync", "0", "100, 0, 5, -5", IO_AUTO_SET,
        "Syncs this Oscillator to an external signal, usually another oscillator to produce a gnarly sound.");
  l.add(&phaseMod, DR_IN, DT_AUDIO, "Phase Mod", "0", "100, 0, 10, 0", IO_AUTO_SET,
        "Varies the phase (-5 to +5 Volts), used for yamaha style frequency modulation.  Don't work on Pulse "
        "waveform.");
  l.add(&freqScale, DR_PARAMETER, DT_ENUM, "Freq Scale", "0", "1 Volt/Octave, 1 Volt/kHz ", 0,
        "Switches between 1 Volt per Octave or 1 Volt per kHz response.");
  l.add(&pmDepth, DR_IN, DT_AUDIO, "PM Depth", "5", "100, 0, 20, 0", IO_AUTO_SET,
        "Varies the phase modulation depth (0 to 20 Volts)");
  l.add(&smooth, DR_PARAMETER, DT_BOOL, "Smooth Peaks (Gibbs Effect)", "1", "", 0,
        "Improves the Wave Appearance by rolling off upper harmonics, reduces wave 'brightness' though.");
}

// The tables are fetched before the base Open, and SelectWaveSet comes after it because it reads
// pitch at the block position. LoadInitialInputs is scheduled at the current clock so the first
// phase-mod delta and sync edge compare against real input values.
void ug_oscillator2::Open() {
  sampleRate_ = SampleRate();
  pitchTable_ = osc::PitchTable(sampleRate_);
  sineSet_ = osc::GetWaveSet(osc::WaveKind::kSine);
  sawSmooth_ = osc::GetWaveSet(osc::WaveKind::kSawSmooth);
  sawPlain_ = osc::GetWaveSet(osc::WaveKind::kSawPlain);
  triangleSet_ = osc::GetWaveSet(osc::WaveKind::kTriangle);
  silent_ = osc::SilentTable();
  noise = NoiseSeed();
  ug_base::Open();
  SelectWaveSet();
  GetPlug(kAudioOut)->TransmitState(clock, ST_RUN);
  RunFunctionAt(clock, &ug_oscillator2::LoadInitialInputs);
  SelectGenerator();
}

// The clock is recorded only on the change into suspension, so a repeated Suspend does not move
// the mark.
void ug_oscillator2::Suspend() {
  const bool was = flags & UGF_SUSPENDED;
  ug_base::Suspend();
  if (!was && (flags & UGF_SUSPENDED)) suspendedAt = clock;
}

void ug_oscillator2::Resume() {
  if (!(flags & UGF_SUSPENDED)) return;
  ug_base::Resume();
  // Unsigned subtraction gives the right span even across a clock wrap.
  const std::uint32_t slept = clock - suspendedAt;
  const int shape = Shape();
  if (shape == kWhiteNoise) {
    noise = osc::AdvanceNoise(noise, slept);
  } else if (shape == kPinkNoise) {
    // The filters forget all but the last few thousand samples (the slowest keeps 0.997^n): only those
    // are run, the noise before them is jumped over.
    const std::uint32_t run = slept < kPinkMemory ? slept : kPinkMemory;
    noise = osc::AdvanceNoise(noise, slept - run);
    PinkNoiseInto(nullptr, run);
  } else {
    // The pitch source sleeps with the voice: its last value held all along.
    const std::uint32_t step = GetPlug(kPitch)->state == ST_RUN ? lastStep : inc;
    phase = osc::AdvancePhase(phase, step, slept).phase;
  }
}

// Each oscillator draws its own noise; the seed follows the module's place in the graph, so a patch
// renders the same noise every time while two noise sources (or two voices) stay uncorrelated.
std::uint32_t ug_oscillator2::NoiseSeed() const {
  std::uint32_t h = 0x9E3779B9u;
  // Walks up the containers, mixing at each level the module's index in its voice's module list
  // and that voice number. A voice number out of range counts as voice 0.
  for (const ug_base* m = this; m && m->parentContainer; m = m->parentContainer) {
    const ug_container* box = m->parentContainer;
    const std::size_t v = m->voice > 0 && static_cast<std::size_t>(m->voice) < box->voices.size()
                              ? static_cast<std::size_t>(m->voice)
                              : 0;
    const auto& mods = box->voices[v]->modules;
    const auto it = std::find(mods.begin(), mods.end(), m);
    // A module not found in the list mixes in the list's size.
    const std::uint32_t index = static_cast<std::uint32_t>(it - mods.begin());
    h ^= index + 0x7F4A7C15u * (static_cast<std::uint32_t>(v) + 1);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
  }
  return h;
}

void ug_oscillator2::LoadInitialInputs() {
  const int pos = BlockPos();
  previousPM = phaseMod[pos];
  syncLow = sync[pos] <= 0.0f;
}

// Saw, ramp and pulse share the saw set: the ramp negates it and the pulse subtracts a shifted
// copy. Noise shapes get an empty set and a zero increment.
void ug_oscillator2::SelectWaveSet() {
  switch (Shape()) {
    case kSine:
      set = sineSet_;
      break;
    case kTriangle:
      set = triangleSet_;
      break;
    case kSaw:
    case kRamp:
    case kPulse:
      set = smooth ? sawSmooth_ : sawPlain_;
      break;
    default:
      set = osc::WaveSet{};
      inc = 0;
      return;
  }
  tableInUse = targetTable = 0;
  tableData = set.Table(0);
  // With low above high no increment fits the current range, so SelectTable has to choose. It
  // still waits while a table fade is running.
  low = 1;  // an empty range: the next selection always runs
  high = 0;
  inc = IncrementFor(pitch[BlockPos()]);
  SelectTable(inc);
}

void ug_oscillator2::OnPlugStateChange(std::uint32_t, UConnection* c, int state) {
  UPlug* p = c->destination;
  if (p == GetPlug(kPitch) || p == GetPlug(kFreqScale)) {
    // Only when pitch stops streaming is its held value turned into the fixed increment; a
    // streaming pitch is read per sample in Generate.
    if (state < ST_RUN && Shape() < kWhiteNoise) {
      inc = IncrementFor(pitch[BlockPos()]);
      SelectTable(inc);
    }
  } else if (p == GetPlug(kWaveform) || p == GetPlug(kSmooth)) {
    SelectWaveSet();
  }
  SelectGenerator();
}

// A new table is chosen only when no fade is running, the increment has left [low, high] and the
// set has tables. An increment above even the fundamental-only table's max targets table -1, held
// until the increment drops to the fundamental's max. Otherwise the search moves to richer tables
// while the richer one's max still exceeds the increment.
void ug_oscillator2::SelectTable(std::uint32_t a) {
  if (tableFadeCount <= 0 && !(low <= a && a <= high) && set.count > 0) {
    const int last = set.count - 1;
    int t;
    if (set.MaxIncrement(last) < a) {
      t = -1;
      low = osc::FundamentalMaxIncrement();
      high = 0xFFFFFFFFu;
    } else {
      t = last;
      while (t > 0 && set.RicherMax(t) > a) --t;
      low = set.LowBound(t);
      high = set.MaxIncrement(t);
    }
    targetTable = t;
    // The change is not immediate: SelectGenerator installs TableCrossfade, which switches
    // tableInUse when the fade is done.
    tableFadeCount = kTableFadeSamples;
    SelectGenerator();
  }
  // Runs on every call, so tableData always follows tableInUse.
  tableData = TableDataOf(tableInUse);
}

// NaN becomes 0 and the width is clamped to ±0.99. The offset is (1 - c)·2^31: 0 gives half a
// cycle, and -0.99 gives about 4.27e9, still within 32 bits.
std::uint32_t ug_oscillator2::PulseOffsetFor(float w) {
  if (w != w) w = 0.0f;
  const float c = w > -0.99f ? (w < 0.99f ? w : 0.99f) : -0.99f;
  return static_cast<std::uint32_t>((1.0 - static_cast<double>(c)) * 2147483648.0);
}

void ug_oscillator2::SelectGenerator() {
  const int shape = Shape();
  if (shape == kWhiteNoise) {
    SetProcessFunction(&ug_oscillator2::WhiteNoise);
    return;
  }
  if (shape == kPinkNoise) {
    SetProcessFunction(&ug_oscillator2::PinkNoise);
    return;
  }
  const bool pitchRuns = GetPlug(kPitch)->state == ST_RUN;
  const bool pmRuns = GetPlug(kPhaseMod)->state == ST_RUN;
  const bool widthRuns = GetPlug(kPulseWidth)->state == ST_RUN;
  // A non-streaming width is read once here; a streaming width is read per sample by Generate<...,
  // 3>.
  if (shape == kPulse && !widthRuns) pulseOffset = PulseOffsetFor(pulseWidth[BlockPos()]);
  using G = ug_oscillator2;
  ProcessFn v;
  if (shape == kPulse) {
    // The pulse is a difference of two phases: phase modulation does not apply to it.
    if (pitchRuns)
      v = static_cast<ProcessFn>(widthRuns ? &G::Generate<true, false, 3> : &G::Generate<true, false, 2>);
    else
      v = static_cast<ProcessFn>(widthRuns ? &G::Generate<false, false, 3> : &G::Generate<false, false, 2>);
  } else {
    const bool negate = shape == kRamp;
    if (pitchRuns) {
      if (pmRuns)
        v = static_cast<ProcessFn>(negate ? &G::Generate<true, true, 1> : &G::Generate<true, true, 0>);
      else
        v = static_cast<ProcessFn>(negate ? &G::Generate<true, false, 1> : &G::Generate<true, false, 0>);
    } else {
      if (pmRuns)
        v = static_cast<ProcessFn>(negate ? &G::Generate<false, true, 1> : &G::Generate<false, true, 0>);
      else
        v = static_cast<ProcessFn>(negate ? &G::Generate<false, false, 1> : &G::Generate<false, false, 0>);
    }
  }
  // generator_ keeps the plain generator for TableCrossfade to call. inner_ is what SyncWrapper
  // calls, and becomes the crossfade when one runs.
  generator_ = inner_ = v;
  const ProcessFn faded = tableFadeCount > 0 ? static_cast<ProcessFn>(&G::TableCrossfade) : v;
  // SyncWrapper stays installed while the sync plug is not stopped or a sync fade is still
  // running.
  if (GetPlug(kSync)->state == ST_STOP && syncFadeCount <= 0) {
    SetProcessFunction(faded);
  } else {
    inner_ = faded;
    SetProcessFunction(&G::SyncWrapper);
  }
}

// Phase-modulation step: the change of the modulator times the depth, in half cycles, wrapped to 32 bits.
static inline std::uint32_t PhaseModStep(float delta, float depth) {
  // Example: a modulator change of 0.1 at depth 0.5 gives 0.05·2^31, about 1.07e8, or 2.5% of a
  // cycle. The clamp keeps the int64 conversion defined; the cast to 32 bits then wraps.
  float v = delta * depth * 2147483648.0f;
  v = std::fmax(std::fmin(v, 9.0e18f), -9.0e18f);
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
}

// kShape: 0 plain, 1 negated (ramp), 2 pulse with a fixed offset, 3 pulse with a per-sample offset.
template <bool kPitchRuns, bool kPhaseModRuns, int kShape>
void ug_oscillator2::Generate(int offset, int n) {
  std::uint32_t a = inc;
  if constexpr (kPitchRuns) {
    // The table is chosen from the block's first pitch sample and kept for the whole call.
    a = IncrementFor(pitch[offset]);
    SelectTable(a);
  }
  const float* t = tableData;
  float* o = out + offset;
  std::uint32_t ph = phase;
  float prev = previousPM;
  [[maybe_unused]] std::uint32_t last = lastStep;
  for (int i = 0; i < n; ++i) {
    float v;
    if constexpr (kShape == 2) {
      // Two saws a pulse offset apart; an offset of 2^31 gives equal high and low halves.
      v = osc::Lookup(t, ph) - osc::Lookup(t, ph - pulseOffset);
    } else if constexpr (kShape == 3) {
      v = osc::Lookup(t, ph) - osc::Lookup(t, ph - PulseOffsetFor(pulseWidth[offset + i]));
    } else {
      v = osc::Lookup(t, ph);
      if constexpr (kShape == 1) v = -v;
    }
    o[i] = v;
    std::uint32_t step = a;
    if constexpr (kPitchRuns) {
      // The first sample's increment was already computed for table selection.
      if (i > 0) step = IncrementFor(pitch[offset + i]);
    }
    if constexpr (kPhaseModRuns) {
      const float pm = phaseMod[offset + i];
      step += PhaseModStep(prev - pm, pmDepth[offset + i]);
      prev = pm;
    }
    ph += step;
    // The last step is kept for Resume to advance phase over a sleep.
    if constexpr (kPitchRuns) last = step;
  }
  phase = ph;
  if constexpr (kPitchRuns) lastStep = last;
  if constexpr (kPhaseModRuns) previousPM = prev;
}

void ug_oscillator2::WhiteNoise(int offset, int n) {
  float* o = out + offset;
  std::uint32_t s = noise;
  for (int i = 0; i < n; ++i) {
    s = osc::NextNoise(s);
    // The exponent of 1.0 with 23 random mantissa bits gives a float in [1, 2), so the output lies
    // in [-0.5, 0.5).
    const std::uint32_t bits = 0x3F800000u | (s & 0x7FFFFFu);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    o[i] = f - 1.5f;
  }
  noise = s;
}

// Pink noise: white noise through six one-pole filters, summed. Writes n samples to o, or only runs the
// filters when o is null.
void ug_oscillator2::PinkNoiseInto(float* o, std::uint32_t n) {
  std::uint32_t s = noise;
  float b0 = pink[0], b1 = pink[1], b2 = pink[2], b3 = pink[3], b4 = pink[4], b5 = pink[5];
  for (std::uint32_t i = 0; i < n; ++i) {
    s = osc::NextNoise(s);
    const std::uint32_t bits = 0x3F800000u | (s & 0x7FFFFFu);
    float w;
    std::memcpy(&w, &bits, sizeof w);
    w -= 1.5f;
    b0 = 0.997f * b0 + 0.029591f * w;
    b1 = 0.985f * b1 + 0.032534f * w;
    b2 = 0.95f * b2 + 0.048056f * w;
    b3 = 0.85f * b3 + 0.090579f * w;
    b4 = 0.62f * b4 + 0.10899f * w;
    b5 = 0.25f * b5 + 0.255784f * w;
    if (o) o[i] = b0 + b1 + b2 + b3 + b4 + b5;
  }
  pink[0] = b0, pink[1] = b1, pink[2] = b2, pink[3] = b3, pink[4] = b4, pink[5] = b5;
  noise = s;
}

void ug_oscillator2::PinkNoise(int offset, int n) { PinkNoiseInto(out + offset, static_cast<std::uint32_t>(n)); }

// A table change is blended over 20 samples: the span is rendered from the old table and again from
// the new one, and the two are mixed.
void ug_oscillator2::TableCrossfade(int offset, int n) {
  const int k = std::min(n, tableFadeCount);
  float* o = out + offset;
  // Phase and the phase-mod history are restored between the two renders so both start from the
  // same point.
  const std::uint32_t savedPhase = phase;
  const float savedPM = previousPM;
  (this->*generator_)(offset, k);
  float old[kTableFadeSamples];
  std::copy(o, o + k, old);
  phase = savedPhase;
  previousPM = savedPM;
  const int oldTable = tableInUse;
  tableInUse = targetTable;
  tableData = TableDataOf(tableInUse);
  (this->*generator_)(offset, k);
  // x is the old table's weight. With 20 samples left it falls by 1/21 each sample, from about
  // 0.952 down to about 0.048.
  float x = static_cast<float>(tableFadeCount) * 0.05f;
  for (int i = 0; i < k; ++i) {
    x -= 1.0f / 21.0f;
    o[i] = (1.0f - x) * o[i] + x * old[i];
  }
  tableFadeCount -= k;
  if (tableFadeCount > 0) {
    // The fade goes on in the next call, which starts again from the old table.
    tableInUse = oldTable;
    tableData = TableDataOf(oldTable);
    return;
  }
  // The rest of the block is rendered from the new table. Table selection was frozen during the
  // fade, so it is rerun with the current pitch, and SelectGenerator then drops the crossfade.
  if (n > k) (this->*generator_)(offset + k, n - k);
  SelectTable(GetPlug(kPitch)->state == ST_RUN ? IncrementFor(pitch[offset + n - 1]) : inc);
  SelectGenerator();
}

// The block is split at every sync level change; only rising edges reset the phase, and falling
// edges just update syncLow.
void ug_oscillator2::SyncWrapper(int offset, int n) {
  const float* s = sync + offset;
  int start = 0;
  for (int i = 0; i < n; ++i) {
    const bool isLow = s[i] <= 0.0f;
    if (isLow == syncLow) continue;
    if (i > start) RenderSynced(offset + start, i - start);
    start = i;
    syncLow = isLow;
    if (!isLow) {
      // Rising edge: restart at the waveform's upward zero crossing.
      const int shape = Shape();
      const std::uint32_t reset = shape == kSine ? 0u : shape == kTriangle ? 0xC0000001u : 0x7FFFFFFFu;
      // Adding this offset back gives the phase the waveform would have had without the reset, so
      // RenderSynced can continue the old waveform.
      syncPhaseOffset = phase - reset;
      phase = reset;
      syncFadeCount = kSyncFadeSamples;
    }
  }
  if (n > start) RenderSynced(offset + start, n - start);
  // Once sync has stopped and the fade is over, the plain generator is restored.
  if (syncFadeCount <= 0 && GetPlug(kSync)->state == ST_STOP) SelectGenerator();
}

// Renders through the sync crossfade while it runs: the old waveform continues from its own phase and
// fades out over 4 samples.
void ug_oscillator2::RenderSynced(int offset, int n) {
  if (syncFadeCount <= 0) {
    (this->*inner_)(offset, n);
    return;
  }
  const int k = std::min(n, syncFadeCount);
  float* o = out + offset;
  const std::uint32_t savedPhase = phase;
  const float savedPM = previousPM;
  // The old waveform is rendered first at its continued phase and saved; then the reset phase is
  // rendered over it.
  phase = savedPhase + syncPhaseOffset;
  (this->*inner_)(offset, k);
  float old[kSyncFadeSamples];
  std::copy(o, o + k, old);
  phase = savedPhase;
  previousPM = savedPM;
  (this->*inner_)(offset, k);
  // With 4 samples left, the old waveform's weight steps 0.8, 0.6, 0.4, 0.2.
  float x = static_cast<float>(syncFadeCount) * 0.25f;
  for (int i = 0; i < k; ++i) {
    x -= 0.2f;
    o[i] = (1.0f - x) * o[i] + x * old[i];
  }
  syncFadeCount -= k;
  if (n > k) (this->*inner_)(offset + k, n - k);
}

// ---------------------------------------------------------------------------------------------
// ug_oscillator_pd

namespace {

struct WaveShape {
  bool resonant;
  int count;
  ug_oscillator_pd::Point points[6];
};

// Breakpoints (position, value, depth slope) of the eight phase-distortion waves.
// clang-format off
const WaveShape kPdWaves[8] = {
    {false, 3, {{0, 0, 0}, {0.5f, 0.5f, -0.5f}, {1, 1, 0}}},                                         // Saw
    {false, 6, {{0, 0, 0}, {0, 0, 0.25f}, {0.5f, 0.5f, -0.25f}, {0.5f, 0.5f, 0.25f}, {1, 1, -0.25f},
                {1, 1, 0}}},                                                                          // Square
    {false, 4, {{0, 0, 0}, {0, 0, 0.5f}, {1, 1, -0.5f}, {1, 1, 0}}},                                  // Pulse
    {false, 3, {{0, 0, 0}, {0.5f, 1, -0.5f}, {1, 2, 0}}},                                             // Dbl Sine
    {false, 4, {{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, -0.5f}, {1, 1, 0}}},                               // Saw-Pulse
    {true, 2, {{0, 0, 1}, {1, 1, 0}}},                                                                // Reso1
    {true, 3, {{0, 0, 0}, {0.5f, 0.5f, 1}, {1, 1, 0}}},                                               // Reso2
    {true, 3, {{0, 0, 1}, {0.5f, 0.5f, 1}, {1, 1, 0}}},                                               // Reso3
};
// clang-format on

}  // namespace

void ug_oscillator_pd::ListInterface(InterfaceList& l) {
  l.add(&pitch, DR_IN, DT_AUDIO, "Pitch", "5", "100, 0, 10, 0", IO_AUTO_SET, "1 Volt per Octave, 5V = Middle A");
  l.add(&depth, DR_IN, DT_AUDIO, "Modulation Depth", "5", "", IO_AUTO_SET,
        "Controls Waveshape distortion. 0 to 10 Volts = 0 to 100%");
  l.add(&out, DR_OUT, DT_AUDIO, "Audio Out", "0", "", 0, "");
  l.add(&wave1, DR_IN, DT_ENUM, "Wave1", "0", "Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3", IO_AUTO_SET,
        "Selects different wave shapes");
  l.add(&wave2, DR_IN, DT_ENUM, "Wave2", "0", "None=-1,Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3",
        IO_AUTO_SET, "Selects different wave shapes");
  l.add(&freqScale, DR_PARAMETER, DT_ENUM, "Freq Scale", "0", "1 Volt/Octave, 1 Volt/kHz ", 0,
        "Switches between 1 Volt per Octave or 1 Volt per kHz response.");
}

// Only the richest cosine table is used; above its max increment the oscillator is silent. The DC
// tracker coefficient is 2·sin(7π/rate), about 9.16e-4 at 48000 Hz.
void ug_oscillator_pd::Open() {
  sampleRate_ = SampleRate();
  pitchTable_ = osc::PitchTable(sampleRate_);
  const osc::WaveSet cosineSet = osc::GetWaveSet(osc::WaveKind::kCosine);
  cosine_ = cosineSet.Table(0);
  cosineMax_ = cosineSet.MaxIncrement(0);
  ug_base::Open();
  inc = 0;
  BuildCurves();
  dcCoefficient = static_cast<float>(2.0 * std::sin(7.0 * kPi / sampleRate_));
  GetPlug(kAudioOut)->TransmitState(clock, ST_RUN);
  ChooseVariant();
}

void ug_oscillator_pd::Suspend() {
  const bool was = flags & UGF_SUSPENDED;
  ug_base::Suspend();
  if (!was && (flags & UGF_SUSPENDED)) suspendedAt = clock;
}

void ug_oscillator_pd::Resume() {
  if (!(flags & UGF_SUSPENDED)) return;
  ug_base::Resume();
  const std::uint32_t step = GetPlug(kPitch)->state == ST_RUN ? lastStep : inc;
  // Silence does not move the phase, so a silent oscillator resumes where it stopped.
  if (step > cosineMax_) return;  // silent: the phase stands still
  const osc::PhaseAdvance a = osc::AdvancePhase(phase, step, clock - suspendedAt);
  phase = a.phase;
  if (a.wraps == 0) return;
  // Each new cycle plays the next slot's wave: with a second wave the slots alternate.
  if (slotStart[1] != 0 && a.wraps % 2 == 1) slot = slot == 0 ? 1 : 0;
  point = slotStart[slot];
  resonant = slotResonant[slot];
}

// Points past kMaxPoints are dropped; the return value is the wave's resonant flag.
bool ug_oscillator_pd::AddWave(int wave) {
  const WaveShape& w = kPdWaves[wave];
  for (int i = 0; i < w.count && pointCount < kMaxPoints; ++i) points[pointCount++] = w.points[i];
  return w.resonant;
}

// Slot 0 starts at point 0. A second wave's slot 1 starts after the first wave's points, and
// slotStart[2] = 0 sends Generate back to slot 0. With no second wave, slotStart[1] = 0 means
// every cycle replays slot 0.
void ug_oscillator_pd::BuildCurves() {
  // Unknown wave numbers (from a damaged patch) fall back to the defaults.
  const int w1 = wave1 >= 0 && wave1 <= 7 ? wave1 : 0;
  const int w2 = wave2 >= 0 && wave2 <= 7 ? wave2 : -1;
  pointCount = 0;
  slotStart[0] = 0;
  slotResonant[0] = AddWave(w1);
  if (w2 >= 0) {
    slotStart[1] = pointCount;
    slotResonant[1] = AddWave(w2);
    slotStart[2] = 0;
  } else {
    slotStart[1] = 0;
    slotResonant[1] = false;
  }
  slot = 0;
  point = 0;
  resonant = slotResonant[0];
}

void ug_oscillator_pd::OnPlugStateChange(std::uint32_t, UConnection* c, int state) {
  UPlug* p = c->destination;
  if (p == GetPlug(kPitch) || p == GetPlug(kFreqScale)) {
    if (state < ST_RUN) inc = IncrementFor(pitch[BlockPos()]);
  } else if (p == GetPlug(kWave1) || p == GetPlug(kWave2)) {
    BuildCurves();
  }
  ChooseVariant();
}

void ug_oscillator_pd::ChooseVariant() {
  // A streaming pitch checks the silence limit inside Generate on each call; a held pitch is
  // checked here once.
  if (GetPlug(kPitch)->state == ST_RUN)
    SetProcessFunction(&ug_oscillator_pd::Generate<true>);
  else if (inc > cosineMax_)
    SetProcessFunction(&ug_oscillator_pd::Silence);
  else
    SetProcessFunction(&ug_oscillator_pd::Generate<false>);
}

void ug_oscillator_pd::Silence(int offset, int n) { std::fill(out + offset, out + offset + n, 0.0f); }

template <bool kPitchRuns>
void ug_oscillator_pd::Generate(int offset, int n) {
  std::uint32_t a = inc;
  if constexpr (kPitchRuns) {
    a = IncrementFor(pitch[offset]);
    if (a > cosineMax_) {
      Silence(offset, n);
      return;
    }
  }
  float* o = out + offset;
  const float* dep = depth + offset;
  std::uint32_t ph = phase;
  [[maybe_unused]] std::uint32_t last = lastStep;
  int j = point;
  for (int i = 0; i < n; ++i) {
    // The top 23 phase bits give t in [0, 1).
    const float t = static_cast<float>(ph >> 9) * (1.0f / 8388608.0f);
    float d = dep[i];
    // Depth is clamped to 0..0.97, and NaN becomes 0 because the first test fails.
    d = d > 0.0f ? (d < 0.97f ? d : 0.97f) : 0.0f;
    const float slope = resonant ? 0.0f : d;
    // A breakpoint's position is its a moved by depth times its c; resonant waves keep positions
    // fixed. Example, Saw at depth 0.97: the middle point moves to 0.5 - 0.485 = 0.015, so the
    // first half of the cosine is squeezed into 1.5% of the period.
    auto position = [&](int k) { return points[k].a + slope * points[k].c; };
    while (t >= position(j + 1)) ++j;
    while (t < position(j)) --j;
    const float p0 = position(j), p1 = position(j + 1);
    const float u = (t - p0) / (p1 - p0);
    float v;
    if (resonant) {
      v = points[j].c + (points[j + 1].c - points[j].c) * u;
      // The cosine runs 10d + 1 cycles per period: depth 0 gives 1 and 0.5 gives 6. The int64 step
      // lets the 32-bit cast wrap whole cycles.
      const double ramp = (10.0 * d + 1.0) * t * 4294967296.0;
      const float reading = osc::Lookup(cosine_, static_cast<std::uint32_t>(static_cast<std::int64_t>(ramp)));
      // The interpolated c is the envelope: at 0 the output holds 0.5, and at 1 it is the plain
      // cosine reading.
      v = 0.5f - 0.5f * v + v * reading;
    } else {
      v = points[j].y + (points[j + 1].y - points[j].y) * u;
      // The interpolated curve value is used as a phase in cycles: at depth 0 the Saw gives y = t,
      // a plain cosine.
      v = osc::Lookup(cosine_,
                      static_cast<std::uint32_t>(static_cast<std::int64_t>(static_cast<double>(v) * 4294967296.0)));
    }
    o[i] = v - dc;
    // dc follows v slowly, and subtracting it keeps the output centred.
    dc -= dcCoefficient * (dc - v);
    std::uint32_t step = a;
    if constexpr (kPitchRuns) {
      if (i > 0) step = IncrementFor(pitch[offset + i]);
    }
    const std::uint32_t before = ph;
    ph += step;
    if constexpr (kPitchRuns) last = step;
    // Unsigned overflow of the phase marks the start of a new cycle.
    if (ph < before) {
      // A new cycle plays the next slot's wave.
      ++slot;
      // Slots run 0, 1, 0, 1 with two waves; a zero start in slot 1 or 2 sends the sequence back
      // to slot 0.
      if (slot > 2 || slotStart[slot] == 0) slot = 0;
      j = slotStart[slot];
      resonant = slotResonant[slot];
    }
  }
  phase = ph;
  point = j;
  if constexpr (kPitchRuns) lastStep = last;
}

}  // namespace px
