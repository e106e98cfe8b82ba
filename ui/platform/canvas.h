// The drawing operations of the panel over an Image (Cairo underneath). Coordinates are integers in the
// current origin (moved like a Windows viewport origin); the clip is always one rectangle. Texts are
// Windows-1252. Plain lines follow the Windows rule (the last pixel of a line is not drawn); smooth
// (anti-aliased) lines and shapes put integer coordinates on pixel centres.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ui/platform/fonts.h"
#include "ui/platform/geometry.h"
#include "ui/platform/image.h"

typedef struct _cairo cairo_t;

namespace px::platform {

struct Pen {
  Colour colour;
  double width = 1;
  bool antialias = false;
  bool dotted = false;  // plain one-pixel lines only: every other pixel
};

// Alignment bits of drawText.
enum : unsigned {
  kTextLeft = 0,
  kTextCenter = 1,
  kTextRight = 2,
  kTextTop = 0,
  kTextVCenter = 4,
  kTextBottom = 8,
  kTextWordBreak = 0x10,   // wrap at spaces to the box width
  kTextSingleLine = 0x20,  // line feeds do not break
  kTextNoClip = 0x100,     // may draw outside the box
};

class Canvas {
 public:
  // Draws into the image; the image must outlive the canvas and not move meanwhile.
  explicit Canvas(Image& target);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  Image& target() { return target_; }

  // ---- state: origin and clip ----
  void save();
  void restore();
  Point origin() const { return origin_; }
  void setOrigin(Point deviceOrigin);
  void offsetOrigin(int dx, int dy);
  // Narrows the clip to the rectangle (current coordinates).
  void clipTo(const Rect& r);
  // The clip in current coordinates (empty when nothing can be drawn).
  Rect clipBox() const { return clip_.offset(-origin_.x, -origin_.y); }
  bool rectVisible(const Rect& r) const { return r.intersects(clipBox()); }

  // ---- shapes ----
  void fillRect(const Rect& r, Colour c);
  // A frame of the given width inside the rectangle.
  void frameRect(const Rect& r, Colour c, int width = 1);
  void line(Point a, Point b, const Pen& pen);
  void lineF(PointF a, PointF b, const Pen& pen);
  void polyline(std::span<const Point> points, const Pen& pen);
  void polylineF(std::span<const PointF> points, const Pen& pen);
  // Filled and/or outlined shapes; fills cover the pixels inside (right and bottom edges excluded).
  void polygon(std::span<const Point> points, std::optional<Colour> fill, const Pen* outline, bool antialias = false);
  void ellipse(const Rect& r, std::optional<Colour> fill, const Pen* outline, bool antialias = true);
  void roundRect(const Rect& r, int radius, std::optional<Colour> fill, const Pen* outline, bool antialias = true);
  // Windows focus rectangle: every other pixel of the border inverted (drawing it twice removes it).
  void drawFocusRect(const Rect& r);

  // ---- text (Windows-1252) ----
  void drawText(std::string_view text, const Rect& box, const Font& font, Colour colour, unsigned align = 0);
  // One line with its top-left corner at p; with a background the text's extent is filled first.
  void textOut(Point p, std::string_view text, const Font& font, Colour colour,
               std::optional<Colour> background = std::nullopt);

  // ---- images ----
  // Draws the part src of the image with its top-left corner at dst, blended by per-pixel and global alpha.
  void drawImage(const Image& image, const Rect& src, Point dst, double alpha = 1.0);
  void drawImage(const Image& image, Point dst, double alpha = 1.0) { drawImage(image, image.bounds(), dst, alpha); }
  // Copies the part src, leaving out the pixels whose colour equals the key (the transparent colour).
  void drawImageKeyed(const Image& image, const Rect& src, Point dst, Colour key);

  // ---- direct pixel work (exact integer blending of skins) ----
  // Access to the target's pixels of an area (current coordinates) cut to the clip. Pixels are 0xAARRGGBB,
  // premultiplied. Cairo sees the changes once the object is gone.
  class Pixels {
   public:
    ~Pixels();
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    // The accessible area in the canvas's current coordinates.
    Rect area() const { return area_; }
    std::uint32_t& at(int x, int y) {
      return image_.row(y + origin_.y)[x + origin_.x];
    }

   private:
    friend class Canvas;
    Pixels(Image& image, Rect area, Point origin);
    Image& image_;
    Rect area_;
    Point origin_;
  };
  Pixels pixels(const Rect& area);

  // The Cairo context with origin and clip applied, for drawing this class does not offer.
  cairo_t* cairo() { return cr_; }

 private:
  struct State {
    Point origin;
    Rect clip;
  };
  void apply();
  void plainLine(Point a, Point b, Colour c, bool dotted, bool lastPixel);
  void plot(int dx, int dy, std::uint32_t pixel, bool opaque);
  void strokePath(const Pen& pen);
  template <class FillPath, class StrokePath>
  void fillAndStroke(std::optional<Colour> fill, const Pen* outline, bool antialias, FillPath&& fillPath,
                     StrokePath&& strokePathFn);
  void setColour(Colour c);

  Image& target_;
  cairo_t* cr_ = nullptr;
  Point origin_;
  Rect clip_;  // device coordinates
  std::vector<State> stack_;
};

// Saves the canvas state and restores it when leaving the scope.
class CanvasState {
 public:
  explicit CanvasState(Canvas& c) : c_(c) { c_.save(); }
  ~CanvasState() { c_.restore(); }
  CanvasState(const CanvasState&) = delete;
  CanvasState& operator=(const CanvasState&) = delete;

 private:
  Canvas& c_;
};

}  // namespace px::platform
