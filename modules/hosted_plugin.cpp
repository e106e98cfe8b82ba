#include "modules/hosted_plugin.h"

#include "engine/runtime_catalog.h"

namespace px {

void ug_vst_plugin::ListInterface(InterfaceList& l) {
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "", "", 0, "MIDI Input Plug");
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "0", "All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
        IO_AUTO_SET | IO_UNREAD, "MIDI Channel");
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, "MIDI Output Plug");
  // Templates only: the document supplies as many audio plugs as the plug-in has channels.
  l.add(nullptr, DR_IN, DT_AUDIO, "Signal in", "0", "", IO_AUTO_SET | IO_NO_PLUG, "");
  l.add(nullptr, DR_OUT, DT_AUDIO, "Signal Out", "", "", IO_NO_PLUG, "");
  l.add(&processReplacingFix, DR_PARAMETER, DT_BOOL, "ProcessReplacing Fix", "0", "", 0,
        "Some Plugins malfunction in 'ProcessReplacing' mode. This works around the 'bug'");
  l.add(&dataAlignmentFix, DR_PARAMETER, DT_BOOL, "Data Alignment Fix", "0", "", 0,
        "Some Plugins expect audio aligned in memory. This fixes the problem (with some performance overhead)");
  l.add(&midiAutomation, DR_PARAMETER, DT_BOOL, "MIDI Automation", "0", "", 0,
        "Enables Automation of incoming MIDI to plugin's paramters");
}

PX_REGISTER_RUNTIME(ug_vst_plugin)

}  // namespace px
