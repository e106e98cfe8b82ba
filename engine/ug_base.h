// The runtime module contract: EventProcessor, plugs (UPlug, UParameter), connections and ug_base,
// the base of every unit generator.
#pragma once
#include <atomic>
#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ug_event.h"
#include "engine/ug_types.h"
#include "engine/ug_values.h"

namespace px {

class PxAudioMaster;
class ug_base;
class ug_container;
class Voice;
class VoiceList;

// The document module a runtime module stands for (implemented by the document's module class).
class DocObjectLink {
 public:
  virtual ~DocObjectLink() = default;
  virtual std::string RuntimeTitle() const = 0;
};

using ProcessFn = void (ug_base::*)(int offset, int n);

// Something that sits in a master's clock domain and receives time-stamped events.
class EventProcessor {
 public:
  explicit EventProcessor(PxAudioMaster* master);
  virtual ~EventProcessor();

  virtual void HandleEvent(ug_event* e) = 0;

  // Queues an event (taken from the master's pool) at its time.
  void AddEvent(ug_event* e) { events.insert(e); }
  ug_event* NewEvent(std::uint32_t time, int type, std::int32_t v1 = 0, std::int32_t v2 = 0, void* payload = nullptr);
  void FreeEvent(ug_event* e);
  void DeleteEvents();
  // Moves queued events older than t forward to t.
  void MoveEventsForward(std::uint32_t t);

  EventList events;
  std::uint32_t flags = 0;
  std::uint32_t clock = 0;
  PxAudioMaster* master = nullptr;
};

// {source, destination}: listed in the connections of both plugs.
struct UConnection {
  UPlug* source;
  UPlug* destination;
};

// A value handed from the user-interface side to the audio thread (see UPlug::SetValueFromText).
class UPlug;
struct PendingValue {
  std::string text;
  double number = 0;
  PendingValue* nextRetired = nullptr;
};

// A runtime plug: value storage or a binding to the owner's member, connections, stream state.
class UPlug {
 public:
  UPlug(ug_base* owner, int direction, int dataType);
  UPlug(ug_base* owner, const InterfaceObject& d, int descriptorIndex);
  virtual ~UPlug();
  UPlug(const UPlug&) = delete;
  UPlug& operator=(const UPlug&) = delete;

  virtual void CreateValue();
  virtual bool IsParameter() const { return false; }

  void TransmitState(std::uint32_t time, int state);
  float* GetSamples();
  float GetSample();
  // Value from the document (user-interface thread, or the builder before the engine runs).
  void SetValueFromText(const std::string& text);
  // Applies a value handed over by SetValueFromText on an audio output (audio thread).
  bool ApplyPending();

  UPlug* ProxyEnd() {
    UPlug* p = this;
    while (p->proxy) p = p->proxy;
    return p;
  }
  bool IsConnected() const { return !connections.empty(); }
  UPlug* SourceOfFirstConnection() const { return connections.empty() ? nullptr : connections.front()->source; }

  // Typed access to the bound value.
  UMidiBuffer* MidiBuffer() { return static_cast<UMidiBuffer*>(value); }
  midi_input* MidiReader() { return static_cast<midi_input*>(value); }
  // The value as the 32 bits a state change carries.
  std::int32_t ValueBits() const;
  void CopyValueFrom(UPlug* source);

  float** bufferPointerAddress = nullptr;
  ug_base* owner;
  void* value = nullptr;
  int direction;
  int dataType;
  int flags = 0;
  VarType varType = VT_NONE;
  int descriptorIndex = -1;
  UPlug* proxy = nullptr;
  std::vector<UConnection*> connections;
  int state = ST_STOP;
  std::uint32_t lastOneOffTime = 0;

  // Owned storage by data type (see CreateValue).
  USampBlock* ownedBlock = nullptr;
  float* inputSamples = nullptr;  // audio input: the connected output's samples
  void* ownedOther = nullptr;     // MIDI buffer or reader, text, numeric cell
  std::int64_t numericCell = 0;   // storage for plugs with no member of their own

  // User-interface to audio hand-over: the newest text wins, retired ones are freed on the UI side.
  std::atomic<PendingValue*> pending{nullptr};
  std::atomic<PendingValue*> retired{nullptr};
  std::atomic<bool> uiChanged{false};

 protected:
  void FreeRetired();
  void Retire(PendingValue* p);
  // Sets the bound value (or own storage) from a parsed text; audio thread or before the engine runs.
  void Assign(PendingValue& v);

 public:
  static PendingValue Parse(int dataType, const std::string& text);
};

// A constant source fed from text: every unwired input is fed by one (see graph building).
class UParameter : public UPlug {
 public:
  UParameter(ug_base* holder, int dataType, const std::string& text);
  bool IsParameter() const override { return true; }
  void CreateValue() override;
  // Replaces the value (user-interface side); the holder delivers it downstream as a one-off.
  void SetText(const std::string& text);
};

// Base of every runtime module.
class ug_base : public EventProcessor {
 public:
  ug_base();
  ~ug_base() override;
  ug_base(const ug_base&) = delete;
  ug_base& operator=(const ug_base&) = delete;

