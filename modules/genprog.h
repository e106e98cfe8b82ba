// The patch search ("GenProg") and its trigger module. The search itself runs in the editor's
// document module; the runtime side samples the cloned synth's output.
#pragma once
#include "engine/ug_base.h"
#include "modules/silent_module.h"

namespace px {

// "GenProg": records the output of the module wired to "Clone" for comparison with a reference.
class ug_genprog : public ProcessingPending<ug_base> {
 public:
  ug_genprog() { flags |= UGF_MONOPHONIC_ONLY; }
  PX_UG_CREATE(ug_genprog)
  void ListInterface(InterfaceList& l) override;

  float* clone = nullptr;
  short mode = 0;  // 1: no search
  // Two blocks of 100 x 256 samples owned by the document module (the test and the reference).
  float* testBlock = nullptr;
  float* referenceBlock = nullptr;
};

// "GenProg Trigger": a companion of the patch search with no plugs of its own.
class ug_genprog_trigger : public ProcessingPending<ug_base> {
 public:
  PX_UG_CREATE(ug_genprog_trigger)
};

}  // namespace px
