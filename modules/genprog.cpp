#include "modules/genprog.h"

#include "engine/runtime_catalog.h"

namespace px {

void ug_genprog::ListInterface(InterfaceList& l) {
  l.add(&clone, DR_IN, DT_AUDIO, "Clone", "0", "", 0, "");
  l.add(&mode, DR_PARAMETER, DT_ENUM, "Mode", "0", "range 0,1", 0, "");
}

PX_REGISTER_RUNTIME(ug_genprog)
PX_REGISTER_RUNTIME(ug_genprog_trigger)

}  // namespace px
