/*
 * Registers the user-plug module, lists a single renamable template descriptor with no plug, and
 * opens it asleep.
 */
#include "modules/control_plugs.h"

#include "engine/runtime_catalog.h"

namespace px {

PX_REGISTER_RUNTIME(ug_control_plugs)

void ug_control_plugs::ListInterface(InterfaceList& l) {
  l.add(nullptr, DR_IN, DT_AUDIO, "Input", "", "", IO_RENAME | IO_NO_PLUG, "");
}

void ug_control_plugs::Open() {
  ug_base::Open();
  SetProcessFunction(&ug_base::SleepIfIdle);
}

}  // namespace px
