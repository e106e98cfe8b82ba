// px export PATCH -o DIR --name NAME [--embed]: a plug-in made of the patch (a .pxt is built first).
#include <cstdio>
#include <filesystem>

#include "tools/px/cli.h"
#include "tools/px/output_files.h"
#include "tools/px/patch_io.h"

namespace px::tool {

int RunExport(const std::vector<std::string>& args) {
  const ParsedArgs a =
      ParseArgs("export", args, {{"-o", "DIR", false, "--output"}, {"--name", "NAME"}, {"--embed", ""}});
  if (a.positional.size() != 1) throw UsageError("expected one patch (.pxt or .dat)");
  if (!a.has("-o")) throw UsageError("-o DIR is missing");
  if (!a.has("--name")) throw UsageError("--name NAME is missing");
  const std::string dir = *a.value("-o"), name = *a.value("--name");
  // The patch may be read from a plug-in or a patch file in the folder written to.
  for (const char* ext : {".so", ".dat"})
    CheckOutputFile("-o", (std::filesystem::path(dir) / (name + ext)).string(), "", {a.positional[0]});
  RegistryScope registry;
  const auto bytes = LoadCheckedPatch(a.positional[0]);
  const std::string lib = ExportPlugin(bytes, *a.value("-o"), *a.value("--name"), a.has("--embed"));
  std::printf("%s\n", lib.c_str());
  return 0;
}

}  // namespace px::tool
