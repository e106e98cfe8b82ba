/*
 * Runs the plug-in's process-level hub. startUp finds this shared object's path, takes the module
 * registry and the process's skins, and loads the patch into a document that may not be edited.
 * Audio-thread code hands over messages and refresh requests through two lock-free queues. idle
 * drains them on the user-interface side (a queued message refreshes this object, which shows it)
 * and calls each listed object's onIdle, dropping those that return false. startEngine builds the
 * runtime graph from the document or a factory; stopEngine and tearDown take it apart after
 * letting the effect pass on pending values.
 */
#include "app/application.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "document/doc_objects.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "document/graph_builder.h"
#include "engine/midi_paths.h"
#include "engine/ug_container.h"
#include "document/document.h"
#include "document/embedded_files.h"
#include "ui/skins/skin_collection.h"

namespace px {

std::string OwnLibraryPath() {
  Dl_info info{};
  // dladdr on this function's own address names the shared object that contains it; a failed
  // lookup or a missing name gives an empty path.
  if (dladdr(reinterpret_cast<void*>(&OwnLibraryPath), &info) && info.dli_fname) return info.dli_fname;
  return {};
}

// ---------------------------------------------------------------------------------------------
// CPatchoriaAppBase

CPatchoriaAppBase::CPatchoriaAppBase() = default;

CPatchoriaAppBase::~CPatchoriaAppBase() = default;

void CPatchoriaAppBase::queueMessage(const char* text) {
  QueuedMessage m;
  // A null text becomes an empty message; longer texts are cut to the cell's 511 characters plus
  // the terminating zero.
  std::snprintf(m.text, sizeof m.text, "%s", text ? text : "");
  if (!messages_.push(m)) return;  // dozens of unread messages: the newest are dropped
  requestRefresh(this);
}

void CPatchoriaAppBase::requestRefresh(Refreshable* object) {
  // The exchange keeps requests idempotent: an object already queued and not yet served is not
  // queued twice, so one refresh answers any number of requests.
  if (object->refreshQueued.exchange(true, std::memory_order_acq_rel)) return;
  // With all 1024 cells taken, this request is lost, and the flag is cleared so that a later
  // request can queue the object again.
  if (!refreshQueue_.push(object)) object->refreshQueued.store(false, std::memory_order_release);
}

void CPatchoriaAppBase::showMessages() {
  QueuedMessage m;
  while (messages_.pop(m)) {
    const std::string text(m.text);
    if (messageSink)
      messageSink(text, MessageKind::Info);
    else
      ShowUserMessage(text, MessageKind::Info);
  }
}

void CPatchoriaAppBase::refresh() { showMessages(); }

void CPatchoriaAppBase::addToIdleList(CDocOb* object) {
  // On the thread that started the application, an object that has nothing more to do after one
  // idle call is not listed at all.
  if (std::this_thread::get_id() == mainThreadId && !object->onIdle()) return;
  // An object that is already listed is not added twice, so it gets one onIdle call per idle pass.
  std::lock_guard<std::mutex> g(idleLock_);
  if (std::find(idleList_.begin(), idleList_.end(), object) == idleList_.end()) idleList_.push_back(object);
}

void CPatchoriaAppBase::removeFromIdleList(CDocOb* object) {
  std::lock_guard<std::mutex> g(idleLock_);
  std::erase(idleList_, object);
}

void CPatchoriaAppBase::idle() {
  Refreshable* r = nullptr;
  while (refreshQueue_.pop(r)) {
    // The flag is cleared before refresh runs, so a request made during refresh queues the object
    // again.
    r->refreshQueued.store(false, std::memory_order_release);
    r->refresh();
  }
  std::vector<CDocOb*> list;
  {
    std::lock_guard<std::mutex> g(idleLock_);
    // The list is copied so that onIdle may call addToIdleList or removeFromIdleList, which take
    // the same lock, without deadlocking or invalidating this loop.
    list = idleList_;
  }
  for (CDocOb* o : list) {
    if (o->onIdle()) continue;
    removeFromIdleList(o);
  }
}

bool CPatchoriaAppBase::startUp() {
  libraryPath = OwnLibraryPath();
  const auto slash = libraryPath.find_last_of('/');
  // For example, "/usr/lib/vst/px.so" gives "/usr/lib/vst/"; a path with no slash gives an empty
  // folder.
  libraryFolder = slash == std::string::npos ? std::string() : libraryPath.substr(0, slash + 1);
  return !libraryPath.empty();
}

// ---------------------------------------------------------------------------------------------
// CPatchoriaAppVST

CPatchoriaAppVST::CPatchoriaAppVST() = default;

CPatchoriaAppVST::~CPatchoriaAppVST() {
  // The engine goes before the document closes, since tearDown clears runtime state held by the
  // document's root.
  stopEngine();
  if (document) {
    document->close();
    document.reset();
  }
  // The registry and the skins are released only if this instance acquired them in startUp.
  if (registryHeld_) ModuleRegistry::release();
  if (skinsHeld_) releaseSkins();
}

bool CPatchoriaAppVST::startUp() {
  // An unknown library path fails before anything is acquired.
  if (!CPatchoriaAppBase::startUp()) return false;
  ModuleRegistry::acquire(libraryPath);
  registryHeld_ = true;
  // addToIdleList compares against this thread id.
  mainThreadId = std::this_thread::get_id();
  document = std::make_unique<CPatchoriaDocVST>();
  document->application = this;
  document->host = this;
  const bool loaded =
      patchOverride.empty() ? document->loadForLibrary(libraryPath) : document->loadPatchBytes(patchOverride);
  // The process's skins: the patch's own first, then the skin folders in the library's data folder.
  SkinCollection& skins = acquireSkins(DataFolderOf(libraryPath) + "skins/");
  // The skins are taken even when loading failed, so the destructor's release stays balanced.
  skinsHeld_ = true;
  skins.adoptSkins(document->skins, [this](const std::string& text) { queueMessage(text); });
  skins.scanSkinsFolder();
  if (!loaded || !document->root) return false;
  // Nothing in the plug-in may change the patch structure.
  document->editingAllowed = false;
  return true;
}

CContainer* CPatchoriaAppVST::topContainer() const {
  if (!document || !document->root) return nullptr;
  // Returns the first root child that casts to a container, or null when there is none.
  for (CUG* m : document->root->modules())
    if (auto* c = DocCast<CContainer>(m)) return c;
  return nullptr;
}

void CPatchoriaAppVST::onParametersChanged() {
  if (effect) effect->applyHostParameters();
}

void CPatchoriaAppVST::refresh() {
  CPatchoriaAppBase::refresh();
  // An engine whose master has stopped running is torn down here, on the user-interface side.
  if (master && !master->running.load()) tearDown();
}

void CPatchoriaAppVST::connectHostPorts() {
  CContainer* top = topContainer();
  ModuleRegistry* reg = ModuleRegistry::instance();
  if (!top || !reg) return;
  CContainer* root = document->root;
  auto* out = DocCast<CUG>(reg->createByName("VST Output"));
  auto* in = DocCast<CUG>(reg->createByName("VST Input"));
  // If either host port fails to be created, both are deleted, so neither is added alone.
  if (!out || !in) {
    delete out;
    delete in;
    return;
  }
  root->addNewChild(out);
  root->addNewChild(in);
  const std::vector<CPlug2*> plugs = top->plugs;  // connecting may add spares
  for (CPlug2* p : plugs) {
    if (!CUG::getsRuntimePlug(p)) continue;  // the unwired spare
    const int type = p->getDatatype();
    const bool output = p->getDirection() == DR_OUT;
    if (type == DT_AUDIO) {
      CUG* io = output ? out : in;
      // Each audio plug of the top container is wired to the last plug of the matching host port
      // module.
      if (!io->plugs.empty()) root->connect(p, io->plugs.back());
    } else if (type == DT_MIDI) {
      CPlug2* q = output ? out->findPlug("MIDI In") : in->findPlug("MIDI Out");
      if (q) root->connect(p, q);
    }
  }
}

bool CPatchoriaAppVST::startEngine(CContainer* root) {
  // Starting again first stops any running engine.
  if (master) stopEngine();
  engineRoot = root;
  // engineRoot is recorded even when there is nothing to build from.
  if (!graphFactory && !root) return false;
  master = new PxAudioMaster(this, sampleRate, hostBlockSize);
  try {
    runtimeRoot_ = graphFactory ? graphFactory(master) : BuildRuntime(root, master);
  } catch (const PxException&) {
    queueMessage(
        "This patch contains a FEEDBACK path, (not supported at present).\n Please remove them before continuing.\n(They "
        "are highlighed in red)");
    tearDown();
    return false;
  }
  if (!runtimeRoot_) {
    tearDown();
    return false;
  }
  master->Reset(runtimeRoot_);
  // The release store pairs with the acquire load in engineRunning. The effect learns of the
  // master only after the master is running.
  master->running.store(true, std::memory_order_release);
  if (effect) effect->engineStarted(master);
  return true;
}

void CPatchoriaAppVST::stopEngine() {
  if (!master) return;
  // Only stopEngine closes the runtime graph; tearDown called from refresh deletes it without
  // closing it.
  if (runtimeRoot_) runtimeRoot_->Close();
  tearDown();
}

void CPatchoriaAppVST::tearDown() {
  if (!master) return;
  // Host values and engine values still on their way reach the document first.
  if (effect) effect->engineStopping();
  // Refresh requests from the dying engine are dropped unserved.
  Refreshable* r = nullptr;
  std::vector<Refreshable*> keep;
  while (refreshQueue_.pop(r)) {
    r->refreshQueued.store(false);
    if (r == this) keep.push_back(r);
  }
  master->running.store(false, std::memory_order_release);
  // Runtime links in the document are cleared before the runtime root and the master are deleted.
  if (document && document->root) document->root->clearRuntime();
  delete runtimeRoot_;
  runtimeRoot_ = nullptr;
  delete master;
  master = nullptr;
  // Messages queued by the engine are shown before afterEngineStop runs.
  showMessages();
  afterEngineStop();
}

const HostTimeInfo* CPatchoriaAppVST::GetHostTime(std::int32_t filter) {
  if (!effect) return nullptr;
  return effect->hostTime(filter);
}

void CPatchoriaAppVST::RegisterVstIn(ug_vst_in* m) {
  if (effect) effect->registerVstIn(m);
}

void CPatchoriaAppVST::RegisterVstOut(ug_vst_out* m) {
  if (effect) effect->registerVstOut(m);
}

// With no effect, host outputs count as overwritten.
bool CPatchoriaAppVST::Replacing() { return effect ? effect->isReplacing() : true; }

bool CPatchoriaAppVST::ReadDataFile(const std::string& name, const std::string& defaultExtension,
                                    DataFileBytes& out) {
  ModuleRegistry* reg = ModuleRegistry::instance();
  std::unique_ptr<DataFile> f = reg ? reg->openDataFile(name, defaultExtension) : nullptr;
  if (!f) return false;
  const std::int64_t n = f->length();
  if (n < 0) return false;
  out.bytes.resize(static_cast<std::size_t>(n));
  // A short read fails, and out.bytes may be left resized.
  if (f->read(out.bytes.data(), out.bytes.size()) != out.bytes.size()) return false;
  // A file held in memory keeps the requested name as its path; any other file gets the registry's
  // resolved path.
  out.path = f->isMemory() ? name : reg->resolveDataPath(name, defaultExtension);
  return true;
}

std::string CPatchoriaAppVST::DataWritePath(const std::string& name, const std::string& defaultExtension,
                                            std::string& why) {
  ModuleRegistry* reg = ModuleRegistry::instance();
  if (!reg) {
    why = "there is no data folder";
    return {};
  }
  return SafeWritePath(reg->dataFolder(), name, defaultExtension, why);
}

}  // namespace px
