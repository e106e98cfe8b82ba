// px build PATCH.pxt -o PATCH.dat: a readable patch, checked, into a patch file.
#include <cstdio>

#include "tools/px/cli.h"
#include "tools/px/output_files.h"
#include "tools/px/patch_io.h"

namespace px::tool {

int RunBuild(const std::vector<std::string>& args) {
  const ParsedArgs a =
      ParseArgs("build", args, {{"-o", "PATCH.dat", false, "--output"}, {"--allow-errors", ""}});
  // All checks on the command line run before any file is read or written.
  if (a.positional.size() != 1) throw UsageError("expected one text patch (PATCH.pxt)");
  if (!a.has("-o")) throw UsageError("-o PATCH.dat is missing");
  const std::string in = a.positional[0];
  if (!IsTextPatch(in)) throw UsageError(in + " is not a text patch (.pxt)");
  CheckOutputFile("-o", *a.value("-o"), ".dat", {in});
  RegistryScope registry;
  // The build runs to completion before anything is written, so a build that throws leaves the -o
  // file untouched. Only --allow-errors lets a patch with errors through to the write.
  const auto bytes = BuildTextPatch(in, a.has("--allow-errors"));
  WriteFileBytes(*a.value("-o"), bytes);
  return 0;
}

}  // namespace px::tool
