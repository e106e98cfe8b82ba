// Checks shared by the module-declaration tests: a class's descriptor list against a plug table
// written from the module's description, and what opening a module alone in an engine does.
#pragma once
#include <string>
#include <vector>

#include "engine/ug_types.h"

namespace pxdecl {

// One row of a plug table, in the column order of the descriptions. `bound` is false for plugs that
// bind to no module member (templates for document plugs, plugs the runtime never reads).
struct PlugRow {
  std::string name;
  int direction;
  int dataType;
  std::string defaultText;
  std::string range;
  int flags;
  std::string help;
  bool bound = true;
};

// The channel list of MIDI "Channel" plugs.
inline constexpr const char* kMidiChannels = "All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";

// The plugs every panel control lists first: MIDI channel, input and output (templates), controller,
// patch changes and NRPN.
std::vector<PlugRow> PanelControlRows();

// The descriptors of the registered runtime class equal the rows, in order, column by column; every
// bound plug binds a member of the module of the type its data type needs, no two plugs the same one.
void ExpectPlugTable(const std::string& runtimeClass, const std::vector<PlugRow>& rows);

// What a module of the class did in an engine of its own: every unwired audio input was fed 5 V,
// every audio output probed, and the engine ran for `samples` samples.
struct SoloRun {
  std::vector<std::string> messages;
  bool sleeping = false;
  bool inRunningList = false;
  int outputsProbed = 0;
  std::size_t samplesPerOutput = 0;
  float loudest = 0.f;  // largest magnitude seen on any audio output
};
SoloRun RunAlone(const std::string& runtimeClass, int samples = 4 * 96);

// The text a module without a document object shows for `reason`.
std::string MessageOf(const std::string& runtimeClass, const std::string& reason);

// Each class, run alone, does what a module without its processing does: says so once and sleeps; when
// `silent`, nothing but 0 reaches its audio outputs either.
void ExpectUnbuiltModules(const std::vector<std::string>& runtimeClasses, bool silent);

}  // namespace pxdecl
