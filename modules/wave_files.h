// Wave file playback ("Audio In") and recording ("Audio Out"), and the sound-card modules ("Sound In",
// "Sound Out"), which have no device inside a plug-in.
#pragma once
#include <string>

#include "modules/silent_module.h"

namespace px {

// "Audio In": plays a WAV file from the data folder when its gate rises.
class ug_wave_in : public ProcessingPending<ug_base> {
 public:
  PX_UG_CREATE(ug_wave_in)
  void ListInterface(InterfaceList& l) override;

  float* gate = nullptr;
  float* pitchShift = nullptr;
  float* leftOut = nullptr;
  float* rightOut = nullptr;
  std::string fileName;
  short mode = 1;
};

// "Audio Out": records its inputs into a WAV file for a set time, then stops the engine.
class ug_wave_out : public ProcessingPending<ug_base> {
 public:
  PX_UG_CREATE(ug_wave_out)
  void ListInterface(InterfaceList& l) override;

  float* left = nullptr;
  float* right = nullptr;
  std::string fileName;
  short mode = 1;
  double sampleTime = 4.0;
  bool playWavefile = true;
  bool reportStats = false;
  short format = 0;
};

// "Sound In": twelve outputs that stay at their initial value (no sound card in a plug-in).
class ug_soundcard_in : public SilentModule<ug_base> {
 public:
  static constexpr int kChannels = 12;
  PX_UG_CREATE(ug_soundcard_in)
  void ListInterface(InterfaceList& l) override;
  void Open() override { OpenSilent(nullptr); }

  float* outs[kChannels] = {};
};

// "Sound Out": twelve inputs that are never read (no sound card in a plug-in).
class ug_soundcard_out : public SilentModule<ug_base> {
 public:
  static constexpr int kChannels = 12;
  ug_soundcard_out() { flags |= UGF_MONOPHONIC_ONLY; }
  PX_UG_CREATE(ug_soundcard_out)
  void ListInterface(InterfaceList& l) override;
  void Open() override { OpenSilent(nullptr); }

  float* ins[kChannels] = {};
};

}  // namespace px
