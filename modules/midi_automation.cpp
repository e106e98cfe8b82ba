/*
 * Builds a shared table of controller names and implements two linked modules: a receiver that
 * turns control-change messages into 0..1 values for the parent container's controls, and a
 * companion that turns control values back into control-change messages. The name table is parsed
 * from the enumeration list on the first request. The receiver merges MSB and LSB messages into
 * controllerValues, remembers the last selected parameter number, and hands each result to
 * DispatchController. When the container names the receiver as its automator, Open points the
 * companion at it, and the companion then reads the receiver's channel on every send.
 */
#include "modules/midi_automation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/runtime_catalog.h"
#include "engine/ug_container.h"

namespace px {

const char* const kControllerNameList =
    "<none>=-1,0 - Bank Select,1 - Mod Wheel,2 - Breath,3,4 - Foot pedal,5 - Portamento Time,"
    "6 - Data Entry Slider,7 - Volume,8 - Balance,9,10 - Pan,11 - Expression,12 - Effect 1 Control,"
    "13 - Effect 2 Control,14,15,16 - General Purpose Slider,17 - General Purpose Slider,"
    "18 - General Purpose Slider,19 - General Purpose Slider,20,21,22,23,24,25,26,27,28,29,30,31,32,"
    "33 - Mod Wheel LSB=33,34 - Breath LSB,35 - LSB,36 - Foot LSB,37 - Portamento Time LSB,"
    "38 - Data Entry Slider LSB,39 - Volume LSB,40 - Balance LSB,41,42 - Pan LSB=42,43 - Expression LSB,"
    "44 - Effect 1 LSB,45 - Effect 2 LSB,46,47,48 - General Purpose LSB=48,49 - General Purpose LSB,"
    "50 - General Purpose LSB,51 - General Purpose LSB,52,53,54,55,56,57,58,59,60,61,62,63,"
    "64 - Hold Pedal=64,65 - Portamento,66 - Sustenuto,67 - Soft pedal,68 - Legato,69 - Hold 2 Pedal,"
    "70 - Sound Variation,71 - Sound Timbre,72 - Release Time,73 - Attack Time,74 - Sound Brightness,"
    "75 - Sound Control,76 - Sound Control,77 - Sound Control,78 - Sound Control,79 - Sound Control,"
    "80 - General Purpose button,81 - General Purpose button,82 - General Purpose button,"
    "83 - General Purpose button,84,85,86,87,88,89,90,91 - Effects Level,92 - Tremelo Level,"
    "93 - Chorus Level,94 - Celeste level,95 - phaser level,96 - Data button Increment,"
    "97 - data button decrement,98/99 - NRPN=99,100/101 - RPN=101,102=102,103,104,105,106,107,108,109,"
    "110,111,112,113,114,115,116,117,118,119,120 - All sound off,121 - All controllers off,"
    "122 - local keybord on/off,123 - All notes off,124 - Omni Off,125 - Omni on,126 - Monophonic,"
    "127 - Polyphonic";

namespace {
std::array<std::string, 128> BuildControllerNames() {
  std::array<std::string, 128> names;
  char buf[16];
  for (int i = 0; i < 128; ++i) {
    std::snprintf(buf, sizeof buf, "%3d", i);
    names[static_cast<std::size_t>(i)] = buf;
  }
  // Members take running values; "label=n" sets the running value to n (98 and 100 have no member).
  const std::string list = kControllerNameList;
  long value = 0;
  std::size_t start = 0;
  // The last member has no trailing comma, so find fails, end becomes the length, start moves one
  // past it, and the loop ends.
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string member = list.substr(start, end - start);
    std::string label = member;
    // Searching from position 1 keeps an '=' in the first character as part of the label.
    const std::size_t eq = member.find('=', 1);
    if (eq != std::string::npos) {
      label = member.substr(0, eq);
      value = std::strtol(member.c_str() + eq + 1, nullptr, 10);
    }
    const std::size_t first = label.find_first_not_of(" \t");
    const std::size_t last = label.find_last_not_of(" \t");
    label = first == std::string::npos ? std::string() : label.substr(first, last - first + 1);
    if (value >= 0 && value <= 127) names[static_cast<std::size_t>(value)] = label;
    ++value;
    start = end + 1;
  }
  return names;
}
}  // namespace

// A function-local static: it is built on the first call, the language makes that initialization
// thread-safe, and every later caller shares it.
const std::array<std::string, 128>& ControllerNames() {
  static const std::array<std::string, 128> names = BuildControllerNames();
  return names;
}

// ---------------------------------------------------------------------------------------------
// MIDI Automator

ug_midi_automator::ug_midi_automator() { flags |= UGF_EARLY_SORT; }

void ug_midi_automator::ListInterface(InterfaceList& l) {
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "0", "All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
        IO_AUTO_SET | IO_UNREAD, "MIDI Channel selection");
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "0", "", 0, "Use this to automate the controls from a MIDI sequence");
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, "Sends MIDI controller messages when control is changed");
  l.add(&hiddenOutput, DR_OUT, DT_MIDI, "Hidden Output", "0", "", IO_HIDE_UNWIRED,
        "Allows routing setup to position this ug correctly in sortorder");
}

