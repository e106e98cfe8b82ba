/* Example module library "Example Ring": multiplies its two inputs, sample by sample, as the built-in
   "Ring Modulator" does. The smallest useful library: three plugs, a process function, no callbacks
   beyond announcing that its output changes every sample. */
#include <stdlib.h>

#include "pxp_module.h"

typedef struct Ring {
  PxpModule record; /* first, so that the record's address is the module's */
  PxpHostCallback host;
  float* in1;
  float* in2;
  float* out;
} Ring;

enum { PLUG_IN1, PLUG_IN2, PLUG_OUT };

static intptr_t plugInfo(Ring* r, int32_t index, PxpPlugInfo* info) {
  switch (index) {
    case PLUG_IN1:
      info->data = &r->in1;
      info->name = "Input 1";
      break;
    case PLUG_IN2:
      info->data = &r->in2;
      info->name = "Input 2";
      break;
    case PLUG_OUT:
      info->data = &r->out;
      info->direction = PXP_DR_OUT;
      info->name = "Output";
      info->dataType = PXP_DT_AUDIO;
      info->defaultText = "0";
      return 1;
    default: return 0;
  }
  info->direction = PXP_DR_IN;
  info->dataType = PXP_DT_AUDIO;
  info->defaultText = "8";
  info->flags = PXP_IO_NO_POLYPHONY;
  return 1;
}

static intptr_t dispatch(PxpModule* m, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  Ring* r = (Ring*)m;
  (void)value;
  (void)opt;
  switch (opcode) {
    case PXP_OP_PROPERTIES: {
      PxpProperties* p = (PxpProperties*)ptr;
      p->name = "Example Ring";
      p->identifier = "PxExample.Ring";
      p->extraText = "Multiplies its two inputs, as the built-in Ring Modulator does.";
      return 1;
    }
    case PXP_OP_PLUG_INFO: return plugInfo(r, index, (PxpPlugInfo*)ptr);
    case PXP_OP_OPEN: {
      /* The output changes every sample from now on. */
      const intptr_t now = r->host(m, PXP_HOST_CLOCK, 0, 0, 0, 0.f);
      r->host(m, PXP_HOST_SET_STATE, PLUG_OUT, PXP_ST_RUN, (void*)now, 0.f);
      return 0;
    }
    case PXP_OP_IS_IDLE: return 0;
    case PXP_OP_DESTROY: free(r); return 0;
    default: return 0;
  }
}

static void process(PxpModule* m, int32_t offset, int32_t count) {
  Ring* r = (Ring*)m;
  const float* a = r->in1 + offset;
  const float* b = r->in2 + offset;
  float* o = r->out + offset;
  for (int32_t i = 0; i < count; ++i) o[i] = a[i] * b[i];
}

PXP_ENTRY(ring_main) {
  Ring* r = (Ring*)calloc(1, sizeof *r);
  if (!r) return 0;
  r->record.magic = PXP_MAGIC;
  r->record.dispatcher = dispatch;
  r->record.process = process;
  r->host = host;
  return &r->record;
}
