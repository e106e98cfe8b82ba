// Shared by the tests of the file players and recorders: SoundFonts of sine samples, a "Soundfont
// Player" rig, a scratch data folder, and pitch measured on recorded sound.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/sound_bank.h"
#include "modules/sample_playback.h"
#include "support/engine_fixture.h"
#include "support/signal_measures.h"
#include "support/soundfont_writer.h"

namespace pxtest {

// `n` points of a sine with `period` points per cycle (a whole number of cycles loops cleanly).
inline std::vector<int16_t> SinePoints(std::size_t n, double period, double amplitude = 16000) {
  std::vector<int16_t> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * px::kPi * static_cast<double>(i) / period)));
  return v;
}

// A looped sine sample: `cycles` cycles of `period` points looped whole, and 8 points more that continue
// the wave (the points an interpolating player reads past the loop's end).
inline SfSampleLayout LoopedSine(const std::string& name, int period, int cycles, uint32_t rate, uint8_t root,
                               double amplitude = 16000) {
  SfSampleLayout s;
  s.name = name;
  s.points = SinePoints(static_cast<std::size_t>(period * cycles + 8), period, amplitude);
  s.rate = rate;
  s.rootKey = root;
  s.loopStart = 0;
  s.loopEnd = static_cast<uint32_t>(period * cycles);
  return s;
}

// A one-instrument preset whose zone plays `sample` with the given generators added.
inline void AddPreset(SoundFontLayout& layout, const std::string& name, uint16_t bank, uint16_t program,
                      std::vector<std::pair<uint16_t, uint16_t>> generators, uint16_t sample) {
  generators.emplace_back(sfgen::kSampleId, sample);
  layout.instruments.push_back({name, {{generators, {}}}});
  layout.presets.push_back(
      {name, program, bank, {{{{sfgen::kInstrument, static_cast<uint16_t>(layout.instruments.size() - 1)}}, {}}}});
}

// A SoundFont loaded into a link, as a face hands it to its module.
inline void Publish(px::SoundBankLink& link, const std::vector<uint8_t>& bytes) {
  std::string error;
  auto bank = px::SoundFontData::Load(bytes, error);
  ASSERT_TRUE(bank) << error;
  link.bank.Publish(std::move(bank));
}

// A "Soundfont Player" in a polyphonic container, fed MIDI, its two outputs summed into probes.
struct SoundFontRig {
  explicit SoundFontRig(const std::vector<uint8_t>& bank, int polyphony = 4, double rate = 44100, int block = 96)
      : e(rate, block) {
    Publish(link, bank);
    for (int c = 0; c < px::SoundBankLink::kChannels; ++c) Channel(c, c == 9 ? 128 : 0, 0);
    box = e.addContainer(polyphony);
    player = e.add<px::ug_sample_player2>(box);
    e.setDefaults(player);
    player->BindSoundBankLink(&link);
    midi = e.midiInto(player, "MIDI In");
    left = e.add<ug_probe>();
    right = e.add<ug_probe>();
    e.connect(player, "Left Out", left, "In");
    e.connect(player, "Right Out", right, "In");
  }
  // The face's table entry of a channel (0-based).
  void Channel(int c, int bank, int program) {
    link.wanted[c].bank = static_cast<int16_t>(bank);
    link.wanted[c].program = static_cast<int16_t>(program);
  }
  void Note(std::uint32_t t, int key, int velocity = 127, int channel = 0) {
    midi->Schedule(t, 0x90 | channel, key, velocity);
  }
  void Off(std::uint32_t t, int key, int channel = 0) { midi->Schedule(t, 0x80 | channel, key, 0); }

  px::SoundBankLink link;
  TestEngine e;
  px::ug_container* box;
  px::ug_sample_player2* player;
  ug_midi_source* midi;
  ug_probe* left;
  ug_probe* right;
};

// The frequency of the strongest component within +-50 cents of `near` in s[from, from + n), n a power
// of two: the peak bin of a Blackman-Harris spectrum refined by a parabola through the log magnitudes.
inline double PeakHzNear(const std::vector<float>& s, double fs, double near, std::size_t from, std::size_t n) {
  const std::vector<double> m = Spectrum(s, from, n);
  const double bin = fs / static_cast<double>(n);
  const auto lo = static_cast<std::size_t>(std::max(1.0, std::floor(near * std::pow(2.0, -50 / 1200.0) / bin)));
  const auto hi = std::min(m.size() - 2, static_cast<std::size_t>(std::ceil(near * std::pow(2.0, 50 / 1200.0) / bin)));
  std::size_t k = lo;
  for (std::size_t i = lo; i <= hi; ++i)
    if (m[i] > m[k]) k = i;
  const double a = std::log(m[k - 1] + 1e-30), b = std::log(m[k] + 1e-30), c = std::log(m[k + 1] + 1e-30);
  const double d = a - 2 * b + c;
  const double shift = d != 0 ? 0.5 * (a - c) / d : 0.0;
  return (static_cast<double>(k) + shift) * bin;
}

inline double Cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }
inline double KeyHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

inline float Peak(const std::vector<float>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  float p = 0;
  for (std::size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::fabs(s[i]));
  return p;
}

// A RIFF file of the WAVE form from its parts, written byte by byte: the "fmt " fields, the data bytes,
// then further chunks (an "smpl" for a loop).
inline std::vector<uint8_t> WavBytes(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                     const std::vector<uint8_t>& data,
                                     const std::vector<std::pair<std::string, std::vector<uint8_t>>>& extra = {},
                                     const std::string& form = "WAVE") {
  using namespace sfdetail;
  std::vector<uint8_t> fmt;
  Le16(fmt, tag);
  Le16(fmt, channels);
  Le32(fmt, rate);
  Le32(fmt, rate * channels * bits / 8);
  Le16(fmt, static_cast<uint32_t>(channels * bits / 8));
  Le16(fmt, bits);
  std::vector<uint8_t> body;
  Id(body, form);
  Chunk(body, "fmt ", fmt);
  Chunk(body, "data", data);
  for (const auto& [id, bytes] : extra) Chunk(body, id, bytes);
  std::vector<uint8_t> out;
  Chunk(out, "RIFF", body);
  return out;
}

// An "smpl" chunk body with one loop from `start` to `end` (frames as stored).
inline std::vector<uint8_t> SmplChunk(uint32_t start, uint32_t end) {
  std::vector<uint8_t> b;
  for (int i = 0; i < 7; ++i) sfdetail::Le32(b, 0);
  sfdetail::Le32(b, 1);  // one loop
  sfdetail::Le32(b, 0);
  for (uint32_t v : {0u, 0u, start, end, 0u, 0u}) sfdetail::Le32(b, v);
  return b;
}

// 16-bit little-endian bytes of samples.
inline std::vector<uint8_t> Pcm16Bytes(const std::vector<int16_t>& v) {
  std::vector<uint8_t> b;
  for (int16_t x : v) sfdetail::Le16(b, static_cast<uint16_t>(x));
  return b;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  px::DataFileBytes b;
  px::ReadWholeFile(path, b);
  return b.bytes;
}

// A folder of its own under the system's temporary folder, removed afterwards (ends with "/").
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "px-files-XXXXXX").string();
    if (!mkdtemp(t.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = t + "/";
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

}  // namespace pxtest
