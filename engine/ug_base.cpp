/*
 * Runs each module's plugs, wires, event queue and place in the master's running list. Descriptors
 * from ListInterface become UPlugs, SetupPlugBuffers gives each plug storage, and ConnectPlugs and
 * Disconnect rewire inputs to a source's samples, reader or value. Values travel as
 * UET_STAT_CHANGE events that TransmitState posts through QueueStateChange and that HandleEvent
 * applies while RunBlock splits each block at event times. Document text reaches output plugs
 * through an atomic pending slot applied on UIN_APPLY_OUTPUT_VALUES, with spent values pushed on a
 * lock-free stack that the text side frees. Suspend, Resume, Wake and SleepIfIdle keep run_.listed
 * and run_.sleeping in step with the running list.
 */
#include "engine/ug_base.h"

#include <cxxabi.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/audio_master.h"
#include "engine/shared_tables.h"
#include "engine/ug_container.h"

namespace px {

InterfaceObject& InterfaceList::add(PlugVar var, int direction, int dataType, const char* name,
                                    const char* defaultText, const char* range, int flags, const char* help) {
  InterfaceObject d;
  d.variable = var.address;
  d.varType = var.type;
  d.bufferPointer = var.bufferPointer;
  d.dataType = dataType;
  d.direction = direction;
  d.name = name;
  d.defaultText = defaultText ? defaultText : "";
  d.range = range ? range : "";
  d.flags = flags;
  d.description = help ? help : "";
  // An audio input gets IO_AUTO_SET unless its flags already hold IO_AUTO_SET or IO_NO_POLYPHONY.
  if (dataType == DT_AUDIO && direction == DR_IN && !(flags & (IO_AUTO_SET | IO_NO_POLYPHONY)))
    d.flags |= IO_AUTO_SET;
  items.push_back(std::move(d));
  return items.back();
}

const char* GetDirectionName(int direction) {
  static const char* const names[] = {"DR_IN", "DR_OUT", "DR_CONTAINER_IO", "DR_PARAMETER"};
  // Any direction outside 0..3, negatives included, gets the fallback name.
  return direction >= 0 && direction < 4 ? names[direction] : "unknowen";
}

// ---------------------------------------------------------------------------------------------
// EventProcessor

EventProcessor::EventProcessor(PxAudioMaster* m) : master(m) {
  // When the master is this object itself, the clock keeps its member default rather than being
  // read from itself.
  if (m && m != this) clock = m->clock;
}

EventProcessor::~EventProcessor() = default;

// The event comes from the master's pool and belongs to the caller until it is posted or given
// back with FreeEvent; payload is stored as a plain pointer.
ug_event* EventProcessor::NewEvent(std::uint32_t time, int type, std::int32_t v1, std::int32_t v2, void* payload) {
  assert(master && "events come from the master's pool: attach the module first");
  ug_event* e = master->Pool().take();
  e->time = time;
  e->type = type;
  e->value1 = v1;
  e->value2 = v2;
  e->payload = payload;
  return e;
}

void EventProcessor::FreeEvent(ug_event* e) { master->Pool().give(e); }

// Empties the queue, returning every event to the master's pool.
void EventProcessor::DeleteEvents() {
  while (ug_event* e = events.pop_front()) FreeEvent(e);
}

void EventProcessor::MoveEventsForward(std::uint32_t t) {
  // Events are ordered, so the stale ones are a prefix; moving them to t keeps the order.
  for (ug_event* e = events.front(); e && e->time < t; e = e->next) e->time = t;
}

// ---------------------------------------------------------------------------------------------
// Input arrays

void InputArray_Midi2::connect(UPlug* source, UMidiBuffer* buffer) {
  Entry e{source, {}};
  e.reader.attach(buffer);
  // The same source may be connected twice and gets two entries; disconnect removes only the first
  // match.
  entries.push_back(e);
}

void InputArray_Midi2::disconnect(UPlug* source) {
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (it->source == source) {
      entries.erase(it);
      return;
    }
}

void InputArray_Float::connect(UPlug* source, float* samples) {
  // The entry takes the source's sample pointer and current state, or ST_STOP when there is no
  // source.
  entries.push_back(Entry{source, samples, 0.f, source ? source->state : ST_STOP});
}

void InputArray_Float::disconnect(UPlug* source) {
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (it->source == source) {
      entries.erase(it);
      return;
    }
}

InputArray_Float::Entry* InputArray_Float::find(UPlug* source) {
  for (auto& e : entries)
    if (e.source == source) return &e;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Scalar values

namespace {

// What a state change carries: an integer, or a float's raw bits.
struct Word {
  std::int32_t bits;
  // Integer views keep the low bits of the word, and AsFloat copies the bits unchanged, so a float
  // sent through ValueBits comes back bit-identical.
  short AsShort() const { return static_cast<short>(bits); }
  unsigned short AsUShort() const { return static_cast<unsigned short>(bits); }
  bool AsBool() const { return bits != 0; }
  float AsFloat() const {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
};

// A number parsed from text.
struct Number {
  double x;
  // Going through long truncates toward zero: 2.9 stores 2 and -2.9 stores -2.
  short AsShort() const { return static_cast<short>(static_cast<long>(x)); }
  unsigned short AsUShort() const { return static_cast<unsigned short>(static_cast<long>(x)); }
  bool AsBool() const { return x != 0; }
  float AsFloat() const { return static_cast<float>(x); }
  double AsDouble() const { return x; }
};

// Stores v into a scalar variable by the variable's type; a type that v cannot fill is left alone.
template <class V>
void StoreByType(void* variable, VarType type, const V& v) {
  switch (type) {
    case VT_SHORT: *static_cast<short*>(variable) = v.AsShort(); break;
    case VT_USHORT: *static_cast<unsigned short*>(variable) = v.AsUShort(); break;
    case VT_BOOL: *static_cast<bool*>(variable) = v.AsBool(); break;
    case VT_FLOAT: *static_cast<float*>(variable) = v.AsFloat(); break;
    case VT_DOUBLE:
      // The requires-expression is checked at compile time, so instantiating with Word compiles
      // without AsDouble.
      if constexpr (requires { v.AsDouble(); }) *static_cast<double*>(variable) = v.AsDouble();
      break;
    default: break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// UPlug

UPlug::UPlug(ug_base* o, int dir, int dt) : owner(o), direction(dir), dataType(dt) { flags |= PF_POLY_PASSES; }

// The plug binds directly to the descriptor's variable; polyphony passes unless IO_NO_POLYPHONY is
// set.
UPlug::UPlug(ug_base* o, const InterfaceObject& d, int index)
    : bufferPointerAddress(d.bufferPointer),
      owner(o),
      value(d.variable),
      direction(d.direction),
      dataType(d.dataType),
      varType(d.varType),
      descriptorIndex(index) {
  if (!(d.flags & IO_NO_POLYPHONY)) flags |= PF_POLY_PASSES;
  if (d.flags & IO_MULTI_INPUT) flags |= PF_MULTI_INPUT;
}

UPlug::~UPlug() {
  // Owned storage is freed only when CreateValue made it; the type behind ownedOther follows from
  // dataType and varType as CreateValue set them.
  if (flags & PF_OWNS_VALUE) {
    delete ownedBlock;
    if (dataType == DT_MIDI) {
      if (varType == VT_MIDI_READER)
        delete static_cast<midi_input*>(ownedOther);
      else
        delete static_cast<UMidiBuffer*>(ownedOther);
    } else if (dataType == DT_TEXT) {
      delete static_cast<std::string*>(ownedOther);
    }
  }
  // Drops an unapplied pending value and every retired one, since nothing reads them once the plug
  // is gone.
  delete pending.exchange(nullptr);
  FreeRetired();
}

void UPlug::CreateValue() {
  // A plug bound to a module member keeps that member, unless the member is a sample-block pointer
  // or has no type.
  if (value && varType != VT_SAMPLE_BLOCK_PTR && varType != VT_NONE) return;  // bound to a member
  flags |= PF_OWNS_VALUE;
  switch (dataType) {
    case DT_TEXT: {
      auto* s = new std::string();
      ownedOther = s;
      value = s;
      varType = VT_TEXT;
      break;
    }
    case DT_MIDI:
      if (direction == DR_IN) {
        auto* r = new midi_input();
        ownedOther = r;
        value = r;
        varType = VT_MIDI_READER;
      } else {
        auto* b = new UMidiBuffer();
        ownedOther = b;
        value = b;
        varType = VT_MIDI_BUFFER;
      }
      break;
    case DT_AUDIO:
      if (direction == DR_OUT || direction == DR_CONTAINER_IO) {
        // An output's block holds SubBlockSize samples and is made only once, so calling this
        // again reuses it.
        if (!ownedBlock) ownedBlock = new USampBlock(owner->SubBlockSize());
        value = ownedBlock;
      } else {
        // An input's value points at the inputSamples pointer itself, so rewiring changes what the
        // module reads without touching value; the default is the master's zero samples.
        if (!inputSamples && owner->master) inputSamples = owner->master->ZeroSamples();
        value = &inputSamples;
      }
      break;
    case DT_ENUM:
      // All numeric kinds share numericCell, and varType records how to read it.
      value = &numericCell;
      varType = VT_SHORT;
      break;
    case DT_BOOL:
      value = &numericCell;
      varType = VT_BOOL;
      break;
    case DT_FLOAT:
      value = &numericCell;
      varType = VT_FLOAT;
      break;
    case DT_DOUBLE:
      value = &numericCell;
      varType = VT_DOUBLE;
      break;
  }
}

float* UPlug::GetSamples() {
  if (dataType != DT_AUDIO) return nullptr;
  // An input returns whatever inputSamples holds: the source's block after ConnectPlugs, zero
  // samples after Disconnect.
  if (direction == DR_OUT || direction == DR_CONTAINER_IO) return ownedBlock ? ownedBlock->data() : nullptr;
  return inputSamples;
}

float UPlug::GetSample() {
  float* s = GetSamples();
  // Reads at the owner's position in the current block and gives 0 when there are no samples.
  return s ? s[owner->BlockPos()] : 0.f;
}

// Packs the value into 32 bits for a state-change event. Floats go as raw bits; double and text
// give 0, which is why ApplyStateChangeValue copies those from the source instead.
std::int32_t UPlug::ValueBits() const {
  if (!value) return 0;
  switch (varType) {
    case VT_SHORT: return *static_cast<const short*>(value);
    case VT_USHORT: return *static_cast<const unsigned short*>(value);
    case VT_BOOL: return *static_cast<const bool*>(value) ? 1 : 0;
    case VT_FLOAT: {
      std::int32_t bits;
      std::memcpy(&bits, value, 4);
      return bits;
    }
    default: return 0;
  }
}

// Copies the source's current value into this plug's storage (connecting, opening).
void UPlug::CopyValueFrom(UPlug* s) {
  if (!value || !s->value) return;
  switch (dataType) {
    case DT_ENUM:
    case DT_BOOL:
    // Numeric kinds go through the same 32-bit encoding that events carry.
    case DT_FLOAT: StoreByType(value, varType, Word{s->ValueBits()}); break;
    case DT_DOUBLE:
      // Double and text are copied only when both sides hold that exact type.
      if (varType == VT_DOUBLE && s->varType == VT_DOUBLE) *static_cast<double*>(value) = *static_cast<double*>(s->value);
      break;
    case DT_TEXT:
      if (varType == VT_TEXT && s->varType == VT_TEXT)
        *static_cast<std::string*>(value) = *static_cast<std::string*>(s->value);
      break;
    default: break;
  }
}

void UPlug::TransmitState(std::uint32_t time, int newState) {
  // An unchanged state is not resent, except ST_ONE_OFF, which is always a fresh change.
  if (newState == state && newState != ST_ONE_OFF) return;
  // A second ST_ONE_OFF on an audio plug at the same time, while the plug sits below ST_RUN, is
  // dropped; two calls at time 500 from ST_STOP send once.
  if (dataType == DT_AUDIO && newState == ST_ONE_OFF && time == lastOneOffTime && state < ST_RUN) return;
  state = newState;
  for (UConnection* c : connections) c->destination->owner->QueueStateChange(time, c, newState);
  if (newState == ST_ONE_OFF) {
    lastOneOffTime = time;
    // After a one-off is delivered, the plug falls back to ST_STOP, and the time is kept for the
    // check above.
    state = ST_STOP;
  } else {
    lastOneOffTime = 0;
  }
}

PendingValue UPlug::Parse(int dataType, const std::string& text) {
  PendingValue v;
  v.text = text;
  switch (dataType) {
    case DT_ENUM:
    // Enum and bool parse as base-10 integers, so "3.7" gives 3 and text that is not a number
    // gives 0.
    case DT_BOOL: v.number = static_cast<double>(std::strtol(text.c_str(), nullptr, 10)); break;
    case DT_FLOAT:
    case DT_DOUBLE:
    case DT_AUDIO: {
      double d = std::strtod(text.c_str(), nullptr);
      // Infinity and NaN become 0; the text is kept for every type.
      v.number = std::isfinite(d) ? d : 0.0;
      break;
    }
    default: break;
  }
  return v;
}

void UPlug::Assign(PendingValue& v) {
  switch (dataType) {
    case DT_AUDIO:
      // An audio output holds the number scaled by 0.1 in every sample: "5" fills the block with
      // 0.5.
      if (ownedBlock) ownedBlock->fillAll(static_cast<float>(v.number * 0.1));
      break;
    case DT_TEXT:
      // Swapping hands the old string to the PendingValue, so it is freed later along with it.
      if (value) std::swap(*static_cast<std::string*>(value), v.text);
      break;
    case DT_DOUBLE:
      if (value && varType == VT_DOUBLE) *static_cast<double*>(value) = v.number;
      break;
    case DT_ENUM:
    case DT_BOOL:
    case DT_FLOAT:
      if (value) StoreByType(value, varType, Number{v.number});
      break;
    default: break;
  }
}

void UPlug::Retire(PendingValue* p) {
  // Lock-free push; the user-interface side frees the whole stack later.
  PendingValue* head = retired.load(std::memory_order_relaxed);
  do {
    p->nextRetired = head;
  } while (!retired.compare_exchange_weak(head, p, std::memory_order_release, std::memory_order_relaxed));
}

void UPlug::FreeRetired() {
  // Takes the whole stack in one exchange, so pushes that come later start a new stack.
  PendingValue* p = retired.exchange(nullptr, std::memory_order_acquire);
  while (p) {
    PendingValue* n = p->nextRetired;
    delete p;
    p = n;
  }
}

bool UPlug::ApplyPending() {
  // The exchange takes ownership, so each pending value is applied at most once; it is retired
  // rather than deleted here, and FreeRetired frees it later.
  PendingValue* p = pending.exchange(nullptr, std::memory_order_acq_rel);
  if (!p) return false;
  Assign(*p);
  Retire(p);
  return true;
}

void UPlug::SetValueFromText(const std::string& text) {
  // MIDI plugs take no text.
  if (dataType == DT_MIDI) return;
  FreeRetired();
  // An input forwards text to a parameter that feeds it, or asks the container to make one when
  // nothing feeds it. An input wired from any other source ignores the text.
  if (direction != DR_OUT) {
    UPlug* src = SourceOfFirstConnection();
    if (src && src->IsParameter()) {
      static_cast<UParameter*>(src)->SetText(text);
      return;
    }
    if (!src && owner->parentContainer) owner->parentContainer->CreateParameterFor(this, text);
    return;
  }
  // An output that takes its value from the document (a constant source of its own).
  delete pending.exchange(new PendingValue(Parse(dataType, text)), std::memory_order_acq_rel);
  uiChanged.store(true, std::memory_order_release);
  // The value takes effect when OnUiNotify handles this message on the module's side.
  owner->SendUiMessage(UIN_APPLY_OUTPUT_VALUES, 0);
}

// ---------------------------------------------------------------------------------------------
// UParameter

UParameter::UParameter(ug_base* holder, int dt, const std::string& text) : UPlug(holder, DR_OUT, dt) {
  CreateValue();
  PendingValue v = Parse(dt, text);
  // The initial text is assigned straight to the new storage, not queued.
  Assign(v);
}

void UParameter::CreateValue() {
  flags |= PF_OWNS_VALUE;
  UPlug::CreateValue();
}

void UParameter::SetText(const std::string& text) {
  // Same pending path as an output plug that takes document text.
  delete pending.exchange(new PendingValue(Parse(dataType, text)), std::memory_order_acq_rel);
  uiChanged.store(true, std::memory_order_release);
  owner->SendUiMessage(UIN_APPLY_OUTPUT_VALUES, 0);
}

// ---------------------------------------------------------------------------------------------
// Connections

UConnection* ConnectPlugs(UPlug* s, UPlug* d) {
  // Both ends are resolved through their proxies first; inserting an adder below sets d->proxy to
  // the adder's input.
  d = d->ProxyEnd();
  s = s->ProxyEnd();
  if (!(d->flags & PF_MULTI_INPUT) && !d->connections.empty()) {
    // A second wire into a single input: sum both through an adder.
    UConnection* old = d->connections.front();
    UPlug* s0 = old->source;
    Disconnect(old);
    ug_container* box = d->owner->parentContainer;
    // The adder's input plug 1 takes both old and new sources, and its output plug 0 becomes the
    // source wired into d, which now has no connections left.
    ug_base* adder = box->CreateAdder(d->dataType);
    ConnectPlugs(s0, adder->GetPlug(1));
    ConnectPlugs(s, adder->GetPlug(1));
    d->proxy = adder->GetPlug(1);
    s = adder->GetPlug(0);
  }
  auto* c = new UConnection{s, d};
  s->connections.push_back(c);
  d->connections.push_back(c);
  // A multi-input's value is its input array, which registers the source.
  if ((d->flags & PF_MULTI_INPUT) && d->value) {
    if (d->dataType == DT_MIDI)
      static_cast<InputArray_Midi2*>(d->value)->connect(s, s->MidiBuffer());
    else
      static_cast<InputArray_Float*>(d->value)->connect(s, s->GetSamples());
  } else if (d->dataType == DT_AUDIO) {
    // An audio input reads the source's own block, so no samples are copied.
    d->inputSamples = s->GetSamples();
  } else if (d->dataType == DT_MIDI) {
    if (d->value && s->value) d->MidiReader()->attach(s->MidiBuffer());
  } else {
    d->CopyValueFrom(s);
  }
  // A new wire raises a non-MIDI source's state to at least ST_ONE_OFF in enum order, unless it
  // feeds a parameter.
  if (d->dataType != DT_MIDI && d->direction != DR_PARAMETER) s->state = std::max(s->state, static_cast<int>(ST_ONE_OFF));
  return c;
}

void Disconnect(UConnection* c) {
  UPlug* s = c->source;
  UPlug* d = c->destination;
  // c is removed from both plug lists before the inputs are reset.
  std::erase(s->connections, c);
  std::erase(d->connections, c);
  if ((d->flags & PF_MULTI_INPUT) && d->value) {
    if (d->dataType == DT_MIDI)
      static_cast<InputArray_Midi2*>(d->value)->disconnect(s);
    else
      static_cast<InputArray_Float*>(d->value)->disconnect(s);
  } else if (d->dataType == DT_AUDIO) {
    // A disconnected audio input reads the master's zero samples, or null with no master.
    d->inputSamples = d->owner->master ? d->owner->master->ZeroSamples() : nullptr;
  } else if (d->dataType == DT_MIDI && d->value) {
    d->MidiReader()->attach(nullptr);
  }
  // Events still queued for this connection must not outlive it.
  for (UPlug* p : {s, d}) {
    ug_base* m = p->owner;
    for (ug_event* e = m->events.front(); e;) {
      // The next link is saved first because remove and FreeEvent detach e.
      ug_event* n = e->next;
      if (e->type == UET_STAT_CHANGE && e->payload == c) {
        m->events.remove(e);
        m->FreeEvent(e);
      }
      e = n;
    }
  }
  delete c;
}

// ---------------------------------------------------------------------------------------------
// ug_base

ug_base::ug_base() : EventProcessor(nullptr) {}

ug_base::~ug_base() {
  if (master) {
    if (run_.listed) master->RemoveRunning(this);
    // A module leaves the running list and frees its events only when it has a master to hand them
    // to.
    DeleteEvents();
  }
  // A multi-input's array is a member of the derived module, gone by now: its wires are dropped
  // without touching it.
  for (UPlug* p : plugs)
    if (p->flags & PF_MULTI_INPUT) p->value = nullptr;
  // Each Disconnect erases c from this plug's list, so taking back() empties it. The module on the
  // other end must still exist, since its queue is purged too.
  for (UPlug* p : plugs) {
    while (!p->connections.empty()) Disconnect(p->connections.back());
  }
  // Plugs are deleted only after every wire is gone.
  for (UPlug* p : plugs) delete p;
}

void ug_base::AttachMaster(PxAudioMaster* m) {
  master = m;
  // Detaching (null) sets the clock to 0.
  clock = m ? m->clock : 0;
}

// Without a master, fixed defaults are returned.
int ug_base::SubBlockSize() const { return master ? master->subBlockSize : 96; }
double ug_base::SampleRate() const { return master ? master->sampleRate : 44100.0; }
// Offset of the module's clock from the master's grid point: clock 1032 with grid point 1000 gives
// 32.
int ug_base::BlockPos() const { return master ? static_cast<int>(clock - master->GridPoint()) : 0; }

const char* ug_base::ClassName() const { return "ug_base"; }

std::string ug_base::DisplayName() const {
  if (docObject) {
    std::string t = docObject->RuntimeTitle();
    if (!t.empty()) return t;
  }
  std::string n = ClassName();
  // rfind at position 0 is a prefix test: "class Osc" becomes "Osc".
  if (n.rfind("class ", 0) == 0) n = n.substr(6);
  return n;
}

void ug_base::CreatePlugsFromDescriptors() {
  InterfaceList list;
  ListInterface(list);
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const InterfaceObject& d = list.items[i];
    if (d.flags & (IO_AUTODUPLICATE | IO_NO_PLUG)) continue;
    // The index is the descriptor's place in the full list, skipped ones included, so it can
    // differ from the plug's place in plugs.
    AddPlugFromDescriptor(d, static_cast<int>(i));
  }
}

UPlug* ug_base::AddPlugFromDescriptor(const InterfaceObject& d, int index) {
  auto* p = new UPlug(this, d, index);
  plugs.push_back(p);
  return p;
}

UPlug* ug_base::AddPlug(int direction, int dataType) {
  auto* p = new UPlug(this, direction, dataType);
  plugs.push_back(p);
  return p;
}

UPlug* ug_base::FindPlug(const std::string& name) {
  InterfaceList list;
  // The interface is listed again on each call to match a plug's descriptorIndex against names;
  // plugs with a negative index never match.
  ListInterface(list);
  // The plug at the matching descriptor's position among the plugs made from descriptors.
  for (UPlug* p : plugs)
    if (p->descriptorIndex >= 0 && static_cast<std::size_t>(p->descriptorIndex) < list.items.size() &&
        list.items[static_cast<std::size_t>(p->descriptorIndex)].name == name)
      return p;
  return nullptr;
}

void ug_base::SetupPlugBuffers() {
  for (UPlug* p : plugs) p->CreateValue();
}

void ug_base::OnUiNotify(int code, int value) {
  if (code != UIN_APPLY_OUTPUT_VALUES) return;
  for (UPlug* p : plugs) {
    if (p->direction != DR_OUT) continue;
    // Both the UI flag and a pending value count as a change; the flag is cleared even when
    // nothing is pending.
    bool changed = p->uiChanged.exchange(false, std::memory_order_acq_rel);
    if (p->ApplyPending()) changed = true;
    if (changed || (p->flags & PF_UI_CHANGED)) {
      p->flags &= ~PF_UI_CHANGED;
      // A change is sent as a one-off at the module's current clock.
      p->TransmitState(clock, ST_ONE_OFF);
    }
  }
}

void ug_base::ApplyStateChangeValue(ug_event* e) {
  auto* c = static_cast<UConnection*>(e->payload);
  UPlug* d = c->destination;
  // Inputs without storage and multi-inputs, which receive through their arrays, take nothing
  // here.
  if (!d->value || (d->flags & PF_MULTI_INPUT)) return;
  switch (d->dataType) {
    case DT_ENUM:
    case DT_BOOL:
    // Numeric kinds take the bits the source had when the event was queued.
    case DT_FLOAT: StoreByType(d->value, d->varType, Word{e->value2}); break;
    case DT_TEXT:
    // Text and double are copied from the source as it is now, since their events carry 0.
    case DT_DOUBLE: d->CopyValueFrom(c->source); break;
    default: break;
  }
}

void ug_base::HandleEvent(ug_event* e) {
  switch (e->type) {
    case UET_STAT_CHANGE: {
      auto* c = static_cast<UConnection*>(e->payload);
      UPlug* d = c->destination;
      // State and value are set before OnPlugStateChange so the handler sees both; a one-off falls
      // back to ST_STOP afterwards.
      d->state = e->value1;
      ApplyStateChangeValue(e);
      OnPlugStateChange(e->time, c, e->value1);
      if (e->value1 == ST_ONE_OFF) d->state = ST_STOP;
      break;
    }
    case UET_RUN_FUNCTION:
      assert(e->target && e->function);  // RunFunctionAt fills both
      if (e->target && e->function) (e->target->*(e->function))();
      break;
    case UET_UI_NOTIFY: OnUiNotify(e->value1, e->value2); break;
    default: break;
  }
}

ug_base* ug_base::Clone() {
  ug_base* c = Create();
  // The clone goes right after this module in the clone chain: A→B becomes A→C→B.
  c->nextClone = nextClone;
  nextClone = c;
  c->docObject = docObject;
  c->sortOrder = sortOrder;
  c->voiceList = voiceList;
  c->parentContainer = parentContainer;
  c->AttachMaster(master);
  InterfaceList list;
  c->ListInterface(list);
  // Plugs are rebuilt from the clone's own descriptors so they bind to the clone's members; other
  // plugs are made plain. Wires are not copied here: ConnectLike makes them.
  for (UPlug* p : plugs) {
    UPlug* np;
    if (p->descriptorIndex >= 0 && static_cast<std::size_t>(p->descriptorIndex) < list.items.size())
      np = new UPlug(c, list.items[static_cast<std::size_t>(p->descriptorIndex)], p->descriptorIndex);
    else
      np = new UPlug(c, p->direction, p->dataType);
    np->direction = p->direction;
    np->dataType = p->dataType;
    // Ownership and the UI flag are cleared because SetupPlugBuffers gives the clone fresh
    // storage.
    np->flags = p->flags & ~(PF_OWNS_VALUE | PF_UI_CHANGED);
    c->plugs.push_back(np);
  }
  c->SetupPlugBuffers();
  // A clone starts neither suspended nor open, and is marked as a clone.
  c->flags = (flags & ~(UGF_SUSPENDED | UGF_OPEN)) | UGF_IS_CLONE;
  return c;
}

void ug_base::Wake() {
  // Only a sleeping module is put back on the running list.
  if (run_.sleeping) {
    master->InsertRunning(this);
    run_.sleeping = false;
  }
}

void ug_base::Suspend() {
  // Suspending leaves run_.sleeping unchanged, so Resume can restore the same case.
  if (flags & UGF_NEVER_SUSPEND) return;
  if (run_.listed) master->RemoveRunning(this);
  flags |= UGF_SUSPENDED;
}

void ug_base::Resume() {
  if (!(flags & UGF_SUSPENDED)) return;
  // Stale events move up to the master's clock, which the module's own clock then joins.
  MoveEventsForward(master->clock);
  clock = master->clock;
  flags &= ~UGF_SUSPENDED;
  // An awake module goes back on the list; a sleeping one wakes only when events are waiting.
  if (!run_.sleeping) {
    if (!run_.listed) master->InsertRunning(this);
  } else if (!events.empty()) {
    Wake();
  }
  // The static countdown restarts only if it was still counting.
  if (staticSamplesLeft > 0) staticSamplesLeft = SubBlockSize();
}

void ug_base::RunBlock(int n) {
  const std::uint32_t start = clock;
  const std::uint32_t end = start + static_cast<std::uint32_t>(n);
  int remaining = n;
  // offset is where this block starts in the master's buffers.
  int offset = static_cast<int>(master->clock - master->GridPoint());
  while (ug_event* e = events.front()) {
    // Signed differences let times compare correctly across uint32 wraparound.
    if (static_cast<std::int32_t>(e->time - end) >= 0) break;  // at or after the end: stays queued
    // Samples up to the event are processed first: clock 1000, n = 32, event at 1010 runs 10
    // samples, handles it, then runs 22. An event at or before the clock is handled with no
    // samples run.
    int k = static_cast<std::int32_t>(e->time - clock) > 0 ? static_cast<int>(e->time - clock) : 0;
    if (k > 0) {
      (this->*processFunction)(offset, k);
      clock += static_cast<std::uint32_t>(k);
      remaining -= k;
      offset += k;
    }
    events.pop_front();
    HandleEvent(e);
    FreeEvent(e);
  }
  if (remaining > 0) (this->*processFunction)(offset, remaining);
  // The clock ends at the block's end whatever the events did.
  clock = end;
}

void ug_base::QueueStateChange(std::uint32_t time, UConnection* c, int state) {
  if (flags & UGF_SUSPENDED) {
    // A suspended module keeps only the newest stale state change per connection.
    ug_event* newest = nullptr;
    // A later match in queue order is a later time, so the last match is the newest; stale events
    // at 10, 20 and 30 keep 30.
    for (ug_event* e = events.front(); e; e = e->next)
      if (e->type == UET_STAT_CHANGE && e->payload == c && e->time < master->GridPoint()) newest = e;
    for (ug_event* e = events.front(); e;) {
      ug_event* n = e->next;
      if (e != newest && e->type == UET_STAT_CHANGE && e->payload == c && e->time < master->GridPoint()) {
        events.remove(e);
        FreeEvent(e);
      }
      e = n;
    }
  }
  // The event is posted even while suspended, carrying the source's value as it is now.
  Post(NewEvent(time, UET_STAT_CHANGE, state, c->source->ValueBits(), c));
}

void ug_base::Open() {
  // Opening resets the static countdown and lists the module unless it is asleep or already
  // listed.
  staticSamplesLeft = SubBlockSize();
  if (!run_.sleeping && !run_.listed) master->InsertRunning(this);
  for (UPlug* p : plugs) {
    // An audio input that nothing feeds (a damaged patch can leave one so) reads silence, never nothing.
    if (p->dataType == DT_AUDIO && p->direction != DR_OUT && p->direction != DR_CONTAINER_IO && !p->inputSamples &&
        !(p->flags & PF_MULTI_INPUT))
      p->inputSamples = master->ZeroSamples();
    // A module that asked for a buffer pointer gets its plug's current samples.
    if (p->bufferPointerAddress) *p->bufferPointerAddress = p->GetSamples();
  }
  for (UPlug* p : plugs) {
    for (UConnection* c : p->connections) {
      if (c->destination != p) continue;
      // Each incoming wire queues a change of at least ST_ONE_OFF at the current clock, and single
      // inputs take the source's value at once so the first block already sees it.
      QueueStateChange(clock, c, std::max(c->source->state, static_cast<int>(ST_ONE_OFF)));
      if (!(p->flags & PF_MULTI_INPUT)) p->CopyValueFrom(c->source);
    }
  }
  flags |= UGF_OPEN;
}

// Only clears the flag; the running list is not touched.
void ug_base::Close() { flags &= ~UGF_OPEN; }

bool ug_base::HasPolyphonicInput() {
  for (UPlug* p : plugs)
    if (p->direction == DR_IN && (p->flags & PF_POLYPHONIC) && (p->flags & PF_POLY_PASSES)) return true;
  return false;
}

namespace {
// The index of a plug its owner is known to have.
std::size_t PlugIndexIn(ug_base* owner, UPlug* p) {
  const int i = IndexOfPlug(owner, p);
  // Checked in debug builds only.
  assert(i >= 0);
  return static_cast<std::size_t>(i);
}
}  // namespace

void ug_base::ConnectLike(ug_base* prototype, std::vector<std::pair<ug_base*, ug_base*>>& cloneMap) {
  auto cloneOf = [&](ug_base* m) -> ug_base* {
    for (auto& pr : cloneMap)
      if (pr.first == m) return pr.second;
    return nullptr;
  };
  // Plugs are matched by position with the prototype, up to the shorter of the two lists.
  for (std::size_t i = 0; i < prototype->plugs.size() && i < plugs.size(); ++i) {
    UPlug* pp = prototype->plugs[i];
    // Copy the connection list first: connecting may insert adders and change it.
    std::vector<UConnection*> conns = pp->connections;
    for (UConnection* c : conns) {
      if (c->destination == pp) {
        // Input: from a cloned module's clone in this voice, else from the shared module.
        ug_base* srcOwner = c->source->owner;
        UPlug* src = c->source;
        // A wire from the prototype to itself maps to this module's own plug at the same index.
        if (srcOwner == prototype) {
          src = plugs[PlugIndexIn(prototype, c->source)];
        } else if (ug_base* sc = cloneOf(srcOwner)) {
          src = sc->plugs[PlugIndexIn(srcOwner, c->source)];
        }
        ConnectPlugs(src, plugs[i]);
      } else if (c->source == pp) {
        // Output into a module that is not cloned: that shared module sums the voices.
        ug_base* dstOwner = c->destination->owner;
        // Outputs into the prototype or a cloned module are skipped: those wires are made on the
        // input side, by this loop or by the clone's own ConnectLike, so none is made twice.
        if (dstOwner != prototype && !cloneOf(dstOwner)) ConnectPlugs(plugs[i], c->destination);
      }
    }
  }
}

int IndexOfPlug(ug_base* m, UPlug* p) {
  for (std::size_t i = 0; i < m->plugs.size(); ++i)
    if (m->plugs[i] == p) return static_cast<int>(i);
  // -1 when m has no such plug.
  return -1;
}

void ug_base::RunFunctionAtImpl(std::uint32_t time, EventFn f) {
  ug_event* e = NewEvent(time, UET_RUN_FUNCTION);
  e->target = this;
  e->function = f;
  // HandleEvent calls f on this module when the event comes due.
  Post(e);
}

void ug_base::QueueMidiEvents(midi_input& reader, int channel, int tag) {
  // The reader is drained fully; messages filtered out are popped too. For example, status 0x93
  // passes for channel 3, and 0xF0 to 0xFF pass for every channel.
  while (!reader.empty()) {
    const MidiMessage& m = reader.peek();
    const int status = midiStatus(m.word);
    if (channel == -1 || (status & 0x0F) == channel || (status & 0xF0) == 0xF0)
      Post(NewEvent(m.time, UET_MIDI, m.word, tag));
    reader.pop();
  }
}

void ug_base::QueueProgramChange(std::uint32_t time, int patch) { Post(NewEvent(time, UET_PROG_CHANGE, patch)); }

void ug_base::SendUiMessage(int code, int value) {
  // Dropped when there is no master.
  if (master) master->PostUiMessage(this, code, value);
}

void ug_base::ReportError(const std::string& text) {
  // For example, a module shown as "Osc" reports "Osc : " followed by the text; nothing is queued
  // without a master.
  std::string msg = DisplayName() + " : " + text;
  if (master)
    master->QueueMessage(msg);
}

void ug_base::ResetStaticCount() { staticSamplesLeft = SubBlockSize(); }

void ug_base::SleepIfIdle(int, int) {
  // The arguments are unused. An idle, awake module leaves the running list until Wake puts it
  // back.
  if (IsIdle() && !run_.sleeping) {
    if (run_.listed) master->RemoveRunning(this);
    run_.sleeping = true;
  }
}

const float* ug_base::GetInterpolationTable() { return SharedTables::SineCInterpolation(); }

void ug_base::WakeConsumers(UPlug* plug) {
  for (UConnection* c : plug->connections) {
    ug_base* m = c->destination->owner;
    // Suspended consumers are not woken here; Resume wakes them when they come back.
    if (!(m->flags & UGF_SUSPENDED)) m->Wake();
  }
}

}  // namespace px
