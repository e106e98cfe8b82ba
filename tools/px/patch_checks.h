// Checks of a patch before it becomes a plug-in: what the text reader cannot see on one statement and the
// engine or a host would take badly (wires between different kinds of signal, values outside a plug's list
// or range, the plug-in's identifier, more or fewer than one top-level container, feedback loops found by
// the engine's own run order, modules that are not built yet). Text patches get file:line:column and the
// user's ids in every message; patch files and plug-ins get the modules' titles.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tools/px/source_map.h"

namespace px {
class CPatchoriaDocBase;
}

namespace px::tool {

struct Finding {
  bool error = false;  // errors stop px build; warnings are only printed
  std::optional<SourceLoc> at;
  std::string message;
  std::vector<std::string> notes;  // further lines (the wires of a loop)
};

// Fills in what a text patch may leave out (an identifier made from the product name, said so in a
// warning) and checks the document. `map` is where the text put everything; without one (a patch file)
// the findings that only a writer of text can act on are warnings.
std::vector<Finding> CheckPatch(CPatchoriaDocBase& doc, const SourceMap* map);

// Prints the findings to standard error, warnings marked as such ("FILE:LINE:COL: warning: ...");
// returns the number of errors.
int ReportFindings(const std::vector<Finding>& findings, const std::string& fileName);

// The identifier px gives a patch without one: the first four letters and digits of the name (padded
// with '_').
std::string IdentifierFrom(const std::string& name);

}  // namespace px::tool
