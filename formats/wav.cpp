#include "formats/wav.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include "formats/bytes.h"

namespace px::formats {

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
// The 14 bytes that follow the format tag in the sub-format GUIDs of extensible PCM and float.
constexpr std::array<uint8_t, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Largest data chunk whose RIFF size (36 + data + pad) still fits 32 bits.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36 - 1;

const char* kWhat = "WAV file";

std::string hex(uint32_t v, int digits) {
  static const char* d = "0123456789ABCDEF";
  std::string s = "0x";
  for (int i = digits - 1; i >= 0; --i) s += d[(v >> (4 * i)) & 0xF];
  return s;
}

[[noreturn]] void failWav(const std::string& message) { throw FormatError(std::string(kWhat) + ": " + message); }

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Random access to the file's bytes, from memory or from disk.
class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly n bytes at off (the caller has checked the range).
  virtual void read(uint64_t off, uint8_t* dst, size_t n) = 0;
};

class MemorySource : public Source {
 public:
  explicit MemorySource(std::span<const uint8_t> d) : d_(d) {}
  uint64_t size() const override { return d_.size(); }
  void read(uint64_t off, uint8_t* dst, size_t n) override { std::memcpy(dst, d_.data() + off, n); }

 private:
  std::span<const uint8_t> d_;
};

class FileSource : public Source {
 public:
  FileSource(std::FILE* f, uint64_t size) : f_(f), size_(size) {}
  uint64_t size() const override { return size_; }
  void read(uint64_t off, uint8_t* dst, size_t n) override {
    if (fseeko(f_, static_cast<off_t>(off), SEEK_SET) != 0 || std::fread(dst, 1, n, f_) != n) {
      failWav("read error at byte " + std::to_string(off));
    }
  }

 private:
  std::FILE* f_;
  uint64_t size_;
};

