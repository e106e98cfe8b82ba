// CPatchoriaAppVST: the plug-in's process-level hub. Finds and reads the patch, wires it to the host
// ports, starts and stops the engine, and serves the refresh queue, the idle list and user messages.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/message_sink.h"
#include "engine/audio_master.h"
#include "engine/engine_host.h"
#include "base/lockfree_queue.h"
#include "document/document.h"

namespace px {

class ug_container;
class CContainer;
class CDocOb;
class CPatchoriaDocVST;
class ModuleRegistry;

// What the application needs of the effect object that owns it; the plug-in implements it, so the
// application never includes the plug-in's headers.
class EffectLink {
 public:
  virtual ~EffectLink() = default;
  // Host parameters set since the last block reach their controls (audio thread, block start).
  virtual void applyHostParameters() = 0;
  // The engine started (host thread): host values now go to this master.
  virtual void engineStarted(PxAudioMaster* master) = 0;
  // The engine is about to go (host thread): values still on their way reach the document.
  virtual void engineStopping() = 0;
  // The host's time record (host opcode 7) or null. Audio thread.
  virtual const HostTimeInfo* hostTime(std::int32_t filter) = 0;
  virtual void registerVstIn(ug_vst_in* m) = 0;
  virtual void registerVstOut(ug_vst_out* m) = 0;
  // True: host outputs are overwritten; false: added to.
  virtual bool isReplacing() const = 0;
};

// Builds a runtime graph in code instead of from the document (a test seam).
using GraphFactory = std::function<ug_container*(PxAudioMaster* master)>;

class CPatchoriaAppBase : public Refreshable {
 public:
  CPatchoriaAppBase();
  ~CPatchoriaAppBase() override;

  // ---- virtual operations, in slot order ----
  void refresh() override;
  virtual void afterEngineStop() {}
  virtual void idle();
  virtual void storeSampleRate(float rate) { sampleRate = rate; }
  virtual bool startUp();
  virtual CPatchoriaDocVST* getDocument() { return nullptr; }
  virtual void onParametersChanged() {}

  // Thread-safe; never blocks nor allocates (the audio thread calls them). Longer messages are cut.
  void queueMessage(const char* text);
  void queueMessage(const std::string& text) { queueMessage(text.c_str()); }
  void requestRefresh(Refreshable* object);
  void addToIdleList(CDocOb* object);
  // Objects that go away before saying they are done take themselves off.
  void removeFromIdleList(CDocOb* object);
  // Shows every queued message now (user-interface side).
  void showMessages();

  PxAudioMaster* master = nullptr;
  CContainer* engineRoot = nullptr;
  std::string libraryFolder;  // with its trailing "/"
  std::string libraryPath;
  std::thread::id mainThreadId;
  float sampleRate = 44100.f;
  int hostBlockSize = 1024;
  MessageSink messageSink;  // empty: the process-wide sink

 protected:
  LockFreeQueue<Refreshable*> refreshQueue_{1024};
  // Messages travel as fixed texts in the queue's own cells, so that queueing one allocates nothing.
  static constexpr std::size_t kMessageBytes = 512;
  static constexpr std::size_t kQueuedMessages = 64;
  struct QueuedMessage {
    char text[kMessageBytes];
  };
  LockFreeQueue<QueuedMessage> messages_{kQueuedMessages};
  std::mutex idleLock_;
  std::vector<CDocOb*> idleList_;
};

class CPatchoriaAppVST : public CPatchoriaAppBase, public EngineHost, public DocumentHost {
 public:
  CPatchoriaAppVST();
  ~CPatchoriaAppVST() override;

  bool startUp() override;
  CPatchoriaDocVST* getDocument() override { return document.get(); }
  void onParametersChanged() override;
  void refresh() override;

  void connectHostPorts();
  // The first container among the root's children (all patch-level questions go to it).
  CContainer* topContainer() const;
  // Builds and starts the runtime graph; false when the build failed (the engine stays stopped).
  bool startEngine(CContainer* topContainer);
  void stopEngine();
  bool engineRunning() const { return master && master->running.load(std::memory_order_acquire); }
  ug_container* runtimeRoot() const { return runtimeRoot_; }
  void tearDown();

  // ---- EngineHost ----
  const HostTimeInfo* GetHostTime(std::int32_t filter) override;
  void QueueMessage(const char* text) override { queueMessage(text); }
  void RequestRefresh(Refreshable* obj) override { requestRefresh(obj); }
  void OnParametersChanged() override { onParametersChanged(); }
  void RegisterVstIn(ug_vst_in* m) override;
  void RegisterVstOut(ug_vst_out* m) override;
  bool Replacing() override;
  std::string PatchFolder() override { return libraryFolder; }
  bool ReadDataFile(const std::string& name, const std::string& defaultExtension, DataFileBytes& out) override;
  std::string DataWritePath(const std::string& name, const std::string& defaultExtension, std::string& why) override;

  // ---- DocumentHost ----
  void docRequestRefresh(Refreshable* obj) override { requestRefresh(obj); }
  void docAddToIdleList(CDocOb* obj) override { addToIdleList(obj); }
  void docRemoveFromIdleList(CDocOb* obj) override { removeFromIdleList(obj); }

  EffectLink* effect = nullptr;
  std::unique_ptr<CPatchoriaDocVST> document;
  GraphFactory graphFactory;  // tests: a graph built in code
  std::vector<std::uint8_t> patchOverride;  // tests: a patch read instead of the library's own

 private:
  ug_container* runtimeRoot_ = nullptr;
  bool registryHeld_ = false;
  bool skinsHeld_ = false;
};

// The full path of the shared object that holds this code (not of the host).
std::string OwnLibraryPath();

}  // namespace px
