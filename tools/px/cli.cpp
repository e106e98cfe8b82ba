#include "tools/px/cli.h"

#include "tools/px/text_common.h"

namespace px::tool {

const std::vector<Command>& Commands() {
  static const std::vector<Command> table = {
      {"build", "px build PATCH.pxt -o PATCH.dat", "turns a readable patch into a patch file", RunBuild},
      {"dump", "px dump PATCH.dat|PLUGIN.so [-o PATCH.pxt] [--files DIR] [--force]",
       "writes a patch as readable text (standard output unless -o)", RunDump},
      {"info", "px info PLUGIN.so|PATCH", "identity, inputs and outputs, programs, parameters, size of a plug-in",
       RunInfo},
      {"export", "px export PATCH -o DIR --name NAME [--embed]", "makes a plug-in (NAME.so with NAME.dat, or inside)",
       RunExport},
      {"render",
       "px render PLUGIN.so|PATCH [--midi FILE.mid] [--in FILE.wav] -o OUT.wav [--rate HZ] [--block N]\n"
       "          [--seconds S] [--tail S] [--program P] [--set NAME=VALUE]... [--format f32|s16|s24]\n"
       "          [--bank FILE.fxb] [--preset FILE.fxp] [--save-bank FILE.fxb] [--automate NAME=TIME:VALUE,...]...",
       "plays a plug-in offline through its VST 2 interface into a WAV file", RunRender},
      {"panel", "px panel PATCH|PLUGIN.so -o PANEL.png [--program N] [--set NAME=VALUE]...",
       "draws the panel as the plug-in's editor shows it, into a PNG file", RunPanel},
  };
  return table;
}

std::optional<std::string> ParsedArgs::value(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

const std::vector<std::string>& ParsedArgs::values(const std::string& name) const {
  static const std::vector<std::string> none;
  auto it = values_.find(name);
  return it == values_.end() ? none : it->second;
}

std::optional<double> ParsedArgs::number(const std::string& name, double lo, double hi) const {
  auto v = value(name);
  if (!v) return std::nullopt;
  auto d = ParseDouble(*v);
  if (!d || !(*d >= lo && *d <= hi))
    throw UsageError("bad number for " + name + ": \"" + *v + "\" (expected " + NumberText(lo) + " to " +
                     NumberText(hi) + ")");
  return d;
}

std::optional<long long> ParsedArgs::integer(const std::string& name, long long lo, long long hi) const {
  auto v = value(name);
  if (!v) return std::nullopt;
  auto i = ParseInteger(*v, lo, hi);
  if (!i)
    throw UsageError("bad number for " + name + ": \"" + *v + "\" (expected a whole number from " + std::to_string(lo) +
                     " to " + std::to_string(hi) + ")");
  return *i;
}

ParsedArgs ParseArgs(const std::string& command, const std::vector<std::string>& args,
                     const std::vector<OptionSpec>& table) {
  ParsedArgs out;
  bool optionsDone = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsDone || a.empty() || a[0] != '-' || a == "-") {
      out.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsDone = true;
      continue;
    }
    std::string name = a, inlineValue;
    bool hasInline = false;
    if (const auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
      name = a.substr(0, eq);
      inlineValue = a.substr(eq + 1);
      hasInline = true;
    }
    const OptionSpec* found = nullptr;
    for (const OptionSpec& s : table)
      if (s.name == name || (!s.alias.empty() && s.alias == name)) found = &s;
    if (!found) {
      std::vector<std::string> names;
      for (const OptionSpec& s : table) names.push_back(s.name);
      std::string known;
      for (const auto& n : names) known += (known.empty() ? "" : ", ") + n;
      throw UsageError("unknown option " + name + " for px " + command + SuggestText(name, names) +
                       (known.empty() ? " (it takes no options)" : " (options: " + known + ")"));
    }
    auto& slot = out.values_[found->name];
    if (!found->repeatable && !slot.empty()) throw UsageError(found->name + " is given twice");
    if (found->valueName.empty()) {
      if (hasInline) throw UsageError(found->name + " takes no value");
      slot.push_back("");
    } else if (hasInline) {
      slot.push_back(inlineValue);
    } else {
      if (i + 1 >= args.size()) throw UsageError(found->name + " needs a value (" + found->valueName + ")");
      slot.push_back(args[++i]);
    }
  }
  return out;
}

}  // namespace px::tool
