/*
 * Turns note, bend and aftertouch messages into gate, pitch, velocity and aftertouch signals.
 * SmoothedOutput holds one output's value and moves it by a jump or a linear or cubic ramp,
 * announcing each state change on its plug. The primary instance handles note-ons: it works out
 * where a legato glide starts, allocates a voice, and posts a glide event to that voice's note
 * source. The per-voice handlers then set the gate, velocity, bend and glide. ProcessVoice writes
 * pitch as glide plus bend together with the smoothed outputs, and it falls back to sleeping once
 * nothing moves and writeLeft_ has run down.
 */
#include "modules/midi_to_cv.h"

#include <cmath>
#include <cstring>

#include "engine/audio_master.h"
#include "engine/runtime_catalog.h"

namespace px {

PX_REGISTER_RUNTIME(ug_midi_to_cv)

// ---------------------------------------------------------------------------------------------
// SmoothedOutput

bool SmoothedOutput::Set(std::uint32_t time, float v, Mode m, int length) {
  // Returns false when the value would not change, and callers use that to skip waking the module.
  if (static_cast<float>(target) == v && left == 0 && static_cast<float>(value) == v) return false;
  target = v;
  mode = m;
  // A step, or a length of 1 or less, jumps at once and announces a one-off change.
  if (m == Step || length <= 1) {
    value = v;
    left = 0;
    plug->TransmitState(time, ST_ONE_OFF);
    return true;
  }
  const double delta = v - value;
  const double L = length;
  left = length;
  if (m == Linear) {
    // Example: delta 1 over 4 samples adds 0.25 per sample.
    d1 = delta / L;
    d2 = d3 = 0;
  } else {
    // These are the forward differences of delta·(3t² − 2t³) with t = i/L. Adding d1 and then
    // advancing d1 by d2 and d2 by d3 traces that cubic, which starts and ends flat and reaches
    // delta after L samples.
    const double L3 = L * L * L;
    d1 = delta * (3 * L - 2) / L3;
    d2 = delta * 6 * (L - 2) / L3;
    d3 = -12 * delta / L3;
  }
  plug->TransmitState(time, ST_RUN);
  return true;
}

void SmoothedOutput::Write(float* out, int n, std::uint32_t time) {
  int i = 0;
  // Ramp samples are written one by one, and the rest of the block holds the final value.
  for (; i < n && left > 0; ++i) {
    value += d1;
    d1 += d2;
    d2 += d3;
    if (--left == 0) {
      value = target;  // the exact value at the end of the ramp
      // The stop is stamped at the sample inside the block where the ramp ended.
      plug->TransmitState(time + static_cast<std::uint32_t>(i), ST_STOP);
    }
    out[i] = static_cast<float>(value);
  }
  const float v = static_cast<float>(value);
  for (; i < n; ++i) out[i] = v;
}

// ---------------------------------------------------------------------------------------------
// ug_midi_to_cv

void ug_midi_to_cv::ListInterface(InterfaceList& l) {
  ug_notesource::ListInterface(l);
  l.add(&bendRange, DR_IN, DT_ENUM, "Bend Range", "12", "range 0,12", 0, "Maximum MIDI bender range in semitones");
  l.add(&gateOut, DR_OUT, DT_AUDIO, "Gate", "0", "", 0, "Use this to control an envelope (ADSR)");
  l.add(&pitchOut, DR_OUT, DT_AUDIO, "Pitch", "0", "", 0, "Use this to control an Oscillator or Filter Pitch");
  l.add(&velocityOut, DR_OUT, DT_AUDIO, "Velocity", "0", "", 0,
        "Provides MIDI velocity level (How fast you hit the key)");
  l.add(&aftertouchOut, DR_OUT, DT_AUDIO, "Aftertouch", "0", "", 0, "Provides MIDI Aftertouch level");
  l.add(&monoMode, DR_IN, DT_ENUM, "Mono Mode", "0", "On=1,Off=0", IO_UNREAD,
        "Limit sound to one voice. Enables the Retrigger option");
  l.add(&retriggerOn, DR_IN, DT_ENUM, "Retrigger", "1", "On=1,Off=0", IO_UNREAD,
        "Retrigger Envelopes when playing legato (you hit a note before releasing previous). Used with Mono Mode.");
  l.add(&portamento, DR_IN, DT_AUDIO, "Portamento Time", "0", "", IO_UNREAD | IO_NO_POLYPHONY,
        "Time for pitch to slide to a new note (When you play legato)");
}

// The result is 2^(10p − 2 − 8000/1200) seconds. For example, p = 0.5 gives about 0.079 s and p =
// 1 gives about 2.52 s.
double ug_midi_to_cv::GlideSeconds(float p) {
  const double t = ((10.0 * p - 2.0) * 1200.0 - 8000.0) / 1200.0;
  return std::exp2(t);
}

void ug_midi_to_cv::Open() {
  ug_notesource::Open();
  // Binding lets Set and Write announce states on these plugs. Plug 4 is handled directly as the
  // pitch plug.
  gate_.Bind(GetPlug(3));
  velocity_.Bind(GetPlug(5));
  aftertouch_.Bind(GetPlug(6));
  Changed();
  SetProcessFunction(&ug_notesource::DefaultProcess);
}

void ug_midi_to_cv::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  // Mono and retrigger are refreshed from their inputs on every plug change, before the base class
  // handles it.
  mono = monoMode != 0;
  retrigger = retriggerOn != 0;
  ug_notesource::OnPlugStateChange(time, c, state);
}

