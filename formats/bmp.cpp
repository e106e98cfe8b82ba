/*
 * Turns BMP file bytes into RGBA pixels, four bytes per pixel with rows from top to bottom, and
 * turns RGBA pixels back into an uncompressed 24-bit BMP. decode reads the 14-byte file header,
 * then the info header (the 12-byte core form or a larger one), then any colour masks and the
 * palette, and then the pixel rows. It reports each problem by calling ByteReader's fail or
 * failAt. readBmp turns FormatError, bad_alloc and other std exceptions into a failed Result. The
 * file variants add reading or writing the file and put the path in front of any error.
 */
#include "formats/bmp.h"

#include <array>
#include <bit>

#include "formats/bytes.h"

namespace px::formats {

namespace {

const char* kWhat = "BMP file";

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5, kAlphaBitFields = 6;

// One colour channel packed in a pixel word; scales any mask width to 0..255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  // shift is the position of the mask's lowest set bit, and max is the largest value the channel
  // can hold; for example, mask 0x7C00 gives shift 10 and max 31.
  explicit Channel(uint32_t m = 0) : mask(m) {
    if (m) {
      shift = std::countr_zero(m);
      max = m >> shift;
    }
  }
  uint8_t get(uint32_t px, uint8_t absent) const {
    if (!max) return absent;
    const uint64_t v = (px & mask) >> shift;
    // Scales the field to 0..255 with rounding; for example, 16 of 31 gives (4080+15)/31 = 132 and
    // 31 gives 255.
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

BmpImage decode(std::span<const uint8_t> file) {
  ByteReader r(file, kWhat);
  if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') {
    throw FormatError(std::string(kWhat) + ": not a BMP file (no 'BM' signature at byte 0)");
  }
  // Passes the signature, the file size and the reserved words, so the next read is the pixel-data
  // offset at byte 10.
  r.skip(10);
  uint32_t pixelOffset = r.u32le();
  const size_t headerAt = r.pos();
  const uint32_t headerSize = r.u32le();
  if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124) {
    r.failAt(headerAt, "unsupported info header size " + std::to_string(headerSize));
  }
  // The size field has already been read, so only the rest of the header must fit; headerSize is
  // at least 12 here, so the subtraction cannot wrap.
  if (headerSize - 4 > r.remaining()) {
    r.failAt(headerAt, "info header of " + std::to_string(headerSize) + " bytes is cut short by the end of the file");
  }

  int64_t width = 0, height = 0;
  uint16_t bpp = 0;
  uint32_t compression = kRgb, colorsUsed = 0;
  std::array<uint32_t, 4> masks{};  // R, G, B, A
  bool haveMasks = false;
  size_t paletteEntry = 4;
  if (headerSize == 12) {
    width = r.u16le();
    height = r.u16le();
    r.skip(2);  // planes
    bpp = r.u16le();
    paletteEntry = 3;
  } else {
    width = r.i32le();
    height = r.i32le();
    r.skip(2);  // planes: ignored, as most readers do
    bpp = r.u16le();
    const size_t compressionAt = r.pos();
    compression = r.u32le();
    r.skip(12);  // image size, resolution
    colorsUsed = r.u32le();
    r.skip(4);  // important colours
    switch (compression) {
      case kRgb: break;
      case kRle8: r.failAt(compressionAt, "compressed bitmaps are not supported (RLE8)");
      case kRle4: r.failAt(compressionAt, "compressed bitmaps are not supported (RLE4)");
      case kJpeg: r.failAt(compressionAt, "compressed bitmaps are not supported (JPEG)");
      case kPng: r.failAt(compressionAt, "compressed bitmaps are not supported (PNG)");
      case kBitFields:
      case kAlphaBitFields:
        if (bpp != 16 && bpp != 32) {
          r.failAt(compressionAt, "bit fields with " + std::to_string(bpp) + " bits per pixel");
        }
        haveMasks = true;
        break;
      default: r.failAt(compressionAt, "unknown compression " + std::to_string(compression));
    }
    if (haveMasks) {
      // Masks are part of the larger headers, and follow the 40-byte header.
      r.seek(14 + 40);
      const int count = (headerSize >= 56 || compression == kAlphaBitFields) ? 4 : 3;
      for (int i = 0; i < count; ++i) masks[i] = r.u32le();
    }
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    r.failAt(headerAt, "unsupported depth of " + std::to_string(bpp) + " bits per pixel");
  }
  if (width <= 0) r.failAt(headerAt, "width " + std::to_string(width) + " is not positive");
  if (height == 0) r.failAt(headerAt, "height is 0");
  const bool topDown = height < 0;
  const uint64_t w = static_cast<uint64_t>(width);
  const uint64_t h = static_cast<uint64_t>(topDown ? -height : height);
  // Both sides are at most 2^31, so the product fits in 64 bits.
  if (w * h > kMaxBmpPixels) {
    r.failAt(headerAt, "image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is too large");
  }

