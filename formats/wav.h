// RIFF/WAVE audio files: reading (integer PCM, float, extensible) into floats, and writing 16/24-bit PCM or
// 32-bit float, whole or streamed, with an optional sustain loop.
//
// Reading rules:
// - Integer samples map to [-1, 1): 8-bit is unsigned (128 is silence), 16/24/32-bit are signed and divided by
//   2^(bits-1). Float samples are passed through unchanged (they may exceed +-1); NaN and infinities become 0
//   and a warning says how many were replaced, so a damaged file cannot poison filters downstream.
// - A float format tag with 8-, 16- or 24-bit samples (a mislabelled file) is read as integer PCM, with a warning.
// - Chunks other than "fmt ", "data" and "smpl" are skipped; odd-sized chunks are followed by a pad byte.
// - The first loop of an "smpl" chunk is the sustain loop. One that is not 0 <= start < end <= frames is
//   dropped with a warning: a player looping an empty or reversed range, or one beyond the data, would spin
//   forever or read past the samples.
// - A data chunk that declares more bytes than the file holds (a truncated file, or a render that never
//   finished) is read as far as the file goes, whole frames only; `truncated` is set and a warning says so.
//   Playing what is there is what a user expects from a cut-off recording.
// - Refused with a message: not RIFF/WAVE, no "fmt " or "data" chunk, zero channels, bits or sample rate, a block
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

// First sustain loop of an "smpl" chunk, in frames as stored: [start, end) repeats.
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
  std::optional<WavLoop> loop;     // only when 0 <= start < end <= frameCount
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

// How floats become integer samples.
enum class PcmConversion {
  // Clipped to [-1, 1], scaled by 2^(bits-1), rounded to nearest (halves away from zero), limited to the
  // largest positive code: the whole range is used.
  FullScale,
  // Limited to -0.999 .. 0.999, scaled by 2^(bits-1), rounded to nearest with ties to even: 1.0 gives 32735
  // at 16 bits. The recorder module's conversion; it never reaches the top codes.
  Headroom,
};

// Everything a writer needs besides the samples.
struct WavWriteOptions {
  WavWriteFormat format = WavWriteFormat::Pcm16;
  PcmConversion conversion = PcmConversion::FullScale;  // integer formats only
  std::optional<WavLoop> loop;  // written as the sustain loop of an "smpl" chunk; must not be empty
};

// Converts one sample to integer PCM of `bits` (16 or 24) by `conversion`; NaN gives 0.
int32_t wavFloatToPcm(float sample, int bits, PcmConversion conversion = PcmConversion::FullScale);

// Bytes one sample takes in a write format.
size_t wavBytesPerSample(WavWriteFormat format);

// Converts `count` floats (interleaved frames) to the bytes the file holds. Allocates nothing and takes no
// lock, so it may run on the audio thread; `out` must hold count * wavBytesPerSample(format) bytes.
void encodeWavSamples(const float* samples, size_t count, const WavWriteOptions& options, uint8_t* out);

// Encodes planar channels (all of equal length, at least one) as a complete WAV file. PCM files without a
// loop have the canonical 44-byte header; float files have the 18-byte "fmt " chunk (cbSize 0) and a "fact"
// chunk; a loop adds an "smpl" chunk before the data.
Result<std::vector<uint8_t>> encodeWav(const std::vector<std::vector<float>>& channels, uint32_t sampleRate,
                                       const WavWriteOptions& options);
Result<std::vector<uint8_t>> encodeWav(const std::vector<std::vector<float>>& channels, uint32_t sampleRate,
                                       WavWriteFormat format);

// Encodes and writes a WAV file.
Status writeWavFile(const std::string& path, const std::vector<std::vector<float>>& channels, uint32_t sampleRate,
                    const WavWriteOptions& options);
Status writeWavFile(const std::string& path, const std::vector<std::vector<float>>& channels, uint32_t sampleRate,
                    WavWriteFormat format);

// Writes a WAV file block by block for long renders: open, append frames, finish. Until finish() the
// header's sizes hold their maximum value, so a render that dies midway still reads as a truncated file.
// The file is the one encodeWav makes of the same frames. Appending allocates nothing after open(); it does
// blocking file I/O, so a real-time caller hands its blocks to another thread that calls it.
class WavStreamWriter {
 public:
  WavStreamWriter() = default;
  WavStreamWriter(const WavStreamWriter&) = delete;
  WavStreamWriter& operator=(const WavStreamWriter&) = delete;
  // Finishes the file when still open (errors are lost then; call finish() to see them).
  ~WavStreamWriter();

  // Creates the file (replacing it) and writes a provisional header.
  Status open(const std::string& path, uint16_t channels, uint32_t sampleRate, const WavWriteOptions& options);
  Status open(const std::string& path, uint16_t channels, uint32_t sampleRate, WavWriteFormat format);
  // Appends `frames` frames of interleaved samples (frames * channels floats).
  Status writeInterleaved(const float* samples, size_t frames);
  // Appends `frames` frames from one buffer per channel (channels pointers).
  Status writePlanar(const float* const* channels, size_t frames);
  // Appends whole frames already converted by encodeWavSamples with this writer's options.
  Status writeEncoded(std::span<const uint8_t> bytes);
  // Writes the pad byte and the final sizes, and closes the file.
  Status finish();

  // Whether a file is open for appending, and the frames appended to it so far.
  bool isOpen() const { return file_ != nullptr; }
  uint64_t framesWritten() const { return frames_; }

 private:
  template <class Get>
  Status append(size_t frames, Get get);
  Status fail(std::string message);
  // Fails when `frames` more frames would not fit the file.
  Status room(size_t frames) const;

  static constexpr size_t kBufferBytes = 65536;
  std::FILE* file_ = nullptr;
  std::string path_;
  uint16_t channels_ = 0;
  WavWriteOptions options_;
  uint64_t frames_ = 0;
  uint64_t dataBytes_ = 0;
  size_t headerBytes_ = 0;
  size_t factFramesAt_ = 0;
  size_t dataSizeAt_ = 0;
  uint64_t maxDataBytes_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace px::formats
