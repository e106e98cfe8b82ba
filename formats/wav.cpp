/*
 * Reads RIFF/WAVE files into floats and writes them from floats, either whole or block by block.
 * On the read side, parseChunks walks the top-level chunks through a ByteSource, validates "fmt "
 * with parseFmt, and fills a WavInfo; readWav then decodes the samples with decodeSample, and
 * every read entry point runs inside guarded so that thrown errors become failed Results. On the
 * write side, writeHeader lays out one header and reports where the late-known sizes sit;
 * encodeWav fills those sizes at once. WavStreamWriter writes them provisionally at the maximum
 * value and patches them in finish(), so its calls must go open, any number of appends, then
 * finish.
 */
#include "formats/wav.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include "formats/bytes.h"
#include "formats/riff.h"

namespace px::formats {

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
// The 14 bytes that follow the format tag in the sub-format GUIDs of extensible PCM and float.
constexpr std::array<uint8_t, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The recorder's 16-bit conversion keeps full-scale signals this far below the top code.
constexpr double kHeadroomLimit = 0.999;

const char* kWhat = "WAV file";

constexpr FourCC kWave = makeFourCC("WAVE");
constexpr FourCC kFmt = makeFourCC("fmt ");
constexpr FourCC kData = makeFourCC("data");
constexpr FourCC kSmpl = makeFourCC("smpl");
// Bytes of "fmt " that matter: the extensible layout is the longest.
constexpr size_t kFmtBytesRead = 40;
// "smpl": fixed fields, then 24-byte loop records; the loop count is the 8th field.
constexpr size_t kSmplLoopCountAt = 28;
constexpr size_t kSmplLoopAt = 36;
constexpr size_t kSmplLoopBytes = 24;
constexpr size_t kLoopStartAt = 8;
constexpr size_t kLoopEndAt = 12;

// Formats `v` as "0x" followed by exactly `digits` hex digits, most significant first; hex(0xFFFE,
// 4) gives "0xFFFE" and higher digits are dropped.
std::string hex(uint32_t v, int digits) {
  static const char* d = "0123456789ABCDEF";
  std::string s = "0x";
  for (int i = digits - 1; i >= 0; --i) s += d[(v >> (4 * i)) & 0xF];
  return s;
}

// Every parse error is thrown with the "WAV file: " prefix, so guarded can tell it apart from
// source I/O errors, which arrive without it.
[[noreturn]] void failWav(const std::string& message) { throw FormatError(std::string(kWhat) + ": " + message); }

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// `p` points to a zero-filled buffer of kFmtBytesRead bytes, so offsets up to 39 can be read even
// when the chunk is shorter; `size` is the declared chunk size and decides which layout is
// accepted.
void parseFmt(const uint8_t* p, uint32_t size, uint64_t at, WavInfo& info) {
  if (size < 16) failWav("'fmt ' chunk at byte " + std::to_string(at) + " is " + std::to_string(size) +
                         " bytes, at least 16 are needed");
  info.formatTag = le16(p);
  info.channels = le16(p + 2);
  info.sampleRate = le32(p + 4);
  info.blockAlign = le16(p + 12);
  info.bitsPerSample = le16(p + 14);
  // Starts equal to the container size and is narrowed only by an extensible chunk's valid-bits
  // field.
  info.validBits = info.bitsPerSample;
  uint16_t tag = info.formatTag;
  if (tag == kTagExtensible) {
    // The extension must be at least 22 bytes (cbSize at offset 16) to reach the end of the
    // sub-format GUID at byte 40.
    if (size < 40 || le16(p + 16) < 22) {
      failWav("extensible 'fmt ' chunk at byte " + std::to_string(at) + " is too short (" + std::to_string(size) +
              " bytes, 40 needed)");
    }
    uint16_t valid = le16(p + 18);
    // A valid-bits value of 0, or one larger than the container, is ignored, and the container
    // size is kept.
    info.validBits = (valid == 0 || valid > info.bitsPerSample) ? info.bitsPerSample : valid;
    info.channelMask = le32(p + 20);
    // From here `tag` holds the sub-format's tag, while info.formatTag keeps the stored 0xFFFE, so
    // the checks below treat extensible exactly like plain PCM or float.
    tag = le16(p + 24);
    if (!std::equal(kGuidTail.begin(), kGuidTail.end(), p + 26) || (tag != kTagPcm && tag != kTagFloat)) {
      std::string guid;
      // Prints all 16 GUID bytes as hex pairs in stored order, for the error message only.
      for (int i = 0; i < 16; ++i) guid += hex(p[24 + i], 2).substr(2);
      failWav("unsupported extensible sub-format " + guid + " (only PCM and IEEE float are read)");
    }
  }
  if (info.channels == 0) failWav("the format has no channels");
  if (info.sampleRate == 0) failWav("the sample rate is 0");
  if (tag == kTagPcm) {
    switch (info.bitsPerSample) {
      case 8: info.sampleType = WavSampleType::UInt8; break;
      case 16: info.sampleType = WavSampleType::Int16; break;
      case 24: info.sampleType = WavSampleType::Int24; break;
      case 32: info.sampleType = WavSampleType::Int32; break;
      default:
        failWav("unsupported PCM sample size of " + std::to_string(info.bitsPerSample) +
                " bits (8, 16, 24 and 32 are read)");
    }
  } else if (tag == kTagFloat) {
    switch (info.bitsPerSample) {
      case 32: info.sampleType = WavSampleType::Float32; break;
      case 64: info.sampleType = WavSampleType::Float64; break;
      // Mislabelled files: samples this small can only be integers, and older players read them so.
      case 8: info.sampleType = WavSampleType::UInt8; break;
      case 16: info.sampleType = WavSampleType::Int16; break;
      case 24: info.sampleType = WavSampleType::Int24; break;
      default:
        failWav("unsupported float sample size of " + std::to_string(info.bitsPerSample) +
                " bits (32 and 64 are read)");
    }
    if (info.bitsPerSample < 32) {
      info.warnings.push_back("float format with " + std::to_string(info.bitsPerSample) +
                              "-bit samples; read as integer PCM");
    }
  } else {
    failWav("unsupported format tag " + hex(tag, 4) + " (compressed audio; only PCM and IEEE float are read)");
  }
  // Every accepted sample size is a multiple of 8 bits, so this is channels times bytes per
  // sample; stereo 24-bit gives 6. Because a mismatch is refused, blockAlign is at least 1
  // afterwards, and the later divisions by it are defined.
  uint32_t frameBytes = uint32_t{info.channels} * (info.bitsPerSample / 8u);
  if (info.blockAlign != frameBytes) {
    failWav("block alignment " + std::to_string(info.blockAlign) + " does not match " +
            std::to_string(info.channels) + " channels of " + std::to_string(info.bitsPerSample) + " bits");
  }
}

// Reads the chunk walk of a WAV file: "fmt ", "data" and the first sustain loop of "smpl".
WavInfo parseChunks(ByteSource& src) {
  RiffOptions options;
  // Some writers leave the RIFF size wrong (and a render that never finished leaves it at its maximum),
  // so the whole file is walked; the RIFF size only ends the search once both needed chunks are found.
  options.extent = RiffExtent::WholeFile;
  auto walked = walkRiff(src, kWhat, options);
  if (!walked) throw FormatError(walked.error());
  const RiffLayout& layout = walked.value();
  if (layout.form != kWave) failWav("RIFF form type is '" + fourccText(layout.form) + "', not 'WAVE'");

  WavInfo info;
  for (const std::string& w : layout.warnings) info.warnings.push_back(w);
  bool haveFmt = false, haveData = false;
  std::optional<WavLoop> loop;
  for (const RiffChunk& c : layout.chunks) {
    // Only top-level chunks count; nested chunks are skipped.
    if (c.depth != 0) continue;
    // Chunks past the declared RIFF end are searched only while "fmt " or "data" is still missing.
    if (haveFmt && haveData && c.outsideRiff) break;
    // Only the first data chunk is used. A cut data chunk is handled here, before the generic cut
    // branch, so a truncated file is still read.
    if (c.id == kData && !haveData) {
      haveData = true;
      info.dataOffset = c.dataOffset;
      info.declaredDataBytes = c.declaredSize;
      info.dataBytes = c.size;
      if (c.cut) {
        info.truncated = true;
        info.warnings.push_back("data chunk declares " + std::to_string(c.declaredSize) +
                                " bytes but the file holds only " + std::to_string(c.size) +
                                "; the file is truncated and is read as far as it goes");
      }
    } else if (c.cut) {
      const std::string where = "chunk '" + fourccText(c.id) + "' at byte " + std::to_string(c.offset);
      // A cut chunk met before both required chunks are found is fatal, because what follows it
      // cannot be trusted; met after them, it only adds a warning.
      if (!(haveFmt && haveData)) {
        failWav(where + " declares " + std::to_string(c.declaredSize) + " bytes but only " + std::to_string(c.size) +
                " remain");
      }
      info.warnings.push_back(where + " runs past the end of the file and is ignored");
    } else if (c.id == kFmt && !haveFmt) {
      uint8_t fmt[kFmtBytesRead] = {};
      // Reads at most 40 bytes; a shorter chunk leaves the rest of the buffer zero.
      src.read(c.dataOffset, fmt, std::min<uint64_t>(c.size, sizeof fmt));
      parseFmt(fmt, c.declaredSize, c.offset, info);
      haveFmt = true;
    } else if (c.id == kSmpl && !loop && c.size >= kSmplLoopAt + kSmplLoopBytes) {
      uint8_t smpl[kSmplLoopAt + kSmplLoopBytes];
      src.read(c.dataOffset, smpl, sizeof smpl);
      if (le32(smpl + kSmplLoopCountAt) >= 1) {
        // The loop record starts at byte 36, so its start frame is bytes 44..47 and its end frame
        // is bytes 48..51 of the chunk.
        loop = WavLoop{le32(smpl + kSmplLoopAt + kLoopStartAt), le32(smpl + kSmplLoopAt + kLoopEndAt)};
      }
    }
  }
  if (!haveFmt) failWav("no 'fmt ' chunk before the end of the file");
  if (!haveData) failWav("no 'data' chunk before the end of the file");

  // For example, 1001 data bytes with a blockAlign of 4 leave 1 stray byte, giving 1000 bytes and
  // 250 frames.
  const uint64_t partial = info.dataBytes % info.blockAlign;
  if (partial != 0) {
    info.warnings.push_back("data ends with a partial frame; its " + std::to_string(partial) +
                            " bytes are ignored");
    info.dataBytes -= partial;
  }
  info.frameCount = info.dataBytes / info.blockAlign;
  // A loop that is empty, reversed or reaches past the data would make a player spin or read beyond it.
  if (loop) {
    // The loop is kept only when start < end <= frameCount; for instance 0..250 passes with 250
    // frames, but 10..10 or 0..251 do not.
    if (loop->startFrame < loop->endFrame && loop->endFrame <= info.frameCount) {
      info.loop = loop;
    } else {
      info.warnings.push_back("the sustain loop " + std::to_string(loop->startFrame) + ".." +
                              std::to_string(loop->endFrame) + " does not lie inside the " +
                              std::to_string(info.frameCount) + " frames of data; the file plays without a loop");
    }
  }
  return info;
}

// Runs a parse and turns thrown exceptions into a failed Result of the lambda's own type, so no
// exception escapes the public read functions.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  using R = decltype(f());
  try {
    return f();
  } catch (const FormatError& e) {
    // I/O errors of a file source carry no file kind.
    const std::string m = e.what();
    // rfind at position 0 tests for the prefix: messages from failWav already start with kWhat and
    // are kept as they are, while others get it added.
    return R::failure(m.rfind(kWhat, 0) == 0 ? m : std::string(kWhat) + ": " + m);
  } catch (const std::bad_alloc&) {
    return R::failure(std::string(kWhat) + ": not enough memory");
  } catch (const std::exception& e) {
    return R::failure(std::string(kWhat) + ": " + e.what());
  }
}

