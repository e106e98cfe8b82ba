/*
 * Tests the WAV reader and writer entirely against hand-built bytes. Small builders assemble "fmt
 * ", "data" and "smpl" chunks and wrap them in a RIFF header with the correct size. Reader tests
 * then check decoded floats, reported fields, warnings and error text, including truncated, padded
 * and malformed files. Writer tests compare encoded files byte for byte with expected headers,
 * then round-trip them through the reader. The last tests check that WavStreamWriter, fed in
 * growing blocks through three write paths, produces the same bytes as one-shot encodeWav.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "formats/byte_builder.h"
#include "formats/bytes.h"
#include "formats/wav.h"

namespace px::formats {
namespace {

using test::Bytes;

// These 14 bytes follow the 2-byte sub-format tag in extensibleFmt, completing its 16-byte field.
// The badGuid case changes the last byte.
const std::vector<uint8_t> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A plain 16-byte "fmt " chunk.
Bytes fmtChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  Bytes b;
  // Block alignment is channels × bits / 8, rounded down. For example, 2 channels at 16 bits give
  // 4, so a 44100 Hz byte rate is 176400. Mono 12-bit gives 1.
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  b.str("fmt ").le32(16).le16(tag).le16(channels).le32(rate).le32(rate * align).le16(align).le16(bits);
  return b;
}

// A 40-byte extensible "fmt " chunk with the given sub-format tag.
Bytes extensibleFmt(uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t validBits) {
  Bytes b;
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  // A size of 40 is the 16 plain bytes, a 2-byte extension size and 22 extension bytes.
  b.str("fmt ").le32(40).le16(0xFFFE).le16(channels).le32(rate).le32(rate * align).le16(align).le16(bits);
  // The 22 extension bytes are valid bits (2), channel mask 0x3 (4), and the sub-format tag (2)
  // followed by the 14-byte tail.
  b.le16(22).le16(validBits).le32(0x3).le16(subTag).append(kGuidTail);
  return b;
}

// RIFF/WAVE around the given chunks, with a correct RIFF size.
std::vector<uint8_t> riff(const std::vector<Bytes>& chunks) {
  Bytes b;
  // The size starts as 0 and is patched once all chunks have been appended.
  b.str("RIFF").le32(0).str("WAVE");
  for (const auto& c : chunks) b.append(c.v);
  // The RIFF size counts everything after its own 8-byte header: "WAVE" plus every chunk.
  b.putLe32(4, static_cast<uint32_t>(b.size() - 8));
  return b.v;
}

Bytes dataChunk(const Bytes& samples) {
  Bytes b;
  b.str("data").le32(static_cast<uint32_t>(samples.size())).append(samples.v);
  // An odd payload gets one pad byte, which is not counted in the declared size.
  if (samples.size() & 1) b.u8(0);
  return b;
}

// Each case holds two interleaved frames and the per-channel floats the reader must produce.
struct DecodeCase {
  const char* name;
  Bytes fmt;
  Bytes samples;  // two channels, interleaved
  std::vector<float> left, right;
  WavSampleType type;
};

TEST(WavRead, DecodesEverySampleFormatPerChannel) {
  // Unsigned 8-bit is centred on 0x80, so 0x00→-1, 0xC0→0.5 and 0xFF→127/128. Signed integers are
  // divided by 2^(bits-1), so 0x4000/32768=0.5 and 0xFFFF→-1/32768. Floats beyond ±1 (1.5, -2.0,
  // 3.0) pass through unclipped. Extensible with 20 valid of 32 bits still decodes at the full
  // 32-bit scale.
  const std::vector<DecodeCase> cases = {
      {"pcm8", fmtChunk(1, 2, 8000, 8), Bytes().raw({0x00, 0xFF, 0x80, 0xC0}), {-1.0f, 0.0f},
       {127.0f / 128.0f, 0.5f}, WavSampleType::UInt8},
      {"pcm16", fmtChunk(1, 2, 44100, 16), Bytes().le16(0x8000).le16(0x7FFF).le16(0x4000).le16(0xFFFF),
       {-1.0f, 0.5f}, {32767.0f / 32768.0f, -1.0f / 32768.0f}, WavSampleType::Int16},
      {"pcm24", fmtChunk(1, 2, 48000, 24), Bytes().le24(0x800000).le24(0x7FFFFF).le24(0x400000).le24(0xFFFFFF),
       {-1.0f, 0.5f}, {8388607.0f / 8388608.0f, -1.0f / 8388608.0f}, WavSampleType::Int24},
      {"pcm32", fmtChunk(1, 2, 48000, 32), Bytes().le32(0x80000000).le32(0x40000000).le32(0xC0000000).le32(0),
       {-1.0f, -0.5f}, {0.5f, 0.0f}, WavSampleType::Int32},
      {"float32", fmtChunk(3, 2, 48000, 32), Bytes().f32le(0.25f).f32le(1.5f).f32le(-0.75f).f32le(-2.0f),
       {0.25f, -0.75f}, {1.5f, -2.0f}, WavSampleType::Float32},
      {"float64", fmtChunk(3, 2, 96000, 64), Bytes().f64le(0.125).f64le(-1.0).f64le(0.5).f64le(3.0),
       {0.125f, 0.5f}, {-1.0f, 3.0f}, WavSampleType::Float64},
      {"extensible pcm24", extensibleFmt(1, 2, 48000, 24, 24),
       Bytes().le24(0x800000).le24(0x7FFFFF).le24(0x400000).le24(0xFFFFFF), {-1.0f, 0.5f},
       {8388607.0f / 8388608.0f, -1.0f / 8388608.0f}, WavSampleType::Int24},
      {"extensible 20 of 32 bits", extensibleFmt(1, 2, 48000, 32, 20),
       Bytes().le32(0x80000000).le32(0x40000000).le32(0xC0000000).le32(0), {-1.0f, -0.5f}, {0.5f, 0.0f},
       WavSampleType::Int32},
      {"extensible float", extensibleFmt(3, 2, 44100, 32, 32),
       Bytes().f32le(0.25f).f32le(1.5f).f32le(-0.75f).f32le(-2.0f), {0.25f, -0.75f}, {1.5f, -2.0f},
       WavSampleType::Float32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fmt chunk comes first, then the data chunk padded by dataChunk.
    auto r = readWav(riff({c.fmt, dataChunk(c.samples)}));
    ASSERT_TRUE(r.ok()) << r.error();
    const WavAudio& a = r.value();
    EXPECT_EQ(a.info.sampleType, c.type);
    EXPECT_EQ(a.info.channels, 2);
    // Four samples across two channels make 2 frames.
    EXPECT_EQ(a.info.frameCount, 2u);
    ASSERT_EQ(a.channels.size(), 2u);
    EXPECT_EQ(a.channels[0], c.left);
    EXPECT_EQ(a.channels[1], c.right);
    EXPECT_FALSE(a.info.truncated);
    EXPECT_TRUE(a.info.warnings.empty());
  }
}

TEST(WavRead, ExtensibleFieldsAreReported) {
  // 16 zero bytes are two stereo frames of 32-bit samples.
  auto r = readWavInfo(riff({extensibleFmt(1, 2, 48000, 32, 20), dataChunk(Bytes().zeros(16))}));
  ASSERT_TRUE(r.ok()) << r.error();
  // The reported tag is the extensible wrapper, not the sub-format inside it.
  EXPECT_EQ(r->formatTag, 0xFFFE);
  EXPECT_EQ(r->bitsPerSample, 32);
  EXPECT_EQ(r->validBits, 20);
  // The 0x3 that extensibleFmt writes as the channel mask.
  EXPECT_EQ(r->channelMask, 3u);
  EXPECT_EQ(r->sampleRate, 48000u);
}

TEST(WavRead, SkipsUnknownAndOddChunksAndReadsTheLoop) {
  // An odd-sized chunk before "fmt " (with its pad byte), a LIST between, "data" before a trailing "smpl".
  Bytes junk;
  // Declares 3 bytes, and the reader must skip the extra pad byte as well.
  junk.str("junk").le32(3).raw({1, 2, 3}).u8(0);
  Bytes list;
  // A LIST chunk whose whole 4-byte payload is the word "INFO".
  list.str("LIST").le32(4).str("INFO");
  Bytes smpl;
  smpl.str("smpl").le32(60).zeros(28).le32(1).zeros(4);  // one loop
  // The first word is 7, followed by zero, then start 1 and end 3.
  smpl.le32(7).le32(0).le32(1).le32(3).le32(0).le32(0);
  // Mono 8-bit with an odd sample count: the data chunk is padded too.
  auto file = riff({junk, fmtChunk(1, 1, 22050, 8), list, dataChunk(Bytes().raw({0x80, 0xFF, 0x00})), smpl});
  auto r = readWav(file);
  ASSERT_TRUE(r.ok()) << r.error();
  // 0x80→0, 0xFF→127/128 and 0x00→-1.
  EXPECT_EQ(r->channels[0], (std::vector<float>{0.0f, 127.0f / 128.0f, -1.0f}));
  ASSERT_TRUE(r->info.loop.has_value());
  EXPECT_EQ(r->info.loop->startFrame, 1u);
  EXPECT_EQ(r->info.loop->endFrame, 3u);
  // The offset is the 12-byte RIFF header, junk (8+3+1), fmt (24), LIST (12) and the 8-byte data
  // header: 68.
  EXPECT_EQ(r->info.dataOffset, 12u + 12 + 24 + 12 + 8);
  EXPECT_TRUE(r->info.warnings.empty());
}

// An "smpl" chunk with `loops` loop records of which the first is [start, end).
Bytes smplChunk(uint32_t loops, uint32_t start, uint32_t end) {
  Bytes b;
  // Declares 36 header bytes plus 24 per loop record. At least one record is always written, so a
  // loop count of 0 still carries start and end. Two loops give 84.
  b.str("smpl").le32(36 + 24 * std::max(loops, 1u)).zeros(28).le32(loops).zeros(4);
  b.le32(0).le32(0).le32(start).le32(end).le32(0).le32(0);
  // Records after the first are all zero.
  for (uint32_t i = 1; i < loops; ++i) b.zeros(24);
  return b;
}

TEST(WavRead, ASustainLoopOutsideTheDataMeansNoLoop) {
  // Four frames of mono 16-bit.
  const Bytes data = dataChunk(Bytes().zeros(8));
  struct Case {
    Bytes smpl;
    bool kept;
  };
  Bytes shortSmpl;
  // Declares 48 bytes, short of the 60 a header and one record need.
  shortSmpl.str("smpl").le32(48).zeros(48);
  // With 4 frames, a loop is kept only when start < end ≤ 4, so (3,4) and (0,4) are kept. Rejected
  // cases: empty (2,2), reversed (3,1), end 5 past the data, huge start or end, a loop count of 0,
  // and the short chunk.
  const std::vector<Case> cases = {
      {smplChunk(1, 0, 4), true},   {smplChunk(2, 1, 3), true},  {smplChunk(1, 3, 4), true},
      {smplChunk(1, 2, 2), false},  {smplChunk(1, 3, 1), false}, {smplChunk(1, 0, 5), false},
      {smplChunk(1, 0xFFFFFFFF, 0), false}, {smplChunk(1, 4, 0xFFFFFFFF), false},
      {smplChunk(0, 0, 4), false},  {shortSmpl, false},
  };
  for (const auto& c : cases) {
    auto r = readWav(riff({fmtChunk(1, 1, 8000, 16), c.smpl, data}));
    ASSERT_TRUE(r.ok()) << r.error();
    // Reads the low 16 bits of the start at chunk byte 52 (8 header + 36 + 8) for the trace only.
    // The short chunk traces as 0.
    const uint32_t start = c.smpl.v.size() >= 60 ? c.smpl.v[52] | (c.smpl.v[53] << 8) : 0;
    SCOPED_TRACE(start);
    EXPECT_EQ(r->info.loop.has_value(), c.kept);
    // A rejected loop never stops the four frames from being decoded.
    EXPECT_EQ(r->channels[0].size(), 4u);
  }
  // End 9 past 4 frames yields exactly one warning, worded as below.
  auto r = readWav(riff({fmtChunk(1, 1, 8000, 16), smplChunk(1, 3, 9), data}));
  ASSERT_EQ(r->info.warnings.size(), 1u);
  EXPECT_EQ(r->info.warnings[0],
            "the sustain loop 3..9 does not lie inside the 4 frames of data; the file plays without a loop");
}

TEST(WavRead, FormatChunkAfterDataAndWrongRiffSizeAreAccepted) {
  // The data chunk comes before the fmt chunk, so the reader must not need the format before it
  // meets the data.
  auto file = riff({dataChunk(Bytes().le16(0x4000)), fmtChunk(1, 1, 8000, 16)});
  test::Bytes b{file};
  b.putLe32(4, 4);  // RIFF size far too small: the walk still finds both chunks
  auto r = readWav(b.v);
  ASSERT_TRUE(r.ok()) << r.error();
  // 0x4000/32768 = 0.5.
  EXPECT_EQ(r->channels[0], std::vector<float>{0.5f});
}

TEST(WavRead, TruncatedDataIsReadAsFarAsItGoes) {
  // Declares 100 bytes of 16-bit stereo; 10 are present: two whole frames and half of the third.
  Bytes data;
  // Declares 100 bytes, but only five 16-bit samples (10 bytes) follow. Frames are 4 bytes, so 2
  // frames decode and 0x1000 is left over.
  data.str("data").le32(100).le16(0x4000).le16(0xC000).le16(0x2000).le16(0xE000).le16(0x1000);
  auto r = readWav(riff({fmtChunk(1, 2, 44100, 16), data}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->info.truncated);
  EXPECT_EQ(r->info.declaredDataBytes, 100u);
  EXPECT_EQ(r->info.frameCount, 2u);
  // Left gets 0x4000 and 0x2000, right gets 0xC000 and 0xE000. The leftover half frame is dropped.
  EXPECT_EQ(r->channels[0], (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(r->channels[1], (std::vector<float>{-0.5f, -0.25f}));
  ASSERT_EQ(r->info.warnings.size(), 2u);
  EXPECT_NE(r->info.warnings[0].find("truncated"), std::string::npos) << r->info.warnings[0];
  EXPECT_NE(r->info.warnings[1].find("partial frame"), std::string::npos) << r->info.warnings[1];
}

TEST(WavRead, FloatTagWithSmallSamplesIsReadAsIntegers) {
  // Format tag 3 (float) but 16-bit samples.
  auto r = readWav(riff({fmtChunk(3, 1, 8000, 16), dataChunk(Bytes().le16(0x4000).le16(0x8000))}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->info.sampleType, WavSampleType::Int16);
  // 0x8000 is -1 at the 16-bit scale.
  EXPECT_EQ(r->channels[0], (std::vector<float>{0.5f, -1.0f}));
  ASSERT_EQ(r->info.warnings.size(), 1u);
  EXPECT_NE(r->info.warnings[0].find("read as integer PCM"), std::string::npos);
}

TEST(WavRead, NonFiniteFloatsBecomeSilence) {
  const float inf = std::numeric_limits<float>::infinity();
  // NaN and -inf both become 0.0, and one warning counts the two replaced samples.
  auto r = readWav(riff({fmtChunk(3, 1, 8000, 32),
                         dataChunk(Bytes().f32le(0.5f).f32le(std::nanf("")).f32le(-inf).f32le(-0.5f))}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->channels[0], (std::vector<float>{0.5f, 0.0f, 0.0f, -0.5f}));
  ASSERT_EQ(r->info.warnings.size(), 1u);
  EXPECT_NE(r->info.warnings[0].find("2 samples"), std::string::npos) << r->info.warnings[0];
}

struct BadCase {
  const char* name;
  std::vector<uint8_t> file;
  const char* message;
};

TEST(WavRead, RefusesMalformedFilesWithAClearMessage) {
  // Two zero 16-bit samples, used as data for cases whose fmt chunk is the part under test.
  const Bytes pcm = Bytes().le16(0).le16(0);
  Bytes shortFmt;
  // Declares 14 bytes, ending after block align without a bits field.
  shortFmt.str("fmt ").le32(14).le16(1).le16(1).le32(8000).le32(16000).le16(2);
  // The extensible tag on a chunk of only 16 bytes.
  Bytes shortExt = fmtChunk(0xFFFE, 1, 8000, 16);
  Bytes badGuid = extensibleFmt(1, 1, 8000, 16, 16);
  // Only the last byte of the GUID tail changes, yet that alone makes the sub-format unsupported.
  badGuid.v.back() = 0x00;
  Bytes misaligned = fmtChunk(1, 2, 8000, 16);
  // Byte 20 of the chunk is the low byte of block align (8 header + 2+2+4+4).
  misaligned.v[20] = 3;  // block align 3 for 2 x 16 bits
  Bytes hugeChunk;
  // 0x7FFFFFF0 is 2147483632, while only 4 payload bytes follow.
  hugeChunk.str("LIST").le32(0x7FFFFFF0).zeros(4);
  // "byte 12" is the fmt chunk right after the RIFF header. LIST sits at 12+24=36.
  const std::vector<BadCase> cases = {
      {"empty", {}, "too short for a RIFF header"},
      {"not riff", Bytes().str("RIFX").le32(4).str("WAVE").v, "not a RIFF file (starts with 'RIFX')"},
      {"rf64", Bytes().str("RF64").le32(4).str("WAVE").v, "RF64"},
      {"not wave", Bytes().str("RIFF").le32(4).str("AVI ").v, "form type is 'AVI '"},
      {"no fmt", riff({dataChunk(pcm)}), "no 'fmt ' chunk"},
      {"no data", riff({fmtChunk(1, 1, 8000, 16)}), "no 'data' chunk"},
      {"fmt too short", riff({shortFmt, dataChunk(pcm)}), "at least 16 are needed"},
      {"extensible too short", riff({shortExt, dataChunk(pcm)}), "extensible 'fmt ' chunk at byte 12 is too short"},
      {"unknown sub-format", riff({badGuid, dataChunk(pcm)}), "unsupported extensible sub-format"},
      {"extensible adpcm", riff({extensibleFmt(2, 1, 8000, 16, 16), dataChunk(pcm)}), "sub-format"},
      {"adpcm tag", riff({fmtChunk(2, 1, 8000, 4), dataChunk(pcm)}), "unsupported format tag 0x0002"},
      {"zero-size frames", riff({fmtChunk(1, 2, 8000, 0), dataChunk(pcm)}), "PCM sample size of 0 bits"},
      {"pcm 12 bits", riff({fmtChunk(1, 1, 8000, 12), dataChunk(pcm)}), "PCM sample size of 12 bits"},
      {"float 12 bits", riff({fmtChunk(3, 1, 8000, 12), dataChunk(pcm)}), "float sample size of 12 bits"},
      {"no channels", riff({fmtChunk(1, 0, 8000, 16), dataChunk(pcm)}), "no channels"},
      {"rate 0", riff({fmtChunk(1, 1, 0, 16), dataChunk(pcm)}), "sample rate is 0"},
      {"block align", riff({misaligned, dataChunk(pcm)}), "block alignment 3 does not match 2 channels of 16 bits"},
      {"chunk past end", riff({fmtChunk(1, 1, 8000, 16), hugeChunk}),
       "chunk 'LIST' at byte 36 declares 2147483632 bytes but only 4 remain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = readWav(c.file);
    ASSERT_FALSE(r.ok());
    // rfind at position 0 checks that every error starts with the "WAV file: " prefix.
    EXPECT_EQ(r.error().rfind("WAV file: ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
  }
}

TEST(WavRead, FileReadersAgreeWithMemory) {
  Bytes data;
  // Declares 0xFFFFFFFF bytes, but three mono 16-bit samples (6 bytes) follow.
  data.str("data").le32(0xFFFFFFFF).le16(0x4000).le16(0xC000).le16(0x2000);  // an unfinished render
  Bytes smpl;
  // After the count of 1, 12 zero bytes cover 4 reserved bytes and the record's first two words,
  // so start 1 and end 2 are the third and fourth words.
  smpl.str("smpl").le32(60).zeros(28).le32(1).zeros(12).le32(1).le32(2).zeros(8);
  auto bytes = riff({fmtChunk(1, 1, 44100, 16), smpl, data});
  const std::string path = test::tempPath("unfinished.wav");
  ASSERT_TRUE(writeFileBytes(path, bytes).ok());

  auto mem = readWavInfo(bytes);
  auto disk = readWavInfoFromFile(path);
  ASSERT_TRUE(mem.ok()) << mem.error();
  ASSERT_TRUE(disk.ok()) << disk.error();
  // The declared size exceeds what the file holds, so the info is marked truncated yet counts the
  // 3 whole frames.
  EXPECT_TRUE(disk->truncated);
  EXPECT_EQ(disk->frameCount, 3u);
  EXPECT_EQ(disk->frameCount, mem->frameCount);
  EXPECT_EQ(disk->dataOffset, mem->dataOffset);
  ASSERT_TRUE(disk->loop.has_value());
  EXPECT_EQ(disk->loop->endFrame, 2u);

  // Decoding the raw bytes found at dataOffset gives the same samples as the whole-file reader.
  std::vector<float> frames(3);
  // decodeWavFrames takes the parsed info and raw data bytes, writes floats into frames, and
  // returns the number of frames decoded.
  const size_t n = decodeWavFrames(disk.value(), std::span(bytes).subspan(disk->dataOffset, 6), frames.data());
  EXPECT_EQ(n, 3u);
  auto whole = readWavFile(path);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->channels[0], frames);
  // 0x4000→0.5, 0xC000→-0.5 and 0x2000→0.25.
  EXPECT_EQ(frames, (std::vector<float>{0.5f, -0.5f, 0.25f}));

  auto missing = readWavInfoFromFile(test::tempPath("absent.wav"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("cannot open"), std::string::npos);
  // An empty name gives the temporary folder itself.
  auto bad = readWavFile(test::tempPath(""));  // a folder
  EXPECT_FALSE(bad.ok());
}

TEST(WavWrite, FloatToPcmClipsAndRounds) {
  struct Case {
    float in;
    int bits;
    int32_t out;
  };
  const float lsb16 = 1.0f / 32768.0f;
  // 1.0 clips to 32767 because +32768 does not fit, while -1.0 reaches -32768. Values round to the
  // nearest step: 0.4 lsb→0, 0.6 lsb→1, ±1.5 lsb→±2. NaN→0 and +inf→the 24-bit maximum.
  const std::vector<Case> cases = {
      {0.0f, 16, 0},           {1.0f, 16, 32767},        {-1.0f, 16, -32768},     {0.5f, 16, 16384},
      {2.0f, 16, 32767},       {-3.0f, 16, -32768},      {0.4f * lsb16, 16, 0},   {0.6f * lsb16, 16, 1},
      {-0.6f * lsb16, 16, -1}, {1.5f * lsb16, 16, 2},    {-1.5f * lsb16, 16, -2}, {std::nanf(""), 16, 0},
      {1.0f, 24, 8388607},     {-1.0f, 24, -8388608},    {0.25f, 24, 2097152},
      {std::numeric_limits<float>::infinity(), 24, 8388607},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wavFloatToPcm(c.in, c.bits), c.out) << c.in << " at " << c.bits << " bits";
  }
}

TEST(WavWrite, HeadersPerFormat) {
  // encodeWav also accepts a bare format in place of options.
  auto r = encodeWav({{0.5f, -0.5f, 0.0f}}, 44100, WavWriteFormat::Pcm24);
  ASSERT_TRUE(r.ok()) << r.error();
  // Mono 24-bit, 3 frames: the canonical 44-byte header, 9 data bytes, one pad byte.
  Bytes expected;
  // The RIFF size is 4 ("WAVE") + 24 (fmt) + 8 (data header) = 36, plus 9 data bytes and the pad
  // byte.
  expected.str("RIFF").le32(36 + 9 + 1).str("WAVE").str("fmt ").le32(16).le16(1).le16(1).le32(44100);
  expected.le32(44100 * 3).le16(3).le16(24).str("data").le32(9);
  // 0.5→0x400000, and -0.5→0xC00000 in 24-bit two's complement.
  expected.le24(0x400000).le24(0xC00000).le24(0).u8(0);
  EXPECT_EQ(r.value(), expected.v);

  // Float: the 18-byte format chunk (cbSize 0) and a fact chunk with the frame count.
  auto f = encodeWav({{1.0f, 0.5f}, {-1.0f, 0.25f}}, 48000, WavWriteFormat::Float32);
  ASSERT_TRUE(f.ok());
  Bytes fl;
  // 4 + 26 (fmt of 18 bytes) + 12 (fact) + 8 (data header) + 16 bytes of samples.
  fl.str("RIFF").le32(4 + 26 + 12 + 8 + 16).str("WAVE").str("fmt ").le32(18).le16(3).le16(2).le32(48000);
  fl.le32(48000 * 8).le16(8).le16(32).le16(0).str("fact").le32(4).le32(2).str("data").le32(16);
  // Samples are interleaved: frame 0 is (1.0, -1.0) and frame 1 is (0.5, 0.25).
  fl.f32le(1.0f).f32le(-1.0f).f32le(0.5f).f32le(0.25f);
  EXPECT_EQ(f.value(), fl.v);

  // A loop adds an smpl chunk before the data: sample period in ns, unity note 60, one forward loop.
  WavWriteOptions looped;
  looped.format = WavWriteFormat::Pcm16;
  looped.loop = WavLoop{1, 2};
  auto l = encodeWav({{0.0f, 0.5f}}, 40000, looped);
  ASSERT_TRUE(l.ok()) << l.error();
  Bytes lp;
  // 4 + 24 (fmt) + 68 (smpl) + 8 (data header) + 4 bytes of samples.
  lp.str("RIFF").le32(4 + 24 + 68 + 8 + 4).str("WAVE").str("fmt ").le32(16).le16(1).le16(1).le32(40000);
  // 25000 ns is 1e9 / 40000 Hz.
  lp.le32(80000).le16(2).le16(16).str("smpl").le32(60).le32(0).le32(0).le32(25000).le32(60).le32(0).le32(0).le32(0);
  // Loop start 1 and end 2 in the record, then 0.0→0 and 0.5→0x4000.
  lp.le32(1).le32(0).le32(0).le32(0).le32(1).le32(2).le32(0).le32(0).str("data").le32(4).le16(0).le16(0x4000);
  EXPECT_EQ(l.value(), lp.v);
  auto back = readWav(l.value());
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_TRUE(back->info.loop.has_value());
  EXPECT_EQ(back->info.loop->startFrame, 1u);
  EXPECT_EQ(back->info.loop->endFrame, 2u);

  // Over 2 frames, an end of 3 is refused, and start equal to end is refused as empty.
  looped.loop = WavLoop{1, 3};
  EXPECT_NE(encodeWav({{0.0f, 0.5f}}, 40000, looped).error().find("sustain loop ends after the last frame"),
            std::string::npos);
  looped.loop = WavLoop{1, 1};
  EXPECT_NE(encodeWav({{0.0f, 0.5f}}, 40000, looped).error().find("sustain loop is empty"), std::string::npos);
}

TEST(WavWrite, HeadroomConversionOfTheRecorder) {
  const float lsb = 1.0f / 32768.0f;
  struct Case {
    float in;
    int32_t out;
  };
  // Limited to +-0.999 first, ties to even.
  const std::vector<Case> cases = {
      {1.0f, 32735},         {-1.0f, -32735},       {2.0f, 32735},          {0.5f, 16384},
      {0.0f, 0},             {0.5f * lsb, 0},       {1.5f * lsb, 2},        {2.5f * lsb, 2},
      {-0.5f * lsb, 0},      {-1.5f * lsb, -2},     {-2.5f * lsb, -2},      {0.6f * lsb, 1},
      {std::nanf(""), 0},    {-std::numeric_limits<float>::infinity(), -32735},
  };
  // 0.999 × 32768 = 32735.2, so full scale gives 32735. Ties: 0.5 lsb→0, 1.5 lsb→2, 2.5 lsb→2. 0.6
  // lsb rounds to 1.
  for (const auto& c : cases) EXPECT_EQ(wavFloatToPcm(c.in, 16, PcmConversion::Headroom), c.out) << c.in;

  // The same rule through the encoders, in a file and in blocks for another thread.
  WavWriteOptions o;
  o.conversion = PcmConversion::Headroom;
  // The format stays at its default. The 1/32768 steps in the decoded values show it is 16-bit.
  auto f = encodeWav({{1.0f, -1.0f}}, 8000, o);
  ASSERT_TRUE(f.ok());
  auto r = readWav(f.value());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->channels[0], (std::vector<float>{32735.0f / 32768.0f, -32735.0f / 32768.0f}));
  const float in[3] = {1.0f, 2.5f * lsb, -0.25f};
  uint8_t out[6];
  // Encodes three interleaved floats into raw bytes with no header.
  encodeWavSamples(in, 3, o, out);
  // 32735 = 0x7FDF → DF 7F, 2.5 lsb→2 → 02 00, and -0.25→-8192 = 0xE000 → 00 E0.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0xDF, 0x7F, 0x02, 0x00, 0x00, 0xE0}));
}

TEST(WavWrite, RoundTripsEveryWritableFormat) {
  // Three channels of values on, between and beyond the PCM grid.
  std::vector<std::vector<float>> in(3);
  for (int i = 0; i < 101; ++i) {
    // sin × 1.2 goes past ±1 and must clip. Channel 1 steps between grid points, and channel 2
    // alternates between the full-scale values.
    in[0].push_back(std::sin(i * 0.1f) * 1.2f);
    in[1].push_back(i / 3000.0f - 0.01f);
    in[2].push_back(i % 2 ? -1.0f : 1.0f);
  }
  struct Case {
    WavWriteFormat format;
    int bits;
  };
  for (auto c : {Case{WavWriteFormat::Pcm16, 16}, Case{WavWriteFormat::Pcm24, 24}, Case{WavWriteFormat::Float32, 32}}) {
    SCOPED_TRACE(c.bits);
    const std::string path = test::tempPath("round" + std::to_string(c.bits) + ".wav");
    ASSERT_TRUE(writeWavFile(path, in, 32000, c.format).ok());
    auto r = readWavFile(path);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->info.sampleRate, 32000u);
    EXPECT_EQ(r->info.bitsPerSample, c.bits);
    ASSERT_EQ(r->channels.size(), 3u);
    for (size_t ch = 0; ch < 3; ++ch) {
      ASSERT_EQ(r->channels[ch].size(), 101u);
      for (size_t i = 0; i < 101; ++i) {
        const float want = c.format == WavWriteFormat::Float32
                               ? in[ch][i]
                               : static_cast<float>(wavFloatToPcm(in[ch][i], c.bits) / std::ldexp(1.0, c.bits - 1));
        ASSERT_EQ(r->channels[ch][i], want) << "channel " << ch << " frame " << i;
      }
    }
    // Writing what was read gives the same file again: reading and writing agree on the scale.
    auto again = encodeWav(r->channels, 32000, c.format);
    auto original = readFileBytes(path);
    ASSERT_TRUE(again.ok() && original.ok());
    // Re-encoding the decoded floats must reproduce the file byte for byte.
    EXPECT_EQ(again.value(), original.value());
  }
}

TEST(WavWrite, RefusesShapesItCannotWrite) {
  EXPECT_NE(encodeWav({}, 44100, WavWriteFormat::Pcm16).error().find("at least one channel"), std::string::npos);
  EXPECT_NE(encodeWav({{0.0f}, {}}, 44100, WavWriteFormat::Pcm16).error().find("differ in length"),
            std::string::npos);
  EXPECT_NE(encodeWav({{0.0f}}, 0, WavWriteFormat::Pcm16).error().find("sample rate is 0"), std::string::npos);
  // 20000 one-frame channels must be refused as too many.
  std::vector<std::vector<float>> many(20000, std::vector<float>(1));
  EXPECT_NE(encodeWav(many, 44100, WavWriteFormat::Float32).error().find("too many channels"), std::string::npos);
}

TEST(WavStreamWriter, BlocksGiveTheSameFileAsOneShot) {
  std::vector<std::vector<float>> in(2);
  for (int i = 0; i < 70001; ++i) {  // more than one internal buffer, odd count
    in[0].push_back(std::sin(i * 0.01f));
    in[1].push_back(std::cos(i * 0.013f) * 1.1f);
  }
  WavWriteOptions looped;
  looped.format = WavWriteFormat::Pcm16;
  looped.conversion = PcmConversion::Headroom;
  looped.loop = WavLoop{100, 60000};
  WavWriteOptions float32;
  float32.format = WavWriteFormat::Float32;
  float32.loop = WavLoop{0, 70001};
  // Three entries with default conversion and no loop (default format, Pcm24, Float32), then
  // headroom 16-bit with a loop, then float with a loop covering every frame.
  std::vector<WavWriteOptions> all(3);
  all[1].format = WavWriteFormat::Pcm24;
  all[2].format = WavWriteFormat::Float32;
  all.push_back(looped);
  all.push_back(float32);
  for (const WavWriteOptions& options : all) {
    const std::string path = test::tempPath("stream.wav");
    {
      WavStreamWriter w;
      ASSERT_TRUE(w.open(path, 2, 44100, options).ok());
      size_t done = 0;
      // Block sizes follow 1, 4, 13, 40, 121… while the write path cycles through three ways.
      // Every path and many block sizes are mixed into one file.
      size_t block = 1;
      int way = 0;  // interleaved, planar, converted ahead
      while (done < in[0].size()) {
        const size_t n = std::min(block, in[0].size() - done);
        std::vector<float> buf;
        for (size_t i = 0; i < n; ++i) {
          buf.push_back(in[0][done + i]);
          buf.push_back(in[1][done + i]);
        }
        if (way == 0) {
          ASSERT_TRUE(w.writeInterleaved(buf.data(), n).ok());
        } else if (way == 1) {
          // Planar writes take one pointer per channel into the source vectors.
          const float* ptrs[2] = {in[0].data() + done, in[1].data() + done};
          ASSERT_TRUE(w.writePlanar(ptrs, n).ok());
        } else {
          // Samples are converted ahead with the same options, then passed as raw bytes.
          std::vector<uint8_t> bytes(buf.size() * wavBytesPerSample(options.format));
          encodeWavSamples(buf.data(), buf.size(), options, bytes.data());
          ASSERT_TRUE(w.writeEncoded(bytes).ok());
        }
        done += n;
        block = block * 3 + 1;
        way = (way + 1) % 3;
      }
      EXPECT_EQ(w.framesWritten(), in[0].size());
      Status s = w.finish();
      ASSERT_TRUE(s.ok()) << s.error();
      // finish closes the writer.
      EXPECT_FALSE(w.isOpen());
    }
    auto streamed = readFileBytes(path);
    auto oneShot = encodeWav(in, 44100, options);
    ASSERT_TRUE(streamed.ok() && oneShot.ok());
    // Streaming must give exactly the bytes of one-shot encodeWav.
    EXPECT_EQ(streamed.value(), oneShot.value());
  }
}

TEST(WavStreamWriter, OddDataIsPaddedAndTheDestructorFinishes) {
  const std::string path = test::tempPath("odd.wav");
  {
    WavStreamWriter w;
    ASSERT_TRUE(w.open(path, 1, 8000, WavWriteFormat::Pcm24).ok());
    const float s[3] = {0.5f, -0.5f, 0.25f};
    ASSERT_TRUE(w.writeInterleaved(s, 3).ok());
  }
  auto bytes = readFileBytes(path);
  ASSERT_TRUE(bytes.ok());
  // A 44-byte header, 9 data bytes and one pad byte.
  EXPECT_EQ(bytes->size(), 44u + 10);
  auto r = readWav(bytes.value());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->info.truncated);
  EXPECT_EQ(r->channels[0], (std::vector<float>{0.5f, -0.5f, 0.25f}));
}

TEST(WavStreamWriter, ReportsMisuseAndLimits) {
  WavStreamWriter w;
  const float s[2] = {0, 0};
  // Writing or finishing before open fails.
  EXPECT_FALSE(w.writeInterleaved(s, 1).ok());
  EXPECT_FALSE(w.finish().ok());
  Status bad = w.open(test::tempPath("missing-folder/x.wav"), 1, 8000, WavWriteFormat::Pcm16);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("cannot create"), std::string::npos) << bad.error();
  // A channel count of 0 is refused.
  EXPECT_FALSE(w.open(test::tempPath("zero.wav"), 0, 8000, WavWriteFormat::Pcm16).ok());

  const std::string path = test::tempPath("limit.wav");
  ASSERT_TRUE(w.open(path, 2, 8000, WavWriteFormat::Float32).ok());
  EXPECT_FALSE(w.open(path, 2, 8000, WavWriteFormat::Float32).ok());  // already open
  // A block that would pass 4 GiB is refused before anything is read from it or written.
  Status big = w.writeInterleaved(s, size_t{1} << 29);
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().find("4 GiB"), std::string::npos) << big.error();
  ASSERT_TRUE(w.writeInterleaved(s, 1).ok());
  const uint8_t partial[5] = {};
  // Encoded blocks must be whole frames, here 8 bytes for two float channels.
  Status odd = w.writeEncoded(partial);
  ASSERT_FALSE(odd.ok());
  EXPECT_NE(odd.error().find("5 bytes are not whole frames of 8 bytes"), std::string::npos) << odd.error();
  ASSERT_TRUE(w.finish().ok());
  auto r = readWavFile(path);
  ASSERT_TRUE(r.ok()) << r.error();
  // Only the accepted frame counts, so the refused blocks added nothing.
  EXPECT_EQ(r->info.frameCount, 1u);
}

}  // namespace
}  // namespace px::formats
