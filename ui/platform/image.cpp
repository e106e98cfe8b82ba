/*
 * Owns a premultiplied 0xAARRGGBB pixel buffer and lends it to Cairo as an ARGB32 surface, created
 * on first use and pointing straight at pixels_. While that surface lives, pixels_ must not
 * reallocate, so every operation that replaces the buffer destroys the surface first. Pixels cross
 * between straight and premultiplied colour through premultiply and unpremultiply. Changes made
 * beside Cairo need markDirty, and reads after Cairo drew need flush. PNG files go through Cairo's
 * reader and writer, and compareImages compares two images channel by channel on straight colours.
 */
#include "ui/platform/image.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace px::platform {

// Scales each colour channel by alpha with rounding; for r=200, a=128: (200*128+127)/255 = 100.
std::uint32_t premultiply(Colour c) {
  const unsigned a = c.a;
  auto mul = [a](unsigned v) { return (v * a + 127) / 255; };
  return (a << 24) | (mul(c.r) << 16) | (mul(c.g) << 8) | mul(c.b);
}

// Divides by alpha with rounding and caps at 255; the pixel from the premultiply example gives
// (100*255+64)/128 = 199, not 200, so a round trip can shift a channel by one. Zero alpha keeps no
// colour and yields all zeros.
Colour unpremultiply(std::uint32_t p) {
  const unsigned a = p >> 24;
  if (a == 0) return Colour{0, 0, 0, 0};
  auto div = [a](unsigned v) { return static_cast<std::uint8_t>(std::min(255u, (v * 255 + a / 2) / a)); };
  return {div((p >> 16) & 0xFF), div((p >> 8) & 0xFF), div(p & 0xFF), static_cast<std::uint8_t>(a)};
}

// Negative sizes become 0, so the size product never goes negative.
Image::Image(int width, int height, Colour fillColour)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      pixels_(static_cast<std::size_t>(width_) * height_, premultiply(fillColour)) {}

// The surface is not shared: the copy makes its own when first asked.
Image::Image(const Image& o) : width_(o.width_), height_(o.height_), pixels_(o.pixels_) {}

// The old surface points into the old buffer, which the assignment may reallocate, so it is
// dropped and rebuilt on demand.
Image& Image::operator=(const Image& o) {
  if (this != &o) {
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = nullptr;
    width_ = o.width_;
    height_ = o.height_;
    pixels_ = o.pixels_;
  }
  return *this;
}

// A moved vector hands over its buffer, so the surface taken over still points at these pixels.
Image::Image(Image&& o) noexcept
    : width_(o.width_), height_(o.height_), pixels_(std::move(o.pixels_)), surface_(std::exchange(o.surface_, nullptr)) {
  o.width_ = o.height_ = 0;
}

Image& Image::operator=(Image&& o) noexcept {
  if (this != &o) {
    if (surface_) cairo_surface_destroy(surface_);
    width_ = std::exchange(o.width_, 0);
    height_ = std::exchange(o.height_, 0);
    pixels_ = std::move(o.pixels_);
    surface_ = std::exchange(o.surface_, nullptr);
  }
  return *this;
}

Image::~Image() {
  if (surface_) cairo_surface_destroy(surface_);
}

// Reads 4 bytes per pixel, with R and B swapped for BGRA, and premultiplies each; a null pointer
// gives a transparent image of the asked size.
Image Image::fromBytes(const std::uint8_t* bytes, int width, int height, ChannelOrder order, int strideBytes) {
  Image img(width, height);
  if (!bytes) return img;
  if (strideBytes <= 0) strideBytes = width * 4;
  for (int y = 0; y < img.height_; ++y) {
    const std::uint8_t* s = bytes + static_cast<std::size_t>(y) * strideBytes;
    std::uint32_t* d = img.row(y);
    for (int x = 0; x < img.width_; ++x, s += 4) {
      Colour c = order == ChannelOrder::RGBA ? Colour{s[0], s[1], s[2], s[3]} : Colour{s[2], s[1], s[0], s[3]};
      d[x] = premultiply(c);
    }
  }
  return img;
}

Colour Image::colourAt(int x, int y) const { return unpremultiply(pixel(x, y)); }

void Image::fill(Colour c) {
  flush();
  std::fill(pixels_.begin(), pixels_.end(), premultiply(c));
  markDirty(bounds());
}

// The area is clipped to the image first, so the result is only as large as the overlap.
Image Image::copy(const Rect& area) const {
  const Rect a = area.intersect(bounds());
  Image out(a.width(), a.height());
  for (int y = 0; y < a.height(); ++y)
    std::copy_n(row(a.top + y) + a.left, a.width(), out.row(y));
  return out;
}

// The row stride is width * 4 because rows have no padding.
cairo_surface_t* Image::surface() {
  if (!surface_) {
    // Cairo refuses zero sizes in some paths; an empty image gets a 1-pixel scratch buffer.
    if (pixels_.empty()) pixels_.assign(1, 0);
    surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels_.data()),
                                                   CAIRO_FORMAT_ARGB32, std::max(width_, 1), std::max(height_, 1),
                                                   std::max(width_, 1) * 4);
  }
  return surface_;
}

void Image::markDirty(const Rect& area) {
  if (surface_) cairo_surface_mark_dirty_rectangle(surface_, area.left, area.top, area.width(), area.height());
}

void Image::flush() {
  if (surface_) cairo_surface_flush(surface_);
}

// Refused before surface() is called, since an empty image would otherwise get a 1-pixel scratch
// surface.
bool Image::writePng(const std::string& path, std::string* error) {
  if (isEmpty()) {
    if (error) *error = "empty image";
    return false;
  }
  flush();
  const cairo_status_t st = cairo_surface_write_to_png(surface(), path.c_str());
  if (st != CAIRO_STATUS_SUCCESS) {
    if (error) *error = cairo_status_to_string(st);
    return false;
  }
  return true;
}

Image Image::readPng(const std::string& path, std::string* error) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  const cairo_status_t st = cairo_surface_status(s);
  if (st != CAIRO_STATUS_SUCCESS) {
    if (error) *error = cairo_status_to_string(st);
    cairo_surface_destroy(s);
    return {};
  }
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s);
  const int h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const cairo_format_t fmt = cairo_image_surface_get_format(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    std::uint32_t* d = img.row(y);
    // In RGB24 the top byte carries no alpha, so it is set to opaque.
    for (int x = 0; x < w; ++x) d[x] = fmt == CAIRO_FORMAT_RGB24 ? (src[x] | 0xFF000000u) : src[x];
  }
  if (fmt != CAIRO_FORMAT_RGB24 && fmt != CAIRO_FORMAT_ARGB32) {
    if (error) *error = "unsupported PNG pixel format";
    img = Image();
  }
  cairo_surface_destroy(s);
  return img;
}

// Images of different sizes return at once with sameSize false and zero counts; with tolerance 0
// any difference counts.
ImageDiff compareImages(const Image& a, const Image& b, int tolerance) {
  ImageDiff d;
  d.sameSize = a.width() == b.width() && a.height() == b.height();
  if (!d.sameSize) return d;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const Colour p = a.colourAt(x, y);
      const Colour q = b.colourAt(x, y);
      const int m = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
      d.maxChannelDiff = std::max(d.maxChannelDiff, m);
      if (m > tolerance) {
        if (d.pixelsOverTolerance == 0) d.firstOver = {x, y};
        ++d.pixelsOverTolerance;
      }
    }
  }
  return d;
}

}  // namespace px::platform
