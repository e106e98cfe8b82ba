// Drawing skin bitmaps with the exact integer blending of the transparency and tint formulas, straight
// into the canvas's pixels.
#include <algorithm>

#include "base/message_sink.h"
#include "document/skin_records.h"
#include "ui/platform/canvas.h"
#include "ui/skins/skin_pixels.h"

namespace px {
namespace skinpixels {
namespace {

constexpr int kLevel = 51;  // the halftone cube's six levels per channel: 0, 51, ..., 255

int nearestLevel(int v) { return (v + kLevel / 2) / kLevel * kLevel; }

}  // namespace

void ditherToHalftone(std::vector<std::uint32_t>& entries, int width, int height) {
  if (width <= 0 || height <= 0 || entries.size() != static_cast<std::size_t>(width) * height) return;
  for (int y = height - 1; y >= 0; --y) {
    int carry[3] = {0, 0, 0};
    for (int x = width - 1; x >= 0; --x) {
      std::uint32_t& e = entries[static_cast<std::size_t>(y) * width + x];
      int want[3] = {red(e), green(e), blue(e)};
      int got[3];
      for (int c = 0; c < 3; ++c) {
        want[c] = std::clamp(want[c] + carry[c], 0, 255);
        got[c] = nearestLevel(want[c]);
        carry[c] = want[c] - got[c];
      }
      e = entry(got[0], got[1], got[2], transparency(e));
    }
  }
}

void prepareStoredBitmap(CSkinBitmap& b, int bits) {
  if (b.hasTransparency && bits >= 16) return;
  b.hasTransparency = false;
  b.mask.clear();
  if (bits > 8) return;  // the colours are the bitmap; the transparency byte is not read any more
  ditherToHalftone(b.pixels, b.width, b.height);
  std::vector<std::uint8_t> mask(b.pixels.size(), 0);
  bool anyTransparent = false;
  for (std::size_t i = 0; i < b.pixels.size(); ++i) {
    if (transparency(b.pixels[i]) <= 110) continue;
    mask[i] = 1;
    b.pixels[i] = 0;  // black, so that the mask and the bitmap combine
    anyTransparent = true;
  }
  if (anyTransparent) b.mask = std::move(mask);
}

}  // namespace skinpixels

namespace {

using namespace skinpixels;
using platform::Canvas;
using platform::Rect;

// A request cut to the canvas's clip and then to the source bitmap, the source corner moving with the
// destination.
struct Blit {
  Rect dst;  // canvas coordinates
  int sx = 0, sy = 0;
};

bool cutToClip(Canvas& dc, Blit& b) {
  const Rect cut = b.dst.intersect(dc.clipBox());
  if (cut.isEmpty()) return false;
  b.sx += cut.left - b.dst.left;
  b.sy += cut.top - b.dst.top;
  b.dst = cut;
  return true;
}

// Pixels outside the bitmap are not read: that part of the destination stays as it is.
bool cutToSource(Blit& b, int width, int height) {
  const Rect src = Rect::fromSize(b.sx, b.sy, b.dst.width(), b.dst.height()).intersect({0, 0, width, height});
  if (src.isEmpty()) return false;
  b.dst = Rect::fromSize(b.dst.left + (src.left - b.sx), b.dst.top + (src.top - b.sy), src.width(), src.height());
  b.sx = src.left;
  b.sy = src.top;
  return true;
}

constexpr std::uint32_t opaquePixel(int r, int g, int b) {
  return 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
         static_cast<std::uint32_t>(b);
}

// Destination pixels are premultiplied 0xAARRGGBB. On an opaque destination these are the formulas
// exactly; a destination that is not opaque keeps its transparency in proportion, so that the result
// stays a valid premultiplied pixel.
std::uint32_t blendTransparent(std::uint32_t d, std::uint32_t e) {
  const int t = transparency(e);
  if (t == 0) return opaquePixel(red(e), green(e), blue(e));
  const int da = static_cast<int>(d >> 24);
  const int a = 255 - (255 - da) * t / 256;
  const int r = std::min(red(e) + static_cast<int>((d >> 16) & 0xFF) * t / 256, a);
  const int g = std::min(green(e) + static_cast<int>((d >> 8) & 0xFF) * t / 256, a);
  const int b = std::min(blue(e) + static_cast<int>(d & 0xFF) * t / 256, a);
  return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16) |
         (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

std::uint32_t blendTint(std::uint32_t d, int g, int kr, int kg, int kb) {
  if (g == 255) return opaquePixel(kr, kg, kb);
  const int da = static_cast<int>(d >> 24);
  const int a = 255 - (255 - da) * (256 - g) / 256;
  auto ch = [&](int k, int shift) {
    return std::min((g * k + (256 - g) * static_cast<int>((d >> shift) & 0xFF)) / 256, a);
  };
  return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(ch(kr, 16)) << 16) |
         (static_cast<std::uint32_t>(ch(kg, 8)) << 8) | static_cast<std::uint32_t>(ch(kb, 0));
}

std::size_t pixelCount(const CSkinBitmap& b) {
  return b.width > 0 && b.height > 0 ? static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height) : 0;
}

void reportUninitialised() { ShowUserMessage("ERROR: trying to draw non initialised bmp", MessageKind::Error); }

}  // namespace

