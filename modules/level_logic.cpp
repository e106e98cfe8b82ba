/*
 * Runs the gain, pan, cross-fade, clip, one-input transform, sample-and-hold and peak-follower
 * modules. On each input state change a module re-reads its plugs' states and picks a process
 * function: per sample when a control input streams, precomputed gains when only the audio
 * streams, or a constant when nothing streams. It then passes the resulting state on to its
 * outputs. Every switch to a settled function is preceded by ResetStaticCount, and the settled
 * functions write their constant through WriteSettled. Open always starts in the settled or
 * fixed-rate path, before any state change has arrived.
 */
#include "modules/level_logic.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime_catalog.h"
#include "modules/signal_helpers.h"

namespace px {

PX_REGISTER_RUNTIME(ug_vca)
PX_REGISTER_RUNTIME(ug_pan)
PX_REGISTER_RUNTIME(ug_cross_fade)
PX_REGISTER_RUNTIME(ug_clipper)
PX_REGISTER_RUNTIME(ug_rectifier)
PX_REGISTER_RUNTIME(ug_inverter)
PX_REGISTER_RUNTIME(ug_math_ceil)
PX_REGISTER_RUNTIME(ug_math_floor)
PX_REGISTER_RUNTIME(ug_denormal_detect)
PX_REGISTER_RUNTIME(ug_denormal_stop)
PX_REGISTER_RUNTIME(ug_sample_hold)
PX_REGISTER_RUNTIME(ug_peak_det)

namespace {

// Shared by Pan and X-Mix. In LoadTables, index 1 selects curves_.sinEqualPower, index 2 selects
// curves_.equalPower, and 0 or any other value leaves no table, so LawGain is linear.
constexpr const char* kFadeLaws = "Equal Intensity (0dB), Equal Power(+3dB), Sqr Root";

// For VCA and Pan, plugs 0 and 1 are the signal and the volume or pan control. For X-Mix they are
// Input A and Input B. The answer is true only when both carry PF_POLYPHONIC.
bool BothPolyphonic(ug_base* m) {
  return (m->GetPlug(0)->flags & PF_POLYPHONIC) && (m->GetPlug(1)->flags & PF_POLYPHONIC);
}

// Callers forward the largest state value to their outputs. The clipper also reads "largest ==
// ST_RUN" as "some input streams".
int MaxState(int a, int b) { return a > b ? a : b; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// VCA

void ug_vca::ListInterface(InterfaceList& l) {
  // The order of these adds fixes the plug indices used by OnPlugStateChange: 0 Signal, 1 Volume,
  // 2 Output.
  l.add(&signal, DR_IN, DT_AUDIO, "Signal", "0", "", IO_NO_POLYPHONY,
        "The 2 inputs are Multiplied (Ring Modulated). Then 'normalised' eg 5V multiplied by 2 V = 1V, (5 * 2 ) / 10 ");
  l.add(&volume, DR_IN, DT_AUDIO, "Volume", "8", "", IO_AUTO_SET, "");
  l.add(&output, DR_OUT, DT_AUDIO, "Output", "0", "", 0, "");
  l.add(&responseCurve, DR_PARAMETER, DT_ENUM, "Response Curve", "1", "Decibel,Exponential,Linear", 0,
        "In db mode: 10V to 2V gives 0 to -40db, 2V to 0v gives -40db to -70db (silence)");
}

bool ug_vca::HasPolyphonicInput() { return BothPolyphonic(this); }

// Curve 0 uses the decibel formula, 1 the exponential one, and any other value passes v through
// unchanged (linear).
float ug_vca::StaticGain(float v, int curve) {
  switch (curve) {
    case 0: return DecibelGain(v);
    case 1: return ExponentialGain(v);
    default: return v;
  }
}

void ug_vca::Open() {
  ug_base::Open();
  // The exponential table is chosen as the default response before any state change has been seen.
  curves_ = AllCurveTables();
  table_ = curves_.truncExp;
  ResetStaticCount();
  SetProcessFunction(&ug_vca::ProcessSettled);
}

void ug_vca::OnPlugStateChange(std::uint32_t time, UConnection*, int) {
  const int pos = BlockPos();
  // A parameter value outside 0..2 is treated as linear; for example, 5 becomes 2.
  const int curve = responseCurve < 0 || responseCurve > 2 ? 2 : responseCurve;
  // ProcessCurve reads this table only for curves 0 and 1. The linear curve goes to ProcessLinear
  // and never reads a table.
  table_ = curve == 0 ? curves_.decibel : curves_.truncExp;
  decibel_ = curve == 0;
  const int sSig = GetPlug(0)->state;
  const int sVol = GetPlug(1)->state;
  const float v = volume[pos];
  // gain_ is only recomputed while Volume is static. With a streaming Volume, the gain is computed
  // per sample instead.
  if (sVol != ST_RUN) gain_ = StaticGain(v, curve);
  const bool signalSilent = sSig != ST_RUN && signal[pos] == 0.f;
  // A linear volume is off only at exactly 0, because ProcessLinear clamps negatives to 0. The
  // curved responses count any v <= 0 as off.
  const bool volumeOff = sVol != ST_RUN && (curve == 2 ? v == 0.f : v <= 0.f);
  if (signalSilent || volumeOff || (sSig != ST_RUN && sVol != ST_RUN)) {
    // Output is 0 when the signal is static at 0. Otherwise it is the static signal sample times
    // gain_, sent on as a one-off value rather than a stream.
    settled_ = signalSilent ? 0.f : signal[pos] * gain_;
    ResetStaticCount();
    SetProcessFunction(&ug_vca::ProcessSettled);
    GetPlug(2)->TransmitState(time, ST_ONE_OFF);
    return;
  }
  // A streaming Volume needs the per-sample gain. A static Volume with a streaming Signal reuses
  // the precomputed gain_.
  if (sVol == ST_RUN)
    SetProcessFunction(curve == 2 ? &ug_vca::ProcessLinear : &ug_vca::ProcessCurve);
  else
    SetProcessFunction(&ug_vca::ProcessFixedGain);
  GetPlug(2)->TransmitState(time, ST_RUN);
}

void ug_vca::ProcessCurve(int offset, int n) {
  const float* s = signal + offset;
  const float* v = volume + offset;
  float* o = output + offset;
  const float* t = table_;
  const bool decibel = decibel_;
  for (int i = 0; i < n; ++i) {
    const float x = v[i];
    // Above 10 V the formula carries on, so the VCA amplifies.
    const float g = x <= 1.f ? ReadCurve(t, x) : (decibel ? DecibelGain(x) : ExponentialGain(x));
    o[i] = s[i] * g;
  }
}

void ug_vca::ProcessLinear(int offset, int n) {
  const float* s = signal + offset;
  const float* v = volume + offset;
  float* o = output + offset;
  // Negative volume is clamped to 0, so it silences the signal rather than inverting it.
  for (int i = 0; i < n; ++i) o[i] = s[i] * std::max(v[i], 0.f);
}

void ug_vca::ProcessFixedGain(int offset, int n) {
  const float* s = signal + offset;
  float* o = output + offset;
  const float g = gain_;
  for (int i = 0; i < n; ++i) o[i] = s[i] * g;
}

void ug_vca::ProcessSettled(int offset, int n) { WriteSettled(this, output, offset, n, settled_); }

// ---------------------------------------------------------------------------------------------
// Pan

void ug_pan::ListInterface(InterfaceList& l) {
  l.add(&input, DR_IN, DT_AUDIO, "Input", "0", "", IO_NO_POLYPHONY, "Audio signal input");
  l.add(&pan, DR_IN, DT_AUDIO, "Pan", "0", "5,-5,5,-5", IO_AUTO_SET, "-5V = Left, +5V = Right");
  l.add(&left, DR_OUT, DT_AUDIO, "Left Out", "5", "", 0, "");
  l.add(&right, DR_OUT, DT_AUDIO, "Right Out", "5", "", 0, "");
  l.add(&volume, DR_IN, DT_AUDIO, "Volume", "8", "", IO_AUTO_SET,
        "Controls the Volume of the input signal. 10 V = original volume, 0 V = silence");
  l.add(&fadeLaw, DR_PARAMETER, DT_ENUM, "Fade Law", "1", kFadeLaws, 0, "Chooses different cross fade laws");
}

bool ug_pan::HasPolyphonicInput() { return BothPolyphonic(this); }

// With pan 0 (centre) a = 0.5. With pan +0.5 (+5 V) a = 0, so the left output gets LawGain(0) and
// the right gets LawGain(1). With pan -0.5, a = 1 and the signal goes fully left.
float ug_pan::PanPosition(float p) {
  const float a = 0.5f - p;
  return a > 0.f ? (a < 1.f ? a : 1.f) : 0.f;
}

// Volumes up to 1.0 read the decibel table. Above that the decibel formula carries on, so the
// volume can amplify.
float ug_pan::VolumeGain(float v, const float* dbTable) { return v <= 1.f ? ReadCurve(dbTable, v) : DecibelGain(v); }

float ug_pan::LawGain(float x) const { return lawTable_ ? ReadCurve(lawTable_, x) : x; }

void ug_pan::LoadTables() {
  // Fetched at the first call, from Open; later calls (on the audio thread) only choose.
  if (!curves_.decibel) curves_ = AllCurveTables();
  dbTable_ = curves_.decibel;
  // Re-run at every state change, so the law table follows the current Fade Law value.
  switch (fadeLaw) {
    case 1: lawTable_ = curves_.sinEqualPower; break;
    case 2: lawTable_ = curves_.equalPower; break;
    default: lawTable_ = nullptr; break;
  }
}

void ug_pan::Open() {
  ug_base::Open();
  LoadTables();
  ResetStaticCount();
  SetProcessFunction(&ug_pan::ProcessSettled);
}

void ug_pan::OnPlugStateChange(std::uint32_t time, UConnection*, int) {
  LoadTables();
  const int pos = BlockPos();
  const int sIn = GetPlug(0)->state;
  const int sPan = GetPlug(1)->state;
  const int sVol = GetPlug(4)->state;
  // Both outputs are sent the largest of the three input states.
  const int highest = MaxState(sIn, MaxState(sPan, sVol));
  // If Pan or Volume streams, both gains must be recomputed each sample. Otherwise they are fixed
  // here from the current block position.
  if (sPan == ST_RUN || sVol == ST_RUN) {
    SetProcessFunction(&ug_pan::ProcessPerSample);
  } else {
    const float a = PanPosition(pan[pos]);
    const float vol = VolumeGain(volume[pos], dbTable_);
    leftGain_ = LawGain(a) * vol;
    rightGain_ = LawGain(1.f - a) * vol;
    if (sIn == ST_RUN) {
      SetProcessFunction(&ug_pan::ProcessFixed);
    } else {
      // With every input static, each output is one constant: its gain times the static input.
      leftSettled_ = leftGain_ * input[pos];
      rightSettled_ = rightGain_ * input[pos];
      ResetStaticCount();
      SetProcessFunction(&ug_pan::ProcessSettled);
    }
  }
  GetPlug(2)->TransmitState(time, highest);
  GetPlug(3)->TransmitState(time, highest);
}

void ug_pan::ProcessPerSample(int offset, int n) {
  const float* in = input + offset;
  const float* p = pan + offset;
  const float* v = volume + offset;
  float* l = left + offset;
  float* r = right + offset;
  for (int i = 0; i < n; ++i) {
    const float a = PanPosition(p[i]);
    const float x = in[i] * VolumeGain(v[i], dbTable_);
    l[i] = LawGain(a) * x;
    r[i] = LawGain(1.f - a) * x;
  }
}

void ug_pan::ProcessFixed(int offset, int n) {
  const float* in = input + offset;
  float* l = left + offset;
  float* r = right + offset;
  const float gl = leftGain_, gr = rightGain_;
  for (int i = 0; i < n; ++i) {
    l[i] = gl * in[i];
    r[i] = gr * in[i];
  }
}

void ug_pan::ProcessSettled(int offset, int n) {
  // Only the left output goes through WriteSettled; the right one is a plain fill with its
  // constant.
  std::fill_n(right + offset, n, rightSettled_);
  WriteSettled(this, left, offset, n, leftSettled_);
}

// ---------------------------------------------------------------------------------------------
// X-Mix

void ug_cross_fade::ListInterface(InterfaceList& l) {
  // Plug indices used by OnPlugStateChange: 0 Input A, 1 Input B, 2 Mix, 3 Signal Out.
  l.add(&inputA, DR_IN, DT_AUDIO, "Input A", "0", "", IO_NO_POLYPHONY, "");
  l.add(&inputB, DR_IN, DT_AUDIO, "Input B", "0", "", IO_NO_POLYPHONY, "");
  l.add(&mix, DR_IN, DT_AUDIO, "Mix", "0", "5,-5,5,-5", IO_AUTO_SET,
        "Varies the mix from +5V - Input A, to -5V - Input B");
  l.add(&signalOut, DR_OUT, DT_AUDIO, "Signal Out", "5", "", 0, "");
  l.add(&fadeLaw, DR_PARAMETER, DT_ENUM, "Fade Law", "1", kFadeLaws, 0, "Chooses different cross fade laws");
}

bool ug_cross_fade::HasPolyphonicInput() { return BothPolyphonic(this); }

void ug_cross_fade::Open() {
  ug_base::Open();
  LoadTables();
  ResetStaticCount();
  SetProcessFunction(&ug_cross_fade::ProcessMixSettled);
}

void ug_cross_fade::OnPlugStateChange(std::uint32_t time, UConnection*, int) {
  // The fade law tables, PanPosition and LawGain are inherited from ug_pan.
  LoadTables();
  const int pos = BlockPos();
  const int sA = GetPlug(0)->state;
  const int sB = GetPlug(1)->state;
  const int sMix = GetPlug(2)->state;
  const int highest = MaxState(sA, MaxState(sB, sMix));
  if (sMix == ST_RUN) {
    SetProcessFunction(&ug_cross_fade::ProcessMixStreaming);
  } else {
    // At Mix +5 V (0.5), a = 0, so gainA_ = LawGain(1) and gainB_ = LawGain(0), giving all of
    // Input A. At -5 V it is the reverse.
    const float a = PanPosition(mix[pos]);
    gainA_ = LawGain(1.f - a);
    gainB_ = LawGain(a);
    // A static Mix with either input streaming still needs per-sample output, but with fixed
    // gains.
    if (sA == ST_RUN || sB == ST_RUN) {
      SetProcessFunction(&ug_cross_fade::ProcessFixedMix);
    } else {
      mixSettled_ = gainA_ * inputA[pos] + gainB_ * inputB[pos];
      ResetStaticCount();
      SetProcessFunction(&ug_cross_fade::ProcessMixSettled);
    }
  }
  GetPlug(3)->TransmitState(time, highest);
}

void ug_cross_fade::ProcessMixStreaming(int offset, int n) {
  const float* a = inputA + offset;
  const float* b = inputB + offset;
  const float* m = mix + offset;
  float* o = signalOut + offset;
  for (int i = 0; i < n; ++i) {
    const float p = PanPosition(m[i]);
    o[i] = LawGain(1.f - p) * a[i] + LawGain(p) * b[i];
  }
}

void ug_cross_fade::ProcessFixedMix(int offset, int n) {
  const float* a = inputA + offset;
  const float* b = inputB + offset;
  float* o = signalOut + offset;
  const float ga = gainA_, gb = gainB_;
  for (int i = 0; i < n; ++i) o[i] = ga * a[i] + gb * b[i];
}

void ug_cross_fade::ProcessMixSettled(int offset, int n) { WriteSettled(this, signalOut, offset, n, mixSettled_); }

// ---------------------------------------------------------------------------------------------
// Clipper

void ug_clipper::ListInterface(InterfaceList& l) {
  l.add(&signalIn, DR_IN, DT_AUDIO, "Signal In", "0", "", IO_AUTO_SET, "");
  l.add(&hiLimit, DR_IN, DT_AUDIO, "Hi Limit", "5", "", IO_AUTO_SET, "Clips any input signal above this voltage");
  l.add(&loLimit, DR_IN, DT_AUDIO, "Lo Limit", "-2", "-100, 0, 0, -10", IO_AUTO_SET,
        "Clips any input signal below this voltage");
  l.add(&signalOut, DR_OUT, DT_AUDIO, "Signal Out", "", "", 0, "");
}

void ug_clipper::Open() {
  ug_base::Open();
  ResetStaticCount();
  SetProcessFunction(&ug_clipper::ProcessSettled);
}

void ug_clipper::OnPlugStateChange(std::uint32_t time, UConnection*, int) {
  const int highest = MaxState(GetPlug(0)->state, MaxState(GetPlug(1)->state, GetPlug(2)->state));
  // Any streaming input forces per-sample clipping, since both limits can move.
  if (highest == ST_RUN) {
    SetProcessFunction(&ug_clipper::ProcessRun);
  } else {
    const int pos = BlockPos();
    // Hi is tested first, so crossed limits give odd results: with hi 0.2, lo 0.5 and x 0.3, x is
    // not above hi but is below lo, so the output is 0.5.
    settled_ = Clip(signalIn[pos], hiLimit[pos], loLimit[pos]);
    ResetStaticCount();
    SetProcessFunction(&ug_clipper::ProcessSettled);
  }
  GetPlug(3)->TransmitState(time, highest);
}

void ug_clipper::ProcessRun(int offset, int n) {
  const float* in = signalIn + offset;
  const float* hi = hiLimit + offset;
  const float* lo = loLimit + offset;
  float* o = signalOut + offset;
  for (int i = 0; i < n; ++i) o[i] = Clip(in[i], hi[i], lo[i]);
}

void ug_clipper::ProcessSettled(int offset, int n) { WriteSettled(this, signalOut, offset, n, settled_); }

// ---------------------------------------------------------------------------------------------
// One-input transforms

float RectifyOp::Apply(float x) { return std::fabs(x); }
float InvertOp::Apply(float x) { return -x; }
// Rounds up to the next multiple of 0.1 (1 V): 0.23 gives ceil(2.3) = 3, so 0.3. The result is
// only as exact as 0.1f times an integer.
float CeilOp::Apply(float x) { return 0.1f * std::ceil(10.f * x); }
// Rounds toward minus infinity in 0.1 steps: -0.23 gives floor(-2.3) = -3, so -0.3.
float FloorOp::Apply(float x) { return 0.1f * std::floor(10.f * x); }
// Both denormal modules test the wider mask 0x7FF00000, so the largest denormal-range values pass.
float DenormalDetectOp::Apply(float x) {
  const std::uint32_t b = FloatBits(x);
  // Returns 5 when bits 20 to 30 are all clear and some of bits 0 to 19 are set. Plus and minus
  // zero therefore give 0.
  return (b & 0x7FF00000u) == 0 && (b & 0xFFFFFu) != 0 ? 5.f : 0.f;
}
// Keeps x only when one of bits 20 to 30 is set. Zero and any value with those bits clear become
// 0.
float DenormalStopOp::Apply(float x) { return (FloatBits(x) & 0x7FF00000u) != 0 ? x : 0.f; }

void ug_generic_1_1::ListInterface(InterfaceList& l) {
  l.add(&signalIn, DR_IN, DT_AUDIO, "Signal in", "0", "", IO_AUTO_SET, "");
  l.add(&signalOut, DR_OUT, DT_AUDIO, "Signal Out", "", "", 0, "");
}

void ug_generic_1_1::Open() {
  ug_base::Open();
  ResetStaticCount();
  SetProcessFunction(&ug_generic_1_1::ProcessSettled);
}

void ug_generic_1_1::OnPlugStateChange(std::uint32_t time, UConnection*, int state) {
  // With a single input, the state passed in is that input's state and is forwarded to the output
  // unchanged.
  if (state == ST_RUN) {
    SetProcessFunction(&ug_generic_1_1::ProcessRun);
  } else {
    settled_ = Transform(signalIn[BlockPos()]);
    ResetStaticCount();
    SetProcessFunction(&ug_generic_1_1::ProcessSettled);
  }
  GetPlug(1)->TransmitState(time, state);
}

void ug_generic_1_1::ProcessSettled(int offset, int n) { WriteSettled(this, signalOut, offset, n, settled_); }

// ---------------------------------------------------------------------------------------------
// Sample and Hold

void ug_sample_hold::ListInterface(InterfaceList& l) {
  l.add(&audio, DR_IN, DT_AUDIO, "Audio", "8", "", IO_NO_POLYPHONY, "");
  l.add(&hold, DR_IN, DT_AUDIO, "Hold", "8", "", IO_AUTO_SET, "Freezes input signal on leading edge");
  l.add(&output, DR_OUT, DT_AUDIO, "Output", "0", "", 0, "");
}

void ug_sample_hold::Open() {
  ug_base::Open();
  ResetStaticCount();
  SetProcessFunction(&ug_sample_hold::ProcessSettled);
}

void ug_sample_hold::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  // State changes on Audio are ignored. While Hold is static, the held value cannot change, even
  // if Audio streams.
  if (c->destination != GetPlug(1)) return;  // the held value changes only at "Hold" edges
  if (state == ST_RUN) {
    SetProcessFunction(&ug_sample_hold::ProcessRun);
  } else {
    // A static "Hold" can make no further edge: the output settles until it changes again.
    const int pos = BlockPos();
    const float h = hold[pos];
    // A static Hold is checked for an edge once, at the block position, against the last Hold
    // value seen. !(lastHold_ > 0) also treats NaN as low.
    if (h > 0.f && !(lastHold_ > 0.f)) held_ = audio[pos];
    lastHold_ = h;
    ResetStaticCount();
    SetProcessFunction(&ug_sample_hold::ProcessSettled);
  }
  GetPlug(2)->TransmitState(time, state);
}

void ug_sample_hold::ProcessRun(int offset, int n) {
  const float* a = audio + offset;
  const float* h = hold + offset;
  float* o = output + offset;
  // The last Hold value and the held sample carry across blocks, so an edge that falls between two
  // blocks is still caught.
  float last = lastHold_;
  float held = held_;
  for (int i = 0; i < n; ++i) {
    if (h[i] > 0.f && !(last > 0.f)) held = a[i];
    last = h[i];
    o[i] = held;
  }
  lastHold_ = last;
  held_ = held;
}

void ug_sample_hold::ProcessSettled(int offset, int n) { WriteSettled(this, output, offset, n, held_); }

// ---------------------------------------------------------------------------------------------
// Peak Follower

void ug_peak_det::ListInterface(InterfaceList& l) {
  l.add(&signalIn, DR_IN, DT_AUDIO, "Signal in", "0", "", IO_AUTO_SET, "Input signal");
  l.add(&attack, DR_IN, DT_AUDIO, "Attack", "8", "", IO_AUTO_SET,
        "Rate at which current_level rises to track input level");
  l.add(&decay, DR_IN, DT_AUDIO, "Decay", "7", "", IO_AUTO_SET,
        "Rate at which current_level falls to track input level");
  l.add(&signalOut, DR_OUT, DT_AUDIO, "Signal Out", "0", "", 0, "current_level Signal");
}

float ug_peak_det::Coefficient(float t) const {
  // Times are clamped to at least 0.001 so the division stays finite.
  const float tc = t > 0.001f ? t : 0.001f;
  // The coefficient is exp(-100 / (t × sample rate)). For example, t = 0.1 (1 V) at 44100 Hz gives
  // exp(-0.0227) ≈ 0.978, a time constant of 44.1 samples, or 1 ms.
  return std::exp(-100.f / (tc * static_cast<float>(SampleRate())));
}

void ug_peak_det::Open() {
  ug_base::Open();
  const int pos = BlockPos();
  kAttack_ = Coefficient(attack[pos]);
  kDecay_ = Coefficient(decay[pos]);
  SetProcessFunction(&ug_peak_det::ProcessFixedRates);
  // The output starts as a stream because the level may still have to travel toward the input.
  // Settling is left to ProcessFixedRates.
  GetPlug(3)->TransmitState(clock, ST_RUN);
}

void ug_peak_det::OnPlugStateChange(std::uint32_t time, UConnection*, int) {
  const int pos = BlockPos();
  // If Attack or Decay streams, the coefficients must be computed per sample. Otherwise both are
  // fixed here.
  if (GetPlug(1)->state == ST_RUN || GetPlug(2)->state == ST_RUN) {
    SetProcessFunction(&ug_peak_det::ProcessStreamingRates);
  } else {
    kAttack_ = Coefficient(attack[pos]);
    kDecay_ = Coefficient(decay[pos]);
    SetProcessFunction(&ug_peak_det::ProcessFixedRates);
  }
  // ST_RUN is always sent, even when every input is static, because the level keeps moving until
  // it converges.
  GetPlug(3)->TransmitState(time, ST_RUN);
}

void ug_peak_det::ProcessFixedRates(int offset, int n) {
  const float* in = signalIn + offset;
  float* o = signalOut + offset;
  const float ka = kAttack_, kd = kDecay_;
  float l = level;
  for (int i = 0; i < n; ++i) {
    const float x = std::fabs(in[i]);
    // A one-pole step toward |input|, using the attack coefficient when the input is above the
    // level and the decay coefficient otherwise.
    l = x + (l - x) * (x > l ? ka : kd);
    // Adding and then subtracting 1e-18 flushes values far below its precision to 0: a level of
    // 1e-30 becomes exactly 0, which keeps the feedback out of denormals.
    l += 1e-18f;
    l -= 1e-18f;
    o[i] = l;
  }
  level = l;
  // Only the fixed-rate path tries to settle. With streaming rates the output keeps running.
  SettleIfConverged(offset, n);
}

void ug_peak_det::ProcessStreamingRates(int offset, int n) {
  const float* in = signalIn + offset;
  const float* a = attack + offset;
  const float* d = decay + offset;
  float* o = signalOut + offset;
  float l = level;
  for (int i = 0; i < n; ++i) {
    const float x = std::fabs(in[i]);
    // The ternary evaluates only the chosen coefficient, so each sample pays for one exp.
    l = x + (l - x) * (x > l ? Coefficient(a[i]) : Coefficient(d[i]));
    l += 1e-18f;
    l -= 1e-18f;
    o[i] = l;
  }
  level = l;
}

void ug_peak_det::SettleIfConverged(int offset, int n) {
  // A streaming input can move again, so the level cannot settle.
  if (GetPlug(0)->state == ST_RUN) return;
  // The denormal guard leaves a decay to 0 resting near 1e-23 rather than at 0: that is arrival too.
  const float x = std::fabs(signalIn[offset + n - 1]);
  // Tolerance is relative (1e-9 of x) plus 1e-20. The negated test also refuses NaN levels.
  if (!(std::fabs(level - x) <= 1e-9f * x + 1e-20f)) return;
  // The level is snapped to the input exactly, so the settled output equals what the stream had
  // reached.
  level = x;
  ResetStaticCount();
  SetProcessFunction(&ug_peak_det::ProcessSettled);
  // The stop is stamped at the end of this block, after its last computed sample.
  GetPlug(3)->TransmitState(clock + static_cast<std::uint32_t>(n), ST_STOP);
}

void ug_peak_det::ProcessSettled(int offset, int n) { WriteSettled(this, signalOut, offset, n, level); }

}  // namespace px
