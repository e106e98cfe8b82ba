/*
 * Builds the list of registry module types that can be placed and run as one module, each marked
 * as a note source or not, and picks a module's plugs of a given direction in their stored order.
 */
#include "module_types.h"

#include <memory>

#include "document/doc_objects.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "engine/ug_container.h"

using namespace px;

namespace pxtest {

std::vector<ModuleType> RunnableModuleTypes() {
  std::vector<ModuleType> types;
  ModuleRegistry* reg = ModuleRegistry::instance();
  for (int i = 0; reg && i < reg->count(); ++i) {
    Module_Info* info = reg->entry(i);
    if (!info || info->name.empty() || (info->flags & (MTF_CONTAINER | MTF_BOUNDARY | MTF_IO_MODULE))) continue;
    // The runtime exists only for the checks on this turn; the unique_ptr destroys it before the
    // next entry.
    const std::unique_ptr<ug_base> runtime(info->createRuntime());
    if (!runtime) continue;
    // Only types the document makes modules of (panel objects with a runtime class aside).
    const std::unique_ptr<CDocOb> doc(info->createDocObject());
    if (!DocCast<CUG>(doc.get())) continue;
    // The flag is true when the runtime is a ug_notesource.
    types.push_back({info, dynamic_cast<ug_notesource*>(runtime.get()) != nullptr});
  }
  // Empty when the registry has no instance.
  return types;
}

std::vector<CPlug2*> WireablePlugs(CUG* module, int direction) {
  std::vector<CPlug2*> out;
  for (CPlug2* p : module->plugs)
    if (p->getDirection() == direction) out.push_back(p);
  return out;
}

}  // namespace pxtest
