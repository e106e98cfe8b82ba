#include "modules/sequencers.h"

#include <algorithm>
#include <cmath>

#include "engine/audio_master.h"
#include "engine/runtime_catalog.h"

namespace px {

PX_REGISTER_RUNTIME(ug_step_sequencer)
PX_REGISTER_RUNTIME(ug_drum_trigger)

namespace {

constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
constexpr int kControlChange = 0xB0;
constexpr int kSystem = 0xF0;
constexpr int kMidiClock = 0xF8;
constexpr int kMidiStart = 0xFA;
constexpr int kMidiContinue = 0xFB;
constexpr int kMidiStop = 0xFC;
constexpr int kAllSoundOff = 120;
constexpr int kAllNotesOff = 123;
constexpr int kTransposeCentre = 60;  // a note-on of this note on "MIDI In" plays patterns as written

int Clamp7(int v) { return std::clamp(v, 0, 127); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sequencer core

void SequencerCore::Start(const SequencerPatterns& d) {
  data_ = &d;
  players_[0] = players_[1] = Player{};
  active_ = 0;
  tickCount_ = 0;
  songCounter_ = 0;
  songEnded_ = false;
  rebuild_ = false;
  transposition_ = 0;
  beat_ = 0;
  std::fill(std::begin(pending_), std::end(pending_), kNotSounding);
  for (MidiBar& b : bars_) b.Clear(kSeqNoPattern, 0);
  current_ = 0;
  SelectNextBar(nullptr);
}

void SequencerCore::Update(const SequencerPatterns& d) {
  data_ = &d;
  rebuild_ = true;
}

void SequencerCore::SelectNextBar(SequencerOutput* out) {
  tickCount_ = 0;
  int p = std::clamp<std::int32_t>(data_->currentPattern, 0, kSeqPatterns - 1);
  if (data_->songMode && !songEnded_) {
    // Song playback starts at position 1; past the last position, or at an empty one, it has ended
    // and the current pattern plays from the next bar on.
    ++songCounter_;
    const std::int32_t entry = songCounter_ < kSeqSongPositions ? data_->song[songCounter_] : -1;
    if (entry < 0) {
      songEnded_ = true;
      rebuild_ = false;
      p = -1;
    } else {
      p = std::min<std::int32_t>(entry, kSeqPatterns - 1);
    }
  }
  const int use = players_[0].HasRecords() ? 1 : 0;
  Flush(players_[use], out);
  if (p != bars_[current_].pattern || rebuild_) {
    const int next = current_ ^ 1;
    if (bars_[next].pattern != p || rebuild_) {
      for (Player& pl : players_)
        if (pl.bar == &bars_[next]) Flush(pl, out);
      BuildBar(*data_, p, bars_[next]);
      rebuild_ = false;
    }
    current_ = next;
  }
  players_[use] = Player{&bars_[current_], 0, 0};
  active_ = use;
}

void SequencerCore::Flush(Player& p, SequencerOutput* out) {
  for (; p.HasRecords(); ++p.next) {
    const std::int32_t word = (*p.bar)[p.next].word;
    if (out && (word & 0xF0) == kNoteOff) Send(word, *out);
  }
  p.bar = nullptr;
}

bool SequencerCore::Tick(SequencerOutput& out) {
  out.Send(kMidiClock);
  // The older player first: a bar's trailing note-off goes out before the next bar's note-on of the
  // same note, so the table of sounding notes stays right.
  Play(players_[active_ ^ 1], out);
  Play(players_[active_], out);
  const int before = beat_;
  const int inCycle = tickCount_ % kTicksPerBeatCycle;
  if (inCycle == 0)
    beat_ = kBeatOn;
  else if (inCycle == kBeatOffTick)
    beat_ = 0;
  ++tickCount_;
  // At or past: a bar of no steps lasts the one tick it started in.
  if (tickCount_ >= bars_[current_].length) SelectNextBar(&out);
  return beat_ != before;
}

void SequencerCore::Play(Player& p, SequencerOutput& out) {
  while (p.HasRecords()) {
    const BarRecord& r = (*p.bar)[p.next];
    if (p.elapsed < r.delta) {
      ++p.elapsed;
      return;
    }
    Send(r.word, out);
    ++p.next;
    p.elapsed = 0;
  }
}

void SequencerCore::Send(std::int32_t word, SequencerOutput& out) {
  const int status = midiStatus(word);
  if (status >= kSystem) {
    out.Send(word);
    return;
  }
  const int kind = status & 0xF0;
  const int d1 = midiData1(word);
  const int d2 = midiData2(word);
  if (kind == kNoteOff) {
    const int n = d1 & 0x7F;
    // Already ended (all notes off at a stop): sending it again would end a note the synth does not hold.
    if (pending_[n] == kNotSounding) return;
    out.Send(midiWord(kNoteOff | channel_, Clamp7(n + pending_[n]), d2));
    pending_[n] = kNotSounding;
  } else if (kind == kNoteOn) {
    const int n = d1 & 0x7F;
    pending_[n] = transposition_;
    out.Send(midiWord(kNoteOn | channel_, Clamp7(n + transposition_), d2));
  } else {
    out.Send(midiWord(kind | channel_, d1, d2));
  }
}

void SequencerCore::AllNotesOff(SequencerOutput& out) {
  for (int n = 0; n < 128; ++n) {
    if (pending_[n] == kNotSounding) continue;
    out.Send(midiWord(kNoteOff | channel_, Clamp7(n + pending_[n]), 0));
    pending_[n] = kNotSounding;
  }
}

void SequencerCore::RestartBar() {
  Player& p = players_[active_];
  p.next = 0;
  p.elapsed = 0;
  players_[active_ ^ 1] = Player{};
  tickCount_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Step Sequencer / Drum Sequencer

void ug_step_sequencer::ListInterface(InterfaceList& l) {
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "0", "All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
        IO_AUTO_SET | IO_UNREAD, "MIDI Channel");
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "0", "", 0, "Used to Sync tempo to an external MIDI clock source.");
  l.add(&ignoreProgramChange, DR_PARAMETER, DT_BOOL, "Ignore Program Change", "0", "", 0,
        "Prevents this responding to patch changes from 'Patch Select' module");
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0,
        "Connect this to a Synth.  Also outputs MIDI time sync info.");
  l.add(&sync, DR_PARAMETER, DT_ENUM, "Sync", "0", "Internal,MIDI In", 0,
        "Synchronise Timing to MIDI Input, or Self-Generate Timing");
}

double ug_step_sequencer::SamplesPerTick(double sampleRate, float bpm) {
  // A tempo that is not a number plays at the default 120.
  const double b = bpm == bpm ? std::clamp(static_cast<double>(bpm), kMinTempo, kMaxTempo) : 120.0;
  // 24 ticks a beat: sample rate x 60 / (24 x BPM). At least a sample, so the clock always moves.
  return std::max(sampleRate / (0.4 * b), 1.0);
}

const SequencerPatterns& ug_step_sequencer::Patterns() const {
  static const SequencerPatterns kNone;
  return share ? share->Current() : kNone;
}

void ug_step_sequencer::TakeNewest() {
  if (!share || !share->TakeNewest()) return;
  core_.Update(share->Current());
  samplesPerTick_ = SamplesPerTick(SampleRate(), share->Current().tempo);
}

void ug_step_sequencer::Open() {
  ug_control::Open();
  if (share) share->TakeNewest();
  samplesPerTick_ = SamplesPerTick(SampleRate(), Patterns().tempo);
  remainder_ = 0.0;
  core_.Start(Patterns());
  internalRunning_ = false;
  midiClockRunning_ = false;
  if (sync == kSyncInternal) {
    StartInternalClock(clock);
    Send(kMidiStart);
    WakeConsumers(GetPlug(kMidiOut));
  }
  SetProcessFunction(&ug_base::SleepIfIdle);
}

void ug_step_sequencer::StartInternalClock(std::uint32_t time) {
  internalRunning_ = true;
  nextTick_ = time;
  RunFunctionAt(time, &ug_step_sequencer::InternalTick);
}

void ug_step_sequencer::InternalTick() {
  // A tick left queued from before a switch to MIDI clock (and back) is not ours any more.
  if (!internalRunning_ || clock != nextTick_) return;
  RunTick();
  // The fraction of a sample is carried, so ticks stay on the exact grid: at 120 BPM and 44.1 kHz
  // they lie 918.75 samples apart and every 24 ticks take exactly 22050 samples.
  const double timer = samplesPerTick_ + remainder_;
  const double whole = std::floor(timer);
  remainder_ = timer - whole;
  nextTick_ = clock + static_cast<std::uint32_t>(whole);
  RunFunctionAt(nextTick_, &ug_step_sequencer::InternalTick);
}

void ug_step_sequencer::RunTick() {
  TakeNewest();
  core_.SetChannel(channel < 0 ? 0 : channel);
  const bool beatChanged = core_.Tick(*this);
  WakeConsumers(GetPlug(kMidiOut));
  if (!share) return;
  share->ReportPosition(core_.PlayingPattern(), core_.TickCount());
  if (!beatChanged) return;
  share->ReportBeat(core_.Beat());
  if (share->listener && master && master->host) master->host->RequestRefresh(share->listener);
}

void ug_step_sequencer::RunBlock(int n) {
  QueueMidiEvents(midiIn, -1, 0);
  ug_control::RunBlock(n);
}

void ug_step_sequencer::HandleEvent(ug_event* e) {
  if (e->type == UET_MIDI)
    OnMidiIn(e->value1);
  else
    ug_control::HandleEvent(e);
}

void ug_step_sequencer::OnMidiIn(std::int32_t word) {
  const int status = midiStatus(word);
  // A note-on of velocity 0 is a note-off: releasing a key must not move the transposition.
  if ((status & 0xF0) == kNoteOn && midiData2(word) > 0) core_.SetTransposition(midiData1(word) - kTransposeCentre);
  if (sync != kSyncMidiIn) return;
  core_.SetChannel(channel < 0 ? 0 : channel);
  switch (status) {
    case kMidiStart:
      midiClockRunning_ = true;
      core_.AllNotesOff(*this);
      core_.RestartBar();
      Send(kMidiStart);
      break;
    case kMidiContinue:
      Send(kMidiContinue);
      midiClockRunning_ = true;
      break;
    case kMidiStop:
      Send(kMidiStop);
      midiClockRunning_ = false;
      core_.AllNotesOff(*this);
      break;
    case kMidiClock:
      if (midiClockRunning_) RunTick();
      return;
    default: return;
  }
  WakeConsumers(GetPlug(kMidiOut));
}

void ug_step_sequencer::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  ug_control::OnPlugStateChange(time, c, state);
  if (c->destination != GetPlug(kSync) || !(flags & UGF_OPEN)) return;
  if (sync == kSyncInternal) {
    if (!internalRunning_) StartInternalClock(time);
  } else {
    internalRunning_ = false;
  }
}

