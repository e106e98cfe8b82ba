// Host parameters set from the command line (--set NAME=VALUE of the commands that play or draw a plug-in,
// and the values of --automate). A value is written as px info displays it: a number in the parameter's
// units ("-5.000" volts), a list item ("Saw"), true/false, or a text; "norm:X" gives the normalised value X
// (0 to 1) that hosts store.
#pragma once
#include <string>

#include "vst2/host.h"

namespace px::tool {

inline constexpr const char* kNormalisedPrefix = "norm:";

// NAME=VALUE: the host parameter of that name (exact, else ignoring case) to VALUE. Throws UsageError for a
// malformed arg, ToolError when the name or value is refused.
void SetParameterByName(vst2::Host& vst, const std::string& arg);

// Checks NAME=VALUE as SetParameterByName takes it, including that a host could give the value (it lies in
// the parameter's range), without keeping it; call it while the effect is not running.
void CheckSetting(vst2::Host& vst, const std::string& arg);

// The normalised value VALUE stands for, found without changing the parameter (its value is put back);
// call it while the effect is not running. A value the normalised range cannot reach is refused.
// `option` names the option in messages.
float NormalisedValueOf(vst2::Host& vst, int index, const std::string& value, const std::string& option);

// The index of the host parameter of that name (exact, else ignoring case); throws ToolError naming the
// option when there is none.
int FindParameter(vst2::Host& vst, const std::string& name, const std::string& option);

}  // namespace px::tool
