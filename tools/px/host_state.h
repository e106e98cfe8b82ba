// A plug-in's state as px handles it for a host: bank (".fxb") and program (".fxp") files loaded into
// and saved from an effect, and host automation at sample times (--bank, --preset, --save-bank and
// --automate of px render).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vst2/host.h"

namespace px::tool {

// Loads a bank file: an opaque bank through the effect's chunk, a parameter bank program by program.
// A file made for another plug-in (by its unique id; banks saved from a container's own menu are
// taken by every plug-in) or a damaged one is refused with a ToolError.
void LoadBankFile(vst2::Host& vst, const std::string& path);
// Loads a program file into the effect's current program (its name too).
void LoadProgramFile(vst2::Host& vst, const std::string& path);
// Saves every program: the effect's bank chunk when it keeps its state in chunks, else its parameters
// program by program.
void SaveBankFile(vst2::Host& vst, const std::string& path);

// One host parameter value at a sample.
struct AutomationPoint {
  std::int64_t sample;
  int parameter;
  float value;
};

// NAME=TIME:VALUE,TIME:VALUE...: the parameter (by name, as --set finds it) set to VALUE (as --set takes
// it: displayed, or norm:X) at TIME seconds. Call it before the effect starts: the values are found by
// setting them and putting the old value back. Points come back sorted by sample, those of one sample in
// the order given. Throws UsageError for a malformed arg and ToolError for an unknown name or value.
std::vector<AutomationPoint> ParseAutomation(vst2::Host& vst, const std::string& arg, double sampleRate);

}  // namespace px::tool