// The base Open runs first. The companion link is set only when the container's automator is this
// module.
void ug_midi_automator::Open() {
  ug_midi_device::Open();
  // The companion sends on this module's channel.
  if (parentContainer && parentContainer->automator == this)
    if (auto* out = dynamic_cast<ug_midi_automator_out*>(parentContainer->automatorOut)) out->automator = this;
  SetProcessFunction(&ug_base::SleepIfIdle);
}

namespace {
// 14-bit words: MSB in bits 7..13, LSB in bits 0..6; the other half is kept (a word of -1 keeps 127).
std::uint16_t WithMsb(int word, int d) { return static_cast<std::uint16_t>((d << 7) + (word & 0x7F)); }
// Example: a word of 1280 (MSB 10) with LSB 5 gives 1285, and WithMsb(1285, 11) then gives 1413.
std::uint16_t WithLsb(int word, int d) { return static_cast<std::uint16_t>(d + (word & 0x3F80)); }
}  // namespace

void ug_midi_automator::OnMidiData(std::uint32_t time, std::int32_t message) {
  const int status = midiStatus(message);
  // Only control-change messages pass, and when a channel is chosen, only those on that channel.
  if ((status & 0xF0) != 0xB0) return;
  if (channel != -1 && (status & 0x0F) != channel) return;
  int e = midiData1(message);
  int d = midiData2(message);
  // Controllers 32..63 update the low half of slot e-32 and are dispatched under that MSB number.
  // Trace: controller 7 with value 100 stores 12800, then controller 39 with value 64 makes 12864,
  // which is dispatched as controller 7 at 12864/16256, about 0.791.
  if (e < 32) {
    controllerValues[e] = WithMsb(controllerValues[e], d);
    d = controllerValues[e];
  } else if (e < 64) {
    e -= 32;
    controllerValues[e] = WithLsb(controllerValues[e], d);
    d = controllerValues[e];
  } else if (e == 99 || e == 98) {
    nrpnNumber = static_cast<short>(e == 99 ? WithMsb(nrpnNumber, d) : WithLsb(nrpnNumber, d));
    rpnNumber = -1;
    return;
  } else if (e == 101 || e == 100) {
    rpnNumber = static_cast<short>(e == 101 ? WithMsb(rpnNumber, d) : WithLsb(rpnNumber, d));
    nrpnNumber = -1;
    return;
  } else {
    // The remaining controllers are 7-bit values moved onto the 14-bit scale.
    d *= 128;
  }
  // 127 x 128 is full scale: a 7-bit 127 gives exactly 1.
  const float value = static_cast<float>(std::min(d, 16256)) / 16256.f;
  DispatchController(parentContainer, time, e, rpnNumber, nrpnNumber, value);
}

// ---------------------------------------------------------------------------------------------
// MIDI Automator Output

ug_midi_automator_out::ug_midi_automator_out() { SetProcessFunction(&ug_base::SleepIfIdle); }

void ug_midi_automator_out::SendController(std::uint32_t time, int c, int p, float x) {
  // An out-of-range controller, a closed module or an unwired output drops the report before the
  // module is woken.
  if (c < 0 || c > 127 || !(flags & UGF_OPEN) || GetPlug(kMidiOut)->connections.empty()) return;
  Wake();
  // The differences are taken as signed 32-bit values so the comparison stays right when the clock
  // wraps.
  if (static_cast<std::int32_t>(time - lastSendTime) < 0 || static_cast<std::int32_t>(time - clock) < 0) return;
  lastSendTime = time;
  // Channel "All" (-1), or no linked automator, sends on channel 0.
  const int ch = automator && automator->channel >= 0 ? automator->channel : 0;
  // For a parameter controller, p goes out first as its own pair, and the value then follows as
  // data on controller 9.
  if (c == 99 || c == 101) {
    Emit(time, ch, c, p);
    c = 9;
  }
  const float clamped = x > 0.f ? std::min(x, 1.f) : 0.f;  // not a number counts as 0
  // Adding 0.5 rounds to the nearest step, so x = 0.5 gives 8128.
  Emit(time, ch, c, static_cast<int>(clamped * 16256.f + 0.5f));
  GetPlug(kMidiOut)->TransmitState(clock, ST_ONE_OFF);
  WakeConsumers(GetPlug(kMidiOut));
}

void ug_midi_automator_out::Emit(std::uint32_t time, int channel, int controller, int number) {
  // The number is split with bits 7..13 on the controller and bits 0..6 on its partner (98 for 99,
  // 100 for 101, c+32 below 32). Controller 7 with 12864 sends 100 on 7 and 64 on 39. Any other
  // controller sends only the high part.
  const int status = 0xB0 + (channel & 0x0F);
  int second = -1;
  if (controller == 99 || controller == 101)
    second = controller - 1;
  else if (controller < 32)
    second = controller + 32;
  midiOut.push(time, midiWord(status, controller, (number >> 7) & 0x7F));
  if (second >= 0) midiOut.push(time, midiWord(status, second, number & 0x7F));
}

void ug_midi_automator_out::ListInterface(InterfaceList& l) {
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, "Sends MIDI controller messages when control is changed");
  l.add(&hiddenInput, DR_IN, DT_MIDI, "Hidden Input", "0", "", IO_HIDE_UNWIRED,
        "Allows routing setup to position this ug correctly in sortorder");
}

PX_REGISTER_RUNTIME(ug_midi_automator)
PX_REGISTER_RUNTIME(ug_midi_automator_out)

}  // namespace px
