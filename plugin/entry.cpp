// The plug-in's two exported entry points.
#include "plugin/px_vst.h"

extern "C" {
__attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(vst2::HostCallback host) {
  return px::CreateEffect(host);
}
// C++ reserves the name main; the symbol is given through an assembler name.
__attribute__((visibility("default"))) vst2::AEffect* px_vst_main_entry(vst2::HostCallback host) __asm__("main");
vst2::AEffect* px_vst_main_entry(vst2::HostCallback host) { return px::CreateEffect(host); }
}
