/*
 * Turns pattern snapshots into bars of timed MIDI records and hands snapshots from the
 * user-interface side to the audio thread. BuildBar clamps the pattern number and passes it to a
 * drum builder or a step builder; both fill a fixed-capacity MidiBar in tick order. SequencerShare
 * keeps three buffers. Publish swaps the filled back buffer into the middle with a fresh mark, and
 * TakeNewest swaps that middle buffer into the front.
 */
#include "engine/sequencer_link.h"

#include <algorithm>

namespace px {

// Row 0 is the accent, so drum d sits at row d + 1: drum 0 reads row 1, note 35.
const DrumRow kDrumRows[kSeqDrums + 1] = {
    {"Accent", "AC", -1},     {"Kick", "BD", 35},       {"Elec Snare", "SD", 38}, {"Low tom", "LT", 45},
    {"Mid tom", "MT", 47},    {"Hi tom", "HT", 50},     {"Rim shot", "RS", 37},   {"Clap", "CP", 39},
    {"Cow Bell", "CB", 56},   {"Crash", "CR", 49},      {"Ride", "RD", 51},       {"Closed HH", "CH", 42},
    {"Open HH", "OH", 46},    {"High Conga", "HC", 62}, {"Low Conga", "LC", 64},  {"Tamb", "TB", 54},
    {"Claves", "CL", 75},
};

int DrumNote(int drum) { return drum >= 0 && drum < kSeqDrums ? kDrumRows[drum + 1].note : -1; }

SequencerPatterns::SequencerPatterns() {
  // Every song position starts empty except the first, which plays pattern 1.
  std::fill(std::begin(song), std::end(song), -1);
  song[0] = 1;
}

// ---------------------------------------------------------------------------------------------
// Bars

void MidiBar::Clear(int p, int lengthTicks) {
  size_ = 0;
  lastTick_ = 0;
  pattern = p;
  length = lengthTicks;
}

void MidiBar::Add(int tick, std::int32_t word) {
  // The builders never exceed the capacity; a full bar drops rather than overruns.
  if (size_ >= kCapacity) return;
  // Deltas are relative: adds at ticks 6 and 7 store 6 and 1.
  records_[size_++] = BarRecord{tick - lastTick_, 0, word};
  lastTick_ = tick;
}

namespace {

constexpr int kNoteOn = 0x90;
constexpr int kNoteOff = 0x80;
constexpr int kControlChange = 0xB0;
constexpr int kModWheel = 1;

int Clamp7(std::int32_t v) { return std::clamp<std::int32_t>(v, 0, 127); }
std::int32_t Word(int status, int d1, int d2) { return status | (d1 << 8) | (d2 << 16); }

int StepsOf(const SequencerPatterns& d, int p) { return std::clamp<std::int32_t>(d.stepCount[p], 0, kSeqMaxSteps); }

void BuildDrumBar(const SequencerPatterns& d, int p, MidiBar& bar) {
  const int steps = StepsOf(d, p);
  if (steps == 0) {
    bar.Clear(p, kSeqTicksPerStep);
    return;
  }
  bar.Clear(p, kSeqTicksPerStep * steps);
  for (int i = 0; i < steps; ++i) {
    const auto bits = static_cast<std::uint32_t>(d.drumBits[p][i]);
    const int velocity = (bits & 1u) ? kSeqAccentVelocity : kSeqPlainVelocity;
    const int t = kSeqTicksPerStep * i;
    for (int drum = 0; drum < kSeqDrums; ++drum)
      if (bits & (1u << (drum + 1))) bar.Add(t, Word(kNoteOn, DrumNote(drum), velocity));
    for (int drum = 0; drum < kSeqDrums; ++drum)
      if (bits & (1u << (drum + 1))) bar.Add(t + 1, Word(kNoteOff, DrumNote(drum), velocity));
  }
}

void BuildStepBar(const SequencerPatterns& d, int p, MidiBar& bar) {
  const int steps = StepsOf(d, p);
  bar.Clear(p, kSeqTicksPerStep * steps);
  int held = -1;  // the note tied by a slide
  int heldVelocity = 0;
  int previousModulation = -1;
  for (int i = 0; i < steps; ++i) {
    const SeqStepValues& s = d.steps[p][i];
    const int t = kSeqTicksPerStep * i;
    const int modulation = Clamp7(s.modulation);
    if (modulation != previousModulation) bar.Add(t, Word(kControlChange, kModWheel, modulation));
    previousModulation = modulation;
    const bool plays = s.note >= 0 && s.note <= 127;
    if (plays) {
      const int velocity = Clamp7(s.velocity);
      // A changed note starts before the tied one ends, so a slide between different notes
      // overlaps the two at this tick.
      if (held < 0 || held != s.note) {
        bar.Add(t, Word(kNoteOn, s.note, velocity));
        if (held >= 0) bar.Add(t, Word(kNoteOff, held, heldVelocity));
        held = -1;
      }
      if (s.slide) {
        // A tie into the same note keeps the velocity the note started with.
        if (held < 0) heldVelocity = velocity;
        held = s.note;
      } else if (held < 0) {
        // An untied note ends at the step's last tick, 5 ticks on.
        bar.Add(t + kSeqTicksPerStep - 1, Word(kNoteOff, s.note, velocity));
      } else {
        bar.Add(t + kSeqTicksPerStep - 1, Word(kNoteOff, held, heldVelocity));
        held = -1;
      }
    } else if (held >= 0) {
      bar.Add(t, Word(kNoteOff, held, heldVelocity));
      held = -1;
    }
  }
  if (held >= 0) {
    // Example: with two steps where the last one plays and slides, the note ends at tick 13 and
    // the bar grows to 13 ticks.
    bar.Add(kSeqTicksPerStep * steps + 1, Word(kNoteOff, held, heldVelocity));
    bar.length = kSeqTicksPerStep * steps + 1;
  }
}

}  // namespace

void BuildBar(const SequencerPatterns& d, int pattern, MidiBar& bar) {
  if (pattern < 0) {
    bar.Clear(pattern, kSeqTicksPerStep);
    return;
  }
  const int p = std::min(pattern, kSeqPatterns - 1);
  if (d.kind == SequencerPatterns::kDrums)
    BuildDrumBar(d, p, bar);
  else
    BuildStepBar(d, p, bar);
}

// ---------------------------------------------------------------------------------------------
// Hand-over

SequencerShare::SequencerShare() : buffers_(std::make_unique<SequencerPatterns[]>(3)) {}

SequencerShare::~SequencerShare() = default;

void SequencerShare::Publish() {
  // Example: back 2 and middle 1 leave middle at 6 (buffer 2 with the fresh bit) and back at 1, so
  // the user-interface side next fills the buffer it took back.
  back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndex;
}

bool SequencerShare::TakeNewest() {
  if (!(middle_.load(std::memory_order_acquire) & kFresh)) return false;
  // Handing front_ back, which never carries the fresh bit, clears the mark until the next
  // Publish.
  front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
  return true;
}

}  // namespace px
