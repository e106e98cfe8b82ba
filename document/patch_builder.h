// Building patches in code (tests and the px tool): a root container, modules added by registry
// type name, plug values, connections (container plugs pair across the boundary by themselves),
// and the stream as bytes or a file.
//
//   PatchBuilder b;                                   // takes a count on the process registry
//   CUG* in = b.add("VST Input");
//   CContainer* voice = b.addContainer("Voice");
//   CUG* osc = b.add("Oscillator", voice);
//   b.set(osc, "Pitch", "5");
//   b.connect(b.plug(in, "MIDI Out"), b.spare(voice)); // pairs a plug on the voice's "IO Mod"
//   b.save("/tmp/x.dat");
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "document/document.h"

namespace px {

class CContainer;
class CUG;
class CPlug2;
class CLine2;

class PatchBuilder {
 public:
  // libraryPath only names the registry's data folder when this builder makes the registry.
  explicit PatchBuilder(const std::string& libraryPath = "/tmp/patchoria-builder.so");
  ~PatchBuilder();
  PatchBuilder(const PatchBuilder&) = delete;
  PatchBuilder& operator=(const PatchBuilder&) = delete;

  CPatchoriaDocBase& document() { return doc_; }
  CContainer* root() { return doc_.root; }
  PatchSettings& settings() { return doc_.settings; }

  // A new module of a registry type in a container (the root when null). Throws
  // std::invalid_argument for an unknown type or one that is not a module.
  CUG* add(const std::string& typeName, CContainer* where = nullptr, const std::string& title = {});
  CContainer* addContainer(const std::string& title, CContainer* where = nullptr);
  // Any document object of a registry type (panel groups, tab boxes and the like).
  CDocOb* addObject(const std::string& typeName, CContainer* where = nullptr);
  // The module's plug by name; throws std::invalid_argument when absent.
  CPlug2* plug(CUG* module, const std::string& name);
  // The spare container plug of a container or "IO Mod" (the last unpaired, unwired one).
  CPlug2* spare(CUG* module);
  // The inside plug paired with a container plug (after connecting the container plug).
  CPlug2* inner(CPlug2* containerPlug);
  // Makes a plug inside nested containers reachable from outside `outermost`: container plugs are
  // paired at every level on the way out; returns the outermost container's plug.
  CPlug2* exposeInput(CPlug2* inside, CContainer* outermost);
  CPlug2* exposeOutput(CPlug2* inside, CContainer* outermost);
  // Sets a plug's value text.
  void set(CUG* module, const std::string& plugName, const std::string& value);
  // Wires two plugs in the container that holds them (a container's own plugs count as outside,
  // an "IO Mod"'s as inside).
  CLine2* connect(CPlug2* a, CPlug2* b);
  CLine2* connect(CUG* from, const std::string& out, CUG* to, const std::string& in);
  // Adds a file to embed in the patch.
  void embed(const std::string& name, std::vector<std::uint8_t> bytes);

  std::vector<std::uint8_t> bytes() const { return doc_.writePatchBytes(); }
  // Writes the stream to a file; false when it cannot be written.
  bool save(const std::string& path) const;

 private:
  CPatchoriaDocBase doc_;
};

}  // namespace px