void parseFmt(const uint8_t* p, uint32_t size, uint64_t at, WavInfo& info) {
  if (size < 16) failWav("'fmt ' chunk at byte " + std::to_string(at) + " is " + std::to_string(size) +
                         " bytes, at least 16 are needed");
  info.formatTag = le16(p);
  info.channels = le16(p + 2);
  info.sampleRate = le32(p + 4);
  info.blockAlign = le16(p + 12);
  info.bitsPerSample = le16(p + 14);
  info.validBits = info.bitsPerSample;
  uint16_t tag = info.formatTag;
  if (tag == kTagExtensible) {
    if (size < 40 || le16(p + 16) < 22) {
      failWav("extensible 'fmt ' chunk at byte " + std::to_string(at) + " is too short (" + std::to_string(size) +
              " bytes, 40 needed)");
    }
    uint16_t valid = le16(p + 18);
    info.validBits = (valid == 0 || valid > info.bitsPerSample) ? info.bitsPerSample : valid;
    info.channelMask = le32(p + 20);
    tag = le16(p + 24);
    if (!std::equal(kGuidTail.begin(), kGuidTail.end(), p + 26) || (tag != kTagPcm && tag != kTagFloat)) {
      std::string guid;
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
  uint32_t frameBytes = uint32_t{info.channels} * (info.bitsPerSample / 8u);
  if (info.blockAlign != frameBytes) {
    failWav("block alignment " + std::to_string(info.blockAlign) + " does not match " +
            std::to_string(info.channels) + " channels of " + std::to_string(info.bitsPerSample) + " bits");
  }
}

WavInfo parseChunks(Source& src) {
  WavInfo info;
  const uint64_t fileSize = src.size();
  if (fileSize < 12) failWav("too short for a RIFF header (" + std::to_string(fileSize) + " bytes)");
  uint8_t head[12];
  src.read(0, head, 12);
  if (std::memcmp(head, "RF64", 4) == 0) failWav("64-bit RF64 files are not supported");
  if (std::memcmp(head, "RIFF", 4) != 0) failWav("not a RIFF file (starts with '" + printableId({head, 4}) + "')");
  if (std::memcmp(head + 8, "WAVE", 4) != 0) failWav("RIFF form type is '" + printableId({head + 8, 4}) + "', not 'WAVE'");
  const uint64_t riffEnd = 8 + uint64_t{le32(head + 4)};

  bool haveFmt = false, haveData = false;
  uint64_t pos = 12;
  // Walk every chunk up to the end of the file: some writers leave the RIFF size wrong, so it only
  // ends the walk once both needed chunks are found.
  while (pos + 8 <= fileSize) {
    if (haveFmt && haveData && pos >= riffEnd) break;
    uint8_t ch[8];
    src.read(pos, ch, 8);
    const uint32_t size = le32(ch + 4);
    const uint64_t body = pos + 8;
    const uint64_t avail = fileSize - body;
    if (std::memcmp(ch, "data", 4) == 0 && !haveData) {
      haveData = true;
      info.dataOffset = body;
      info.declaredDataBytes = size;
      if (size > avail) {
        info.truncated = true;
        info.dataBytes = avail;
        info.warnings.push_back("data chunk declares " + std::to_string(size) + " bytes but the file holds only " +
                                std::to_string(avail) + "; the file is truncated and is read as far as it goes");
        break;
      }
      info.dataBytes = size;
    } else if (size > avail) {
      if (haveFmt && haveData) {
        info.warnings.push_back("chunk '" + printableId({ch, 4}) + "' at byte " + std::to_string(pos) +
                                " runs past the end of the file and is ignored");
        break;
      }
      failWav("chunk '" + printableId({ch, 4}) + "' at byte " + std::to_string(pos) + " declares " +
              std::to_string(size) + " bytes but only " + std::to_string(avail) + " remain");
    } else if (std::memcmp(ch, "fmt ", 4) == 0 && !haveFmt) {
      uint8_t fmt[40] = {};
      src.read(body, fmt, std::min<size_t>(size, sizeof fmt));
      parseFmt(fmt, size, pos, info);
      haveFmt = true;
    } else if (std::memcmp(ch, "smpl", 4) == 0 && !info.loop && size >= 60) {
      uint8_t smpl[60];
      src.read(body, smpl, sizeof smpl);
      if (le32(smpl + 28) >= 1) info.loop = WavLoop{le32(smpl + 44), le32(smpl + 48)};
    }
    pos = body + size + (size & 1u);
  }
  if (!haveFmt) failWav("no 'fmt ' chunk before the end of the file");
  if (!haveData) failWav("no 'data' chunk before the end of the file");

  const uint64_t partial = info.dataBytes % info.blockAlign;
  if (partial != 0) {
    info.warnings.push_back("data ends with a partial frame; its " + std::to_string(partial) +
                            " bytes are ignored");
    info.dataBytes -= partial;
  }
  info.frameCount = info.dataBytes / info.blockAlign;
  return info;
}

template <class F>
auto guarded(F&& f) -> decltype(f()) {
  using R = decltype(f());
  try {
    return f();
  } catch (const FormatError& e) {
    return R::failure(e.what());
  } catch (const std::bad_alloc&) {
    return R::failure(std::string(kWhat) + ": not enough memory");
  } catch (const std::exception& e) {
    return R::failure(std::string(kWhat) + ": " + e.what());
  }
}

inline float decodeSample(WavSampleType type, const uint8_t* p, size_t& nonFinite) {
  switch (type) {
    case WavSampleType::UInt8: return (static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
    case WavSampleType::Int16: return static_cast<int16_t>(le16(p)) * (1.0f / 32768.0f);
    case WavSampleType::Int24: {
      int32_t v = static_cast<int32_t>((uint32_t{p[0]} << 8) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 24)) >> 8;
      return static_cast<float>(v * (1.0 / 8388608.0));
    }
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
  return 0.0f;
}

void warnNonFinite(WavInfo& info, size_t nonFinite) {
  if (nonFinite) {
    info.warnings.push_back(std::to_string(nonFinite) + " samples were not finite numbers and were replaced by 0");
  }
}

}  // namespace

Result<WavInfo> readWavInfo(std::span<const uint8_t> file) {
  return guarded([&]() -> Result<WavInfo> {
    MemorySource src(file);
    return parseChunks(src);
  });
}

Result<WavInfo> readWavInfoFromFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Result<WavInfo>::failure("cannot open " + path + ": " + std::strerror(errno));
  struct stat st {};
  Result<WavInfo> r = Result<WavInfo>::failure(path + " is not a regular file");
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
    r = guarded([&]() -> Result<WavInfo> {
      FileSource src(f, static_cast<uint64_t>(st.st_size));
      return parseChunks(src);
    });
  }
  std::fclose(f);
  return r;
}

size_t decodeWavFrames(const WavInfo& info, std::span<const uint8_t> raw, float* out, size_t* nonFinite) {
  if (info.blockAlign == 0 || info.channels == 0) return 0;
  const size_t frames = raw.size() / info.blockAlign;
  const size_t bytes = info.bitsPerSample / 8u;
  const size_t n = frames * info.channels;
  size_t bad = 0;
  const uint8_t* p = raw.data();
  for (size_t i = 0; i < n; ++i, p += bytes) out[i] = decodeSample(info.sampleType, p, bad);
  if (nonFinite) *nonFinite += bad;
  return frames;
}

