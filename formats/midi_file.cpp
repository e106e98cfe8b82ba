/*
 * Reads Standard MIDI Files into a MidiFile and writes them back, either whole or streamed.
 * MidiParser checks the MThd header and division, then walks the chunks, decoding each MTrk into
 * events and collecting tempo and time-signature metas. Tolerable defects become warnings, and
 * fatal ones become FormatError, which guarded turns into a failed Result. After parsing, events
 * are sorted by tick and buildTimeline turns ticks into exact seconds through tempo segments that
 * secondsAtTick and sampleAtTick query. On the write side, MidiTrackEncoder builds track bytes
 * with delta times, encodeMidiFile wraps finished tracks, and MidiStreamWriter streams a format 0
 * track and patches its length on finish.
 */
#include "formats/midi_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "formats/bytes.h"

namespace px::formats {

namespace {

const char* kWhat = "MIDI file";

std::string hex2(uint8_t v) {
  static const char* d = "0123456789ABCDEF";
  return std::string("0x") + d[v >> 4] + d[v & 0xF];
}

// MIDI clock ticks per quarter note, used to derive ticksPerClock.
constexpr uint32_t kClocksPerQuarter = 24;
constexpr uint32_t kSmpteQuartersPerSecond = 2;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaStatus = 0xFF;
constexpr uint8_t kSysexStatus = 0xF0;

// Data bytes that channel messages of each status high nibble carry.
int dataBytesFor(uint8_t status) { return ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2; }

}  // namespace

class MidiParser {
 public:
  explicit MidiParser(std::span<const uint8_t> file) : file_(file) {}

