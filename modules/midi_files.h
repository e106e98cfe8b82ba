// Standard MIDI Files: the "MIDI Player" plays one from the data folder, the "MIDI Recorder" writes
// what reaches it into one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ug_base.h"
#include "formats/midi_file.h"
#include "modules/file_writer.h"

namespace px {

// "MIDI Player": plays every track of a MIDI file on "MIDI Out", with clock, start and stop.
//
// The file is read and merged by tick when the module opens; playing walks that list. Time runs in
// 24ths of a tick, so that MIDI clocks (24 per quarter note) fall on exact positions for every
// division, and each step's sample is computed from the tempo map exactly (no rounding carried from
// step to step): every event sounds at the sample its tick has in the file's tempo map.
class ug_midi_player : public ug_base {
 public:
  PX_UG_CREATE(ug_midi_player)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void FirstStep();
  void Step();
  void BlockEngine();

  // Microseconds per quarter note for a tempo in beats per minute (limited to 10 ... 300).
  static std::uint32_t MicrosPerQuarter(double bpm);
  // The sample (counted from the pass's start) of a position in 24ths of a tick.
  std::int64_t SampleAt(std::uint64_t sub) const;

  std::string fileName;
  float* tempo = nullptr;
  UMidiBuffer midiOut;
  bool ignoreTempo = false;
  bool loop = false;

 private:
  // One event of the merged list: a channel message, or a tempo change (tempo non-zero).
  struct Event {
    std::uint64_t sub;
    std::int32_t word;
    std::uint32_t tempo;
  };
  void SetRate(std::uint64_t sub, std::uint64_t rate);
  unsigned __int128 Numerator(std::uint64_t sub) const;
  void Rewind(bool clockSentNow);
  void Send(std::int32_t word);

  std::vector<Event> events_;
  bool loaded_ = false;
  bool smpte_ = false;
  std::uint64_t endSub_ = 0;
  std::uint64_t clockStep_ = 24;
  // The tempo map of the current pass: time of a position = (segNum_ + (sub - segSub_) * segRate_) / denom_
  // seconds.
  std::uint64_t denom_ = 1;
  unsigned __int128 segNum_ = 0;
  std::uint64_t segSub_ = 0;
  std::uint64_t segRate_ = 1;
  std::uint64_t openingRate_ = 1;
  std::uint32_t base_ = 0;  // the engine clock at which the pass started
  std::uint64_t cur_ = 0;   // position of the step that runs next
  std::uint64_t nextClock_ = 0;
  std::size_t next_ = 0;
  bool sent_ = false;
};

// "MIDI Recorder": writes the messages of one channel (or all) into a single-track MIDI file, one tick
// per millisecond; a writer thread does the writing.
class ug_midi_recorder : public ug_base {
 public:
  PX_UG_CREATE(ug_midi_recorder)
  ~ug_midi_recorder() override;
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void Close() override;
  void RunBlock(int n) override;
  void HandleEvent(ug_event* e) override;

  std::uint64_t MessagesRecorded() const { return recorded_; }

  std::string fileName;
  midi_input midiIn;
  short channel = -1;

 private:
  void Record(std::uint32_t time, std::int32_t word);

  formats::MidiStreamWriter file_;
  BlockWriter writer_;
  bool recording_ = false;
  std::uint64_t recorded_ = 0;
};

}  // namespace px
