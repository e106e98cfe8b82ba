/*
 * Draws into an Image by two routes. A Cairo context handles antialiased, wide or curved shapes
 * and translucent fills. Direct writes to the pixel words handle opaque rectangles, thin plain
 * lines, focus rectangles and colour-keyed images. The canvas keeps its own origin and
 * device-space clip, which apply copies into Cairo, and save and restore stack just those two.
 * Direct writes flush the target first and mark the touched area dirty, either at once or when a
 * Pixels accessor is destroyed.
 */
#include "ui/platform/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ui/platform/text_encoding.h"

namespace px::platform {
namespace {

// Source-over on premultiplied ARGB words, for all four bytes, rounded and capped at 255. Example:
// source alpha 128 keeps 127/255 of the destination, so source 50 over destination 200 gives 50 +
// 100 = 150.
std::uint32_t blendOver(std::uint32_t dst, std::uint32_t src) {
  const unsigned sa = src >> 24;
  if (sa == 255) return src;
  if (sa == 0) return dst;
  const unsigned inv = 255 - sa;
  auto ch = [&](int shift) {
    const unsigned s = (src >> shift) & 0xFF;
    const unsigned d = (dst >> shift) & 0xFF;
    return std::min(255u, s + (d * inv + 127) / 255) << shift;
  };
  return ch(24) | ch(16) | ch(8) | ch(0);
}

}  // namespace

Canvas::Canvas(Image& target) : target_(target) {
  cr_ = cairo_create(target_.surface());
  clip_ = target_.bounds();
  apply();
}

Canvas::~Canvas() {
  cairo_destroy(cr_);
  target_.flush();
}

void Canvas::apply() {
  // The clip is set while the matrix is the identity, since clip_ is in device coordinates. Only
  // then is the origin translated in, so Cairo calls take logical coordinates.
  cairo_reset_clip(cr_);
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, clip_.left, clip_.top, clip_.width(), clip_.height());
  cairo_clip(cr_);
  cairo_translate(cr_, origin_.x, origin_.y);
}

// Colour, font and other Cairo state are not stacked. restore on an empty stack does nothing.
void Canvas::save() { stack_.push_back({origin_, clip_}); }

void Canvas::restore() {
  if (stack_.empty()) return;
  origin_ = stack_.back().origin;
  clip_ = stack_.back().clip;
  stack_.pop_back();
  apply();
}

void Canvas::setOrigin(Point deviceOrigin) {
  origin_ = deviceOrigin;
  apply();
}

void Canvas::offsetOrigin(int dx, int dy) { setOrigin({origin_.x + dx, origin_.y + dy}); }

void Canvas::clipTo(const Rect& r) {
  clip_ = clip_.intersect(r.offset(origin_));
  apply();
}

