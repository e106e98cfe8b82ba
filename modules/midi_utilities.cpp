/*
 * Implements five MIDI utility modules. MIDI Filter drains its input each block up to the block's
 * end and forwards the messages Passes accepts. Controllers receives messages through OnMidiData
 * and moves RampedOutputs, which ProcessRamps writes until none is still writing and the module
 * sleeps. KeyBoard stores panel notes in a ring that Sender flushes on the engine side. The
 * monitor formats each received message as a console line, and Trigger to MIDI scans its gate
 * sample by sample only while the gate streams.
 */
#include "modules/midi_utilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/audio_master.h"
#include "engine/runtime_catalog.h"
#include "modules/midi_automation.h"

namespace px {

PX_REGISTER_RUNTIME(ug_midi_filter)
PX_REGISTER_RUNTIME(ug_midi_controllers)
PX_REGISTER_RUNTIME(ug_midi_keyboard)
PX_REGISTER_RUNTIME(ug_midi_monitor)
PX_REGISTER_RUNTIME(ug_cv_midi)

namespace {

const char* const kChannelList = "All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";

// Status-byte high nibbles of the channel messages; the low nibble carries the channel, so every
// test below masks with 0xF0 first.
constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
constexpr int kPolyPressure = 0xA0;
constexpr int kControlChange = 0xB0;
constexpr int kProgramChange = 0xC0;
constexpr int kChannelPressure = 0xD0;
constexpr int kPitchBend = 0xE0;
constexpr int kSystem = 0xF0;

// System real-time status bytes, compared in Format against the whole message word, so they match
// only a word holding that byte alone.
constexpr int kMidiClock = 0xF8;
constexpr int kMidiStart = 0xFA;
constexpr int kMidiContinue = 0xFB;
constexpr int kMidiStop = 0xFC;

// 127 x 128: a high byte of 127 with a low byte of 0 is exactly 10 V.
constexpr float kFourteenBitFullScale = 16256.f;
constexpr int kLowByteOffset = 32;  // controllers 32..63 carry the low bytes of 0..31
// Controllers from here up have no low-byte partner, so a Type of 32 or more tracks only its high
// 7 bits.
constexpr int kFirstNonPaired = 64;

constexpr int kReleaseVelocity = 64;  // of the note-offs the modules make

// A channel plug's value as a status nibble: "All" (-1) sends on channel 1.
int OutputChannel(short channel) { return channel < 0 ? 0 : channel & 0x0F; }

// trunc(x) clamped to lo..hi; NaN gives lo.
int TruncClamped(double x, int lo, int hi) {
  // The negated test also catches NaN, since any comparison with NaN is false. Examples: 126.9 in
  // 1..127 gives 126, and -0.3 gives 1.
  if (!(x >= lo)) return lo;
  if (x > hi) return hi;
  return static_cast<int>(x);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// MIDI Filter

void ug_midi_filter::ListInterface(InterfaceList& l) {
  // The order of these adds sets the plug indices: RunBlock wakes its consumers through plug 1,
  // the MIDI Out.
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "", "", 0, "MIDI Input Plug");
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, "MIDI Output Plug");
  l.add(&channelLo, DR_IN, DT_ENUM, "Channel Lo", "1", "range 1,16", IO_AUTO_SET, "MIDI Channel Low");
  l.add(&channelHi, DR_IN, DT_ENUM, "Channel Hi", "16", "range 1,16", IO_AUTO_SET, "MIDI Channel Hi");
  l.add(&noteLo, DR_IN, DT_ENUM, "Note Lo", "0", "range 0,127", IO_AUTO_SET, "Note Low");
  l.add(&noteHi, DR_IN, DT_ENUM, "Note Hi", "127", "range 0,127", IO_AUTO_SET, "Note Hi");
  l.add(&velocityLo, DR_IN, DT_ENUM, "Velocity Lo", "0", "range 0,127", IO_AUTO_SET, "Velocity Low");
  l.add(&velocityHi, DR_IN, DT_ENUM, "Velocity Hi", "127", "range 0,127", IO_AUTO_SET, "Velocity Hi");
}

void ug_midi_filter::Open() {
  ug_base::Open();
  // The filter starts asleep; RunBlock decides each block whether there is work.
  SetProcessFunction(&ug_base::SleepIfIdle);
}

// System messages pass before any range test because they carry no channel. Channel plugs count
// from 1 and nibbles from 0, so channelLo 2 and channelHi 3 pass nibbles 1 and 2. Only note
// messages are tested against the note range, and only note-ons against velocity.
bool ug_midi_filter::Passes(std::int32_t word) const {
  const int status = midiStatus(word);
  if ((status & 0xF0) == kSystem) return true;
  const int c = status & 0x0F;
  if (c < channelLo - 1 || c > channelHi - 1) return false;
  const int d1 = midiData1(word);
  const int d2 = midiData2(word);
  const bool noteInRange = d1 >= noteLo && d1 <= noteHi;
  switch (status & 0xF0) {
    // A note-off is tested by note only, so it passes whatever its release velocity is.
    case kNoteOff: return noteInRange;
    case kNoteOn: return noteInRange && d2 >= velocityLo && d2 <= velocityHi;
    // Controllers, pressure, bend and program changes pass on their channel alone; their first
    // data byte is not treated as a note.
    default: return true;
  }
}

void ug_midi_filter::RunBlock(int n) {
  if (midiIn.empty()) {
    SetProcessFunction(&ug_base::SleepIfIdle);
  } else {
    // The signed difference keeps the loop right across a wrap of the 32-bit clock: time
    // 0xFFFFFFF0 against end 0x10 gives -32 and is taken.
    const std::uint32_t end = clock + static_cast<std::uint32_t>(n);
    bool pushed = false;
    // Messages of later sub-blocks (a long host block) wait in the reader for theirs.
    while (!midiIn.empty() && static_cast<std::int32_t>(midiIn.peek().time - end) < 0) {
      const MidiMessage m = midiIn.peek();
      midiIn.pop();
      if (!Passes(m.word)) continue;
      midiOut.push(m.time, m.word);
      pushed = true;
    }
    // While the reader still holds messages for later sub-blocks, the module is kept off the
    // idle-sleeping process function.
    if (!midiIn.empty()) SetProcessFunction(&ug_base::ProcessNothing);
    // Consumers are woken only when at least one message went out.
    if (pushed) WakeConsumers(GetPlug(1));
  }
  ug_base::RunBlock(n);
}

// ---------------------------------------------------------------------------------------------
// Controllers

void ug_midi_controllers::ListInterface(InterfaceList& l) {
  // One default per controller slot, matching the initial values of types.
  static const char* const kTypeDefaults[kControllers] = {"1", "2", "3", "4"};
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "0", "", 0, "");
  // Listed second because the plug enum puts kChannel right after kMidiIn; Open binds the outputs
  // as kAftertouch + k, so this order must not change.
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "0", kChannelList, IO_AUTO_SET | IO_UNREAD, "MIDI Channel");
  for (int k = 0; k < kControllers; ++k)
    l.add(&types[k], DR_IN, DT_ENUM, "Type", kTypeDefaults[k], kControllerNameList, IO_AUTO_SET,
          "Choose which MIDI controller you want converted to a Voltage output");
  // outs index 0 is aftertouch, 1 is bender and 2.. are the controller slots, the same indices
  // RampTo takes.
  l.add(&outs[0], DR_OUT, DT_AUDIO, "Aftertouch", "", "", 0, "");
  l.add(&outs[1], DR_OUT, DT_AUDIO, "Bender", "", "", 0, "");
  for (int k = 0; k < kControllers; ++k) l.add(&outs[2 + k], DR_OUT, DT_AUDIO, "Controller", "", "", 0, "");
}