  MidiFile parse() {
    ByteReader r(file_, kWhat);
    // The size check gives files shorter than 4 bytes the "not a Standard MIDI File" message
    // instead of an end-of-data error.
    if (file_.size() < 4 || r.fourcc() != "MThd") {
      throw FormatError(std::string(kWhat) + ": not a Standard MIDI File (no 'MThd' header at byte 0)");
    }
    const uint32_t headerLength = r.u32be();
    if (headerLength < 6) r.failAt(4, "header length " + std::to_string(headerLength) + " is below 6");
    if (headerLength > r.remaining()) {
      r.failAt(4, "header length " + std::to_string(headerLength) + " runs past the end of the file");
    }
    out_.format = r.u16be();
    out_.declaredTracks = r.u16be();
    const uint16_t division = r.u16be();
    // Skips any header bytes beyond the 6 that were read; the check above ensures they exist.
    r.seek(8 + size_t{headerLength});
    if (out_.format == 2) r.failAt(8, "format 2 (independent sequences) is not supported");
    if (out_.format > 2) r.failAt(8, "unknown format " + std::to_string(out_.format));
    setDivision(r, division);

    // Each chunk needs 8 bytes for its id and length; shorter leftovers are reported as stray
    // bytes after the loop.
    while (r.remaining() >= 8) {
      const size_t at = r.pos();
      auto id = r.bytes(4);
      const uint32_t length = r.u32be();
      // A chunk longer than the rest of the file is cut: a cut track is still read up to the end
      // of the file, but a cut unknown chunk stops the walk.
      const bool cut = length > r.remaining();
      if (std::equal(id.begin(), id.end(), "MTrk")) {
        if (out_.trackCount == 0xFFFF) {
          warn("more than 65535 track chunks; the rest are ignored");
          break;
        }
        if (cut) {
          warn("track " + std::to_string(out_.trackCount) + " declares " + std::to_string(length) +
               " bytes but the file ends after " + std::to_string(r.remaining()));
        }
        // With the track cut, parsing runs to the file's end; seeking to end afterwards resumes
        // the walk at the next chunk, whatever parseTrack consumed.
        const size_t end = cut ? file_.size() : r.pos() + length;
        parseTrack(r.pos(), end, cut);
        ++out_.trackCount;
        r.seek(end);
      } else {
        warn("unknown chunk '" + printableId(id) + "' at byte " + std::to_string(at) + " skipped");
        if (cut) break;
        r.skip(length);
      }
    }
    if (r.remaining() > 0 && r.remaining() < 8) {
      warn(std::to_string(r.remaining()) + " stray bytes after the last chunk ignored");
    }
    if (out_.trackCount == 0) throw FormatError(std::string(kWhat) + ": no 'MTrk' track chunk");
    if (out_.trackCount != out_.declaredTracks) {
      warn("the header declares " + std::to_string(out_.declaredTracks) + " tracks but the file holds " +
           std::to_string(out_.trackCount));
    }
    if (out_.format == 0 && out_.trackCount > 1) warn("a format 0 file with more than one track; all are read");

    // Appended track by track in file order, so a stable sort by tick gives (tick, track, file order).
    std::stable_sort(out_.events.begin(), out_.events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
    std::stable_sort(tempi_.begin(), tempi_.end(),
                     [](const PendingTempo& a, const PendingTempo& b) { return a.tick < b.tick; });
    buildTimeline();
    return std::move(out_);
  }

 private:
  struct PendingTempo {
    uint64_t tick;
    uint32_t micros;
  };

  void warn(std::string w) { out_.warnings.push_back(std::move(w)); }

  // A set high bit means SMPTE: the high byte is the negated frame rate and the low byte is ticks
  // per frame. For example, 0xE728 gives -0x19, so 25 fps and 40 ticks per frame; 25 * 40 / 2 =
  // 500 ticks per quarter and 500 / 24 = 20 ticks per clock. In metrical mode, 480 ticks per
  // quarter also gives 20, and any division below 24 is raised to 1.
  void setDivision(ByteReader& r, uint16_t division) {
    MidiDivision& d = out_.division;
    d.raw = division;
    if (division & 0x8000) {
      d.smpte = true;
      const int fps = -static_cast<int8_t>(division >> 8);
      d.ticksPerFrame = static_cast<uint8_t>(division & 0xFF);
      if (fps != 24 && fps != 25 && fps != 29 && fps != 30) {
        r.failAt(12, "unknown SMPTE rate of " + std::to_string(fps) + " frames per second");
      }
      if (d.ticksPerFrame == 0) r.failAt(12, "SMPTE division with 0 ticks per frame");
      d.framesPerSecond = static_cast<uint8_t>(fps);
      // The quarter note is taken as half a second at a SMPTE rate, and 29 (drop-frame) is counted
      // as 30 frames.
      const uint32_t ticksPerQuarter = uint32_t{d.framesPerSecond == 29 ? 30u : d.framesPerSecond} *
                                       d.ticksPerFrame / kSmpteQuartersPerSecond;
      d.ticksPerClock = std::max<uint32_t>(1, ticksPerQuarter / kClocksPerQuarter);
    } else {
      if (division == 0) r.failAt(12, "division of 0 ticks per quarter note");
      d.ticksPerQuarter = division;
      d.ticksPerClock = std::max<uint32_t>(1, division / kClocksPerQuarter);
    }
  }

  // Reads a variable-length quantity of at most 4 bytes.
  static uint32_t vlq(ByteReader& r) {
    // Big-endian 7-bit groups, each with the high bit set while more follow; for example, 0x81
    // 0x00 reads as 128. At most 4 bytes are allowed, so the largest value is 0x0FFFFFFF.
    const size_t at = r.pos();
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const uint8_t b = r.u8();
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return v;
    }
    r.failAt(at, "variable-length number longer than 4 bytes");
  }

