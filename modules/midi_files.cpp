/*
 * Plays and records Standard MIDI Files. The player reads the whole file at Open, keeps the
 * channel messages and tempo changes in one list ordered by position, and builds an exact rational
 * tempo map. Open schedules FirstStep, and each Step then sends the due clock and events and
 * schedules itself at the sample of the next clock, event or song end. At the end it either
 * rewinds the map for another pass or sends Stop and blocks the engine shortly after. The recorder
 * packs each incoming channel message into an 8-byte record in the writer's current block. The
 * writer's callback decodes the records into the file, and Close drains the writer before
 * finishing the track.
 */
#include "modules/midi_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audio_master.h"
#include "engine/runtime_catalog.h"

namespace px {

namespace {
const char* const kNotFound = "Cannot Find/Load this file.  Check your Audio Preferences MIDI path setting: ";
const char* const kNotMidi = "This is NOT a Standard MIDI File";
const char* const kUnknownChunk = "We've hit (and skipped over) an UNKNOWN CHUNK\n";
const char* const kNameLater = "Filename change will take effect next time you push 'Play'";

// Plug indexes of the player.
enum { kFileName = 0, kTempo = 1, kMidiOut = 2 };
// Changes in the first samples are the values the module opened with.
constexpr std::uint32_t kSettledClock = 10;
// Positions run in 24ths of a tick: a MIDI clock is a 24th of a quarter note.
constexpr std::uint64_t kSubticks = 24;
constexpr std::uint8_t kTempoMeta = 0x51;
constexpr double kMinBpm = 10.0, kMaxBpm = 300.0;
constexpr double kMicrosPerMinute = 60e6;
// The engine is stopped this long after the song ended.
constexpr double kStopDelaySeconds = 0.5;
constexpr std::int32_t kMidiClock = 0xF8, kMidiStart = 0xFA, kMidiStop = 0xFC;

// One recorded message as the writer thread receives it: milliseconds, status, two data bytes.
constexpr std::size_t kRecordBytes = 8;
// A block holds 1024 records (8192 bytes), and the writer is started with 64 blocks.
constexpr std::size_t kRecordsPerBlock = 1024;
constexpr std::size_t kRecorderBlocks = 64;
}  // namespace

// ---------------------------------------------------------------------------------------------
// ug_midi_player

void ug_midi_player::ListInterface(InterfaceList& l) {
  l.add(&fileName, DR_IN, DT_TEXT, "File Name", "popcorn", "mid", IO_FILENAME, "A MIDI filename(*.mid)");
  l.add(&tempo, DR_IN, DT_AUDIO, "Tempo", "12", "16,5,16,5", IO_NO_POLYPHONY, "10V = 100 bpm");
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, "");
  l.add(&ignoreTempo, DR_PARAMETER, DT_BOOL, "Ignore MIDI tempo Changes", "0", "", 0,
        "Tempo is usually set by the MIDI file, this setting overrides it.");
  l.add(&loop, DR_PARAMETER, DT_BOOL, "Loop Mode", "0", "", 0, "Entire sequence loops from end, back to beginning");
}

// Example: 120 bpm gives 500000 µs. 400 is limited to 300, giving 200000, and a non-finite tempo
// counts as 10 bpm, giving 6000000.
std::uint32_t ug_midi_player::MicrosPerQuarter(double bpm) {
  const double b = std::isfinite(bpm) ? std::clamp(bpm, kMinBpm, kMaxBpm) : kMinBpm;
  return static_cast<std::uint32_t>(std::llround(kMicrosPerMinute / b));
}

