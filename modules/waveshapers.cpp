#include "modules/waveshapers.h"

#include "engine/runtime_catalog.h"

namespace px {

void ug_wave_shaper::ListInterface(InterfaceList& l) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal In", "0", "", IO_AUTO_SET, "");
  l.add(&out, DR_OUT, DT_AUDIO, "Signal Out", "", "", 0, "");
  l.add(&ignoreProgramChange, DR_PARAMETER, DT_BOOL, "Ignore Program Change", "0", "", 0,
        "Prevents this control responding to patch changes from 'Patch Select' module");
}

PX_REGISTER_RUNTIME(ug_wave_shaper)

}  // namespace px
