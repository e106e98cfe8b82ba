// px modules [TYPE] [--all] [--markdown]: the module types by group, one type's plugs, or the whole
// reference in Markdown (docs/modules.md is this output).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "document/archive.h"
#include "document/registry.h"
#include "tools/px/cli.h"
#include "tools/px/module_catalog.h"
#include "tools/px/patch_io.h"
#include "tools/px/text_common.h"

namespace px::tool {

namespace {

// Each char is cast to unsigned char before std::tolower, because passing a negative char value is
// undefined.
std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Types by group, groups in px's order (unknown groups last, by name).
std::vector<std::pair<std::string, std::vector<const ModuleType*>>> byGroup(const std::vector<ModuleType>& types,
                                                                             bool all) {
  // The known groups come first, in ModuleGroupOrder's order. A group not in that list is appended
  // where its first type appears. Hidden types are skipped unless all is set.
  std::vector<std::pair<std::string, std::vector<const ModuleType*>>> out;
  for (const char* g : ModuleGroupOrder()) out.push_back({g, {}});
  for (const ModuleType& t : types) {
    if (t.hidden && !all) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == t.group; });
    if (it == out.end()) {
      out.push_back({t.group, {}});
      it = out.end() - 1;
    }
    // The stored pointers point into types, so the vector passed in must outlive the result.
    it->second.push_back(&t);
  }
  // Known groups that received no visible type are dropped, so no empty heading is printed.
  std::erase_if(out, [](const auto& p) { return p.second.empty(); });
  for (auto& [group, list] : out)
    std::stable_sort(list.begin(), list.end(),
                     [](const ModuleType* a, const ModuleType* b) { return lowered(a->name) < lowered(b->name); });
  return out;
}

// Only inputs and parameters of audio or MIDI type are given a polyphony verdict, which shows as
// the poly column and the "polyphony passes" text.
bool carriesVoices(const InterfaceObject& d) {
  return (d.direction == DR_IN || d.direction == DR_PARAMETER) && (d.dataType == DT_AUDIO || d.dataType == DT_MIDI);
}

// What a reader needs to know about a plug beyond its columns (the polyphony note unless it has a column).
std::string plugNotes(const InterfaceObject& d, bool polyphony) {
  std::vector<std::string> n;
  // printType passes true to add this sentence. The Markdown table passes false, because its poly
  // column already says "stops".
  if (polyphony && carriesVoices(d) && !PolyphonyPasses(d))
    n.push_back("voices that reach the module only through inputs like this one are summed");
  if (d.flags & IO_MULTI_INPUT) n.push_back("takes any number of wires");
  if (d.flags & IO_AUTODUPLICATE) n.push_back("one more plug for each wire");
  if (d.flags & IO_RENAME) n.push_back("can be renamed");
  std::string out;
  for (const std::string& s : n) out += (out.empty() ? "" : "; ") + s;
  return out;
}

std::string typeFacts(const ModuleType& t) {
  std::vector<std::string> f;
  // Runs is the ordinary case and gets no words; every other processing kind is named.
  if (t.processing != Processing::Runs) f.push_back(ProcessingWords(t.processing));
  if (t.entry->flags & MTF_VOICE_SOURCE) f.push_back("a container holding it plays voices");
  if (t.entry->flags & MTF_PANEL_VIEW) f.push_back("shows on the panel");
  if (t.hidden) f.push_back("hidden");
  std::string out;
  for (const std::string& s : f) out += (out.empty() ? "" : "; ") + s;
  return out;
}

