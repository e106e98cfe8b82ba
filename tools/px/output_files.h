// The rules every command follows for the files it writes: an output never is one of the command's own
// inputs, and its name ends in the extension of what is written (so that a slip of the keyboard cannot
// put a WAV file over a patch). Outputs that exist are replaced, except where a command says otherwise.
#pragma once
#include <string>
#include <vector>

namespace px::tool {

// True when both paths name one file (by path, or by link when both exist).
bool SameFile(const std::string& a, const std::string& b);

// Throws UsageError, naming `option`, when `path` does not end in `extension` (ignoring case; empty: any
// name) or names one of `inputs`.
void CheckOutputFile(const std::string& option, const std::string& path, const std::string& extension,
                     const std::vector<std::string>& inputs);

}  // namespace px::tool
