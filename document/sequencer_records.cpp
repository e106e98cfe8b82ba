/*
 * Keeps the pattern sequencers' data, edits and runtime hand-over. CPattSeq holds the tempo, song
 * list and current pattern; CDrumSeq and CStepSeq2 add per-pattern steps by overriding stepCount,
 * setStepCount, fillSnapshot and patternChanged. Each setter clamps its input, returns early when
 * nothing changes, tells observers through the named parameters and ends in edited(), which copies
 * a snapshot into the SequencerShare and marks the document modified. The parameters made in
 * makeOwnParameters turn text into calls to these setters, and CStepSeq only reads and writes its
 * older record.
 */
#include "document/sequencer_records.h"

#include <algorithm>

#include "document/doc_parameters.h"
#include "document/document.h"
#include "parameters/value_text.h"

namespace px {

PX_IMPLEMENT_SERIAL(CPattSeq, CControl, 1, false)
PX_IMPLEMENT_SERIAL(CDrumSeq, CPattSeq, 1, false)
PX_IMPLEMENT_SERIAL(CStepSeq2, CPattSeq, 1, false)
PX_IMPLEMENT_SERIAL(CStepSeq, CUG, 1, false)

namespace {

// Loading follows the version of the file being read; storing uses CURRENT_FILE_VERSION, so the
// version tests below then pick the current layout.
int version(PatchArchive& ar) { return ar.isLoading() ? LoadVersion() : CURRENT_FILE_VERSION; }

// A list is an int32 count followed by that many int32 entries; on load the count passes through
// checkedCount with four bytes per entry before the list is resized.
void ioIntList(PatchArchive& ar, std::vector<std::int32_t>& list) {
  if (ar.isStoring()) {
    ar.writeInt(static_cast<std::int32_t>(list.size()));
    for (std::int32_t x : list) ar.writeInt(x);
    return;
  }
  const std::uint32_t n = ar.checkedCount(ar.readInt(), 4, "list");
  list.resize(n);
  for (auto& x : list) x = ar.readInt();
}

void ioSteps(PatchArchive& ar, std::vector<SeqStep>& steps, bool withSlide) {
  const int v = version(ar);
  // Bytes one stored step takes, for checkedCount: four int32 values, one more word for the slide
  // flag from version 23 when withSlide, and one for version 14's extra word. Version 23 with
  // slide gives 20, version 20 gives 16, version 14 gives 20.
  const std::size_t each = 16 + (v >= 23 && withSlide ? 4 : 0) + (v == 14 ? 4 : 0);
  std::uint32_t n = static_cast<std::uint32_t>(steps.size());
  if (ar.isStoring())
    ar.writeInt(static_cast<std::int32_t>(n));
  else
    n = ar.checkedCount(ar.readInt(), each, "step");
  steps.resize(n);
  for (SeqStep& s : steps) {
    for (std::int32_t& x : s.values) ar.io(x);
    if (withSlide && v >= 23) ar.ioBool32(s.slide);
    // Version 14 steps carry a fifth word that is read and dropped.
    if (ar.isLoading() && v == 14) ar.readInt();
  }
}

// A sequencer parameter: kept by its sequencer, told apart by its number.
class parameter_sequencer : public parameter_cug_xtra {
 public:
  // A non-empty list becomes a getter that returns that fixed text (enum choices or "range a,b");
  // an empty one leaves the list getter empty.
  parameter_sequencer(int number, std::string name, int type, Getter get, Setter set, std::string list = {})
      : parameter_cug_xtra(std::move(name), type, std::move(get), std::move(set),
                           list.empty() ? Getter{} : Getter([list] { return list; })),
        number_(number) {}
  int getId() const override { return number_; }