  void parseTrack(size_t begin, size_t end, bool cutByFile) {
    const uint16_t track = out_.trackCount;
    const std::string what = std::string(kWhat) + " track " + std::to_string(track);
    // The reader stops at the chunk end so events cannot run into the next chunk, while positions
    // stay file-absolute for messages.
    ByteReader r(file_.subspan(0, end), what);
    r.seek(begin);
    uint64_t tick = 0;
    uint8_t running = 0;
    bool ended = false;
    while (!r.atEnd()) {
      try {
        // Delta times accumulate from the last stored event; the new tick is committed only once
        // the event is kept.
        const uint64_t t = tick + vlq(r);
        const size_t at = r.pos();
        uint8_t b = r.u8();
        MidiEvent e;
        e.tick = t;
        e.track = track;
        if (b == 0xFF) {
          // Meta and sysex events cancel running status, so a data byte after them without a new
          // status is an error.
          running = 0;
          e.kind = MidiEventKind::Meta;
          e.status = b;
          e.metaType = r.u8();
          const uint32_t len = vlq(r);
          // In a track cut by the file, an overlong length is let through so that bytes() throws
          // EndOfDataError, which the catch below turns into a warning.
          if (len > r.remaining() && !cutByFile) {
            r.failAt(at, "meta event of " + std::to_string(len) + " bytes runs past the end of the track");
          }
          auto payload = r.bytes(len);
          // End of track is not stored as an event; its tick still counts toward the track's
          // length, and any bytes after it in the chunk are ignored.
          if (e.metaType == 0x2F) {
            tick = t;
            ended = true;
            break;
          }
          if (e.metaType == 0x51) {
            takeTempo(payload, t, at);
          } else if (e.metaType == 0x58) {
            takeTimeSignature(payload, t, at);
          }
          e.data.assign(payload.begin(), payload.end());
        } else if (b == 0xF0 || b == 0xF7) {
          running = 0;
          e.kind = MidiEventKind::SysEx;
          e.status = b;
          const uint32_t len = vlq(r);
          if (len > r.remaining() && !cutByFile) {
            r.failAt(at, "sysex event of " + std::to_string(len) + " bytes runs past the end of the track");
          }
          auto payload = r.bytes(len);
          e.data.assign(payload.begin(), payload.end());
        } else {
          if (b >= 0xF0) r.failAt(at, "system message " + hex2(b) + " is not allowed as an event");
          uint8_t first;
          // A status byte starts a new running status; a data byte reuses the previous status and
          // becomes the message's first data byte.
          if (b & 0x80) {
            running = b;
            first = r.u8();
          } else {
            if (running == 0) r.failAt(at, "data byte " + hex2(b) + " without a running status");
            first = b;
          }
          e.kind = MidiEventKind::Channel;
          e.status = running;
          e.data1 = dataByte(r, first, running);
          if (dataBytesFor(running) == 2) e.data2 = dataByte(r, r.u8(), running);
        }
        // Once the limit is reached, the event just parsed is dropped, and each later track stops
        // at its first event; the warning is given once.
        if (out_.events.size() >= kMaxMidiEvents) {
          if (!tooMany_) warn("more than " + std::to_string(kMaxMidiEvents) + " events; the rest are dropped");
          tooMany_ = true;
          break;
        }
        out_.events.push_back(std::move(e));
        tick = t;
      } catch (const EndOfDataError&) {
        // Running out of data inside a complete chunk is fatal; only a track cut by the file's end
        // keeps the events read before the cut.
        if (!cutByFile) {
          throw FormatError(what + ": event cut off by the end of the track chunk at byte " + std::to_string(end));
        }
        warn("track " + std::to_string(track) + " is cut off by the end of the file; its last event is dropped");
        break;
      }
    }
    // A track cut by the file is already warned about, so its missing end-of-track is not reported
    // again.
    if (!ended && !cutByFile) warn("track " + std::to_string(track) + " has no end-of-track event");
    out_.endTick = std::max(out_.endTick, tick);
  }

  // Checks a data byte just read (the reader stands after it).
  static uint8_t dataByte(ByteReader& r, uint8_t b, uint8_t status) {
    // r.pos() - 1 points the message at the offending byte, which has already been consumed.
    if (b & 0x80) r.failAt(r.pos() - 1, "status byte " + hex2(b) + " where a data byte of " + hex2(status) + " belongs");
    return b;
  }

  void takeTempo(std::span<const uint8_t> p, uint64_t tick, size_t at) {
    if (p.size() != 3) {
      warn("tempo event of " + std::to_string(p.size()) + " bytes at byte " + std::to_string(at) + " ignored");
      return;
    }
    // Three bytes, big-endian, give microseconds per quarter note; for example, 07 A1 20 is
    // 500000, which is 120 beats per minute.
    const uint32_t micros = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    if (micros == 0) {
      warn("tempo event of 0 microseconds per quarter note at byte " + std::to_string(at) + " ignored");
      return;
    }
    tempi_.push_back({tick, micros});
  }

  void takeTimeSignature(std::span<const uint8_t> p, uint64_t tick, size_t at) {
    if (p.size() < 4) {
      warn("time signature of " + std::to_string(p.size()) + " bytes at byte " + std::to_string(at) + " ignored");
      return;
    }
    // Only the first four bytes are kept; longer payloads are accepted.
    out_.timeSignatures.push_back({tick, p[0], p[1], p[2], p[3]});
  }