void ug_midi_to_cv::OnMidi(std::uint32_t time, std::int32_t msg) {
  const int status = midiStatus(msg);
  const int kind = status & 0xF0;
  const int ch = status & 0x0F;
  const int note = midiData1(msg);
  const int vel = midiData2(msg);
  if (status < 0xF0 && kind == 0x90 && vel > 0) {
    // Note 69 maps to 0.5, and each semitone adds 1/120, so note 81 gives 0.6.
    const double target = 0.5 + (note - 69) / 120.0;
    const float p = portamento ? portamento[BlockPos()] : 0.f;
    // Without a held note or without portamento, the glide position jumps. Otherwise the glide
    // continues from wherever protoPos_ stands.
    if (heldNote_ < 0 || p <= 0.f) {
      protoPos_ = protoTarget_ = target;
      protoRate_ = 0;
    } else {
      protoTarget_ = target;
      protoRate_ = (target - protoPos_) / (GlideSeconds(p) * SampleRate());
      Changed();
      SetProcessFunction(&ug_notesource::DefaultProcess);
    }
    heldNote_ = note;
    const int v = voiceList->AllocateVoice(time, ch, note, vel, mono ? 0 : -1);
    Voice* voice = voiceList->voices[static_cast<std::size_t>(v)];
    if (ug_notesource* ns = voice->noteSource) {
      // The floats travel bit-for-bit in the event's two integer fields.
      float from = static_cast<float>(protoPos_);
      float to = static_cast<float>(target);
      std::int32_t a, b;
      std::memcpy(&a, &from, 4);
      std::memcpy(&b, &to, 4);
      ns->Post(ns->NewEvent(time, UET_GLIDE, a, b));  // its voice was just resumed by the note
    }
    return;
  }
  // A note-off, or a note-on with velocity 0, for the held note clears it. Every message other
  // than a sounding note-on goes to the base class.
  if (status < 0xF0 && (kind == 0x80 || (kind == 0x90 && vel == 0)) && note == heldNote_) heldNote_ = -1;
  ug_notesource::OnMidi(time, msg);
}

void ug_midi_to_cv::OnVoiceNoteOn(int ch, int note, int velocity) {
  ug_notesource::OnVoiceNoteOn(ch, note, velocity);
  Wake();
  const float chBend = channels ? channels[ch & 15].bend : 0.f;
  // For example, a bend of 1 with a range of 12 adds 0.1, which is twelve semitones on the 1/120
  // scale.
  bend_ = bendTarget_ = chBend * bendRange / 120.0;
  bendLeft_ = 0;
  const bool isMono = mono;
  // The gate drops to 0 unless the module is mono without retrigger. GateToTarget raises it three
  // samples later, so an envelope sees a new edge.
  if (retrigger || !isMono) gate_.Set(clock, 0.f, SmoothedOutput::Step, 0);
  const float v = velocity / 127.f;
  if (!isMono)
    velocity_.Set(clock, v, SmoothedOutput::Step, 0);
  else
    velocity_.Set(clock, v, SmoothedOutput::SmoothStep,
                  static_cast<int>((std::fabs(v - static_cast<float>(velocity_.value)) + 1) * 60));
  gateTarget_ = 1.f;
  RunFunctionAt(clock + 3, &ug_midi_to_cv::GateToTarget);
  Changed();
  SetProcessFunction(&ug_notesource::DefaultProcess);
}

void ug_midi_to_cv::OnVoiceNoteOff(int, int, int) {
  gateTarget_ = 0.f;
  gate_.Set(clock, 0.f, SmoothedOutput::Step, 0);
  RunFunctionAt(clock + 3, &ug_midi_to_cv::GateToTarget);
  Changed();
  SetProcessFunction(&ug_notesource::DefaultProcess);
}

