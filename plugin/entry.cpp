// The plug-in's two exported entry points, and what the library gives back when it is unloaded.
#include "plugin/px_vst.h"

extern "C" {
__attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(vst2::HostCallback host) {
  return px::CreateEffect(host);
}
// C++ reserves the name main; the symbol is given through an assembler name.
__attribute__((visibility("default"))) vst2::AEffect* px_vst_main_entry(vst2::HostCallback host) __asm__("main");
vst2::AEffect* px_vst_main_entry(vst2::HostCallback host) { return px::CreateEffect(host); }
}

#if defined(__GLIBCXX__)
// The C++ runtime is linked into the library (a host's own runtime may be older), and with it the pool
// it keeps for throwing when memory runs out: about 71 KiB taken when the library loads and freed by
// nothing, so a host that scans or reloads plug-ins would lose it at every unload. The runtime's own
// release function gives it back as the library goes; past that point nothing of ours throws.
namespace __gnu_cxx {
void __freeres() noexcept;
}
__attribute__((destructor)) static void releaseRuntimePool() { __gnu_cxx::__freeres(); }
#endif