void CSkinBitmap::draw(platform::Canvas& dc, int x, int y, int w, int h, int sourceX, int sourceY) {
  Blit blit{Rect::fromSize(x, y, w, h), sourceX, sourceY};
  if (!cutToClip(dc, blit)) return;
  const std::size_t n = pixelCount(*this);
  if (n == 0 || pixels.size() != n) {
    // A bitmap loaded for tinting shows its grey levels as a white tint.
    if (n != 0 && grey.size() == n)
      drawTinted(dc, x, y, w, h, sourceX, sourceY, 0xFFFFFF);
    else
      reportUninitialised();
    return;
  }
  if (!cutToSource(blit, width, height)) return;
  Canvas::Pixels px = dc.pixels(blit.dst);
  const Rect a = px.area();
  const bool masked = !hasTransparency && mask.size() == n;
  for (int cy = a.top; cy < a.bottom; ++cy) {
    const std::size_t row = static_cast<std::size_t>(blit.sy + (cy - blit.dst.top)) * width;
    for (int cx = a.left; cx < a.right; ++cx) {
      const std::size_t i = row + static_cast<std::size_t>(blit.sx + (cx - blit.dst.left));
      const std::uint32_t e = pixels[i];
      std::uint32_t& d = px.at(cx, cy);
      if (hasTransparency) {
        if (transparency(e) != 255) d = blendTransparent(d, e);
      } else if (!masked || !mask[i]) {
        d = opaquePixel(red(e), green(e), blue(e));
      }
    }
  }
}

void CSkinBitmap::drawTinted(platform::Canvas& dc, int x, int y, int w, int h, int sourceX, int sourceY,
                             std::uint32_t colour) {
  Blit blit{Rect::fromSize(x, y, w, h), sourceX, sourceY};
  if (!cutToClip(dc, blit)) return;
  const std::size_t n = pixelCount(*this);
  if (n == 0 || (grey.size() != n && pixels.size() != n)) {
    reportUninitialised();
    return;
  }
  if (grey.size() != n) {
    // A bitmap loaded for plain drawing (a patch's own, or asked for first without tinting) is tinted by
    // the brightness of its colours; transparent parts are black and stay transparent.
    grey.resize(n);
    const bool masked = !hasTransparency && mask.size() == n;
    for (std::size_t i = 0; i < n; ++i) grey[i] = masked && mask[i] ? 0 : greyOf(pixels[i]);
  }
  if (!cutToSource(blit, width, height)) return;
  const int kr = static_cast<int>(colour & 0xFF), kg = static_cast<int>((colour >> 8) & 0xFF),
            kb = static_cast<int>((colour >> 16) & 0xFF);
  Canvas::Pixels px = dc.pixels(blit.dst);
  const Rect a = px.area();
  for (int cy = a.top; cy < a.bottom; ++cy) {
    const std::size_t row = static_cast<std::size_t>(blit.sy + (cy - blit.dst.top)) * width;
    for (int cx = a.left; cx < a.right; ++cx) {
      const int g = grey[row + static_cast<std::size_t>(blit.sx + (cx - blit.dst.left))];
      std::uint32_t& d = px.at(cx, cy);
      d = blendTint(d, g, kr, kg, kb);
    }
  }
}

}  // namespace px
