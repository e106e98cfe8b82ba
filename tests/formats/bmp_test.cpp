/*
 * Builds BMP files byte by byte from a BmpLayout, then decodes them with readBmp and compares the
 * pixels as 0xRRGGBBAA values, top row first. One table covers every supported depth, header size
 * and row order. Another table of damaged or unsupported files must fail with the "BMP file: "
 * prefix and a given message. The writer tests check the exact header bytes, row padding,
 * bottom-up blue-first storage and a round trip through the reader, where alpha comes back opaque.
 */
#include <gtest/gtest.h>

#include <random>

#include "formats/bmp.h"
#include "formats/byte_builder.h"
#include "formats/bytes.h"

namespace px::formats {
namespace {

using test::Bytes;

// A headerSize of 12 gives the core header. Any other size gives the 40-byte info header, followed
// by the masks and zero bytes up to headerSize. A negative height stores rows top-down, and
// zeroOffset writes 0 into the file header's pixel-offset field.
struct BmpLayout {
  uint32_t headerSize = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bpp = 24;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> masks;  // inside the larger headers, after the 40-byte one
  Bytes palette;
  Bytes pixels;                 // rows as stored, padding included
  bool zeroOffset = false;
};

std::vector<uint8_t> build(const BmpLayout& s) {
  Bytes h;
  // The core header stores width and height in 16 bits, so le16 keeps only their low 16 bits.
  if (s.headerSize == 12) {
    h.le32(12).le16(static_cast<uint32_t>(s.width)).le16(static_cast<uint32_t>(s.height)).le16(1).le16(s.bpp);
  } else {
    h.le32(s.headerSize).le32(static_cast<uint32_t>(s.width)).le32(static_cast<uint32_t>(s.height)).le16(1);
    // The image size field is the pixel byte count. The value 2835 is written for both resolution
    // fields.
    h.le16(s.bpp).le32(s.compression).le32(static_cast<uint32_t>(s.pixels.size())).le32(2835).le32(2835);
    h.le32(s.colorsUsed).le32(0);
    for (uint32_t m : s.masks) h.le32(m);
    // Pads the header out to its declared size. For example, 124 with four masks is 40 + 16 bytes
    // written and 68 zeros added.
    if (s.headerSize > 40) h.zeros(s.headerSize + 0u - h.size());
  }
  // Pixels begin right after the 14-byte file header, the info header and the palette. For the
  // 1-bit case below that is 14 + 40 + 8 = 62.
  const uint32_t offset = static_cast<uint32_t>(14 + h.size() + s.palette.size());
  Bytes b;
  b.str("BM").le32(offset + static_cast<uint32_t>(s.pixels.size())).le32(0).le32(s.zeroOffset ? 0 : offset);
  b.append(h.v).append(s.palette.v).append(s.pixels.v);
  return b.v;
}

// Each entry is stored blue, green, red, then a zero byte. For example, 0x102030 becomes 30 20 10
// 00.
Bytes bgr0(std::initializer_list<uint32_t> colors) {  // palette entries from 0xRRGGBB
  Bytes b;
  for (uint32_t c : colors) b.u8(c & 0xFF).u8((c >> 8) & 0xFF).u8(c >> 16).u8(0);
  return b;
}

// Walks y from 0 and x from 0 within each row, which matches the expected lists, top row first.
std::vector<uint32_t> pixels(const BmpImage& img) {
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < img.height; ++y) {
    for (uint32_t x = 0; x < img.width; ++x) out.push_back(img.pixel(x, y));
  }
  return out;
}

struct DecodeCase {
  const char* name;
  BmpLayout layout;
  std::vector<uint32_t> expected;  // 0xRRGGBBAA, top row first
};

TEST(BmpRead, DecodesEveryDepthAndRowOrder) {
  std::vector<DecodeCase> cases;
  {
    // The most significant bit is the leftmost pixel. Stored first, AA 80 gives c k c k c k c k c,
    // the bottom row and second half of the list. Then 7F 00 gives k, seven c, k for the top row.
    BmpLayout s;  // 9 pixels of 1 bit: one byte and a bit, padded to 4; bottom row stored first
    s.width = 9, s.height = 2, s.bpp = 1;
    s.palette = bgr0({0x000000, 0x102030});
    s.pixels.raw({0xAA, 0x80, 0, 0, 0x7F, 0x00, 0, 0});
    const uint32_t k = 0x000000FF, c = 0x102030FF;
    cases.push_back({"1 bit", s, {k, c, c, c, c, c, c, c, k, c, k, c, k, c, k, c, k, c}});
  }
  {
    BmpLayout s;  // 4 bits, top-down
    s.width = 3, s.height = -2, s.bpp = 4;
    // Entry i has red i×16, green i and blue 255 − i. So index 1 is 0x1001FE, index 15 is 0xF00FF0
    // and index 7 is 0x7007F8.
    for (uint32_t i = 0; i < 16; ++i) s.palette.append(bgr0({(i * 16) << 16 | i << 8 | (255 - i)}).v);
    // Each 3-pixel row uses three nibbles plus one unused nibble, padded to 4 bytes. Since the
    // rows are top-down, 1 2 3 is the top row.
    s.pixels.raw({0x12, 0x30, 0, 0, 0xF0, 0x70, 0, 0});
    cases.push_back({"4 bits top-down", s, {0x1001FEFF, 0x2002FDFF, 0x3003FCFF, 0xF00FF0FF, 0x0000FFFF, 0x7007F8FF}});
  }
  {
    BmpLayout s;  // 8 bits with a 3-colour palette; index 5 lies beyond it
    s.width = 2, s.height = 2, s.bpp = 8, s.colorsUsed = 3;
    s.palette = bgr0({0x0000FF, 0x00FF00, 0xFF0000});
    // The bottom row (0, 1) is stored first. Index 5 is past the three colours and decodes as
    // opaque black.
    s.pixels.raw({0, 1, 0, 0, 2, 5, 0, 0});
    cases.push_back({"8 bits", s, {0xFF0000FF, 0x000000FF, 0x0000FFFF, 0x00FF00FF}});
  }
  {
    BmpLayout s;  // 16 bits without bit fields: 5-5-5
    s.width = 2, s.bpp = 16;
    // In 5-5-5, 0x7C00 is red 31 and 0x03FF is green and blue 31, each scaled to 255.
    s.pixels.le16(0x7C00).le16(0x03FF);
    cases.push_back({"16 bits 555", s, {0xFF0000FF, 0x00FFFFFF}});
  }
  {
    BmpLayout s;  // 16 bits 5-6-5 with masks after the 40-byte header
    // Compression 3 means bit fields. Here the three masks follow the 40-byte header.
    s.width = 2, s.bpp = 16, s.compression = 3, s.masks = {0xF800, 0x07E0, 0x001F};
    s.pixels.le16(0xF800).le16(0x0410);
    // 32 of 63 and 16 of 31 scale to 130 and 132 (rounded).
    cases.push_back({"16 bits 565", s, {0xFF0000FF, 0x008284FF}});
  }
  {
    BmpLayout s;  // 24 bits, bottom-up, rows of 9 bytes padded to 12
    s.width = 3, s.height = 2;
    // Bytes are blue, green, red, so 1 2 3 reads as 0x030201. Each 9-byte row is followed by 3
    // padding bytes.
    s.pixels.raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0});
    cases.push_back({"24 bits", s, {0x0C0B0AFF, 0x0F0E0DFF, 0x121110FF, 0x030201FF, 0x060504FF, 0x090807FF}});
  }
  {
    BmpLayout s;  // 24 bits, top-down, pixel offset left 0
    // The reader must still find the pixels when the offset field is 0. Each 3-byte row is padded
    // to 4.
    s.width = 1, s.height = -2, s.zeroOffset = true;
    s.pixels.raw({1, 2, 3, 0, 4, 5, 6, 0});
    cases.push_back({"24 bits top-down", s, {0x030201FF, 0x060504FF}});
  }
  {
    BmpLayout s;  // 32 bits, fourth byte always 0: unused, so opaque
    s.width = 2, s.bpp = 32;
    // The fourth byte is 0 for every pixel, so it is taken as unused and each pixel decodes as
    // opaque.
    s.pixels.raw({1, 2, 3, 0, 4, 5, 6, 0});
    cases.push_back({"32 bits unused alpha", s, {0x030201FF, 0x060504FF}});
  }
  {
    BmpLayout s;  // 32 bits with alpha in the fourth byte
    s.width = 2, s.bpp = 32;
    // Here one fourth byte is not 0, so the alpha values are used as stored, and the second pixel
    // becomes fully transparent.
    s.pixels.raw({1, 2, 3, 0x80, 4, 5, 6, 0});
    cases.push_back({"32 bits alpha", s, {0x03020180, 0x06050400}});
  }
  {
    BmpLayout s;  // V5 header with bit fields and an alpha mask
    s.headerSize = 124, s.width = 2, s.bpp = 32, s.compression = 3;
    s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    s.pixels.raw({1, 2, 3, 0x40, 4, 5, 6, 0xFF});
    cases.push_back({"V5 bit fields", s, {0x03020140, 0x060504FF}});
  }
  {
    BmpLayout s;  // V4 header, bytes stored R, G, B, A
    s.headerSize = 108, s.width = 1, s.bpp = 32, s.compression = 3;
    // These masks put red in the lowest byte, so the bytes 1 2 3 4 read as R 1, G 2, B 3, A 4.
    s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
    s.pixels.raw({1, 2, 3, 4});
    cases.push_back({"V4 bit fields", s, {0x01020304}});
  }
  {
    BmpLayout s;  // 40-byte header with alpha bit fields (four masks after it)
    // Compression 6 reads four masks after the 40-byte header, the fourth of them for alpha.
    s.width = 1, s.bpp = 32, s.compression = 6;
    s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    s.pixels.raw({1, 2, 3, 4});
    cases.push_back({"alpha bit fields", s, {0x03020104}});
  }
  {
    BmpLayout s;  // core header: 16-bit sizes, three-byte palette entries
    s.headerSize = 12, s.width = 2, s.bpp = 8;
    // Core palette entries are three bytes: blue i, green 0, red 255 − i. Index 7 gives 0xF80007
    // and index 200 gives 0x3700C8.
    for (int i = 0; i < 256; ++i) s.palette.raw({unsigned(i), 0, 255u - i});
    s.pixels.raw({7, 200, 0, 0});
    cases.push_back({"core header", s, {0xF80007FF, 0x3700C8FF}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = readBmp(build(c.layout));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->width, static_cast<uint32_t>(c.layout.width));
    // Negative heights only mean top-down order, so the decoded height is the absolute value.
    EXPECT_EQ(r->height, static_cast<uint32_t>(std::abs(c.layout.height)));
    EXPECT_EQ(r->bitsPerPixel, c.layout.bpp);
    EXPECT_EQ(pixels(r.value()), c.expected);
  }
}

