// MIDI utility modules: filter, controllers to voltages, on-screen keyboard, text monitor and
// trigger-to-MIDI. MIDI is handled per message; only trigger-to-MIDI looks at samples, and only while
// its gate streams.
#pragma once
#include <cstdint>
#include <string>

#include "engine/console_feed.h"
#include "engine/midi_paths.h"
#include "modules/ramped_output.h"

namespace px {

// "MIDI Filter": passes the messages inside a channel, note and velocity range. System messages
// always pass; a note-on of velocity 0 is tested like any other note-on.
class ug_midi_filter : public ug_base {
 public:
  PX_UG_CREATE(ug_midi_filter)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void RunBlock(int n) override;
  bool Passes(std::int32_t word) const;

  midi_input midiIn;
  UMidiBuffer midiOut;
  short channelLo = 1;  // channels count from 1 here; nibble 0 is channel 1
  short channelHi = 16;
  short noteLo = 0;
  short noteHi = 127;
  short velocityLo = 0;
  short velocityHi = 127;
};

// "Controllers": four chosen controllers, channel pressure and pitch bend as voltages. A MIDI device
// that lists its plugs itself ("MIDI In" before "Channel"). Controllers 0..31 pair with 32..63 into
// 14-bit values; every output ramps to a new value in sample rate / 60 samples.
class ug_midi_controllers : public ug_midi_device {
 public:
  static constexpr int kControllers = 4;
  enum { kMidiIn, kChannel, kFirstType, kAftertouch = kFirstType + kControllers, kBender, kFirstController };
  static constexpr int kOutputs = 2 + kControllers;
  static constexpr int kNone = -1;  // a "Type" of "<none>"

  PX_UG_CREATE(ug_midi_controllers)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void Resume() override;
  void OnMidiData(std::uint32_t time, std::int32_t message) override;
  void ProcessRamps(int offset, int n);

  short types[kControllers] = {1, 2, 3, 4};  // controller numbers, -1 none
  std::uint16_t values[kControllers] = {};   // 14-bit controller values: high 7 bits, low 7 bits
  float* outs[kOutputs] = {};                // "Aftertouch", "Bender", then the "Controller" outputs
  RampedOutput ramps[kOutputs];

 private:
  void RampTo(int output, float v);
};

// "KeyBoard": sends the notes played on its panel keyboard (UIN_KEYBOARD_NOTE_ON / _OFF with the
// note), velocity 90 down and 64 up, on its "Channel".
class ug_midi_keyboard : public ug_base {
 public:
  static constexpr int kDownVelocity = 90;
  static constexpr int kUpVelocity = 64;
  static constexpr int kPendingCapacity = 64;

  PX_UG_CREATE(ug_midi_keyboard)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnUiNotify(int code, int value) override;
  void Sender(int offset, int n);

  short channel = 0;
  UMidiBuffer midiOut;

 private:
  // Messages waiting for the sender, oldest first (a fixed ring: keys arrive a few per block).
  std::int32_t pending_[kPendingCapacity] = {};
  int pendingHead_ = 0;
  int pendingCount_ = 0;
};

// "MIDI Monitor": writes every received message of its channel as a line on its panel console.
class ug_midi_monitor : public ug_base, public ConsoleWriter {
 public:
  ug_midi_monitor();
  PX_UG_CREATE(ug_midi_monitor)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void RunBlock(int n) override;
  void HandleEvent(ug_event* e) override;
  void BindConsole(ConsoleFeed* f) override { feed = f; }

  // The line a message word shows as (its line feed included).
  static std::string Format(std::int32_t word);
  // The same into a console line, without allocating (the audio thread's form).
  static void Format(std::int32_t word, char (&line)[ConsoleFeed::kLineBytes]);

  midi_input midiIn;
  short channel = -1;
  ConsoleFeed* feed = nullptr;

 private:
  void Write(const char* line);
};

// "Trigger to MIDI": a note-on at each rising gate (pitch and velocity read at that sample) and the
// matching note-off at each falling one. Gate above 0 is on.
class ug_cv_midi : public ug_base {
 public:
  enum { kGate, kPitch, kVelocity, kChannel, kMidiData };

  PX_UG_CREATE(ug_cv_midi)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void Scanner(int offset, int n);

  float* gate = nullptr;
  float* pitch = nullptr;
  float* velocity = nullptr;
  short channel = 0;
  UMidiBuffer midiOut;
  bool gateOn = false;
  std::int32_t lastNote = 0;

 private:
  // Compares the gate sample at block index `index` (sample time `time`) with the gate state.
  void TransitionTest(std::uint32_t time, int index);
};

}  // namespace px
