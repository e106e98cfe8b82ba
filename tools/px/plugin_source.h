// The plug-in a command plays: a plug-in file as given, or a patch exported to a temporary folder first
// (px renders only through the VST 2 interface, never with its own copy of the engine).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/px/patch_io.h"
#include "vst2/host.h"

namespace px::tool {

struct PluginSource {
  std::string libraryPath;
  std::vector<std::uint8_t> patch;  // the patch stream (for counts)
  std::unique_ptr<TempFolder> temp;
};

// Needs a RegistryScope (a .pxt is built with px's document code). The patch is checked first
// (LoadCheckedPatch): a patch the engine would refuse is refused here, with its reasons.
PluginSource OpenPluginSource(const std::string& path);

// The plug-in library loaded and its effect made, as px hosts it; a ToolError naming `shownAs` (the
// file the user gave) when it cannot be.
std::unique_ptr<vst2::Host> LoadPlugin(const std::string& libraryPath, const std::string& shownAs);

}  // namespace px::tool
