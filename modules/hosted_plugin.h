// "VST Plugin": a VST 2 plug-in library run inside a patch. VST_Wrapper owns the loaded library and its
// effect and wraps every call to it; VST_Wrapper_List routes the plug-in's early callbacks;
// ug_vst_plugin feeds the plug-in the module's audio and MIDI, directly or staged in blocks of 32.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_host.h"
#include "engine/hosted_plugin_link.h"
#include "engine/ug_base.h"
#include "vst2/host.h"

namespace px {

class ug_vst_plugin;
class VST_Wrapper;

// Every wrapper of the process. A plug-in that calls back from inside its entry, before its effect
// names its wrapper, is routed through it. Locked: instances may load on several threads at once.
class VST_Wrapper_List {
 public:
  static VST_Wrapper_List& instance();
  void add(VST_Wrapper* w);
  void remove(VST_Wrapper* w);
  // The first wrapper whose effect is e; else the first that has no effect yet; else none.
  VST_Wrapper* find(const vst2::AEffect* e);
  std::size_t size();

 private:
  std::mutex lock_;
  std::vector<VST_Wrapper*> list_;
};

// The MIDI controller map of a hosted plug-in: for each controller number the assignments reacting to
// it. Built on the user-interface side, read by the audio thread; never changed once published.
struct VstControllerMap {
  std::vector<ControllerAssignment> lists[128];
  bool numbered = false;  // some parameter answers to an NRPN or RPN: the selectors 98..101 are watched
};

// One loaded plug-in and its effect. Calls from the user-interface side are serialised by a lock that
// the audio thread never takes: while an engine runs the plug-in, parameter values from that side are
// handed over and set by the runtime module at its next block.
class VST_Wrapper : public vst2::Host, public HostedPlugin {
 public:
  static constexpr int kTextBytes = 512;     // buffers the plug-in writes texts into
  static constexpr int kMaxPrograms = 4096;  // program names read at load
  static constexpr int kStage = 32;          // samples per call with the alignment fix

  explicit VST_Wrapper(HostedPluginOwner* owner);
  ~VST_Wrapper() override;

  // ---- HostedPlugin ----
  bool load(const std::string& path, std::string& message) override;
  void unload() override;
  bool isLoaded() const override { return effect() != nullptr; }
  int numInputs() const override;
  int numOutputs() const override;
  int numPrograms() const override;
  int flags() const override;
  std::int32_t uniqueId() const override;
  std::string effectName() override;
  int parameterCount() override;
  std::string parameterName(int i) override;
  std::string parameterLabel(int i) override;
  std::string parameterDisplay(int i) override;
  bool canBeAutomated(int i) override;
  bool canDo(const std::string& what) override;
  float getParameter(int i) override;
  void setParameter(int i, float value) override;
  bool setParameterFromHost(int i, float value) override;
  int takeChanged(int i) override;
  int getProgram() override;
  void setProgram(int program) override;
  std::string getProgramName() override;
  void setProgramName(const std::string& name) override;
  const std::vector<std::string>& programNames() const override { return programNames_; }
  std::vector<std::uint8_t> getChunk(bool isProgram) override;
  void setChunk(const std::vector<std::uint8_t>& data, bool isProgram) override;
  bool replacingTestFails() override;
  bool idle() override;
  HostedEditorRect editorRect() override;
  void openEditor(void* window) override;
  void closeEditor() override;
  bool editorOpen() const override { return editorOpen_; }
  void setControllerAssignments(const std::vector<ControllerAssignment>& list) override;

  const std::string& libraryPath() const { return path_; }

  // ---- the runtime module's side ----
  // Host thread, engine start and stop: from attach to detach, values from the user-interface side are
  // handed over.
  void attachRuntime(ug_vst_plugin* runtime);
  void detachRuntime(ug_vst_plugin* runtime);
  void setSampleRate(double rate);
  // The most samples one processing call will carry; the plug-in's block-size question gets it too.
  void setBlockSize(int frames);
  void resume();
  void suspend();
  // Audio thread: values handed over since the last block go to the plug-in.
  void applyPendingParameters();
  // Audio thread: MIDI automation sets a parameter (the document hears of it at the next idle turn).
  void setParameterFromEngine(int i, float value);
  // The runtime module that runs the plug-in now (null while no engine does).
  ug_vst_plugin* runtime() const { return runtime_.load(std::memory_order_acquire); }
  // Audio thread: the controller map published last (null when none).
  const VstControllerMap* controllerMap() const { return map_.load(std::memory_order_acquire); }
  // Audio thread: around every call that may make the plug-in send events or ask the time.
  void beginProcessing(ug_vst_plugin* runtime);
  void endProcessing();

