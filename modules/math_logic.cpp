/*
 * Implements the arithmetic, comparator, gate, clocked-logic and monostable modules and registers
 * each with the runtime catalog. Each module picks its process function from the run states of its
 * inputs. Streaming inputs get a per-sample loop, while static inputs get a value computed once in
 * OnPlugStateChange and copied by a settled function. A changed static output is announced with
 * ST_ONE_OFF on the output plug. Logic modules pass samples through per-input LogicInput state and
 * act only when Update returns true. Gates count their high inputs, while the clocked modules
 * split the block at each change, call Evaluate and ramp their outputs.
 */
#include "modules/math_logic.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/runtime_catalog.h"

namespace px {

PX_REGISTER_RUNTIME(ug_multiplier)
PX_REGISTER_RUNTIME(ug_math_mult)
PX_REGISTER_RUNTIME(ug_math_div)
PX_REGISTER_RUNTIME(ug_math_sub)
PX_REGISTER_RUNTIME(ug_quantiser)
PX_REGISTER_RUNTIME(ug_comparator)
PX_REGISTER_RUNTIME(ug_logic_AND)
PX_REGISTER_RUNTIME(ug_logic_OR)
PX_REGISTER_RUNTIME(ug_logic_XOR)
PX_REGISTER_RUNTIME(ug_logic_NAND)
PX_REGISTER_RUNTIME(ug_logic_NOR)
PX_REGISTER_RUNTIME(ug_logic_not)
PX_REGISTER_RUNTIME(ug_logic_Bin_Count)
PX_REGISTER_RUNTIME(ug_logic_counter)
PX_REGISTER_RUNTIME(ug_logic_decade)
PX_REGISTER_RUNTIME(ug_logic_shift)
PX_REGISTER_RUNTIME(ug_monostable)

namespace {

// Returns true only when both the first and second plug carry PF_POLYPHONIC, so one polyphonic
// input alone gives false.
bool BothPolyphonic(ug_base* m) {
  return (m->GetPlug(0)->flags & PF_POLYPHONIC) && (m->GetPlug(1)->flags & PF_POLYPHONIC);
}

void AddBitOutputs(InterfaceList& l, int count) {
  for (int i = 0; i < count; ++i) {
    // With count 8 this makes B0 to B7, in the same order as the bit indexes the Evaluate methods
    // pass to SetOutput.
    const std::string name = "B" + std::to_string(i);
    l.add(nullptr, DR_OUT, DT_AUDIO, name.c_str(), "", "", 0, "");
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Two-input arithmetic

void ug_two_input::Open() {
  // Starts on the settled path, writing settled_, until the first plug state change picks a loop.
  ug_base::Open();
  ResetStaticCount();
  SetProcessFunction(&ug_two_input::ProcessSettled);
}

void ug_two_input::OnPlugStateChange(std::uint32_t time, UConnection*, int state) {
  const int pos = BlockPos();
  const int s1 = GetPlug(0)->state;
  const int s2 = GetPlug(1)->state;
  // Checked before the run states: on the multiplier, a static zero on one input settles the
  // output at zero even while the other input streams.
  if (SettlesToZero(pos)) {
    settled_ = 0.f;
    ResetStaticCount();
    SetProcessFunction(&ug_two_input::ProcessSettled);
    // Announced as one-off, not as the largest input state, because the output no longer follows
    // the streaming input.
    GetPlug(2)->TransmitState(time, ST_ONE_OFF);
    return;
  }
  if (s1 == ST_RUN && s2 == ST_RUN) {
    SetProcessFunction(&ug_two_input::ProcessBoth);
  } else if (s1 == ST_RUN) {
    // Only input 1 streams. The loop reads input 2 once at the start of each call.
    SetProcessFunction(&ug_two_input::ProcessIn2Static);
  } else if (s2 == ST_RUN) {
    SetProcessFunction(&ug_two_input::ProcessIn1Static);
  } else {
    // Both inputs are static, so the result is computed once; for example, ug_math_sub with 0.3
    // and 0.1 settles at 0.2.
    settled_ = Compute(in1[pos], in2[pos]);
    ResetStaticCount();
    SetProcessFunction(&ug_two_input::ProcessSettled);
  }
  // The output takes the numerically largest of the two input states and the state of the changed
  // connection.
  GetPlug(2)->TransmitState(time, std::max({s1, s2, state}));
}

void ug_two_input::ProcessSettled(int offset, int n) { WriteSettled(this, out, offset, n, settled_); }

bool ug_math_base::HasPolyphonicInput() { return BothPolyphonic(this); }

float QuantiseOp::Apply(float x, float stepSize) {
  // Step sizes at or below 1e-9, including zero and negatives, become 1e-9, so the division never
  // uses zero.
  const float s = stepSize > 1e-9f ? stepSize : 1e-9f;
  // Rounds to the nearest multiple, with halves going up: with step 0.5, 0.7 gives floor(1.9)*0.5
  // = 0.5 and 0.8 gives floor(2.1)*0.5 = 1.0.
  return s * std::floor((x + s * 0.5f) / s);
}

void ug_multiplier::ListInterface(InterfaceList& l) {
  l.add(&in1, DR_IN, DT_AUDIO, "Input 1", "8", "", IO_NO_POLYPHONY,
        "The 2 inputs are Multiplied. Then 'normalised' eg 5V multiplied by 2 V = 1V, (5 * 2 ) / 10 ");
  l.add(&in2, DR_IN, DT_AUDIO, "Input 2", "8", "", IO_NO_POLYPHONY, "");
  l.add(&out, DR_OUT, DT_AUDIO, "Output", "0", "", 0, "");
}

// Uses the same both-inputs rule as ug_math_base, which this class does not derive from.
bool ug_multiplier::HasPolyphonicInput() { return BothPolyphonic(this); }

bool ug_multiplier::SettlesToZero(int pos) const {
  // Only a static input counts, because a streaming input that reads 0 at this sample may change
  // on the next one.
  return (plugs[0]->state != ST_RUN && in1[pos] == 0.f) || (plugs[1]->state != ST_RUN && in2[pos] == 0.f);
}

void ug_math_mult::ListInterface(InterfaceList& l) {
  l.add(&in1, DR_IN, DT_AUDIO, "Input 1", "8", "", IO_NO_POLYPHONY, "The 2 inputs are Multiplied");
  l.add(&in2, DR_IN, DT_AUDIO, "Input 2", "8", "", IO_AUTO_SET, "");
  l.add(&out, DR_OUT, DT_AUDIO, "Output", "0", "", 0, "");
}

void ug_math_div::ListInterface(InterfaceList& l) {
  l.add(&in1, DR_IN, DT_AUDIO, "Input 1", "8", "", IO_NO_POLYPHONY, "Input 1 is Divided by Input 2");
  l.add(&in2, DR_IN, DT_AUDIO, "Input 2", "8", "", IO_AUTO_SET, "");
  l.add(&out, DR_OUT, DT_AUDIO, "Output", "0", "", 0, "");
}

void ug_math_sub::ListInterface(InterfaceList& l) {
  l.add(&in1, DR_IN, DT_AUDIO, "Input 1", "8", "", IO_AUTO_SET, "Input 2 is Subtracted from Input 1");
  l.add(&in2, DR_IN, DT_AUDIO, "Input 2", "8", "", IO_AUTO_SET, "");
  l.add(&out, DR_OUT, DT_AUDIO, "Output", "0", "", 0, "");
}

void ug_quantiser::ListInterface(InterfaceList& l) {
  l.add(&in1, DR_IN, DT_AUDIO, "Signal In", "0", "", IO_AUTO_SET, "");
  l.add(&in2, DR_IN, DT_AUDIO, "Step Size", "1", "", IO_AUTO_SET, "Quantisation step size in Volts");
  l.add(&out, DR_OUT, DT_AUDIO, "Signal Out", "", "", 0, "");
}

// ---------------------------------------------------------------------------------------------
// Comparator

void ug_comparator::ListInterface(InterfaceList& l) {
  l.add(&inputA, DR_IN, DT_AUDIO, "Input A", "8", "", IO_AUTO_SET,
        "The 2 inputs are compared.  The output goes either high or low depending");
  l.add(&inputB, DR_IN, DT_AUDIO, "Input B", "8", "", IO_AUTO_SET, "");
  l.add(&output, DR_OUT, DT_AUDIO, "Output", "0", "", 0, "");
  l.add(&hiOut, DR_PARAMETER, DT_DOUBLE, "Hi Out Val", "5", "", 0, "");
  l.add(&loOut, DR_PARAMETER, DT_DOUBLE, "Lo Out Val", "-5", "", 0, "");
}

void ug_comparator::Open() {
  ug_base::Open();
  ResetStaticCount();
  SetProcessFunction(&ug_comparator::ProcessSettled);
}

void ug_comparator::OnPlugStateChange(std::uint32_t time, UConnection*, int state) {
  // Parameters are in volts and 0.1 converts them to engine units, so 5 and -5 become 0.5 and
  // -0.5. They are cached here for ProcessRun.
  hi_ = static_cast<float>(hiOut * 0.1);
  lo_ = static_cast<float>(loOut * 0.1);
  const int sA = GetPlug(0)->state;
  const int sB = GetPlug(1)->state;
  if (sA == ST_RUN || sB == ST_RUN) {
    SetProcessFunction(&ug_comparator::ProcessRun);
  } else {
    const int pos = BlockPos();
    // The comparison is strict, so equal inputs give the low value.
    settled_ = inputA[pos] > inputB[pos] ? hi_ : lo_;
    ResetStaticCount();
    SetProcessFunction(&ug_comparator::ProcessSettled);
  }
  GetPlug(2)->TransmitState(time, std::max({sA, sB, state}));
}

void ug_comparator::ProcessRun(int offset, int n) {
  const float* a = inputA + offset;
  const float* b = inputB + offset;
  float* o = output + offset;
  const float hi = hi_, lo = lo_;
  for (int i = 0; i < n; ++i) o[i] = a[i] > b[i] ? hi : lo;
}

void ug_comparator::ProcessSettled(int offset, int n) { WriteSettled(this, output, offset, n, settled_); }

// ---------------------------------------------------------------------------------------------
// Gates

void ug_logic_gate::ListInterface(InterfaceList& l) {
  l.add(&output, DR_OUT, DT_AUDIO, "Output", "", "", 0, "");
  // This is one duplicating template input with no bound buffer. Open collects the real input
  // plugs that follow the output.
  l.add(nullptr, DR_IN, DT_AUDIO, "Input", "", "", IO_NO_PLUG | IO_AUTODUPLICATE | IO_AUTO_SET, "");
}

void ug_logic_gate::Open() {
  ug_base::Open();
  inputs_.clear();
  // Starts at plug 1 because plug 0 is the output, and skips any plug that is not an audio input.
  for (int i = 1; i < PlugCount(); ++i) {
    UPlug* p = GetPlug(i);
    if (p->direction != DR_IN || p->dataType != DT_AUDIO) continue;
    LogicSlot s;
    s.plug = p;
    s.samples = p->GetSamples();
    inputs_.push_back(s);
  }
  streaming_.clear();
  streaming_.reserve(inputs_.size());
  // The count restarts with fresh slots. Evaluate then transmits only if the function is high for
  // zero high inputs, as with NOR.
  highCount_ = 0;
  outLevel_ = 0.f;
  ResetStaticCount();
  SetProcessFunction(&ug_logic_gate::ProcessRun);
  Evaluate(clock);
}

void ug_logic_gate::Evaluate(std::uint32_t time) {
  const float v = Function(highCount_, static_cast<int>(inputs_.size())) ? kLogicHighLevel : 0.f;
  // Returns without transmitting when the level has not flipped, so repeated evaluations send
  // nothing downstream.
  if (v == outLevel_) return;
  outLevel_ = v;
  GetPlug(0)->TransmitState(time, ST_ONE_OFF);
}

void ug_logic_gate::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  streaming_.clear();
  // The streaming list is rebuilt from every input, not only the changed one.
  for (std::size_t k = 0; k < inputs_.size(); ++k)
    if (inputs_[k].plug->state == ST_RUN) streaming_.push_back(static_cast<int>(k));
  if (state != ST_RUN) {
    for (LogicSlot& s : inputs_) {
      if (s.plug != c->destination) continue;
      // Only the slot fed by this connection reads its new static value at BlockPos(). highCount_
      // moves by one for each flip that Update reports.
      if (s.logic.Update(s.samples[BlockPos()])) highCount_ += s.logic.high ? 1 : -1;
    }
    Evaluate(time);
  }
  ResetStaticCount();
  SetProcessFunction(&ug_logic_gate::ProcessRun);
}

void ug_logic_gate::ProcessRun(int offset, int n) {
  if (streaming_.empty()) {
    // With no streaming input the output stays static at outLevel_.
    WriteSettled(this, output, offset, n, outLevel_);
    return;
  }
  float* o = output + offset;
  for (int i = 0; i < n; ++i) {
    bool changed = false;
    for (int k : streaming_) {
      LogicSlot& s = inputs_[static_cast<std::size_t>(k)];
      // Indexes with offset + i because samples points at the start of the buffer, unlike o.
      if (s.logic.Update(s.samples[offset + i])) {
        highCount_ += s.logic.high ? 1 : -1;
        changed = true;
      }
    }
    // Evaluate is stamped with the exact sample, so each change reaches downstream as its own
    // one-off step.
    if (changed) Evaluate(clock + static_cast<std::uint32_t>(i));
    o[i] = outLevel_;
  }
}

// ---------------------------------------------------------------------------------------------
// NOT gate

void ug_logic_not::ListInterface(InterfaceList& l) {
  l.add(&input, DR_IN, DT_AUDIO, "Input", "", "", IO_AUTO_SET, "");
  l.add(&output, DR_OUT, DT_AUDIO, "Output", "", "", 0, "");
}

void ug_logic_not::Open() {
  ug_base::Open();
  logic_ = LogicInput{};
  // Starts at 5 V with a reset LogicInput and announces that level at once.
  outLevel_ = kLogicHighLevel;
  ResetStaticCount();
  SetProcessFunction(&ug_logic_not::ProcessSettled);
  GetPlug(1)->TransmitState(clock, ST_ONE_OFF);
}

void ug_logic_not::OnPlugStateChange(std::uint32_t time, UConnection*, int state) {
  if (state == ST_RUN) {
    // A streaming input is then read per sample in ProcessRun. This branch keeps the static count
    // as it is.
    SetProcessFunction(&ug_logic_not::ProcessRun);
    return;
  }
  // The static input is read once, at BlockPos().
  if (logic_.Update(input[BlockPos()])) {
    outLevel_ = logic_.high ? 0.f : kLogicHighLevel;
    GetPlug(1)->TransmitState(time, ST_ONE_OFF);
  }
  ResetStaticCount();
  SetProcessFunction(&ug_logic_not::ProcessSettled);
}

void ug_logic_not::ProcessRun(int offset, int n) {
  const float* in = input + offset;
  float* o = output + offset;
  for (int i = 0; i < n; ++i) {
    if (logic_.Update(in[i])) {
      outLevel_ = logic_.high ? 0.f : kLogicHighLevel;
      GetPlug(1)->TransmitState(clock + static_cast<std::uint32_t>(i), ST_ONE_OFF);
    }
    o[i] = outLevel_;
  }
}

void ug_logic_not::ProcessSettled(int offset, int n) { WriteSettled(this, output, offset, n, outLevel_); }

// ---------------------------------------------------------------------------------------------
// Clocked logic

void ug_logic_complex::Open() {
  ug_base::Open();
  inputs_.clear();
  // The first InputCount() plugs are the logic inputs, capped at the plug count.
  const int count = std::min(InputCount(), PlugCount());
  for (int i = 0; i < count; ++i) {
    LogicSlot s;
    s.plug = GetPlug(i);
    s.samples = s.plug->GetSamples();
    inputs_.push_back(s);
  }
  std::size_t outs = 0;
  for (UPlug* p : plugs)
    if (p->direction == DR_OUT && p->dataType == DT_AUDIO) ++outs;
  // First counts the audio outputs to size the vector, then binds each one in plug order, so index
  // k is the k-th output (B0 first). Each ramps linearly over 4 samples.
  outputs_.assign(outs, RampedOutput{});
  std::size_t k = 0;
  for (UPlug* p : plugs)
    if (p->direction == DR_OUT && p->dataType == DT_AUDIO) outputs_[k++].Bind(this, p, RampedOutput::kLinear, 4);
  streamingInputs_ = 0;
  // In the base class this sets nothing, leaving the outputs at their defaults.
  InitialOutputs(clock);
  SetProcessFunction(&ug_logic_complex::ProcessRun);
}

void ug_logic_complex::Resume() {
  // Acts only when suspended; it restarts every ramp's count and returns to ProcessRun.
  if (!(flags & UGF_SUSPENDED)) return;
  ug_base::Resume();
  for (RampedOutput& o : outputs_) o.RestartCount();
  SetProcessFunction(&ug_logic_complex::ProcessRun);
}

void ug_logic_complex::SetOutput(std::size_t i, std::uint32_t time, bool high) {
  // Indexes past the last output are ignored.
  if (i < outputs_.size()) outputs_[i].SetLevel(time, high ? kLogicHighLevel : 0.f);
}

void ug_logic_complex::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  streamingInputs_ = 0;
  for (LogicSlot& s : inputs_)
    if (s.plug->state == ST_RUN) ++streamingInputs_;
  if (state != ST_RUN) {
    for (LogicSlot& s : inputs_) {
      if (s.plug != c->destination) continue;
      // Evaluates at once with rose set only on this slot, then clears rose so later evaluations
      // see no stale edge. A falling edge also evaluates, with rose false.
      if (s.logic.Update(s.samples[BlockPos()])) {
        s.rose = s.logic.high;
        Evaluate(time);
        s.rose = false;
      }
    }
  }
  SetProcessFunction(&ug_logic_complex::ProcessRun);
}

void ug_logic_complex::WriteOutputs(int offset, int n, std::uint32_t time) {
  // A change on the first sample of a segment yields a zero-length write, which is skipped.
  if (n <= 0) return;
  for (RampedOutput& o : outputs_)
    if (o.Writing()) o.Process(offset, n, time);
}

void ug_logic_complex::ProcessRun(int offset, int n) {
  if (streamingInputs_ > 0) {
    int from = offset;
    const int end = offset + n;
    // For example, a clock edge at offset+10 writes 10 samples toward the old targets, evaluates
    // at clock+10, and continues from offset+10.
    for (int i = offset; i < end; ++i) {
      bool changed = false;
      for (LogicSlot& s : inputs_) {
        // Static inputs are skipped because OnPlugStateChange updates them.
        if (s.plug->state != ST_RUN || !s.logic.Update(s.samples[i])) continue;
        s.rose = s.logic.high;
        changed = true;
      }
      if (!changed) continue;
      // Samples before this index are written toward the targets set before the change.
      WriteOutputs(from, i - from, clock + static_cast<std::uint32_t>(from - offset));
      Evaluate(clock + static_cast<std::uint32_t>(i - offset));
      for (LogicSlot& s : inputs_) s.rose = false;
      from = i;
    }
    // Writes the last segment, from the final change to the end of the block.
    WriteOutputs(from, end - from, clock + static_cast<std::uint32_t>(from - offset));
    return;
  }
  // With nothing streaming, the ramps are finished, and once no output is writing the module
  // switches to SleepIfIdle.
  WriteOutputs(offset, n, clock);
  for (const RampedOutput& o : outputs_)
    if (o.Writing()) return;
  SetProcessFunction(&ug_base::SleepIfIdle);
}

void ug_logic_Bin_Count::ListInterface(InterfaceList& l) {
  l.add(nullptr, DR_IN, DT_AUDIO, "Clock", "", "", IO_AUTO_SET, "");
  l.add(nullptr, DR_IN, DT_AUDIO, "Reset", "", "", IO_AUTO_SET, "");
  AddBitOutputs(l, 8);
}

void ug_logic_Bin_Count::Evaluate(std::uint32_t time) {
  const LogicSlot& clk = inputs_[0];
  const LogicSlot& rst = inputs_[1];
  // Reset applies before the clock, and a clock edge while reset is high does not count.
  if (rst.rose) count = 0;
  if (clk.rose && !rst.logic.high) ++count;
  // For example, count 5 (binary 101) sets B0 and B2, and one more edge makes 6, which sets B1 and
  // B2. Only the low 8 bits are shown.
  for (std::size_t k = 0; k < 8; ++k) SetOutput(k, time, (count >> k) & 1u);
}

void ug_logic_counter::ListInterface(InterfaceList& l) {
  l.add(nullptr, DR_IN, DT_AUDIO, "Clock", "", "", IO_AUTO_SET, "");
  l.add(nullptr, DR_IN, DT_AUDIO, "Reset", "", "", IO_AUTO_SET, "");
  l.add(nullptr, DR_OUT, DT_AUDIO, "Out", "", "", IO_AUTODUPLICATE, "");
}

void ug_logic_counter::InitialOutputs(std::uint32_t time) {
  step = 0;
  // The first output is high after Open, at step 0.
  if (!outputs_.empty()) outputs_[0].SetLevel(time, kLogicHighLevel, 0);
}

void ug_logic_counter::Evaluate(std::uint32_t time) {
  const int n = static_cast<int>(outputs_.size());
  if (n == 0) return;
  const LogicSlot& clk = inputs_[0];
  const LogicSlot& rst = inputs_[1];
  if (rst.rose) step = 0;
  // Wraps modulo the output count, so with 10 outputs step 9 goes to 0 on the next clock edge.
  // Nothing advances while reset is high.
  if (clk.rose && !rst.logic.high) step = (step + 1) % n;
  // Exactly one output is set high and all others low.
  for (int k = 0; k < n; ++k) SetOutput(static_cast<std::size_t>(k), time, k == step);
}

void ug_logic_decade::ListInterface(InterfaceList& l) {
  l.add(nullptr, DR_IN, DT_AUDIO, "Clock", "", "", IO_AUTO_SET, "");
  l.add(nullptr, DR_IN, DT_AUDIO, "Reset", "", "", IO_AUTO_SET, "");
  // Adds ten outputs, so the inherited Evaluate wraps after ten steps.
  AddBitOutputs(l, 10);
}

void ug_logic_shift::ListInterface(InterfaceList& l) {
  l.add(nullptr, DR_IN, DT_AUDIO, "Clock", "", "", IO_AUTO_SET, "");
  l.add(nullptr, DR_IN, DT_AUDIO, "Input", "", "", IO_AUTO_SET, "");
  l.add(nullptr, DR_IN, DT_AUDIO, "Reset", "", "", IO_AUTO_SET, "");
  AddBitOutputs(l, 10);
}

void ug_logic_shift::Evaluate(std::uint32_t time) {
  const LogicSlot& clk = inputs_[0];
  const LogicSlot& in = inputs_[1];
  const LogicSlot& rst = inputs_[2];
  if (rst.rose) reg = 0;
  // Reset clears first, but unlike the counters a clock edge still shifts while reset is high. For
  // example, reg 0b011 with Input high becomes 0b111. Bits above B9 stay in reg but are not shown.
  if (clk.rose) reg = (reg << 1) | (in.logic.high ? 1u : 0u);
  for (std::size_t k = 0; k < 10; ++k) SetOutput(k, time, (reg >> k) & 1u);
}

// ---------------------------------------------------------------------------------------------
// Monostable

void ug_monostable::ListInterface(InterfaceList& l) {
  l.add(&signalIn, DR_IN, DT_AUDIO, "Signal in", "0", "", IO_AUTO_SET, "");
  l.add(&pulseLength, DR_IN, DT_AUDIO, "Pulse Length", "0.1", "", IO_AUTO_SET, "10 Volt = 1 Second");
  l.add(&signalOut, DR_OUT, DT_AUDIO, "Signal Out", "", "", 0, "");
}

void ug_monostable::Open() {
  ug_base::Open();
  logic_ = LogicInput{};
  outLevel_ = 0.f;
  endInLoop_ = false;
  ResetStaticCount();
  SetProcessFunction(&ug_monostable::ProcessRun);
}

void ug_monostable::StartPulse(std::uint32_t time, int pos) {
  outLevel_ = kLogicHighLevel;
  GetPlug(2)->TransmitState(time, ST_ONE_OFF);
  // Pulse Length in engine units times the sample rate gives samples: 1 V reads 0.1, so at 48000
  // Hz that is 4800 samples.
  double len = static_cast<double>(pulseLength[pos]) * SampleRate();
  // The negated test also catches NaN, so zero, negative, NaN and sub-sample lengths all become
  // one sample.
  if (!(len >= 1.0)) len = 1.0;
  // Capped so the cast to uint32 stays in range. endTime_ then wraps with the unsigned clock.
  if (len > 0x7FFFFFFF) len = 0x7FFFFFFF;
  const auto samples = static_cast<std::uint32_t>(len);
  endTime_ = time + samples;
  // A pulse that outlasts the sub-block ends by a timed call, so the module may rest meanwhile.
  endInLoop_ = samples <= static_cast<std::uint32_t>(SubBlockSize());
  if (!endInLoop_) RunFunctionAt(endTime_, &ug_monostable::EndPulse);
}

void ug_monostable::EndPulse() {
  outLevel_ = 0.f;
  // Ends at the current clock and restarts the static count, since the output has just changed.
  GetPlug(2)->TransmitState(clock, ST_ONE_OFF);
  ResetStaticCount();
  SetProcessFunction(&ug_monostable::ProcessRun);
}

void ug_monostable::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  // Only a static change on the signal input can start a pulse here; other changes just restart
  // processing.
  if (c->destination == GetPlug(0) && state != ST_RUN) {
    const int pos = BlockPos();
    // A rising edge while the output is high is taken by Update but ignored, so a running pulse is
    // not retriggered.
    if (logic_.Update(signalIn[pos]) && logic_.high && outLevel_ == 0.f) StartPulse(time, pos);
  }
  ResetStaticCount();
  SetProcessFunction(&ug_monostable::ProcessRun);
}

void ug_monostable::ProcessRun(int offset, int n) {
  const bool inputStreams = GetPlug(0)->state == ST_RUN;
  const float* in = signalIn + offset;
  float* o = signalOut + offset;
  for (int i = 0; i < n; ++i) {
    const std::uint32_t t = clock + static_cast<std::uint32_t>(i);
    // A short pulse ends on its exact sample.
    if (endInLoop_ && t == endTime_) {
      endInLoop_ = false;
      outLevel_ = 0.f;
      GetPlug(2)->TransmitState(t, ST_ONE_OFF);
      staticSamplesLeft = SubBlockSize() + i;  // counted from this sample on
    }
    // The end is checked before the start, so an edge on the end sample can start the next pulse
    // at once.
    if (inputStreams && logic_.Update(in[i]) && logic_.high && outLevel_ == 0.f) StartPulse(t, offset + i);
    o[i] = outLevel_;
  }
  // The module keeps running while the input streams or a short pulse is pending; otherwise the n
  // samples are passed to CountSettled.
  if (inputStreams || endInLoop_) return;
  CountSettled(n);
}

}  // namespace px
