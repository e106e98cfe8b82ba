/*
 * Describes registered module types for px's listings. Each registry entry is paired with px's own
 * group and description note, and with a processing status found by building the type's runtime
 * module. ModuleTypes gathers these per-type facts in registry order, and the descriptor functions
 * put each plug into words: its direction, default, range and whether polyphony passes. Numeric
 * plug ranges are read from a comma-separated range text whose last two numbers bound the editing
 * range.
 */
#include "tools/px/module_catalog.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "document/archive.h"
#include "document/registry.h"
#include "engine/ug_base.h"
#include "modules/silent_module.h"
#include "parameters/enum_list.h"
#include "tools/px/text_common.h"

namespace px::tool {

Processing ProcessingOf(const Module_Info& type) {
  // An instance is built only to inspect its class, and unique_ptr deletes it on return.
  std::unique_ptr<ug_base> m(type.createRuntime());
  if (!m) return Processing::NoRuntime;
  const auto* silent = dynamic_cast<const SilentProcessing*>(m.get());
  if (!silent) return Processing::Runs;
  // Obsolete is checked before SilentReason, so an obsolete type is reported as Obsolete even when
  // it also gives a reason.
  if (silent->Obsolete()) return Processing::Obsolete;
  return silent->SilentReason() ? Processing::NotBuilt : Processing::SilentByDesign;
}

const char* ProcessingWords(Processing p) {
  switch (p) {
    case Processing::Runs: return "";
    case Processing::NotBuilt: return "not built yet: silent";
    case Processing::Obsolete: return "obsolete: disabled";
    case Processing::SilentByDesign: return "does nothing inside a plug-in";
    case Processing::NoRuntime: return "panel or structure only";
  }
  // Reached only for a value outside the enum's five cases.
  return "";
}

std::vector<ModuleType> ModuleTypes(const ModuleRegistry& registry) {
  std::vector<ModuleType> out;
  for (int i = 0; i < registry.count(); ++i) {
    const Module_Info* e = registry.entry(i);
    // A type starts in "Other" with no description. A note from px's table replaces both, and the
    // registry's own group is used only when there is no note; the note is looked up by the
    // registry's unconverted name.
    ModuleType t{e, Utf8FromCp1252(e->name), e->uniqueId(), "Other", "", ProcessingOf(*e),
                 (e->flags & MTF_HIDDEN) != 0};
    if (const ModuleNote* n = FindModuleNote(e->name)) {
      t.group = n->group;
      t.description = n->description;
    } else if (!registry.group(*e).empty()) {
      t.group = Utf8FromCp1252(registry.group(*e));
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::string DirectionText(int direction) {
  switch (direction) {
    case DR_IN: return "in";
    case DR_OUT: return "out";
    case DR_PARAMETER: return "setting";
    case DR_CONTAINER_IO: return "in/out";
  }
  return "?";
}

std::string DefaultText(const InterfaceObject& d) {
  // Plugs that duplicate themselves or take no wire show no default.
  if (d.flags & (IO_AUTODUPLICATE | IO_NO_PLUG)) return "";
  const std::string v = Utf8FromCp1252(d.defaultText);
  // An output shows a default only when it takes the value from its far end.
  if (d.direction == DR_OUT && !(d.flags & IO_TAKES_FAR_VALUE)) return "";
  switch (d.dataType) {
    case DT_AUDIO: return v.empty() ? "" : v + " V";
    case DT_ENUM: {
      // The default text is read as a number to find its list item: a default of "2" whose item is
      // "Saw" gives "2 (Saw)", and an item equal to the text gives just "2".
      const std::string item = Utf8FromCp1252(enumText(d.range, static_cast<std::int32_t>(std::atoi(d.defaultText.c_str()))));
      return item.empty() || item == v ? v : v + " (" + item + ")";
    }
    // Boolean defaults read on/off only for exactly "1" and "0"; any other text is shown as it is.
    case DT_BOOL: return v == "1" ? "on" : v == "0" ? "off" : v;
    case DT_TEXT: return v.empty() ? "" : "\"" + v + "\"";
    case DT_MIDI: return "";
    default: return v;
  }
}

namespace {
std::string trimmed(const std::string& s) {
  // Only spaces are trimmed, and a string of nothing but spaces becomes empty.
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The editing range of a numeric plug: the last two of its four numbers.
bool editingRange(const std::string& range, double& lo, double& hi) {
  std::vector<double> n;
  std::size_t start = 0;
  for (;;) {
    const auto comma = range.find(',', start);
    // Each comma-separated field is trimmed and must parse as a number, or the whole range is
    // refused.
    const auto v = ParseDouble(trimmed(range.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (!v) return false;
    n.push_back(*v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Exactly four numbers are required, and the last two are ordered, so "0, 10, 10, -10" gives lo
  // = -10 and hi = 10.
  if (n.size() != 4) return false;
  lo = std::min(n[2], n[3]);
  hi = std::max(n[2], n[3]);
  return true;
}
}  // namespace

bool AudioPlugRange(const InterfaceObject& d, double& lo, double& hi) {
  return (d.dataType == DT_AUDIO || d.dataType == DT_FLOAT || d.dataType == DT_DOUBLE) && editingRange(d.range, lo, hi);
}

std::string RangeText(const InterfaceObject& d) {
  // File-name plugs are described by their extension before any type check applies.
  if (d.flags & IO_FILENAME) return d.range.empty() ? "file name" : "file name (." + Utf8FromCp1252(d.range) + ")";
  if (d.dataType == DT_ENUM && !d.range.empty()) {
    // A range given as bounds shows only "min to max"; otherwise the listed items are spelled out.
    if (isEnumRange(d.range)) {
      const EnumBounds b = enumRange(d.range);
      return std::to_string(b.min) + " to " + std::to_string(b.max);
    }
    std::string out;
    // At most 64 items are listed; an item whose text differs from its number shows both, as
    // "Saw=2", and a longer list ends in ", ...".
    for (const enum_entry& e : enumEntries(d.range, 64)) {
      if (!out.empty()) out += ", ";
      const std::string t = Utf8FromCp1252(e.text);
      out += t == std::to_string(e.value) ? t : t + "=" + std::to_string(e.value);
    }
    if (enumCount(d.range) > 64) out += ", ...";
    return out;
  }
  double lo = 0, hi = 0;
  // Only audio, float and double plugs with a four-number range reach here with a range; audio
  // ranges are in volts.
  if (AudioPlugRange(d, lo, hi)) return NumberText(lo) + " to " + NumberText(hi) + (d.dataType == DT_AUDIO ? " V" : "");
  return "";
}

bool PolyphonyPasses(const InterfaceObject& d) { return !(d.flags & IO_NO_POLYPHONY); }

}  // namespace px::tool