void printList(const std::vector<ModuleType>& types, bool all) {
  // The width is taken only over the types that will be shown, so the name column lines up without
  // padding for hidden names.
  std::size_t width = 0;
  for (const ModuleType& t : types)
    if (!t.hidden || all) width = std::max(width, t.name.size());
  int count = 0;
  for (const auto& [group, list] : byGroup(types, all)) {
    std::printf("%s\n", group.c_str());
    for (const ModuleType* t : list) {
      std::string line = t->description;
      // Runs and NoRuntime get no bracketed tag in the list, although printType still names
      // NoRuntime through typeFacts.
      if (t->processing != Processing::Runs && t->processing != Processing::NoRuntime)
        line += std::string(" [") + ProcessingWords(t->processing) + "]";
      std::printf("  %-*s  %s\n", static_cast<int>(width), t->name.c_str(), line.c_str());
      ++count;
    }
    std::printf("\n");
  }
  std::printf("%d module types. px modules TYPE shows one type's plugs%s.\n", count,
              all ? "" : "; --all adds the hidden and obsolete ones");
}

void printType(const ModuleType& t) {
  std::printf("%s  (identifier %s, group %s)\n", t.name.c_str(), t.id.c_str(), t.group.c_str());
  if (!t.description.empty()) std::printf("%s.\n", t.description.c_str());
  if (std::string f = typeFacts(t); !f.empty()) {
    // Only the first letter of the joined facts is upper-cased, to start the sentence.
    f[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(f[0])));
    std::printf("%s.\n", f.c_str());
  }
  const auto& plugs = t.entry->descriptors;
  if (plugs.empty()) {
    std::printf("\nno plugs\n");
    return;
  }
  std::printf("\nplugs:\n");
  for (const InterfaceObject& d : plugs) {
    std::string head = DirectionText(d.direction) + ", " + DataTypeWord(d.dataType);
    if (const std::string v = DefaultText(d); !v.empty()) head += ", default " + v;
    // A list (DT_ENUM) shows its items, while every other type shows its range.
    if (const std::string r = RangeText(d); !r.empty()) head += (d.dataType == DT_ENUM ? ", items " : ", range ") + r;
    if (carriesVoices(d)) head += PolyphonyPasses(d) ? ", polyphony passes" : ", polyphony does not pass";
    // Plug names and help are stored as CP1252 and converted to UTF-8 for the terminal.
    std::printf("  %s  (%s)\n", Utf8FromCp1252(d.name).c_str(), head.c_str());
    if (const std::string n = plugNotes(d, true); !n.empty()) std::printf("      %s\n", n.c_str());
    const std::string help = Utf8FromCp1252(d.description);
    if (!help.empty()) std::printf("      %s\n", help.c_str());
  }
}

// This makes one Markdown table cell: '|' is escaped, line breaks become spaces and trailing
// spaces are cut. For example, "a|b\n" becomes "a\|b".
std::string cell(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '|')
      out += "\\|";
    else if (c == '\n' || c == '\r')
      out += ' ';
    else
      out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Letters and digits are kept in lower case, spaces and hyphens become '-', and everything else is
// dropped. For example, "Filters & EQ" becomes "filters--eq".
std::string anchor(const std::string& title) {
  std::string a;
  for (char c : title) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u))
      a.push_back(static_cast<char>(std::tolower(u)));
    else if (c == ' ' || c == '-')
      a.push_back('-');
  }
  return a;
}