// ---------------------------------------------------------------------------------------------
// Drum Trigger

void ug_drum_trigger::ListInterface(InterfaceList& l) {
  ug_notesource::ListInterface(l);
  // One gate output per drum, as many as the patch wires (made from the document plugs).
  l.add(nullptr, DR_OUT, DT_AUDIO, "Spare Output", "", "", IO_RENAME | IO_AUTODUPLICATE | IO_NO_PLUG, "");
}

void ug_drum_trigger::Open() {
  ug_notesource::Open();
  gates_.clear();
  for (UPlug* p : plugs) {
    if (p->direction != DR_OUT || p->dataType != DT_AUDIO) continue;
    gates_.emplace_back();
    gates_.back().Bind(this, p, RampedOutput::kStep, 0);
    gates_.back().samplesLeft = SubBlockSize();
  }
  pendingRise_.assign(gates_.size(), kNoRise);
  SetProcessFunction(&ug_drum_trigger::ProcessGates);
}

void ug_drum_trigger::ProcessGates(int offset, int n) {
  bool writing = false;
  for (RampedOutput& g : gates_) writing |= g.Process(offset, n, clock);
  if (!writing) SetProcessFunction(&ug_base::SleepIfIdle);
}

int ug_drum_trigger::DrumOfNote(int note) const {
  const int drums = std::min(DrumCount(), kSeqDrums);
  for (int d = 0; d < drums; ++d)
    if (DrumNote(d) == note) return d;
  return -1;
}

