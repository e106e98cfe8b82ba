/*
 * Generates a 1 kHz sine at 0.5 internal units by advancing a phase angle each sample. Open marks
 * the output as running and sets the per-sample step from the sample rate before Generate runs.
 */
#include "modules/test_tone.h"

#include <cmath>

#include "engine/dsp_constants.h"
#include "engine/runtime_catalog.h"

namespace px {

PX_REGISTER_RUNTIME(ug_test_tone)

void ug_test_tone::ListInterface(InterfaceList& l) {
  l.add(&out, DR_OUT, DT_AUDIO, "Signal Out", "0", "", 0, "Output Signal");
}

void ug_test_tone::Open() {
  ug_base::Open();
  // Tells the output's readers it streams from this clock onward, because the tone never settles.
  GetPlug(0)->TransmitState(clock, ST_RUN);
  angle = 0.f;
  // At 48000 Hz the step is about 0.1309 radians, so one cycle takes 48 samples.
  step = static_cast<float>(6283.1855 / SampleRate());  // 2 pi x 1000 Hz, to the digits the tone always had
  SetProcessFunction(&ug_test_tone::Generate);
}

void ug_test_tone::Generate(int offset, int n) {
  constexpr float twoPi = static_cast<float>(2 * kPi);
  float* o = out + offset;
  for (int i = 0; i < n; ++i) {
    angle += step;
    o[i] = 0.5f * std::sin(angle);
    // The wrap comes after the sample is taken, so angle stays within (0, 2 pi + step].
    if (angle > twoPi) angle -= twoPi;
  }
}

}  // namespace px
