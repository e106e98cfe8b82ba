// Engine-wide codes (data types, directions, stream states, event types, module flags) and the
// plug descriptor that every runtime module lists in ListInterface.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace px {

enum DataType : int { DT_ENUM = 0, DT_TEXT = 1, DT_MIDI = 2, DT_DOUBLE = 3, DT_BOOL = 4, DT_AUDIO = 5, DT_FLOAT = 6 };
enum Direction : int { DR_IN = 0, DR_OUT = 1, DR_CONTAINER_IO = 2, DR_PARAMETER = 3 };
enum StreamState : int { ST_STOP = 0, ST_ONE_OFF = 1, ST_RUN = 2 };

enum EventType : int {
  UET_STAT_CHANGE = 0,
  UET_SUSPEND = 1,
  UET_MIDI = 2,
  UET_RUN_FUNCTION = 3,
  UET_IO_FUNC = 4,
  UET_UI_NOTIFY = 5,
  UET_PROG_CHANGE = 6,
  // Module-specific codes start here (voice events 7..12, MIDI automation 15).
  UET_VOICE_NOTE_ON = 7,
  UET_VOICE_NOTE_OFF = 8,
  UET_VOICE_HARD_RELEASE = 9,
  UET_PITCH_BEND = 10,
  UET_CHANNEL_PRESSURE = 11,
  UET_GLIDE = 12,
  UET_MIDI_AUTOMATION = 15,
};

// Codes of user-interface notifications (UET_UI_NOTIFY): posted by SendUiMessage on the user-interface
// side, handled by OnUiNotify on the audio thread. One list for every module, each code with one
// meaning: a module passes the codes it does not know to its base, which must never take a subclass's
// code for one of its own.
enum UiNotifyCode : int {
  UIN_APPLY_OUTPUT_VALUES = 1,  // ug_base: outputs given a value by the document apply it
  UIN_CONTROL_LOAD_GLIDE = 2,   // ug_control: load the current value, glide to it, report it
  UIN_CONTROL_LOAD_JUMP = 3,    // ug_control: load the current value at once, unreported
  UIN_PROGRAM_SELECTED = 4,     // "Patch Select": announce the program chosen on the panel
  UIN_ENVELOPE_SEGMENTS = 5,    // "Multistage Env": bind the newest segment table
  UIN_KEYBOARD_NOTE_ON = 6,     // "KeyBoard": a panel key went down (value: the note)
  UIN_KEYBOARD_NOTE_OFF = 7,    // "KeyBoard": a panel key went up (value: the note)
  UIN_SOUNDFONT_CHANNELS = 8,   // SoundFont modules: take the face's channel table
  UIN_SOUNDFONT_REPLACED = 9,   // SoundFont modules: stop and bind the face's new bank
  UIN_WAVE_LOADED = 10,         // "Audio In": take the file loaded on the user-interface side
  UIN_GENPROG_RECORD = 11,      // "GenProg": a recording was asked for
};

// Module flags (ug_base::flags).
enum : std::uint32_t {
  UGF_HOLDER = 0x1,   // the container's parameter holder
  UGF_DISPLAY = 0x2,  // an analysis or display module; nothing in the engine tests it
  UGF_CLONE_PER_VOICE = 0x4,
  UGF_FEEDS_POLYPHONIC = 0x8,
  UGF_POLYPHONIC = 0x10,
  UGF_MONOPHONIC_ONLY = 0x40,
  UGF_SUSPENDED = 0x80,
  UGF_OPEN = 0x100,
  UGF_NEVER_SUSPEND = 0x200,
  UGF_IS_CLONE = 0x800,
  UGF_TRACE = 0x1000,
  UGF_EARLY_SORT = 0x2000,
};

