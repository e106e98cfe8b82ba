#include "tools/px/plugin_source.h"

#include <filesystem>

#include "tools/px/cli.h"

namespace px::tool {

PluginSource OpenPluginSource(const std::string& path) {
  PluginSource s;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw ToolError("no such file: " + path);
  s.patch = LoadPatchStream(path);
  if (IsPluginFile(path)) {
    s.libraryPath = path;
    return s;
  }
  s.temp = std::make_unique<TempFolder>();
  std::string name = std::filesystem::path(path).stem().string();
  if (name.empty()) name = "patch";
  s.libraryPath = ExportPlugin(s.patch, s.temp->path(), name, false);
  return s;
}

std::unique_ptr<vst2::Host> LoadPlugin(const std::string& libraryPath) {
  auto host = std::make_unique<vst2::Host>(libraryPath);
  if (!host->loaded()) {
    // Our plug-in says why it refuses on standard error before it returns.
    const bool refused = host->failure() == vst2::Host::Failure::Refused;
    throw ToolError(host->error() + (refused ? " (its messages are above)" : ""));
  }
  host->productName = "px render";
  host->provideTime = true;
  return host;
}

}  // namespace px::tool
