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

}  // namespace px::tool
