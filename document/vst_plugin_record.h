// The record of the hosted VST plug-in module (Ctl_VST_Plugin): library file name, identifier and
// the plug-in's stored state (programs, parameter values or chunk, controller assignments), kept as
// read so that the hosting code can apply it and a patch written back keeps it.
#pragma once
#include <string>
#include <vector>

#include "document/doc_objects.h"

namespace px {

class Ctl_VST_Plugin : public CUG_with_patches {
  PX_DECLARE_SERIAL(Ctl_VST_Plugin)
 public:
  Ctl_VST_Plugin();
  void serialize(PatchArchive& ar) override;

  struct StoredProgram {
    std::string name;
    std::vector<float> values;            // N values, without chunks
    std::vector<std::uint8_t> chunk;      // streams before 39 with chunks
  };
  std::string fileName;
  std::int32_t pluginId = 0;
  bool usesChunks = false;
  std::int32_t parameterCount = 0;  // N
  std::int32_t storedCurrentProgram = 0;
  std::vector<std::uint8_t> bankChunk;
  std::vector<StoredProgram> programs;
  std::vector<std::int32_t> controllerWords;  // (controller << 16) | (nrpn & 0xFFFF), N + 2 entries
  bool controllersStored = false;             // the stream carried the controller words
};

}  // namespace px
