// Pixel forms of skin bitmaps shared by loading, adoption and drawing. An entry is a 32-bit word with
// the colour in COLORREF order in bits 8..31 (red lowest) and the transparency t in bits 0..7
// (0 opaque, 255 fully transparent).
#pragma once
#include <cstdint>
#include <vector>

namespace px {

class CSkinBitmap;

namespace skinpixels {

constexpr std::uint32_t entry(int r, int g, int b, int t = 0) {
  return (static_cast<std::uint32_t>(b) << 24) | (static_cast<std::uint32_t>(g) << 16) |
         (static_cast<std::uint32_t>(r) << 8) | static_cast<std::uint32_t>(t);
}
constexpr int red(std::uint32_t e) { return static_cast<int>((e >> 8) & 0xFF); }
constexpr int green(std::uint32_t e) { return static_cast<int>((e >> 16) & 0xFF); }
constexpr int blue(std::uint32_t e) { return static_cast<int>(e >> 24); }
constexpr int transparency(std::uint32_t e) { return static_cast<int>(e & 0xFF); }
// Brightness for tinting: the integer mean of red, green and blue.
constexpr std::uint8_t greyOf(std::uint32_t e) { return static_cast<std::uint8_t>((red(e) + green(e) + blue(e)) / 3); }

// The colours of the entries as a palette display shows them: the halftone colour cube, the error of
// each pixel carried to the next along its row (right to left, bottom row first).
void ditherToHalftone(std::vector<std::uint32_t>& entries, int width, int height);

// Turns stored entries into the bitmap form for a display of that depth: above 8 bits the colours are
// the bitmap (their transparency no longer counts); at 8 or fewer the colours are dithered and a one-bit
// mask made (opaque where t <= 110), transparent pixels black. Entries with transparency on a display of
// 16 bits or more stay a transparency array.
void prepareStoredBitmap(CSkinBitmap& bitmap, int displayBitsPerPixel);

}  // namespace skinpixels
}  // namespace px
