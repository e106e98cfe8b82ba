// Arithmetic, comparison and logic modules: "Level Adj" / "Ring Modulator", "Multiply", "Divide",
// "Subtract", "Quantiser", "Comparator", the gates, the counters and shift register, "Monostable".
// Logic inputs read high above 3.33 V and low below 1.67 V; logic outputs are 5 V and 0 V.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/ug_base.h"
#include "modules/ramped_output.h"
#include "modules/signal_helpers.h"

namespace px {

// Two inputs to one output: a loop for each combination of streaming inputs, settling otherwise.
class ug_two_input : public ug_base {
 public:
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;

  virtual void ProcessBoth(int offset, int n) = 0;       // both inputs streaming
  virtual void ProcessIn2Static(int offset, int n) = 0;  // input 2 held at its first sample of the stretch
  virtual void ProcessIn1Static(int offset, int n) = 0;  // input 1 held likewise
  virtual float Compute(float a, float b) const = 0;
  void ProcessSettled(int offset, int n);

  float* in1 = nullptr;
  float* in2 = nullptr;
  float* out = nullptr;

 protected:
  // True when the output is a static 0 whatever the other input does.
  virtual bool SettlesToZero(int pos) const { return false; }
  float settled_ = 0.f;
};

template <class Base, class Op>
class ug_two_input_op : public Base {
 public:
  void ProcessBoth(int offset, int n) override {
    const float* a = this->in1 + offset;
    const float* b = this->in2 + offset;
    float* o = this->out + offset;
    for (int i = 0; i < n; ++i) o[i] = Op::Apply(a[i], b[i]);
  }
  void ProcessIn2Static(int offset, int n) override {
    const float* a = this->in1 + offset;
    const float b = this->in2[offset];
    float* o = this->out + offset;
    for (int i = 0; i < n; ++i) o[i] = Op::Apply(a[i], b);
  }
  void ProcessIn1Static(int offset, int n) override {
    const float a = this->in1[offset];
    const float* b = this->in2 + offset;
    float* o = this->out + offset;
    for (int i = 0; i < n; ++i) o[i] = Op::Apply(a, b[i]);
  }
  float Compute(float a, float b) const override { return Op::Apply(a, b); }
};

// Base of "Multiply", "Divide" and "Subtract": polyphonic only when both inputs carry voices.
class ug_math_base : public ug_two_input {
 public:
  bool HasPolyphonicInput() override;
};

struct ProductOp {
  static float Apply(float a, float b) { return a * b; }
};
struct VoltsProductOp {
  static float Apply(float a, float b) { return a * b * 10.f; }
};
struct VoltsQuotientOp {
  // Division by 0 (or an overflow) gives 0: no infinity or NaN enters the graph.
  static float Apply(float a, float b) {
    const float q = a / b * 0.1f;
    return q - q == 0.f ? q : 0.f;
  }
};
struct DifferenceOp {
  static float Apply(float a, float b) { return a - b; }
};
struct QuantiseOp {
  static float Apply(float x, float stepSize);
};

// "Level Adj", "Ring Modulator": in1 × in2 in engine units (5 V × 2 V = 1 V).
class ug_multiplier : public ug_two_input_op<ug_two_input, ProductOp> {
 public:
  PX_UG_CREATE(ug_multiplier)
  void ListInterface(InterfaceList& l) override;
  bool HasPolyphonicInput() override;

 protected:
  bool SettlesToZero(int pos) const override;
};

class ug_math_mult : public ug_two_input_op<ug_math_base, VoltsProductOp> {
 public:
  PX_UG_CREATE(ug_math_mult)
  void ListInterface(InterfaceList& l) override;
};

class ug_math_div : public ug_two_input_op<ug_math_base, VoltsQuotientOp> {
 public:
  PX_UG_CREATE(ug_math_div)
  void ListInterface(InterfaceList& l) override;
};

class ug_math_sub : public ug_two_input_op<ug_math_base, DifferenceOp> {
 public:
  PX_UG_CREATE(ug_math_sub)
  void ListInterface(InterfaceList& l) override;
};

// "Quantiser": rounds to a multiple of "Step Size" (at least 1e-9).
class ug_quantiser : public ug_two_input_op<ug_two_input, QuantiseOp> {
 public:
  PX_UG_CREATE(ug_quantiser)
  void ListInterface(InterfaceList& l) override;
};

// "Comparator": "Hi Out Val" when A > B, else "Lo Out Val" (volts); no hysteresis.
class ug_comparator : public ug_base {
 public:
  PX_UG_CREATE(ug_comparator)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void ProcessRun(int offset, int n);
  void ProcessSettled(int offset, int n);

  float* inputA = nullptr;
  float* inputB = nullptr;
  float* output = nullptr;
  double hiOut = 5.0;
  double loOut = -5.0;

