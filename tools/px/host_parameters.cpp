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

std::string parameterName(vst2::AEffect& e, int index) {
  // Larger than any limit of the interface: plug-ins overrun them now and then.
  char buf[512] = {};
  e.dispatcher(&e, vst2::effGetParamName, index, 0, buf, 0.f);
  buf[sizeof buf - 1] = 0;
  return buf;
}

}  // namespace

int FindParameter(vst2::AEffect& e, const std::string& name, const std::string& option) {
  if (e.numParams <= 0)
    throw ToolError(option + " " + name + ": the effect reports no host parameters, so nothing can be set by name");
  std::vector<std::string> names;
  for (int i = 0; i < e.numParams; ++i) names.push_back(parameterName(e, i));
  for (int i = 0; i < e.numParams; ++i)
    if (names[static_cast<std::size_t>(i)] == name) return i;
  for (int i = 0; i < e.numParams; ++i)
    if (lowered(names[static_cast<std::size_t>(i)]) == lowered(name)) return i;
  throw ToolError(option + ": the effect has no parameter \"" + name + "\"" + SuggestText(name, names));
}

void SetParameterByName(vst2::AEffect& e, const std::string& arg) {
  const auto eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) throw UsageError("--set takes NAME=VALUE, found \"" + arg + "\"");
  const std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
  const int found = FindParameter(e, name, "--set");
  if (auto v = ParseDouble(value); v && *v >= 0 && *v <= 1) {
    e.setParameter(&e, found, static_cast<float>(*v));
    return;
  }
  std::string text = value;
  if (e.dispatcher(&e, vst2::effString2Parameter, found, 0, text.data(), 0.f) == 0)
    throw ToolError("--set " + name + ": \"" + value +
                    "\" is not a value from 0 to 1, and the effect does not take it as text");
}

}  // namespace px::tool
