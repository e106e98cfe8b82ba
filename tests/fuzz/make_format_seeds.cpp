// Writes seed corpora for the file-format fuzz targets with our own writers: SoundFonts from the test bank
// writer, WAV files of every written format with and without a loop, MIDI files of formats 0 and 1.
#include <cstdio>
#include <string>
#include <vector>

#include "formats/bytes.h"
#include "formats/midi_file.h"
#include "formats/wav.h"
#include "support/soundfont_writer.h"

int main(int argc, char** argv) {
  using namespace px::formats;
  // Each of the three folders gets one kind of file; any other argument count stops the run with
  // status 2 before anything is written.
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SOUNDFONT_FOLDER WAV_FOLDER MIDI_FOLDER\n", argv[0]);
    return 2;
  }
  int n = 0, failed = 0;
  // The lambda counts each write as a success or a failure, and any failure makes the program end
  // with status 1.
  auto save = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
    if (writeFileBytes(path, bytes).ok())
      ++n;
    else
      ++failed;
  };

  const std::string sf = argv[1];
  pxtest::SoundFontLayout bank = pxtest::TestSoundFontLayout();
  save(sf + "/bank.sf2", pxtest::BuildSoundFont(bank));
  // A smaller bank: one preset, one instrument, one stereo pair.
  pxtest::SoundFontLayout pair = bank;
  // Truncating to two presets and then dropping the first leaves only the second preset of the
  // test bank. For example, presets A, B, C become A, B, and then B.
  pair.presets.resize(2);
  pair.presets.erase(pair.presets.begin());
  save(sf + "/pair.sf2", pxtest::BuildSoundFont(pair));

  const std::string wav = argv[2];
  std::vector<std::vector<float>> stereo = {{0.5f, -0.5f, 0.25f, 1.0f, -1.0f}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}};
  // Three formats, each with and without a loop, give six WAV files. Each is named by the format's
  // integer value, with "-loop" added when it has a loop.
  for (auto format : {WavWriteFormat::Pcm16, WavWriteFormat::Pcm24, WavWriteFormat::Float32}) {
    for (bool looped : {false, true}) {
      WavWriteOptions o;
      o.format = format;
      if (looped) o.loop = WavLoop{1, 4};
      auto bytes = encodeWav(stereo, 44100, o);
      // An encoding that fails is counted as a failure, the same as a write that fails.
      if (bytes)
        save(wav + "/" + std::to_string(static_cast<int>(format)) + (looped ? "-loop" : "") + ".wav", bytes.value());
      else
        ++failed;
    }
  }

  const std::string mid = argv[3];
  MidiTrackEncoder rec;
  // Format 0 seed: a channel-0 note on at tick 0, a program change at 250, a note off at 1000 and
  // the track end at 1500, all in the millisecond division.
  rec.channel(0, 0x90, 60, 100);
  rec.channel(250, 0xC0, 5);
  rec.channel(1000, 0x80, 60, 0);
  rec.end(1500);
  auto f0 = encodeMidiFile(0, kMidiMillisecondDivision, {rec.takeBytes()});
  MidiTrackEncoder tempo, notes;
  const uint8_t t[3] = {0x07, 0xA1, 0x20};
  const uint8_t sig[4] = {3, 2, 24, 8};
  const uint8_t sys[3] = {0x7E, 0x01, 0xF7};
  // Tempo track: a tempo meta event (0x51) at ticks 0 and 480, and a time-signature meta event
  // (0x58) at tick 0.
  tempo.meta(0, 0x51, t);
  tempo.meta(0, 0x58, sig);
  tempo.meta(480, 0x51, t);
  tempo.end(480);
  // Note track on channel 1: a note on, a SysEx message, a pitch bend and a note off, so a reader
  // sees each message kind.
  notes.channel(0, 0x91, 62, 90);
  notes.sysex(10, sys);
  notes.channel(96, 0xE1, 0, 64);
  notes.channel(960, 0x81, 62, 0);
  notes.end(960);
  // Format 1 seed with two tracks at 96 ticks per quarter.
  auto f1 = encodeMidiFile(1, 96, {tempo.takeBytes(), notes.takeBytes()});
  if (f0)
    save(mid + "/recorded.mid", f0.value());
  else
    ++failed;
  if (f1)
    save(mid + "/song.mid", f1.value());
  else
    ++failed;

  std::printf("%d format seeds written\n", n);
  return failed == 0 ? 0 : 1;
}
