// RIFF/WAVE audio files: reading (integer PCM, float, extensible) into floats, and writing 16/24-bit PCM or
// 32-bit float, whole or streamed.
//
// Reading rules:
// - Integer samples map to [-1, 1): 8-bit is unsigned (128 is silence), 16/24/32-bit are signed and divided by
//   2^(bits-1). Float samples are passed through unchanged (they may exceed +-1); NaN and infinities become 0
//   and a warning says how many were replaced, so a damaged file cannot poison filters downstream.
// - A float format tag with 8-, 16- or 24-bit samples (a mislabelled file) is read as integer PCM, with a warning.
// - Chunks other than "fmt ", "data" and "smpl" are skipped; odd-sized chunks are followed by a pad byte.
// - A data chunk that declares more bytes than the file holds (a truncated file, or a render that never
//   finished) is read as far as the file goes, whole frames only; `truncated` is set and a warning says so.
//   Playing what is there is what a user expects from a cut-off recording.
// - Refused with a message: not RIFF/WAVE, no "fmt " or "data" chunk, zero channels or sample rate, a block
//   alignment that does not match channels x sample size, unsupported format tags, sub-formats or sample sizes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/result.h"

namespace px::formats {

// How the samples of a WAV file are stored.
enum class WavSampleType { UInt8, Int16, Int24, Int32, Float32, Float64 };

// First sustain loop of an "smpl" chunk, in frames: [start, end) repeats.
struct WavLoop {
  uint32_t startFrame = 0;
  uint32_t endFrame = 0;
};

// Everything known about a WAV file without its samples.
struct WavInfo {
  uint16_t formatTag = 0;      // as stored: 1 PCM, 3 float, 0xFFFE extensible
  WavSampleType sampleType = WavSampleType::Int16;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;  // container size
  uint16_t validBits = 0;      // extensible files may use fewer bits of the container; otherwise = bitsPerSample
  uint32_t channelMask = 0;    // extensible files only
  uint16_t blockAlign = 0;     // bytes per frame
  uint64_t dataOffset = 0;     // position of the first sample byte in the file
  uint64_t dataBytes = 0;      // usable sample bytes (whole frames present in the file)
  uint64_t frameCount = 0;
  uint32_t declaredDataBytes = 0;  // the data chunk's size field
  bool truncated = false;          // the file ends before the data chunk does
  std::optional<WavLoop> loop;
  std::vector<std::string> warnings;
};

// A decoded file: one vector of samples per channel.
struct WavAudio {
  WavInfo info;
  std::vector<std::vector<float>> channels;
};

// Parses the chunks of a WAV file held in memory (no samples decoded).
Result<WavInfo> readWavInfo(std::span<const uint8_t> file);

// Parses the chunks of a WAV file on disk by seeking, reading only headers (for files streamed later).
Result<WavInfo> readWavInfoFromFile(const std::string& path);

// Decodes whole frames of raw sample bytes (as found at info.dataOffset) into interleaved floats.
// `out` must hold (raw.size() / blockAlign) * channels floats. Allocates nothing; returns the frames decoded.
// Non-finite float samples become 0 and are counted in *nonFinite when given.
size_t decodeWavFrames(const WavInfo& info, std::span<const uint8_t> raw, float* out, size_t* nonFinite = nullptr);

// Reads and decodes a WAV file held in memory.
Result<WavAudio> readWav(std::span<const uint8_t> file);

// Reads and decodes a WAV file from disk.
Result<WavAudio> readWavFile(const std::string& path);

// Sample formats the writers produce.
enum class WavWriteFormat { Pcm16, Pcm24, Float32 };

// Converts one sample to integer PCM of `bits` (16 or 24): clipped to [-1, 1], scaled by 2^(bits-1),
// rounded to nearest (halves away from zero), limited to the largest positive code; NaN gives 0.
int32_t wavFloatToPcm(float sample, int bits);

// Encodes planar channels (all of equal length, at least one) as a complete WAV file with the canonical
// 44-byte header (format tag 1 or 3).
Result<std::vector<uint8_t>> encodeWav(const std::vector<std::vector<float>>& channels, uint32_t sampleRate,
                                       WavWriteFormat format);

// Encodes and writes a WAV file.
Status writeWavFile(const std::string& path, const std::vector<std::vector<float>>& channels, uint32_t sampleRate,
                    WavWriteFormat format);

// Writes a WAV file block by block for long renders: open, append frames, finish. Until finish() the
// header's sizes hold their maximum value, so a render that dies midway still reads as a truncated file.
// Appending allocates nothing after open().
class WavStreamWriter {
 public:
  WavStreamWriter() = default;
  WavStreamWriter(const WavStreamWriter&) = delete;
  WavStreamWriter& operator=(const WavStreamWriter&) = delete;
  // Finishes the file when still open (errors are lost then; call finish() to see them).
  ~WavStreamWriter();

  // Creates the file (replacing it) and writes a provisional header.
  Status open(const std::string& path, uint16_t channels, uint32_t sampleRate, WavWriteFormat format);
  // Appends `frames` frames of interleaved samples (frames * channels floats).
  Status writeInterleaved(const float* samples, size_t frames);
  // Appends `frames` frames from one buffer per channel (channels pointers).
  Status writePlanar(const float* const* channels, size_t frames);
  // Writes the pad byte and the final sizes, and closes the file.
  Status finish();

  // Whether a file is open for appending, and the frames appended to it so far.
  bool isOpen() const { return file_ != nullptr; }
  uint64_t framesWritten() const { return frames_; }

 private:
  template <class Get>
  Status append(size_t frames, Get get);
  Status fail(std::string message);

  std::FILE* file_ = nullptr;
  std::string path_;
  uint16_t channels_ = 0;
  WavWriteFormat format_ = WavWriteFormat::Pcm16;
  uint64_t frames_ = 0;
  uint64_t dataBytes_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace px::formats
