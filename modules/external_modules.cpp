/*
 * Loads modules from shared libraries and runs them as engine modules. Load opens a library with
 * dlopen and finds its entry point. It then builds a temporary ug_plugin as a probe to read the
 * type's identity and plug descriptors, and keeps them on the ExternalLibrary. Each ug_plugin
 * calls the entry to get its own module record, points the record's hostData back at itself, and
 * passes engine lifecycle calls and events to the record's dispatcher. Once per block it forwards
 * every event, then makes one process call. Library callbacks arrive at HostCallback and are
 * routed to a ug_plugin in this order: the record's hostData, then the module being bound on this
 * thread, then the first unbound module in the global list. Text plugs are handed to the library
 * through two buffers per plug, swapped on each change.
 */
#include "modules/external_modules.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "base/message_sink.h"
#include "engine/audio_master.h"
#include "engine/runtime_catalog.h"

namespace px {

namespace {

// The host's name given to a library that asks (callback 11): at most 50 characters.
constexpr const char* kHostText = "Patchoria";
constexpr std::size_t kHostTextMax = 50;
// Plug flags a library may give (the engine's own descriptor flags stay the engine's).
constexpr int kLibraryPlugFlags = IO_FILENAME | IO_NO_POLYPHONY;
// Module flags a library may ask for.
constexpr std::uint32_t kLibraryModuleFlags = UGF_MONOPHONIC_ONLY | UGF_NEVER_SUSPEND;
// Magics of the 32-bit interface: told apart to say why such a library cannot run here.
constexpr std::int32_t kMagics32[] = {0x5058507B, 0x4C505882};

// The module being bound on this thread: a library calling back from inside its entry reaches it.
thread_local ug_plugin* tl_binding = nullptr;

}  // namespace

// strnlen bounds the read, so a library string without a terminator yields at most max characters.
std::string BoundedText(const char* text, std::size_t max) {
  if (!text) return {};
  return std::string(text, ::strnlen(text, max));
}

// ---------------------------------------------------------------------------------------------
// Plugin_Wrapper_List2

Plugin_Wrapper_List2& Plugin_Wrapper_List2::instance() {
  // A function-local static: created on first use and shared by every thread, so each member
  // function takes the lock.
  static Plugin_Wrapper_List2 list;
  return list;
}

void Plugin_Wrapper_List2::add(ug_plugin* m) {
  std::lock_guard<std::mutex> g(lock_);
  list_.push_back(m);
}

void Plugin_Wrapper_List2::remove(ug_plugin* m) {
  std::lock_guard<std::mutex> g(lock_);
  std::erase(list_, m);
}

// The last resort of HostCallback, for a library that calls back before its record has hostData
// and from a thread with no binding in progress.
ug_plugin* Plugin_Wrapper_List2::firstUnbound() {
  std::lock_guard<std::mutex> g(lock_);
  for (ug_plugin* m : list_)
    if (!m->bound()) return m;
  return nullptr;
}

std::size_t Plugin_Wrapper_List2::size() {
  std::lock_guard<std::mutex> g(lock_);
  return list_.size();
}

// ---------------------------------------------------------------------------------------------
// ExternalLibrary

std::unique_ptr<ExternalModuleLibrary> ExternalLibrary::Load(const std::string& path) {
  // A library object is returned even when loading fails. A null handle_ or entry_ marks the
  // failure, and createRuntime then makes no modules.
  std::unique_ptr<ExternalLibrary> lib(new ExternalLibrary(path));
  lib->handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib->handle_) {
    const char* err = ::dlerror();
    ShowUserMessage(FormatText("Can't load PX Plugin(%s). (%s).", err ? err : "unknown error", path.c_str()),
                    MessageKind::Warning);
    return lib;
  }
  lib->entry_ = reinterpret_cast<PxpEntry>(::dlsym(lib->handle_, "main"));
  // Tried after "main", as a second entry-point name.
  if (!lib->entry_) lib->entry_ = reinterpret_cast<PxpEntry>(::dlsym(lib->handle_, "PxpModuleMain"));
  if (!lib->entry_) {
    ShowUserMessage(FormatText("Can't load PX Plugin. (dosn't export 'main()' function). (%s).", path.c_str()),
                    MessageKind::Warning);
    return lib;
  }
  // A module of its own, asked for the type's identity and plugs, then dropped.
  ug_plugin probe(lib.get());
  if (!probe.bound()) {
    ShowUserMessage(FormatText("Can't load PX Plugin. (no module record of this interface). (%s).", path.c_str()),
                    MessageKind::Warning);
    lib->entry_ = nullptr;
    return lib;
  }
  PxpModule* rec = probe.record();
  PxpProperties props{};
  // The properties query comes first. An empty identifier from it selects the separate name and
  // identifier queries.
  rec->dispatcher(rec, PXP_OP_PROPERTIES, 0, 0, &props, 0.f);
  const std::string id = BoundedText(props.identifier, kMaxName);
  if (!id.empty()) {
    lib->identifier_ = id;
    lib->name_ = BoundedText(props.name, kMaxName);
    lib->extraText_ = BoundedText(props.extraText, kMaxName);
    // Only the module flags in kLibraryModuleFlags are taken from the library.
    lib->flags_ |= static_cast<std::uint32_t>(props.flags) & kLibraryModuleFlags;
  } else {
    char buf[kMaxName + 1] = {};
    rec->dispatcher(rec, PXP_OP_NAME, 0, 0, buf, 0.f);
    lib->name_ = BoundedText(buf, kMaxName);
    // Cleared so that a shorter identifier reply does not end in leftover name characters.
    std::memset(buf, 0, sizeof buf);
    rec->dispatcher(rec, PXP_OP_IDENTIFIER, 0, 0, buf, 0.f);
    lib->identifier_ = BoundedText(buf, kMaxName);
    lib->extraText_ = lib->identifier_;
  }
  InterfaceList list;
  probe.ListInterface(list);
  if (!probe.listProblem().empty())
    ShowUserMessage(FormatText("PX Plugin %s: %s", path.c_str(), probe.listProblem().c_str()), MessageKind::Warning);
  for (InterfaceObject& d : list.items) {
    // These point into the probe, which is destroyed when Load returns, so the kept descriptors
    // carry no pointers.
    d.variable = nullptr;
    d.bufferPointer = nullptr;
  }
  lib->descriptors_ = std::move(list.items);
  return lib;
}

