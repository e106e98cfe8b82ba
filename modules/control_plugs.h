// "Control Plugs": a module whose plugs the user adds, each with its own direction and data type.
#pragma once
#include "engine/ug_base.h"
#include "modules/silent_module.h"

namespace px {

// One template descriptor: every user plug is made from the document plug's own direction and type.
class ug_control_plugs : public ProcessingPending<ug_base> {
 public:
  PX_UG_CREATE(ug_control_plugs)
  void ListInterface(InterfaceList& l) override;
};

}  // namespace px
