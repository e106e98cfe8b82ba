/*
 * Lists the plugs of the three obsolete module types so old patches still build, and registers
 * them with the runtime catalog. The modules themselves only open silent.
 */
#include "modules/obsolete.h"

#include "engine/runtime_catalog.h"
#include "modules/control_sources.h"

namespace px {

namespace {
// Help text shared by both switch types.
const char* const kChoiceHelp =
    "Chooses which output to route the input signal to.  Connect to a 'List Entry' module.";
}  // namespace

void ug_obs_USwitch_v1::ListInterface(InterfaceList& l) {
  l.add(&choice, DR_IN, DT_ENUM, "Choice", "0", "1,2,3", 0, kChoiceHelp);
  l.add(&input, DR_IN, DT_AUDIO, "Input", "0", "", IO_NO_POLYPHONY, "");
  // Listed with no variable behind it; the flags decide how this plug appears in the document.
  l.add(nullptr, DR_OUT, DT_AUDIO, "Spare Output", "", "", IO_RENAME | IO_AUTODUPLICATE | IO_NO_PLUG, "");
}

void ug_obs_USwitch2_v1::ListInterface(InterfaceList& l) {
  l.add(&choice, DR_IN, DT_ENUM, "Choice", "0", "1,2,3", 0, kChoiceHelp);
  l.add(&output, DR_OUT, DT_AUDIO, "Output", "", "", 0, "");
  // Same spare-plug arrangement as the old switch, on the input side.
  l.add(nullptr, DR_IN, DT_AUDIO, "Spare Input", "", "", IO_RENAME | IO_AUTODUPLICATE | IO_NO_PLUG | IO_NO_POLYPHONY,
        "");
}

void ug_obs_UPushButton::ListInterface(InterfaceList& l) {
  // The document side reads "Channel", "MIDI In" and "MIDI Out" only.
  ListCommonControlPlugs(l, &controller, &ignoreProgramChange, &nrpn);
  l.add(&output, DR_OUT, DT_AUDIO, "Signal Out", "", "", 0, "");
}

// Registration makes the three types available by name for loading.
PX_REGISTER_RUNTIME(ug_obs_USwitch_v1)
PX_REGISTER_RUNTIME(ug_obs_USwitch2_v1)
PX_REGISTER_RUNTIME(ug_obs_UPushButton)

}  // namespace px
