#include "modules/external_modules.h"

#include "engine/runtime_catalog.h"

namespace px {

void ug_plugin::ListInterface(InterfaceList& l) {
  // Nameable and made from the document plug's own direction and type.
  for (int k = 0; k < kPlaceholderPlugs; ++k)
    l.add(nullptr, DR_CONTAINER_IO, DT_AUDIO, "", "0", "", IO_RENAME | IO_NO_PLUG, "");
}

PX_REGISTER_RUNTIME(ug_plugin)

}  // namespace px