 private:
  int number_;
};

// Forces a pattern number into 0..kSeqPatterns - 1: 40 becomes kSeqPatterns - 1 and -3 becomes 0.
int ClampPattern(std::int32_t p) { return std::clamp<std::int32_t>(p, 0, kSeqPatterns - 1); }
int Clamp7(std::int32_t v) { return std::clamp<std::int32_t>(v, 0, 127); }
std::string BoolText(bool b) { return b ? "1" : "0"; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// CPattSeq

CPattSeq::CPattSeq() : songList(kSeqSongPositions, -1) { songList[0] = 1; }

CPattSeq::~CPattSeq() = default;

void CPattSeq::serialize(PatchArchive& ar) {
  CControl::serialize(ar);
  const int v = version(ar);
  // Files before version 18 carry 16 bytes ahead of these fields; they are skipped unread.
  if (ar.isLoading() && v < 18) ar.skip(16);
  // The count goes out as kPatterns; on load it is read into this local only, and the pattern
  // arrays keep their fixed size.
  std::int32_t patternCount = kPatterns;
  ar.io(patternCount);
  ar.io(tempo);
  ar.ioBool32(songMode);
  ioIntList(ar, songList);
  // The current pattern is stored only from version 25; older files leave currentPattern as it was
  // before loading.
  if (v >= 25) ar.io(currentPattern);
}

int CPattSeq::patternIndex() const { return ClampPattern(currentPattern); }

// A position outside the song or past the stored list (a file may hold fewer entries) reads as -1;
// negative entries read as -1 and larger ones are clamped, so a stored 40 reads as kSeqPatterns -
// 1.
int CPattSeq::songEntry(int position) const {
  if (position < 0 || position >= kSeqSongPositions || static_cast<std::size_t>(position) >= songList.size())
    return -1;
  const std::int32_t e = songList[static_cast<std::size_t>(position)];
  return e < 0 ? -1 : ClampPattern(e);
}

void CPattSeq::fillSnapshot(SequencerPatterns& d) const {
  d.tempo = tempo;
  d.songMode = songMode;
  // Each song position goes through songEntry, so a shorter stored list reaches the runtime padded
  // with -1.
  for (int i = 0; i < kSeqSongPositions; ++i) d.song[i] = songEntry(i);
  d.currentPattern = patternIndex();
}

void CPattSeq::buildBar(int pattern, MidiBar& bar) const {
  // A fresh snapshot filled the same way as the published one, so the bar is built from the same
  // clamped data the runtime gets.
  auto d = std::make_unique<SequencerPatterns>();
  fillSnapshot(*d);
  BuildBar(*d, pattern, bar);
}

void CPattSeq::publish() {
  // Before createRuntime made the share there is nowhere to publish; createRuntime publishes the
  // record as it then stands.
  if (!share_) return;
  // The snapshot is written into the share's back buffer and only then made visible with Publish.
  fillSnapshot(share_->Back());
  share_->Publish();
}

void CPattSeq::edited() {
  publish();
  if (CPatchoriaDocBase* doc = getDocument()) doc->setModified(true);
}

void CPattSeq::notifyParameter(const char* name) {
  if (generic_parameter* p = madeOwnParameter(name)) p->notifyValueChanged();
}

void CPattSeq::setTempo(float bpm) {
  // The exact comparison means setting the same tempo again neither notifies nor marks the
  // document modified.
  if (bpm == tempo) return;
  tempo = bpm;
  notifyParameter("BPM");
  edited();
}

void CPattSeq::setPattern(int pattern) {
  // Only the upper bound is clamped here: 40 becomes kSeqPatterns - 1, while a negative value
  // takes the branch below.
  pattern = std::min(pattern, kSeqPatterns - 1);
  if (pattern < 0) {
    // No current pattern can be negative; in a song it marks the end.
    if (songMode) setSongEntry(editPosition_, -1);
    return;
  }
  // Choosing the current pattern again returns here, so in song mode it is not written to the song
  // position either.
  if (pattern == currentPattern) return;
  // The old step count is taken before currentPattern changes so patternChanged can tell whether
  // StepCount changed.
  const int previousSteps = stepCount(patternIndex());
  currentPattern = pattern;
  if (songMode) setSongEntry(editPosition_, pattern);
  patternChanged(previousSteps);
  edited();
}

void CPattSeq::patternChanged(int previousSteps) {
  notifyParameter("Pattern");
  if (stepCount(patternIndex()) != previousSteps) notifyParameter("StepCount");
}

void CPattSeq::setSongMode(bool on) {
  if (on == songMode) return;
  songMode = on;
  notifyParameter("Mode");
  edited();
}

void CPattSeq::setEditPosition(int position) {
  // Clamped to the song, e.g. 150 becomes kSeqSongPositions - 1.
  position = std::clamp(position, 0, kSeqSongPositions - 1);
  if (position == editPosition_) return;
  editPosition_ = position;
  // The edit position is neither stored nor in the snapshot, so no edited() follows and the
  // document stays unmodified.
  notifyParameter("Bar");
}

void CPattSeq::setSongEntry(int position, int pattern) {
  // Positions outside the song are ignored; a negative pattern stores -1 and a larger one is
  // clamped, so 50 stores kSeqPatterns - 1.
  if (position < 0 || position >= kSeqSongPositions) return;
  const std::int32_t entry = pattern < 0 ? -1 : std::min(pattern, kSeqPatterns - 1);
  // A stored list shorter than the position is first grown to the full song length, new positions
  // empty.
  if (static_cast<std::size_t>(position) >= songList.size()) songList.resize(kSeqSongPositions, -1);
  std::int32_t& slot = songList[static_cast<std::size_t>(position)];
  if (slot == entry) return;
  slot = entry;
  edited();
}

ug_base* CPattSeq::createRuntime(PxAudioMaster* master) {
  ug_base* rt = CControl::createRuntime(master);
  // Only a runtime that is a SequencerLink gets a share; any other is returned unchanged.
  auto* link = dynamic_cast<SequencerLink*>(rt);
  if (!link) return rt;
  // The share is made once and kept for later runtimes.
  if (!share_) share_ = std::make_unique<SequencerShare>();
  share_->listener = this;
  // Publishing before BindShare means the share already holds the current patterns when the link
  // receives it.
  publish();
  link->BindShare(share_.get());
  return rt;
}

void CPattSeq::refresh() {
  CControl::refresh();
  if (!share_) return;
  // Any non-zero beat counts as on; Beat observers are told on every refresh, changed or not.
  beat_ = share_->Beat() != 0;
  notifyParameter("Beat");
}

void CPattSeq::makeOwnParameters(std::vector<std::unique_ptr<generic_parameter>>& out) {
  CControl::makeOwnParameters(out);
  // Each getter and setter lambda captures this, so the parameter reads and edits this module;
  // list is the enum text.
  auto add = [&](int number, const char* name, int type, parameter_cug_xtra::Getter get,
                 parameter_cug_xtra::Setter set, std::string list = {}) {
    out.push_back(std::make_unique<parameter_sequencer>(number, name, type, std::move(get), std::move(set),
                                                        std::move(list)));
  };
  add(
      SEQ_BPM, "BPM", PT_DOUBLE, [this] { return formatFixed(tempo); },
      [this](const std::string& t) { setTempo(static_cast<float>(parseNumber(t))); });
  // StepCount goes through the virtual stepCount and setStepCount, so in the base class it reads 0
  // and setting it does nothing.
  add(
      SEQ_STEP_COUNT, "StepCount", PT_ENUM, [this] { return formatInt(stepCount(patternIndex())); },
      [this](const std::string& t) { setStepCount(parseInt32(t)); }, "range 1,32");
  add(
      SEQ_BAR, "Bar", PT_ENUM, [this] { return formatInt(editPosition_); },
      [this](const std::string& t) { setEditPosition(parseInt32(t)); }, "range 0,99");
  add(
      SEQ_PATTERN, "Pattern", PT_ENUM, [this] { return formatInt(patternIndex()); },
      [this](const std::string& t) { setPattern(parseInt32(t)); }, "range -1,99");
  add(
      SEQ_MODE, "Mode", PT_ENUM, [this] { return BoolText(songMode); },
      [this](const std::string& t) { setSongMode(parseInt32(t) != 0); }, "Patt Mode,Song Mode");
  // Shown, not set: the engine drives it.
  add(
      SEQ_BEAT, "Beat", PT_BOOL, [this] { return BoolText(beat_); }, [](const std::string&) {});
}

// ---------------------------------------------------------------------------------------------
// CDrumSeq

void CDrumSeq::serialize(PatchArchive& ar) {
  CPattSeq::serialize(ar);
  for (auto& p : patterns) ioIntList(ar, p);
}

int CDrumSeq::stepCount(int pattern) const {
  if (pattern < 0 || pattern >= kPatterns) return 0;
  // A pattern number outside 0..kPatterns - 1 has no steps; a longer stored list is capped at
  // kSeqMaxSteps, e.g. 40 stored entries count as 32, the rest kept for storing.
  return static_cast<int>(std::min<std::size_t>(patterns[static_cast<std::size_t>(pattern)].size(), kSeqMaxSteps));
}

void CDrumSeq::setStepCount(int steps) {
  // The stored size, not the capped count, is compared, so a 40-entry pattern set to 32 is cut to
  // 32; added steps have no bits set.
  steps = std::clamp(steps, 1, kSeqMaxSteps);
  auto& p = patterns[static_cast<std::size_t>(patternIndex())];
  if (static_cast<int>(p.size()) == steps) return;
  p.resize(static_cast<std::size_t>(steps), 0);
  notifyParameter("StepCount");
  edited();
}

void CDrumSeq::fillSnapshot(SequencerPatterns& d) const {
  CPattSeq::fillSnapshot(d);
  d.kind = SequencerPatterns::kDrums;
  for (int p = 0; p < kPatterns; ++p) {
    const int n = stepCount(p);
    d.stepCount[p] = n;
    // Steps past the count are sent as 0, so the runtime never gets leftover bits.
    for (int i = 0; i < kSeqMaxSteps; ++i)
      d.drumBits[p][i] = i < n ? patterns[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)] : 0;
  }
}

std::int32_t CDrumSeq::drumStep(int pattern, int step) const {
  // stepCount is 0 for a pattern number out of range, so this one test guards both indexes.
  if (step < 0 || step >= stepCount(pattern)) return 0;
  return patterns[static_cast<std::size_t>(pattern)][static_cast<std::size_t>(step)];
}

void CDrumSeq::setDrumStep(int pattern, int step, std::int32_t bits) {
  if (step < 0 || step >= stepCount(pattern)) return;
  std::int32_t& s = patterns[static_cast<std::size_t>(pattern)][static_cast<std::size_t>(step)];
  if (s == bits) return;
  s = bits;
  edited();
}

void CDrumSeq::toggleDrum(int step, int row) {
  // Rows run 0..kSeqDrums inclusive, bit 0 the accent; row 3 flips bit 3, that is drum 2.
  if (row < 0 || row > kSeqDrums) return;
  const int p = patternIndex();
  setDrumStep(p, step, drumStep(p, step) ^ static_cast<std::int32_t>(1u << row));
}

// ---------------------------------------------------------------------------------------------
// CStepSeq2

void CStepSeq2::serialize(PatchArchive& ar) {
  CPattSeq::serialize(ar);
  for (auto& p : patterns) ioSteps(ar, p, true);
}

int CStepSeq2::stepCount(int pattern) const {
  if (pattern < 0 || pattern >= kPatterns) return 0;
  return static_cast<int>(std::min<std::size_t>(patterns[static_cast<std::size_t>(pattern)].size(), kSeqMaxSteps));
}

void CStepSeq2::setStepCount(int steps) {
  steps = std::clamp(steps, 1, kSeqMaxSteps);
  auto& p = patterns[static_cast<std::size_t>(patternIndex())];
  if (static_cast<int>(p.size()) == steps) return;
  const int previous = stepCount(patternIndex());
  // Added steps are rests with velocity kNewStepVelocity, zero modulation and extra, and no slide.
  p.resize(static_cast<std::size_t>(steps), SeqStep{{kRest, kNewStepVelocity, 0, 0}, false});
  patternChanged(previous);
  edited();
}

void CStepSeq2::patternChanged(int previousSteps) {
  CPattSeq::patternChanged(previousSteps);
  // Pulls the edited step inside the current pattern: stepNum_ 20 with 16 steps becomes 15; with
  // no steps it becomes 0.
  stepNum_ = std::clamp(stepNum_, 0, std::max(stepCount(patternIndex()) - 1, 0));
  // The edited step now lies in another pattern (or moved inside this one).
  for (const char* name : {"StepNum", "Note", "Velocity", "Modulation", "Slide"}) notifyParameter(name);
}

void CStepSeq2::fillSnapshot(SequencerPatterns& d) const {
  CPattSeq::fillSnapshot(d);
  d.kind = SequencerPatterns::kSteps;
  for (int p = 0; p < kPatterns; ++p) {
    const int n = stepCount(p);
    d.stepCount[p] = n;
    for (int i = 0; i < kSeqMaxSteps; ++i) {
      SeqStepValues& v = d.steps[p][i];
      if (i >= n) {
        // Steps past the count are sent value-initialized rather than stale.
        v = SeqStepValues{};
        continue;
      }
      const SeqStep& s = patterns[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)];
      v = SeqStepValues{s.values[kNote], s.values[kVelocity], s.values[kModulation], s.values[kExtra], s.slide};
    }
  }
}

SeqStep* CStepSeq2::editedStep() {
  // Reuses the const lookup; casting const away is valid because this object is not const.
  return const_cast<SeqStep*>(static_cast<const CStepSeq2*>(this)->editedStep());
}

const SeqStep* CStepSeq2::editedStep() const {
  const int p = patternIndex();
  const int n = stepCount(p);
  // An empty pattern has no edited step; getters then return defaults and setters do nothing.
  if (n == 0) return nullptr;
  // Clamped again because a load can replace the patterns without touching stepNum_.
  return &patterns[static_cast<std::size_t>(p)][static_cast<std::size_t>(std::clamp(stepNum_, 0, n - 1))];
}

void CStepSeq2::setStepNum(int step) {
  step = std::clamp(step, 0, std::max(stepCount(patternIndex()) - 1, 0));
  if (step == stepNum_) return;
  stepNum_ = step;
  for (const char* name : {"StepNum", "Note", "Velocity", "Modulation", "Slide"}) notifyParameter(name);
}

std::int32_t CStepSeq2::stepValue(StepValue which) const {
  const SeqStep* s = editedStep();
  if (!s) return which == kNote ? kRest : 0;
  return s->values[which];
}

void CStepSeq2::setStepValue(StepValue which, std::int32_t value) {
  SeqStep* s = editedStep();
  if (!s) return;
  // Any negative note becomes kRest and above 127 becomes 127 (-5 gives -1, 200 gives 127);
  // velocity and modulation go to 0..127, and the extra value is stored as given.
  if (which == kNote)
    value = value < 0 ? kRest : std::min<std::int32_t>(value, 127);
  else if (which != kExtra)
    value = Clamp7(value);
  if (s->values[which] == value) return;
  s->values[which] = value;
  // Indexed by StepValue; kExtra has no parameter, so its entry is null and only edited() follows.
  static const char* const kNames[] = {"Note", "Velocity", "Modulation", nullptr};
  if (kNames[which]) notifyParameter(kNames[which]);
  edited();
}

bool CStepSeq2::stepSlide() const {
  const SeqStep* s = editedStep();
  return s && s->slide;
}

void CStepSeq2::setStepSlide(bool on) {
  SeqStep* s = editedStep();
  if (!s || s->slide == on) return;
  s->slide = on;
  notifyParameter("Slide");
  edited();
}

void CStepSeq2::makeOwnParameters(std::vector<std::unique_ptr<generic_parameter>>& out) {
  CPattSeq::makeOwnParameters(out);
  auto add = [&](int number, const char* name, int type, parameter_cug_xtra::Getter get,
                 parameter_cug_xtra::Setter set, std::string list = {}) {
    out.push_back(std::make_unique<parameter_sequencer>(number, name, type, std::move(get), std::move(set),
                                                        std::move(list)));
  };
  add(
      SEQ_STEP_NUM, "StepNum", PT_ENUM, [this] { return formatInt(stepNum_); },
      [this](const std::string& t) { setStepNum(parseInt32(t)); }, "range 0,99");
  add(
      SEQ_NOTE, "Note", PT_ENUM, [this] { return formatInt(stepValue(kNote)); },
      [this](const std::string& t) { setStepValue(kNote, parseInt32(t)); }, "range -1,127");
  add(
      SEQ_VELOCITY, "Velocity", PT_ENUM, [this] { return formatInt(stepValue(kVelocity)); },
      [this](const std::string& t) { setStepValue(kVelocity, parseInt32(t)); }, "range 0,127");
  add(
      SEQ_MODULATION, "Modulation", PT_ENUM, [this] { return formatInt(stepValue(kModulation)); },
      [this](const std::string& t) { setStepValue(kModulation, parseInt32(t)); }, "range 0,127");
  add(
      SEQ_SLIDE, "Slide", PT_BOOL, [this] { return BoolText(stepSlide()); },
      [this](const std::string& t) { setStepSlide(parseInt32(t) != 0); });
}

// ---------------------------------------------------------------------------------------------
// CStepSeq (old files)

void CStepSeq::serialize(PatchArchive& ar) {
  // Fixed order: base fields, panel rectangle, pattern count, setting, each pattern's steps
  // without slide, song mode, song list.
  CUG::serialize(ar);
  ioRect(ar, panelRect);
  std::uint32_t count = static_cast<std::uint32_t>(patterns.size());
  if (ar.isStoring())
    ar.writeInt(static_cast<std::int32_t>(count));
  else
    count = ar.checkedCount(ar.readInt(), 4, "pattern");
  ar.io(setting);
  patterns.resize(count);
  for (auto& p : patterns) ioSteps(ar, p, false);
  ar.ioBool32(songMode);
  ioIntList(ar, songList);
}

}  // namespace px