void ug_midi_controllers::Open() {
  ug_midi_device::Open();
  // Ramp length in whole samples: at 48000 Hz each change takes 800 samples.
  const int length = static_cast<int>(SampleRate()) / 60;
  for (int k = 0; k < kOutputs; ++k) {
    ramps[k].Bind(this, GetPlug(kAftertouch + k), RampedOutput::kLinear, length);
    // Each ramp starts with a sub-block of samples to write and ProcessRamps is installed, so the
    // outputs are written before the module can sleep.
    ramps[k].samplesLeft = SubBlockSize();
  }
  SetProcessFunction(&ug_midi_controllers::ProcessRamps);
}

void ug_midi_controllers::Resume() {
  ug_midi_device::Resume();
  for (RampedOutput& r : ramps) r.RestartCount();
}

void ug_midi_controllers::ProcessRamps(int offset, int n) {
  bool writing = false;
  // The |= does not short-circuit, so every ramp is processed each call; the module sleeps only
  // once none reports writing.
  for (int k = kOutputs - 1; k >= 0; --k) writing |= ramps[k].Process(offset, n, clock);
  if (!writing) SetProcessFunction(&ug_base::SleepIfIdle);
}

// The ramp starts at the current clock rather than at the message time, and ProcessRamps is
// reinstalled in case the module had gone to sleep.
void ug_midi_controllers::RampTo(int output, float v) {
  RampedOutput& r = ramps[output];
  r.SetLevel(clock, v);
  r.samplesLeft = SubBlockSize();
  SetProcessFunction(&ug_midi_controllers::ProcessRamps);
}

