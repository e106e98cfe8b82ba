// Pattern sequencers ("Step Sequencer", "Drum Sequencer") that play stored patterns as MIDI notes, and
// the "Drum Trigger" note source that gives each drum output its own gate and voice.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/sequencer_link.h"
#include "engine/ug_container.h"
#include "modules/control_sources.h"
#include "modules/ramped_output.h"

namespace px {

// Where a sequencer's messages go.
class SequencerOutput {
 public:
  virtual ~SequencerOutput() = default;
  virtual void Send(std::int32_t word) = 0;
};

// The playing side of a pattern sequencer, apart from timing: two cached bars, two players (a bar's
// trailing note-off may sound after the next bar started), the song position, the transposition and
// the notes it left sounding. Ticks come from the module (its own clock or MIDI clock).
class SequencerCore {
 public:
  static constexpr int kNotSounding = 9999;  // transposition table: no note-on pending
  static constexpr int kBeatOn = 100;
  static constexpr int kTicksPerBeatCycle = 48;
  static constexpr int kBeatOffTick = 12;

  // Clears the players, counters and transposition and selects the first bar of `d`.
  void Start(const SequencerPatterns& d);
  // Newer patterns or tempo: the bar after the current one is rebuilt from them.
  void Update(const SequencerPatterns& d);
  // One tick: the clock message, every record due, the beat indicator, and the next bar when this
  // one has run its length. True when the beat indicator changed.
  bool Tick(SequencerOutput& out);
  // A note-off (velocity 0) for every note still sounding, transposed as it started.
  void AllNotesOff(SequencerOutput& out);
  // The playing bar from its start, tick 0 (MIDI start); the other player is dropped.
  void RestartBar();
  // Semitones added to the notes that start from now on.
  void SetTransposition(int semitones) { transposition_ = semitones; }
  // The output channel (status nibble) of every channel message.
  void SetChannel(int channel) { channel_ = channel & 0x0F; }

  int Beat() const { return beat_; }
  int TickCount() const { return tickCount_; }
  int PlayingPattern() const { return bars_[current_].pattern; }
  int SongPosition() const { return songCounter_; }
  const MidiBar& PlayingBar() const { return bars_[current_]; }
  bool Sounding(int note) const { return note >= 0 && note < 128 && pending_[note] != kNotSounding; }

 private:
  struct Player {
    const MidiBar* bar = nullptr;
    int next = 0;
    int elapsed = 0;  // ticks since the last record sent
    bool HasRecords() const { return bar && next < bar->Size(); }
  };

  void SelectNextBar(SequencerOutput* out);
  void Play(Player& p, SequencerOutput& out);
  // Ends what a player still holds before it is reused (only a zero-length bar leaves any).
  void Flush(Player& p, SequencerOutput* out);
  void Send(std::int32_t word, SequencerOutput& out);

  const SequencerPatterns* data_ = nullptr;
  MidiBar bars_[2];
  int current_ = 0;  // the cached bar selected last
  Player players_[2];
  int active_ = 0;
  int tickCount_ = 0;
  int songCounter_ = 0;
  bool songEnded_ = false;
  bool rebuild_ = false;
  int transposition_ = 0;
  int channel_ = 0;
  int beat_ = 0;
  int pending_[128];  // per untransposed note: the transposition its note-on used
};

// "Step Sequencer" and "Drum Sequencer": a control module that plays the bars its document's
// patterns make, at 24 ticks per quarter note, on its own clock ("Sync" = "Internal") or on the MIDI
// clock of "MIDI In" (start, continue and stop included). A note-on on "MIDI In" transposes the notes
// that follow by its distance from note 60.
class ug_step_sequencer : public ug_control, public SequencerLink, private SequencerOutput {
 public:
  enum { kChannel, kMidiIn, kIgnoreProgramChange, kMidiOut, kSync };
  enum SyncMode : short { kSyncInternal = 0, kSyncMidiIn = 1 };
  static constexpr double kMinTempo = 1.0;
  static constexpr double kMaxTempo = 300.0;

  PX_UG_CREATE(ug_step_sequencer)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void RunBlock(int n) override;
  void HandleEvent(ug_event* e) override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void BindShare(SequencerShare* s) override { share = s; }

  // Samples per tick at a tempo: sample rate / (0.4 x BPM), BPM clamped to 1..300.
  static double SamplesPerTick(double sampleRate, float bpm);
  double SamplesPerTick() const { return samplesPerTick_; }
  const SequencerCore& Core() const { return core_; }

  short channel = 0;  // output channel; -1 counts as 0
  midi_input midiIn;
  UMidiBuffer midiOut;
  short sync = kSyncInternal;
  SequencerShare* share = nullptr;

 private:
  void Send(std::int32_t word) override { midiOut.push(clock, word); }
  void InternalTick();
  void StartInternalClock(std::uint32_t time);
  void RunTick();
  void OnMidiIn(std::int32_t word);
  void TakeNewest();
  const SequencerPatterns& Patterns() const;

  SequencerCore core_;
  double samplesPerTick_ = 0.0;
  double remainder_ = 0.0;  // the fraction of a sample the tick timer carries
  bool internalRunning_ = false;
  std::uint32_t nextTick_ = 0;
  bool midiClockRunning_ = false;
};

// "Drum Trigger": a note source whose outputs are drum gates, not a pool of voices. Output k follows
// the note of drum k of the drum table ("Kick" 35, "Elec Snare" 38, ...): a note-on raises it to
// velocity / 127 (10 V at 127), its note-off lowers it to 0; a note-on while the gate is up drops it
// and raises it again 3 samples later, so envelopes see the new strike. Outputs past the sixteenth
// follow no note. Graph building moves what only one drum output reaches into that drum's voice.
class ug_drum_trigger : public ug_notesource {
 public:
  static constexpr int kRetriggerGap = 3;
  static constexpr int UET_DRUM_RISE = 16;  // module event: value1 the drum whose gate rises again

  PX_UG_CREATE(ug_drum_trigger)
  void ListInterface(InterfaceList& l) override;
  bool IsPolyphonicSource() override { return false; }
  void Open() override;
  void HandleEvent(ug_event* e) override;
  void OnMidi(std::uint32_t time, std::int32_t message) override;
  void OnChannelChanged() override;
  void ProcessGates(int offset, int n);

  int DrumCount() const { return static_cast<int>(gates_.size()); }
  float GateLevel(int drum) const { return gates_[static_cast<std::size_t>(drum)].Level(); }

 private:
  // The drum output a note plays, or -1.
  int DrumOfNote(int note) const;
  void SetGate(int drum, float level);

  std::vector<RampedOutput> gates_;   // one per drum output, made at Open
  std::vector<float> pendingRise_;    // per drum: the level a retrigger rises to, or kNoRise
  static constexpr float kNoRise = -1.f;
};

}  // namespace px
