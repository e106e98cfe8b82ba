/*
 * Checks a file a command is about to write: its name must end in the expected extension, ignoring
 * case, and must not resolve to any of the command's inputs. SameFile compares two paths through
 * the filesystem, by file identity when both exist and otherwise by normalised absolute path.
 */
#include "tools/px/output_files.h"

#include <filesystem>

#include "tools/px/cli.h"
#include "tools/px/patch_io.h"

namespace px::tool {

namespace fs = std::filesystem;

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // When both files exist, equivalent also catches links and different spellings of one file.
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  // When either file is missing, the paths are compared after making them absolute and resolving
  // what exists of them, so "out.wav" and "./out.wav" still match; the error_code forms keep
  // failures from throwing.
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec), ec);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return pa == pb;
}

void CheckOutputFile(const std::string& option, const std::string& path, const std::string& extension,
                     const std::vector<std::string>& inputs) {
  // The extension is checked before the inputs, and an empty extension lets any name pass.
  if (!extension.empty() && !EndsWithNoCase(path, extension))
    throw UsageError(option + " " + path + ": the file's name must end in " + extension);
  // Empty input entries are skipped, so an unset optional input never matches the output.
  for (const std::string& in : inputs)
    if (!in.empty() && SameFile(path, in))
      throw UsageError(option + " " + path + " is also an input of the command: px does not write over its inputs");
}

}  // namespace px::tool
