/*
 * Writes silence into a module's own audio output blocks, for modules that produce nothing.
 */
#include "modules/silent_module.h"

namespace px {

void ZeroAudioOutputs(ug_base& m, int offset, int n) {
  // Plugs without an owned block, inputs and non-audio plugs are skipped.
  for (UPlug* p : m.plugs)
    if (p->dataType == DT_AUDIO && p->direction == DR_OUT && p->ownedBlock) p->ownedBlock->fill(offset, n, 0.f);
}

}  // namespace px