inline float decodeSample(WavSampleType type, const uint8_t* p, size_t& nonFinite) {
  switch (type) {
    // 8-bit samples are unsigned: 0 gives -1.0, 128 gives 0 and 255 gives 0.9921875.
    case WavSampleType::UInt8: return (static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
    case WavSampleType::Int16: return static_cast<int16_t>(le16(p)) * (1.0f / 32768.0f);
    case WavSampleType::Int24: {
      // Puts the three bytes in the top of a 32-bit word, then shifts right arithmetically by 8 to
      // sign-extend; bytes FF FF FF give -1, divided by 2^23.
      int32_t v = static_cast<int32_t>((uint32_t{p[0]} << 8) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 24)) >> 8;
      return static_cast<float>(v * (1.0 / 8388608.0));
    }
    // Divides in double, because float cannot hold every 32-bit integer exactly before the
    // scaling.
    case WavSampleType::Int32: return static_cast<float>(static_cast<int32_t>(le32(p)) * (1.0 / 2147483648.0));
    case WavSampleType::Float32: {
      float v = std::bit_cast<float>(le32(p));
      if (!std::isfinite(v)) {
        ++nonFinite;
        return 0.0f;
      }
      return v;
    }
    case WavSampleType::Float64: {
      // Assembles the little-endian 64-bit pattern from two 32-bit halves, low half first.
      uint64_t bits = uint64_t{le32(p)} | (uint64_t{le32(p + 4)} << 32);
      double v = std::bit_cast<double>(bits);
      // A finite double beyond float range is as damaging as an infinity.
      if (!std::isfinite(v) || std::fabs(v) > 3.0e38) {
        ++nonFinite;
        return 0.0f;
      }
      return static_cast<float>(v);
    }
  }
  // Reached only for an enumerator outside the switch.
  return 0.0f;
}

