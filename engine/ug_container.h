// Runtime containers: the voice list, voices, the parameter holder ("IO Mod") and the note-source
// base from which "Midi to CV" and the sample players derive.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ug_base.h"

namespace px {

class ug_notesource;
class ug_midi_automator;

// One voice: its modules (voice 0 holds every module of the container) and its note state.
class Voice {
 public:
  static constexpr std::int32_t kHeld = 0x7FFFFFFF;

  void NoteOn(std::uint32_t time, int channel, int note, int velocity);
  void NoteOff(std::uint32_t time, int channel, int note, int velocity);
  void HardRelease(std::uint32_t time, int channel, int note, int velocity);
  void SuspendVoice();
  void ResumeVoice();
  void OpenVoice(PxAudioMaster* master);
  void CloseVoice();

  std::vector<ug_base*> modules;
  ug_notesource* noteSource = nullptr;
  std::int32_t releaseTime = 0;
  std::int32_t startTime = 0;
  short channel = 0;
  short note = 0;
  bool hardReleased = false;
  int number = 0;
  bool suspended = false;
  bool open = false;
  bool sustained = false;
};

class VoiceList {
 public:
  int AllocateVoice(std::uint32_t time, int channel, int note, int velocity, int requested);
  void ReleaseVoice(std::uint32_t time, int channel, int note, int velocity);
  void SustainVoice(std::uint32_t time, int channel, int note);
  void ReleaseSustained(std::uint32_t time, int channel);
  virtual Voice* AddVoice() = 0;
  virtual ~VoiceList() = default;

  std::vector<Voice*> voices;
  short polyphony = 6;
};

// A container: runs its contents once per voice. The container itself does no processing.
class ug_container : public ug_base, public VoiceList {
 public:
  ug_container();
  ~ug_container() override;
  PX_UG_CREATE(ug_container)

  void ListInterface(InterfaceList& list) override;
  void Open() override;
  void Close() override;
  ug_base* Clone() override;
  void ConnectLike(ug_base* prototype, std::vector<std::pair<ug_base*, ug_base*>>& cloneMap) override;
  Voice* AddVoice() override;

  // Appends a module to the current voice list, adopting it (the container owns its modules).
  void AppendModule(ug_base* m);
  // The module that holds this container's constant sources, made on first need.
  ug_base* ParameterHolder();
  // Feeds an unwired input from a new constant source parsed from text.
  UParameter* CreateParameterFor(UPlug* input, const std::string& text);
  // A "Float Adder" (audio) or "MIDI Adder2" (MIDI) appended to this container.
  ug_base* CreateAdder(int dataType);
  // Polyphony analysis, automatic voice adders and monitors, and voices 1..n-1.
  void SetupVoices();
  // Every module in every voice, nested containers' contents excluded.
  template <class F>
  void ForEachModule(F f) {
    for (Voice* v : voices)
      for (ug_base* m : v->modules) f(m);
  }

  Voice* CurrentVoice() { return voices[static_cast<std::size_t>(buildVoice)]; }

  // Controller number -> control modules answering it (controllers 99 and 101 share list 9).
  std::vector<ug_base*> controllerLists[128];
  bool midiAutomation = false;
  ug_base* automator = nullptr;  // the MIDI automation pair, when the container holds one
  ug_base* automatorOut = nullptr;
  // When the pair came from a container flattened into this one: that container's runtime, whose
  // "MIDI Automation" setting governs the pair (else this container's own does).
  ug_container* automationSwitch = nullptr;
  // Set (user-interface side) when a control module in this container or one inside it has a load
  // request waiting; the block start looks only into marked containers.
  std::atomic<bool> loadRequested{false};
  int buildVoice = 0;
  std::vector<ug_base*> owned;  // every module made for this container (freed with it)

 private:
  // The phases of SetupVoices that add modules: adders where voices meet a single input of a shared
  // module, then the voice monitor.
  void SumVoicesIntoSharedInputs(const std::vector<ug_base*>& prototypes);
  void MonitorVoicesIntoShared(const std::vector<ug_base*>& prototypes);
  // A note source that is no pool of voices (the drum trigger): what only its k-th audio output
  // reaches moves into voice k, made for it with note k and that note source.
  void LayOutDrumVoices(ug_notesource* ns);

  ug_base* holder_ = nullptr;
  ug_base* monitor_ = nullptr;
};

// The container's "IO Mod": a holder of constant sources and the inside end of container plugs.
class ug_io_mod : public ug_base {
 public:
  ug_io_mod();
  PX_UG_CREATE(ug_io_mod)
  void ListInterface(InterfaceList& list) override;
  void Open() override;
};

// Per-channel bend state shared by a note source and its clones.
struct ChannelBend {
  float bend = 0.f;
  float range = 2.f;
};

// Base of modules that read MIDI notes and drive voices.
class ug_notesource : public ug_base {
 public:
  ug_notesource();
  ~ug_notesource() override;
  PX_UG_CREATE(ug_notesource)

  void ListInterface(InterfaceList& list) override;
  void RunBlock(int n) override;
  void HandleEvent(ug_event* e) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  ug_base* Clone() override;
  void Suspend() override;

  // ---- operations after those of ug_base ----
  virtual bool IsPolyphonicSource() { return true; }
  virtual void ProcessVoice(int offset, int n) {}
  virtual void Unused() {}  // keeps the slot order; nothing calls it
  virtual void OnChannelChanged() {}
  virtual void OnBankSelect(int channel, int value) {}
  virtual void OnVoiceNoteOff(int channel, int note, int velocity) {}
  virtual void OnVoiceHardRelease(int channel, int note, int velocity);
  virtual void OnVoiceNoteOn(int channel, int note, int velocity);
  virtual void OnMidi(std::uint32_t time, std::int32_t message);
  virtual void OnAftertouch(float value) {}
  virtual void OnPitchBend(float value) {}
  // Voice events 7..12 handled on each voice's note source.
  virtual void OnGlide(float from, float to) {}

  void RegisterEnvelope(ug_base* env) { envelopes.push_back(env); }
  void DefaultProcess(int offset, int n) { ProcessVoice(offset, n); }

  midi_input midiIn;
  short channel = 0;
  ChannelBend* channels = nullptr;  // 16 entries, owned by the prototype
  bool mono = false;
  bool retrigger = true;
  std::vector<ug_base*> envelopes;
  bool sustainPedal = false;
  short rpn = 0;
  short dataEntry = 0;
  short currentChannel = 0;
  short currentNote = 0;
  short lastChannel = -2;

 protected:
  bool ownsChannels_ = false;
};

// Watches one voice's outputs into shared modules and suspends the voice once they are quiet.
class ug_voice_monitor : public ug_base {
 public:
  PX_UG_CREATE(ug_voice_monitor)
  void ListInterface(InterfaceList& list) override;
  void Open() override;
  void RunBlock(int n) override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void Resume() override;
  void Recheck();

  InputArray_Float in;
  int countdown = 0;
  bool busy = true;
};

}  // namespace px