  // Palette: right after the header (and any separate masks).
  std::array<uint32_t, 256> palette{};  // 0xRRGGBB
  size_t paletteSize = 0;
  if (bpp <= 8) {
    const size_t maxColors = size_t{1} << bpp;
    // A count of 0, or one above what the depth allows, means a full palette; for example, 300
    // colours at 8 bits becomes 256.
    paletteSize = (colorsUsed == 0 || colorsUsed > maxColors) ? maxColors : colorsUsed;
    r.seek(14 + size_t{headerSize});
    if (paletteSize * paletteEntry > r.remaining()) {
      r.fail("palette of " + std::to_string(paletteSize) + " colours is cut short by the end of the file");
    }
    for (size_t i = 0; i < paletteSize; ++i) {
      auto e = r.bytes(paletteEntry);
      // Entries are stored blue, green, red; four-byte entries also carry a fourth byte, which is
      // skipped.
      palette[i] = (uint32_t{e[2]} << 16) | (uint32_t{e[1]} << 8) | e[0];
    }
  }

  // An offset of 0 (left out by some writers) means the rows follow the header and palette.
  if (pixelOffset == 0) {
    // For example, a 40-byte header with 256 four-byte colours puts the rows at 14+40+1024 = 1078.
    size_t at = 14 + size_t{headerSize} + paletteSize * paletteEntry;
    if (haveMasks && headerSize == 40) at += compression == kAlphaBitFields ? 16 : 12;
    pixelOffset = static_cast<uint32_t>(at);
  }
  // Each row is padded to whole 4-byte words; for example, 3 pixels at 24 bits give 9 bytes,
  // stored as 12.
  const uint64_t stride = ((w * bpp + 31) / 32) * 4;
  const uint64_t needed = stride * h;
  // pixelOffset is checked first so that the subtraction in the second test cannot wrap.
  if (pixelOffset > file.size() || needed > file.size() - pixelOffset) {
    r.failAt(10, "pixel rows need " + std::to_string(needed) + " bytes at byte " + std::to_string(pixelOffset) +
                     " but the file holds " + std::to_string(file.size() - std::min<uint64_t>(pixelOffset, file.size())));
  }

  BmpImage img;
  img.width = static_cast<uint32_t>(w);
  img.height = static_cast<uint32_t>(h);
  img.bitsPerPixel = bpp;
  img.rgba.resize(static_cast<size_t>(w * h * 4));

  if (!haveMasks) {
    if (bpp == 16) masks = {0x7C00, 0x03E0, 0x001F, 0};
    if (bpp == 32) masks = {0xFF0000, 0xFF00, 0xFF, 0};
  }
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  bool anyAlpha = false;  // plain 32-bit pixels: does the unused byte carry alpha?

