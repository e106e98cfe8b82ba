/*
 * Runs gate-driven envelopes as a chain of segments, each moving the level towards a target and
 * then handing over to the next. Gate edges reach GateTest, either found sample by sample in
 * RunGated or read when the gate plug stops streaming. GateTest, ForcedRelease and finished
 * processors call AdvanceSegment, which calls the subclass's EnterSegment to pick a processor
 * (line, rate, hold, static or idle) and a runner. Each processor returns how many samples it
 * wrote, so the runner keeps going with whatever processor the last segment change installed.
 * ug_envelope reads rates and levels from plugs, while ug_envelope_ms reads them from a table of
 * records shared with its clones, so both must bind their segments before the base Open enters the
 * first one.
 */
#include "modules/envelopes.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "engine/audio_master.h"
#include "engine/runtime_catalog.h"
#include "engine/ug_container.h"

namespace px {

PX_REGISTER_RUNTIME(ug_adsr)
PX_REGISTER_RUNTIME(ug_8_stage)
PX_REGISTER_RUNTIME(ug_envelope_ms)

namespace {

// Because the step is the current level times this, StartFixedStep's distance divided by step
// comes to about 15; for example, level 8 gives a step of about 0.533, and the count is truncated
// to a whole number.
constexpr float kForcedReleaseFraction = 0.06666667f;  // the level falls to 0 in 15 samples
constexpr const char* kGateHelp = "Triggers the Attack phase when greater then 0 V ";
constexpr const char* kOverallHelp = "Controls the overall output level.  Handy for adding Velocity sensitivity";

// The lower bound is tested first, so the result depends on that order only when lo exceeds hi.
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Segment engine

int ug_envelope_base::EndSeg() const { return Clamp(endSegment, 0, segmentCount - 1); }

// The step per sample is 2^(6.667 - 10x) divided by the sample rate, and every 0.1 rise in x
// halves it. For example, x = 0 gives about 101.6 level units per second and x = 1 about 0.099.
float ug_envelope_base::RateLaw(float x) const { return std::exp2(6.6666667f - 10.f * x) * invRate_; }

// Event-driven work such as gate tests and segment changes is placed at the current block
// position, not at the start of the block.
void ug_envelope_base::BeginEventContext() {
  clockIndex_ = BlockPos();
  limit_ = clockIndex_;
}

// Plug pointers and sample buffers are cached here, and the envelope then enters its initial
// segment, so a processor and runner exist before the first block.
void ug_envelope_base::Open() {
  ug_control::Open();
  outPlug_ = FindPlug("Signal Out");
  gatePlug_ = FindPlug("Gate");
  overallPlug_ = FindPlug("Overall Level");
  out_ = outPlug_->GetSamples();
  gateIn_ = gatePlug_->GetSamples();
  overallIn_ = overallPlug_->GetSamples();
  // This must be set before EnterSegment, because both RateLaw and the multistage slope use it.
  invRate_ = static_cast<float>(1.0 / SampleRate());
  step = 0.f;
  moving = false;
  forcedRelease = false;
  segment = static_cast<short>(InitialSegment());
  ResetStaticCount();
  BeginEventContext();
  EnterSegment(clockIndex_);
  // The voice's note source hard-releases its registered envelopes when the voice's note is struck again.
  if (voiceList && voice >= 0 && voice < static_cast<int>(voiceList->voices.size())) {
    // The find check keeps a repeated Open from registering the same envelope twice.
    if (ug_notesource* ns = voiceList->voices[static_cast<std::size_t>(voice)]->noteSource) {
      if (std::find(ns->envelopes.begin(), ns->envelopes.end(), this) == ns->envelopes.end())
        ns->RegisterEnvelope(this);
    }
  }
}

// This only acts on a suspended module; if it is not yet open, only the segment state is reset and
// no processor is chosen.
void ug_envelope_base::Resume() {
  if (!(flags & UGF_SUSPENDED)) return;
  ug_control::Resume();
  // A resumed voice starts from silence at its end segment.
  level = 0.f;
  step = 0.f;
  target = 0.f;
  segment = static_cast<short>(EndSeg());
  moving = false;
  forcedRelease = false;
  if (!(flags & UGF_OPEN)) return;
  BeginEventContext();
  overall = overallIn_[clockIndex_];
  ResetStaticCount();
  // With level 0, ProcStatic writes zeros for the static count and then goes idle, after which
  // SelectRunner may let the module sleep.
  processor = &ug_envelope_base::ProcStatic;
  SelectRunner();
  Wake();  // it may have been asleep when its voice was suspended
  // A one-off state makes consumers read the single change to silence.
  outPlug_->TransmitState(clock, ST_ONE_OFF);
}

void ug_envelope_base::HandleEvent(ug_event* e) {
  if (e->type == UET_VOICE_HARD_RELEASE) {
    BeginEventContext();
    // The hard release lands at the sample where the event arrives.
    ForcedRelease(clockIndex_);
    return;
  }
  ug_control::HandleEvent(e);
}

// Setting released makes a later falling gate edge do nothing. For example, an ADSR set to segment
// 1 (its sustain) still advances, because forcedRelease makes it move on, and enters segment 2 as
// a roughly 15-sample ramp to 0.
void ug_envelope_base::ForcedRelease(int idx) {
  released = true;
  if (segment < EndSeg() || level != 0.f) {
    segment = static_cast<short>(EndSeg() - 1);
    forcedRelease = true;
    AdvanceSegment(idx);
  }
}

// Only a change of gate state acts. On a rising edge, segment -1 makes AdvanceSegment's increment
// land on segment 0. For example, an 8-stage envelope with sustain 2 and end 4 released in segment
// 2 goes on to 3 and then 4, but released in segment 0 it jumps to 3 and advances straight into 4.
void ug_envelope_base::GateTest(int idx, bool high) {
  if (high == gateHigh) return;
  gateHigh = high;
  if (high) {
    if (!released) return;
    // The attack starts from the current level.
    forcedRelease = false;
    released = false;
    segment = -1;
    AdvanceSegment(idx);
  } else {
    if (released) return;
    released = true;
    // During the sustain segment the envelope goes on after it; earlier it jumps to the end segment.
    if (SustainSeg() != segment || SustainSeg() >= EndSeg()) segment = static_cast<short>(EndSeg() - 1);
    AdvanceSegment(idx);
  }
}

// At the sustain segment with the gate high, the segment is not advanced and EnterSegment holds
// its level. At the end segment the envelope stops moving, and the forced-release flag is cleared
// so the next attack is normal.
void ug_envelope_base::AdvanceSegment(int idx) {
  step = 0.f;
  if (segment < EndSeg()) {
    if (segment == SustainSeg()) {
      moving = !gateHigh || forcedRelease;
      if (moving) ++segment;
    } else {
      ++segment;
      moving = true;
    }
  } else {
    forcedRelease = false;
    moving = false;
  }
  EnterSegment(idx);
}

// A streaming gate needs RunGated to find edges inside blocks. Otherwise an idle processor lets
// ug_base's SleepIfIdle run, and anything else runs plainly.
void ug_envelope_base::SelectRunner() {
  if (gatePlug_->state == ST_RUN)
    SetProcessFunction(&ug_envelope_base::RunGated);
  else if (processor == &ug_envelope_base::ProcIdle)
    SetProcessFunction(&ug_base::SleepIfIdle);
  else
    SetProcessFunction(&ug_envelope_base::RunPlain);
}

// The step is given the sign of the distance, and its size is kept. A step of 0 or a distance of 0
// gives a count of one sample, so the segment ends at once. For example, going from 0 to 1 with
// step 0.0023 gives 434 samples, and ProcLine snaps to the target on the last one.
void ug_envelope_base::StartFixedStep(int si, bool overallStreams) {
  const float diff = target - level;
  step = std::copysign(std::fabs(step), diff);
  const double r = static_cast<double>(diff) / step;
  if (!std::isfinite(r))
    remaining = 0;
  else
    remaining = r >= INT_MAX ? INT_MAX : static_cast<int>(r);
  if (remaining < 1) remaining = 1;
  overall = overallIn_[si];
  scaledStep = overall * step;
  scaledLevel = overall * level;
  lineStart_ = level;
  lineDone_ = 0.0;
  // The choice between streaming and constant overall level is fixed for the whole line, and it is
  // made again only when the segment is re-entered.
  processor = overallStreams ? &ug_envelope_base::ProcLine<true> : &ug_envelope_base::ProcLine<false>;
}

// The level snaps to the target, and ProcStatic then writes it for the static count before
// switching to idle.
void ug_envelope_base::StartStatic(int si) {
  overall = overallIn_[si];
  level = target;
  step = 0.f;
  ResetStaticCount();
  processor = &ug_envelope_base::ProcStatic;
}

// A processor that finishes its segment returns early, and the next processor installed by
// AdvanceSegment handles the rest of the same block.
void ug_envelope_base::RunPlain(int offset, int n) {
  clockIndex_ = offset;
  limit_ = offset + n - 1;
  const int end = offset + n;
  while (offset < end) offset += (this->*processor)(offset, end - offset);
}

// Gate high means greater than 0, so NaN counts as low. For example, with the gate low and g = [0,
// 0, 1, 1], samples 0 and 1 are processed, GateTest(2, true) fires, and the next pass scans 2 and
// 3 as high.
void ug_envelope_base::RunGated(int offset, int n) {
  clockIndex_ = offset;
  limit_ = offset + n - 1;
  const int end = offset + n;
  const float* g = gateIn_;
  while (offset < end) {
    int i = offset;
    if (gateHigh)
      while (i < end && g[i] > 0.f) ++i;
    else
      while (i < end && !(g[i] > 0.f)) ++i;
    while (offset < i) offset += (this->*processor)(offset, i - offset);
    if (i < end) GateTest(i, g[i] > 0.f);
  }
}

// Consumes the samples without writing any output.
int ug_envelope_base::ProcIdle(int, int n) { return n; }

// Once the count set by ResetStaticCount runs out, the processor becomes idle and SelectRunner may
// let the module sleep, unless the gate streams.
int ug_envelope_base::ProcStatic(int offset, int n) {
  const float v = overall * level;
  float* o = out_ + offset;
  for (int i = 0; i < n; ++i) o[i] = v;
  staticSamplesLeft -= n;
  if (staticSamplesLeft <= 0) {
    processor = &ug_envelope_base::ProcIdle;
    SelectRunner();
  }
  return n;
}

// Holding: the output is the level times "Overall Level"; the level is the segment's own (held while
// "Overall Level" streams) or, sample by sample, that of its streaming level plug.
template <bool kLevelStreams>
int ug_envelope_base::ProcHold(int offset, int n) {
  const float* ov = overallIn_ + offset;
  float* o = out_ + offset;
  if constexpr (kLevelStreams) {
    const float* lv = curLevel_ + offset;
    for (int i = 0; i < n; ++i) o[i] = lv[i] * ov[i];
    // Keeping the last streamed value means a following segment starts from where the output
    // actually was.
    level = target = lv[n - 1];
  } else {
    const float l = level;
    for (int i = 0; i < n; ++i) o[i] = l * ov[i];
  }
  return n;
}

// A fixed-step segment along its line (start level + step x samples done, so that long segments do
// not drift by rounding). With "Overall Level" streaming each level is multiplied by it; with a
// constant overall the output follows overall x level directly and the level is updated once.
template <bool kOverallStreams>
int ug_envelope_base::ProcLine(int offset, int n) {
  // The block is cut at the end of the segment, so the returned count tells the runner where the
  // next processor starts.
  const int k = n < remaining ? n : remaining;
  const float* ov = kOverallStreams ? overallIn_ + offset : nullptr;
  float* o = out_ + offset;
  double done = lineDone_;
  if constexpr (kOverallStreams) {
    const double start = lineStart_;
    const double s = step;
    float l = level;
    for (int i = 0; i < k; ++i) {
      l = static_cast<float>(start + s * ++done);
      o[i] = l * ov[i];
    }
    level = l;
  } else {
    // With a constant overall level the output follows the scaled line directly, and the unscaled
    // level is worked out once at the end of the block.
    const double start = static_cast<double>(overall) * lineStart_;
    const double ds = static_cast<double>(overall) * step;
    for (int i = 0; i < k; ++i) o[i] = static_cast<float>(start + ds * ++done);
    level = static_cast<float>(lineStart_ + static_cast<double>(step) * done);
    scaledLevel = o[k - 1];
  }
  lineDone_ = done;
  remaining -= k;
  // The last sample is overwritten with the exact target, so rounding never leaves the segment off
  // its level. The next segment then begins at the sample after it; for example, with 3 samples
  // remaining in a 64-sample block, 3 are written and 3 is returned.
  if (remaining == 0) {
    level = target;
    o[k - 1] = target * (kOverallStreams ? ov[k - 1] : overall);
    AdvanceSegment(offset + k);
  }
  return k;
}

// A segment whose streaming rate plug sets each step (through the rate law), towards the segment's
// level or, when its level plug streams, towards each sample of that plug.
template <bool kLevelStreams>
int ug_envelope_base::ProcRate(int offset, int n) {
  const float* r = curRate_ + offset;
  const float* lv = kLevelStreams ? curLevel_ + offset : nullptr;
  const float* ov = overallIn_ + offset;
  float* o = out_ + offset;
  float t = target;
  float l = level;
  // The direction is chosen again on every sample, because a streaming level can cross the current
  // level. An equal target takes the falling branch and finishes on the first sample.
  for (int i = 0; i < n; ++i) {
    if constexpr (kLevelStreams) t = lv[i];
    const float st = RateLaw(r[i]);
    bool done;
    if (t > l) {
      l += st;
      done = !(l < t);
    } else {
      l -= st;
      done = !(l > t);
    }
    if (done) {
      level = target = t;
      o[i] = t * ov[i];
      AdvanceSegment(offset + i + 1);
      return i + 1;
    }
    o[i] = l * ov[i];
  }
  level = l;
  if constexpr (kLevelStreams) target = lv[n - 1];
  return n;
}

// ---------------------------------------------------------------------------------------------
// Rate-controlled envelopes

void ug_envelope::Open() {
  // The plugs must be assigned before the base Open, because it calls EnterSegment, which reads
  // them.
  AssignSegmentPlugs();
  ug_envelope_base::Open();
}

void ug_envelope::EnterSegment(int idx) {
  const int si = SampleIndex(idx);
  const int s = Clamp(segment, 0, segmentCount - 1);
  UPlug* lp = levelPlug[s];
  UPlug* rp = ratePlug[s];
  const float* lv = lp ? lp->GetSamples() : nullptr;
  // A segment with no rate plug reads its rate from the master's ZeroSamples buffer, and one with
  // no level plug uses fixedLevel.
  const float* rate = rp ? rp->GetSamples() : master->ZeroSamples();
  target = lv ? lv[si] : fixedLevel[s];
  const bool levelStreams = lp && lp->state == ST_RUN;
  int outState = ST_RUN;
  // A forced release overrides everything with a roughly 15-sample ramp to 0. Moving segments use
  // ProcRate if the level or rate streams, and otherwise a fixed line at the rate read at this
  // sample.
  if (moving && forcedRelease) {
    target = 0.f;
    step = level * kForcedReleaseFraction;
    StartFixedStep(si, OverallStreams());
  } else if (!moving) {
    if (levelStreams) {
      curLevel_ = lv;
      processor = &ug_envelope_base::ProcHold<true>;
    } else if (OverallStreams() && segment == SustainSeg()) {
      processor = &ug_envelope_base::ProcHold<false>;
    } else {
      StartStatic(si);
      // A one-off, not a plain stop: a consumer that has settled must read the new level.
      outState = ST_ONE_OFF;
    }
  } else if (levelStreams) {
    curLevel_ = lv;
    curRate_ = rate;
    processor = &ug_envelope_base::ProcRate<true>;
  } else if (rp && rp->state == ST_RUN) {
    curRate_ = rate;
    processor = &ug_envelope_base::ProcRate<false>;
  } else {
    step = RateLaw(rate[si]);
    StartFixedStep(si, OverallStreams());
  }
  SelectRunner();
  outPlug_->TransmitState(TimeAt(idx), outState);
}

// Before Open, outPlug_ is null and nothing is done. When the gate stops streaming, its now
// constant value is tested once here, because RunGated no longer scans it.
void ug_envelope::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  ug_control::OnPlugStateChange(time, c, state);
  if (!outPlug_) return;
  BeginEventContext();
  const int idx = clockIndex_;
  UPlug* d = c->destination;
  if (d == gatePlug_) {
    if (state == ST_RUN) {
      SetProcessFunction(&ug_envelope_base::RunGated);
    } else {
      SelectRunner();
      GateTest(idx, gateIn_[idx] > 0.f);
    }
    return;
  }
  const int s = Clamp(segment, 0, segmentCount - 1);
  // A finished envelope re-enters too, so that its held output follows "Overall Level".
  if (d == overallPlug_ || d == ratePlug[s] || d == levelPlug[s]) EnterSegment(idx);
}

// In this ADSR, segment 0 rises to fixed level 1, segment 1 falls to the Sustain plug's level and
// holds there while the gate is high, and segment 2 falls to fixed level 0.
ug_adsr::ug_adsr() {
  segmentCount = 3;
  sustainSegment = 1;
  endSegment = 2;
  fixedLevel[0] = 1.f;
  fixedLevel[2] = 0.f;
}

void ug_adsr::ListInterface(InterfaceList& l) {
  l.add(&gate, DR_IN, DT_AUDIO, "Gate", "1", "", IO_AUTO_SET, kGateHelp);
  l.add(&attack, DR_IN, DT_AUDIO, "Attack", "0", "", IO_AUTO_SET,
        "Controls the rate of the attack, 0 V is quickest, 10 V slowest");
  l.add(&decay, DR_IN, DT_AUDIO, "Decay", "5", "", IO_AUTO_SET, "The Decay rate");
  l.add(&sustain, DR_IN, DT_AUDIO, "Sustain", "7", "", IO_AUTO_SET,
        "The 'hold' level, while the gate is high (key is down)");
  l.add(&release, DR_IN, DT_AUDIO, "Release", "4", "", IO_AUTO_SET, "The Release rate");
  l.add(&overallLevel, DR_IN, DT_AUDIO, "Overall Level", "10", "", IO_AUTO_SET, kOverallHelp);
  l.add(&signalOut, DR_OUT, DT_AUDIO, "Signal Out", "0", "", 0, "");
}

// Plug indices follow ListInterface order: Gate 0, Attack 1, Decay 2, Sustain 3, Release 4.
// Segments 0 and 2 get no level plug here.
void ug_adsr::AssignSegmentPlugs() {
  ratePlug[0] = GetPlug(1);
  ratePlug[1] = GetPlug(2);
  levelPlug[1] = GetPlug(3);
  ratePlug[2] = GetPlug(4);
}

ug_8_stage::ug_8_stage() {
  segmentCount = 8;
  sustainSegment = 2;
  endSegment = 4;
}

// The order of the add calls fixes the plug indices: Rate i is at 2i+1 and Level i at 2i+2, which
// AssignSegmentPlugs relies on. "None" maps Sus Seg to 10, beyond the last segment index of 7.
void ug_8_stage::ListInterface(InterfaceList& l) {
  static const char* const rateDefaults[8] = {"2", "5", "6", "3", "6", "6", "6", "6"};
  static const char* const levelDefaults[8] = {"10", "6", "8", "2", "0", "0", "0", "0"};
  l.add(nullptr, DR_IN, DT_AUDIO, "Gate", "1", "", IO_AUTO_SET, kGateHelp);
  for (int i = 0; i < 8; ++i) {
    const std::string rate = "Rate " + std::to_string(i);
    const std::string lev = "Level " + std::to_string(i);
    l.add(nullptr, DR_IN, DT_AUDIO, rate.c_str(), rateDefaults[i], "", IO_AUTO_SET,
          "Segment rate ( 0 - fastest, 10 - slowest )");
    l.add(nullptr, DR_IN, DT_AUDIO, lev.c_str(), levelDefaults[i], "", IO_AUTO_SET, "End level    (0 - 10V)");
  }
  l.add(nullptr, DR_IN, DT_AUDIO, "Overall Level", "10", "", IO_AUTO_SET, kOverallHelp);
  l.add(nullptr, DR_OUT, DT_AUDIO, "Signal Out", "0", "", 0, "");
  l.add(&sustainSegment, DR_IN, DT_ENUM, "Sus Seg", "2", "None=10,0=0,1,2,3,4,5,6,7", 0,
        "Which segment to 'hold' at until key is released");
  l.add(&endSegment, DR_IN, DT_ENUM, "End Seg", "4", "range 0,7", 0,
        "Which segment to stop at, subsequent segments are ignored.");
}

void ug_8_stage::AssignSegmentPlugs() {
  segmentCount = 8;
  for (int i = 0; i < 8; ++i) {
    ratePlug[i] = GetPlug(2 * i + 1);
    levelPlug[i] = GetPlug(2 * i + 2);
  }
}

// ---------------------------------------------------------------------------------------------
// Multistage envelope

ug_envelope_ms::ug_envelope_ms() {
  // Until the editor hands over its table the envelope has the editor's default shape.
  std::vector<EnvPoint> points;
  int sus = -1;
  ParseEnvelopeText("", points, sus);
  tables_->Publish(SegmentsFromPoints(points, sus));
}

// Releases the table reference that Bind acquired.
ug_envelope_ms::~ug_envelope_ms() { EnvSegmentTables::Release(table_); }

void ug_envelope_ms::ListInterface(InterfaceList& l) {
  l.add(&gate, DR_IN, DT_AUDIO, "Gate", "1", "", IO_AUTO_SET, kGateHelp);
  l.add(&overallLevel, DR_IN, DT_AUDIO, "Overall Level", "10", "", IO_AUTO_SET, kOverallHelp);
  l.add(&signalOut, DR_OUT, DT_AUDIO, "Signal Out", "0", "", 0, "");
  l.add(&ignoreProgramChange, DR_PARAMETER, DT_BOOL, "Ignore Program Change", "0", "", 0,
        "Prevents this control responding to patch changes from 'Patch Select' module");
}

ug_base* ug_envelope_ms::Clone() {
  // The clone shares the same tables object, so one Publish reaches every clone, and each clone
  // acquires its own table reference in Bind.
  auto* c = static_cast<ug_envelope_ms*>(ug_control::Clone());
  c->tables_ = tables_;
  return c;
}

// A null argument is ignored. The held table is released and cleared so it is never released
// twice, and the next Bind acquires from the new set.
void ug_envelope_ms::BindSegmentTables(std::shared_ptr<EnvSegmentTables> tables) {
  if (!tables) return;
  EnvSegmentTables::Release(table_);
  table_ = nullptr;
  tables_ = std::move(tables);
}

// The newest table is acquired before the old one is released. The end is the first kind-2 record,
// or else the last record, and the sustain is the last kind-1 record before the end, or else the
// end. For example, kinds [0, 1, 0, 2, 0] give end 3, sustain 1 and 4 segments, while an empty
// table gives 1 segment.
void ug_envelope_ms::Bind() {
  EnvSegmentTable* t = tables_->Acquire();
  EnvSegmentTables::Release(table_);
  table_ = t;
  const int count = t ? static_cast<int>(t->records.size()) : 0;
  int end = count - 1;
  for (int i = 0; i < count; ++i)
    if (t->records[static_cast<std::size_t>(i)].kind == 2) {
      end = i;
      break;
    }
  if (end < 0) end = 0;
  int sus = end;
  for (int i = 0; i < end; ++i)
    if (t->records[static_cast<std::size_t>(i)].kind == 1) sus = i;
  endSegment = static_cast<short>(end);
  sustainSegment = static_cast<short>(sus);
  segmentCount = static_cast<short>(end + 1);
}

// Without a table, or with an empty one, a fixed fallback record is returned. Indices are clamped
// to the range from 0 to endSegment, so segment -1 reads record 0.
const EnvSegment& ug_envelope_ms::Record(int s) const {
  static const EnvSegment none{0.f, 10.f, 2};
  if (!table_ || table_->records.empty()) return none;
  return table_->records[static_cast<std::size_t>(Clamp(s, 0, endSegment))];
}

void ug_envelope_ms::Open() {
  // Binding first gives EnterSegment in the base Open the current segment bounds and records.
  Bind();
  ug_envelope_base::Open();
}

void ug_envelope_ms::EnterSegment(int idx) {
  const int si = SampleIndex(idx);
  const EnvSegment& r = Record(segment);
  target = r.level;
  int outState = ST_RUN;
  if (moving) {
    if (forcedRelease) {
      target = 0.f;
      step = level * kForcedReleaseFraction;
    } else {
      // The slope is scaled by invRate_ to get a step per sample; for example, 2 at 48000 Hz gives
      // about 4.2e-5, and StartFixedStep then points it towards the target.
      step = r.slope * invRate_;
    }
    StartFixedStep(si, OverallStreams());
  } else if (OverallStreams() && segment == SustainSeg()) {
    processor = &ug_envelope_base::ProcHold<false>;
  } else {
    StartStatic(si);
    outState = ST_ONE_OFF;
  }
  SelectRunner();
  outPlug_->TransmitState(TimeAt(idx), outState);
}

// Unlike the base version, this compares against endSegment directly and clears forcedRelease only
// when the segment is exactly at the end.
void ug_envelope_ms::AdvanceSegment(int idx) {
  step = 0.f;
  if (segment < endSegment) {
    if (segment == SustainSeg()) {
      moving = !gateHigh || forcedRelease;
      if (moving) ++segment;
    } else {
      ++segment;
      moving = true;
    }
  } else {
    if (segment == endSegment) forcedRelease = false;
    moving = false;
  }
  EnterSegment(idx);
}

// Every plug change re-enters the current segment, including after the gate has been handled.
void ug_envelope_ms::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  ug_control::OnPlugStateChange(time, c, state);
  if (!outPlug_) return;
  BeginEventContext();
  const int idx = clockIndex_;
  if (c->destination == gatePlug_) {
    if (state == ST_RUN) {
      SetProcessFunction(&ug_envelope_base::RunGated);
    } else {
      SelectRunner();
      GateTest(idx, gateIn_[idx] > 0.f);
    }
  }
  EnterSegment(idx);
}