Result<WavAudio> readWav(std::span<const uint8_t> file) {
  return guarded([&]() -> Result<WavAudio> {
    MemorySource src(file);
    WavAudio audio;
    audio.info = parseChunks(src);
    const WavInfo& info = audio.info;
    // Every count below is bounded by the bytes present in the file.
    audio.channels.assign(info.channels, std::vector<float>(static_cast<size_t>(info.frameCount)));
    const size_t bytes = info.bitsPerSample / 8u;
    const uint8_t* p = file.data() + info.dataOffset;
    size_t bad = 0;
    for (size_t f = 0; f < info.frameCount; ++f) {
      for (size_t c = 0; c < info.channels; ++c, p += bytes) audio.channels[c][f] = decodeSample(info.sampleType, p, bad);
    }
    warnNonFinite(audio.info, bad);
    return audio;
  });
}

Result<WavAudio> readWavFile(const std::string& path) {
  auto bytes = readFileBytes(path, uint64_t{1} << 32);
  if (!bytes) return Result<WavAudio>::failure(bytes.error());
  auto r = readWav(bytes.value());
  if (!r) return Result<WavAudio>::failure(path + ": " + r.error());
  return r;
}

int32_t wavFloatToPcm(float sample, int bits) {
  if (std::isnan(sample)) return 0;
  const double scale = static_cast<double>(int64_t{1} << (bits - 1));
  const double x = std::clamp(static_cast<double>(sample), -1.0, 1.0) * scale;
  const int64_t r = std::llround(x);
  const int64_t top = static_cast<int64_t>(scale) - 1;
  return static_cast<int32_t>(std::min(r, top));
}