  // Time is kept as an exact fraction, numerator / denominator_ seconds. Each segment holds its
  // start tick, its rate (numerator units per tick) and the numerator reached at that start, so a
  // later tick adds (tick - start) * rate.
  void buildTimeline() {
    MidiFile& f = out_;
    std::stable_sort(f.timeSignatures.begin(), f.timeSignatures.end(),
                     [](const MidiTimeSignature& a, const MidiTimeSignature& b) { return a.tick < b.tick; });
    if (f.division.smpte) {
      // 29 stands for 30 drop-frame: 30000 / 1001 frames per second.
      const bool drop = f.division.framesPerSecond == 29;
      // SMPTE timing ignores tempo events. For example, at 25 fps and 40 ticks per frame the
      // denominator is 1000 and the rate is 1, so tick 1000 is 1 second. For 29, a frame lasts
      // 1001/30000 seconds.
      f.denominator_ = uint64_t{drop ? 30000u : f.division.framesPerSecond} * f.division.ticksPerFrame;
      f.segments_.push_back({0, drop ? 1001u : 1u, 0});
    } else {
      // Metrical timing starts from 500000 microseconds per quarter. At 480 ticks per quarter the
      // denominator is 480000000, so tick 960 gives 960 * 500000 / 480000000 = 1 second.
      f.denominator_ = uint64_t{1000000} * f.division.ticksPerQuarter;
      f.segments_.push_back({0, 500000, 0});
      for (const PendingTempo& t : tempi_) {
        MidiFile::Segment& last = f.segments_.back();
        if (t.tick == last.tick) {
          last.rate = t.micros;  // the later of two tempi at one tick wins
        } else {
          // The segment's start numerator is the previous segment's numerator extended to this
          // tick; 128-bit arithmetic keeps the product exact.
          const unsigned __int128 n = last.numerator + static_cast<unsigned __int128>(t.tick - last.tick) * last.rate;
          f.segments_.push_back({t.tick, t.micros, n});
        }
      }
      for (const auto& s : f.segments_) {
        f.tempoMap.push_back({s.tick, static_cast<uint32_t>(s.rate), f.secondsAtTick(s.tick)});
      }
    }
    for (MidiEvent& e : f.events) e.seconds = f.secondsAtTick(e.tick);
    f.endSeconds = f.secondsAtTick(f.endTick);
  }

  std::span<const uint8_t> file_;
  MidiFile out_;
  std::vector<PendingTempo> tempi_;
  bool tooMany_ = false;
};

unsigned __int128 MidiFile::numeratorAt(uint64_t tick) const {
  if (segments_.empty()) return 0;
  // upper_bound finds the first segment starting after the tick, and the one before it applies;
  // the first segment starts at 0, so one always exists.
  auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                             [](uint64_t t, const Segment& s) { return t < s.tick; });
  const Segment& s = *(it == segments_.begin() ? it : it - 1);
  return s.numerator + static_cast<unsigned __int128>(tick - std::min(tick, s.tick)) * s.rate;
}

double MidiFile::secondsAtTick(uint64_t tick) const {
  const unsigned __int128 n = numeratorAt(tick);
  // Whole seconds and the remainder separately keep the division exact to double precision.
  const unsigned __int128 whole = n / denominator_;
  const uint64_t rest = static_cast<uint64_t>(n % denominator_);
  return static_cast<double>(whole) + static_cast<double>(rest) / static_cast<double>(denominator_);
}

int64_t MidiFile::sampleAtTick(uint64_t tick, double sampleRate) const {
  // A non-positive, NaN or infinite rate gives sample 0.
  if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return 0;
  const unsigned __int128 n = numeratorAt(tick);
  if (sampleRate == std::floor(sampleRate) && sampleRate < 4294967296.0) {
    // n * rate / denominator rounded to nearest, in integers.
    const unsigned __int128 num = n * static_cast<uint64_t>(sampleRate);
    const unsigned __int128 d = denominator_;
    // Adding d before dividing by 2d rounds to nearest, with halves rounded up. For example, 960
    // ticks at 480 ticks per quarter and 44100 Hz give num = 44100 * d, so q = 44100.
    const unsigned __int128 q = (2 * num + d) / (2 * d);
    return q > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(q);
  }
  // Fractional rates and rates of 2^32 or more fall back to long double rounding, clamped to
  // INT64_MAX.
  const long double v = static_cast<long double>(n) * sampleRate / static_cast<long double>(denominator_);
  return v >= 9.2e18L ? INT64_MAX : static_cast<int64_t>(std::llroundl(v));
}

