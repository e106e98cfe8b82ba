// The module types the registry holds at run time that make a runtime module (containers and their IO
// modules aside), for the tests that run every type: new types join them as they are registered.
#pragma once
#include <string>
#include <vector>

namespace px {
class Module_Info;
class CPlug2;
class CUG;
}  // namespace px

namespace pxtest {

struct ModuleType {
  px::Module_Info* info;
  bool noteSource;  // turns notes into voices
};

// Needs the process registry (a PatchBuilder holds it).
std::vector<ModuleType> RunnableModuleTypes();

// The module's inputs or outputs (an auto-duplicating plug's spare among them), in plug order.
std::vector<px::CPlug2*> WireablePlugs(px::CUG* module, int direction);

}  // namespace pxtest