// Every exit before the end leaves loaded_ false, so Step does nothing. A missing file only queues
// a message, while a file that is not MIDI also blocks the engine.
void ug_midi_player::Open() {
  ug_base::Open();
  loaded_ = false;
  events_.clear();
  SetProcessFunction(&ug_base::SleepIfIdle);
  DataFileBytes file;
  if (!master->host || !master->host->ReadDataFile(fileName, "mid", file)) {
    master->QueueMessage(kNotFound + fileName);
    return;
  }
  if (file.bytes.size() < 4 || std::memcmp(file.bytes.data(), "MThd", 4) != 0) {
    master->QueueMessage(kNotMidi);
    master->Block();
    return;
  }
  auto read = formats::readMidi(file.bytes);
  if (!read) {
    master->QueueMessage(std::string(kNotMidi) + " (" + read.error() + ")");
    master->Block();
    return;
  }
  const formats::MidiFile& mf = read.value();
  // Only warnings starting with "unknown chunk" are reported, with one message each.
  for (const std::string& w : mf.warnings)
    if (w.rfind("unknown chunk", 0) == 0) master->QueueMessage(kUnknownChunk);

  events_.reserve(mf.events.size());
  for (const formats::MidiEvent& e : mf.events) {
    const std::uint64_t sub = e.tick * kSubticks;
    if (e.kind == formats::MidiEventKind::Channel) {
      events_.push_back({sub, static_cast<std::int32_t>(e.word()), 0});
    } else if (e.kind == formats::MidiEventKind::Meta && e.metaType == kTempoMeta && e.data.size() >= 3) {
      // The three data bytes form a big-endian microseconds-per-quarter value. Zero is skipped
      // because a tempo of 0 marks a channel message in Event.
      const std::uint32_t micros = (std::uint32_t{e.data[0]} << 16) | (std::uint32_t{e.data[1]} << 8) | e.data[2];
      if (micros > 0) events_.push_back({sub, 0, micros});
    }
  }
  endSub_ = mf.endTick * kSubticks;
  smpte_ = mf.division.smpte;
  if (smpte_) {
    // Ticks are fixed fractions of a second (29: 30 drop-frame, 30000 / 1001 frames per second); tempo
    // does not apply, and a quarter note counts as half a second for the clock.
    const bool drop = mf.division.framesPerSecond == 29;
    // Example: 25 frames and 40 ticks per frame give denom_ 24000 at rate 1, so one tick (24
    // sub-positions) is 1 ms. The drop-frame form uses 30000 with rate 1001, so each tick lasts
    // 1001/(30000 × ticksPerFrame) s.
    denom_ = kSubticks * (drop ? 30000u : mf.division.framesPerSecond) * mf.division.ticksPerFrame;
    openingRate_ = drop ? 1001 : 1;
    clockStep_ = kSubticks * mf.division.ticksPerClock;
  } else {
    // Example: with 480 ticks per quarter and 500000 µs, a quarter (11520 sub-positions) gives
    // 11520 × 500000 / (24e6 × 480) = 0.5 s. The tempo input times 100 is taken as beats per
    // minute.
    denom_ = kSubticks * 1000000ull * mf.division.ticksPerQuarter;
    openingRate_ = MicrosPerQuarter(tempo[BlockPos()] * 100.0);
    // With 480 ticks per quarter, the step is 480 sub-positions, which is 20 ticks.
    clockStep_ = mf.division.ticksPerQuarter;  // a 24th of a quarter note
  }
  loaded_ = true;
  base_ = clock;
  Rewind(false);
  // The first step runs in the current sample, at position 0 of the pass that starts at base_.
  RunFunctionAt(clock, &ug_midi_player::FirstStep);
}

// The tempo map restarts at the opening rate with a zero numerator at position 0.
void ug_midi_player::Rewind(bool clockSentNow) {
  cur_ = 0;
  next_ = 0;
  segNum_ = 0;
  segSub_ = 0;
  segRate_ = openingRate_;
  // A clock sent at the end of the pass is the clock of the new pass's start.
  nextClock_ = clockSentNow ? clockStep_ : 0;
}

void ug_midi_player::OnPlugStateChange(std::uint32_t time, UConnection* c, int) {
  // Changes up to kSettledClock are the opening values and are ignored. A new file name is only
  // noted, and tempo changes apply only to metrical files.
  if (!(flags & UGF_OPEN) || clock <= kSettledClock) return;
  if (c->destination == GetPlug(kFileName)) {
    master->QueueMessage(kNameLater);
  } else if (c->destination == GetPlug(kTempo) && loaded_ && !smpte_) {
    // From the step now waiting on, at the new tempo.
    const int i = BlockPos() + static_cast<int>(time - clock);
    openingRate_ = MicrosPerQuarter(tempo[i] * 100.0);
    // Splitting the map at cur_ keeps the time of the step already scheduled. Only the positions
    // after it take the new tempo.
    SetRate(cur_, openingRate_);
  }
}

// Inside the current segment, time grows linearly from segNum_. The 128-bit product keeps large
// positions times microsecond rates from overflowing.
unsigned __int128 ug_midi_player::Numerator(std::uint64_t sub) const {
  return segNum_ + static_cast<unsigned __int128>(sub - segSub_) * segRate_;
}