ExternalLibrary::~ExternalLibrary() {
  // A module that outlives its type still calls into the library: then the library stays mapped.
  if (handle_ && liveModules.load() == 0) ::dlclose(handle_);
}

ug_base* ExternalLibrary::createRuntime() {
  if (!entry_ || identifier_.empty()) return nullptr;
  auto* m = new ug_plugin(this);
  if (!m->bound()) {
    delete m;
    return nullptr;
  }
  return m;
}

namespace {
struct LoaderRegistrar {
  // Registers the loader during static initialisation of this file.
  LoaderRegistrar() { SetExternalModuleLoader(&ExternalLibrary::Load); }
} g_loader;
}  // namespace

// ---------------------------------------------------------------------------------------------
// ug_plugin

PX_REGISTER_RUNTIME(ug_plugin)

ug_plugin::ug_plugin(ExternalLibrary* library, ug_plugin* prototype) : library_(library), prototype_(prototype) {
  flags |= library->runtimeFlags();
  // Listed before the entry runs, so the firstUnbound fallback in HostCallback can find this
  // module during the call.
  Plugin_Wrapper_List2::instance().add(this);
  ug_plugin* outer = tl_binding;
  // The previous binding is restored afterwards, so a binding nested on the same thread returns to
  // the outer module.
  tl_binding = this;
  PxpModule* rec = library->entry()(&ug_plugin::HostCallback);
  tl_binding = outer;
  // A record must carry the expected magic, a dispatcher and a process function. Otherwise record_
  // stays null and the module acts as a placeholder.
  if (!rec || rec->magic != PXP_MAGIC || !rec->dispatcher || !rec->process) {
    if (rec && std::find(std::begin(kMagics32), std::end(kMagics32), rec->magic) != std::end(kMagics32))
      listProblem_ = "built for the 32-bit interface";
    Plugin_Wrapper_List2::instance().remove(this);
    return;
  }
  record_ = rec;
  // From here on, callbacks that pass this record reach this module directly.
  record_->hostData = this;
  ++library_->liveModules;
}

ug_plugin::~ug_plugin() {
  if (record_) {
    // Sent before record_ is cleared, so it is the last call this module makes into the library.
    Dispatch(PXP_OP_DESTROY);
    record_ = nullptr;
    Plugin_Wrapper_List2::instance().remove(this);
    --library_->liveModules;
  }
}

