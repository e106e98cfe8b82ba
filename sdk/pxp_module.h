/* The binary interface between Patchoria and an external module library (a shared object with the
   extension ".pxp"), for 64-bit Linux. A library includes this header only; docs/external-modules.md
   is the contract in words.

   The library exports an entry (PXP_ENTRY below). Patchoria calls it once for every module it runs of
   that type, with its host callback, and gets a module record back. It then drives the record through
   the record's dispatcher and process function, and the library calls back through the host callback.
   Every slot is pointer-sized or a 32-bit integer, in natural alignment; offsets are checked below. */
#ifndef PXP_MODULE_H
#define PXP_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The magic of this interface ("PXP6"). Records of the 32-bit interface's magics are refused. */
#define PXP_MAGIC 0x50585036

typedef struct PxpModule PxpModule;

/* dispatcher(module, opcode, index, value, pointer, number) and the host callback share this form. */
typedef intptr_t (*PxpDispatcher)(PxpModule* module, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt);
typedef intptr_t (*PxpHostCallback)(PxpModule* module, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
/* Processes `sampleCount` samples from `bufferOffset` in every audio buffer. */
typedef void (*PxpProcess)(PxpModule* module, int32_t bufferOffset, int32_t sampleCount);

/* The module record, made by the library and returned by its entry. */
struct PxpModule {
  int32_t magic;            /* PXP_MAGIC */
  int32_t reserved0;
  PxpDispatcher dispatcher; /* offset 8 */
  void* library[4];         /* offset 16: the library's own */
  void* hostData;           /* offset 48: written by the host after the entry returned; never touch it */
  void* library2[4];        /* offset 56: the library's own */
  PxpProcess process;       /* offset 88 */
};

/* ---- data types, directions and flags of plugs ---- */
enum {
  PXP_DT_ENUM = 0,   /* variable: int16_t (list value) */
  PXP_DT_TEXT = 1,   /* variable: const char* (the host points it at its copy of the text) */
  PXP_DT_MIDI = 2,   /* no variable: MIDI in arrives as events, MIDI out goes through the callback */
  PXP_DT_DOUBLE = 3, /* variable: double */
  PXP_DT_BOOL = 4,   /* variable: bool (one byte) */
  PXP_DT_AUDIO = 5,  /* variable: float* (the host stores the plug's sample buffer in it) */
  PXP_DT_FLOAT = 6   /* variable: float */
};
enum { PXP_DR_IN = 0, PXP_DR_OUT = 1, PXP_DR_PARAMETER = 3 };
enum {
  PXP_IO_FILENAME = 0x10,      /* a text plug holding a file name; the range is the extension */
  PXP_IO_NO_POLYPHONY = 0x200  /* polyphony does not pass through this input */
};

/* Plug information, zeroed by the host and filled by the library (PXP_OP_PLUG_INFO). */
typedef struct PxpPlugInfo {
  void* data;               /* the plug's variable (see the data types) */
  int32_t direction;        /* PXP_DR_* */
  int32_t dataType;         /* PXP_DT_* */
  const char* name;
  const char* defaultText;  /* the default value as text; audio in volts */
  const char* range;        /* range, list or file extension */
  int32_t flags;            /* PXP_IO_* */
  int32_t unused;
} PxpPlugInfo;

/* Module properties, zeroed by the host and filled by the library (PXP_OP_PROPERTIES). */
typedef struct PxpProperties {
  const char* name;
  const char* identifier;  /* unique among all module types: patches store it */
  const char* extraText;   /* shown as information on the type */
  int32_t flags;           /* PXP_MF_* */
  int32_t unused;
} PxpProperties;

/* Module flags a library may ask for. */
enum {
  PXP_MF_MONOPHONIC_ONLY = 0x40, /* never runs per voice */
  PXP_MF_NEVER_SUSPEND = 0x200   /* keeps running in a voice that is not playing */
};

/* An event given to the library before the process call that holds its time (PXP_OP_EVENT). */
typedef struct PxpEvent {
  uint32_t time;   /* sample clock */
  int32_t type;    /* PXP_EV_* */
  int32_t value1;  /* state change: the new state; MIDI: the message word; program change: the program */
  int32_t value2;  /* state change: the new value's 32 bits; MIDI: the input's ordinal among MIDI inputs */
  intptr_t plug;   /* state change: the index of the plug whose state changed; otherwise 0 */
} PxpEvent;

enum { PXP_EV_STATE_CHANGE = 0, PXP_EV_SUSPEND = 1, PXP_EV_MIDI = 2, PXP_EV_PROGRAM_CHANGE = 6 };
/* Stream states: constant, changed once, changing every sample. */
enum { PXP_ST_STOP = 0, PXP_ST_ONE_OFF = 1, PXP_ST_RUN = 2 };

/* ---- dispatcher opcodes (host to library) ---- */
enum {
  PXP_OP_OPEN = 0,          /* value 1; after SAMPLE_RATE and BLOCK_SIZE */
  PXP_OP_CLOSE = 1,
  PXP_OP_SAMPLE_RATE = 2,   /* opt: the sample rate */
  PXP_OP_BLOCK_SIZE = 3,    /* value: the most samples one process call carries */
  PXP_OP_IDENTIFIER = 4,    /* ptr: zeroed buffer of 256 bytes for the identifier (when PROPERTIES gives none) */
  PXP_OP_NAME = 5,          /* ptr: zeroed buffer of 256 bytes for the name (likewise) */
  PXP_OP_PLUG_INFO = 6,     /* index: plug number from 0; ptr: PxpPlugInfo. Answer non-zero while valid */
  PXP_OP_EVENT = 7,         /* ptr: PxpEvent */
  PXP_OP_WAKE = 8,          /* the module was woken or its voice resumed */
  PXP_OP_PROPERTIES = 9,    /* ptr: PxpProperties */
  PXP_OP_IS_IDLE = 10,      /* answer 1 when the module may sleep */
  PXP_OP_DESTROY = 11       /* the host is done with the record: free it (the last call on it) */
};

/* ---- host callback opcodes (library to host) ---- */
enum {
  PXP_HOST_SET_STATE = 0,        /* index: output plug; value: PXP_ST_*; ptr: sample time (as an integer) */
  PXP_HOST_IS_CONNECTED = 1,     /* index: plug. Answer 1 when wired */
  PXP_HOST_SET_TEXT = 2,         /* index: text plug; value: (const char*) the new text, at most 1000 bytes used */
  PXP_HOST_CLOCK = 3,            /* answer: the module's sample clock */
  PXP_HOST_MIDI_OUT = 4,         /* index: MIDI output plug; value: status | data1 << 8 | data2 << 16; ptr: time */
  PXP_HOST_AUDIO_INPUTS = 5,     /* answer: number of audio input plugs */
  PXP_HOST_AUDIO_OUTPUTS = 6,    /* answer: number of audio output plugs */
  PXP_HOST_BUFFER = 7,           /* index: audio plug. Answer: (float*) its sample buffer */
  PXP_HOST_BLOCK_CLOCK = 8,      /* answer: the sample clock of buffer position 0 */
  PXP_HOST_TIME_INFO = 9,        /* value: wanted-fields filter. Answer: pointer to the VST 2 time record, or 0 */
  PXP_HOST_SLEEP = 10,           /* the module sleeps when it has nothing queued; answer 1 */
  PXP_HOST_HOST_TEXT = 11,       /* ptr: buffer of at least 51 bytes, gets the host's name */
  PXP_HOST_PROTOTYPE = 12,       /* ptr: (PxpModule**) gets the record of the voice's prototype; answer 1 */
  PXP_HOST_NEXT_CLONE = 13,      /* ptr: (PxpModule**) gets the next voice clone's record or 0; answer 1 */
  PXP_HOST_PLUG_COUNT = 14       /* answer: number of plugs */
};

/* The entry a library exports: PXP_ENTRY(my_main) { ...; return record; } defines it under the name
   the host looks for ("main"; C names that function otherwise). */
#define PXP_ENTRY(function)                                                                   \
  __attribute__((visibility("default"))) PxpModule* function(PxpHostCallback host) __asm__("main"); \
  PxpModule* function(PxpHostCallback host)

#ifdef __cplusplus
}
/* The layout the host relies on. */
static_assert(sizeof(PxpModule) == 96 && offsetof(PxpModule, dispatcher) == 8 && offsetof(PxpModule, hostData) == 48 &&
                  offsetof(PxpModule, process) == 88,
              "module record layout");
static_assert(sizeof(PxpPlugInfo) == 48 && offsetof(PxpPlugInfo, name) == 16 && offsetof(PxpPlugInfo, flags) == 40,
              "plug information layout");
static_assert(sizeof(PxpProperties) == 32 && sizeof(PxpEvent) == 24 && offsetof(PxpEvent, plug) == 16,
              "properties and event layout");
#else
_Static_assert(sizeof(PxpModule) == 96, "module record layout");
_Static_assert(sizeof(PxpPlugInfo) == 48, "plug information layout");
_Static_assert(sizeof(PxpEvent) == 24, "event layout");
#endif

#endif /* PXP_MODULE_H */