// The numerator at sub is computed with the old rate before the rate changes, so the time map
// stays continuous at the split.
void ug_midi_player::SetRate(std::uint64_t sub, std::uint64_t rate) {
  segNum_ = Numerator(sub);
  segSub_ = sub;
  segRate_ = rate;
}

std::int64_t ug_midi_player::SampleAt(std::uint64_t sub) const {
  const unsigned __int128 n = Numerator(sub);
  const double rate = SampleRate();
  if (rate == std::floor(rate) && rate > 0 && rate < 4294967296.0) {
    // Rounded to the nearest sample in whole numbers, as the file's tempo map places events.
    const unsigned __int128 num = n * static_cast<std::uint64_t>(rate);
    const unsigned __int128 d = denom_;
    // (2·num + d) / (2·d) is num/d rounded half up. For example, 5/2 gives 3. A sample rate that
    // is not a whole number in range takes the long double path instead.
    return static_cast<std::int64_t>((2 * num + d) / (2 * d));
  }
  return static_cast<std::int64_t>(std::llroundl(static_cast<long double>(n) * rate / denom_));
}

// Messages are stamped with the module's current clock. sent_ tells Step whether consumers need
// waking.
void ug_midi_player::Send(std::int32_t word) {
  midiOut.push(clock, word);
  sent_ = true;
}

// Step's clock and position-0 events are pushed before Start in the same sample.
void ug_midi_player::FirstStep() {
  Step();
  Send(kMidiStart);
  WakeConsumers(GetPlug(kMidiOut));
}

void ug_midi_player::Step() {
  if (!loaded_) return;
  sent_ = false;
  // A second pass happens only when looping, so the new pass's opening clock and events leave in
  // the same step as the old pass's end.
  for (int pass = 0; pass < 2; ++pass) {
    bool clocked = false;
    // clocked records a clock sent at this position, so that Rewind does not send it again at the
    // new pass's start.
    if (cur_ == nextClock_) {
      Send(kMidiClock);
      nextClock_ += clockStep_;
      clocked = true;
    }
    // A tempo change resets the map from the current position and is ignored for SMPTE files or
    // when tempo changes are ignored.
    while (next_ < events_.size() && events_[next_].sub <= cur_) {
      const Event& e = events_[next_++];
      if (e.tempo == 0)
        Send(e.word);
      else if (!ignoreTempo && !smpte_)
        SetRate(cur_, MicrosPerQuarter(kMicrosPerMinute / e.tempo));
    }
    // Play continues while events remain or the end position is not yet reached.
    if (next_ < events_.size() || cur_ < endSub_) break;
    // The song is over.
    if (!loop || endSub_ == 0) {
      Send(kMidiStop);
      WakeConsumers(GetPlug(kMidiOut));
      // Stop goes out now, and the engine is blocked half a second later, for example 22050
      // samples at 44100 Hz.
      RunFunctionAt(clock + static_cast<std::uint32_t>(SampleRate() * kStopDelaySeconds), &ug_midi_player::BlockEngine);
      return;
    }
    // Loop: the next pass starts here, and its first events go out with this step.
    base_ += static_cast<std::uint32_t>(SampleAt(endSub_));
    Rewind(clocked);
  }
  // The next step is the earliest of the next clock, the next event and the song end.
  const std::uint64_t target = std::min(nextClock_, next_ < events_.size() ? events_[next_].sub : endSub_);
  cur_ = target;
  const std::uint32_t at = base_ + static_cast<std::uint32_t>(SampleAt(target));
  // Positions closer than a sample run in the same sample.
  RunFunctionAt(static_cast<std::int32_t>(at - clock) > 0 ? at : clock, &ug_midi_player::Step);
  if (sent_) WakeConsumers(GetPlug(kMidiOut));
}

void ug_midi_player::BlockEngine() { master->Block(); }

// ---------------------------------------------------------------------------------------------
// ug_midi_recorder

ug_midi_recorder::~ug_midi_recorder() { writer_.Finish(); }

void ug_midi_recorder::ListInterface(InterfaceList& l) {
  l.add(&fileName, DR_IN, DT_TEXT, "File Name", "patchoria", "mid", IO_FILENAME, "A MIDI (*.mid) file.");
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "", "", 0, "");
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "-1", "All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
        IO_AUTO_SET | IO_UNREAD, "MIDI Channel");
}