ug_base* ug_plugin::Create() {
  // A module with no library is a placeholder.
  if (!library_) return new ug_plugin();
  // A voice clone: bound to the library like its prototype.
  return new ug_plugin(library_, prototype_ ? prototype_ : this);
}

std::intptr_t ug_plugin::Dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt) {
  // Returns 0 for placeholders, so library replies such as PLUG_INFO then read as "none".
  return record_ ? record_->dispatcher(record_, opcode, index, value, ptr, opt) : 0;
}

std::intptr_t ug_plugin::HostCallback(PxpModule* module, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                      void* ptr, float opt) {
  ug_plugin* m = nullptr;
  if (module && module->hostData)
    m = static_cast<ug_plugin*>(module->hostData);
  else if (tl_binding)
    m = tl_binding;
  else
    m = Plugin_Wrapper_List2::instance().firstUnbound();
  return m ? m->Callback(opcode, index, value, ptr, opt) : 0;
}

void ug_plugin::ListInterface(InterfaceList& l) {
  plugData_.clear();
  if (!record_) {
    // Nameable and made from the document plug's own direction and type.
    for (int k = 0; k < kPlaceholderPlugs; ++k)
      l.add(nullptr, DR_CONTAINER_IO, DT_AUDIO, "", "0", "", IO_RENAME | IO_NO_PLUG, "");
    return;
  }
  listProblem_.clear();
  for (int i = 0;; ++i) {
    PxpPlugInfo info{};
    // The list ends at the first index the library declines.
    if (!Dispatch(PXP_OP_PLUG_INFO, i, 0, &info)) break;
    // Checked only once the library has answered for index kMaxPlugs, so exactly kMaxPlugs plugs
    // are kept when the list keeps going.
    if (i == kMaxPlugs) {
      listProblem_ = FormatText("its plug list does not end; the first %d plugs are used", kMaxPlugs);
      break;
    }
    const bool direction = info.direction == DR_IN || info.direction == DR_OUT || info.direction == DR_PARAMETER;
    const bool type = info.dataType >= DT_ENUM && info.dataType <= DT_FLOAT;
    // Listing stops at the first invalid plug. A MIDI plug cannot be a parameter.
    if (!direction || !type || (info.dataType == DT_MIDI && info.direction == DR_PARAMETER)) {
      listProblem_ = FormatText("plug %d has no valid direction and type; the plugs before it are used", i);
      break;
    }
    PlugVar var;
    switch (info.dataType) {
      case DT_ENUM: var = static_cast<short*>(info.data); break;
      case DT_BOOL: var = static_cast<bool*>(info.data); break;
      case DT_FLOAT: var = static_cast<float*>(info.data); break;
      case DT_DOUBLE: var = static_cast<double*>(info.data); break;
      case DT_AUDIO: var = static_cast<float**>(info.data); break;
      default: break;  // texts and MIDI live with the host
    }
    const std::string name = BoundedText(info.name, ExternalLibrary::kMaxName);
    const std::string def = BoundedText(info.defaultText, ExternalLibrary::kMaxName);
    const std::string range = BoundedText(info.range, ExternalLibrary::kMaxName);
    // Only the plug flags in kLibraryPlugFlags are passed on.
    l.add(var, info.direction, info.dataType, name.c_str(), def.c_str(), range.c_str(), info.flags & kLibraryPlugFlags, "");
    // Kept at the same position as the descriptor index, so SetupPlugBuffers can find the
    // library's text variable for a plug.
    plugData_.push_back(info.data);
  }
}

void ug_plugin::SetupPlugBuffers() {
  ug_base::SetupPlugBuffers();
  texts_.clear();
  midiInputs_.clear();
  if (!record_) return;
  if (plugData_.empty()) {
    InterfaceList list;
    // A module that never listed its plugs, such as a clone, lists them now to fill plugData_.
    ListInterface(list);
  }
  for (UPlug* p : plugs) {
    if (p->dataType == DT_MIDI && p->direction == DR_IN) midiInputs_.push_back(p->MidiReader());
    if (p->dataType != DT_TEXT) continue;
    const int d = p->descriptorIndex;
    auto copy = std::make_unique<TextCopy>();
    copy->plug = p;
    copy->libraryVariable = d >= 0 && static_cast<std::size_t>(d) < plugData_.size()
                                ? static_cast<const char**>(plugData_[static_cast<std::size_t>(d)])
                                : nullptr;
    copy->buffer[0][0] = copy->buffer[1][0] = 0;
    copy->current = 0;
    // The library variable first points at an empty buffer, until Open or an event syncs the text.
    if (copy->libraryVariable) *copy->libraryVariable = copy->buffer[0];
    texts_.push_back(std::move(copy));
  }
}

