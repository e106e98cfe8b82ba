// SoundFont and sample playback: the MIDI-driven "Soundfont Player", the gate-driven "Soundfont
// Oscillator" and the old "Sample Player obsolete" kept for old patches.
#pragma once
#include <string>

#include "engine/ug_container.h"
#include "modules/silent_module.h"

namespace px {

// "Soundfont Player": a note source playing all 16 MIDI channels, each with its own bank and program.
class ug_sample_player2 : public ProcessingPending<ug_notesource> {
 public:
  ug_sample_player2();
  PX_UG_CREATE(ug_sample_player2)
  void ListInterface(InterfaceList& l) override;

  float* leftOut = nullptr;
  float* rightOut = nullptr;
  short bank = 0;
  short patch = 0;
};

// "Soundfont Oscillator": plays the zone chosen by key and velocity while its gate is high.
class ug_osc_sf : public ProcessingPending<ug_base> {
 public:
  PX_UG_CREATE(ug_osc_sf)
  void ListInterface(InterfaceList& l) override;

  std::string soundFontFile;  // the face loads the file; the plug only carries its name
  short bank = 0;
  short patch = 0;
  float* gate = nullptr;
  float* pitch = nullptr;
  float* velocity = nullptr;
  float* leftOut = nullptr;
  float* rightOut = nullptr;
};

// "Sample Player obsolete": a note source with a stereo output, registered so that old patches load.
class ug_sample_player : public ProcessingPending<ug_notesource> {
 public:
  PX_UG_CREATE(ug_sample_player)
  void ListInterface(InterfaceList& l) override;

  float* leftOut = nullptr;
  float* rightOut = nullptr;
};

}  // namespace px
