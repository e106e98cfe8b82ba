// Host parameters set from the command line (--set NAME=VALUE of the commands that play or draw a plug-in).
#pragma once
#include <string>

#include "vst2/host.h"

namespace px::tool {

// NAME=VALUE: the host parameter of that name (exact, else ignoring case) to a value from 0 to 1, or to a
// text the effect reads. Throws UsageError for a malformed arg, ToolError when the name or value is refused.
void SetParameterByName(vst2::Host& vst, const std::string& arg);

// The index of the host parameter of that name (exact, else ignoring case); throws ToolError naming the
// option when there is none.
int FindParameter(vst2::Host& vst, const std::string& name, const std::string& option);

}  // namespace px::tool
