#include "modules/patch_select.h"

#include "engine/runtime_catalog.h"

namespace px {

void ug_patch_sel::ListInterface(InterfaceList& l) {
  ug_midi_device::ListInterface(l);
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, "Transmits MIDI Program change messages");
}

PX_REGISTER_RUNTIME(ug_patch_sel)

}  // namespace px