  int blockSizeAnswer() const { return blockSize_.load(std::memory_order_relaxed); }
  bool needsIdle() const { return needIdle_.load(std::memory_order_relaxed); }

 protected:
  vst2::intptr answer(vst2::AEffect* e, vst2::int32 opcode, vst2::int32 index, vst2::intptr value, void* ptr,
                      float opt) override;

 private:
  static vst2::intptr hostCallback(vst2::AEffect* e, vst2::int32 opcode, vst2::int32 index, vst2::intptr value,
                                   void* ptr, float opt);
  // A text the plug-in writes, in a zeroed buffer larger than any limit, cut with a terminator.
  std::string text(int opcode, int index);
  bool validParameter(int i) const { return i >= 0 && i < slotCount_; }
  void readProgramNames();
  void markChanged(int i, int bits);

  struct Slot {
    std::atomic<float> value{0.f};
    std::atomic<bool> pending{false};
    std::atomic<int> changed{0};
  };

  HostedPluginOwner* owner_;
  std::string path_;
  std::vector<std::string> programNames_;
  int vstVersion_ = 0;
  bool editorOpen_ = false;
  std::atomic<bool> needIdle_{false};
  std::atomic<double> sampleRate_{44100.0};
  std::atomic<int> blockSize_{96};
  bool resumed_ = false;

  std::recursive_mutex uiLock_;  // user-interface side calls; never taken on the audio thread
  std::unique_ptr<Slot[]> slots_;
  int slotCount_ = 0;
  std::atomic<bool> anyPending_{false};
  std::atomic<ug_vst_plugin*> runtime_{nullptr};
  std::atomic<const VstControllerMap*> map_{nullptr};
  std::vector<std::unique_ptr<VstControllerMap>> maps_;  // every map published; freed with the wrapper
};

// The runtime module. The document module holds one "Signal in" plug per plug-in input and one
// "Signal Out" per output between "MIDI Out" and the three parameter plugs, which are always last.
class ug_vst_plugin : public ug_base, public HostedPluginRuntime {
 public:
  PX_UG_CREATE(ug_vst_plugin)
  ug_vst_plugin();
  ~ug_vst_plugin() override;
  void ListInterface(InterfaceList& l) override;
  void BindHostedPlugin(HostedPlugin* plugin, Refreshable* owner) override;
  void Open() override;
  void Close() override;
  void RunBlock(int n) override;
  void HandleEvent(ug_event* e) override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;

  // Plug-in processing straight on the plug buffers, or in blocks of 32 through staging blocks (the
  // output then comes 32 samples late).
  void ProcessDirect(int offset, int n);
  void ProcessStaged(int offset, int n);

  // Called back by the plug-in while it processes (audio thread).
  void OnPluginEvents(const vst2::VstEvents* list);
  const HostTimeInfo* TimeInfo(std::int32_t filter);
  // Asks for the document module's refresh at the next idle turn (any engine thread).
  void RequestOwnerRefresh();

  bool IsStaged() const { return dataAlignmentFix; }

  midi_input midiIn;
  short channel = 0;  // -1 all channels, 0..15 channels 1..16
  UMidiBuffer midiOut;
  bool processReplacingFix = false;
  bool dataAlignmentFix = false;
  bool midiAutomation = false;

 private:
  void ChooseProcessFunction();
  // The plug-in's events for the span [t, t + n) from "MIDI In"; returns how many were made.
  int BuildEvents(std::uint32_t t, int n);
  void CallPlugin(float** in, float** out, int n, int events);
  void QueueAutomation(int n);
  void OnController(int controller, int value);

  VST_Wrapper* wrapper_ = nullptr;
  Refreshable* owner_ = nullptr;
  bool attached_ = false;
  bool replacing_ = true;
  std::vector<UPlug*> audioIns_, audioOuts_;
  std::vector<float*> inputPointers_, outputPointers_;
  std::vector<float> scratch_;  // inputs without a plug and outputs without one, zeroed per call
  std::vector<float> staging_;  // 64 floats per input, then per output
  int stagedInputs_ = 0;
  int outputReadPos_ = 0;
  std::vector<vst2::VstMidiEvent> outgoing_;
  std::vector<char> eventList_;  // VstEvents with room for every outgoing record
  std::uint32_t processClock_ = 0;
  std::vector<std::uint16_t> midiValue_;
  std::uint16_t rpn_ = 0xFFFF;
  std::uint16_t nrpn_ = 0xFFFF;
  bool automationChanged_ = false;
};

}  // namespace px