namespace {

size_t bytesPerSample(WavWriteFormat f) {
  switch (f) {
    case WavWriteFormat::Pcm16: return 2;
    case WavWriteFormat::Pcm24: return 3;
    case WavWriteFormat::Float32: return 4;
  }
  return 2;
}

void writeHeader(ByteWriter& w, uint16_t channels, uint32_t rate, WavWriteFormat format, uint32_t riffSize,
                 uint32_t dataSize) {
  const uint16_t bytes = static_cast<uint16_t>(bytesPerSample(format));
  w.fourcc("RIFF");
  w.u32le(riffSize);
  w.fourcc("WAVE");
  w.fourcc("fmt ");
  w.u32le(16);
  w.u16le(format == WavWriteFormat::Float32 ? kTagFloat : kTagPcm);
  w.u16le(channels);
  w.u32le(rate);
  w.u32le(rate * channels * bytes);
  w.u16le(static_cast<uint16_t>(channels * bytes));
  w.u16le(static_cast<uint16_t>(bytes * 8));
  w.fourcc("data");
  w.u32le(dataSize);
}

inline void encodeSample(WavWriteFormat format, float s, uint8_t* p) {
  switch (format) {
    case WavWriteFormat::Pcm16: {
      uint32_t v = static_cast<uint32_t>(wavFloatToPcm(s, 16));
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case WavWriteFormat::Pcm24: {
      uint32_t v = static_cast<uint32_t>(wavFloatToPcm(s, 24));
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      break;
    }
    case WavWriteFormat::Float32: {
      uint32_t v = std::bit_cast<uint32_t>(s);
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
      break;
    }
  }
}

// Checks the shape of a file before writing; returns an empty string when it can be written.
std::string checkShape(size_t channels, uint32_t rate, WavWriteFormat format) {
  if (channels == 0) return "a WAV file needs at least one channel";
  if (channels * bytesPerSample(format) > 0xFFFF) return "too many channels for a WAV file";
  if (rate == 0) return "the sample rate is 0";
  if (uint64_t{rate} * channels * bytesPerSample(format) > 0xFFFFFFFFull) return "the sample rate is too high";
  return {};
}

}  // namespace

Result<std::vector<uint8_t>> encodeWav(const std::vector<std::vector<float>>& channels, uint32_t sampleRate,
                                       WavWriteFormat format) {
  using R = Result<std::vector<uint8_t>>;
  if (auto e = checkShape(channels.size(), sampleRate, format); !e.empty()) return R::failure(e);
  const size_t frames = channels[0].size();
  for (const auto& c : channels) {
    if (c.size() != frames) return R::failure("the channels to write differ in length");
  }
  const size_t frameBytes = channels.size() * bytesPerSample(format);
  const uint64_t dataBytes = uint64_t{frames} * frameBytes;
  if (dataBytes > kMaxDataBytes) return R::failure("the audio is too long for a WAV file (4 GiB limit)");
  try {
    ByteWriter w;
    const uint32_t pad = dataBytes & 1u;
    writeHeader(w, static_cast<uint16_t>(channels.size()), sampleRate, format,
                static_cast<uint32_t>(36 + dataBytes + pad), static_cast<uint32_t>(dataBytes));
    std::vector<uint8_t> out = w.take();
    const size_t head = out.size();
    out.resize(head + dataBytes + pad, 0);
    uint8_t* p = out.data() + head;
    const size_t bytes = bytesPerSample(format);
    for (size_t f = 0; f < frames; ++f) {
      for (const auto& c : channels) {
        encodeSample(format, c[f], p);
        p += bytes;
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    return R::failure("not enough memory to encode the WAV file");
  }
}

Status writeWavFile(const std::string& path, const std::vector<std::vector<float>>& channels, uint32_t sampleRate,
                    WavWriteFormat format) {
  auto bytes = encodeWav(channels, sampleRate, format);
  if (!bytes) return Status::failure(path + ": " + bytes.error());
  return writeFileBytes(path, bytes.value());
}

WavStreamWriter::~WavStreamWriter() {
  if (file_) finish();
}

Status WavStreamWriter::fail(std::string message) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  return Status::failure(path_ + ": " + message);
}

Status WavStreamWriter::open(const std::string& path, uint16_t channels, uint32_t sampleRate, WavWriteFormat format) {
  if (file_) return Status::failure(path_ + ": the WAV writer is already open");
  if (auto e = checkShape(channels, sampleRate, format); !e.empty()) return Status::failure(path + ": " + e);
  path_ = path;
  channels_ = channels;
  format_ = format;
  frames_ = 0;
  dataBytes_ = 0;
  try {
    buffer_.assign(std::max<size_t>(65536, size_t{channels} * bytesPerSample(format)), 0);
  } catch (const std::bad_alloc&) {
    return Status::failure(path + ": not enough memory");
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return Status::failure("cannot create " + path + ": " + std::strerror(errno));
  ByteWriter w;
  writeHeader(w, channels, sampleRate, format, 0xFFFFFFFFu, 0xFFFFFFFFu);
  if (std::fwrite(w.data().data(), 1, w.size(), file_) != w.size()) return fail("error writing the WAV header");
  return {};
}

template <class Get>
Status WavStreamWriter::append(size_t frames, Get get) {
  if (!file_) return Status::failure("the WAV writer is not open");
  const size_t bytes = bytesPerSample(format_);
  const size_t frameBytes = channels_ * bytes;
  if (frames > (kMaxDataBytes - dataBytes_) / frameBytes) {
    return Status::failure(path_ + ": the file would exceed the 4 GiB limit of WAV; the block was not written");
  }
  const size_t perFill = buffer_.size() / frameBytes;
  size_t done = 0;
  while (done < frames) {
    const size_t n = std::min(perFill, frames - done);
    uint8_t* p = buffer_.data();
    for (size_t f = 0; f < n; ++f) {
      for (size_t c = 0; c < channels_; ++c, p += bytes) encodeSample(format_, get(done + f, c), p);
    }
    const size_t len = n * frameBytes;
    if (std::fwrite(buffer_.data(), 1, len, file_) != len) return fail("error writing samples");
    done += n;
    frames_ += n;
    dataBytes_ += len;
  }
  return {};
}

Status WavStreamWriter::writeInterleaved(const float* samples, size_t frames) {
  const size_t ch = channels_;
  return append(frames, [&](size_t f, size_t c) { return samples[f * ch + c]; });
}

Status WavStreamWriter::writePlanar(const float* const* channels, size_t frames) {
  return append(frames, [&](size_t f, size_t c) { return channels[c][f]; });
}

Status WavStreamWriter::finish() {
  if (!file_) return Status::failure("the WAV writer is not open");
  const uint32_t pad = dataBytes_ & 1u;
  if (pad && std::fputc(0, file_) == EOF) return fail("error writing the pad byte");
  uint8_t riff[4], data[4];
  const uint32_t riffSize = static_cast<uint32_t>(36 + dataBytes_ + pad);
  const uint32_t dataSize = static_cast<uint32_t>(dataBytes_);
  for (int i = 0; i < 4; ++i) {
    riff[i] = static_cast<uint8_t>(riffSize >> (8 * i));
    data[i] = static_cast<uint8_t>(dataSize >> (8 * i));
  }
  if (std::fseek(file_, 4, SEEK_SET) != 0 || std::fwrite(riff, 1, 4, file_) != 4 ||
      std::fseek(file_, 40, SEEK_SET) != 0 || std::fwrite(data, 1, 4, file_) != 4) {
    return fail("error writing the WAV header sizes");
  }
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) return Status::failure(path_ + ": error closing the file: " + std::strerror(errno));
  return {};
}

}  // namespace px::formats
