// Integer points, sizes and rectangles (left/top inclusive, right/bottom exclusive) and colours,
// shared by the drawing layer, the windows and the visual object tree.
#pragma once
#include <algorithm>
#include <cstdint>

namespace px::platform {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
  Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
  Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
};

struct PointF {
  double x = 0;
  double y = 0;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle in the Windows sense: pixels left..right-1 and top..bottom-1.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  static Rect fromSize(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  Size size() const { return {width(), height()}; }
  Point topLeft() const { return {left, top}; }
  bool isEmpty() const { return right <= left || bottom <= top; }
  bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool containsRect(const Rect& r) const {
    return r.left >= left && r.top >= top && r.right <= right && r.bottom <= bottom;
  }
  Rect offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  Rect offset(Point d) const { return offset(d.x, d.y); }
  // The same size placed at (0, 0).
  Rect atOrigin() const { return {0, 0, width(), height()}; }
  Rect inflate(int dx, int dy) const { return {left - dx, top - dy, right + dx, bottom + dy}; }
  // Empty results are normalised to all zeros so that comparisons of "nothing" agree.
  Rect intersect(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    return r.isEmpty() ? Rect{} : r;
  }
  bool intersects(const Rect& o) const { return !intersect(o).isEmpty(); }
  Rect unite(const Rect& o) const {
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// An 8-bit RGBA colour (straight alpha).
struct Colour {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  static constexpr Colour rgb(int r, int g, int b) {
    return {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), 255};
  }
  // Patches store colours as Windows COLORREF values: red in the low byte, then green, then blue.
  static constexpr Colour fromColorRef(std::uint32_t c) {
    return rgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  }
  constexpr std::uint32_t toColorRef() const { return r | (g << 8) | (static_cast<std::uint32_t>(b) << 16); }
  // The pixel word of an opaque colour in the drawing buffers (0xAARRGGBB).
  constexpr std::uint32_t toPixel() const {
    return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16) | (g << 8) | b;
  }
  friend bool operator==(const Colour&, const Colour&) = default;
};

// The fixed stand-ins for the Windows system colours the panel names.
enum class SysColour { ButtonFace, ButtonShadow, ButtonHighlight, DarkShadow, Window, WindowText, Highlight,
                       HighlightText, GrayText, InfoBackground, InfoText };
Colour sysColour(SysColour which);

}  // namespace px::platform
