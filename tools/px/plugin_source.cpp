#include "tools/px/plugin_source.h"

#include <filesystem>

#include "tools/px/cli.h"

namespace px::tool {

PluginSource OpenPluginSource(const std::string& path) {
  PluginSource s;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw ToolError("no such file: " + path);
  s.patch = LoadCheckedPatch(path);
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

std::unique_ptr<vst2::Host> LoadPlugin(const std::string& libraryPath, const std::string& shownAs) {
  auto host = std::make_unique<vst2::Host>(libraryPath);
  if (!host->loaded()) {
    // Our plug-in writes why it refuses to standard error before it returns; a temporary export is
    // named by the file the user gave.
    if (host->failure() == vst2::Host::Failure::Refused)
      throw ToolError("the plug-in made from " + shownAs + " refused to start (any messages it gave are above)");
    throw ToolError(host->error());
  }
  host->productName = "px render";
  host->provideTime = true;
  return host;
}

}  // namespace px::tool