 private:
  float hi_ = 0.5f, lo_ = -0.5f, settled_ = 0.f;
};

// A logic input of a module: its plug, samples and hysteresis state.
struct LogicSlot {
  UPlug* plug = nullptr;
  const float* samples = nullptr;
  LogicInput logic;
  bool rose = false;  // went high at the sample being evaluated
};

// Base of the gates: any number of inputs (supplied by the document), one stepped output.
class ug_logic_gate : public ug_base {
 public:
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void ProcessRun(int offset, int n);
  // The gate's function from the number of high inputs among `count`.
  virtual bool Function(int high, int count) const = 0;

  float* output = nullptr;

 protected:
  void Evaluate(std::uint32_t time);
  std::vector<LogicSlot> inputs_;
  std::vector<int> streaming_;  // indexes of inputs in ST_RUN
  int highCount_ = 0;
  float outLevel_ = 0.f;
};

class ug_logic_AND : public ug_logic_gate {
 public:
  PX_UG_CREATE(ug_logic_AND)
  bool Function(int high, int count) const override { return high == count; }
};
class ug_logic_OR : public ug_logic_gate {
 public:
  PX_UG_CREATE(ug_logic_OR)
  bool Function(int high, int) const override { return high > 0; }
};
class ug_logic_XOR : public ug_logic_gate {
 public:
  PX_UG_CREATE(ug_logic_XOR)
  bool Function(int high, int) const override { return high == 1; }
};
class ug_logic_NAND : public ug_logic_gate {
 public:
  PX_UG_CREATE(ug_logic_NAND)
  bool Function(int high, int count) const override { return high < count; }
};
class ug_logic_NOR : public ug_logic_gate {
 public:
  PX_UG_CREATE(ug_logic_NOR)
  bool Function(int high, int) const override { return high == 0; }
};

// "NOT Gate": 5 V while the input is low, 0 V while it is high.
class ug_logic_not : public ug_base {
 public:
  PX_UG_CREATE(ug_logic_not)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void ProcessRun(int offset, int n);
  void ProcessSettled(int offset, int n);

  float* input = nullptr;
  float* output = nullptr;

 private:
  LogicInput logic_;
  float outLevel_ = kLogicHighLevel;
};

// Base of the clocked logic modules: logic inputs evaluated at every sample where one changes,
// outputs that ramp between 0 and 5 V in 4 samples; asleep when nothing streams or writes.
class ug_logic_complex : public ug_base {
 public:
  void Open() override;
  void Resume() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void ProcessRun(int offset, int n);

 protected:
  // Number of logic inputs (the first plugs).
  virtual int InputCount() const = 0;
  // Called with each input's state and `rose` flags set; sets the outputs at `time`.
  virtual void Evaluate(std::uint32_t time) = 0;
  // Output levels after Open.
  virtual void InitialOutputs(std::uint32_t time) {}
  void SetOutput(std::size_t i, std::uint32_t time, bool high);
  void WriteOutputs(int offset, int n, std::uint32_t time);

  std::vector<LogicSlot> inputs_;
  std::vector<RampedOutput> outputs_;
  int streamingInputs_ = 0;
};

// "Binary Counter": counts rising clock edges; B0..B7 show the low 8 bits.
class ug_logic_Bin_Count : public ug_logic_complex {
 public:
  PX_UG_CREATE(ug_logic_Bin_Count)
  void ListInterface(InterfaceList& l) override;
  std::uint32_t count = 0;

 protected:
  int InputCount() const override { return 2; }
  void Evaluate(std::uint32_t time) override;
};

// "Step Counter": one of its outputs high, advanced by the clock and wrapping after the last.
class ug_logic_counter : public ug_logic_complex {
 public:
  PX_UG_CREATE(ug_logic_counter)
  void ListInterface(InterfaceList& l) override;
  int step = 0;

 protected:
  int InputCount() const override { return 2; }
  void Evaluate(std::uint32_t time) override;
  void InitialOutputs(std::uint32_t time) override;
};

// "Decade Counter": the step counter with the ten outputs B0..B9.
class ug_logic_decade : public ug_logic_counter {
 public:
  PX_UG_CREATE(ug_logic_decade)
  void ListInterface(InterfaceList& l) override;
};

// "Shift Register": the clock shifts the "Input" state in at B0; B0..B9 show ten bits.
class ug_logic_shift : public ug_logic_complex {
 public:
  PX_UG_CREATE(ug_logic_shift)
  void ListInterface(InterfaceList& l) override;
  std::uint32_t reg = 0;

 protected:
  int InputCount() const override { return 3; }
  void Evaluate(std::uint32_t time) override;
};

// "Monostable": a rising logic edge while idle starts a 5 V pulse of "Pulse Length" (10 V = 1 s).
class ug_monostable : public ug_base {
 public:
  PX_UG_CREATE(ug_monostable)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void ProcessRun(int offset, int n);
  void EndPulse();

  float* signalIn = nullptr;
  float* pulseLength = nullptr;
  float* signalOut = nullptr;

 private:
  void StartPulse(std::uint32_t time, int pos);
  LogicInput logic_;
  float outLevel_ = 0.f;
  bool endInLoop_ = false;
  std::uint32_t endTime_ = 0;
};

}  // namespace px