struct BadCase {
  const char* name;
  std::vector<uint8_t> file;
  const char* message;
};

TEST(BmpRead, RefusesCompressedAndMalformedFiles) {
  // Starts from a valid 4×4 8-bit file with a 256-entry zero palette, then applies one change.
  auto layout = [](auto change) {
    BmpLayout s;
    s.width = 4, s.height = 4, s.bpp = 8;
    s.palette.zeros(256 * 4);
    s.pixels.zeros(16);
    change(s);
    return build(s);
  };
  std::vector<uint8_t> cutHeader = build(BmpLayout{});
  // Keeps the 14-byte file header and only 20 of the 40 info-header bytes.
  cutHeader.resize(14 + 20);
  std::vector<uint8_t> v5Short = build(BmpLayout{});
  // Byte 14 is the low byte of the info-header size. A default layout has no pixels, so a declared
  // size of 124 runs past the end of the file.
  v5Short[14] = 124;
  // Messages are matched as substrings. Byte 30 is 14 + 16, the compression field. For pixel rows,
  // 4 rows of 12 bytes need 48 bytes starting at 54, because the palette is empty.
  const std::vector<BadCase> cases = {
      {"rle8", layout([](BmpLayout& s) { s.compression = 1; }), "compressed bitmaps are not supported (RLE8) at byte 30"},
      {"rle4", layout([](BmpLayout& s) { s.compression = 2, s.bpp = 4; }), "compressed bitmaps are not supported (RLE4)"},
      {"jpeg", layout([](BmpLayout& s) { s.compression = 4, s.bpp = 24; }), "compressed bitmaps are not supported (JPEG)"},
      {"png", layout([](BmpLayout& s) { s.compression = 5, s.bpp = 32; }), "compressed bitmaps are not supported (PNG)"},
      {"unknown compression", layout([](BmpLayout& s) { s.compression = 9; }), "unknown compression 9"},
      {"bit fields 24", layout([](BmpLayout& s) { s.compression = 3, s.bpp = 24; }), "bit fields with 24 bits per pixel"},
      {"not bmp", Bytes().str("PK").zeros(60).v, "not a BMP file"},
      {"cut file header", Bytes().str("BM").zeros(8).v, "unexpected end of data at byte 10"},
      {"cut info header", cutHeader, "info header of 40 bytes is cut short by the end of the file"},
      {"v5 header cut", v5Short, "info header of 124 bytes is cut short"},
      {"os2 header", layout([](BmpLayout& s) { s.headerSize = 64; }), "unsupported info header size 64"},
      {"2 bits", layout([](BmpLayout& s) { s.bpp = 2; }), "unsupported depth of 2 bits per pixel"},
      {"width 0", layout([](BmpLayout& s) { s.width = 0; }), "width 0 is not positive"},
      {"width negative", layout([](BmpLayout& s) { s.width = -4; }), "width -4 is not positive"},
      {"height 0", layout([](BmpLayout& s) { s.height = 0; }), "height is 0"},
      {"huge", layout([](BmpLayout& s) { s.width = 100000, s.height = 100000; }), "100000 x 100000 pixels is too large"},
      {"most negative height", layout([](BmpLayout& s) { s.height = INT32_MIN; }), "is too large"},
      {"palette cut", layout([](BmpLayout& s) { s.palette = Bytes().zeros(10), s.pixels = Bytes(); }),
       "palette of 256 colours is cut short"},
      {"pixels cut", layout([](BmpLayout& s) { s.bpp = 24, s.palette = Bytes(), s.pixels = Bytes().zeros(10); }),
       "pixel rows need 48 bytes at byte 54 but the file holds 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = readBmp(c.file);
    ASSERT_FALSE(r.ok());
    // rfind from position 0 returning 0 means the message starts with the prefix.
    EXPECT_EQ(r.error().rfind("BMP file: ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
  }
}

TEST(BmpWrite, RoundTripsThroughTheReader) {
  std::mt19937 rng(7);
  // Five pixels of 3 bytes each make a 15-byte row, padded to 16. Three rows give 48 bytes after
  // the 54-byte headers.
  const uint32_t w = 5, h = 3;  // 15 bytes per row: one byte of padding
  std::vector<uint8_t> rgba(w * h * 4);
  for (auto& b : rgba) b = static_cast<uint8_t>(rng());
  const std::string path = test::tempPath("skin.bmp");
  ASSERT_TRUE(writeBmp24File(path, w, h, rgba).ok());

  auto bytes = readFileBytes(path);
  ASSERT_TRUE(bytes.ok());
  ASSERT_EQ(bytes->size(), 54u + 16 * 3);
  Bytes head;
  // The header is expected up to and including the image size field of 48.
  head.str("BM").le32(54 + 48).le32(0).le32(54).le32(40).le32(w).le32(h).le16(1).le16(24).le32(0).le32(48);
  EXPECT_TRUE(std::equal(head.v.begin(), head.v.end(), bytes->begin()));
  for (int row = 0; row < 3; ++row) EXPECT_EQ(bytes->at(54 + row * 16 + 15), 0) << "padding of row " << row;
  // The first stored row is the bottom one, blue first.
  EXPECT_EQ(bytes->at(54), rgba[(2 * w) * 4 + 2]);

  auto r = readBmpFile(path);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->width, w);
  EXPECT_EQ(r->height, h);
  for (size_t i = 0; i < rgba.size(); ++i) {
    // A 24-bit file keeps no alpha, so every fourth byte reads back as 255.
    EXPECT_EQ(r->rgba[i], i % 4 == 3 ? 255 : rgba[i]) << "byte " << i;
  }
}

TEST(BmpWrite, RefusesBadImages) {
  std::vector<uint8_t> px(4 * 4);
  EXPECT_NE(encodeBmp24(0, 4, {}).error().find("at least 1"), std::string::npos);
  // A 2×3 image needs 2 × 3 × 4 = 24 RGBA bytes, but 16 are given.
  EXPECT_NE(encodeBmp24(2, 3, px).error().find("holds 16 bytes, 24 expected"), std::string::npos);
  EXPECT_FALSE(writeBmp24File(test::tempPath("missing-folder/a.bmp"), 2, 2, px).ok());
  auto missing = readBmpFile(test::tempPath("absent.bmp"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace px::formats
