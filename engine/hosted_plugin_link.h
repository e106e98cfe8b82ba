// What the document sees of a hosted VST 2 plug-in ("VST Plugin"): the loaded plug-in (implemented by
// the module library's wrapper), the callbacks its document module answers, and the runtime module's
// side of the binding. The document never names the wrapper or the runtime class.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace px {

class Refreshable;

// The document module that owns a hosted plug-in. Called from any thread (the plug-in may call back
// from its audio, editor or own threads): nothing here may block or touch the document at once.
class HostedPluginOwner {
 public:
  virtual ~HostedPluginOwner() = default;
  // The plug-in asked for idle calls.
  virtual void onIdleRequest() = 0;
  // The library is about to go.
  virtual void onUnload() = 0;
  // The plug-in changed parameter `index` itself (its editor, its own automation).
  virtual void onAutomate(int index) = 0;
  // Load a private copy of the library instead of the file itself.
  virtual bool copyBeforeLoad() const = 0;
};

// One MIDI controller assignment of a hosted parameter: controller -1 for none; with 99 (NRPN) or 101
// (RPN) the number selects it.
struct ControllerAssignment {
  int parameter;
  int controller;
  int number;
};

// Who changed a hosted plug-in's parameter (HostedPlugin::takeChanged).
enum HostedChange : int {
  HOSTED_CHANGED_BY_ENGINE = 1,  // MIDI automation or a host value taken on the audio thread
  HOSTED_CHANGED_BY_PLUGIN = 2,  // the plug-in's own automation
};

struct HostedEditorRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// A loaded plug-in as the document drives it (user-interface side unless said otherwise). Every call
// answers 0, false or empty while no plug-in is loaded.
class HostedPlugin {
 public:
  virtual ~HostedPlugin() = default;

  // Loads the library at `path`; false with the text for the user in `message` when it cannot.
  virtual bool load(const std::string& path, std::string& message) = 0;
  virtual void unload() = 0;
  virtual bool isLoaded() const = 0;

  // ---- the effect record and its names ----
  virtual int numInputs() const = 0;
  virtual int numOutputs() const = 0;
  virtual int numPrograms() const = 0;
  virtual int flags() const = 0;
  virtual std::int32_t uniqueId() const = 0;
  virtual std::string effectName() = 0;
  // Parameters the module exposes (see the effective-count rules of the wrapper).
  virtual int parameterCount() = 0;
  virtual std::string parameterName(int i) = 0;
  virtual std::string parameterLabel(int i) = 0;
  virtual std::string parameterDisplay(int i) = 0;
  virtual bool canBeAutomated(int i) = 0;
  virtual bool canDo(const std::string& what) = 0;

  // ---- values ----
  virtual float getParameter(int i) = 0;
  // Straight to the plug-in while no engine runs it; while one does, handed over and applied by the
  // runtime module at its next block (the audio thread never waits for this side).
  virtual void setParameter(int i, float value) = 0;
  // Audio thread, block start: a host value, set at once when an engine runs the plug-in; false when
  // none does (the value then goes the user-interface way).
  virtual bool setParameterFromHost(int i, float value) = 0;
  // Who changed parameter i since the last call (HostedChange bits; 0 nobody); clears the marks.
  virtual int takeChanged(int i) = 0;
  virtual int getProgram() = 0;
  // Clamped to the plug-in's programs.
  virtual void setProgram(int program) = 0;
  virtual std::string getProgramName() = 0;
  // Also kept as the current program's entry of the names read at load.
  virtual void setProgramName(const std::string& name) = 0;
  // The names read at load (empty when none).
  virtual const std::vector<std::string>& programNames() const = 0;
  virtual std::vector<std::uint8_t> getChunk(bool isProgram) = 0;
  virtual void setChunk(const std::vector<std::uint8_t>& data, bool isProgram) = 0;

  // ---- workarounds, idle, editor ----
  // The replacing test of the automatic workaround settings: true when the plug-in's processReplacing
  // left the outputs as they were.
  virtual bool replacingTestFails() = 0;
  virtual bool idle() = 0;
  virtual HostedEditorRect editorRect() = 0;
  virtual void openEditor(void* window) = 0;
  virtual void closeEditor() = 0;
  virtual bool editorOpen() const = 0;

  // ---- MIDI automation ----
  // Publishes the assignments the runtime module reacts to (it takes them at its next block).
  virtual void setControllerAssignments(const std::vector<ControllerAssignment>& list) = 0;
};

using HostedPluginFactory = std::unique_ptr<HostedPlugin> (*)(HostedPluginOwner* owner);
// Installed by the module library (a static registration, like the runtime catalog).
void SetHostedPluginFactory(HostedPluginFactory factory);
// A new, empty plug-in holder for `owner`; null when no module library is linked.
std::unique_ptr<HostedPlugin> CreateHostedPlugin(HostedPluginOwner* owner);

// A parameter that takes the host's values on the audio thread at the block start (as a panel
// control's module does); false when the engine cannot take it.
class HostValueTarget {
 public:
  virtual ~HostValueTarget() = default;
  virtual bool TakeHostValue(float normalised) = 0;
};

// The runtime module's side: the document binds its plug-in before the engine opens.
class HostedPluginRuntime {
 public:
  virtual ~HostedPluginRuntime() = default;
  // `owner` is refreshed on the user-interface side after the audio side changed parameters.
  virtual void BindHostedPlugin(HostedPlugin* plugin, Refreshable* owner) = 0;
};

}  // namespace px