namespace {
template <class F>
Result<MidiFile> guarded(F&& f) {
  try {
    return f();
  } catch (const FormatError& e) {
    return Result<MidiFile>::failure(e.what());
  } catch (const std::bad_alloc&) {
    return Result<MidiFile>::failure(std::string(kWhat) + ": not enough memory");
  } catch (const std::exception& e) {
    return Result<MidiFile>::failure(std::string(kWhat) + ": " + e.what());
  }
}
}  // namespace

Result<MidiFile> readMidi(std::span<const uint8_t> file) {
  return guarded([&] { return MidiParser(file).parse(); });
}

Result<MidiFile> readMidiFile(const std::string& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return Result<MidiFile>::failure(bytes.error());
  auto r = readMidi(bytes.value());
  // File errors already name the path; parse errors get it prepended here.
  if (!r) return Result<MidiFile>::failure(path + ": " + r.error());
  return r;
}

// Refuses values above 0x0FFFFFFF, which would need more than 4 bytes. The groups are collected
// low first and emitted high first, with the continuation bit on all but the last. For example,
// 200 = 1 * 128 + 72 gives 0x81 0x48.
bool appendMidiVlq(std::vector<uint8_t>& out, uint32_t value) {
  if (value > 0x0FFFFFFF) return false;
  uint8_t groups[4];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
  return true;
}

bool MidiTrackEncoder::delta(uint64_t tick) {
  if (ended_) return false;
  // A tick before the last one is written with delta 0, so out-of-order events land at the last
  // tick and time never goes backwards.
  const uint64_t d = tick > last_ ? tick - last_ : 0;
  if (d > kMidiMaxDelta) return false;
  appendMidiVlq(bytes_, static_cast<uint32_t>(d));
  last_ += d;
  return true;
}

bool MidiTrackEncoder::channel(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2) {
  // Running status is never used on output: every channel message gets its full status byte.
  if (status < 0x80 || status >= 0xF0 || data1 >= 0x80 || data2 >= 0x80) return false;
  if (!delta(tick)) return false;
  bytes_.push_back(status);
  bytes_.push_back(data1);
  if (dataBytesFor(status) == 2) bytes_.push_back(data2);
  return true;
}

bool MidiTrackEncoder::meta(uint64_t tick, uint8_t type, std::span<const uint8_t> data) {
  // End of track is only written by end(), and meta types of 0x80 and above are refused.
  if (type >= 0x80 || type == kMetaEndOfTrack || data.size() > kMidiMaxDelta) return false;
  if (!delta(tick)) return false;
  bytes_.push_back(kMetaStatus);
  bytes_.push_back(type);
  appendMidiVlq(bytes_, static_cast<uint32_t>(data.size()));
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return true;
}

bool MidiTrackEncoder::sysex(uint64_t tick, std::span<const uint8_t> data) {
  if (data.size() > kMidiMaxDelta) return false;
  if (!delta(tick)) return false;
  bytes_.push_back(kSysexStatus);
  appendMidiVlq(bytes_, static_cast<uint32_t>(data.size()));
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return true;
}

bool MidiTrackEncoder::end(uint64_t tick) {
  if (!delta(tick)) return false;
  // Once the track has ended, delta() refuses every later call, so nothing can follow the
  // end-of-track event.
  bytes_.insert(bytes_.end(), {kMetaStatus, kMetaEndOfTrack, 0x00});
  ended_ = true;
  return true;
}

// Swapping hands the bytes over and leaves the encoder empty; the last tick and the ended flag are
// kept, so later deltas continue from where the track stood.
std::vector<uint8_t> MidiTrackEncoder::takeBytes() {
  std::vector<uint8_t> out;
  out.swap(bytes_);
  return out;
}

namespace {
constexpr size_t kHeaderChunkBytes = 14;
constexpr uint32_t kHeaderLength = 6;
// The track length field follows the 14-byte header chunk and the 4-byte "MTrk" id, at byte 18.
constexpr size_t kTrackLengthAt = kHeaderChunkBytes + 4;

void writeHeader(ByteWriter& w, uint16_t format, uint16_t tracks, uint16_t division) {
  w.fourcc("MThd");
  w.u32be(kHeaderLength);
  w.u16be(format);
  w.u16be(tracks);
  w.u16be(division);
}

bool endsTrack(const std::vector<uint8_t>& t) {
  // The track must end in FF 2F 00, with at least one byte before it for the delta time.
  return t.size() >= 4 && t[t.size() - 3] == kMetaStatus && t[t.size() - 2] == kMetaEndOfTrack && t.back() == 0;
}
}  // namespace

