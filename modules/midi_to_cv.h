// "Midi to CV": the note source that turns notes into gate, pitch, velocity and aftertouch voltages,
// with mono mode, retrigger, portamento and pitch bend.
#pragma once
#include "engine/ug_container.h"

namespace px {

// One output that moves to new values by a step, a linear ramp or a smooth step (3u² − 2u³).
class SmoothedOutput {
 public:
  enum Mode { Step, Linear, SmoothStep };
  void Bind(UPlug* p) { plug = p; }
  // Starts a change at `time`; false when the value is already there.
  bool Set(std::uint32_t time, float v, Mode mode, int length);
  bool Ramping() const { return left > 0; }
  // Writes n samples starting at clock `time`.
  void Write(float* out, int n, std::uint32_t time);

  UPlug* plug = nullptr;
  double value = 0;
  double target = 0;
  int left = 0;
  Mode mode = Step;
  double d1 = 0, d2 = 0, d3 = 0;
};

class ug_midi_to_cv : public ug_notesource {
 public:
  PX_UG_CREATE(ug_midi_to_cv)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void OnMidi(std::uint32_t time, std::int32_t message) override;
  void OnVoiceNoteOn(int channel, int note, int velocity) override;
  void OnVoiceNoteOff(int channel, int note, int velocity) override;
  void OnPitchBend(float value) override;
  void OnAftertouch(float value) override;
  void OnGlide(float from, float to) override;
  void ProcessVoice(int offset, int n) override;
  void GateToTarget();

  // Seconds of a portamento time input value p (internal units).
  static double GlideSeconds(float p);

  short bendRange = 12;
  float* gateOut = nullptr;
  float* pitchOut = nullptr;
  float* velocityOut = nullptr;
  float* aftertouchOut = nullptr;
  short monoMode = 0;
  short retriggerOn = 1;
  float* portamento = nullptr;

 private:
  void Changed() { writeLeft_ = SubBlockSize(); }
  void PitchState(std::uint32_t time);

  SmoothedOutput gate_, velocity_, aftertouch_;
  float gateTarget_ = 0.f;
  // The voice's pitch: a glide toward a note and a bend offset gliding toward its target.
  double glidePos_ = 0.5, glideTarget_ = 0.5, glideRate_ = 0;
  bool gliding_ = false;
  double bend_ = 0, bendTarget_ = 0, bendRate_ = 0;
  int bendLeft_ = 0;
  int writeLeft_ = 0;
  // Prototype only: where the last note's glide stands, for the next legato note.
  int heldNote_ = -1;
  double protoPos_ = 0.5, protoTarget_ = 0.5, protoRate_ = 0;
};

}  // namespace px
