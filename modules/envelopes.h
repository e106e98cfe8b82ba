// Gate-driven envelope generators: one segment engine (ug_envelope_base) under "ADSR", "8 Stage Env"
// and "Multistage Env". The level moves from segment to segment, holds at the sustain segment while
// the gate is high and is multiplied by "Overall Level".
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/envelope_link.h"
#include "engine/ug_base.h"
#include "modules/control_sources.h"

namespace px {

// The segment engine shared by the three envelopes (control modules with no controller of their own).
class ug_envelope_base : public ug_control {
 public:
  using Processor = int (ug_envelope_base::*)(int offset, int n);

  void Open() override;
  void Resume() override;
  void HandleEvent(ug_event* e) override;

  // Sets up the current segment at buffer index idx (level, step, processor, output state).
  virtual void EnterSegment(int idx) = 0;
  virtual void AdvanceSegment(int idx);

  // The two runners: the plain one, and the one that also splits the stretch at gate crossings.
  void RunPlain(int offset, int n);
  void RunGated(int offset, int n);

  // Processors: each consumes up to n samples from offset and returns how many it used. The loops
  // are templates on what streams, as the filters' are; each instance is one processor.
  int ProcIdle(int offset, int n);
  int ProcStatic(int offset, int n);
  template <bool kLevelStreams>
  int ProcHold(int offset, int n);  // not moving: level (or the level plug) x "Overall Level"
  template <bool kOverallStreams>
  int ProcLine(int offset, int n);  // moving by a fixed step
  template <bool kLevelStreams>
  int ProcRate(int offset, int n);  // moving by the steps of a streaming rate plug

  float level = 0.f;
  float step = 0.f;
  int remaining = 0;
  float target = 0.f;
  float overall = 0.f;
  float scaledStep = 0.f;
  float scaledLevel = 0.f;
  short segment = 0;
  short sustainSegment = 1;
  short endSegment = 2;
  short segmentCount = 8;
  bool gateHigh = false;
  bool released = true;
  bool forcedRelease = false;
  bool moving = false;
  Processor processor = &ug_envelope_base::ProcIdle;

 protected:
  // The last segment index, kept inside the segment arrays.
  virtual int EndSeg() const;
  // Where Open starts (the end segment; "Multistage Env" starts idle after it).
  virtual int InitialSegment() { return EndSeg(); }
  int SustainSeg() const { return sustainSegment < 0 ? 0x7FFF : sustainSegment; }

  void GateTest(int idx, bool high);
  void ForcedRelease(int idx);
  // Chooses the runner for the gate's stream state (or sleeping once the output has settled).
  void SelectRunner();
  // The fixed-step set-up shared by rate-driven, slope-driven and forced segments (step has its size).
  void StartFixedStep(int si, bool overallStreams);
  void StartStatic(int si);
  // Entering from an event handler: positions are those of the module's clock.
  void BeginEventContext();
  std::uint32_t TimeAt(int idx) const { return clock + static_cast<std::uint32_t>(idx - clockIndex_); }
  // Index at which "now" values are read (never past the stretch being run).
  int SampleIndex(int idx) const { return idx < limit_ ? idx : limit_; }
  bool OverallStreams() const { return overallPlug_->state == ST_RUN; }

  float RateLaw(float x) const;

  UPlug* outPlug_ = nullptr;
  UPlug* gatePlug_ = nullptr;
  UPlug* overallPlug_ = nullptr;
  float* out_ = nullptr;
  float* gateIn_ = nullptr;
  float* overallIn_ = nullptr;
  const float* curRate_ = nullptr;   // rate samples of the current segment (per-sample processors)
  const float* curLevel_ = nullptr;  // level samples of the current segment (streaming level plug)
  float invRate_ = 1.f / 44100.f;
  // A fixed-step segment's line: its start level and the samples done, so that long segments do not
  // drift from the line by rounding.
  double lineStart_ = 0.0;
  double lineDone_ = 0.0;
  int clockIndex_ = 0;  // buffer index that corresponds to `clock`
  int limit_ = 0;       // last valid buffer index of the stretch being run
};

// Rate-controlled segments: rates and levels from plugs (a segment without a level plug has a fixed level).
class ug_envelope : public ug_envelope_base {
 public:
  void EnterSegment(int idx) override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;

  void Open() override;

  UPlug* ratePlug[8] = {};
  UPlug* levelPlug[8] = {};
  float fixedLevel[8] = {};

 protected:
  // Fills ratePlug, levelPlug and fixedLevel.
  virtual void AssignSegmentPlugs() = 0;
};

// "ADSR": attack to 10 V, decay to "Sustain" (held), release to 0.
class ug_adsr : public ug_envelope {
 public:
  PX_UG_CREATE(ug_adsr)
  ug_adsr();
  void ListInterface(InterfaceList& l) override;

  float* gate = nullptr;
  float* attack = nullptr;
  float* decay = nullptr;
  float* sustain = nullptr;
  float* release = nullptr;
  float* overallLevel = nullptr;
  float* signalOut = nullptr;

 protected:
  void AssignSegmentPlugs() override;
  int EndSeg() const override { return 2; }
};

// "8 Stage Env": eight segments with a rate and a level plug each, sustain and end chosen by plugs.
class ug_8_stage : public ug_envelope {
 public:
  PX_UG_CREATE(ug_8_stage)
  ug_8_stage();
  void ListInterface(InterfaceList& l) override;

 protected:
  void AssignSegmentPlugs() override;
};

// "Multistage Env": fixed slopes and levels from the envelope editor's segment table.
class ug_envelope_ms : public ug_envelope_base, public SegmentTableUser {
 public:
  PX_UG_CREATE(ug_envelope_ms)
  ug_envelope_ms();
  ~ug_envelope_ms() override;
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  ug_base* Clone() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void OnUiNotify(int code, int value) override;
  void EnterSegment(int idx) override;
  void AdvanceSegment(int idx) override;

  // The document side hands the editor's segments over here (user-interface thread, or while the
  // graph is built). Each call publishes a new table and tells this module and its voice clones
  // (UIN_ENVELOPE_SEGMENTS) to rebind.
  void SetSegmentText(const std::string& valueText);
  void SetSegments(std::vector<EnvSegment> records);
  std::shared_ptr<EnvSegmentTables> Tables() const { return tables_; }
  // The editor's tables replace the module's own default one.
  void BindSegmentTables(std::shared_ptr<EnvSegmentTables> tables) override;

  float* gate = nullptr;
  float* overallLevel = nullptr;
  float* signalOut = nullptr;

 protected:
  int EndSeg() const override { return endSegment; }
  int InitialSegment() override { return endSegment + 1; }
  void Bind();
  const EnvSegment& Record(int s) const;

  std::shared_ptr<EnvSegmentTables> tables_ = std::make_shared<EnvSegmentTables>();
  EnvSegmentTable* table_ = nullptr;
};

}  // namespace px
