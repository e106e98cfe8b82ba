// Runs the px program as a subprocess (the tests of its command line) and builds the small files the tests
// feed it: Standard MIDI Files and reading back rendered WAV files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pxtest {

struct PxResult {
  int exitCode = -1;
  std::string out, err;
};

// Runs `px ARGS...` in `folder` (empty: the current folder).
PxResult RunPx(const std::vector<std::string>& args, const std::string& folder = {});

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);

// A format-1 Standard MIDI File: a tempo track and one note track.
struct MidiNote {
  std::uint32_t tick, length;
  std::uint8_t key, velocity;
};
struct MidiTempo {
  std::uint32_t tick, microsPerQuarter;
};
std::vector<std::uint8_t> MakeMidiFile(std::uint16_t ticksPerQuarter, const std::vector<MidiTempo>& tempi,
                                       const std::vector<MidiNote>& notes, std::uint32_t endTick);

// The planar float samples of a WAV file (fails the test when it does not read).
std::vector<std::vector<float>> ReadWavSamples(const std::string& path, unsigned* rate = nullptr);

}  // namespace pxtest
