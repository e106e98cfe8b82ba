/* Example module library "Example Notes": transposes the notes it receives and sends them on, holds a
   gate while any note is down, and names its host on a text output. It talks back to the host from
   inside its entry (the host's name) and while it processes (MIDI out, output states, buffers, the
   clock, its text output). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pxp_module.h"

#define MAX_CHANGES 64

typedef struct Notes {
  PxpModule record;
  PxpHostCallback host;
  char hostName[64]; /* asked from inside the entry */
  int16_t transpose; /* semitones */
  int held;          /* notes down */
  float level;       /* the gate's level at the start of the next block */
  /* Gate changes of the events before this block's process call: (sample clock, level). */
  uint32_t changeTime[MAX_CHANGES];
  float changeLevel[MAX_CHANGES];
  int changes;
  int blockSize;     /* the most samples one process call carries */
  int quiet;         /* samples written at level 0 since the last change */
  const char* label; /* the "Host" text output (the host points it at its copy) */
  char text[96];
} Notes;

enum { PLUG_MIDI_IN, PLUG_TRANSPOSE, PLUG_MIDI_OUT, PLUG_GATE, PLUG_HOST };

static intptr_t plugInfo(Notes* n, int32_t index, PxpPlugInfo* info) {
  switch (index) {
    case PLUG_MIDI_IN:
      info->direction = PXP_DR_IN;
      info->dataType = PXP_DT_MIDI;
      info->name = "MIDI In";
      return 1;
    case PLUG_TRANSPOSE:
      info->data = &n->transpose;
      info->direction = PXP_DR_IN;
      info->dataType = PXP_DT_ENUM;
      info->name = "Transpose";
      info->defaultText = "12";
      info->range = "range -24,24";
      return 1;
    case PLUG_MIDI_OUT:
      info->direction = PXP_DR_OUT;
      info->dataType = PXP_DT_MIDI;
      info->name = "MIDI Out";
      return 1;
    case PLUG_GATE:
      /* No variable: the buffer is asked for while processing (PXP_HOST_BUFFER). */
      info->direction = PXP_DR_OUT;
      info->dataType = PXP_DT_AUDIO;
      info->name = "Gate";
      info->defaultText = "0";
      return 1;
    case PLUG_HOST:
      info->data = &n->label;
      info->direction = PXP_DR_OUT;
      info->dataType = PXP_DT_TEXT;
      info->name = "Host";
      return 1;
    default: return 0;
  }
}

static void onMidi(Notes* n, PxpModule* m, uint32_t time, int32_t word) {
  const int status = word & 0xF0, key = (word >> 8) & 0x7F, velocity = (word >> 16) & 0x7F;
  if (status != 0x90 && status != 0x80) return;
  const int on = status == 0x90 && velocity > 0;
  int moved = key + n->transpose;
  if (moved < 0) moved = 0;
  if (moved > 127) moved = 127;
  if (n->host(m, PXP_HOST_IS_CONNECTED, PLUG_MIDI_OUT, 0, 0, 0.f))
    n->host(m, PXP_HOST_MIDI_OUT, PLUG_MIDI_OUT, (word & 0xFF) | (moved << 8) | (velocity << 16),
            (void*)(intptr_t)time, 0.f);
  const int before = n->held;
  n->held += on ? 1 : (n->held > 0 ? -1 : 0);
  if ((before == 0) != (n->held == 0) && n->changes < MAX_CHANGES) {
    n->changeTime[n->changes] = time;
    n->changeLevel[n->changes] = n->held ? 1.f : 0.f;
    ++n->changes;
    /* Running while a note is down; off, it changed once and stays. */
    n->host(m, PXP_HOST_SET_STATE, PLUG_GATE, n->held ? PXP_ST_RUN : PXP_ST_ONE_OFF, (void*)(intptr_t)time, 0.f);
    snprintf(n->text, sizeof n->text, "%s: %d held", n->hostName, n->held);
    n->host(m, PXP_HOST_SET_TEXT, PLUG_HOST, (intptr_t)n->text, 0, 0.f);
  }
}

static intptr_t dispatch(PxpModule* m, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  Notes* n = (Notes*)m;
  (void)opt;
  switch (opcode) {
    case PXP_OP_PROPERTIES: {
      PxpProperties* p = (PxpProperties*)ptr;
      p->name = "Example Notes";
      p->identifier = "PxExample.Notes";
      p->extraText = "Transposes notes, holds a gate while any is down, names its host.";
      p->flags = PXP_MF_MONOPHONIC_ONLY;
      return 1;
    }
    case PXP_OP_PLUG_INFO: return plugInfo(n, index, (PxpPlugInfo*)ptr);
    case PXP_OP_BLOCK_SIZE: n->blockSize = (int)value; return 0;
    case PXP_OP_OPEN:
      n->host(m, PXP_HOST_SET_TEXT, PLUG_HOST, (intptr_t)n->hostName, 0, 0.f);
      return 0;
    case PXP_OP_EVENT: {
      const PxpEvent* e = (const PxpEvent*)ptr;
      if (e->type == PXP_EV_MIDI) onMidi(n, m, e->time, e->value1);
      return 0;
    }
    case PXP_OP_IS_IDLE: return n->held == 0 && n->changes == 0;
    case PXP_OP_DESTROY: free(n); return 0;
    default: return 0;
  }
}

static void process(PxpModule* m, int32_t offset, int32_t count) {
  Notes* n = (Notes*)m;
  float* gate = (float*)n->host(m, PXP_HOST_BUFFER, PLUG_GATE, 0, 0, 0.f);
  if (!gate) return;
  /* Buffer position 0 is this sample clock: the changes land at their own samples. */
  const uint32_t zero = (uint32_t)n->host(m, PXP_HOST_BLOCK_CLOCK, 0, 0, 0, 0.f);
  int k = 0;
  for (int32_t i = offset; i < offset + count; ++i) {
    while (k < n->changes && (int32_t)(n->changeTime[k] - zero) <= i) {
      n->level = n->changeLevel[k++];
      n->quiet = 0;
    }
    gate[i] = n->level;
    if (n->level == 0.f) ++n->quiet;
  }
  n->changes = 0;
  /* Readers see the buffer as it was left: it sleeps once a whole block of silence is written. */
  if (n->held == 0 && n->quiet >= n->blockSize) n->host(m, PXP_HOST_SLEEP, 0, 0, 0, 0.f);
}

PXP_ENTRY(notes_main) {
  Notes* n = (Notes*)calloc(1, sizeof *n);
  if (!n) return 0;
  n->record.magic = PXP_MAGIC;
  n->record.dispatcher = dispatch;
  n->record.process = process;
  n->host = host;
  /* A callback from inside the entry: the host routes it to the module being made. */
  host(0, PXP_HOST_HOST_TEXT, 0, 0, n->hostName, 0.f);
  return &n->record;
}
