// Standard MIDI Files: reading formats 0 and 1 into one time-ordered event list with exact times from the
// tempo map, converting ticks to seconds and to sample positions without drift, and writing files whose
// tracks always end with an end-of-track event.
//
// Reading rules:
// - Format 2 (independent sequences) is refused: its tracks have no common time line to merge.
// - Events are merged by tick; events at the same tick keep track order, then file order.
// - Tempo changes on any track apply to the whole file (500000 us per quarter until the first one).
//   With an SMPTE division time is ticks / (frames per second x ticks per frame) and tempo events do not
//   change it (29 means 30000/1001 frames per second).
// - Running status is honoured for channel messages and cancelled by sysex and meta events.
// - Meta events other than end of track are kept in the list (tempo and time signature also fill their
//   own tables); end of track ends the track and gives `endTick`.
// - Every length, delta time and event is bounded by the data; the division's clock step is never 0 (a division
//   below 24 would otherwise give one), and a tempo of 0 is ignored: no value read can make a player's tick loop
//   stand still.
// - Tolerated with a warning: a track without an end-of-track event (files from older recorders), unknown
//   chunks (skipped), a file cut off inside a track (what was read is kept, as a player plays what it has),
//   a track count that differs from the header's, malformed tempo or time-signature events (ignored), more
//   than kMaxMidiEvents events (the rest are dropped, so a file of tiny events cannot take many times its size).
// - Refused with a message: no "MThd" header, a header or track cut short of its fixed fields, division 0 or an
//   unknown SMPTE rate, no track, a variable-length number longer than 4 bytes, a data byte without running
//   status, a status byte where a data byte belongs, system real-time/common bytes as events, an event running
//   past the end of its (complete) track chunk.
#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "formats/result.h"

namespace px::formats {

enum class MidiEventKind : uint8_t { Channel, SysEx, Meta };

// One event of the merged list.
struct MidiEvent {
  uint64_t tick = 0;     // absolute tick from the start of the file
  double seconds = 0.0;  // exact time from the tempo map
  uint16_t track = 0;    // index among the file's track chunks
  MidiEventKind kind = MidiEventKind::Channel;
  uint8_t status = 0;    // channel: the full status byte; sysex: 0xF0 or 0xF7; meta: 0xFF
  uint8_t metaType = 0;  // meta events only
  uint8_t data1 = 0;     // channel messages only
  uint8_t data2 = 0;     // channel messages with two data bytes, else 0
  std::vector<uint8_t> data;  // sysex and meta payload as stored (after the length)

  // The message packed as the engine's MIDI word: status | data1 << 8 | data2 << 16 (channel messages).
  uint32_t word() const { return uint32_t{status} | (uint32_t{data1} << 8) | (uint32_t{data2} << 16); }
  // MIDI channel 0..15 of a channel message.
  int channel() const { return status & 0x0F; }
};

// A tempo in force from `tick` on.
struct MidiTempoChange {
  uint64_t tick = 0;
  uint32_t microsPerQuarter = 500000;
  double seconds = 0.0;
};

// A time signature in force from `tick` on.
struct MidiTimeSignature {
  uint64_t tick = 0;
  uint8_t numerator = 4;
  uint8_t denominatorPower = 2;  // denominator = 2^denominatorPower
  uint8_t clocksPerClick = 24;
  uint8_t thirtySecondsPerQuarter = 8;
};

// The header's time unit: ticks per quarter note, or SMPTE frames per second and ticks per frame.
struct MidiDivision {
  uint16_t raw = 0;  // the header's field as stored
  bool smpte = false;
  uint16_t ticksPerQuarter = 0;  // when !smpte
  uint8_t framesPerSecond = 0;   // when smpte: 24, 25, 29 (drop frame, 29.97) or 30
  uint8_t ticksPerFrame = 0;     // when smpte
  // Ticks between MIDI clock messages (24 per quarter note), at least 1: with fewer than 24 ticks per
  // quarter the clock comes every tick (slower than 24 per quarter) instead of a step of 0 that never
  // advances. With SMPTE time a quarter note counts as half a second (120 beats per minute).
  uint32_t ticksPerClock = 1;
};

// Most events one file gives.
inline constexpr size_t kMaxMidiEvents = size_t{1} << 22;

// A parsed file: merged events, tempo map and everything needed to place events in time.
class MidiFile {
 public:
  uint16_t format = 0;
  uint16_t declaredTracks = 0;  // from the header
  uint16_t trackCount = 0;      // track chunks actually read
  MidiDivision division;
  std::vector<MidiEvent> events;                 // merged, time-ordered
  std::vector<MidiTempoChange> tempoMap;         // effective tempi; first entry at tick 0 (empty for SMPTE)
  std::vector<MidiTimeSignature> timeSignatures;
  uint64_t endTick = 0;       // latest end of track (or last event) over all tracks
  double endSeconds = 0.0;
  std::vector<std::string> warnings;