  for (uint64_t row = 0; row < h; ++row) {
    const uint8_t* src = file.data() + pixelOffset + row * stride;
    // Files with a positive height store the bottom row first.
    const uint64_t y = topDown ? row : h - 1 - row;
    uint8_t* dst = img.rgba.data() + y * w * 4;
    for (uint64_t x = 0; x < w; ++x, dst += 4) {
      uint32_t rgb = 0;
      uint8_t a = 255;
      if (bpp <= 8) {
        const uint64_t bit = x * bpp;
        // The leftmost pixel sits in the high bits; for example, at 4 bits x=0 reads the high
        // nibble (shift 4) and x=1 the low nibble (shift 0).
        const unsigned idx = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // An index past the palette gives black.
        rgb = idx < paletteSize ? palette[idx] : 0;
      } else if (bpp == 24) {
        const uint8_t* p = src + x * 3;
        rgb = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
      } else {
        const uint8_t* p = src + x * (bpp / 8);
        uint32_t px = p[0] | (uint32_t{p[1]} << 8);
        if (bpp == 32) px |= (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
        // Without masks, 16-bit pixels use 5-5-5 fields and 32-bit pixels use B, G, R bytes; a
        // channel with no mask reads as 0.
        rgb = (uint32_t{red.get(px, 0)} << 16) | (uint32_t{green.get(px, 0)} << 8) | blue.get(px, 0);
        if (haveMasks) {
          // With no alpha mask, Channel::get returns 255, so the pixel is opaque.
          a = alpha.get(px, 255);
        } else if (bpp == 32) {
          a = p[3];
          anyAlpha |= a != 0;
        }
      }
      dst[0] = static_cast<uint8_t>(rgb >> 16);
      dst[1] = static_cast<uint8_t>(rgb >> 8);
      dst[2] = static_cast<uint8_t>(rgb);
      dst[3] = a;
    }
  }
  // When every fourth byte of a plain 32-bit image is 0, that byte is taken as unused, so all
  // pixels become opaque instead of invisible.
  if (bpp == 32 && !haveMasks && !anyAlpha) {
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  }
  return img;
}

}  // namespace

Result<BmpImage> readBmp(std::span<const uint8_t> file) {
  try {
    return decode(file);
  } catch (const FormatError& e) {
    return Result<BmpImage>::failure(e.what());
  } catch (const std::bad_alloc&) {
    return Result<BmpImage>::failure(std::string(kWhat) + ": not enough memory");
  } catch (const std::exception& e) {
    return Result<BmpImage>::failure(std::string(kWhat) + ": " + e.what());
  }
}

Result<BmpImage> readBmpFile(const std::string& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return Result<BmpImage>::failure(bytes.error());
  auto r = readBmp(bytes.value());
  if (!r) return Result<BmpImage>::failure(path + ": " + r.error());
  return r;
}

Result<std::vector<uint8_t>> encodeBmp24(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  using R = Result<std::vector<uint8_t>>;
  // Checks the arguments before any memory is allocated, so a bad call gets a message rather than
  // a huge buffer.
  if (width == 0 || height == 0) return R::failure("a BMP image needs a width and height of at least 1");
  if (uint64_t{width} * height > kMaxBmpPixels) return R::failure("the image is too large for a BMP file");
  if (rgba.size() != uint64_t{width} * height * 4) {
    return R::failure("the pixel buffer holds " + std::to_string(rgba.size()) + " bytes, " +
                      std::to_string(uint64_t{width} * height * 4) + " expected");
  }
  // For example, a width of 1 gives (24+31)/32 = 1 word, that is 3 pixel bytes and 1 padding byte.
  const uint32_t stride = ((width * 24 + 31) / 32) * 4;
  const uint32_t imageSize = stride * height;
  try {
    ByteWriter h;
    h.u8('B');
    h.u8('M');
    // The file size is the 14-byte file header and the 40-byte info header (54 bytes) plus the
    // rows; the next words are the reserved field and the pixel offset of 54.
    h.u32le(54 + imageSize);
    h.u32le(0);
    h.u32le(54);
    h.u32le(40);
    h.u32le(width);
    h.u32le(height);  // positive: bottom-up rows
    h.u16le(1);
    h.u16le(24);
    h.u32le(kRgb);
    h.u32le(imageSize);
    h.u32le(2835);  // 72 dpi
    h.u32le(2835);
    h.u32le(0);
    h.u32le(0);
    std::vector<uint8_t> out = h.take();
    // Growing the buffer zero-fills the rows, so the padding bytes are 0 without being written.
    out.resize(54 + size_t{imageSize}, 0);
    for (uint32_t row = 0; row < height; ++row) {
      // The positive height written above means bottom-up rows, so the first stored row is the
      // image's last row.
      const uint8_t* src = rgba.data() + size_t{height - 1 - row} * width * 4;
      uint8_t* dst = out.data() + 54 + size_t{row} * stride;
      for (uint32_t x = 0; x < width; ++x, src += 4, dst += 3) {
        // RGBA becomes blue, green, red, and alpha is dropped.
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    return R::failure("not enough memory to encode the BMP file");
  }
}

Status writeBmp24File(const std::string& path, uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  auto bytes = encodeBmp24(width, height, rgba);
  if (!bytes) return Status::failure(path + ": " + bytes.error());
  return writeFileBytes(path, bytes.value());
}

}  // namespace px::formats
