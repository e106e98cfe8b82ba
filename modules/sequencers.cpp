#include "modules/sequencers.h"

#include "engine/runtime_catalog.h"

namespace px {

void ug_drum_trigger::ListInterface(InterfaceList& l) {
  ug_notesource::ListInterface(l);
  // One gate output per drum, as many as the patch wires (made from the document plugs).
  l.add(nullptr, DR_OUT, DT_AUDIO, "Spare Output", "", "", 0x4C, "");
}

PX_REGISTER_RUNTIME(ug_drum_trigger)

}  // namespace px
