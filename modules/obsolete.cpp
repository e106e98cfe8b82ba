#include "modules/obsolete.h"

#include "engine/runtime_catalog.h"
#include "modules/midi_automation.h"

namespace px {

namespace {
const char* const kChoiceHelp =
    "Chooses which output to route the input signal to.  Connect to a 'List Entry' module.";
}  // namespace

void ug_obs_USwitch_v1::ListInterface(InterfaceList& l) {
  l.add(&choice, DR_IN, DT_ENUM, "Choice", "0", "1,2,3", 0, kChoiceHelp);
  l.add(&input, DR_IN, DT_AUDIO, "Input", "0", "", 0x200, "");
  l.add(nullptr, DR_OUT, DT_AUDIO, "Spare Output", "", "", 0x4C, "");
}

void ug_obs_USwitch2_v1::ListInterface(InterfaceList& l) {
  l.add(&choice, DR_IN, DT_ENUM, "Choice", "0", "1,2,3", 0, kChoiceHelp);
  l.add(&output, DR_OUT, DT_AUDIO, "Output", "", "", 0, "");
  l.add(nullptr, DR_IN, DT_AUDIO, "Spare Input", "", "", 0x24C, "");
}

void ug_obs_UPushButton::ListInterface(InterfaceList& l) {
  // The document side reads "Channel", "MIDI In" and "MIDI Out" only.
  l.add(nullptr, DR_IN, DT_ENUM, "Channel", "0", "All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0x103,
        "MIDI Channel");
  l.add(nullptr, DR_IN, DT_MIDI, "MIDI In", "0", "", 0x100, "Use this to automate the control from a MIDI sequence");
  l.add(nullptr, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0x100, "Sends MIDI controller messages when control is changed");
  l.add(&controller, DR_PARAMETER, DT_ENUM, "MIDI Controller ID", "-1", kControllerNameList, 1,
        "Sets which MIDI controller this sends/responds to");
  l.add(&ignoreProgramChange, DR_PARAMETER, DT_BOOL, "Ignore Program Change", "0", "", 0,
        "Prevents this control responding to patch changes from 'Patch Select' module");
  l.add(&nrpn, DR_PARAMETER, DT_ENUM, "MIDI NRPN", "0", "range 0,16255", 0,
        "Used with Controller 99 and 101 to provide user definable controllers");
  l.add(&output, DR_OUT, DT_AUDIO, "Signal Out", "", "", 0, "");
}

PX_REGISTER_RUNTIME(ug_obs_USwitch_v1)
PX_REGISTER_RUNTIME(ug_obs_USwitch2_v1)
PX_REGISTER_RUNTIME(ug_obs_UPushButton)

}  // namespace px
