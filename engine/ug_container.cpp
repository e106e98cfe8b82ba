/*
 * Gives a container its voices and the MIDI note handling that drives them. Voice tracks one
 * note's life and suspends or resumes its per-voice modules, and VoiceList picks, releases and
 * sustains voices. ug_container owns its modules and adds parameter holders, adders and a voice
 * monitor. After building, SetupVoices walks the graph from the note source to choose which
 * voice-0 modules AddVoice clones for each new voice, or which drum voice each module moves to.
 * ug_notesource turns incoming MIDI into voice allocation and per-voice events, and
 * ug_voice_monitor asks the note source to suspend a released voice once everything it watches has
 * stopped.
 */
#include "engine/ug_container.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "engine/audio_master.h"
#include "engine/midi_paths.h"

namespace px {

namespace {
// Voice events carry the velocity in their payload.
void* VelocityPayload(int velocity) { return reinterpret_cast<void*>(static_cast<intptr_t>(velocity)); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// Voice

void Voice::NoteOn(std::uint32_t time, int ch, int n, int velocity) {
  // Setting releaseTime to kHeld marks the voice as held, which AllocateVoice, ReleaseVoice and
  // the voice monitor all test.
  note = static_cast<short>(n);
  channel = static_cast<short>(ch);
  releaseTime = kHeld;
  startTime = static_cast<std::int32_t>(time);
  hardReleased = false;
  sustained = false;
  // Resume has to come first: Post skips Wake on a suspended module, so otherwise the note-on
  // would sit queued on a sleeping note source.
  if (suspended) ResumeVoice();
  if (noteSource) {
    assert(!(noteSource->flags & UGF_SUSPENDED));  // resumed with its voice above
    noteSource->Post(noteSource->NewEvent(time, UET_VOICE_NOTE_ON, ch, n, VelocityPayload(velocity)));
  }
}

void Voice::NoteOff(std::uint32_t time, int ch, int n, int velocity) {
  // The voice keeps running after release; the voice monitor suspends it later, once its outputs
  // have gone quiet.
  sustained = false;
  releaseTime = static_cast<std::int32_t>(time);
  if (noteSource) {
    noteSource->Post(noteSource->NewEvent(time, UET_VOICE_NOTE_OFF, ch, n, VelocityPayload(velocity)));
  }
}

void Voice::HardRelease(std::uint32_t time, int ch, int n, int velocity) {
  sustained = false;
  // hardReleased stops AllocateVoice from hard-releasing the same voice again when the note
  // repeats.
  hardReleased = true;
  releaseTime = static_cast<std::int32_t>(time);
  if (noteSource) {
    noteSource->Post(noteSource->NewEvent(time, UET_VOICE_HARD_RELEASE, ch, n, VelocityPayload(velocity)));
  }
}

void Voice::SuspendVoice() {
  // Only a released voice that is still running is suspended. Setting releaseTime to 0 makes it
  // the earliest-released candidate, so AllocateVoice reuses suspended voices before voices that
  // are still fading.
  if (releaseTime == kHeld || suspended) return;
  for (ug_base* m : modules)
    if (m->flags & UGF_CLONE_PER_VOICE) m->Suspend();
  suspended = true;
  releaseTime = 0;
}

void Voice::ResumeVoice() {
  // Only per-voice clones are resumed, matching SuspendVoice; shared modules were never suspended.
  for (ug_base* m : modules)
    if (m->flags & UGF_CLONE_PER_VOICE) m->Resume();
  suspended = false;
}

void Voice::OpenVoice(PxAudioMaster* master) {
  // Every module gets its master and voice number before any module opens, so Open can rely on
  // them in any module.
  for (ug_base* m : modules) {
    m->AttachMaster(master);
    m->voice = number;
  }
  for (ug_base* m : modules) m->Open();
  suspended = false;
  open = true;
}

void Voice::CloseVoice() {
  // The open flag makes a second close do nothing.
  if (!open) return;
  for (ug_base* m : modules) m->Close();
  open = false;
}

// ---------------------------------------------------------------------------------------------
// VoiceList

int VoiceList::AllocateVoice(std::uint32_t time, int channel, int note, int velocity, int requested) {
  int chosen = -1;
  // Mono mode passes requested 0, so every note reuses voice 0. An index outside the list falls
  // back to 0 below.
  if (requested >= 0) {
    chosen = requested;
  } else if (!voices.empty() && voices[0]->note == 0) {
    chosen = 0;
  } else {
    int earliestReleased = -1;
    int oldest = -1;
    // The scan runs from the last voice to the first, so on equal times the higher index wins. A
    // held voice already playing this channel and note is hard-released first; that stamps
    // releaseTime with the current time, so it also becomes a released candidate in the same pass.
    for (int i = static_cast<int>(voices.size()) - 1; i >= 0; --i) {
      Voice* v = voices[static_cast<std::size_t>(i)];
      if (v->channel == channel && v->note == note && !v->hardReleased && v->releaseTime == Voice::kHeld)
        v->HardRelease(time, channel, note, 64);
      // For example, with voices released at 100 and 40 and a third still held, earliestReleased
      // ends on the voice released at 40.
      if (v->releaseTime < Voice::kHeld &&
          (earliestReleased < 0 || v->releaseTime < voices[static_cast<std::size_t>(earliestReleased)]->releaseTime))
        earliestReleased = i;
      if (oldest < 0 || v->startTime < voices[static_cast<std::size_t>(oldest)]->startTime) oldest = i;
    }
    // Below the polyphony limit a new voice is cloned and used. At the limit, the
    // earliest-released voice is stolen, or else the one started first, even if it is still held.
    if (static_cast<int>(voices.size()) < polyphony) {
      AddVoice();
      chosen = static_cast<int>(voices.size()) - 1;
    } else {
      chosen = earliestReleased >= 0 ? earliestReleased : oldest;
    }
  }
  // The list is never empty, because the constructor always makes voice 0.
  if (chosen < 0 || chosen >= static_cast<int>(voices.size())) chosen = 0;
  voices[static_cast<std::size_t>(chosen)]->NoteOn(time, channel, note, velocity);
  return chosen;
}

void VoiceList::ReleaseVoice(std::uint32_t time, int channel, int note, int velocity) {
  for (Voice* v : voices) {
    if (v->releaseTime != Voice::kHeld) continue;
    // A note of -1 or below releases every held voice whatever its channel. Each voice is released
    // with its own channel and note.
    if (note <= -1 || (v->channel == channel && v->note == note)) v->NoteOff(time, v->channel, v->note, velocity);
  }
}

void VoiceList::SustainVoice(std::uint32_t, int channel, int note) {
  // While the pedal is down, a note-off only marks matching held voices; ReleaseSustained sends
  // their NoteOff later.
  for (Voice* v : voices)
    if (v->channel == channel && v->note == note && v->releaseTime == Voice::kHeld) v->sustained = true;
}

void VoiceList::ReleaseSustained(std::uint32_t time, int channel) {
  for (Voice* v : voices)
    if (v->sustained && v->channel == channel) v->NoteOff(time, channel, v->note, 64);
}

// ---------------------------------------------------------------------------------------------
// ug_container

ug_container::ug_container() {
  // Voice 0 always exists and holds the prototypes. The default polyphony of 6 matches the
  // "Polyphony" default text in ListInterface.
  auto* v = new Voice();
  v->number = 0;
  voices.push_back(v);
  polyphony = 6;
  SetProcessFunction(&ug_base::SleepIfIdle);
}

ug_container::~ug_container() {
  // Modules go before the voice lists that name them; last made first.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) delete *it;
  owned.clear();
  // Voices only hold pointers to modules, so they are deleted after the modules they name.
  for (Voice* v : voices) delete v;
}

void ug_container::ListInterface(InterfaceList& l) {
  l.add(nullptr, DR_CONTAINER_IO, DT_AUDIO, "Spare", "0", "", IO_AUTODUPLICATE, "Connection to a module inside");
  l.add(&polyphony, DR_PARAMETER, DT_ENUM, "Polyphony", "6", "range 1,200", 0,
        "Limits the number of notes you can play at once. (Changes take effect next time you re-start the sound)");
  l.add(&midiAutomation, DR_PARAMETER, DT_BOOL, "MIDI Automation", "0", "", 0,
        "Enables Automation of incoming MIDI Controllers to Knobs. Requires 'MIDI Automator' module inside Container");
}

void ug_container::AppendModule(ug_base* m) {
  // The target voice comes from CurrentVoice. Callers set buildVoice around the call to choose it.
  // The owned list stays free of duplicates, so the destructor deletes each module once.
  Voice* v = CurrentVoice();
  v->modules.push_back(m);
  if (std::find(owned.begin(), owned.end(), m) == owned.end()) owned.push_back(m);
  m->voiceList = this;
  m->parentContainer = this;
  if (!m->master && master) m->AttachMaster(master);
  if (auto* ns = dynamic_cast<ug_notesource*>(m)) {
    // Each voice may have only one note source. A second one reports an error and blocks the
    // master instead of replacing the first.
    if (v->noteSource && v->noteSource != ns) {
      m->ReportError(
          "You have several 'MidiToCv', 'Soundfont Player', or 'Drum Trigger' modules together. Put each in it's own "
          "container.");
      if (master) master->Block();
    } else {
      v->noteSource = ns;
    }
  }
}

ug_base* ug_container::ParameterHolder() {
  // The holder is cached. It is either the first voice-0 module flagged UGF_HOLDER or a new
  // ug_io_mod, which is always put in voice 0 whatever voice is being built.
  if (holder_) return holder_;
  for (ug_base* m : voices[0]->modules)
    if (m->flags & UGF_HOLDER) return holder_ = m;
  auto* h = new ug_io_mod();
  h->AttachMaster(master);
  h->parentContainer = this;
  const int saved = buildVoice;
  buildVoice = 0;
  AppendModule(h);
  buildVoice = saved;
  h->SetupPlugBuffers();
  holder_ = h;
  return h;
}

UParameter* ug_container::CreateParameterFor(UPlug* input, const std::string& text) {
  // MIDI inputs get no parameter, so callers must accept a null return.
  if (input->dataType == DT_MIDI) return nullptr;
  ug_base* h = ParameterHolder();
  // The parameter becomes a plug of the holder, so it lives and is deleted with the holder's
  // plugs.
  auto* p = new UParameter(h, input->dataType, text);
  h->plugs.push_back(p);
  ConnectPlugs(p, input);
  return p;
}

ug_base* ug_container::CreateAdder(int dataType) {
  // Plugs are created before AppendModule and buffers set up after it. Callers use plug 1 as the
  // adder's input and plug 0 as its output.
  ug_base* a = dataType == DT_MIDI ? static_cast<ug_base*>(new ug_adder_midi()) : new ug_adder();
  a->AttachMaster(master);
  a->CreatePlugsFromDescriptors();
  a->parentContainer = this;
  AppendModule(a);
  a->SetupPlugBuffers();
  return a;
}

void ug_container::Open() {
  ug_base::Open();
  // The base opens first, then each voice in order; Close below undoes this in reverse order.
  for (Voice* v : voices) v->OpenVoice(master);
}

void ug_container::Close() {
  for (auto it = voices.rbegin(); it != voices.rend(); ++it) (*it)->CloseVoice();
  ug_base::Close();
}

Voice* ug_container::AddVoice() {
  auto* v = new Voice();
  // The voice number is its index in the list. buildVoice points AppendModule at the new voice
  // while the clones are added.
  v->number = static_cast<int>(voices.size());
  voices.push_back(v);
  std::vector<std::pair<ug_base*, ug_base*>> map;
  const int saved = buildVoice;
  buildVoice = v->number;
  for (ug_base* m : voices[0]->modules) {
    // Only voice-0 modules flagged per-voice are cloned, so SetupVoices must have flagged them
    // before any voice is added.
    if (!(m->flags & UGF_CLONE_PER_VOICE)) continue;
    ug_base* c = m->Clone();
    c->flags |= UGF_CLONE_PER_VOICE | UGF_IS_CLONE;
    // A note source's clone runs right after its prototype, still ahead of what they feed (orders
    // step by more than 1, see graph_order.cpp).
    if (dynamic_cast<ug_notesource*>(m)) c->sortOrder = m->sortOrder - 1;
    map.emplace_back(m, c);
    AppendModule(c);
  }
  buildVoice = saved;
  // Wiring waits until every clone exists, so ConnectLike can map each prototype's neighbours to
  // their clones through the map.
  for (auto& [proto, clone] : map) clone->ConnectLike(proto, map);
  // A voice added while playing (from AllocateVoice) opens at once; during building it is opened
  // later by Open.
  if (voices[0]->open) v->OpenVoice(master);
  return v;
}

ug_base* ug_container::Clone() {
  // A container cloned per voice clones its own contents the same way.
  auto* c = static_cast<ug_container*>(ug_base::Clone());
  c->polyphony = polyphony;
  c->midiAutomation = midiAutomation;
  std::vector<std::pair<ug_base*, ug_base*>> map;
  // Every prototype: a drum trigger's container keeps some in voices of their own.
  std::vector<ug_base*> prototypes;
  for (Voice* v : voices)
    for (ug_base* m : v->modules)
      if (!(m->flags & UGF_IS_CLONE)) prototypes.push_back(m);
  for (ug_base* m : prototypes) {
    ug_base* mc = m->Clone();
    mc->parentContainer = c;
    map.emplace_back(m, mc);
    c->AppendModule(mc);
  }
  // As in AddVoice, wiring happens only after all copies are in the map.
  for (auto& [proto, clone] : map) clone->ConnectLike(proto, map);
  return c;
}

void ug_container::ConnectLike(ug_base* prototype, std::vector<std::pair<ug_base*, ug_base*>>& cloneMap) {
  // The container's own plugs are passed through at build time; nothing is wired to them.
}

namespace {

using ModuleSet = std::unordered_set<ug_base*>;

// Marks the modules downstream of the note source polyphonic, and every input they feed.
void MarkPolyphonicDownstream(ug_notesource* ns, const ModuleSet& members) {
  // This is a depth-first walk along outgoing wires. Each destination plug gets PF_POLYPHONIC even
  // when its owner is outside the container or monophonic-only. Only member modules that are not
  // yet polyphonic are walked into, so each module is visited once and cycles end.
  std::vector<ug_base*> work{ns};
  ns->flags |= UGF_POLYPHONIC;
  while (!work.empty()) {
    ug_base* m = work.back();
    work.pop_back();
    for (UPlug* p : m->plugs) {
      if (p->direction != DR_OUT) continue;
      for (UConnection* c : p->connections) {
        UPlug* d = c->destination;
        d->flags |= PF_POLYPHONIC;
        ug_base* dm = d->owner;
        if (!members.count(dm) || (dm->flags & (UGF_POLYPHONIC | UGF_MONOPHONIC_ONLY))) continue;
        dm->flags |= UGF_POLYPHONIC;
        work.push_back(dm);
      }
    }
  }
}

// Marks the polyphonic modules upstream of m as feeding a polyphonic consumer.
void MarkPolyphonicSources(ug_base* m, const ModuleSet& members) {
  for (UPlug* p : m->plugs) {
    if (p->direction == DR_OUT) continue;
    for (UConnection* c : p->connections) {
      ug_base* s = c->source->owner;
      // Recursion climbs only through polyphonic members. The UGF_FEEDS_POLYPHONIC test stops a
      // module from being visited twice.
      if (!members.count(s) || !(s->flags & UGF_POLYPHONIC) || (s->flags & UGF_FEEDS_POLYPHONIC)) continue;
      s->flags |= UGF_FEEDS_POLYPHONIC;
      MarkPolyphonicSources(s, members);
    }
  }
}

// Marks every polyphonic consumer and, through polyphonic modules only, what feeds it.
void MarkVoicePaths(ug_notesource* ns, const std::vector<ug_base*>& modules, const ModuleSet& members) {
  for (ug_base* m : modules) {
    // A voice path starts at a polyphonic module that takes polyphonic input and runs back towards
    // the note source.
    if (m->HasPolyphonicInput() && (m->flags & UGF_POLYPHONIC)) {
      m->flags |= UGF_FEEDS_POLYPHONIC;
      MarkPolyphonicSources(m, members);
    }
  }
  // The note source is a voice path of its own: its outputs carry one voice each even when nothing
  // downstream takes polyphony (gate or pitch wired straight out of the container). Left shared, the
  // notes given to voices other than 0 would be lost.
  ns->flags |= UGF_FEEDS_POLYPHONIC;
}

// A module on a voice path is cloned for every voice.
void MarkClonedPerVoice(const std::vector<ug_base*>& modules) {
  // A module needs both flags: it is reached from the note source and it lies on a path into a
  // polyphonic consumer.
  for (ug_base* m : modules)
    if ((m->flags & UGF_POLYPHONIC) && (m->flags & UGF_FEEDS_POLYPHONIC)) m->flags |= UGF_CLONE_PER_VOICE;
}

bool IsCloned(const ug_base* m) { return (m->flags & UGF_CLONE_PER_VOICE) != 0; }

}  // namespace

void ug_container::SetupVoices() {
  Voice* v0 = voices[0];
  ug_notesource* ns = v0->noteSource;
  // A container without a note source keeps its single shared voice.
  if (!ns) return;
  const ModuleSet members(v0->modules.begin(), v0->modules.end());
  MarkPolyphonicDownstream(ns, members);
  // A source that is not polyphonic, such as a drum trigger, splits modules across fixed voices
  // instead of cloning them.
  if (!ns->IsPolyphonicSource()) {
    LayOutDrumVoices(ns);
    return;
  }
  MarkVoicePaths(ns, v0->modules, members);
  MarkClonedPerVoice(v0->modules);
  if (!IsCloned(ns)) return;
  // The modules as they are before adders and the monitor join them.
  const std::vector<ug_base*> prototypes(v0->modules.begin(), v0->modules.end());
  SumVoicesIntoSharedInputs(prototypes);
  MonitorVoicesIntoShared(prototypes);
}

void ug_container::LayOutDrumVoices(ug_notesource* ns) {
  constexpr int kShared = -1;
  Voice* v0 = voices[0];
  const ModuleSet members(v0->modules.begin(), v0->modules.end());
  // The drum (output number) each module is reached from; kShared when several reach it.
  std::unordered_map<ug_base*, int> drumOf;
  // drum counts only audio outputs, so the third audio output is drum 2 even if other outputs come
  // between.
  int drum = 0;
  for (UPlug* out : ns->plugs) {
    if (out->direction != DR_OUT || out->dataType != DT_AUDIO) continue;
    std::vector<ug_base*> work;
    ModuleSet seen;
    for (UConnection* c : out->connections) work.push_back(c->destination->owner);
    while (!work.empty()) {
      ug_base* m = work.back();
      work.pop_back();
      // seen is reset for each output, so a module reached from two outputs is recorded twice and
      // becomes kShared. The note source itself and monophonic-only modules are skipped.
      if (m == ns || !members.count(m) || (m->flags & UGF_MONOPHONIC_ONLY) || !seen.insert(m).second) continue;
      auto [at, fresh] = drumOf.emplace(m, drum);
      if (!fresh && at->second != drum) at->second = kShared;
      for (UPlug* p : m->plugs) {
        if (p->direction != DR_OUT) continue;
        for (UConnection* c : p->connections) work.push_back(c->destination->owner);
      }
    }
    ++drum;
  }
  std::vector<ug_base*> stay;
  for (ug_base* m : v0->modules) {
    auto at = drumOf.find(m);
    const int d = at == drumOf.end() ? 0 : at->second;
    // Modules on drum 0, shared modules and unreached modules stay in voice 0. For example, if
    // output 0 reaches A, output 2 reaches B and both reach C, then A and C stay, voices 1 and 2
    // are created, and B moves to voice 2.
    if (d <= 0) {
      stay.push_back(m);
      continue;
    }
    while (static_cast<int>(voices.size()) <= d) {
      auto* v = new Voice();
      v->number = static_cast<int>(voices.size());
      // Each drum voice gets its own number as its note, and the same note source.
      v->note = static_cast<short>(v->number);
      v->noteSource = ns;
      voices.push_back(v);
    }
    voices[static_cast<std::size_t>(d)]->modules.push_back(m);
  }
  v0->modules = std::move(stay);
}

void ug_container::SumVoicesIntoSharedInputs(const std::vector<ug_base*>& prototypes) {
  // Wires from cloned outputs into single inputs of shared modules go through an adder.
  for (ug_base* m : prototypes) {
    if (!IsCloned(m)) continue;
    for (UPlug* p : m->plugs) {
      if (p->direction != DR_OUT) continue;
      // The connections are copied because Disconnect removes entries from p->connections during
      // the loop.
      std::vector<UConnection*> conns = p->connections;
      for (UConnection* c : conns) {
        UPlug* d = c->destination;
        // Cloned destinations and multi-input plugs keep direct wires; only audio and MIDI single
        // inputs get an adder.
        if (IsCloned(d->owner) || (d->flags & PF_MULTI_INPUT)) continue;
        if (d->dataType != DT_AUDIO && d->dataType != DT_MIDI) continue;
        Disconnect(c);
        ug_base* adder = CreateAdder(d->dataType);
        // The adder is a single shared module that the voices sum into, so it is never cloned or
        // walked as polyphonic.
        adder->flags |= UGF_MONOPHONIC_ONLY;
        adder->sortOrder = -1;
        ConnectPlugs(p, adder->GetPlug(1));
        ConnectPlugs(adder->GetPlug(0), d);
      }
    }
  }
}

void ug_container::MonitorVoicesIntoShared(const std::vector<ug_base*>& prototypes) {
  // One voice monitor watches every voice's audio into shared modules.
  for (ug_base* m : prototypes) {
    if (!IsCloned(m)) continue;
    for (UPlug* p : m->plugs) {
      if (p->direction != DR_OUT || p->dataType != DT_AUDIO) continue;
      bool intoShared = false;
      for (UConnection* c : p->connections)
        if (!IsCloned(c->destination->owner) && c->destination->owner != monitor_) intoShared = true;
      if (!intoShared) continue;
      // The monitor is made once, in voice 0. Its flags make AddVoice clone it and ConnectLike
      // rewire it, so each voice has its own monitor on the same plug 1.
      if (!monitor_) {
        monitor_ = new ug_voice_monitor();
        monitor_->AttachMaster(master);
        monitor_->CreatePlugsFromDescriptors();
        monitor_->parentContainer = this;
        const int saved = buildVoice;
        buildVoice = 0;
        AppendModule(monitor_);
        buildVoice = saved;
        monitor_->SetupPlugBuffers();
        monitor_->flags |= UGF_CLONE_PER_VOICE | UGF_POLYPHONIC | UGF_FEEDS_POLYPHONIC;
      }
      ConnectPlugs(p, monitor_->GetPlug(1));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// ug_io_mod

ug_io_mod::ug_io_mod() {
  flags |= UGF_HOLDER | UGF_MONOPHONIC_ONLY;
  SetProcessFunction(&ug_base::SleepIfIdle);
}

void ug_io_mod::ListInterface(InterfaceList& l) {
  l.add(nullptr, DR_CONTAINER_IO, DT_AUDIO, "Spare", "0", "", IO_AUTODUPLICATE, "Connection to a module inside");
}

void ug_io_mod::Open() {
  ug_base::Open();
  // SleepIfIdle is set again after ug_base::Open, so the holder stays on it once opened.
  SetProcessFunction(&ug_base::SleepIfIdle);
}

// ---------------------------------------------------------------------------------------------
// ug_notesource

ug_notesource::ug_notesource() { SetProcessFunction(&ug_notesource::DefaultProcess); }

ug_notesource::~ug_notesource() {
  // Only the instance that allocated the array frees it; clones hold the same pointer.
  if (ownsChannels_) delete[] channels;
}

void ug_notesource::ListInterface(InterfaceList& l) {
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "0", "", 0, "");
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "0", "All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
        IO_AUTO_SET | IO_UNREAD, "MIDI Channel");
}

ug_base* ug_notesource::Clone() {
  auto* c = static_cast<ug_notesource*>(ug_base::Clone());
  c->channels = channels;  // shared with the prototype
  c->mono = mono;
  c->retrigger = retrigger;
  return c;
}

void ug_notesource::Open() {
  // Sixteen per-channel entries are allocated once, by the prototype. Existing clones get the
  // pointer through the NextClone chain, and later clones get it through Clone.
  if (IsPrimaryInstance() && !channels) {
    channels = new ChannelBend[16];
    ownsChannels_ = true;
    for (ug_base* c = NextClone(); c; c = c->NextClone()) static_cast<ug_notesource*>(c)->channels = channels;
  }
  ug_base::Open();
}

void ug_notesource::Suspend() {
  // The prototype reads the MIDI of every voice: suspending it with voice 0 would lose notes.
  // Its own voice outputs settle and sleep like any module's.
  if (IsPrimaryInstance()) return;
  ug_base::Suspend();
}

void ug_notesource::RunBlock(int n) {
  // Only the prototype reads MIDI in. Clones get their notes as voice events posted by Voice.
  if (IsPrimaryInstance()) QueueMidiEvents(midiIn, channel, 0);
  ug_base::RunBlock(n);
}

void ug_notesource::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  // A new channel on the prototype releases every voice.
  if (IsPrimaryInstance() && (flags & UGF_OPEN) && c->destination == GetPlug(1) && channel != lastChannel) {
    if (lastChannel != -2 && voiceList) voiceList->ReleaseVoice(time, -1, -1, 64);
    lastChannel = channel;
    OnChannelChanged();
  }
}

void ug_notesource::OnVoiceNoteOn(int ch, int note, int velocity) {
  currentChannel = static_cast<short>(ch);
  currentNote = static_cast<short>(note);
}

void ug_notesource::OnVoiceHardRelease(int ch, int note, int velocity) {
  for (ug_base* env : envelopes)
    env->Post(env->NewEvent(clock, UET_VOICE_HARD_RELEASE, ch, note, VelocityPayload(velocity)));
}

void ug_notesource::OnMidi(std::uint32_t time, std::int32_t msg) {
  const int status = midiStatus(msg);
  // System messages (status 0xF0 and above) are ignored.
  if (status >= 0xF0) return;
  const int kind = status & 0xF0;
  const int ch = status & 0x0F;
  const int d1 = midiData1(msg);
  int d2 = midiData2(msg);
  switch (kind) {
    case 0x90:
      if (d2 > 0) {
        // A note-on with velocity 0 falls through and acts as a note-off.
        voiceList->AllocateVoice(time, ch, d1, d2, mono ? 0 : -1);
        break;
      }
      [[fallthrough]];
    case 0x80:
      if (sustainPedal)
        voiceList->SustainVoice(time, ch, d1);
      else
        voiceList->ReleaseVoice(time, ch, d1, d2);
      break;
    case 0xB0:
      switch (d1) {
        case 0:
          // On channel index 9 a bank value of 0 is passed on as 128.
          if (ch == 9 && d2 == 0) d2 = 128;
          OnBankSelect(ch, d2);
          break;
        case 6:
        case 38:
          // Data entry applies only after CC 101 or 100 chose an rpn; CC 98 and 99 reset it to -1.
          // CC 6 sets the high 7 bits and CC 38 the low ones. For example, high 2 and low 0 give
          // 256, so the range becomes 2.0.
          if (rpn == -1) break;
          if (d1 == 6)
            dataEntry = static_cast<short>((dataEntry & 0x7F) | (d2 << 7));
          else
            dataEntry = static_cast<short>((dataEntry & ~0x7F) | d2);
          if (channels) channels[ch].range = dataEntry / 128.f;
          break;
        case 64:
        case 69:
          // CC 64 and CC 69 both work as the sustain pedal, with values above 63 counting as down.
          // Lifting the pedal releases that channel's sustained voices.
          if (d2 > 63) {
            sustainPedal = true;
          } else if (sustainPedal) {
            sustainPedal = false;
            voiceList->ReleaseSustained(time, ch);
          }
          break;
        case 98:
        case 99: rpn = -1; break;
        case 100: rpn = static_cast<short>(((rpn < 0 ? 0 : rpn) & ~0x7F) | d2); break;
        case 101: rpn = static_cast<short>(((rpn < 0 ? 0 : rpn) & 0x7F) | (d2 << 7)); break;
        case 120:
        // A note of -1 makes ReleaseVoice release every held voice, not just those on ch.
        case 123: voiceList->ReleaseVoice(time, ch, -1, 64); break;
        default: break;
      }
      break;
    case 0xC0:
      // The program change goes to the prototype and to every clone.
      for (ug_base* c = this; c; c = c->NextClone()) c->OnPatchChange(ch, d1);
      break;
    case 0xD0:
      for (ug_base* c = this; c; c = c->NextClone()) {
        auto* v = static_cast<ug_notesource*>(c);
        if (v->currentChannel != ch) continue;
        v->Post(v->NewEvent(time, UET_CHANNEL_PRESSURE, d1));
      }
      break;
    case 0xE0: {
      // The 14-bit value is centred on zero: d1 0 and d2 64 give 0, both 0 give -8192, and both
      // 127 give 8191. The channel keeps the value divided by 8192. Only clones whose current note
      // is on this channel get the raw value.
      const int bend = d1 + 128 * d2 - 8192;
      if (channels) channels[ch].bend = bend / 8192.f;
      for (ug_base* c = this; c; c = c->NextClone()) {
        auto* v = static_cast<ug_notesource*>(c);
        if (v->currentChannel != ch) continue;
        v->Post(v->NewEvent(time, UET_PITCH_BEND, bend));
      }
      break;
    }
    default: break;
  }
}

void ug_notesource::HandleEvent(ug_event* e) {
  // The velocity is unpacked from the payload that VelocityPayload packed.
  const int velocity = static_cast<int>(reinterpret_cast<intptr_t>(e->payload));
  switch (e->type) {
    case UET_MIDI: OnMidi(e->time, e->value1); break;
    case UET_VOICE_NOTE_ON: OnVoiceNoteOn(e->value1, e->value2, velocity); break;
    case UET_VOICE_NOTE_OFF: OnVoiceNoteOff(e->value1, e->value2, velocity); break;
    case UET_VOICE_HARD_RELEASE: OnVoiceHardRelease(e->value1, e->value2, velocity); break;
    case UET_PITCH_BEND: OnPitchBend(e->value1 / 8192.f); break;
    case UET_CHANNEL_PRESSURE: OnAftertouch(e->value1 / 127.f); break;
    case UET_GLIDE: {
      float from, to;
      // A glide carries two floats, bit for bit, in the two 32-bit event values.
      std::memcpy(&from, &e->value1, 4);
      std::memcpy(&to, &e->value2, 4);
      OnGlide(from, to);
      break;
    }
    case UET_SUSPEND:
      // The voice monitor posts this with the Voice as payload, so the voice is suspended at the
      // event's time on the note source's clock.
      if (e->payload) static_cast<Voice*>(e->payload)->SuspendVoice();
      break;
    default: ug_base::HandleEvent(e);
  }
}

// ---------------------------------------------------------------------------------------------
// ug_voice_monitor

void ug_voice_monitor::ListInterface(InterfaceList& l) {
  l.add(nullptr, DR_OUT, DT_AUDIO, "Out", "0", "", 0, "");
  l.add(&in, DR_IN, DT_AUDIO, "In", "0", "", IO_MULTI_INPUT | IO_NO_POLYPHONY, "");
}

void ug_voice_monitor::Open() {
  ug_base::Open();
  // The monitor does no processing of its own. It starts busy and checks its inputs 4 ticks later.
  SetProcessFunction(&ug_base::ProcessNothing);
  busy = true;
  countdown = SubBlockSize();
  RunFunctionAt(clock + 4, &ug_voice_monitor::Recheck);
}

void ug_voice_monitor::Resume() {
  ug_base::Resume();
  busy = true;
  RunFunctionAt(clock + 4, &ug_voice_monitor::Recheck);
}

void ug_voice_monitor::Recheck() {
  countdown = SubBlockSize();
  busy = false;
  // The monitor stays busy while any watched voice output is running; each check restarts the
  // countdown.
  for (auto& e : in.entries)
    if (e.state == ST_RUN) busy = true;
}

void ug_voice_monitor::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  // The state is stored per source, then the countdown and busy flag are worked out again.
  if (auto* e = in.find(c->source)) e->state = state;
  Recheck();
}

void ug_voice_monitor::RunBlock(int n) {
  ug_base::RunBlock(n);
  if (busy) return;
  // Once no input is running, a whole sub-block must pass before the voice is looked at.
  countdown -= n;
  if (countdown >= 0) return;
  // Voice set-up gives every monitor its voice list and, on opening, its voice.
  assert(voiceList && voice >= 0 && voice < static_cast<int>(voiceList->voices.size()));
  if (!voiceList || voice < 0 || voice >= static_cast<int>(voiceList->voices.size())) return;
  Voice* v = voiceList->voices[static_cast<std::size_t>(voice)];
  if (v->suspended || v->releaseTime == Voice::kHeld) return;
  // The voice must have been released more than 30 clock ticks earlier. The suspend request goes
  // to the note source rather than being done here.
  if (static_cast<std::int64_t>(clock) - v->releaseTime > 30 && v->noteSource) {
    v->noteSource->Post(v->noteSource->NewEvent(clock, UET_SUSPEND, 0, 0, v));
    busy = true;  // one request; the voice's modules (this one too) are suspended when it is handled
  }
}

}  // namespace px