void ug_drum_trigger::SetGate(int drum, float level) {
  gates_[static_cast<std::size_t>(drum)].SetLevel(clock, level, 0);
  SetProcessFunction(&ug_drum_trigger::ProcessGates);
}

void ug_drum_trigger::OnMidi(std::uint32_t time, std::int32_t message) {
  const int status = midiStatus(message);
  if (status >= kSystem) return;
  const int kind = status & 0xF0;
  const int d1 = midiData1(message);
  const int d2 = midiData2(message);
  if (kind == kNoteOn || kind == kNoteOff) {
    const int drum = DrumOfNote(d1);
    if (drum < 0) return;
    float& rise = pendingRise_[static_cast<std::size_t>(drum)];
    if (kind == kNoteOff || d2 == 0) {
      rise = kNoRise;
      SetGate(drum, 0.f);
      return;
    }
    const float level = static_cast<float>(d2) / 127.f;
    if (GateLevel(drum) > 0.f) {
      SetGate(drum, 0.f);
      rise = level;
      Post(NewEvent(time + kRetriggerGap, UET_DRUM_RISE, drum));
    } else {
      rise = kNoRise;
      SetGate(drum, level);
    }
    return;
  }
  if (kind == kControlChange && (d1 == kAllSoundOff || d1 == kAllNotesOff)) OnChannelChanged();
}

void ug_drum_trigger::OnChannelChanged() {
  for (int d = 0; d < DrumCount(); ++d) {
    pendingRise_[static_cast<std::size_t>(d)] = kNoRise;
    SetGate(d, 0.f);
  }
}

void ug_drum_trigger::HandleEvent(ug_event* e) {
  if (e->type != UET_DRUM_RISE) {
    ug_notesource::HandleEvent(e);
    return;
  }
  const int d = e->value1;
  if (d < 0 || d >= DrumCount()) return;
  float& rise = pendingRise_[static_cast<std::size_t>(d)];
  if (rise == kNoRise) return;  // released before it rose again
  SetGate(d, rise);
  rise = kNoRise;
}

}  // namespace px