void ug_plugin::SetText(std::size_t k, const char* text, std::size_t length) {
  TextCopy& c = *texts_[k];
  // The other buffer: the library may still hold the one it has.
  const int next = 1 - c.current;
  const std::size_t n = std::min<std::size_t>(length, kMaxText);
  std::memcpy(c.buffer[next], text, n);
  c.buffer[next][n] = 0;
  c.current = next;
  if (c.libraryVariable) *c.libraryVariable = c.buffer[next];
}

void ug_plugin::SyncText(UPlug* p) {
  for (std::size_t k = 0; k < texts_.size(); ++k)
    if (texts_[k]->plug == p && p->value) {
      const auto* s = static_cast<const std::string*>(p->value);
      SetText(k, s->data(), s->size());
    }
}

void ug_plugin::Open() {
  ug_base::Open();
  if (!record_) {
    // A placeholder (its library is missing): silent.
    SetProcessFunction(&ug_base::SleepIfIdle);
    return;
  }
  // Texts are synced before the open opcode, so the library opens with its current text values.
  for (auto& t : texts_) SyncText(t->plug);
  Dispatch(PXP_OP_SAMPLE_RATE, 0, 0, nullptr, static_cast<float>(SampleRate()));
  Dispatch(PXP_OP_BLOCK_SIZE, 0, SubBlockSize());
  Dispatch(PXP_OP_OPEN, 0, 1);
}

void ug_plugin::Close() {
  if (record_) Dispatch(PXP_OP_CLOSE);
  ug_base::Close();
}

void ug_plugin::Wake() {
  // Read before ug_base::Wake changes it, so WAKE is sent only when the module was actually
  // sleeping.
  const bool wasSleeping = IsSleeping();
  ug_base::Wake();
  if (wasSleeping && record_) Dispatch(PXP_OP_WAKE);
}

void ug_plugin::Resume() {
  ug_base::Resume();
  if (record_) Dispatch(PXP_OP_WAKE);
}

bool ug_plugin::IsIdle() {
  if (!events.empty()) return false;
  // Pending events keep the module awake. sleepAsked_ reports idle without asking the library
  // while its own sleep request is being carried out.
  return !record_ || sleepAsked_ || Dispatch(PXP_OP_IS_IDLE) == 1;
}

void ug_plugin::RunBlock(int n) {
  if (!record_) {
    ug_base::RunBlock(n);
    return;
  }
  const std::uint32_t end = clock + static_cast<std::uint32_t>(n);
  for (std::size_t k = 0; k < midiInputs_.size(); ++k) QueueMidiEvents(*midiInputs_[k], -1, static_cast<int>(k));
  // Every event of the block reaches the library, in order, before the one process call.
  while (ug_event* e = events.front()) {
    // The signed difference keeps the comparison correct when the clock wraps. Events at or after
    // the block end wait for the next block.
    if (static_cast<std::int32_t>(e->time - end) >= 0) break;
    events.pop_front();
    PxpEvent out{e->time, e->type, e->value1, e->value2, 0};
    bool forward = true;
    switch (e->type) {
      case UET_STAT_CHANGE: {
        auto* c = static_cast<UConnection*>(e->payload);
        UPlug* d = c->destination;
        // The library sees at least ST_ONE_OFF, even for a plug reported as stopped.
        d->state = std::max(e->value1, static_cast<int>(ST_ONE_OFF));
        ApplyStateChangeValue(e);
        if (d->dataType == DT_TEXT) SyncText(d);
        out.plug = IndexOfPlug(this, d);
        break;
      }
      case UET_MIDI:
      case UET_PROG_CHANGE:
      case UET_SUSPEND: break;
      default:
        // The engine's own (timed functions, user-interface notifications).
        forward = false;
        HandleEvent(e);
        break;
    }
    if (forward) Dispatch(PXP_OP_EVENT, 0, 0, &out);
    if (e->type == UET_STAT_CHANGE) {
      UPlug* d = static_cast<UConnection*>(e->payload)->destination;
      // A one-off state goes back to ST_STOP once the library has received the event.
      if (e->value1 == ST_ONE_OFF) d->state = ST_STOP;
    }
    FreeEvent(e);
  }
  // The block's position relative to the master's grid point, so the library can place its
  // samples.
  const int offset = static_cast<int>(master->clock - master->GridPoint());
  record_->process(record_, offset, n);
  clock = end;
}

