// Windows BMP images for skins: reading into 32-bit RGBA, and writing 24-bit files.
//
// Reading rules:
// - Headers: the 12-byte core header and the 40-, 52-, 56-, 108- (V4) and 124-byte (V5) info headers.
// - Depths: 1, 4 and 8 bits with a palette; 16 bits (5-5-5 unless bit fields say otherwise); 24 bits;
//   32 bits (bit fields or B, G, R, A bytes). Bottom-up and top-down rows; rows padded to 4 bytes.
// - Alpha: taken from a bit-field alpha mask, or from the fourth byte of plain 32-bit pixels when any pixel has
//   a non-zero one (many writers leave it 0, meaning "unused", and such images are opaque); otherwise 255.
// - Palette indices beyond the palette's colours give opaque black.
// - Refused with a message: RLE, JPEG and PNG compression ("compressed bitmaps are not supported"), unknown
//   header sizes and depths, a width or height of 0, more than 2^26 pixels, a palette or pixel rows cut short.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/result.h"

namespace px::formats {

// A decoded image: rows top to bottom, 4 bytes per pixel in the order R, G, B, A (not premultiplied).
struct BmpImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerPixel = 0;  // depth of the file it came from
  std::vector<uint8_t> rgba;  // width * height * 4 bytes

  // The pixel at (x, y) as 0xRRGGBBAA; (0, 0) is the top-left corner.
  uint32_t pixel(uint32_t x, uint32_t y) const {
    const uint8_t* p = &rgba[(size_t{y} * width + x) * 4];
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
};

// Largest image read, in pixels (8192 x 8192).
inline constexpr uint64_t kMaxBmpPixels = uint64_t{1} << 26;

// Reads a BMP file held in memory.
Result<BmpImage> readBmp(std::span<const uint8_t> file);

// Reads a BMP file from disk.
Result<BmpImage> readBmpFile(const std::string& path);

// Encodes an RGBA image (rows top to bottom, width * height * 4 bytes) as a 24-bit bottom-up BMP file;
// alpha is dropped.
Result<std::vector<uint8_t>> encodeBmp24(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

// Encodes and writes a 24-bit BMP file.
Status writeBmp24File(const std::string& path, uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

}  // namespace px::formats