void ug_envelope_ms::OnUiNotify(int code, int value) {
  if (code != UIN_ENVELOPE_SEGMENTS) {
    ug_control::OnUiNotify(code, value);
    return;
  }
  if (!(flags & UGF_OPEN)) return;  // Open binds the newest table
  // Rebinding may shorten the table, so the segment is clamped to the new end. A finished envelope
  // is not re-entered and keeps holding its output.
  Bind();
  if (segment > endSegment) segment = endSegment;
  BeginEventContext();
  // Holding at a sustain level that the editor moved: glide to the new level.
  if (!moving && !released && segment == SustainSeg() && Record(segment).level != level) moving = true;
  // Re-entering restarts the current segment from the present level, heading for the new record's
  // level.
  if (moving || segment < endSegment) EnterSegment(clockIndex_);
}

void ug_envelope_ms::SetSegmentText(const std::string& valueText) {
  std::vector<EnvPoint> points;
  int sus = -1;
  ParseEnvelopeText(valueText, points, sus);
  SetSegments(SegmentsFromPoints(points, sus));
}

// Publishes once to the shared tables, then sends UIN_ENVELOPE_SEGMENTS to this module and each
// clone reached through NextClone; OnUiNotify handles that message by rebinding.
void ug_envelope_ms::SetSegments(std::vector<EnvSegment> records) {
  tables_->Publish(std::move(records));
  for (ug_base* m = this; m; m = m->NextClone()) m->SendUiMessage(UIN_ENVELOPE_SEGMENTS, 0);
}

}  // namespace px