void ug_midi_controllers::OnMidiData(std::uint32_t, std::int32_t message) {
  const int d1 = midiData1(message);
  const int d2 = midiData2(message);
  switch (midiStatus(message) & 0xF0) {
    case kControlChange:
      for (int k = 0; k < kControllers; ++k) {
        const int t = types[k];
        // "<none>" follows no controller (its low-byte partner would otherwise be controller 31).
        if (t == kNone || t < 0) continue;
        std::uint16_t& v = values[k];
        // The high byte replaces bits 7..13 and the low byte bits 0..6. Example: Type 7 with
        // controller 7 at 100 and nothing on controller 39 gives 100 << 7 = 12800, which outputs
        // 12800 / 16256, about 0.787.
        if (d1 == t)
          v = static_cast<std::uint16_t>((v & 0x7F) | ((d2 & 0x7F) << 7));
        else if (d1 == t + kLowByteOffset && d1 < kFirstNonPaired)
          v = static_cast<std::uint16_t>((v & ~0x7F) | (d2 & 0x7F));
        else
          continue;
        // Every slot following the same controller is updated. A low byte of 127 under a high byte
        // of 127 gives slightly more than 1.0.
        RampTo(2 + k, v / kFourteenBitFullScale);
      }
      break;
    // Channel pressure is in the first data byte: 0..127 maps to 0..1.
    case kChannelPressure: RampTo(0, d1 / 127.f); break;
    // The first data byte is the low 7 bits and the second the high 7. The centre, 64 and 0, gives
    // 0; the range runs from -1 to 8191/8192.
    case kPitchBend: RampTo(1, static_cast<float>(d2 * 128 + d1 - 8192) / 8192.f); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// KeyBoard

void ug_midi_keyboard::ListInterface(InterfaceList& l) {
  // Unlike the shared list there is no "All" entry, so the keyboard always sends on one chosen
  // channel.
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "0", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", IO_AUTO_SET | IO_UNREAD,
        "MIDI Channel");
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, "");
}

void ug_midi_keyboard::Open() {
  ug_base::Open();
  SetProcessFunction(&ug_base::SleepIfIdle);
}

// Only the two keyboard codes become MIDI; every other code goes to the base class.
void ug_midi_keyboard::OnUiNotify(int code, int key) {
  int status;
  int velocity;
  if (code == UIN_KEYBOARD_NOTE_ON) {
    status = kNoteOn;
    velocity = kDownVelocity;
  } else if (code == UIN_KEYBOARD_NOTE_OFF) {
    status = kNoteOff;
    velocity = kUpVelocity;
  } else {
    ug_base::OnUiNotify(code, key);
    return;
  }
  // The module is woken and Sender installed even when the ring is full, so that Sender drains it.
  Wake();
  SetProcessFunction(&ug_midi_keyboard::Sender);
  if (pendingCount_ == kPendingCapacity) return;  // the panel outran the engine: the key is lost
  // The tail slot follows from the head and the count: head 62 with count 3 writes slot 1.
  pending_[(pendingHead_ + pendingCount_) % kPendingCapacity] =
      midiWord(status | OutputChannel(channel), key & 0x7F, velocity);
  ++pendingCount_;
}