std::intptr_t ug_plugin::Callback(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float) {
  switch (opcode) {
    case PXP_HOST_SET_STATE: {
      UPlug* p = PlugAt(index);
      // Only outputs can be given a state, and only in the range ST_STOP to ST_RUN. The time
      // arrives in ptr.
      if (!p || p->direction != DR_OUT || value < ST_STOP || value > ST_RUN || !master) return 0;
      const auto time = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ptr));
      // A time before this module's clock is dropped.
      if (static_cast<std::int32_t>(time - clock) >= 0) p->TransmitState(time, static_cast<int>(value));
      return 0;
    }
    case PXP_HOST_IS_CONNECTED: {
      UPlug* p = PlugAt(index);
      return p && p->IsConnected() ? 1 : 0;
    }
    case PXP_HOST_SET_TEXT: {
      UPlug* p = PlugAt(index);
      if (!p || p->dataType != DT_TEXT) return 0;
      // The text pointer arrives in value and is read up to kMaxText characters. Both the
      // library's buffers and the plug's string are updated.
      const std::string text = BoundedText(reinterpret_cast<const char*>(value), kMaxText);
      for (std::size_t k = 0; k < texts_.size(); ++k)
        if (texts_[k]->plug == p) SetText(k, text.data(), text.size());
      if (p->value) *static_cast<std::string*>(p->value) = text;
      return 0;
    }
    case PXP_HOST_CLOCK: return clock;
    case PXP_HOST_MIDI_OUT: {
      UPlug* p = PlugAt(index);
      if (!p || p->dataType != DT_MIDI || p->direction != DR_OUT || !p->value || !master) return 0;
      // The time arrives in ptr and the message in value. Consumers are woken so that sleeping
      // modules downstream read the message.
      p->MidiBuffer()->push(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ptr)),
                            static_cast<std::int32_t>(value));
      WakeConsumers(p);
      return 0;
    }
    case PXP_HOST_AUDIO_INPUTS:
    case PXP_HOST_AUDIO_OUTPUTS: {
      const int dir = opcode == PXP_HOST_AUDIO_INPUTS ? DR_IN : DR_OUT;
      return std::count_if(plugs.begin(), plugs.end(),
                           [&](UPlug* p) { return p->dataType == DT_AUDIO && p->direction == dir; });
    }
    case PXP_HOST_BUFFER: {
      UPlug* p = PlugAt(index);
      return p && p->dataType == DT_AUDIO ? reinterpret_cast<std::intptr_t>(p->GetSamples()) : 0;
    }
    // Without a master, it reports the module's own clock.
    case PXP_HOST_BLOCK_CLOCK: return master ? master->GridPoint() : clock;
    case PXP_HOST_TIME_INFO:
      return master && (flags & UGF_OPEN)
                 ? reinterpret_cast<std::intptr_t>(master->GetTimeInfo(static_cast<std::int32_t>(value)))
                 : 0;
    case PXP_HOST_SLEEP:
      // Carried out only while the module is open, with no events pending and not already asleep.
      // It returns 1 in every case.
      if (master && (flags & UGF_OPEN) && events.empty() && !IsSleeping()) {
        sleepAsked_ = true;
        SleepIfIdle(0, 0);
        sleepAsked_ = false;
      }
      return 1;
    case PXP_HOST_HOST_TEXT:
      if (!ptr) return 0;
      // Copies the host text with its terminator into the caller's buffer, capped at kHostTextMax
      // characters.
      std::memcpy(ptr, kHostText, std::min(std::strlen(kHostText), kHostTextMax) + 1);
      return 1;
    case PXP_HOST_PROTOTYPE:
      if (!ptr) return 0;
      *static_cast<PxpModule**>(ptr) = prototype_ ? prototype_->record_ : record_;
      return 1;
    case PXP_HOST_NEXT_CLONE: {
      if (!ptr) return 0;
      // Lets a library walk its voices one record at a time. It gets a null record when NextClone
      // returns none.
      auto* next = static_cast<ug_plugin*>(NextClone());
      *static_cast<PxpModule**>(ptr) = next ? next->record_ : nullptr;
      return 1;
    }
    case PXP_HOST_PLUG_COUNT: return PlugCount();
    default: return 0;
  }
}

}  // namespace px