  // ---- virtual operations, in slot order ----
  virtual void OnUiNotify(int code, int value);
  void HandleEvent(ug_event* e) override;
  virtual ug_base* Create() = 0;
  virtual ug_base* Clone();
  virtual void Wake();
  virtual void Suspend();
  virtual void Resume();
  virtual void RunBlock(int n);
  virtual void QueueStateChange(std::uint32_t time, UConnection* c, int state);
  virtual void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {}
  virtual void ListInterface(InterfaceList& list) {}
  virtual void Open();
  virtual void Close();
  virtual bool HasPolyphonicInput();
  virtual void SetupPlugBuffers();
  virtual void ConnectLike(ug_base* prototype, std::vector<std::pair<ug_base*, ug_base*>>& cloneMap);
  virtual void OnPatchChange(int code, int patch) {}
  virtual bool IsIdle() { return events.empty(); }
  // Class name for messages when the module has no document object.
  virtual const char* ClassName() const;

  // ---- services ----
  UPlug* GetPlug(int i) {
    assert(i >= 0 && i < PlugCount());
    return plugs[static_cast<std::size_t>(i)];
  }
  int PlugCount() const { return static_cast<int>(plugs.size()); }
  template <class T>
  void SetProcessFunction(void (T::*f)(int, int)) {
    processFunction = static_cast<ProcessFn>(f);
  }
  void SetProcessFunction(ProcessFn f) { processFunction = f; }
  template <class T>
  void RunFunctionAt(std::uint32_t time, void (T::*f)()) {
    RunFunctionAtImpl(time, static_cast<EventFn>(f));
  }
  // Queues an event and wakes the module for it, unless the module is suspended (resuming its voice
  // wakes it).
  void Post(ug_event* e) {
    if (!(flags & UGF_SUSPENDED)) Wake();
    AddEvent(e);
  }
  void QueueMidiEvents(midi_input& reader, int channel, int tag);
  void QueueProgramChange(std::uint32_t time, int patch);
  void SendUiMessage(int code, int value);
  void ReportError(const std::string& text);
  void ResetStaticCount();
  void SleepIfIdle(int offset, int n);
  void ProcessNothing(int offset, int n) {}
  bool IsPrimaryInstance() const { return !(flags & UGF_IS_CLONE); }
  // The shared 8-tap interpolation table for reading samples between frames (33 rows of 8).
  const float* GetInterpolationTable();
  std::string DisplayName() const;

  // Joins an engine: the module takes the master and starts at its clock.
  void AttachMaster(PxAudioMaster* m);

  // Plug set-up: from descriptors (the builder and code-built graphs) or from a document plug.
  void CreatePlugsFromDescriptors();
  UPlug* AddPlugFromDescriptor(const InterfaceObject& d, int descriptorIndex);
  UPlug* AddPlug(int direction, int dataType);
  UPlug* FindPlug(const std::string& name);
  void WakeConsumers(UPlug* plug);

  // Engine facts.
  int SubBlockSize() const;
  double SampleRate() const;
  // The index in sample blocks at which the module's current clock falls.
  int BlockPos() const;

  // Read-only views of the scheduler's bookkeeping (tests and benchmarks look at these).
  ProcessFn ProcessFunction() const { return processFunction; }
  ug_base* NextClone() const { return nextClone; }
  bool IsSleeping() const { return run_.sleeping; }
  bool InRunningList() const { return run_.listed; }
  // Counts n settled samples; once a whole sub-block has settled the module sleeps when idle.
  void CountSettled(int n) {
    staticSamplesLeft -= n;
    if (staticSamplesLeft <= 0) SetProcessFunction(&ug_base::SleepIfIdle);
  }

  // ---- wiring (set by graph building and the containers) ----
  int voice = -1;
  std::vector<UPlug*> plugs;
  VoiceList* voiceList = nullptr;
  ug_container* parentContainer = nullptr;
  // Run order from graph ordering: higher orders run first, so sources run before their consumers.
  int sortOrder = -1;
  DocObjectLink* docObject = nullptr;

 protected:
  void RunFunctionAtImpl(std::uint32_t time, EventFn f);
  // Applies the value a state change carries to the destination plug's variable.
  void ApplyStateChangeValue(ug_event* e);

  ProcessFn processFunction = &ug_base::ProcessNothing;
  // Samples left before a settled output may sleep (see ResetStaticCount, CountSettled).
  int staticSamplesLeft = 0;

 private:
  friend class PxAudioMaster;

  // The audio master's running list: the module's links, whether it is listed, and whether it
  // left the list to sleep (a sleeping module is never listed).
  struct RunListEntry {
    ug_base* prev = nullptr;
    ug_base* next = nullptr;
    bool listed = false;
    bool sleeping = false;
  };
  RunListEntry run_;
  ug_base* nextClone = nullptr;  // the voice clones of a prototype, newest first
};

// Connects an output to an input (following proxies, inserting adders where a single input already
// has a wire). Returns the connection made.
UConnection* ConnectPlugs(UPlug* source, UPlug* destination);
int IndexOfPlug(ug_base* m, UPlug* p);
// Removes a connection from both plugs (and from an input array) and deletes it.
void Disconnect(UConnection* c);

#define PX_UG_CREATE(Class) \
  ug_base* Create() override { return new Class(); } \
  const char* ClassName() const override { return #Class; }

}  // namespace px