// All pending messages go out at the clock of the current block, oldest first, and consumers are
// woken once for the batch.
void ug_midi_keyboard::Sender(int offset, int n) {
  if (pendingCount_ > 0) {
    for (; pendingCount_ > 0; --pendingCount_) {
      midiOut.push(clock, pending_[pendingHead_]);
      pendingHead_ = (pendingHead_ + 1) % kPendingCapacity;
    }
    WakeConsumers(GetPlug(1));
  }
  SleepIfIdle(offset, n);
}

// ---------------------------------------------------------------------------------------------
// MIDI Monitor

// Monitors name controllers from the shared table, which the first one builds.
ug_midi_monitor::ug_midi_monitor() { ControllerNames(); }

void ug_midi_monitor::ListInterface(InterfaceList& l) {
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "", "", 0, "MIDI Input Plug");
  // The default of -1 is "All".
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "-1", kChannelList, IO_AUTO_SET | IO_UNREAD, "MIDI Channel");
}

void ug_midi_monitor::Open() {
  ug_base::Open();
  // The line is written before the module goes to sleep, so the console shows the module opening.
  Write("Sound ON");
  SetProcessFunction(&ug_base::SleepIfIdle);
}

void ug_midi_monitor::RunBlock(int n) {
  // Input messages of the chosen channel are queued as events; HandleEvent turns the MIDI ones
  // into lines.
  QueueMidiEvents(midiIn, channel, 0);
  ug_base::RunBlock(n);
}

void ug_midi_monitor::HandleEvent(ug_event* e) {
  if (e->type != UET_MIDI) {
    ug_base::HandleEvent(e);
    return;
  }
  // Stack buffer, so printing a message does not allocate.
  char line[ConsoleFeed::kLineBytes];
  Format(e->value1, line);
  Write(line);
}

// Without a bound feed nothing is written. A refresh is requested only when the feed has a
// listener and a host is reachable.
void ug_midi_monitor::Write(const char* line) {
  // Voice clones (none in practice) would repeat the prototype's lines.
  if (!feed || !IsPrimaryInstance()) return;
  feed->Push(line);
  if (feed->listener && master && master->host) master->host->RequestRefresh(feed->listener);
}

// String form for callers off the audio thread; it wraps the array form.
std::string ug_midi_monitor::Format(std::int32_t w) {
  char line[ConsoleFeed::kLineBytes];
  Format(w, line);
  return line;
}

void ug_midi_monitor::Format(std::int32_t w, char (&line)[ConsoleFeed::kLineBytes]) {
  int status = midiStatus(w);
  const int d1 = midiData1(w);
  const int d2 = midiData2(w);
  // A note-on of velocity 0 is shown as a note-off on the same channel.
  if ((status & 0xF0) == kNoteOn && d2 == 0) status = kNoteOff | (status & 0x0F);
  char text[80];
  switch (status & 0xF0) {
    // A word whose status high nibble is 0.
    case 0x00: std::snprintf(text, sizeof text, "Zeros bytes!"); break;
    case kNoteOff: std::snprintf(text, sizeof text, "Note Off (%3d,%3d)", d1, d2); break;
    case kNoteOn: std::snprintf(text, sizeof text, "Note On  (%3d,%3d)", d1, d2); break;
    case kPolyPressure: std::snprintf(text, sizeof text, "Pattern (%d)", d1); break;
    case kControlChange:
      if (d1 >= 128)
        std::snprintf(text, sizeof text, "Cntlr: ILEGAL CNTRLR");
      else
        std::snprintf(text, sizeof text, "Cntlr: %.20s (%d)", ControllerNames()[static_cast<std::size_t>(d1)].c_str(),
                      d2);
      break;
    // Program numbers are shown counted from 1.
    case kProgramChange: std::snprintf(text, sizeof text, "Prg change (%3d)", d1 + 1); break;
    case kChannelPressure: std::snprintf(text, sizeof text, "Channel Pressure (%3d)", d1); break;
    // Only the high 7 bits of the bend are shown, centred: 64 shows as 0, and the range is
    // -64..63.
    case kPitchBend: std::snprintf(text, sizeof text, "Bender (%3d)", d2 - 64); break;
    case kSystem:
      // Compared against the whole word, so a real-time byte followed by nonzero data falls
      // through to the hex form.
      switch (w) {
        case kMidiClock: std::snprintf(text, sizeof text, "CLOCK"); break;
        case kMidiStart: std::snprintf(text, sizeof text, "CLOCK - Start"); break;
        case kMidiContinue: std::snprintf(text, sizeof text, "CLOCK - Continue"); break;
        case kMidiStop: std::snprintf(text, sizeof text, "CLOCK - Stop"); break;
        default: std::snprintf(text, sizeof text, "SYSTEM (%x)", static_cast<unsigned>(w)); break;
      }
      break;
    // Status high nibbles 1 to 7.
    default: std::snprintf(text, sizeof text, "Byte = %02x %02x %02x", status & 0xF0, d1, d2); break;
  }
  // Channel messages get a 1-based channel prefix: status 0x93 with note 60 and velocity 100
  // prints "C 4 Note On  ( 60,100)".
  if (status < kSystem)
    std::snprintf(line, sizeof line, "C%2d %s\n", (status & 0x0F) + 1, text);
  else
    std::snprintf(line, sizeof line, "%s\n", text);
}

