// Standard MIDI Files: reading formats 0 and 1 into one time-ordered event list with exact times from the
// tempo map, and converting ticks to seconds and to sample positions without drift.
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
// - Tolerated with a warning: a track without an end-of-track event (our own recorder writes none), unknown
//   chunks (skipped), a file cut off inside a track (what was read is kept, as a player plays what it has),
//   a track count that differs from the header's, malformed tempo or time-signature events (ignored).
// - Refused with a message: no "MThd" header, a header or track cut short of its fixed fields, division 0 or an
//   unknown SMPTE rate, no track, a variable-length number longer than 4 bytes, a data byte without running
//   status, a status byte where a data byte belongs, system real-time/common bytes as events, an event running
//   past the end of its (complete) track chunk.
#pragma once
#include <cstdint>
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

struct MidiTempoChange {
  uint64_t tick = 0;
  uint32_t microsPerQuarter = 500000;
  double seconds = 0.0;
};

struct MidiTimeSignature {
  uint64_t tick = 0;
  uint8_t numerator = 4;
  uint8_t denominatorPower = 2;  // denominator = 2^denominatorPower
  uint8_t clocksPerClick = 24;
  uint8_t thirtySecondsPerQuarter = 8;
};

// The header's time unit: ticks per quarter note, or SMPTE frames per second and ticks per frame.
struct MidiDivision {
  bool smpte = false;
  uint16_t ticksPerQuarter = 0;  // when !smpte
  uint8_t framesPerSecond = 0;   // when smpte: 24, 25, 29 (drop frame, 29.97) or 30
  uint8_t ticksPerFrame = 0;     // when smpte
};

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

}  // namespace px::formats
