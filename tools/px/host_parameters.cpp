#include "tools/px/host_parameters.h"

#include <cctype>
#include <cmath>
#include <optional>
#include <vector>

#include "tools/px/cli.h"
#include "tools/px/text_common.h"

namespace px::tool {

namespace {

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "norm:X": X when it is a number from 0 to 1; a UsageError for anything else after the prefix.
std::optional<float> normalised(const std::string& value, const std::string& what) {
  if (value.rfind(kNormalisedPrefix, 0) != 0) return std::nullopt;
  const auto v = ParseDouble(value.substr(std::string(kNormalisedPrefix).size()));
  if (!v || !(*v >= 0 && *v <= 1))
    throw UsageError(what + ": \"" + value + "\": a normalised value is a number from 0 to 1 (norm:0.25)");
  return static_cast<float>(*v);
}

// Hands the effect a value as its display shows it; the effect's answer and the normalised value it took.
bool setShown(vst2::Host& vst, int index, const std::string& value) {
  std::string text = value;
  text.push_back('\0');
  return vst.dispatch(vst2::effString2Parameter, index, 0, text.data()) != 0;
}

// After a number was set: the display's number when it shows another one than asked (a parameter keeps
// its values inside its range), within the display's own rounding.
std::optional<std::string> clampedTo(vst2::Host& vst, int index, const std::string& asked) {
  const auto want = ParseDouble(asked);
  const std::string shown = vst.stringOf(vst2::effGetParamDisplay, index);
  const auto got = ParseDouble(shown);
  if (!want || !got) return std::nullopt;
  const auto dot = shown.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(shown.size() - dot - 1);
  const double tolerance = 0.5 * std::pow(10.0, -decimals) + 1e-9;
  if (std::fabs(*want - *got) <= tolerance) return std::nullopt;
  return shown;
}

[[noreturn]] void refused(vst2::Host& vst, int index, const std::string& what, const std::string& value) {
  const std::string shown = vst.stringOf(vst2::effGetParamDisplay, index);
  const std::string label = vst.stringOf(vst2::effGetParamLabel, index);
  throw ToolError(what + ": \"" + value + "\" is not a value of this parameter (it shows values like \"" + shown +
                  "\"" + (label.empty() ? "" : " " + label) +
                  "; a list takes one of its items, and norm:X gives a normalised value from 0 to 1)");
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
  const std::string what = "--set " + name;
  const int found = FindParameter(vst, name, "--set");
  if (const auto n = normalised(value, what)) {
    e.setParameter(&e, found, *n);
    return;
  }
  const float before = e.getParameter(&e, found);
  if (!setShown(vst, found, value)) refused(vst, found, what, value);
  const float now = e.getParameter(&e, found);
  const auto clamped = clampedTo(vst, found, value);
  if (!(now >= 0.f && now <= 1.f) || clamped) {
    e.setParameter(&e, found, before);
    throw ToolError(what + ": \"" + value + "\" is outside the parameter's range" +
                    (clamped ? " (it stops at " + *clamped + ")" : std::string()));
  }
}

void CheckSetting(vst2::Host& vst, const std::string& arg) {
  const auto eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) throw UsageError("--set takes NAME=VALUE, found \"" + arg + "\"");
  const std::string name = arg.substr(0, eq);
  NormalisedValueOf(vst, FindParameter(vst, name, "--set"), arg.substr(eq + 1), "--set " + name);
}

float NormalisedValueOf(vst2::Host& vst, int index, const std::string& value, const std::string& option) {
  vst2::AEffect& e = *vst.effect();
  if (const auto n = normalised(value, option)) return *n;
  // The effect ignores a value equal to the one it holds: step aside first, so that x is taken.
  auto take = [&](float x) {
    if (e.getParameter(&e, index) == x) e.setParameter(&e, index, x == 0.5f ? 0.25f : 0.5f);
    e.setParameter(&e, index, x);
  };
  const float before = e.getParameter(&e, index);
  if (!setShown(vst, index, value)) refused(vst, index, option, value);
  const float v = e.getParameter(&e, index);
  // What a host can give is the normalised value: shown back, it must still be the value asked for.
  take(v);
  const auto clamped = clampedTo(vst, index, value);
  take(before);
  if (!(v >= 0.f && v <= 1.f) || clamped)
    throw ToolError(option + ": \"" + value + "\" is outside the parameter's range" +
                    (clamped ? " (it stops at " + *clamped + ")" : std::string()));
  return v;
}

}  // namespace px::tool
