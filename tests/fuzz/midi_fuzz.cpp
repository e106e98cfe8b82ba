// libFuzzer target: any byte string read as a Standard MIDI File must end as a time-ordered event list a
// player can step through (a clock step above 0, times that never go back) or as a refusal with a message;
// and whatever was read must write again as a file that reads back with the same channel messages.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/midi_file.h"

namespace {
void require(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace px::formats;
  auto r = readMidi(std::span(data, size));
  if (!r) {
    require(r.error().rfind("MIDI file", 0) == 0);
    return 0;
  }
  const MidiFile& m = r.value();
  require(m.division.ticksPerClock >= 1 && m.trackCount >= 1 && m.events.size() <= kMaxMidiEvents);
  uint64_t tick = 0;
  int64_t sample = 0;
  MidiTrackEncoder again;
  std::vector<MidiEvent> written;
  for (const MidiEvent& e : m.events) {
    require(e.tick >= tick && e.tick <= m.endTick);
    const int64_t s = m.sampleOf(e, 44100);
    require(s >= sample);
    tick = e.tick;
    sample = s;
    if (e.kind == MidiEventKind::Channel) {
      // Gaps beyond one delta time cannot be written; stop there.
      if (!again.channel(e.tick, e.status, e.data1, e.data2)) break;
      written.push_back(e);
    }
  }
  require(again.end(again.lastTick()));
  auto bytes = encodeMidiFile(0, m.division.raw, {again.takeBytes()});
  require(bytes.ok());
  auto back = readMidi(bytes.value());
  require(back.ok() && back->events.size() == written.size() && back->warnings.empty());
  for (size_t k = 0; k < written.size(); ++k) {
    require(back->events[k].word() == written[k].word() && back->events[k].tick == written[k].tick);
  }
  return 0;
}