Result<std::vector<uint8_t>> encodeMidiFile(uint16_t format, uint16_t division,
                                            const std::vector<std::vector<uint8_t>>& tracks) {
  using R = Result<std::vector<uint8_t>>;
  if (format > 1) return R::failure("only formats 0 and 1 are written");
  if (tracks.empty() || (format == 0 && tracks.size() != 1)) {
    return R::failure("format " + std::to_string(format) + " cannot hold " + std::to_string(tracks.size()) + " tracks");
  }
  if (tracks.size() > 0xFFFF) return R::failure("too many tracks");
  if (division == 0) return R::failure("division of 0 ticks");
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (!endsTrack(tracks[i])) return R::failure("track " + std::to_string(i) + " has no end-of-track event");
    // A track's length has to fit the 32-bit field in its chunk header.
    if (tracks[i].size() > 0xFFFFFFFFull) return R::failure("track " + std::to_string(i) + " is too long");
  }
  ByteWriter w;
  writeHeader(w, format, static_cast<uint16_t>(tracks.size()), division);
  for (const auto& t : tracks) {
    w.fourcc("MTrk");
    w.u32be(static_cast<uint32_t>(t.size()));
    w.bytes(t);
  }
  return w.take();
}

MidiStreamWriter::~MidiStreamWriter() {
  // An open writer is finished on destruction, and the result is discarded, so callers who need
  // errors call finish themselves.
  if (file_) finish();
}

// Closing and clearing file_ makes every later call report the writer as not open.
Status MidiStreamWriter::fail(const std::string& message) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  return Status::failure(path_ + ": " + message);
}

Status MidiStreamWriter::open(const std::string& path, uint16_t division) {
  if (file_) return Status::failure(path_ + ": the MIDI writer is already open");
  if (division == 0) return Status::failure(path + ": division of 0 ticks");
  path_ = path;
  // Resets the encoder and byte count so a writer can be reopened after finishing or failing.
  track_ = MidiTrackEncoder();
  trackBytes_ = 0;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return Status::failure("cannot create " + path + ": " + std::strerror(errno));
  ByteWriter w;
  writeHeader(w, 0, 1, division);
  w.fourcc("MTrk");
  // The file is written as format 0 with one track, so this placeholder is the only length that
  // finish() has to patch.
  w.u32be(0);  // the track length, written by finish()
  if (std::fwrite(w.data().data(), 1, w.size(), file_) != w.size()) return fail("error writing the MIDI header");
  return {};
}

Status MidiStreamWriter::flush() {
  const std::vector<uint8_t> b = track_.takeBytes();
  if (!b.empty() && std::fwrite(b.data(), 1, b.size(), file_) != b.size()) return fail("error writing events");
  trackBytes_ += b.size();
  return {};
}

Status MidiStreamWriter::channel(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2) {
  if (!file_) return Status::failure("the MIDI writer is not open");
  if (!track_.channel(tick, status, data1, data2)) {
    return Status::failure(path_ + ": message " + hex2(status) + " " + hex2(data1) + " " + hex2(data2) +
                           " at tick " + std::to_string(tick) + " cannot be written");
  }
  // Encoded bytes are buffered and written once they reach kFlushBytes, keeping memory bounded for
  // long recordings.
  if (track_.bytes().size() >= kFlushBytes) return flush();
  return {};
}

Status MidiStreamWriter::finish(uint64_t endTick) {
  if (!file_) return Status::failure("the MIDI writer is not open");
  // A gap too long for one delta time: end the track at its last event instead.
  if (!track_.end(endTick)) track_.end(track_.lastTick());
  // Writes whatever is still buffered, end-of-track included, before the length is patched.
  if (Status s = flush(); !s) return s;
  if (trackBytes_ > 0xFFFFFFFFull) return fail("the track is too long for a MIDI file");
  uint8_t len[4];
  // The track length is written big-endian into the placeholder at byte 18.
  for (int i = 0; i < 4; ++i) len[i] = static_cast<uint8_t>(trackBytes_ >> (8 * (3 - i)));
  if (std::fseek(file_, static_cast<long>(kTrackLengthAt), SEEK_SET) != 0 || std::fwrite(len, 1, 4, file_) != 4) {
    return fail("error writing the track length");
  }
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) return Status::failure(path_ + ": error closing the file: " + std::strerror(errno));
  return {};
}

}  // namespace px::formats
