// px info PLUGIN.so|PATCH: what a host sees of a plug-in (through the VST 2 interface) and the size of its patch.
#include <cstdio>
#include <functional>

#include "base/message_sink.h"
#include "document/doc_objects.h"
#include "document/document.h"
#include "document/skin_records.h"
#include "tools/px/cli.h"
#include "tools/px/plugin_source.h"

namespace px::tool {

namespace {

// These are the tallies for the "patch:" line. A container is counted both as a container and as a
// module.
struct Counts {
  int modules = 0, containers = 0, wires = 0, panelObjects = 0;
};

// The object tree is walked depth first. The checks run in order, and an object is counted by the
// first cast that matches. For example, a root holding one container, which itself holds two
// modules and a wire, gives modules 3, containers 1, wires 1.
void count(const CContainer* c, Counts& n) {
  for (const CDocOb* o : c->children) {
    if (DocCast<CLine2>(o))
      ++n.wires;
    else if (auto* cc = DocCast<CContainer>(o)) {
      ++n.containers;
      ++n.modules;
      count(cc, n);
    } else if (DocCast<CUG>(o))
      ++n.modules;
    else
      ++n.panelObjects;
  }
}

// The four bytes are read from the most significant down. Printable ASCII bytes (32 to 126) are
// kept and any other byte becomes '.', followed by the hex value. For example, 0x41424344 gives
// "'ABCD' (0x41424344)".
std::string idText(std::int32_t id) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<std::uint32_t>(id) >> shift) & 0xFF);
    s.push_back(c >= 32 && c < 127 ? c : '.');
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, " (0x%08X)", static_cast<std::uint32_t>(id));
  return "'" + s + "'" + buf;
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs("info", args, {});
  if (a.positional.size() != 1) throw UsageError("expected one plug-in or patch");
  RegistryScope registry;
  PluginSource src = OpenPluginSource(a.positional[0]);

  Counts n;
  std::size_t skins = 0;
  {
    CPatchoriaDocBase doc;
    // The message sink is swapped for one that drops everything while the patch loads, so load
    // messages do not mix with the report. The previous sink is put back right after.
    MessageSink old = SetMessageSink([](const std::string&, MessageKind) {});
    const bool ok = doc.loadPatchBytes(src.patch, true);
    SetMessageSink(old);
    // If the load fails, the counts stay at zero, and the host's view is still printed.
    if (ok && doc.root) count(doc.root, n);
    skins = doc.skins.size();
  }

  // The host owns the loaded plug-in, so e and vst are only valid while host is alive, which is
  // the rest of this function.
  const std::unique_ptr<vst2::Host> host = LoadPlugin(src.libraryPath, a.positional[0]);
  vst2::Host& vst = *host;
  vst2::AEffect& e = *vst.effect();
  std::printf("plug-in:    %s\n", a.positional[0].c_str());
  std::printf("name:       %s\n", vst.stringOf(vst2::effGetEffectName).c_str());
  std::printf("vendor:     %s\n", vst.stringOf(vst2::effGetVendorString).c_str());
  std::printf("product:    %s\n", vst.stringOf(vst2::effGetProductString).c_str());
  std::printf("unique id:  %s\n", idText(e.uniqueID).c_str());
  std::printf("kind:       %s%s%s\n", (e.flags & vst2::effFlagsIsSynth) ? "instrument" : "effect",
              (e.flags & vst2::effFlagsHasEditor) ? ", has an editor" : "",
              (e.flags & vst2::effFlagsProgramChunks) ? ", state in chunks" : "");
  // Only a positive answer to effCanDo counts as yes; zero and negative answers both print "no".
  const bool midiIn = vst.dispatch(vst2::effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")) > 0;
  const bool midiOut = vst.dispatch(vst2::effCanDo, 0, 0, const_cast<char*>("sendVstMidiEvent")) > 0;
  std::printf("audio:      %d in, %d out\n", e.numInputs, e.numOutputs);
  for (int i = 0; i < e.numOutputs; ++i) {
    vst2::VstPinProperties p{};
    if (vst.dispatch(vst2::effGetOutputProperties, i, 0, &p) > 0) {
      // The last byte of the label is forced to NUL, so printing stops inside the buffer even if
      // the plug-in filled all of it.
      p.label[sizeof p.label - 1] = 0;
      std::printf("  out %d:    %s%s\n", i + 1, p.label, (p.flags & vst2::kVstPinIsStereo) ? " (stereo pair)" : "");
    }
  }
  std::printf("MIDI:       %s in, %s out\n", midiIn ? "yes" : "no", midiOut ? "yes" : "no");
  std::printf("programs:   %d\n", e.numPrograms);
  // The full program count is printed, but at most 128 names are listed, and programs with empty
  // names are skipped. Programs are numbered from 1.
  for (int i = 0; i < e.numPrograms && i < 128; ++i) {
    char name[256] = {};
    if (vst.dispatch(vst2::effGetProgramNameIndexed, i, -1, name) > 0 && name[0])
      std::printf("  %3d  %s\n", i + 1, name);
  }
  std::printf("parameters: %d%s\n", e.numParams, e.numParams == 0 ? " (the effect reports none)" : "");
  // Parameters are numbered from 0, unlike the programs above. The value in parentheses is the raw
  // getParameter value, next to the host's display text.
  for (int i = 0; i < e.numParams; ++i) {
    const std::string name = vst.stringOf(vst2::effGetParamName, i);
    const std::string display = vst.stringOf(vst2::effGetParamDisplay, i);
    const std::string label = vst.stringOf(vst2::effGetParamLabel, i);
    const bool automatable = vst.dispatch(vst2::effCanBeAutomated, i) > 0;
    std::printf("  %3d  %-24s %s%s%s  (%g)%s\n", i, name.c_str(), display.c_str(), label.empty() ? "" : " ",
                label.c_str(), static_cast<double>(e.getParameter(&e, i)), automatable ? "  automatable" : "");
  }
  std::printf("patch:      %d modules (%d containers), %d wires, %d panel objects, %zu skins, %zu bytes\n", n.modules,
              n.containers, n.wires, n.panelObjects, skins, src.patch.size());
  return 0;
}

}  // namespace px::tool