void printMarkdown(const std::vector<ModuleType>& types) {
  std::printf(
      "# Module types\n\n"
      "Every module type a patch can name, by group, with its plugs. Made by `px modules --markdown` from the\n"
      "module registry and each module's own plug list; a test keeps this file current (after a change, run\n"
      "`build/px modules --markdown > docs/modules.md`). `px modules TYPE` shows the same on the terminal.\n"
      "Voltages, pitch and the time law are explained in `voltages.md`.\n\n"
      "Columns: *dir* is `in` (takes a signal or a value), `out`, or `setting` (a value only, never wired);\n"
      "*default* is the value of an unwired input; *range* is the range the plug is made for (`px build` warns\n"
      "outside it), *items* the values of a list (write the number or see `px modules TYPE`); *poly* says\n"
      "whether polyphony passes through an input (`stops`: voices that reach a module only through such\n"
      "inputs are summed).\n\n");
  // The reference always includes hidden types, whatever --all says.
  const auto groups = byGroup(types, true);
  for (const auto& [group, list] : groups) {
    // This prints one index line per group, linking to the group's heading and listing its types.
    std::printf("- [%s](#%s):", group.c_str(), anchor(group).c_str());
    bool first = true;
    for (const ModuleType* t : list) {
      std::printf("%s %s", first ? "" : ",", t->name.c_str());
      first = false;
    }
    std::printf("\n");
  }
  for (const auto& [group, list] : groups) {
    std::printf("\n## %s\n", group.c_str());
    for (const ModuleType* t : list) {
      std::printf("\n### %s\n\n`%s`", t->name.c_str(), t->id.c_str());
      if (!t->description.empty()) std::printf(" %s.", cell(t->description).c_str());
      if (const std::string f = typeFacts(*t); !f.empty()) std::printf(" *%s.*", f.c_str());
      std::printf("\n");
      // A type without plugs gets its heading and description but no table.
      if (t->entry->descriptors.empty()) continue;
      std::printf("\n| plug | dir | type | default | range or items | poly | help |\n|---|---|---|---|---|---|---|\n");
      for (const InterfaceObject& d : t->entry->descriptors) {
        const std::string poly = carriesVoices(d) ? (PolyphonyPasses(d) ? "passes" : "stops") : "";
        std::string help = Utf8FromCp1252(d.description);
        const std::string notes = plugNotes(d, false);
        if (!notes.empty()) help = help.empty() ? "(" + notes + ")" : help + " (" + notes + ")";
        std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", cell(Utf8FromCp1252(d.name)).c_str(),
                    DirectionText(d.direction).c_str(), DataTypeWord(d.dataType).c_str(), cell(DefaultText(d)).c_str(),
                    cell(RangeText(d)).c_str(), poly.c_str(), cell(help).c_str());
      }
    }
  }
}

// The exact match runs from the back, so a later entry with the same name wins. The case-blind
// pass runs only when no exact match exists. For example, "sv filter" finds "SV Filter" only in
// the second pass.
const ModuleType* findType(const std::vector<ModuleType>& types, const std::string& name) {
  // The registry's rule (the last entry of a name wins), then without regard to case.
  for (auto it = types.rbegin(); it != types.rend(); ++it)
    if (it->name == name) return &*it;
  for (auto it = types.rbegin(); it != types.rend(); ++it)
    if (lowered(it->name) == lowered(name)) return &*it;
  return nullptr;
}

}  // namespace

int RunModules(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs("modules", args, {{"--all", ""}, {"--markdown", ""}});
  if (a.positional.size() > 1)
    throw UsageError("expected at most one module type (quote a name with blanks: px modules \"SV Filter\")");
  // --markdown always covers every type, so a TYPE given with it is refused rather than ignored.
  if (a.has("--markdown") && !a.positional.empty()) throw UsageError("--markdown writes every type; give no TYPE");
  RegistryScope registry;
  // types stays alive until the function returns, which keeps valid the pointers that byGroup and
  // findType hand out.
  const std::vector<ModuleType> types = ModuleTypes(*ModuleRegistry::instance());
  if (a.has("--markdown")) {
    printMarkdown(types);
    return 0;
  }
  if (a.positional.empty()) {
    printList(types, a.has("--all"));
    return 0;
  }
  const std::string& name = a.positional[0];
  const ModuleType* t = findType(types, name);
  if (!t) {
    std::vector<std::string> names;
    // The suggestion names include hidden types, so they can be found by name even though the list
    // hides them.
    for (const ModuleType& m : types) names.push_back(m.name);
    throw ToolError("no module type \"" + name + "\"" + SuggestText(name, names) + " (px modules lists them)");
  }
  printType(*t);
  return 0;
}

}  // namespace px::tool
