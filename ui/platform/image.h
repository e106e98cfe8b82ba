// An image we own: 32-bit pixels 0xAARRGGBB with premultiplied alpha, rows top to bottom, no padding.
// Cairo draws into it directly; windows show it; tests write and read it as PNG.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ui/platform/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace px::platform {

enum class ChannelOrder { RGBA, BGRA };

class Image {
 public:
  Image() = default;
  Image(int width, int height, Colour fill = Colour{0, 0, 0, 0});
  Image(const Image& other);
  Image& operator=(const Image& other);
  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;
  ~Image();

  // From 8-bit straight-alpha pixels in the given channel order (strideBytes 0: width * 4).
  static Image fromBytes(const std::uint8_t* bytes, int width, int height, ChannelOrder order, int strideBytes = 0);

  int width() const { return width_; }
  int height() const { return height_; }
  Rect bounds() const { return {0, 0, width_, height_}; }
  bool isEmpty() const { return width_ <= 0 || height_ <= 0; }
  std::uint32_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  const std::uint32_t* row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  std::uint32_t pixel(int x, int y) const { return row(y)[x]; }
  void setPixel(int x, int y, std::uint32_t p) { row(y)[x] = p; }
  // The colour at a pixel with the alpha taken out again.
  Colour colourAt(int x, int y) const;
  void fill(Colour c);
  Image copy(const Rect& area) const;

  // The Cairo surface over our pixels (created on first use, kept with the image).
  cairo_surface_t* surface();
  // Call after changing pixels behind Cairo's back / before reading what Cairo drew.
  void markDirty(const Rect& area);
  void flush();

  // PNG files; on failure false / an empty image, and the reason in *error when given.
  bool writePng(const std::string& path, std::string* error = nullptr);
  static Image readPng(const std::string& path, std::string* error = nullptr);

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
  cairo_surface_t* surface_ = nullptr;
};

// How far two images differ: channels compared one by one on straight-alpha colours.
struct ImageDiff {
  bool sameSize = false;
  int maxChannelDiff = 0;         // largest difference of one channel anywhere
  long pixelsOverTolerance = 0;   // pixels with any channel differing by more than the tolerance
  Point firstOver{-1, -1};        // the first such pixel (row by row)
  bool matches() const { return sameSize && pixelsOverTolerance == 0; }
};
ImageDiff compareImages(const Image& a, const Image& b, int tolerance);

// Premultiplied pixel word <-> straight colour.
std::uint32_t premultiply(Colour c);
Colour unpremultiply(std::uint32_t pixel);

}  // namespace px::platform