void Canvas::setColour(Colour c) {
  cairo_set_source_rgba(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

void Canvas::fillRect(const Rect& r, Colour c) {
  // Opaque fills write the pixel word into each clipped row. Translucent ones go through Cairo
  // with the logical rectangle, which applies origin and clip itself.
  const Rect d = r.offset(origin_).intersect(clip_);
  if (d.isEmpty()) return;
  if (c.a == 255) {
    // Opaque fills are the bulk of panel drawing: write the words directly.
    target_.flush();
    const std::uint32_t p = c.toPixel();
    for (int y = d.top; y < d.bottom; ++y) std::fill_n(target_.row(y) + d.left, d.width(), p);
    target_.markDirty(d);
    return;
  }
  setColour(c);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
  cairo_fill(cr_);
}

void Canvas::frameRect(const Rect& r, Colour c, int width) {
  if (r.isEmpty() || width <= 0) return;
  // The band is at least 1 and at most half the smaller side plus one, so a 10 by 4 rectangle with
  // width 5 gets bands 3 thick. The sides fill only the rows between top and bottom.
  const int w = std::min(width, std::max(1, std::min(r.width(), r.height()) / 2 + 1));
  fillRect({r.left, r.top, r.right, r.top + w}, c);
  fillRect({r.left, r.bottom - w, r.right, r.bottom}, c);
  fillRect({r.left, r.top + w, r.left + w, r.bottom - w}, c);
  fillRect({r.right - w, r.top + w, r.right, r.bottom - w}, c);
}

void Canvas::plot(int dx, int dy, std::uint32_t pixel, bool opaque) {
  if (!clip_.contains({dx, dy})) return;
  std::uint32_t& d = target_.row(dy)[dx];
  d = opaque ? pixel : blendOver(d, pixel);
}

void Canvas::plainLine(Point a, Point b, Colour c, bool dotted, bool lastPixel) {
  const std::uint32_t p = premultiply(c);
  const bool opaque = c.a == 255;
  int x = a.x + origin_.x, y = a.y + origin_.y;
  const int x1 = b.x + origin_.x, y1 = b.y + origin_.y;
  // Integer Bresenham in device coordinates, with dy kept negative so one error term decides both
  // steps. dotted skips every other pixel counted from a, and lastPixel false leaves b undrawn.
  // Example: (0,0) to (3,1) plots (0,0), (1,0), (2,1).
  const int dx = std::abs(x1 - x), sx = x < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y), sy = y < y1 ? 1 : -1;
  int err = dx + dy;
  int n = 0;
  for (;;) {
    const bool end = x == x1 && y == y1;
    if (end && !lastPixel) break;
    if (!dotted || (n & 1) == 0) plot(x, y, p, opaque);
    ++n;
    if (end) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void Canvas::strokePath(const Pen& pen) {
  setColour(pen.colour);
  // Antialiased pens get butt caps and plain ones round caps. Antialiasing is reset afterwards so
  // that later fills are unaffected.
  cairo_set_line_width(cr_, std::max(0.1, pen.width));
  cairo_set_line_cap(cr_, pen.antialias ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_set_antialias(cr_, pen.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_stroke(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
}

// Lines far longer than any panel are left to Cairo, which cuts them to the clip first.
static bool hugeLine(Point a, Point b) { return std::abs(b.x - a.x) + std::abs(b.y - a.y) > 100000; }

void Canvas::line(Point a, Point b, const Pen& pen) {
  // The pixel route does not work out the line's extent, so the whole clip is marked dirty.
  if (!pen.antialias && pen.width <= 1 && !hugeLine(a, b)) {
    target_.flush();
    plainLine(a, b, pen.colour, pen.dotted, false);
    target_.markDirty(clip_);
    return;
  }
  lineF({double(a.x), double(a.y)}, {double(b.x), double(b.y)}, pen);
}

void Canvas::lineF(PointF a, PointF b, const Pen& pen) {
  cairo_new_path(cr_);
  cairo_move_to(cr_, a.x + 0.5, a.y + 0.5);
  cairo_line_to(cr_, b.x + 0.5, b.y + 0.5);
  strokePath(pen);
}

void Canvas::polyline(std::span<const Point> pts, const Pen& pen) {
  if (pts.size() < 2) return;
  bool plain = !pen.antialias && pen.width <= 1;
  // One huge segment sends the whole polyline to Cairo. On the pixel route each segment skips its
  // end point, so shared vertices are drawn once and the last point not at all; the dotted pattern
  // restarts per segment.
  for (std::size_t i = 1; plain && i < pts.size(); ++i) plain = !hugeLine(pts[i - 1], pts[i]);
  if (plain) {
    target_.flush();
    for (std::size_t i = 1; i < pts.size(); ++i) plainLine(pts[i - 1], pts[i], pen.colour, pen.dotted, false);
    target_.markDirty(clip_);
    return;
  }
  cairo_new_path(cr_);
  cairo_move_to(cr_, pts[0].x + 0.5, pts[0].y + 0.5);
  for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr_, pts[i].x + 0.5, pts[i].y + 0.5);
  strokePath(pen);
}

void Canvas::polylineF(std::span<const PointF> pts, const Pen& pen) {
  if (pts.size() < 2) return;
  cairo_new_path(cr_);
  cairo_move_to(cr_, pts[0].x + 0.5, pts[0].y + 0.5);
  for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr_, pts[i].x + 0.5, pts[i].y + 0.5);
  strokePath(pen);
}

// The fill path lies on whole-pixel edges, and the callers shift or inset the outline path so the
// stroke covers the shape's pixels. The outline is antialiased if either the pen or the shape asks
// for it.
template <class FillPath, class StrokePath>
void Canvas::fillAndStroke(std::optional<Colour> fill, const Pen* outline, bool antialias, FillPath&& fillPath,
                           StrokePath&& strokePathFn) {
  if (fill) {
    cairo_set_antialias(cr_, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    setColour(*fill);
    cairo_new_path(cr_);
    fillPath();
    cairo_fill(cr_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  }
  if (outline) {
    cairo_new_path(cr_);
    strokePathFn();
    Pen p = *outline;
    p.antialias = p.antialias || antialias;
    strokePath(p);
  }
}

void Canvas::polygon(std::span<const Point> pts, std::optional<Colour> fill, const Pen* outline, bool antialias) {
  if (pts.size() < 2) return;
  auto path = [&](double off) {
    cairo_move_to(cr_, pts[0].x + off, pts[0].y + off);
    for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr_, pts[i].x + off, pts[i].y + off);
    cairo_close_path(cr_);
  };
  if (outline && !outline->antialias && !antialias && outline->width <= 1) {
    // A plain outline joins the points exactly as plain lines do, closing back to the first point.
    fillAndStroke(fill, nullptr, antialias, [&] { path(0); }, [] {});
    // With the first point repeated and each end point skipped, every vertex is plotted exactly
    // once.
    std::vector<Point> closed(pts.begin(), pts.end());
    closed.push_back(pts[0]);
    polyline(closed, *outline);
    return;
  }
  fillAndStroke(fill, outline, antialias, [&] { path(0); }, [&] { path(0.5); });
}

void Canvas::ellipse(const Rect& r, std::optional<Colour> fill, const Pen* outline, bool antialias) {
  if (r.isEmpty()) return;
  // A unit circle is scaled to the radii, and the save and restore undo the scale while keeping
  // the path. Insetting by half the pen width keeps the stroke inside r; a radius at or below zero
  // adds no path.
  auto path = [&](double inset) {
    const double rx = r.width() / 2.0 - inset, ry = r.height() / 2.0 - inset;
    if (rx <= 0 || ry <= 0) return;
    cairo_save(cr_);
    cairo_translate(cr_, r.left + r.width() / 2.0, r.top + r.height() / 2.0);
    cairo_scale(cr_, rx, ry);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr_);
  };
  const double half = outline ? std::max(0.5, outline->width / 2) : 0.5;
  fillAndStroke(fill, outline, antialias, [&] { path(0); }, [&] { path(half); });
}

void Canvas::roundRect(const Rect& r, int radius, std::optional<Colour> fill, const Pen* outline, bool antialias) {
  if (r.isEmpty()) return;
  auto path = [&](double inset) {
    const double x0 = r.left + inset, y0 = r.top + inset, x1 = r.right - inset, y1 = r.bottom - inset;
    // The radius is clamped to half the inset width and height and to zero. The arcs run clockwise
    // from the top-right corner.
    const double rad = std::max(0.0, std::min({double(radius), (x1 - x0) / 2, (y1 - y0) / 2}));
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x1 - rad, y0 + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr_, x1 - rad, y1 - rad, rad, 0, M_PI / 2);
    cairo_arc(cr_, x0 + rad, y1 - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr_, x0 + rad, y0 + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
  };
  const double half = outline ? std::max(0.5, outline->width / 2) : 0.5;
  fillAndStroke(fill, outline, antialias, [&] { path(0); }, [&] { path(half); });
}

void Canvas::drawFocusRect(const Rect& r) {
  if (r.isEmpty()) return;
  Pixels px = pixels(r);
  const Rect a = px.area();
  auto flip = [&](int x, int y) {
    // Inverting the colour bits of pixels with even x + y draws a dotted outline that a second
    // call erases, and alpha is kept. A rectangle one pixel high or wide flips its row or column
    // only once.
    if (a.contains({x, y}) && ((x + y) & 1) == 0) px.at(x, y) ^= 0x00FFFFFFu;
  };
  for (int x = r.left; x < r.right; ++x) {
    flip(x, r.top);
    if (r.bottom - 1 != r.top) flip(x, r.bottom - 1);
  }
  for (int y = r.top + 1; y < r.bottom - 1; ++y) {
    flip(r.left, y);
    if (r.right - 1 != r.left) flip(r.right - 1, y);
  }
}


void Canvas::drawText(std::string_view text, const Rect& box, const Font& font, Colour colour, unsigned align) {
  const FontMetrics m = fontMetrics(font);
  std::vector<std::string> lines;
  // Single-line mode joins lines with spaces, and word break wraps to the box width; otherwise the
  // text splits at each newline. In the split, a text ending in a newline gets one more empty
  // line, which counts toward the height.
  if (align & kTextSingleLine) {
    std::string t(text);
    std::replace(t.begin(), t.end(), '\n', ' ');
    t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
    lines.push_back(t);
  } else if (align & kTextWordBreak) {
    lines = wrapText(font, text, box.width());
  } else {
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t nl = text.find('\n', start);
      if (nl == std::string_view::npos) nl = text.size();
      std::string t(text.substr(start, nl - start));
      t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
      lines.push_back(t);
      start = nl + 1;
    }
  }
  const int total = m.height * static_cast<int>(lines.size());
  int y = box.top;
  if (align & kTextVCenter) y = box.top + (box.height() - total) / 2;
  else if (align & kTextBottom) y = box.bottom - total;

  CanvasState keep(*this);
  if (!(align & kTextNoClip)) clipTo(box);
  if (clip_.isEmpty()) return;
  cairo_scaled_font_t* sf = acquireScaledFont(font);
  cairo_set_scaled_font(cr_, sf);
  setColour(colour);
  for (const std::string& line : lines) {
    // Lines are converted from code page 1252 to UTF-8 for Cairo and aligned by their rounded
    // advance, with the baseline one ascent below each line's top.
    const std::string utf8 = cp1252ToUtf8(line);
    cairo_text_extents_t te;
    cairo_text_extents(cr_, utf8.c_str(), &te);
    const int w = static_cast<int>(std::lround(te.x_advance));
    int x = box.left;
    if (align & kTextCenter) x = box.left + (box.width() - w) / 2;
    else if (align & kTextRight) x = box.right - w;
    cairo_move_to(cr_, x, y + m.ascent);
    cairo_show_text(cr_, utf8.c_str());
    y += m.height;
  }
  cairo_new_path(cr_);
  cairo_scaled_font_destroy(sf);
}

void Canvas::textOut(Point p, std::string_view text, const Font& font, Colour colour, std::optional<Colour> background) {
  const Size s = measureText(font, text);
  const Rect box = Rect::fromSize(p.x, p.y, s.width, s.height);
  if (background) fillRect(box, *background);
  drawText(text, box, font, colour, kTextSingleLine | kTextNoClip);
}

void Canvas::drawImage(const Image& image, const Rect& src, Point dst, double alpha) {
  const Rect s = src.intersect(image.bounds());
  if (s.isEmpty() || alpha <= 0) return;
  // d moves by as much as the source was trimmed: a source starting at x -5 is drawn from image x
  // 0 at dst.x + 5.
  const Point d{dst.x + (s.left - src.left), dst.y + (s.top - src.top)};
  // Cairo only reads the source; the surface is made over the image's own pixels.
  Image& img = const_cast<Image&>(image);
  img.flush();
  cairo_save(cr_);
  cairo_set_source_surface(cr_, img.surface(), d.x - s.left, d.y - s.top);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, d.x, d.y, s.width(), s.height());
  cairo_clip(cr_);
  if (alpha >= 1.0) cairo_paint(cr_);
  else cairo_paint_with_alpha(cr_, alpha);
  cairo_restore(cr_);
}

void Canvas::drawImageKeyed(const Image& image, const Rect& src, Point dst, Colour key) {
  const Rect s = src.intersect(image.bounds());
  if (s.isEmpty()) return;
  const Point d{dst.x + (s.left - src.left), dst.y + (s.top - src.top)};
  Pixels px = pixels(Rect::fromSize(d.x, d.y, s.width(), s.height()));
  const Rect a = px.area();
  // The key compares colour bits only. Only fully opaque key-coloured pixels are skipped;
  // translucent ones in the key colour are still blended.
  const std::uint32_t k = key.toPixel() & 0xFFFFFF;
  for (int y = a.top; y < a.bottom; ++y) {
    const std::uint32_t* row = image.row(s.top + (y - d.y));
    for (int x = a.left; x < a.right; ++x) {
      const std::uint32_t p = row[s.left + (x - d.x)];
      if ((p >> 24) == 255 && (p & 0xFFFFFF) == k) continue;
      std::uint32_t& t = px.at(x, y);
      t = blendOver(t, p);
    }
  }
}

Canvas::Pixels Canvas::pixels(const Rect& area) {
  target_.flush();
  const Rect dev = area.offset(origin_).intersect(clip_);
  // The area is clipped in device coordinates and returned in logical ones, and it is empty when
  // nothing is visible.
  return Pixels(target_, dev.isEmpty() ? Rect{} : dev.offset(-origin_.x, -origin_.y), origin_);
}

Canvas::Pixels::Pixels(Image& image, Rect area, Point origin) : image_(image), area_(area), origin_(origin) {}

Canvas::Pixels::~Pixels() {
  // Marking dirty here puts writes made through the accessor into the target's dirty region.
  if (!area_.isEmpty()) image_.markDirty(area_.offset(origin_));
}

}  // namespace px::platform