void warnNonFinite(WavInfo& info, size_t nonFinite) {
  if (nonFinite) {
    info.warnings.push_back(std::to_string(nonFinite) + " samples were not finite numbers and were replaced by 0");
  }
}

}  // namespace

// Parses headers only. The span must outlive the call, because SpanSource reads from it during the
// walk.
Result<WavInfo> readWavInfo(std::span<const uint8_t> file) {
  return guarded([&]() -> Result<WavInfo> {
    SpanSource src(file);
    return parseChunks(src);
  });
}

Result<WavInfo> readWavInfoFromFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Result<WavInfo>::failure("cannot open " + path + ": " + std::strerror(errno));
  struct stat st {};
  // The result starts as the non-regular-file failure and is replaced only when fstat confirms a
  // regular file; this keeps directories and devices out of the chunk walk.
  Result<WavInfo> r = Result<WavInfo>::failure(path + " is not a regular file");
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
    r = guarded([&]() -> Result<WavInfo> {
      FileSource src(f, static_cast<uint64_t>(st.st_size));
      return parseChunks(src);
    });
  }
  // The handle is closed on every path after fopen succeeded, parse failures included.
  std::fclose(f);
  return r;
}

size_t decodeWavFrames(const WavInfo& info, std::span<const uint8_t> raw, float* out, size_t* nonFinite) {
  // A default WavInfo has zeros here; returning 0 avoids dividing by blockAlign.
  if (info.blockAlign == 0 || info.channels == 0) return 0;
  // Trailing bytes that make less than a whole frame are ignored; with blockAlign 6, 20 raw bytes
  // decode 3 frames into 6 floats.
  const size_t frames = raw.size() / info.blockAlign;
  const size_t bytes = info.bitsPerSample / 8u;
  const size_t n = frames * info.channels;
  size_t bad = 0;
  const uint8_t* p = raw.data();
  for (size_t i = 0; i < n; ++i, p += bytes) out[i] = decodeSample(info.sampleType, p, bad);
  // Adds to the caller's count rather than overwriting it, so a total can be kept across blocks.
  if (nonFinite) *nonFinite += bad;
  return frames;
}

