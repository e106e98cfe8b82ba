// Getting at patches and plug-ins from the command line: the process registry px works with, reading a
// patch from a .pxt, a patch file or a plug-in, writing side files, and making a plug-in from a patch.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/px/patch_text.h"

namespace px::tool {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The process registry for px's own document work. Its data folder lies in a temporary folder, so that
// libraries a patch carries are never written next to the user's files; with `dataFolder` (render --data)
// it is that folder, as the plug-in px renders will see it.
class RegistryScope {
 public:
  explicit RegistryScope(const std::optional<std::string>& dataFolder = std::nullopt);
  ~RegistryScope();

 private:
  TempFolder folder_;
};

bool EndsWithNoCase(const std::string& s, const std::string& tail);
bool IsTextPatch(const std::string& path);   // .pxt
bool IsPluginFile(const std::string& path);  // .so

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);  // throws ToolError
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The patch stream of a .pxt (built), a plug-in (its resource or the .dat beside it) or a patch file.
// Needs a RegistryScope. Throws ToolError or TextError.
std::vector<std::uint8_t> LoadPatchStream(const std::string& path);
// Builds a .pxt into a stream after the checks of patch_checks.h: their findings go to standard error,
// and a patch with errors is refused (ToolError) unless `allowErrors`.
std::vector<std::uint8_t> BuildTextPatch(const std::string& path, bool allowErrors = false);
// The stream of a patch that is about to be played: a .pxt built and checked, a patch file or plug-in
// checked as the engine will see it (feedback, wires, values); errors refuse it (ToolError).
std::vector<std::uint8_t> LoadCheckedPatch(const std::string& path);
// What a file is when it is no patch ("a MIDI file", "a WAV file"...), or empty.
std::string FileKindOf(const std::vector<std::uint8_t>& bytes);

// The built plug-in library that px copies (patchoria.so next to the px program).
std::string PluginLibraryPath();

// Writes DIR/NAME.so (a copy of the plug-in library) and the patch beside it (NAME.dat) or inside it.
// Returns the library's path.
std::string ExportPlugin(const std::vector<std::uint8_t>& stream, const std::string& dir, const std::string& name,
                         bool embed);

}  // namespace px::tool
