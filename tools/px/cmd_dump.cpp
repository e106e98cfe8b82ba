// px dump PATCH.dat|PLUGIN.so [-o PATCH.pxt] [--files DIR] [--force]: the readable form of a patch. Files the
// text refers to (embedded files, skin bitmaps) go beside the text file, or into --files DIR, or into the
// current folder when the text goes to standard output.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/px/cli.h"
#include "tools/px/output_files.h"
#include "tools/px/patch_io.h"

namespace px::tool {

namespace fs = std::filesystem;

int RunDump(const std::vector<std::string>& args) {
  const ParsedArgs a =
      ParseArgs("dump", args, {{"-o", "PATCH.pxt", false, "--output"}, {"--files", "DIR"}, {"--force", ""}});
  if (a.positional.size() != 1) throw UsageError("expected one patch file or plug-in");
  const std::string in = a.positional[0];
  if (IsTextPatch(in)) throw UsageError(in + " is already text (px build makes a patch of it)");
  const auto out = a.value("-o");
  if (out && !IsTextPatch(*out)) throw UsageError("the text file's name must end in .pxt");
  if (out) CheckOutputFile("-o", *out, ".pxt", {in});
  RegistryScope registry;
  const auto bytes = LoadPatchStream(in);
  const std::string stem = out ? fs::path(*out).stem().string() : fs::path(in).stem().string();
  DumpedPatch d;
  try {
    d = WritePatchText(bytes, stem);
  } catch (const std::exception& e) {
    const std::string kind = FileKindOf(bytes);
    if (kind.empty()) throw;
    throw ToolError(in + " is not a patch file: it looks like " + kind);
  }

  std::string folder = a.value("--files").value_or(out ? fs::path(*out).parent_path().string() : std::string());
  // Side files: never overwrite a different file unless told to.
  for (const SideFile& f : d.files) {
    const fs::path p = folder.empty() ? fs::path(f.path) : fs::path(folder) / f.path;
    std::error_code ec;
    if (fs::exists(p, ec) && !a.has("--force")) {
      if (ReadFileBytes(p.string()) == f.bytes) continue;
      throw ToolError(p.string() + " exists and differs (use --force to replace it)");
    }
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    WriteFileBytes(p.string(), f.bytes);
  }
  if (out) {
    // The text may be the user's own edits: replaced only when asked, like the side files.
    std::error_code ec;
    if (fs::exists(*out, ec) && !a.has("--force")) {
      const auto old = ReadFileBytes(*out);
      if (std::string(old.begin(), old.end()) != d.text)
        throw ToolError(*out + " exists and differs (use --force to replace it)");
    }
    if (fs::path(*out).has_parent_path()) fs::create_directories(fs::path(*out).parent_path(), ec);
    std::ofstream o(*out, std::ios::binary | std::ios::trunc);
    o << d.text;
    if (!o) throw ToolError("cannot write " + *out);
  } else {
    std::fwrite(d.text.data(), 1, d.text.size(), stdout);
  }
  return 0;
}

}  // namespace px::tool