Result<WavAudio> readWav(std::span<const uint8_t> file) {
  return guarded([&]() -> Result<WavAudio> {
    SpanSource src(file);
    WavAudio audio;
    audio.info = parseChunks(src);
    const WavInfo& info = audio.info;
    // Every count below is bounded by the bytes present in the file.
    audio.channels.assign(info.channels, std::vector<float>(static_cast<size_t>(info.frameCount)));
    const size_t bytes = info.bitsPerSample / 8u;
    const uint8_t* p = file.data() + info.dataOffset;
    size_t bad = 0;
    for (size_t f = 0; f < info.frameCount; ++f) {
      // Samples are interleaved in the file, so `p` advances by one sample for each channel within
      // each frame and de-interleaves into the planar vectors.
      for (size_t c = 0; c < info.channels; ++c, p += bytes) audio.channels[c][f] = decodeSample(info.sampleType, p, bad);
    }
    warnNonFinite(audio.info, bad);
    return audio;
  });
}

Result<WavAudio> readWavFile(const std::string& path) {
  // Passes 2^32 bytes as the cap to readFileBytes; the error from that call is returned as it
  // stands.
  auto bytes = readFileBytes(path, uint64_t{1} << 32);
  if (!bytes) return Result<WavAudio>::failure(bytes.error());
  auto r = readWav(bytes.value());
  if (!r) return Result<WavAudio>::failure(path + ": " + r.error());
  return r;
}

