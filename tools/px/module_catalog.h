// What px tells about module types: the registry's entries (name, identifier, flags, plug descriptors),
// with a group and a line of description of px's own, and whether the type's runtime module makes
// anything (read from the runtime class itself, so that modules built later show up as built).
#pragma once
#include <string>
#include <vector>

namespace px {
class Module_Info;
class ModuleRegistry;
struct InterfaceObject;
}  // namespace px

namespace px::tool {

struct ModuleNote {
  const char* name;
  const char* group;
  const char* description;
};
// The note of a built-in type, or null.
const ModuleNote* FindModuleNote(const std::string& typeName);
// The groups in the order px lists them.
const std::vector<const char*>& ModuleGroupOrder();

enum class Processing {
  Runs,            // a module that does its job
  NotBuilt,        // declared with its plugs, silent until its processing is built
  Obsolete,        // disabled, says so when it opens
  SilentByDesign,  // has no job inside a plug-in
  NoRuntime,       // panel layout and the like: makes no runtime module
};
Processing ProcessingOf(const Module_Info& type);
// "" for Runs, else a few words for lists ("not built yet: silent").
const char* ProcessingWords(Processing p);

struct ModuleType {
  const Module_Info* entry;
  std::string name, id, group, description;
  Processing processing;
  bool hidden;
};
// Every registry entry, in registry order.
std::vector<ModuleType> ModuleTypes(const ModuleRegistry& registry);

// One plug descriptor in words: "in", "audio", its default with units, its range or list, whether
// polyphony passes.
std::string DirectionText(int direction);
std::string DefaultText(const InterfaceObject& d);
std::string RangeText(const InterfaceObject& d);
bool PolyphonyPasses(const InterfaceObject& d);
// The range a numeric plug is made for (the last two of the four numbers of its range text); false when
// it gives none.
bool AudioPlugRange(const InterfaceObject& d, double& lo, double& hi);

}  // namespace px::tool
