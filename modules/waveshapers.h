// Waveshapers ("WaveShaper", "WaveShaper2"): every input sample is mapped through a 513-point
// transfer curve that the panel control fills from a polyline or a formula.
#pragma once
#include "modules/control_sources.h"
#include "modules/silent_module.h"

namespace px {

// A control module that lists none of the common control plugs, only "Ignore Program Change".
class ug_wave_shaper : public ProcessingPending<ug_control> {
 public:
  PX_UG_CREATE(ug_wave_shaper)
  void ListInterface(InterfaceList& l) override;

  float* in = nullptr;
  float* out = nullptr;
};

}  // namespace px