int32_t wavFloatToPcm(float sample, int bits, PcmConversion conversion) {
  // NaN would make the clamp and the rounding meaningless, so it maps to silence.
  if (std::isnan(sample)) return 0;
  // 2^(bits-1): 32768 at 16 bits, 8388608 at 24 bits.
  const double scale = static_cast<double>(int64_t{1} << (bits - 1));
  const int64_t top = static_cast<int64_t>(scale) - 1;
  if (conversion == PcmConversion::Headroom) {
    // At 16 bits, 1.0 gives 0.999 × 32768 = 32735.232, so the output never reaches 32767 or
    // -32768.
    const double x = std::clamp(static_cast<double>(sample), -kHeadroomLimit, kHeadroomLimit) * scale;
    // Ties to even, whatever rounding mode a host has left the processor in.
    double r = std::floor(x);
    const double rest = x - r;
    // floor plus a manual tie check: 2.5 stays 2, 3.5 becomes 4, and -2.5 (floor -3, which is odd)
    // becomes -2.
    if (rest > 0.5 || (rest == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    return static_cast<int32_t>(r);
  }
  const double x = std::clamp(static_cast<double>(sample), -1.0, 1.0) * scale;
  const int64_t r = std::llround(x);
  // 1.0 × 32768 rounds to 32768, which does not fit 16 bits, so it is limited to 32767; -1.0 gives
  // -32768 unchanged.
  return static_cast<int32_t>(std::min(r, top));
}

size_t wavBytesPerSample(WavWriteFormat format) {
  switch (format) {
    case WavWriteFormat::Pcm16: return 2;
    case WavWriteFormat::Pcm24: return 3;
    case WavWriteFormat::Float32: return 4;
  }
  // Reached only for an enumerator outside the switch.
  return 2;
}

namespace {

// Where the sizes that are known only at the end sit in a header written by writeHeader.
struct HeaderLayout {
  size_t bytes = 0;         // header length: the first sample byte follows
  size_t factFramesAt = 0;  // 0 when there is no "fact" chunk
  size_t dataSizeAt = 0;
  // Largest data chunk whose RIFF size (header + data + pad) still fits 32 bits.
  uint64_t maxDataBytes() const { return 0xFFFFFFFFull - (bytes - 8) - 1; }
};

constexpr uint32_t kFmtPlainBytes = 16;
// A float "fmt " chunk is the 16 plain bytes plus a 2-byte cbSize of 0.
constexpr uint32_t kFmtFloatBytes = 18;  // with cbSize 0: float is not plain PCM, so the extension is due
constexpr uint32_t kFactBytes = 4;
// 36 bytes of fixed fields plus one 24-byte loop record.
constexpr uint32_t kSmplBytes = 60;
constexpr uint32_t kUnityNote = 60;
constexpr uint32_t kLoopForward = 0;

// Writes the header with the given sizes; float files get the extended "fmt " and a "fact" chunk, which
// readers that follow the format's rules for non-PCM data expect.
HeaderLayout writeHeader(ByteWriter& w, uint16_t channels, uint32_t rate, const WavWriteOptions& o, uint32_t riffSize,
                         uint32_t dataSize, uint32_t frames) {
  // The order of the chunks fixes the offsets: plain PCM gives dataSizeAt 40 and 44 header bytes;
  // float gives factFramesAt 46, dataSizeAt 54 and 58 bytes; a loop adds 68 bytes before "data".
  const bool isFloat = o.format == WavWriteFormat::Float32;
  const uint16_t bytes = static_cast<uint16_t>(wavBytesPerSample(o.format));
  HeaderLayout l;
  w.fourcc("RIFF");
  w.u32le(riffSize);
  w.fourcc("WAVE");
  w.fourcc("fmt ");
  w.u32le(isFloat ? kFmtFloatBytes : kFmtPlainBytes);
  w.u16le(isFloat ? kTagFloat : kTagPcm);
  w.u16le(channels);
  w.u32le(rate);
  // Byte rate; checkShape keeps rate × channels × bytes within 32 bits.
  w.u32le(rate * channels * bytes);
  w.u16le(static_cast<uint16_t>(channels * bytes));
  w.u16le(static_cast<uint16_t>(bytes * 8));
  if (isFloat) {
    w.u16le(0);  // cbSize
    w.fourcc("fact");
    w.u32le(kFactBytes);
    l.factFramesAt = w.size();
    w.u32le(frames);
  }
  if (o.loop) {
    w.fourcc("smpl");
    w.u32le(kSmplBytes);
    w.u32le(0);  // manufacturer
    w.u32le(0);  // product
    // At 44100 Hz this is llround(22675.7...) = 22676.
    w.u32le(static_cast<uint32_t>(std::llround(1e9 / rate)));  // sample period in nanoseconds
    w.u32le(kUnityNote);
    w.u32le(0);  // pitch fraction
    w.u32le(0);  // SMPTE format
    w.u32le(0);  // SMPTE offset
    w.u32le(1);  // loop count
    w.u32le(0);  // sampler data
    w.u32le(0);  // cue point id
    w.u32le(kLoopForward);
    w.u32le(o.loop->startFrame);
    w.u32le(o.loop->endFrame);
    w.u32le(0);  // fraction
    w.u32le(0);  // play count: endless
  }
  w.fourcc("data");
  l.dataSizeAt = w.size();
  w.u32le(dataSize);
  l.bytes = w.size();
  return l;
}

// Offsets and header length do not depend on the size values, so writing a scratch header with
// zero sizes measures them.
HeaderLayout headerLayout(uint16_t channels, uint32_t rate, const WavWriteOptions& o) {
  ByteWriter w;
  return writeHeader(w, channels, rate, o, 0, 0, 0);
}

inline void encodeSample(const WavWriteOptions& o, float s, uint8_t* p) {
  switch (o.format) {
    case WavWriteFormat::Pcm16: {
      // Keeping only the low bytes of the two's-complement value gives the little-endian encoding;
      // -1 becomes FF FF.
      uint32_t v = static_cast<uint32_t>(wavFloatToPcm(s, 16, o.conversion));
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case WavWriteFormat::Pcm24: {
      uint32_t v = static_cast<uint32_t>(wavFloatToPcm(s, 24, o.conversion));
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      break;
    }
    case WavWriteFormat::Float32: {
      // The float's bit pattern is stored low byte first, without any range limiting.
      uint32_t v = std::bit_cast<uint32_t>(s);
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
      break;
    }
  }
}

// Checks the shape of a file before writing; returns an empty string when it can be written.
std::string checkShape(size_t channels, uint32_t rate, const WavWriteOptions& o) {
  const size_t bytes = wavBytesPerSample(o.format);
  if (channels == 0) return "a WAV file needs at least one channel";
  // The frame size must fit the 16-bit block alignment field.
  if (channels * bytes > 0xFFFF) return "too many channels for a WAV file";
  if (rate == 0) return "the sample rate is 0";
  if (uint64_t{rate} * channels * bytes > 0xFFFFFFFFull) return "the sample rate is too high";
  // The loop end is not checked against a length here, because a streamed file's length is unknown
  // at open; encodeWav checks it against the frames.
  if (o.loop && o.loop->startFrame >= o.loop->endFrame) return "the sustain loop is empty or reversed";
  return {};
}

}  // namespace

void encodeWavSamples(const float* samples, size_t count, const WavWriteOptions& options, uint8_t* out) {
  const size_t bytes = wavBytesPerSample(options.format);
  // `out` advances by one sample size per float; samples are taken in the order given.
  for (size_t i = 0; i < count; ++i, out += bytes) encodeSample(options, samples[i], out);
}

Result<std::vector<uint8_t>> encodeWav(const std::vector<std::vector<float>>& channels, uint32_t sampleRate,
                                       const WavWriteOptions& options) {
  using R = Result<std::vector<uint8_t>>;
  if (auto e = checkShape(channels.size(), sampleRate, options); !e.empty()) return R::failure(e);
  // checkShape refuses an empty channel list, so channels[0] exists.
  const size_t frames = channels[0].size();
  for (const auto& c : channels) {
    if (c.size() != frames) return R::failure("the channels to write differ in length");
  }
  if (options.loop && options.loop->endFrame > frames) {
    return R::failure("the sustain loop ends after the last frame");
  }
  const uint16_t nch = static_cast<uint16_t>(channels.size());
  const size_t bytes = wavBytesPerSample(options.format);
  const uint64_t dataBytes = uint64_t{frames} * nch * bytes;
  // The size limit is checked before anything is allocated, so an oversized request fails without
  // trying to reserve gigabytes.
  if (dataBytes > headerLayout(nch, sampleRate, options).maxDataBytes()) {
    return R::failure("the audio is too long for a WAV file (4 GiB limit)");
  }
  try {
    ByteWriter w;
    const uint32_t pad = dataBytes & 1u;
    const HeaderLayout l = headerLayout(nch, sampleRate, options);
    // The casts cannot overflow, because dataBytes is at most maxDataBytes; for example, 9 bytes
    // of mono 24-bit data with a 44-byte header give a RIFF size of 36 + 9 + 1 = 46.
    writeHeader(w, nch, sampleRate, options, static_cast<uint32_t>(l.bytes - 8 + dataBytes + pad),
                static_cast<uint32_t>(dataBytes), static_cast<uint32_t>(frames));
    std::vector<uint8_t> out = w.take();
    const size_t head = out.size();
    // The zero fill also provides the pad byte after odd-sized data.
    out.resize(head + dataBytes + pad, 0);
    uint8_t* p = out.data() + head;
    for (size_t f = 0; f < frames; ++f) {
      for (const auto& c : channels) {
        encodeSample(options, c[f], p);
        p += bytes;
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    return R::failure("not enough memory to encode the WAV file");
  }
}

Result<std::vector<uint8_t>> encodeWav(const std::vector<std::vector<float>>& channels, uint32_t sampleRate,
                                       WavWriteFormat format) {
  // Defaults: full-scale conversion and no loop.
  WavWriteOptions o;
  o.format = format;
  return encodeWav(channels, sampleRate, o);
}

Status writeWavFile(const std::string& path, const std::vector<std::vector<float>>& channels, uint32_t sampleRate,
                    const WavWriteOptions& options) {
  auto bytes = encodeWav(channels, sampleRate, options);
  if (!bytes) return Status::failure(path + ": " + bytes.error());
  return writeFileBytes(path, bytes.value());
}

Status writeWavFile(const std::string& path, const std::vector<std::vector<float>>& channels, uint32_t sampleRate,
                    WavWriteFormat format) {
  WavWriteOptions o;
  o.format = format;
  return writeWavFile(path, channels, sampleRate, o);
}

WavStreamWriter::~WavStreamWriter() {
  // The Status of finish() is discarded here.
  if (file_) finish();
}

// Closes and forgets the file, so every later call reports the writer as not open; whatever was
// already written is left on disk as it is.
Status WavStreamWriter::fail(std::string message) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  return Status::failure(path_ + ": " + message);
}

Status WavStreamWriter::open(const std::string& path, uint16_t channels, uint32_t sampleRate, WavWriteFormat format) {
  WavWriteOptions o;
  o.format = format;
  return open(path, channels, sampleRate, o);
}

Status WavStreamWriter::open(const std::string& path, uint16_t channels, uint32_t sampleRate,
                             const WavWriteOptions& options) {
  // Refuses a second open while a file is open, leaving the current file and its state untouched.
  if (file_) return Status::failure(path_ + ": the WAV writer is already open");
  if (auto e = checkShape(channels, sampleRate, options); !e.empty()) return Status::failure(path + ": " + e);
  path_ = path;
  channels_ = channels;
  options_ = options;
  frames_ = 0;
  dataBytes_ = 0;
  try {
    // The buffer holds at least one whole frame, so perFill in append is never 0.
    buffer_.assign(std::max<size_t>(kBufferBytes, size_t{channels} * wavBytesPerSample(options.format)), 0);
  } catch (const std::bad_alloc&) {
    return Status::failure(path + ": not enough memory");
  }
  file_ = std::fopen(path.c_str(), "wb");
  // If creation fails, path_ and the counters are already reset, but file_ stays null and the
  // writer remains closed.
  if (!file_) return Status::failure("cannot create " + path + ": " + std::strerror(errno));
  ByteWriter w;
  // Sizes at their maximum until finish(): a render that dies midway still reads as a truncated file.
  const HeaderLayout l = writeHeader(w, channels, sampleRate, options, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  headerBytes_ = l.bytes;
  factFramesAt_ = l.factFramesAt;
  dataSizeAt_ = l.dataSizeAt;
  maxDataBytes_ = l.maxDataBytes();
  // A failed header write closes the file through fail.
  if (std::fwrite(w.data().data(), 1, w.size(), file_) != w.size()) return fail("error writing the WAV header");
  return {};
}

Status WavStreamWriter::room(size_t frames) const {
  if (!file_) return Status::failure("the WAV writer is not open");
  const size_t frameBytes = size_t{channels_} * wavBytesPerSample(options_.format);
  // Compares frame counts rather than multiplying frames by frameBytes, which could overflow
  // size_t. A block that does not fit is refused whole, and nothing of it is written.
  if (frames > (maxDataBytes_ - dataBytes_) / frameBytes) {
    return Status::failure(path_ + ": the file would exceed the 4 GiB limit of WAV; the block was not written");
  }
  return {};
}

template <class Get>
Status WavStreamWriter::append(size_t frames, Get get) {
  if (Status s = room(frames); !s) return s;
  const size_t bytes = wavBytesPerSample(options_.format);
  const size_t frameBytes = channels_ * bytes;
  // Frames per buffer fill; with 65536 bytes and stereo 24-bit (6 bytes per frame), that is 10922
  // frames.
  const size_t perFill = buffer_.size() / frameBytes;
  size_t done = 0;
  while (done < frames) {
    const size_t n = std::min(perFill, frames - done);
    uint8_t* p = buffer_.data();
    for (size_t f = 0; f < n; ++f) {
      // `get` receives the frame index within this call, so both the interleaved and the planar
      // lambdas index their own buffers from 0.
      for (size_t c = 0; c < channels_; ++c, p += bytes) encodeSample(options_, get(done + f, c), p);
    }
    const size_t len = n * frameBytes;
    if (std::fwrite(buffer_.data(), 1, len, file_) != len) return fail("error writing samples");
    done += n;
    // Counters grow only after a fill is written, so after a write error they still match the
    // bytes that reached the file.
    frames_ += n;
    dataBytes_ += len;
  }
  return {};
}

Status WavStreamWriter::writeInterleaved(const float* samples, size_t frames) {
  const size_t ch = channels_;
  // Copies channels_ into a local for the lambda, so the index is f × channels + c.
  return append(frames, [&](size_t f, size_t c) { return samples[f * ch + c]; });
}

Status WavStreamWriter::writePlanar(const float* const* channels, size_t frames) {
  return append(frames, [&](size_t f, size_t c) { return channels[c][f]; });
}

Status WavStreamWriter::writeEncoded(std::span<const uint8_t> bytes) {
  if (!file_) return Status::failure("the WAV writer is not open");
  const size_t frameBytes = size_t{channels_} * wavBytesPerSample(options_.format);
  // Bytes must be whole frames of this writer's format; 7 bytes at a frame size of 6 are refused
  // before anything is written.
  if (bytes.size() % frameBytes != 0) {
    return Status::failure(path_ + ": " + std::to_string(bytes.size()) + " bytes are not whole frames of " +
                           std::to_string(frameBytes) + " bytes");
  }
  const size_t frames = bytes.size() / frameBytes;
  if (Status s = room(frames); !s) return s;
  // An empty span passes straight through without calling fwrite.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    return fail("error writing samples");
  }
  frames_ += frames;
  dataBytes_ += bytes.size();
  return {};
}

Status WavStreamWriter::finish() {
  if (!file_) return Status::failure("the WAV writer is not open");
  // Odd data needs a zero pad byte; appended before the seeks, it lands right after the last
  // sample.
  const uint32_t pad = dataBytes_ & 1u;
  if (pad && std::fputc(0, file_) == EOF) return fail("error writing the pad byte");
  // Seeks to `at` and writes `v` little-endian; the header offsets are small, so the cast to long
  // is enough for fseek.
  auto put = [&](size_t at, uint32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    return std::fseek(file_, static_cast<long>(at), SEEK_SET) == 0 && std::fwrite(b, 1, 4, file_) == 4;
  };
  const auto riffSize = static_cast<uint32_t>(headerBytes_ - 8 + dataBytes_ + pad);
  // Frames fit 32 bits: the data chunk does.
  if (!put(4, riffSize) || !put(dataSizeAt_, static_cast<uint32_t>(dataBytes_)) ||
      (factFramesAt_ && !put(factFramesAt_, static_cast<uint32_t>(frames_)))) {
    return fail("error writing the WAV header sizes");
  }
  // file_ is cleared before fclose, so the destructor never closes the same handle twice, even
  // when closing fails.
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) return Status::failure(path_ + ": error closing the file: " + std::strerror(errno));
  return {};
}

}  // namespace px::formats
