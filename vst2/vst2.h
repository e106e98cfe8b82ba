// Our own declarations of the VST 2 binary interface on 64-bit Linux: the effect record, the
// dispatcher and host opcodes we use, events, the time record and pin properties. Written from the
// layout we must speak; field offsets are checked by static_asserts below.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vst2 {

using intptr = std::int64_t;
using int32 = std::int32_t;
using int16 = std::int16_t;

// Declared ahead because the callback types below take an AEffect pointer.
struct AEffect;
using HostCallback = intptr (*)(AEffect*, int32 opcode, int32 index, intptr value, void* ptr, float opt);
using DispatcherProc = intptr (*)(AEffect*, int32 opcode, int32 index, intptr value, void* ptr, float opt);
using ProcessProc = void (*)(AEffect*, float** inputs, float** outputs, int32 frames);
using ProcessDoubleProc = void (*)(AEffect*, double** inputs, double** outputs, int32 frames);
using SetParameterProc = void (*)(AEffect*, int32 index, float value);
using GetParameterProc = float (*)(AEffect*, int32 index);

constexpr int32 kEffectMagic = 0x56737450;  // 'VstP'

// The record an entry returns. The host calls through its function pointers and passes the record
// back as their first argument. The host keeps its own pointer in user.
struct AEffect {
  int32 magic;
  // Explicit padding puts dispatcher at offset 8, where the asserts expect it.
  int32 pad0;
  DispatcherProc dispatcher;
  ProcessProc process;  // accumulating
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32 numPrograms;
  int32 numParams;
  int32 numInputs;
  int32 numOutputs;
  int32 flags;
  // Keeps reserved1 on its 8-byte boundary at 64.
  int32 pad1;
  intptr reserved1;
  intptr reserved2;
  int32 initialDelay;
  int32 realQualities;
  int32 offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32 uniqueID;
  int32 version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  // Fills the record out to the 192 bytes the interface fixes.
  char future[56];
};
// A moved field fails to compile instead of calling through the wrong pointer at run time.
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, reserved1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);

// Bits of AEffect::flags, tested with &; for example, flags 0x110 means both replacing processing
// and a synth.
enum EffectFlags : int32 {
  effFlagsHasEditor = 0x1,
  effFlagsHasClip = 0x2,
  effFlagsHasVu = 0x4,
  effFlagsCanMono = 0x8,
  effFlagsCanReplacing = 0x10,
  effFlagsProgramChunks = 0x20,
  effFlagsIsSynth = 0x100,
  effFlagsNoSoundInStop = 0x200,
  effFlagsCanDoubleReplacing = 0x1000,
};

// The values are fixed by the interface and must not be renumbered. Gaps are values this header
// leaves out.
enum DispatcherOpcode : int32 {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effGetVu = 9,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effIdentify = 22,
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetNumProgramCategories = 28,
  effGetProgramNameIndexed = 29,
  effCopyProgram = 30,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effSetSpeakerArrangement = 42,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effIdle = 53,
  effGetParameterProperties = 56,
  effKeysRequired = 57,
  effGetVstVersion = 58,
};

// Answers to effGetPlugCategory that hosts sort plug-ins by.
enum PlugCategory : int32 { kPlugCategUnknown = 0, kPlugCategEffect = 1, kPlugCategSynth = 2 };
// The interface version an effect reports to effGetVstVersion (2.4, what current hosts expect).
constexpr int32 kVstVersion = 2400;

// The opcodes an effect passes to the host callback; Host::answer switches on them, and it answers
// 0 to any it does not list.
enum HostOpcode : int32 {
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterWantMidi = 6,
  audioMasterGetTime = 7,
  audioMasterProcessEvents = 8,
  audioMasterNeedIdle = 14,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterCanDo = 37,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
};

// The generic event is the same 32 bytes as a MIDI event, so a list of VstEvent pointers can point
// at MIDI events, which are cast back after checking type.
struct VstEvent {
  int32 type;
  int32 byteSize;
  int32 deltaFrames;
  int32 flags;
  char data[16];
};

constexpr int32 kVstMidiType = 1;

struct VstMidiEvent {
  int32 type;  // kVstMidiType
  int32 byteSize;  // 24
  int32 deltaFrames;
  int32 flags;
  int32 noteLength;
  int32 noteOffset;
  // Status and two data bytes; sendMidi leaves the fourth byte zero.
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(sizeof(VstEvent) == 32);

// A header with a count. The pointer list starts at offset 16 and holds numEvents entries, so a
// host allocates past the declared pair.
struct VstEvents {
  int32 numEvents;
  int32 pad;
  intptr reserved;
  VstEvent* events[2];  // really numEvents entries
};
static_assert(offsetof(VstEvents, events) == 16);

// The list's numEvents pointers. A host's list runs on past the two the record declares, so it is
// indexed through a pointer to the first, never through the declared array.
inline VstEvent** eventList(VstEvents* e) { return &e->events[0]; }
// The read-only form, used when walking a list that an effect sends.
inline VstEvent* const* eventList(const VstEvents* e) { return &e->events[0]; }

// Handed to the effect by address on a time request. The flags say which fields hold values, so
// kVstTempoValid | kVstPpqPosValid (0x600) makes tempo and ppqPos readable.
struct VstTimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  int32 smpteOffset;
  int32 smpteFrameRate;
  int32 samplesToNextClock;
  int32 flags;
};
static_assert(sizeof(VstTimeInfo) == 88);

enum TimeInfoFlags : int32 {
  kVstTransportChanged = 1,
  kVstTransportPlaying = 2,
  kVstTransportCycleActive = 4,
  kVstTransportRecording = 8,
  kVstNanosValid = 0x100,
  kVstPpqPosValid = 0x200,
  kVstTempoValid = 0x400,
  kVstBarsValid = 0x800,
  kVstCyclePosValid = 0x1000,
  kVstTimeSigValid = 0x2000,
  kVstSmpteValid = 0x4000,
  kVstClockValid = 0x8000,
};

// Filled by the effect for an input or output properties request, using 128 bytes.
struct VstPinProperties {
  char label[64];
  int32 flags;
  int32 arrangementType;
  char shortLabel[8];
  char future[48];
};
static_assert(sizeof(VstPinProperties) == 128);

enum PinFlags : int32 { kVstPinIsActive = 1, kVstPinIsStereo = 2 };

// Editor rectangle in four 16-bit coordinates, 8 bytes.
struct ERect {
  int16 top, left, bottom, right;
};
static_assert(sizeof(ERect) == 8);

// Text limits of the interface (terminator included).
constexpr int kMaxProgNameLen = 24;
// A parameter text holds 7 characters plus the terminator.
constexpr int kMaxParamStrLen = 8;
constexpr int kMaxEffectNameLen = 32;
constexpr int kMaxVendorStrLen = 64;
constexpr int kMaxProductStrLen = 64;

// The bank and program file chunk ids used in chunks and fxb/fxp files.
constexpr int32 fourcc(char a, char b, char c, char d) {
  // The first character lands in the top byte, so fourcc('A','B','C','D') equals 0x41424344.
  return (int32(a) << 24) | (int32(b) << 16) | (int32(c) << 8) | int32(d);
}

}  // namespace vst2
