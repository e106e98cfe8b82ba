// "Plugin": modules run by external module libraries ("pxp", the interface of sdk/pxp_module.h).
// ExternalLibrary is one loaded library (a registry type); ug_plugin one module of it, which forwards
// plugs, events and processing to the library's record; Plugin_Wrapper_List2 routes the library's
// callbacks that come before a record names its module.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/external_module_link.h"
#include "engine/ug_base.h"
#include "sdk/pxp_module.h"

namespace px {

class ug_plugin;

// The modules being bound to a library or bound to one. Locked: patches may load on several threads.
class Plugin_Wrapper_List2 {
 public:
  static Plugin_Wrapper_List2& instance();
  void add(ug_plugin* m);
  void remove(ug_plugin* m);
  // The first module that has no record yet (a library calling back from inside its entry).
  ug_plugin* firstUnbound();
  std::size_t size();

 private:
  std::mutex lock_;
  std::vector<ug_plugin*> list_;
};

using PxpEntry = PxpModule* (*)(PxpHostCallback host);

// One external module library: loaded once, asked for its identity and plugs, then a factory of
// bound modules. A library that failed makes no modules.
class ExternalLibrary : public ExternalModuleLibrary {
 public:
  static constexpr std::size_t kMaxName = 256;  // texts read from a library stop here
  // Loads and registers; failures are told to the user.
  static std::unique_ptr<ExternalModuleLibrary> Load(const std::string& path);
  ~ExternalLibrary() override;

  const std::string& identifier() const override { return identifier_; }
  const std::string& name() const override { return name_; }
  const std::string& extraText() const override { return extraText_; }
  std::uint32_t runtimeFlags() const override { return flags_; }
  const std::vector<InterfaceObject>& descriptors() const override { return descriptors_; }
  ug_base* createRuntime() override;

  PxpEntry entry() const { return entry_; }
  const std::string& path() const { return path_; }
  // Modules bound to the library: it stays mapped while any is alive.
  std::atomic<int> liveModules{0};

 private:
  explicit ExternalLibrary(std::string path) : path_(std::move(path)) {}
  std::string path_;
  void* handle_ = nullptr;
  PxpEntry entry_ = nullptr;
  std::string identifier_, name_, extraText_;
  std::uint32_t flags_ = 0;
  std::vector<InterfaceObject> descriptors_;
};

// A text read from a library: up to `max` bytes, stopping at the terminator; empty for null.
std::string BoundedText(const char* text, std::size_t max);

// One module of an external library. Without a library record it lists twenty placeholder plugs, so
// that a patch naming a missing library still loads with its wiring intact, and stays silent.
class ug_plugin : public ug_base {
 public:
  static constexpr int kPlaceholderPlugs = 20;
  static constexpr int kMaxPlugs = 256;   // a plug list that never ends is cut here
  static constexpr int kMaxText = 1000;   // longest text plug value handed to a library

  ug_plugin() = default;
  // A module bound to the library: its entry has made the module's own record (or refused).
  explicit ug_plugin(ExternalLibrary* library, ug_plugin* prototype = nullptr);
  ~ug_plugin() override;
  ug_base* Create() override;
  const char* ClassName() const override { return "ug_plugin"; }

  void ListInterface(InterfaceList& l) override;
  void SetupPlugBuffers() override;
  void Open() override;
  void Close() override;
  void RunBlock(int n) override;
  void Wake() override;
  void Resume() override;
  bool IsIdle() override;

  bool bound() const { return record_ != nullptr; }
  PxpModule* record() const { return record_; }
  // What went wrong while listing the plugs (empty when nothing did).
  const std::string& listProblem() const { return listProblem_; }
  // The library's callback, routed to this module.
  std::intptr_t Callback(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt);

 private:
  static std::intptr_t HostCallback(PxpModule* module, std::int32_t opcode, std::int32_t index,
                                    std::intptr_t value, void* ptr, float opt);
  std::intptr_t Dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.f);
  UPlug* PlugAt(std::int32_t index) { return index >= 0 && index < PlugCount() ? GetPlug(index) : nullptr; }
  void SyncText(UPlug* p);
  void SetText(std::size_t copy, const char* text, std::size_t length);

  // The host's copy of a text plug's value: the library's variable points at one of two buffers.
  struct TextCopy {
    UPlug* plug;
    const char** libraryVariable;
    char buffer[2][kMaxText + 1];
    int current;
  };

  ExternalLibrary* library_ = nullptr;
  ug_plugin* prototype_ = nullptr;
  PxpModule* record_ = nullptr;
  std::vector<void*> plugData_;  // the library's variable of each descriptor
  std::vector<std::unique_ptr<TextCopy>> texts_;
  std::vector<midi_input*> midiInputs_;
  std::string listProblem_;
  bool sleepAsked_ = false;
};

}  // namespace px
