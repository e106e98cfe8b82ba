#include "tools/px/host_parameters.h"

#include <cctype>
#include <vector>

#include "tools/px/cli.h"
#include "tools/px/text_common.h"

namespace px::tool {

namespace {

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

int FindParameter(vst2::Host& vst, const std::string& name, const std::string& option) {
  const vst2::AEffect& e = *vst.effect();
  if (e.numParams <= 0)
    throw ToolError(option + " " + name + ": the effect reports no host parameters, so nothing can be set by name");
  std::vector<std::string> names;
  for (int i = 0; i < e.numParams; ++i) names.push_back(vst.stringOf(vst2::effGetParamName, i));
  for (int i = 0; i < e.numParams; ++i)
    if (names[static_cast<std::size_t>(i)] == name) return i;
  for (int i = 0; i < e.numParams; ++i)
    if (lowered(names[static_cast<std::size_t>(i)]) == lowered(name)) return i;
  throw ToolError(option + ": the effect has no parameter \"" + name + "\"" + SuggestText(name, names));
}

void SetParameterByName(vst2::Host& vst, const std::string& arg) {
  vst2::AEffect& e = *vst.effect();
  const auto eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) throw UsageError("--set takes NAME=VALUE, found \"" + arg + "\"");
  const std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
  const int found = FindParameter(vst, name, "--set");
  if (auto v = ParseDouble(value); v && *v >= 0 && *v <= 1) {
    e.setParameter(&e, found, static_cast<float>(*v));
    return;
  }
  std::string text = value;
  if (vst.dispatch(vst2::effString2Parameter, found, 0, text.data()) == 0)
    throw ToolError("--set " + name + ": \"" + value +
                    "\" is not a value from 0 to 1, and the effect does not take it as text");
}

}  // namespace px::tool