void ug_midi_recorder::Open() {
  ug_base::Open();
  recording_ = false;
  recorded_ = 0;
  SetProcessFunction(&ug_base::SleepIfIdle);
  std::string why;
  const std::string path = master->host ? master->host->DataWritePath(fileName, "mid", why) : std::string();
  const formats::Status opened =
      path.empty() ? formats::Status::failure(why) : file_.open(path, formats::kMidiMillisecondDivision);
  if (!opened) {
    master->QueueMessage("File open error : " + fileName + " (" + opened.error() + ")");
    master->Block();
    return;
  }
  // The callback decodes only whole records and returns the first error text from the file writer.
  // An empty string means every record was written.
  writer_.Start(kRecordBytes * kRecordsPerBlock, kRecorderBlocks, [this](std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at + kRecordBytes <= bytes.size(); at += kRecordBytes) {
      const std::uint8_t* r = bytes.data() + at;
      // The four time bytes are read little-endian, matching the packing in Record.
      const std::uint32_t ms = r[0] | (r[1] << 8) | (r[2] << 16) | (std::uint32_t{r[3]} << 24);
      if (const formats::Status st = file_.channel(ms, r[4], r[5], r[6]); !st) return st.error();
    }
    return std::string();
  });
  // recording_ becomes true only after the writer has started, so Record ignores messages until
  // then.
  recording_ = true;
}

void ug_midi_recorder::RunBlock(int n) {
  // Messages are queued, filtered by channel, before the base block handles its events.
  if (recording_) QueueMidiEvents(midiIn, channel, 0);
  ug_base::RunBlock(n);
}

void ug_midi_recorder::HandleEvent(ug_event* e) {
  if (e->type == UET_MIDI)
    Record(e->time, e->value1);
  else
    ug_base::HandleEvent(e);
}

void ug_midi_recorder::Record(std::uint32_t time, std::int32_t word) {
  const int status = midiStatus(word);
  if (!recording_ || status >= 0xF0 || status < 0x80) return;
  // Every message goes on MIDI channel 1; a note-on of velocity 0 is a note-off.
  int kind = status & 0xF0;
  const int d1 = midiData1(word) & 0x7F;
  const int d2 = midiData2(word) & 0x7F;
  if (kind == 0x90 && d2 == 0) kind = 0x80;
  // Sample time becomes whole milliseconds, for example sample 96000 at 48000 Hz is 2000 ms.
  const auto ms = static_cast<std::uint32_t>(std::floor(static_cast<double>(time) * 1000.0 / SampleRate()));
  BlockWriter::Block* b = writer_.Current();
  // With no free block the record is dropped, but its bytes are counted, so Close reports lost
  // messages.
  if (!b) {
    writer_.Drop(kRecordBytes);
    return;
  }
  std::uint8_t* r = b->bytes.data() + b->used;
  r[0] = static_cast<std::uint8_t>(ms);
  r[1] = static_cast<std::uint8_t>(ms >> 8);
  r[2] = static_cast<std::uint8_t>(ms >> 16);
  r[3] = static_cast<std::uint8_t>(ms >> 24);
  r[4] = static_cast<std::uint8_t>(kind);
  r[5] = static_cast<std::uint8_t>(d1);
  r[6] = static_cast<std::uint8_t>(d2);
  r[7] = 0;
  b->used += kRecordBytes;
  ++recorded_;
  // The block is handed over as soon as another record would not fit, so a block never overflows.
  if (b->used + kRecordBytes > b->bytes.size()) writer_.Submit();
}

void ug_midi_recorder::Close() {
  if (recording_) {
    recording_ = false;
    // Finish drains every queued block before the track is closed at the end time.
    const std::string error = writer_.Finish();
    // The track ends where the recording did.
    const auto endMs =
        static_cast<std::uint64_t>(std::floor(static_cast<double>(master->clock) * 1000.0 / SampleRate()));
    const formats::Status closed = file_.finish(endMs);
    // A writer error or dropped messages are reported in preference to a failure from finishing
    // the file.
    if (!error.empty() || writer_.DroppedBytes())
      master->QueueMessage("Error writing file" +
                           (error.empty() ? std::string(" (messages lost)") : " (" + error + ")"));
    else if (!closed)
      master->QueueMessage("Error writing file (" + closed.error() + ")");
  }
  ug_base::Close();
}

PX_REGISTER_RUNTIME(ug_midi_player)
PX_REGISTER_RUNTIME(ug_midi_recorder)

}  // namespace px