// Descriptor flags (InterfaceObject::flags), the "flags" column of plug tables. The engine reads
// IO_AUTODUPLICATE, IO_NO_PLUG, IO_MULTI_INPUT and IO_NO_POLYPHONY; the document and editor the others.
enum : int {
  IO_AUTO_SET = 0x1,          // InterfaceList::add sets it on audio inputs lacking it and IO_NO_POLYPHONY
  IO_UNREAD = 0x2,            // given by some plug tables (channel lists); nothing here reads it
  IO_RENAME = 0x4,            // document: user-editable name
  IO_AUTODUPLICATE = 0x8,     // template: real plugs come from the document
  IO_FILENAME = 0x10,         // document: value is a file name, range is the extension
  IO_TAKES_FAR_VALUE = 0x20,  // document: takes the far end's value when first wired
  IO_NO_PLUG = 0x40,          // no runtime plug from the descriptor itself
  IO_MULTI_INPUT = 0x80,      // input array taking any number of wires
  IO_HIDE_UNWIRED = 0x100,    // document: hidden until wired
  IO_NO_POLYPHONY = 0x200,    // polyphony does not pass through this input
};

// Runtime plug flags (UPlug::flags).
enum : int {
  PF_POLY_PASSES = 0x2,
  PF_POLYPHONIC = 0x4,
  PF_MULTI_INPUT = 0x10,
  PF_UI_CHANGED = 0x20,
  PF_OWNS_VALUE = 0x40,
};

// The type of the module member a descriptor binds to.
enum VarType : int {
  VT_NONE = 0,
  VT_SHORT,
  VT_USHORT,
  VT_BOOL,
  VT_FLOAT,
  VT_DOUBLE,
  VT_DOUBLE_PTR,
  VT_TEXT,
  VT_TEXT_PTR,
  VT_SAMPLE_BLOCK,
  VT_SAMPLE_BLOCK_PTR,  // a float* member that Open points at the plug's samples
  VT_MIDI_BUFFER,
  VT_MIDI_READER,
  VT_MIDI_WRITER,
  VT_INPUT_ARRAY_FLOAT,
  VT_INPUT_ARRAY_MIDI,
};

class UMidiBuffer;
class midi_input;
class InputArray_Float;
class InputArray_Midi2;

// What a descriptor binds to: built implicitly from a pointer to the module member.
struct PlugVar {
  void* address = nullptr;
  VarType type = VT_NONE;
  float** bufferPointer = nullptr;

  PlugVar() = default;
  PlugVar(std::nullptr_t) {}
  PlugVar(short* p) : address(p), type(VT_SHORT) {}
  PlugVar(unsigned short* p) : address(p), type(VT_USHORT) {}
  PlugVar(bool* p) : address(p), type(VT_BOOL) {}
  PlugVar(float* p) : address(p), type(VT_FLOAT) {}
  PlugVar(double* p) : address(p), type(VT_DOUBLE) {}
  PlugVar(std::string* p) : address(p), type(VT_TEXT) {}
  PlugVar(float** p) : type(VT_SAMPLE_BLOCK_PTR), bufferPointer(p) {}
  PlugVar(UMidiBuffer* p) : address(p), type(VT_MIDI_BUFFER) {}
  PlugVar(midi_input* p) : address(p), type(VT_MIDI_READER) {}
  PlugVar(InputArray_Float* p) : address(p), type(VT_INPUT_ARRAY_FLOAT) {}
  PlugVar(InputArray_Midi2* p) : address(p), type(VT_INPUT_ARRAY_MIDI) {}
};

// One plug descriptor (InterfaceObject): produced by a module's ListInterface, in plug order.
struct InterfaceObject {
  void* variable = nullptr;
  VarType varType = VT_NONE;
  int dataType = DT_AUDIO;
  float** bufferPointer = nullptr;
  int direction = DR_IN;
  std::string description;  // help text
  std::string name;
  std::string defaultText;
  std::string range;
  int flags = 0;
};

// The descriptor list a module fills; add() takes the columns in the order plug tables give them.
class InterfaceList {
 public:
  // Out of line: inlined at every plug of every module, the string copies cost code size (and GCC 12
  // reports false overlaps in them at -O3).
  InterfaceObject& add(PlugVar var, int direction, int dataType, const char* name, const char* defaultText,
                       const char* range, int flags, const char* help);
  std::vector<InterfaceObject> items;
};

const char* GetDirectionName(int direction);

}  // namespace px
