// What a pattern sequencer's document and its runtime module share: the pattern data as a snapshot
// whose every count and index is in range, the bars built from it, and the hand-over between the
// user-interface side and the audio thread (a triple buffer one way, atomics the other).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/engine_host.h"

namespace px {

inline constexpr int kSeqPatterns = 32;
inline constexpr int kSeqMaxSteps = 32;
inline constexpr int kSeqSongPositions = 100;
inline constexpr int kSeqDrums = 16;
inline constexpr int kSeqTicksPerStep = 6;      // a sixteenth note at 24 ticks per quarter
inline constexpr int kSeqTicksPerQuarter = 24;
inline constexpr int kSeqNoPattern = -99;       // the pattern of a bar built from nothing
inline constexpr int kSeqAccentVelocity = 110;
inline constexpr int kSeqPlainVelocity = 90;

// One row of the drum table: the accent row first, then the drums in the bit order of a drum step.
struct DrumRow {
  const char* name;
  const char* shortName;
  int note;  // -1 for the accent row
};
extern const DrumRow kDrumRows[kSeqDrums + 1];
// The note of drum d (0 = "Kick" ... 15 = "Claves"); -1 outside the table.
int DrumNote(int drum);

struct SeqStepValues {
  std::int32_t note = -1;  // negative: a rest
  std::int32_t velocity = 100;
  std::int32_t modulation = 0;
  std::int32_t extra = 0;  // kept for the document; bars do not use it
  bool slide = false;
};

// The pattern data a runtime module plays. Built on the user-interface side by the sequencer's
// document; the builder keeps song entries at -1 or 0..31, the current pattern at 0..31 and step
// counts at 0..32, and BuildBar clamps them again, so a damaged snapshot cannot index past an array.
struct SequencerPatterns {
  enum Kind : int { kSteps = 0, kDrums = 1 };

  SequencerPatterns();

  Kind kind = kSteps;
  float tempo = 120.f;  // beats per minute
  bool songMode = false;
  std::int32_t song[kSeqSongPositions];
  std::int32_t currentPattern = 0;
  std::int32_t stepCount[kSeqPatterns] = {};
  std::int32_t drumBits[kSeqPatterns][kSeqMaxSteps] = {};  // bit 0 accent, bit j drum j - 1
  SeqStepValues steps[kSeqPatterns][kSeqMaxSteps];
};

// A record of a bar: ticks since the previous record, 0, a MIDI message word.
struct BarRecord {
  std::int32_t delta = 0;
  std::int32_t reserved = 0;
  std::int32_t word = 0;
};

// A bar: timed messages, its length in ticks and the pattern it was built from. Fixed capacity
// (the fullest drum bar has two messages per drum and step), so the audio thread rebuilds one in
// place without allocating.
class MidiBar {
 public:
  static constexpr int kCapacity = 2 * kSeqDrums * kSeqMaxSteps;

  void Clear(int pattern, int lengthTicks);
  // Appends a message at an absolute tick (not earlier than the last one).
  void Add(int tick, std::int32_t word);
  int Size() const { return size_; }
  const BarRecord& operator[](int i) const { return records_[i]; }

  int length = 0;
  int pattern = kSeqNoPattern;

 private:
  BarRecord records_[kCapacity];
  int size_ = 0;
  int lastTick_ = 0;
};

// Fills `bar` from pattern `pattern` of `d`:
//  - drums: steps 6 ticks apart; per step every drum bit 1..16 that is set plays its note (velocity
//    110 with the accent bit, else 90) for one tick, note-ons first; length 6 x steps; an empty
//    pattern or a negative pattern number gives an empty bar of 6 ticks. Bits above 16 are skipped.
//  - steps: controller 1 where the modulation changes, a note-on per note (a slide ties it into the
//    next step when that plays the same note), note-offs 5 ticks on or where the tie ends; length
//    6 x steps, plus 1 when the last note is still tied. Notes above 127 count as rests; velocity
//    and modulation are clamped to 0..127. A negative pattern number gives an empty bar of 6 ticks.
// Pattern numbers above 31 play pattern 31.
void BuildBar(const SequencerPatterns& d, int pattern, MidiBar& bar);

// The hand-over of one sequencer. The document fills Back() and publishes it; the engine takes the
// newest at its ticks. Going back, the engine publishes the beat indicator and where it plays.
class SequencerShare {
 public:
  SequencerShare();
  ~SequencerShare();
  SequencerShare(const SequencerShare&) = delete;
  SequencerShare& operator=(const SequencerShare&) = delete;

  // ---- user-interface side ----
  // The snapshot to fill completely (it holds an older one) before Publish.
  SequencerPatterns& Back() { return buffers_[back_]; }
  void Publish();
  // What the engine reports: the beat indicator (0 or 100), the pattern of the bar playing (-1 for
  // an empty song bar, kSeqNoPattern before the engine ran) and the tick within it.
  int Beat() const { return beat_.load(std::memory_order_relaxed); }
  int PlayingPattern() const { return playingPattern_.load(std::memory_order_relaxed); }
  int PlayingTick() const { return playingTick_.load(std::memory_order_relaxed); }
  // Refreshed at the next idle turn after the beat indicator changed; set before the engine runs.
  Refreshable* listener = nullptr;

  // ---- engine side (audio thread) ----
  // True when a snapshot was published since the last call; Current() is then that one.
  bool TakeNewest();
  const SequencerPatterns& Current() const { return buffers_[front_]; }
  void ReportBeat(int beat) { beat_.store(beat, std::memory_order_relaxed); }
  void ReportPosition(int pattern, int tick) {
    playingPattern_.store(pattern, std::memory_order_relaxed);
    playingTick_.store(tick, std::memory_order_relaxed);
  }

 private:
  static constexpr int kFresh = 4;  // in middle_: the middle buffer holds an untaken snapshot
  static constexpr int kIndex = 3;

  std::unique_ptr<SequencerPatterns[]> buffers_;
  int back_ = 2;   // user-interface side only
  int front_ = 0;  // engine side only
  std::atomic<int> middle_{1};
  std::atomic<int> beat_{0};
  std::atomic<int> playingPattern_{kSeqNoPattern};
  std::atomic<int> playingTick_{0};
};

// A sequencer's runtime module as its document sees it.
class SequencerLink {
 public:
  virtual ~SequencerLink() = default;
  // Before the engine opens: the share the module reads its patterns from.
  virtual void BindShare(SequencerShare* share) = 0;
};

}  // namespace px
