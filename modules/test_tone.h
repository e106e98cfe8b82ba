// "1 KHz Tone": a fixed 1 kHz sine of 5 V peak, for checking that a patch makes sound.
#pragma once
#include "engine/ug_base.h"

namespace px {

class ug_test_tone : public ug_base {
 public:
  PX_UG_CREATE(ug_test_tone)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void Generate(int offset, int n);

  float* out = nullptr;
  float angle = 0.f;
  float step = 0.f;
};

}  // namespace px
