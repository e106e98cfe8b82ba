/*
 * Implements six filter runtimes: a state-variable filter, a four-stage ladder, one-pole low and
 * high pass, a two-pole all-pass and a parametric equaliser. Coefficient curves shared between
 * modules come from SharedTables, and pitch-driven filters read them instead of computing
 * exponentials per sample while the pitch is a non-negative 1 V/octave value. Apart from the
 * all-pass, every filter runs through ug_filter_base: a signal change wakes it and schedules
 * SettleCheck, and once the signal stops and the state is close to it, fixed output values are
 * written and the module sleeps. Each filter supplies OnControlChange, ChooseRunning,
 * ResetNonFinite and TrySettle. Its process loops copy state into locals and store it back once
 * per call.
 */
#include "modules/filters.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/dsp_constants.h"
#include "engine/runtime_catalog.h"
#include "engine/shared_tables.h"
#include "modules/oscillators.h"

namespace px {

PX_REGISTER_RUNTIME(ug_filter_sv)
PX_REGISTER_RUNTIME(ug_filter_biquad)
PX_REGISTER_RUNTIME(ug_filter_1pole)
PX_REGISTER_RUNTIME(ug_filter_1pole_hp)
PX_REGISTER_RUNTIME(ug_filter_allpass)
PX_REGISTER_RUNTIME(ug_filter_eq_parametric)

namespace {

// Index 0 is 1 V/octave and index 1 is 1 V/kHz, matching the freqScale == 0 test in PitchHz and in
// every coefficient function.
constexpr const char* kFreqScaleList = "1 Volt/Octave, 1 Volt/kHz ";
constexpr const char* kFreqScaleHelp = "Switches between 1 Volt per Octave or 1 Volt per kHz response.";
constexpr const char* kPitchHelpOctave = "Controls the Filter's 'Cutoff'. 1 Volt per Octave";
constexpr const char* kPitchHelpSwitchable =
    "Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable";

// The frequency of table entry i: 440 Hz at 5 V, 512 entries per 10 V.
double EntryHz(int i) { return 440.0 * std::pow(2.0, 10.0 * i / 512.0 - 5.0); }

// Each of the osc::kTableSize entries is entry(i, fs) passed through osc::TableValue.
// Rate-dependent tables are named with SharedTables::RateName(…, fs). The rate-free ones use a
// fixed name and pass 0.0, which their lambdas ignore.
const float* FillTable(const std::string& name, double (*entry)(int, double), double fs) {
  return SharedTables::GetFloat(name, osc::kTableSize, [entry, fs](float* t) {
    for (int i = 0; i < osc::kTableSize; ++i) t[i] = osc::TableValue(entry(i, fs));
  });
}

// The narrowest band of the parametric equaliser.
constexpr double kMinBandwidthOctaves = 0.01;

// Ladder coefficients for a normalised cutoff fn = 2 hz / fs.
double MoogK(double fn) { return 3.6 * fn - 1.6 * fn * fn - 1.0; }
// The ladder's input gain compensation. At fn = 0, k = -1 and p = 0, giving about exp(1.386) ≈
// 4.0. At fn = 1, k = 1 and p = 1, giving exactly 1.
double MoogScale(double fn) {
  const double p = (MoogK(fn) + 1.0) * 0.5;
  return std::exp((1.0 - p) * 1.386249);
}

// Cutoff in Hz from a pitch sample: 1 V/octave (5 V = 440 Hz) or 1 V/kHz.
inline double PitchHz(float p, short freqScale) {
  // The sample is a tenth of the voltage. A sample of 0.5 (5 V) gives 440 · 2^0 = 440 Hz, and 0.6
  // gives 880 Hz. In 1 V/kHz mode a sample of 0.1 (1 V) gives 1000 Hz.
  return freqScale == 0 ? 440.0 * std::exp2(10.0 * static_cast<double>(p) - 5.0) : 10000.0 * static_cast<double>(p);
}

// Clamps a cutoff to [bottom, top]; a cutoff that is not a number takes the top.
inline double ClampHz(double hz, double bottom, double top) {
  // The negated test is true for NaN as well as for hz >= top. For example, ClampHz(NaN, 0, 22050)
  // returns 22050, and ClampHz(-3, 0, 22050) returns 0.
  if (!(hz < top)) return top;
  return hz > bottom ? hz : bottom;
}

}  // namespace

namespace filt {

// Holds 2π·hz/fs with hz capped at Nyquist, so the top entries hold π. Entry 256 (440 Hz) at 44100
// Hz is 2π·440/44100 ≈ 0.0627.
const float* SvCutoffTable(double fs) {
  return FillTable(
      SharedTables::RateName("ug_filter_sv Cutoff", fs),
      [](int i, double rate) { return 2.0 * kPi * std::min(EntryHz(i), rate * 0.5) / rate; }, fs);
}

// Rises from 0.78 at entry 0 to (6.5536 + 4.608 + 7.8)·0.1 ≈ 1.896 at entry 512. Limit reads it by
// resonance and never reaches the last entry.
const float* SvResonanceLimitTable() {
  return FillTable(
      "ug_filter_sv Resonance Limit", [](int i, double) { return (2.5e-5 * i * i + 0.009 * i + 7.8) * 0.1; }, 0.0);
}

// Rate-dependent, because fn = 2·hz/fs. Frequencies above Nyquist are capped so that fn stays at
// most 1.
const float* MoogScaleTable(double fs) {
  return FillTable(
      SharedTables::RateName("Moog LP Scale", fs),
      [](int i, double rate) { return MoogScale(2.0 * std::min(EntryHz(i), rate * 0.5) / rate); }, fs);
}

const float* MoogKpTable(double fs) {
  return FillTable(
      SharedTables::RateName("Moog LP kp", fs),
      [](int i, double rate) { return MoogK(2.0 * std::min(EntryHz(i), rate * 0.5) / rate); }, fs);
}

// The pole a of s = x + a(s − x). The cutoff is capped at 0.495·fs so that a stays above
// exp(−π·0.99). For 440 Hz at 44100 Hz, a ≈ exp(−0.0627) ≈ 0.939.
const float* OnePoleTable(double fs) {
  return FillTable(
      SharedTables::RateName("1 pole l", fs),
      [](int i, double rate) { return std::exp(-2.0 * kPi * std::min(EntryHz(i), 0.495 * rate) / rate); }, fs);
}

// Entry i holds exp(−2π·i/512), the closed form exp(−2π·d·m) used by the all-pass's analytic
// branch at d·m = i/512.
const float* AllPassATable() {
  return FillTable(
      "ug_filter_allpass A", [](int i, double) { return std::exp(-2.0 * kPi * i / 512.0); }, 0.0);
}

// Entry i holds 2·cos(2π·i/512), the cosine factor of the all-pass's c1 at d = i/512.
const float* AllPassBTable() {
  return FillTable(
      "ug_filter_allpass B", [](int i, double) { return 2.0 * std::cos(2.0 * kPi * i / 512.0); }, 0.0);
}

}  // namespace filt

// ---------------------------------------------------------------------------------------------
// Settling

void ug_filter_base::OpenFilter(std::initializer_list<int> outputPlugs) {
  // The base is opened first. The output indices and sample pointers kept here are what
  // WriteSettled fills and what state changes are sent on.
  ug_base::Open();
  outputCount_ = 0;
  for (int p : outputPlugs) {
    outputPlugs_[outputCount_] = p;
    outputs_[outputCount_] = GetPlug(p)->GetSamples();
    ++outputCount_;
  }
}

// Plug 0 is the signal: its change sets every output running and clears settled. A SettleCheck is
// scheduled only when the filter was not already awake, so repeated signal changes do not stack
// checks.
void ug_filter_base::OnPlugStateChange(std::uint32_t time, UConnection* c, int) {
  if (c->destination == GetPlug(0)) {
    for (int i = 0; i < outputCount_; ++i) GetPlug(outputPlugs_[i])->TransmitState(time, ST_RUN);
    settled = false;
    if (!awake) {
      awake = true;
      RunFunctionAt(time + SettleInterval(), &ug_filter_base::SettleCheck);
    }
  } else {
    OnControlChange(c->destination);
  }
  // While settled, WriteSettled keeps running even after a control change. Only an unsettled
  // filter gets its loop re-chosen.
  if (!settled) ChooseRunning();
}

void ug_filter_base::SettleCheck() {
  // Runs before the awake test, so the direct call from Open also clears non-finite state.
  ResetNonFinite();
  if (!awake) return;
  // Settling needs both a stopped signal and TrySettle accepting the current input sample.
  // Otherwise the check repeats every SettleInterval until both hold.
  if (GetPlug(0)->state != ST_RUN && TrySettle(in[BlockPos()])) {
    awake = false;
    settled = true;
    ResetStaticCount();
    SetProcessFunction(&ug_filter_base::WriteSettled);
    return;
  }
  RunFunctionAt(clock + SettleInterval(), &ug_filter_base::SettleCheck);
}

// Writes the constants chosen by TrySettle. When staticSamplesLeft runs out, the outputs are
// stopped at the end of this block and the module waits in SleepIfIdle.
void ug_filter_base::WriteSettled(int offset, int n) {
  for (int i = 0; i < outputCount_; ++i) std::fill(outputs_[i] + offset, outputs_[i] + offset + n, settledValues[i]);
  staticSamplesLeft -= n;
  if (staticSamplesLeft <= 0) {
    for (int i = 0; i < outputCount_; ++i)
      GetPlug(outputPlugs_[i])->TransmitState(clock + static_cast<std::uint32_t>(n), ST_STOP);
    SetProcessFunction(&ug_base::SleepIfIdle);
  }
}

// ---------------------------------------------------------------------------------------------
// ug_filter_sv

void ug_filter_sv::ListInterface(InterfaceList& l) {
  // Signal is listed first, because ug_filter_base treats plug 0 as the signal whose state decides
  // settling.
  l.add(&in, DR_IN, DT_AUDIO, "Signal", "0", "", IO_NO_POLYPHONY, "");
  l.add(&pitch, DR_IN, DT_AUDIO, "Pitch", "5", "", IO_AUTO_SET, kPitchHelpOctave);
  l.add(&resonance, DR_IN, DT_AUDIO, "Resonance", "5", "", IO_AUTO_SET, "Emphasises the Cutoff frequency");
  l.add(&lowPass, DR_OUT, DT_AUDIO, "Low Pass", "0", "", 0, "");
  l.add(&hiPass, DR_OUT, DT_AUDIO, "Hi Pass", "0", "", 0, "");
  l.add(&bandPass, DR_OUT, DT_AUDIO, "Band Pass", "0", "", 0, "");
  l.add(&bandReject, DR_OUT, DT_AUDIO, "Band Reject", "0", "", 0, "");
  l.add(&freqScale, DR_PARAMETER, DT_ENUM, "Freq Scale", "0", kFreqScaleList, 0, kFreqScaleHelp);
}

// The tables are fetched before OpenFilter, because the first SettleCheck and loop may already use
// them.
void ug_filter_sv::Open() {
  fs_ = SampleRate();
  cutoffTable_ = filt::SvCutoffTable(fs_);
  limitTable_ = filt::SvResonanceLimitTable();
  OpenFilter({kLowPass, kHiPass, kBandPass, kBandReject});
  low = band = 0.0f;
  const bool lp = GetPlug(kLowPass)->IsConnected(), hp = GetPlug(kHiPass)->IsConnected();
  const bool bp = GetPlug(kBandPass)->IsConnected(), br = GetPlug(kBandReject)->IsConnected();
  // With nothing but the low pass wired, or nothing wired at all, lowPassOnly holds. highPassOnly
  // also holds when no output is connected, but ChooseRunning tests lowPassOnly first.
  lowPassOnly = !(bp || br || hp);
  highPassOnly = !(bp || br || lp);
  // GeneralLoop is the starting loop. ChooseRunning narrows it once a plug state changes.
  SetProcessFunction(&ug_filter_sv::GeneralLoop);
  SettleCheck();
}

// The table path covers non-negative 1 V/octave pitches. The analytic path handles negative
// pitches and 1 V/kHz.
float ug_filter_sv::Cutoff(float p) const {
  if (freqScale == 0 && p >= 0.0f) return ReadCurve(cutoffTable_, p);
  // A negative result would make the loop unstable; the limit L caps the top.
  const double hz = ClampHz(PitchHz(p, freqScale), 0.0, fs_ * 0.5);
  return static_cast<float>(2.0 * kPi * hz / fs_);
}

// For example, r = 0.5 gives q = 1.0, and r ≥ 0.9992 gives 0.0016. Zero, negative and NaN
// resonance give the widest damping, 2.
float ug_filter_sv::Damping(float r) { return r > 0.0f ? 2.0f - 2.0f * std::min(r, 0.9992f) : 2.0f; }

// c stays in [0, 0.9992], so the index stays in [0, 511]. r = 0.5 reads entry 256, which is
// (1.6384 + 2.304 + 7.8)·0.1 ≈ 1.174.
float ug_filter_sv::Limit(float r) const {
  const float c = r > 0.0f ? std::min(r, 0.9992f) : 0.0f;
  return limitTable_[static_cast<int>(512.0f * c)];
}

void ug_filter_sv::OnControlChange(UPlug* plug) {
  // Resonance updates q and limit and then falls through to recompute f. Pitch and Freq Scale only
  // recompute f. Any other plug changes nothing.
  const int pos = BlockPos();
  if (plug == GetPlug(kResonance)) {
    const float r = resonance[pos];
    q = Damping(r);
    limit = Limit(r);
  } else if (plug != GetPlug(kPitch) && plug != GetPlug(kFreqScale)) {
    return;
  }
  // The stored cutoff is taken from the pitch again under the new limit, so that a raised limit
  // lets a cutoff that was capped rise back to its pitch.
  const float p = pitch[pos];
  float c = Cutoff(p);
  // Only the analytic path can yield 0 Hz. The floor of 0.00001 keeps the integrators moving
  // there.
  if (!(freqScale == 0 && p >= 0.0f) && c < 0.00001f) c = 0.00001f;
  f = std::min(c, limit);
}

// Loops that use stored q, limit or f rely on OnControlChange to keep those current. No high-pass
// loop follows a running pitch, so that case takes GeneralLoop, which computes everything per
// sample.
void ug_filter_sv::ChooseRunning() {
  const bool pitchRuns = GetPlug(kPitch)->state == ST_RUN;
  if (lowPassOnly)
    SetProcessFunction(pitchRuns ? &ug_filter_sv::LowPassLoop<true> : &ug_filter_sv::LowPassLoop<false>);
  else if (highPassOnly && !pitchRuns)
    SetProcessFunction(&ug_filter_sv::HighPassLoop);
  else
    SetProcessFunction(&ug_filter_sv::GeneralLoop);
}

void ug_filter_sv::ResetNonFinite() {
  if (!std::isfinite(low)) low = 0.0f;
  if (!std::isfinite(band)) band = 0.0f;
}

// For a constant input x, the steady state is low = x and band = 0. Then hi = x − 0 − x = 0 and
// band reject = hi + lo = x, which gives the four settled values below.
bool ug_filter_sv::TrySettle(float x) {
  if (!(std::fabs(low - x) + std::fabs(band) < kSettleLimit)) return false;
  low = x;
  band = 0.0f;
  settledValues[0] = x;     // low pass
  settledValues[1] = 0.0f;  // high pass
  settledValues[2] = 0.0f;  // band pass
  settledValues[3] = x;     // band reject
  return true;
}

// Each sample does lo += f·band, hi = x − q·band − lo, then band += f·hi. The per-sample cutoff is
// still capped by the limit last stored for the resonance.
template <bool kPitchRuns>
void ug_filter_sv::LowPassLoop(int offset, int n) {
  const float* x = in + offset;
  const float* pt = pitch + offset;
  float* lp = lowPass + offset;
  float lo = low, bd = band;
  const float qq = q, lim = limit;
  float ff = f;
  for (int i = 0; i < n; ++i) {
    if constexpr (kPitchRuns) ff = std::min(Cutoff(pt[i]), lim);
    lo += ff * bd;
    const float hi = x[i] - qq * bd - lo;
    bd = filt::Flush(bd + ff * hi);
    lp[i] = lo;
  }
  low = lo;
  band = bd;
}

// The same update with fixed q and f, writing only the high-pass output.
void ug_filter_sv::HighPassLoop(int offset, int n) {
  const float* x = in + offset;
  float* hp = hiPass + offset;
  float lo = low, bd = band;
  const float qq = q, ff = f;
  for (int i = 0; i < n; ++i) {
    lo += ff * bd;
    const float hi = x[i] - qq * bd - lo;
    bd = filt::Flush(bd + ff * hi);
    hp[i] = hi;
  }
  low = lo;
  band = bd;
}

// Resonance is read per sample here, so q and the cutoff limit follow it without OnControlChange.
void ug_filter_sv::GeneralLoop(int offset, int n) {
  const float* x = in + offset;
  const float* pt = pitch + offset;
  const float* rs = resonance + offset;
  float* lp = lowPass + offset;
  float* hp = hiPass + offset;
  float* bp = bandPass + offset;
  float* br = bandReject + offset;
  float lo = low, bd = band;
  for (int i = 0; i < n; ++i) {
    const float r = rs[i];
    const float qq = Damping(r);
    const float ff = std::min(Cutoff(pt[i]), Limit(r));
    lo += ff * bd;
    const float hi = x[i] - qq * bd - lo;
    bd = filt::Flush(bd + ff * hi);
    lp[i] = lo;
    hp[i] = hi;
    bp[i] = bd;
    // The band reject output is the sum of the high and low pass.
    br[i] = hi + lo;
  }
  low = lo;
  band = bd;
}

// ---------------------------------------------------------------------------------------------
// Ladder and EQ plugs

namespace {

// Shared by the ladder and the equaliser so that both list the same plugs in the same order. Only
// the equaliser shows Mode and Boost/Cut unwired.
void ListLadderPlugs(InterfaceList& l, float** in, float** pitch, float** resonance, float** output, short* mode,
                     float** boostCut, short* freqScale, bool equaliser) {
  l.add(in, DR_IN, DT_AUDIO, "Signal", "0", "", IO_NO_POLYPHONY, "");
  l.add(pitch, DR_IN, DT_AUDIO, "Pitch", "5", "", IO_AUTO_SET, kPitchHelpSwitchable);
  l.add(resonance, DR_IN, DT_AUDIO, "Resonance", "5", "", IO_AUTO_SET, "Emphasises the Cutoff frequency");
  l.add(output, DR_OUT, DT_AUDIO, "Output", "0", "", 0, "");
  l.add(mode, DR_IN, DT_ENUM, "Mode", "0", "4 Pole LP", equaliser ? 0 : IO_HIDE_UNWIRED, "Not used at present");
  l.add(boostCut, DR_IN, DT_AUDIO, "Boost/Cut", "0", "10,-10,10,-10",
        equaliser ? IO_AUTO_SET : IO_HIDE_UNWIRED | IO_AUTO_SET,
        "For Parametric Filters, +ve = boost, -ve = cut. NOT USED AT PRESENT");
  l.add(freqScale, DR_PARAMETER, DT_ENUM, "Freq Scale", "0", kFreqScaleList, 0, kFreqScaleHelp);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ug_filter_biquad (ladder)

void ug_filter_biquad::ListInterface(InterfaceList& l) {
  ListLadderPlugs(l, &in, &pitch, &resonance, &output, &mode, &boostCut, &freqScale, false);
}

// The ladder's four stages (y1..y4) and their previous inputs (o1..o3, ox) start at zero.
void ug_filter_biquad::Open() {
  fs_ = SampleRate();
  scaleTable_ = filt::MoogScaleTable(fs_);
  kpTable_ = filt::MoogKpTable(fs_);
  OpenFilter({kOutput});
  y1 = y2 = y3 = y4 = o1 = o2 = o3 = ox = 0.0f;
  SetProcessFunction(&ug_filter_biquad::Run<true>);
  SettleCheck();
}

// For example, pitch 0.5 at 44100 Hz gives fn ≈ 0.01995, k ≈ −0.929, p ≈ 0.0356 and scale ≈ 3.81.
// Resonance 0.5 then feeds back r ≈ 1.90 times the last stage.
ug_filter_biquad::Coefficients ug_filter_biquad::CoefficientsFor(float pt, float res) const {
  float kk, scale;
  if (freqScale == 0 && pt >= 0.0f) {
    const float x = pt < 1.0f ? pt : 1.0f;
    kk = ReadCurve(kpTable_, x);
    scale = ReadCurve(scaleTable_, x);
  } else {
    // Capping at 0.495·fs keeps fn below 0.99, the same ceiling the table path reaches with a
    // pitch clamped to 1.
    const double fn = 2.0 * ClampHz(PitchHz(pt, freqScale), 0.0, 0.495 * fs_) / fs_;
    kk = static_cast<float>(MoogK(fn));
    scale = static_cast<float>(MoogScale(fn));
  }
  return Coefficients{(kk + 1.0f) * 0.5f, kk, res * scale};
}

void ug_filter_biquad::OnControlChange(UPlug* plug) {
  // Mode and Boost/Cut do not affect the ladder.
  if (plug != GetPlug(kResonance) && plug != GetPlug(kPitch) && plug != GetPlug(kFreqScale)) return;
  const int pos = BlockPos();
  const Coefficients c = CoefficientsFor(pitch[pos], resonance[pos]);
  p = c.p;
  k = c.k;
  r = c.r;
}

void ug_filter_biquad::ChooseRunning() {
  SetProcessFunction(GetPlug(kPitch)->state == ST_RUN ? &ug_filter_biquad::Run<true> : &ug_filter_biquad::Run<false>);
}

void ug_filter_biquad::ResetNonFinite() {
  // y4 is the only value tested: a non-finite value anywhere feeds into it through the stages and
  // the feedback.
  if (!std::isfinite(y4)) y1 = y2 = y3 = y4 = o1 = o2 = o3 = ox = 0.0f;
}

// The input is ignored. The ladder counts as settled once its first three stages agree to within
// kSettleLimit.
bool ug_filter_biquad::TrySettle(float) {
  if (!(std::fabs(y2 - y1) + std::fabs(y3 - y2) < kSettleLimit)) return false;
  // The ladder loses gain at DC as resonance rises: the settled output is the value it has reached.
  settledValues[0] = y4;
  return true;
}

template <bool kPitchRuns>
void ug_filter_biquad::Run(int offset, int n) {
  const float* x = in + offset;
  float* o = output + offset;
  float pp = p, kk = k, rr = r;
  float s1 = y1, s2 = y2, s3 = y3, s4 = y4, p1 = o1, p2 = o2, p3 = o3, px = ox;
  for (int i = 0; i < n; ++i) {
    if constexpr (kPitchRuns) {
      const Coefficients c = CoefficientsFor(pitch[offset + i], resonance[offset + i]);
      pp = c.p;
      kk = c.k;
      rr = c.r;
    }
    // The input has the scaled last stage subtracted from it before the first stage, which is the
    // resonance feedback.
    const float xi = x[i] - rr * s4;
    // Each stage computes p·(input + previous input) − k·(own previous output). Since p1 = s1,
    // stage 2's previous input is stage 1's previous output.
    const float n1 = pp * (xi + px) - kk * s1;
    const float n2 = pp * (n1 + p1) - kk * s2;
    const float n3 = pp * (n2 + p2) - kk * s3;
    float n4 = pp * (n3 + p3) - kk * s4;
    // A cubic soft limit on the last stage: n4 = 1 becomes 1 − 1/6 ≈ 0.833.
    n4 -= n4 * n4 * n4 * (1.0f / 6.0f);
    px = xi;
    p1 = s1 = n1;
    p2 = s2 = n2;
    p3 = s3 = n3;
    s4 = filt::Flush(n4);
    o[i] = s4;
  }
  // The inner stages decay too; flushing them once per call keeps them out of the subnormal range
  // without lengthening the loop's dependency chain.
  y1 = o1 = filt::Flush(s1);
  y2 = o2 = filt::Flush(s2);
  y3 = o3 = filt::Flush(s3);
  y4 = s4;
  ox = filt::Flush(px);
  // Storing the last per-sample coefficients lets a switch to Run<false> continue from them.
  if constexpr (kPitchRuns) p = pp, k = kk, r = rr;
}

// ---------------------------------------------------------------------------------------------
// ug_filter_1pole / ug_filter_1pole_hp

void ug_filter_1pole::ListInterface(InterfaceList& l) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal", "0", "", IO_NO_POLYPHONY, "");
  l.add(&pitch, DR_IN, DT_AUDIO, "Pitch", "5", "", IO_AUTO_SET, kPitchHelpSwitchable);
  l.add(&output, DR_OUT, DT_AUDIO, "Output", "0", "", 0, "");
  l.add(&freqScale, DR_PARAMETER, DT_ENUM, "Freq Scale", "0", kFreqScaleList, IO_AUTO_SET, kFreqScaleHelp);
}

// highPass decides which loop template is used. The loop starts with a running pitch until
// ChooseRunning sees the plug states.
void ug_filter_1pole::Open() {
  fs_ = SampleRate();
  table_ = filt::OnePoleTable(fs_);
  OpenFilter({kOutput});
  y = 0.0f;
  SetProcessFunction(highPass ? &ug_filter_1pole::Run<true, true> : &ug_filter_1pole::Run<false, true>);
  SettleCheck();
}

float ug_filter_1pole::CoefficientFor(float pt) const {
  // Pitches above 1 (10 V) read the table's last entry.
  if (freqScale == 0 && pt >= 0.0f) return ReadCurve(table_, pt < 1.0f ? pt : 1.0f);
  // Below 0 Hz the pole would leave the unit circle; 0 Hz holds the output.
  const double hz = ClampHz(PitchHz(pt, freqScale), 0.0, 0.495 * fs_);
  return static_cast<float>(std::exp(-2.0 * kPi * hz / fs_));
}

void ug_filter_1pole::OnControlChange(UPlug* plug) {
  if (plug == GetPlug(kPitch) || plug == GetPlug(kFreqScale)) a = CoefficientFor(pitch[BlockPos()]);
}

void ug_filter_1pole::ChooseRunning() {
  const bool pitchRuns = GetPlug(kPitch)->state == ST_RUN;
  if (highPass)
    SetProcessFunction(pitchRuns ? &ug_filter_1pole::Run<true, true> : &ug_filter_1pole::Run<true, false>);
  else
    SetProcessFunction(pitchRuns ? &ug_filter_1pole::Run<false, true> : &ug_filter_1pole::Run<false, false>);
}

void ug_filter_1pole::ResetNonFinite() {
  if (!std::isfinite(y)) y = 0.0f;
}

// For a constant input the low pass settles on the input and the high pass settles at zero.
bool ug_filter_1pole::TrySettle(float x) {
  if (!(std::fabs(x - y) < kSettleLimit)) return false;
  y = x;
  settledValues[0] = highPass ? 0.0f : x;
  return true;
}

template <bool kHighPass, bool kPitchRuns>
void ug_filter_1pole::Run(int offset, int n) {
  const float* x = in + offset;
  float* o = output + offset;
  float s = y;
  float aa = a;
  for (int i = 0; i < n; ++i) {
    if constexpr (kPitchRuns) aa = CoefficientFor(pitch[offset + i]);
    const float xi = x[i];
    s = filt::Flush(xi + aa * (s - xi));
    // With s = x + a(s − x): a = 0 passes the input, and a near 1 holds the state. For a = 0.939,
    // s = 0 and x = 1, one step gives s = 0.061, so the high pass outputs 0.939.
    o[i] = kHighPass ? xi - s : s;
  }
  y = s;
}

// ---------------------------------------------------------------------------------------------
// ug_filter_allpass

void ug_filter_allpass::ListInterface(InterfaceList& l) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal", "0", "", IO_NO_POLYPHONY, "");
  l.add(&pitch, DR_IN, DT_AUDIO, "Pitch", "5", "", IO_AUTO_SET, kPitchHelpOctave);
  l.add(&resonance, DR_IN, DT_AUDIO, "Resonance", "5", "", IO_AUTO_SET, "Controls the rollover frequency band width");
  l.add(&output, DR_OUT, DT_AUDIO, "Output", "0", "", 0, "");
  l.add(&freqScale, DR_PARAMETER, DT_ENUM, "Freq Scale", "0", kFreqScaleList, 0, kFreqScaleHelp);
}

// The all-pass has no settling: it opens the base directly and watches its own plugs.
void ug_filter_allpass::Open() {
  fs_ = SampleRate();
  aTable_ = filt::AllPassATable();
  bTable_ = filt::AllPassBTable();
  pitchTable_ = osc::PitchTable(fs_);
  ug_base::Open();
  w1 = w2 = 0.0f;
  SetProcessFunction(&ug_filter_allpass::Run<true>);
}

ug_filter_allpass::Coefficients ug_filter_allpass::CoefficientsFor(float pt, float res) const {
  // m widens the poles' decay with resonance: m = 1.5·res + 0.5, kept in [0.5, 4]. Resonance 0.5
  // gives m = 1.25.
  float m = 1.5f * res + 0.5f;
  m = m > 0.5f ? (m < 4.0f ? m : 4.0f) : 0.5f;
  if (freqScale == 0 && pt >= 0.0f) {
    // hz / fs straight from the oscillators' pitch table: no transcendental function per sample.
    const float d = std::min(static_cast<float>(osc::PitchToIncrement(pt, pitchTable_) * (1.0 / 4294967296.0)), 0.5f);
    const float c = std::min(d * m, 1.0f);
    // c1 = 2·exp(−π·d·m)·cos(2π·d) and c2 = exp(−2π·d·m). For 440 Hz at 44100 Hz with m = 1.25, c1
    // ≈ 1.919 and c2 ≈ 0.925.
    return Coefficients{ReadCurve(aTable_, c * 0.5f) * ReadCurve(bTable_, d), ReadCurve(aTable_, c)};
  }
  const double d = ClampHz(PitchHz(pt, freqScale) / fs_, 0.0, 0.5);
  return Coefficients{static_cast<float>(2.0 * std::exp(-kPi * d * m) * std::cos(2.0 * kPi * d)),
                      static_cast<float>(std::exp(-2.0 * kPi * d * m))};
}

// A signal change sets the output running and starts ResetCheck once, at the first change. Control
// changes recompute the stored coefficients. Every change re-picks the loop by the pitch plug's
// state.
void ug_filter_allpass::OnPlugStateChange(std::uint32_t time, UConnection* c, int) {
  UPlug* plug = c->destination;
  if (plug == GetPlug(kSignal)) {
    GetPlug(kOutput)->TransmitState(time, ST_RUN);
    if (!awake) {
      awake = true;
      RunFunctionAt(time + static_cast<std::uint32_t>(fs_ + 0.5), &ug_filter_allpass::ResetCheck);
    }
  } else if (plug == GetPlug(kPitch) || plug == GetPlug(kResonance) || plug == GetPlug(kFreqScale)) {
    const int pos = BlockPos();
    const Coefficients k = CoefficientsFor(pitch[pos], resonance[pos]);
    c1 = k.c1;
    c2 = k.c2;
  }
  SetProcessFunction(GetPlug(kPitch)->state == ST_RUN ? &ug_filter_allpass::Run<true> : &ug_filter_allpass::Run<false>);
}

// A state that is not a number would never decay: it is cleared, so the output recovers.
void ug_filter_allpass::ResetCheck() {
  if (!std::isfinite(w1) || !std::isfinite(w2)) w1 = w2 = 0.0f;
  // Reschedules itself every fs samples, about once a second.
  RunFunctionAt(clock + static_cast<std::uint32_t>(fs_ + 0.5), &ug_filter_allpass::ResetCheck);
}

template <bool kPitchRuns>
void ug_filter_allpass::Run(int offset, int n) {
  const float* x = in + offset;
  float* o = output + offset;
  float s1 = w1, s2 = w2, k1 = c1, k2 = c2;
  for (int i = 0; i < n; ++i) {
    if constexpr (kPitchRuns) {
      const Coefficients k = CoefficientsFor(pitch[offset + i], resonance[offset + i]);
      k1 = k.c1;
      k2 = k.c2;
    }
    // Denominator 1 − c1·z⁻¹ + c2·z⁻², and the numerator has the same coefficients in reverse
    // order, which makes the gain one at every frequency.
    const float w = x[i] + k1 * s1 - k2 * s2;
    o[i] = s2 + k2 * w - k1 * s1;
    s2 = s1;
    s1 = w;
  }
  // Flushed once per call: a decaying state stays out of the subnormal range.
  w1 = filt::Flush(s1);
  w2 = filt::Flush(s2);
  if (filt::RunningAway(w1, w2)) w1 = w2 = 0.0f;
}

// ---------------------------------------------------------------------------------------------
// ug_filter_eq_parametric

void ug_filter_eq_parametric::ListInterface(InterfaceList& l) {
  ListLadderPlugs(l, &in, &pitch, &resonance, &output, &mode, &boostCut, &freqScale, true);
}

// The equaliser computes its coefficients directly, so it fetches no tables.
void ug_filter_eq_parametric::Open() {
  fs_ = SampleRate();
  OpenFilter({kOutput});
  x1 = x2 = y1 = y2 = 0.0f;
  SetProcessFunction(&ug_filter_eq_parametric::Run<true>);
  SettleCheck();
}

ug_filter_eq_parametric::Coefficients ug_filter_eq_parametric::CoefficientsFor(float pt, float res, float boost) const {
  // Kept between 1 Hz and 0.495 fs like the other filters: at 0 Hz and at fs the band width term
  // would divide 0 by 0.
  const double hz = ClampHz(PitchHz(pt, freqScale), 1.0, 0.495 * fs_);
  const double w = 2.0 * kPi * hz / fs_;
  const double s = std::sin(w), cs = std::cos(w);
  // No narrower than a hundredth of an octave: at none (or less) the poles reach the unit circle and
  // the filter rings for ever (or grows).
  const double bw = std::max(10.0 * static_cast<double>(res), kMinBandwidthOctaves);
  // A sample of 0.1 (1 V) gives A ≈ 1.778, so the centre gain A² ≈ 3.16, which is +10 dB. A boost
  // of 0 gives A = 1, where numerator and denominator match and the response is flat.
  const double A = std::pow(10.0, 2.5 * static_cast<double>(boost));
  const double alpha = s * std::sinh(std::log(2.0) / 2.0 * bw * w / s);
  const double a0 = 1.0 + alpha / A;
  return Coefficients{static_cast<float>((1.0 + alpha * A) / a0), static_cast<float>(-2.0 * cs / a0),
                      static_cast<float>((1.0 - alpha * A) / a0), static_cast<float>(-2.0 * cs / a0),
                      static_cast<float>((1.0 - alpha / A) / a0)};
}

void ug_filter_eq_parametric::OnControlChange(UPlug* plug) {
  // Only Mode is ignored: Boost/Cut, pitch and resonance all reshape the band.
  if (plug == GetPlug(kMode)) return;
  const int pos = BlockPos();
  const Coefficients c = CoefficientsFor(pitch[pos], resonance[pos], boostCut[pos]);
  b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
}

void ug_filter_eq_parametric::ChooseRunning() {
  SetProcessFunction(GetPlug(kPitch)->state == ST_RUN ? &ug_filter_eq_parametric::Run<true>
                                                      : &ug_filter_eq_parametric::Run<false>);
}

void ug_filter_eq_parametric::ResetNonFinite() {
  // y1 is the only value tested: a non-finite value reaches it through the recursion.
  if (!std::isfinite(y1)) x1 = x2 = y1 = y2 = 0.0f;
}

// Settles once input and state agree, so that a ringing tail is never cut off.
bool ug_filter_eq_parametric::TrySettle(float x) {
  // Snapping all four state values to x matches the steady state because the response passes DC
  // unchanged for any boost: b0 + b1 + b2 and 1 + a1 + a2 both equal (2 − 2cos w)/a0.
  if (!(std::fabs(x - x1) + std::fabs(x - x2) + std::fabs(x - y1) + std::fabs(x - y2) < kSettleLimit)) return false;
  x1 = x2 = y1 = y2 = x;
  settledValues[0] = x;
  return true;
}

template <bool kPitchRuns>
void ug_filter_eq_parametric::Run(int offset, int n) {
  const float* x = in + offset;
  float* o = output + offset;
  float c0 = b0, c1 = b1, c2 = b2, d1 = a1, d2 = a2;
  float sx1 = x1, sx2 = x2, sy1 = y1, sy2 = y2;
  for (int i = 0; i < n; ++i) {
    if constexpr (kPitchRuns) {
      const Coefficients c = CoefficientsFor(pitch[offset + i], resonance[offset + i], boostCut[offset + i]);
      c0 = c.b0, c1 = c.b1, c2 = c.b2, d1 = c.a1, d2 = c.a2;
    }
    const float xi = x[i];
    // Direct form I: the two previous inputs and outputs are kept separately and updated after
    // each sample.
    const float yi = c0 * xi + c1 * sx1 + c2 * sx2 - d1 * sy1 - d2 * sy2;
    sx2 = sx1;
    sx1 = xi;
    sy2 = sy1;
    sy1 = yi;
    o[i] = yi;
  }
  // Flushed once per call: a decaying state stays out of the subnormal range.
  x1 = sx1, x2 = sx2, y1 = filt::Flush(sy1), y2 = filt::Flush(sy2);
  if (filt::RunningAway(y1, y2)) x1 = x2 = y1 = y2 = 0.0f;
}

}  // namespace px
