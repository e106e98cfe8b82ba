// The hosted VST plug-in module (Ctl_VST_Plugin): chooses and loads the library, keeps the plug-in's
// state in the patch (programs, parameter values or chunk, controller assignments), gives it as many
// audio plugs as it has channels, and shows its parameters and programs as parameters (parameter_vst,
// parameter_vst_xtra) that the panel, the host, patch memories and MIDI automation reach.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "document/doc_objects.h"
#include "engine/hosted_plugin_link.h"
#include "parameters/gp_array.h"

namespace px {

class Ctl_VST_Plugin;
class DocumentHost;

// One parameter of the hosted plug-in.
class parameter_vst : public generic_parameter, public HostValueTarget {
 public:
  parameter_vst(Ctl_VST_Plugin* owner, int index) : owner(owner), index(index) {}
  ~parameter_vst() override { notifyDestroying(); }

  bool isAutomatable() const override;
  int getMidiController() const override { return controller; }
  int getMidiNrpn() const override { return nrpn; }
  void setMidiController(int c) override;
  void setMidiNrpn(int n) override;
  double getValueNormalised() const override;
  void setValueNormalised(float x) override;
  std::string getUnits() const override;
  std::unique_ptr<gp_array> createArray(int) override;
  bool isPerProgram() const override { return true; }
  bool isNameEditable() const override { return false; }
  bool isEditable() const override { return true; }
  std::string getValueText() const override;
  std::string getDisplayText() const override;
  void setValueText(const std::string& text) override;
  std::string getName() const override;
  void setName(const std::string&) override {}
  int getDatatype() const override { return PT_VST; }
  std::string getEnumList() const override { return {}; }
  std::string getHint() const override { return getName(); }
  std::string getFileExtension() const override { return {}; }
  bool isFilename() const override { return false; }
  bool TakeHostValue(float normalised) override;

  Ctl_VST_Plugin* owner;
  int index;
  int controller = -1;  // assigned MIDI controller; 99 an NRPN, 101 an RPN (nrpn names which)
  int nrpn = 0;
};

// The two program parameters: number 0 "Program" (the plug-in's current program), number 1
// "Program Name" (its name, with the list of every program's name).
class parameter_vst_xtra : public parameter_vst {
 public:
  parameter_vst_xtra(Ctl_VST_Plugin* owner, int number) : parameter_vst(owner, number) {}
  bool isAutomatable() const override { return false; }
  bool isPerProgram() const override { return false; }
  double getValueNormalised() const override { return 0; }
  void setValueNormalised(float) override {}
  std::string getUnits() const override { return {}; }
  std::string getValueText() const override;
  std::string getDisplayText() const override { return getValueText(); }
  void setValueText(const std::string& text) override;
  std::string getName() const override { return index == 0 ? "Program" : "Program Name"; }
  int getDatatype() const override { return index == 0 ? PT_ENUM : PT_TEXT; }
  std::string getEnumList() const override;
  int getEnumMin() const override { return 0; }
  int getEnumMax() const override;
  bool TakeHostValue(float) override { return false; }
};

class Ctl_VST_Plugin : public CUG_with_patches, public HostedPluginOwner {
  PX_DECLARE_SERIAL(Ctl_VST_Plugin)
 public:
  Ctl_VST_Plugin();
  ~Ctl_VST_Plugin() override;
  void serialize(PatchArchive& ar) override;
  void postLoad() override;
  ug_base* createRuntime(PxAudioMaster* master) override;
  // Takes what the audio side and the plug-in changed: observers hear of it, idle calls start.
  void refresh() override;
  bool onIdle() override;
  // The plug-in's programs are this module's patch memories.
  void SelectPatch(int p) override;
  std::unique_ptr<GenericIterator<generic_parameter>> createParameterIterator() override;

  // ---- HostedPluginOwner (any thread) ----
  void onIdleRequest() override;
  void onUnload() override;
  void onAutomate(int index) override;
  bool copyBeforeLoad() const override;

  // Sets the library from a stored name or a registry entry ("group\name"): the name is looked for
  // (FindPluginLibrary) and loaded, the parameters made, the plugs fitted to the plug-in. With
  // `workarounds` the automatic workaround settings follow (a module made from a library file).
  // False (after telling the user why) when no plug-in loaded.
  bool setLibrary(const std::string& name, bool workarounds);
  bool pluginLoaded() const { return plugin_ && plugin_->isLoaded(); }
  HostedPlugin* plugin() const { return plugin_.get(); }
  // N + 2 entries: the plug-in's parameters (null for those dropped), "Program Name", "Program".
  const std::vector<std::unique_ptr<parameter_vst>>& parameters() const { return params_; }
  // The plug-in's own parameters that exist (what the host list shows).
  std::vector<generic_parameter*> hostedParameters() const;
  // The stored fields take the live plug-in's state (the record writes them).
  void captureState();
  // The plug-in's state as bytes (the host chunk carries it) and back; a preset holds the current
  // program only. False when the bytes are not for this plug-in.
  std::vector<std::uint8_t> stateBytes(bool isPreset);
  bool applyStateBytes(const std::vector<std::uint8_t>& bytes, bool isPreset);
  // Republishes the controller assignments to the runtime module.
  void publishControllers();

  struct StoredProgram {
    std::string name;
    std::vector<float> values;            // N values, without chunks
    std::vector<std::uint8_t> chunk;      // streams before 39 with chunks
  };
  // ---- the record (kept as read while no plug-in is loaded, so that a patch written back keeps it) ----
  std::string fileName;
  std::int32_t pluginId = 0;
  bool usesChunks = false;
  std::int32_t parameterCount = 0;  // N
  std::int32_t storedCurrentProgram = 0;
  std::vector<std::uint8_t> bankChunk;
  std::vector<StoredProgram> programs;
  std::vector<std::int32_t> controllerWords;  // (controller << 16) | (nrpn & 0xFFFF), N + 2 entries
  bool controllersStored = false;             // the stream carried the controller words
  int recordVersion = CURRENT_FILE_VERSION;   // the stream version the record was read from

  std::string fullPath;      // where the library was found
  std::int64_t fileTime = 0;  // its last-write time when loaded

 private:
  // The stored state goes into the plug-in (reading a record); incompatible state is dropped.
  void applyStoredState();
  // The part of the record after the identifier (stream version v).
  void ioState(PatchArchive& ar, int v);
  void applyWorkarounds();
  void makeParameters();
  void fitPlugs();
  void notifyAllValues();
  DocumentHost* documentHost();

  std::unique_ptr<HostedPlugin> plugin_;
  std::vector<std::unique_ptr<parameter_vst>> params_;
  DocumentHost* host_ = nullptr;
  bool inIdleList_ = false;
  std::atomic<bool> idleWanted_{false};
};

// Where a hosted plug-in library is looked for: its base name with ".so" in the data folder, then in
// $VST_PATH, ~/.vst, /usr/local/lib/vst and /usr/lib/vst, each with its sub-folders one level down;
// names compare without regard to case. A stored name may be a Windows path ("C:\VST\Synth.dll"):
// only its base name counts, so no folder, drive or ".." in it leads anywhere else. Empty when not
// found; `looked` then lists the folders searched.
std::string FindPluginLibrary(const std::string& storedName, const std::string& dataFolder,
                              std::string* looked = nullptr);

// Plug-ins that need the alignment fix (besides those whose names start with "Pro-52").
inline constexpr const char* kAlignmentFixNames[] = {"Model-E", "Native Instruments B4", "Mono One", "SampleTank"};

}  // namespace px
