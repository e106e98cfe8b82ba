// Patches for the host-side tests: a top container of panel controls, each slider on its own output
// channel, with a "Patch Select" and a "MIDI Automator" that take the host's MIDI and answer on the
// host's MIDI output; and a small host to drive it with.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/px_vst.h"
#include "support/vst_host.h"

namespace pxtest {

struct SliderSpec {
  std::string title;
  double lo = 0;
  double hi = 10;
  int controller = -1;
  int nrpn = 0;
  // Volts in memory k: base + k * step (every memory differs, so patch changes show).
  double base = 0;
  double step = 0.5;
};

struct ControlsPatchSpec {
  std::vector<SliderSpec> sliders;
  bool patchSelect = true;
  bool automator = true;
  bool automation = true;  // the top container's "MIDI Automation"
  int automatorChannel = 0;  // list value: -1 "All", 0..15
  bool listEntry = true;     // "Mode": a list of three on a switch's "Choice"
  bool textEntry = true;     // "Label"
  std::string uniqueId = "PxHt";
  int savedProgram = 0;  // the top container's current memory as stored
};

// The patch's bytes. Sliders use the button appearance (a 4-sample glide) so that values are exact soon
// after they change; slider i is output channel i.
std::vector<std::uint8_t> ControlsPatch(const ControlsPatchSpec& layout);

// An effect made in this process from patch bytes.
std::unique_ptr<VstHost> HostFor(const std::vector<std::uint8_t>& patch);

// The host parameter index with that name, -1 when none.
int ParamIndex(VstHost& host, const std::string& name);

inline px::PxVst* Fx(VstHost& host) { return static_cast<px::PxVst*>(host.effect()->object); }

}  // namespace pxtest