void ug_midi_to_cv::GateToTarget() {
  // The module wakes only if the gate actually changed.
  if (gate_.Set(clock, gateTarget_, SmoothedOutput::Step, 0)) {
    Changed();
    SetProcessFunction(&ug_notesource::DefaultProcess);
  }
}

void ug_midi_to_cv::OnPitchBend(float value) {
  bendTarget_ = value * bendRange / 120.0;
  // The bend ramp lasts a sixtieth of a second, which is 800 samples at 48000 Hz, and never less
  // than one sample.
  bendLeft_ = static_cast<int>(SampleRate() / 60.0);
  if (bendLeft_ < 1) bendLeft_ = 1;
  bendRate_ = (bendTarget_ - bend_) / bendLeft_;
  GetPlug(4)->TransmitState(clock, ST_RUN);
  Changed();
  SetProcessFunction(&ug_notesource::DefaultProcess);
}

void ug_midi_to_cv::OnAftertouch(float value) {
  // Aftertouch moves in a 4-sample linear ramp.
  if (aftertouch_.Set(clock, value, SmoothedOutput::Linear, 4)) {
    Changed();
    SetProcessFunction(&ug_notesource::DefaultProcess);
  }
}

void ug_midi_to_cv::OnGlide(float from, float to) {
  glidePos_ = from;
  glideTarget_ = to;
  const float p = portamento ? portamento[BlockPos()] : 0.f;
  if (from == to || p <= 0.f) {
    glidePos_ = to;
    gliding_ = false;
  } else {
    glideRate_ = (glideTarget_ - glidePos_) / (GlideSeconds(p) * SampleRate());
    // A rate that rounds to 0 counts as not gliding.
    gliding_ = glideRate_ != 0;
  }
  PitchState(clock);
  ResetStaticCount();
  Changed();
  SetProcessFunction(&ug_notesource::DefaultProcess);
}

void ug_midi_to_cv::PitchState(std::uint32_t time) {
  GetPlug(4)->TransmitState(time, (gliding_ || bendLeft_ > 0) ? ST_RUN : ST_ONE_OFF);
}

void ug_midi_to_cv::ProcessVoice(int offset, int n) {
  // The prototype tracks where a legato glide stands, for the next note's start.
  if (IsPrimaryInstance() && protoRate_ != 0) {
    // The prototype's position advances once per block, by the whole block length.
    protoPos_ += protoRate_ * n;
    if ((protoRate_ > 0 && protoPos_ >= protoTarget_) || (protoRate_ < 0 && protoPos_ <= protoTarget_)) {
      protoPos_ = protoTarget_;
      protoRate_ = 0;
    }
  }
  // The motion flag is captured before the loop so that a glide or bend ending inside this block
  // can be detected afterwards.
  const bool pitchMoving = gliding_ || bendLeft_ > 0;
  float* pitch = pitchOut + offset;
  for (int i = 0; i < n; ++i) {
    if (gliding_) {
      glidePos_ += glideRate_;
      if ((glideRate_ > 0 && glidePos_ >= glideTarget_) || (glideRate_ < 0 && glidePos_ <= glideTarget_)) {
        glidePos_ = glideTarget_;
        gliding_ = false;
      }
    }
    if (bendLeft_ > 0) {
      bend_ += bendRate_;
      if (--bendLeft_ == 0) bend_ = bendTarget_;
    }
    pitch[i] = static_cast<float>(glidePos_ + bend_);
  }
  // When motion ends in this block, pitch is announced as one-off at the end of the block.
  if (pitchMoving && !gliding_ && bendLeft_ == 0) {
    PitchState(clock + static_cast<std::uint32_t>(n));
    Changed();
  }
  // Ramping is read before Write, because Write can finish a ramp.
  const bool ramping = gate_.Ramping() || velocity_.Ramping() || aftertouch_.Ramping();
  gate_.Write(gateOut + offset, n, clock);
  velocity_.Write(velocityOut + offset, n, clock);
  aftertouch_.Write(aftertouchOut + offset, n, clock);
  if (ramping || pitchMoving || protoRate_ != 0) {
    Changed();
    return;
  }
  // Once nothing moves, writeLeft_ counts down by each block, and the module switches to
  // SleepIfIdle when it reaches 0 or below.
  writeLeft_ -= n;
  if (writeLeft_ <= 0) SetProcessFunction(&ug_base::SleepIfIdle);
}

}  // namespace px
