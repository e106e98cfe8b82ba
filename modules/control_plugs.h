// "Control Plugs": a module whose plugs the user adds, each with its own direction and data type.
#pragma once
#include "engine/ug_base.h"

namespace px {

// One template descriptor: every user plug is made from the document plug's own direction and type.
// An output holds the value its document plug hands over (a constant, sent downstream as a one-off);
// inputs take their signals or values and nothing reads them. No per-sample work: the module sleeps.
class ug_control_plugs : public ug_base {
 public:
  PX_UG_CREATE(ug_control_plugs)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
};

}  // namespace px