// ---------------------------------------------------------------------------------------------
// Trigger to MIDI

void ug_cv_midi::ListInterface(InterfaceList& l) {
  // The plug order matches the kGate..kMidiData enum that GetPlug uses.
  l.add(&gate, DR_IN, DT_AUDIO, "Gate", "0", "", IO_AUTO_SET, "Triggers the Note on message");
  l.add(&pitch, DR_IN, DT_AUDIO, "Pitch", "5", "", IO_AUTO_SET, "Sets the note pitch");
  l.add(&velocity, DR_IN, DT_AUDIO, "Velocity", "5", "", IO_AUTO_SET, "Sets the note velocity");
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "0", kChannelList, IO_AUTO_SET | IO_UNREAD, "MIDI Channel");
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Data", "", "", 0, "");
}

void ug_cv_midi::Open() {
  ug_base::Open();
  SetProcessFunction(&ug_base::SleepIfIdle);
}

void ug_cv_midi::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  // Pitch, velocity and channel are read only when the gate changes.
  if (c->destination != GetPlug(kGate)) return;
  if (state == ST_RUN) {
    SetProcessFunction(&ug_cv_midi::Scanner);
  } else {
    // When the gate stops streaming, its held value is checked once at the current block position
    // so a final change still sends its note.
    TransitionTest(time, BlockPos());
    SetProcessFunction(&ug_base::SleepIfIdle);
  }
}

// TransitionTest re-reads the sample and updates gateOn, so each edge sends exactly one message at
// its own sample time.
void ug_cv_midi::Scanner(int offset, int n) {
  const float* g = gate + offset;
  for (int j = 0; j < n; ++j)
    if ((g[j] > 0.f) != gateOn) TransitionTest(clock + static_cast<std::uint32_t>(j), offset + j);
}

void ug_cv_midi::TransitionTest(std::uint32_t time, int index) {
  const bool g = gate[index] > 0.f;
  if (g == gateOn) return;
  gateOn = g;
  const int ch = OutputChannel(channel);
  std::int32_t word;
  if (g) {
    // Engine values: 0.5 is 5 V, note 69; 12 notes a volt; +0.5 rounds to the nearest note.
    const int v = TruncClamped(static_cast<double>(velocity[index]) * 127.0, 1, 127);
    // Example: pitch 0.5 gives 69.5, so note 69; 0.6 gives 12 + 69.5 = 81.5, so note 81.
    lastNote = TruncClamped((static_cast<double>(pitch[index]) * 10.0 - 5.0) * 12.0 + 69.5, 0, 127);
    word = midiWord(kNoteOn | ch, lastNote, v);
  } else {
    // The note-off reuses the last note-on's note, so it matches even if the pitch input has since
    // moved.
    word = midiWord(kNoteOff | ch, lastNote & 0x7F, kReleaseVelocity);
  }
  midiOut.push(time, word);
  WakeConsumers(GetPlug(kMidiData));
}

}  // namespace px
