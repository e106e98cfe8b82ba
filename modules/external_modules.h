// "Plugin": a module run by an external module library ("pxp"). Until a library is bound the module
// is the registry's placeholder type.
#pragma once
#include "engine/ug_base.h"
#include "modules/silent_module.h"

namespace px {

// Without a library record it lists twenty placeholder plugs, so that a patch naming a missing
// library still loads with its wiring intact.
class ug_plugin : public ProcessingPending<ug_base> {
 public:
  static constexpr int kPlaceholderPlugs = 20;
  PX_UG_CREATE(ug_plugin)
  void ListInterface(InterfaceList& l) override;
};

}  // namespace px
