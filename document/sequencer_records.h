// The step and drum sequencer modules (CPattSeq, CDrumSeq, CStepSeq2) and the older CStepSeq (read from
// old files): records, the editing operations and parameters their panel uses, bar building, and the
// hand-over of the patterns to the runtime module.
//
// Stored values are kept as read, so a patch goes back out byte for byte; every use clamps them (step
// counts to 32, pattern numbers to 0..31, song entries to -1 or 0..31, the song to 100 positions).
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "document/panel_objects.h"
#include "engine/sequencer_link.h"

namespace px {

// Numbers of the sequencer parameters (getId): the pattern base makes BPM, StepCount, Bar, Pattern,
// Mode and Beat; the step sequencer adds StepNum, Note, Velocity, Modulation and Slide.
enum SequencerParameter : int {
  SEQ_BPM = 0,
  SEQ_STEP_NUM = 1,
  SEQ_STEP_COUNT = 2,
  SEQ_BAR = 3,
  SEQ_PATTERN = 4,
  SEQ_NOTE = 5,
  SEQ_VELOCITY = 6,
  SEQ_MODULATION = 7,
  SEQ_MODE = 8,
  SEQ_BEAT = 9,
  SEQ_SLIDE = 10,
};

// Base of the pattern sequencers: 32 patterns, a tempo, a song of 100 positions. Every edit made
// through the operations below is handed to the runtime module (when there is one) at once; it plays
// the change from its next bar on.
class CPattSeq : public CControl {
  PX_DECLARE_SERIAL(CPattSeq)
 public:
  static constexpr int kPatterns = kSeqPatterns;
  CPattSeq();
  ~CPattSeq() override;
  void serialize(PatchArchive& ar) override;

  // ---- reading (clamped) ----
  // The current pattern, 0..31.
  int patternIndex() const;
  // Steps of a pattern (0..32; 0 for a pattern number outside 0..31).
  virtual int stepCount(int pattern) const { return 0; }
  // The song entry at a position: -1 (empty, or outside the stored song) or 0..31.
  int songEntry(int position) const;
  // The bar the runtime builds from a pattern (a negative number: the empty bar of a song's end).
  void buildBar(int pattern, MidiBar& bar) const;
  // The whole pattern data as the runtime reads it.
  virtual void fillSnapshot(SequencerPatterns& d) const;

  // ---- editing (user-interface side) ----
  void setTempo(float bpm);
  // Above 30 becomes 31; nothing when it is the current pattern. In song mode the pattern is also
  // written at the song position being edited ("Bar"); a negative value there empties that position.
  void setPattern(int pattern);
  // The current pattern's step count (1..32); steps added are empty.
  virtual void setStepCount(int steps) {}
  void setSongMode(bool on);
  // The song position "Pattern" writes to in song mode, 0..99.
  void setEditPosition(int position);
  int editPosition() const { return editPosition_; }
  // Sets a song position (0..99) to a pattern (clamped to 31) or, when negative, empty.
  void setSongEntry(int position, int pattern);

  // ---- engine link ----
  ug_base* createRuntime(PxAudioMaster* master) override;
  // Takes the beat indicator the engine reported ("Beat" observers are told).
  void refresh() override;
  bool beat() const { return beat_; }
  // Where the engine plays: the bar's pattern (-1 after the song ended, kSeqNoPattern before the engine
  // ran) and the tick in it; for the panel's step lights.
  int playingPattern() const { return share_ ? share_->PlayingPattern() : kSeqNoPattern; }
  int playingTick() const { return share_ ? share_->PlayingTick() : 0; }
  // The hand-over to the runtime module (made with the first runtime module).
  SequencerShare* share() const { return share_.get(); }
  // Hands the current pattern data to the runtime module; nothing before one was made.
  void publish();

  float tempo = 120.0f;
  bool songMode = false;
  std::vector<std::int32_t> songList;  // pattern numbers, -1 for an empty position
  std::int32_t currentPattern = 0;

 protected:
  void makeOwnParameters(std::vector<std::unique_ptr<generic_parameter>>& out) override;
  void notifyParameter(const char* name);
  // After the current pattern changed (or its steps did): observers of what depends on it.
  virtual void patternChanged(int previousSteps);
  // The end of every edit: the runtime gets the patterns, the document is modified.
  void edited();

 private:
  std::unique_ptr<SequencerShare> share_;
  int editPosition_ = 1;  // song playback starts at position 1
  bool beat_ = false;
};

class CDrumSeq : public CPattSeq {
  PX_DECLARE_SERIAL(CDrumSeq)
 public:
  void serialize(PatchArchive& ar) override;
  int stepCount(int pattern) const override;
  void setStepCount(int steps) override;
  void fillSnapshot(SequencerPatterns& d) const override;
  // A step of a pattern: bit 0 the accent, bit j drum j - 1 of the drum table (0 outside the pattern).
  std::int32_t drumStep(int pattern, int step) const;
  void setDrumStep(int pattern, int step, std::int32_t bits);
  // Switches row `row` (0 the accent, 1..16 the drums) of a step of the current pattern.
  void toggleDrum(int step, int row);

  std::array<std::vector<std::int32_t>, kPatterns> patterns;
};

struct SeqStep {
  std::int32_t values[4] = {};  // note (negative: rest), velocity, modulation, and one more
  bool slide = false;
  bool operator==(const SeqStep& o) const {
    return std::equal(values, values + 4, o.values) && slide == o.slide;
  }
};

class CStepSeq2 : public CPattSeq {
  PX_DECLARE_SERIAL(CStepSeq2)
 public:
  enum StepValue : int { kNote = 0, kVelocity = 1, kModulation = 2, kExtra = 3 };
  static constexpr std::int32_t kRest = -1;
  static constexpr std::int32_t kNewStepVelocity = 100;

  void serialize(PatchArchive& ar) override;
  int stepCount(int pattern) const override;
  // Also keeps "StepNum" inside the new count.
  void setStepCount(int steps) override;
  void fillSnapshot(SequencerPatterns& d) const override;

  // The step being edited ("StepNum"), 0..steps - 1 of the current pattern.
  int stepNum() const { return stepNum_; }
  void setStepNum(int step);
  // A value of the edited step ("Note" -1..127, "Velocity" and "Modulation" 0..127); 0 or a rest
  // when the pattern has no steps.
  std::int32_t stepValue(StepValue which) const;
  void setStepValue(StepValue which, std::int32_t value);
  bool stepSlide() const;
  void setStepSlide(bool on);

  std::array<std::vector<SeqStep>, kPatterns> patterns;

 protected:
  void makeOwnParameters(std::vector<std::unique_ptr<generic_parameter>>& out) override;
  void patternChanged(int previousSteps) override;

 private:
  SeqStep* editedStep();
  const SeqStep* editedStep() const;
  int stepNum_ = 0;
};

// The older step sequencer.
class CStepSeq : public CUG {
  PX_DECLARE_SERIAL(CStepSeq)
 public:
  void serialize(PatchArchive& ar) override;
  DocRect panelRect;
  std::int32_t setting = 0;
  std::vector<std::vector<SeqStep>> patterns;
  bool songMode = false;
  std::vector<std::int32_t> songList;
};

}  // namespace px