  // Time in seconds of a tick.
  double secondsAtTick(uint64_t tick) const;
  // Sample position of a tick at a sample rate, rounded to the nearest sample. Computed from the tempo map
  // each time (exact integer arithmetic for whole-number rates), so positions never drift.
  int64_t sampleAtTick(uint64_t tick, double sampleRate) const;
  // Sample position of an event (see sampleAtTick).
  int64_t sampleOf(const MidiEvent& e, double sampleRate) const { return sampleAtTick(e.tick, sampleRate); }

 private:
  friend class MidiParser;
  // Time of a tick as the exact fraction numerator / denominator_ seconds.
  unsigned __int128 numeratorAt(uint64_t tick) const;
  struct Segment {
    uint64_t tick;
    uint64_t rate;  // numerator units per tick: microseconds per quarter, or 1 / 1001 for SMPTE
    unsigned __int128 numerator;
  };
  std::vector<Segment> segments_;
  uint64_t denominator_ = 1;
};

// Reads a Standard MIDI File held in memory.
Result<MidiFile> readMidi(std::span<const uint8_t> file);

// Reads a Standard MIDI File from disk.
Result<MidiFile> readMidiFile(const std::string& path);

// Appends a MIDI variable-length quantity (7 bits per byte, most significant first). Values above
// 0x0FFFFFFF do not fit 4 bytes: nothing is appended and false is returned.
bool appendMidiVlq(std::vector<uint8_t>& out, uint32_t value);

// Division of files whose ticks are milliseconds: 25 SMPTE frames per second of 40 ticks each.
inline constexpr uint16_t kMidiMillisecondDivision = 0xE728;

// Largest delta time between two events of a track.
inline constexpr uint32_t kMidiMaxDelta = 0x0FFFFFFF;

// Builds the event bytes of one track: delta times from absolute ticks, a full status byte on every message
// (no running status) and an end-of-track event to close it. An event before the previous one is written
// at the previous one's tick. Refused (false, nothing written): malformed messages, a gap longer than
// kMidiMaxDelta, anything after the end of the track.
class MidiTrackEncoder {
 public:
  // A channel message: status 0x80..0xEF and data bytes below 0x80 (data2 is not written for 0xC0 and 0xD0).
  bool channel(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2 = 0);
  // A meta event (type below 0x80, not end of track) with its data.
  bool meta(uint64_t tick, uint8_t type, std::span<const uint8_t> data);
  // A system-exclusive message: 0xF0, then `data` (which should end with 0xF7).
  bool sysex(uint64_t tick, std::span<const uint8_t> data);
  // Appends the end-of-track event at `tick` (at the last event's tick when earlier).
  bool end(uint64_t tick);

  bool ended() const { return ended_; }
  uint64_t lastTick() const { return last_; }
  // Bytes encoded since the start or the last takeBytes(); takeBytes() hands them over and keeps the time
  // position, so a writer can stream a long track.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> takeBytes();

 private:
  // Appends the delta time to `tick`, or returns false when it cannot be written.
  bool delta(uint64_t tick);
  std::vector<uint8_t> bytes_;
  uint64_t last_ = 0;
  bool ended_ = false;
};

// A complete Standard MIDI File from ended tracks (MidiTrackEncoder bodies). Format 0 takes exactly one
// track, format 1 one or more; division 0 is refused.
Result<std::vector<uint8_t>> encodeMidiFile(uint16_t format, uint16_t division,
                                            const std::vector<std::vector<uint8_t>>& tracks);

// Writes a one-track (format 0) file as events arrive: open() writes the header with the track length to
// come, finish() ends the track with an end-of-track event and writes its length. Blocking file I/O: a
// real-time caller hands its events to another thread that calls it.
class MidiStreamWriter {
 public:
  MidiStreamWriter() = default;
  MidiStreamWriter(const MidiStreamWriter&) = delete;
  MidiStreamWriter& operator=(const MidiStreamWriter&) = delete;
  // Finishes the file when still open (errors are lost then; call finish() to see them).
  ~MidiStreamWriter();

  // Creates the file (replacing it) and writes the header.
  Status open(const std::string& path, uint16_t division);
  // Appends a channel message (see MidiTrackEncoder::channel).
  Status channel(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2 = 0);
  // Ends the track at `endTick` (or at its last event), writes the track length and closes the file.
  Status finish(uint64_t endTick = 0);
  bool isOpen() const { return file_ != nullptr; }

 private:
  Status flush();
  Status fail(const std::string& message);
  static constexpr size_t kFlushBytes = 4096;
  std::FILE* file_ = nullptr;
  std::string path_;
  MidiTrackEncoder track_;
  uint64_t trackBytes_ = 0;
};

}  // namespace px::formats
