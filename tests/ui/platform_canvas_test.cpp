// Drawing into offscreen images, checked pixel by pixel (and through PNG files).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ui/platform/canvas.h"
#include "ui/platform/fonts.h"
#include "ui/platform/image.h"
#include "ui/platform/text_encoding.h"

namespace px::platform {
namespace {

const Colour kWhite = Colour::rgb(255, 255, 255);
const Colour kBlack = Colour::rgb(0, 0, 0);
const Colour kRed = Colour::rgb(255, 0, 0);

bool isColour(const Image& img, int x, int y, Colour c) { return img.colourAt(x, y) == c; }

// Counts exact matches only, so a blended pixel counts as neither colour; the smoothing tests
// depend on this.
int countColour(const Image& img, Colour c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += isColour(img, x, y, c);
  return n;
}

// The bounding box of pixels darker than mid grey.
Rect inkBox(const Image& img) {
  // Starts empty and unites a 1 x 1 rectangle for each pixel whose channel sum is under 384; with
  // no such pixel the box stays empty.
  Rect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const Colour c = img.colourAt(x, y);
      if (c.r + c.g + c.b < 3 * 128) box = box.unite(Rect::fromSize(x, y, 1, 1));
    }
  return box;
}

// Rects are left, top, right, bottom with right and bottom excluded. Clip and fill are moved by
// the origin, while the expected rectangle is in device pixels: in "clip cuts" the clip (0, 0, 4,
// 4) moved by (5, 5) limits the huge fill to (5, 5, 9, 9), and in "negative coords" the image edge
// cuts the fill.
TEST(Canvas, FillHonoursOriginAndClip) {
  struct Case {
    const char* name;
    Point origin;
    Rect clip;      // in the moved coordinates
    Rect fill;      // in the moved coordinates
    Rect expected;  // device pixels that turn red
  };
  const Case cases[] = {
      {"plain", {0, 0}, {0, 0, 20, 20}, {2, 3, 6, 8}, {2, 3, 6, 8}},
      {"moved origin", {5, 5}, {-100, -100, 100, 100}, {0, 0, 3, 2}, {5, 5, 8, 7}},
      {"clip cuts", {5, 5}, {0, 0, 4, 4}, {-10, -10, 100, 100}, {5, 5, 9, 9}},
      {"negative coords", {0, 0}, {0, 0, 20, 20}, {-5, -5, 2, 1}, {0, 0, 2, 1}},
      {"outside", {0, 0}, {0, 0, 20, 20}, {30, 30, 40, 40}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img(20, 20, kWhite);
    {
      Canvas cv(img);
      cv.setOrigin(c.origin);
      cv.clipTo(c.clip);
      cv.fillRect(c.fill, kRed);
    }
    // All 400 pixels are checked, so a fill that spills outside the expected rectangle fails as
    // well.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x)
        ASSERT_EQ(isColour(img, x, y, kRed), c.expected.contains({x, y})) << x << "," << y;
  }
}

// restore brings back the origin and clip in effect at save; the clip is then the whole image, so
// a rectangle reaching pixel (9, 9) is visible and one starting at x = 10 is not.
TEST(Canvas, SaveRestoreBringsBackOriginAndClip) {
  Image img(10, 10, kWhite);
  Canvas cv(img);
  cv.save();
  cv.offsetOrigin(3, 3);
  cv.clipTo({0, 0, 2, 2});
  EXPECT_EQ(cv.clipBox(), (Rect{0, 0, 2, 2}));
  cv.restore();
  EXPECT_EQ(cv.origin(), (Point{0, 0}));
  EXPECT_EQ(cv.clipBox(), (Rect{0, 0, 10, 10}));
  EXPECT_TRUE(cv.rectVisible({9, 9, 12, 12}));
  EXPECT_FALSE(cv.rectVisible({10, 0, 12, 5}));
}

// Each line covers its start but not its end, whatever the direction: (2, 3) to (8, 3) colours x =
// 2 to 7, and the diagonal (0, 0) to (5, 5) colours (0, 0) to (4, 4).
TEST(Canvas, PlainLinesLeaveOutTheirLastPixel) {
  struct Case {
    Point a, b;
    std::vector<Point> on, off;
  };
  const Case cases[] = {
      {{2, 3}, {8, 3}, {{2, 3}, {7, 3}}, {{8, 3}, {1, 3}}},
      {{8, 3}, {2, 3}, {{8, 3}, {3, 3}}, {{2, 3}}},
      {{4, 1}, {4, 6}, {{4, 1}, {4, 5}}, {{4, 6}}},
      {{0, 0}, {5, 5}, {{0, 0}, {2, 2}, {4, 4}}, {{5, 5}, {1, 0}}},
  };
  for (const Case& c : cases) {
    Image img(12, 12, kWhite);
    {
      Canvas cv(img);
      cv.line(c.a, c.b, Pen{kBlack});
    }
    for (Point p : c.on) EXPECT_TRUE(isColour(img, p.x, p.y, kBlack)) << p.x << "," << p.y;
    for (Point p : c.off) EXPECT_TRUE(isColour(img, p.x, p.y, kWhite)) << p.x << "," << p.y;
    // Plain lines are never smoothed.
    EXPECT_EQ(countColour(img, kBlack) + countColour(img, kWhite), 144);
  }
}

// Each segment leaves out its end, but the next segment starts there, so only the final point
// stays white: 5 pixels per segment, 10 in all.
TEST(Canvas, PolylineJoinsSegmentsAndDottedPenSkipsPixels) {
  Image img(10, 10, kWhite);
  {
    Canvas cv(img);
    const Point pts[] = {{1, 1}, {6, 1}, {6, 6}};
    cv.polyline(pts, Pen{kBlack});
  }
  EXPECT_TRUE(isColour(img, 6, 1, kBlack));  // the corner, as the start of the second segment
  EXPECT_TRUE(isColour(img, 6, 5, kBlack));
  EXPECT_TRUE(isColour(img, 6, 6, kWhite));  // the last point
  EXPECT_EQ(countColour(img, kBlack), 10);

  Image dots(10, 3, kWhite);
  {
    Canvas cv(dots);
    // The dotted pen colours every other pixel starting with the first: x = 0, 2, 4, 6, 8 of the
    // line from 0 to 10.
    cv.line({0, 1}, {10, 1}, Pen{kBlack, 1, false, true});
  }
  for (int x = 0; x < 10; ++x) EXPECT_EQ(isColour(dots, x, 1, kBlack), x % 2 == 0) << x;
}

TEST(Canvas, SmoothLinesBlendWhilePlainOnesDoNot) {
  // Grey pixels are those neither pure black nor pure white: the 900 pixels minus both counts.
  auto greyPixels = [](bool antialias) {
    Image img(30, 30, kWhite);
    {
      Canvas cv(img);
      cv.line({1, 2}, {27, 11}, Pen{kBlack, 1.0, antialias});
    }
    return 900 - countColour(img, kBlack) - countColour(img, kWhite);
  };
  EXPECT_GT(greyPixels(true), 10);
  EXPECT_EQ(greyPixels(false), 0);
}

// The ellipse and the rounded rectangle get no outline pen; the triangle gets a blue one, so its
// top edge is blue while its inside is green.
TEST(Canvas, ShapesFillInsideTheirRectangles) {
  Image img(40, 40, kWhite);
  {
    Canvas cv(img);
    cv.ellipse({0, 0, 20, 20}, kRed, nullptr, false);
    cv.roundRect({20, 20, 40, 40}, 6, kBlack, nullptr, false);
    const Point tri[] = {{20, 0}, {40, 0}, {20, 20}};
    Pen outline{Colour::rgb(0, 0, 255)};
    cv.polygon(tri, Colour::rgb(0, 255, 0), &outline);
  }
  // Ellipse: centre filled, bounding corners empty, symmetric.
  EXPECT_TRUE(isColour(img, 10, 10, kRed));
  EXPECT_TRUE(isColour(img, 0, 0, kWhite));
  EXPECT_TRUE(isColour(img, 19, 19, kWhite));
  // Compares the ellipse's left half with its mirror across x = 9.5, row by row.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(isColour(img, x, y, kRed), isColour(img, 19 - x, y, kRed)) << x << "," << y;
  // Rounded rectangle: rounded corners stay white, edges filled.
  EXPECT_TRUE(isColour(img, 21, 21, kWhite));
  EXPECT_TRUE(isColour(img, 30, 20, kBlack));
  EXPECT_TRUE(isColour(img, 39, 30, kBlack));
  // Polygon: outline on its first edge, fill inside, nothing beyond the diagonal.
  EXPECT_TRUE(isColour(img, 30, 0, Colour::rgb(0, 0, 255)));
  EXPECT_TRUE(isColour(img, 24, 5, Colour::rgb(0, 255, 0)));
  EXPECT_TRUE(isColour(img, 38, 15, kWhite));
}

// The focus rectangle inverts every other pixel of its border, so drawing it twice restores the
// image exactly: rgb(30, 120, 200) at (2, 2) becomes rgb(225, 135, 55), while (3, 2) is skipped.
TEST(Canvas, FocusRectDrawnTwiceVanishes) {
  Image img(16, 16, Colour::rgb(30, 120, 200));
  {
    Canvas cv(img);
    cv.fillRect({4, 4, 12, 12}, kRed);
  }
  const Image before = img;
  {
    Canvas cv(img);
    cv.drawFocusRect({2, 2, 14, 14});
  }
  EXPECT_FALSE(compareImages(before, img, 0).matches());
  EXPECT_TRUE(isColour(img, 2, 2, Colour::rgb(225, 135, 55)));  // inverted
  EXPECT_TRUE(isColour(img, 3, 2, Colour::rgb(30, 120, 200)));  // every other pixel only
  {
    Canvas cv(img);
    cv.drawFocusRect({2, 2, 14, 14});
  }
  EXPECT_TRUE(compareImages(before, img, 0).matches());
}

// For each alignment the ink must lie inside the box. Left ink starts within 2 pixels of the left
// edge, right ink ends within 3 of the right edge, and centred ink has its middle within 2 of the
// box middle, 100.
TEST(Canvas, TextIsAlignedAndClippedToItsBox) {
  const Font font{"Arial", 14, 400, false};
  struct Case {
    unsigned align;
    const char* name;
  };
  const Rect box{10, 5, 190, 35};
  std::vector<Rect> inks;
  for (const Case& c : {Case{kTextLeft, "left"}, Case{kTextCenter | kTextVCenter, "centre"},
                        Case{kTextRight | kTextBottom, "right"}}) {
    SCOPED_TRACE(c.name);
    Image img(200, 40, kWhite);
    {
      Canvas cv(img);
      cv.drawText("Hello", box, font, kBlack, c.align | kTextSingleLine);
    }
    const Rect ink = inkBox(img);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(box.containsRect(ink));
    inks.push_back(ink);
  }
  // The ink of the left-aligned text must be within 3 pixels of the measured width.
  const int width = measureText(font, "Hello").width;
  EXPECT_LE(inks[0].left - box.left, 2);
  EXPECT_LE(box.right - inks[2].right, 3);
  EXPECT_NEAR((inks[1].left + inks[1].right) / 2.0, (box.left + box.right) / 2.0, 2.0);
  EXPECT_NEAR(inks[0].width(), width, 3);
  EXPECT_GT(inks[2].top, inks[0].top);  // bottom alignment is lower than top alignment

  // A box narrower than the text: nothing is drawn outside it.
  Image img(200, 40, kWhite);
  {
    Canvas cv(img);
    cv.drawText("A long line of text", {20, 10, 40, 30}, font, kBlack, kTextLeft);
  }
  EXPECT_TRUE((Rect{20, 10, 40, 30}).containsRect(inkBox(img)));
}

// textOut fills the text's measured extent with the background colour: both corners of that extent
// are dark grey, and the pixels just past its right and bottom edges stay white.
TEST(Canvas, TextOutPaintsAnOpaqueBackgroundOfTheTextExtent) {
  const Font font{"Courier New", 12, 400, false};
  Image img(100, 30, kWhite);
  {
    Canvas cv(img);
    cv.textOut({5, 5}, "T", font, Colour::rgb(0, 240, 0), Colour::rgb(10, 10, 10));
  }
  const Size s = measureText(font, "T");
  EXPECT_TRUE(isColour(img, 5, 5, Colour::rgb(10, 10, 10)));
  EXPECT_TRUE(isColour(img, 5 + s.width - 1, 5 + s.height - 1, Colour::rgb(10, 10, 10)));
  EXPECT_TRUE(isColour(img, 5 + s.width, 5, kWhite));
  EXPECT_TRUE(isColour(img, 5, 5 + s.height, kWhite));
}

// Every wrapped line fits in 60 pixels, and an explicit newline splits lines even when both would
// fit.
TEST(Canvas, WrappedTextStaysInsideAndUsesSeveralLines) {
  const Font font{"Tahoma", 12, 400, false};
  const auto lines = wrapText(font, "one two three four five six seven eight nine ten", 60);
  EXPECT_GT(lines.size(), 2u);
  for (const auto& l : lines) EXPECT_LE(measureText(font, l).width, 60) << l;
  // A word longer than the line is cut rather than running over.
  for (const auto& l : wrapText(font, "Supercalifragilisticexpialidocious", 40))
    EXPECT_LE(measureText(font, l).width, 40) << l;
  EXPECT_EQ(wrapText(font, "a\nb", 100), (std::vector<std::string>{"a", "b"}));
}

// Faces match case-insensitively; an unknown face falls back to Liberation Sans, and an installed
// face resolves to itself.
TEST(Fonts, WindowsFacesMapToInstalledCompatibleFaces) {
  struct Case {
    const char* face;
    const char* family;
  };
  const Case cases[] = {{"Arial", "Liberation Sans"},          {"arial", "Liberation Sans"},
                        {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"},
                        {"MS Sans Serif", "Liberation Sans"},  {"Verdana", "DejaVu Sans"},
                        {"No Such Face", "Liberation Sans"},   {"DejaVu Serif", "DejaVu Serif"}};
  for (const Case& c : cases) EXPECT_EQ(resolveFontFamily(c.face), c.family) << c.face;

  // installedFontFamily gives the installed family's own spelling, or nothing when no family
  // matches.
  EXPECT_EQ(installedFontFamily("ARIAL"), "Arial");
  EXPECT_EQ(installedFontFamily("dejavu sans"), "DejaVu Sans");
  EXPECT_FALSE(installedFontFamily("No Such Face").has_value());

  // The monospaced face really is monospaced; bold is wider than normal.
  const Font mono{"Courier New", 12};
  EXPECT_EQ(measureText(mono, "iiii").width, measureText(mono, "MMMM").width);
  const Font normal{"Arial", 20, 400}, bold{"Arial", 20, 700};
  EXPECT_GT(measureText(bold, "Patchoria").width, measureText(normal, "Patchoria").width);
  // Line height is ascent plus descent, at least the font size of 20, and measureText reports it
  // even for a single character.
  const FontMetrics m = fontMetrics(normal);
  EXPECT_EQ(m.height, m.ascent + m.descent);
  EXPECT_GE(m.height, 20);
  EXPECT_EQ(measureText(normal, "x").height, m.height);
}

TEST(Images, ChannelOrdersAndAlphaBlend) {
  // The same three pixels in two channel orders: opaque red, blue at alpha 128, and a fully
  // transparent green.
  const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 128, 0, 255, 0, 0};
  const std::uint8_t bgra[] = {0, 0, 255, 255, 255, 0, 0, 128, 0, 255, 0, 0};
  const Image a = Image::fromBytes(rgba, 3, 1, ChannelOrder::RGBA);
  const Image b = Image::fromBytes(bgra, 3, 1, ChannelOrder::BGRA);
  EXPECT_TRUE(compareImages(a, b, 0).matches());
  EXPECT_EQ(a.colourAt(0, 0), kRed);

  Image dst(6, 2, kWhite);
  {
    Canvas cv(dst);
    cv.drawImage(a, {0, 0});                 // per-pixel alpha
    // Draws only source pixel (0, 0), opaque red, at (4, 1) with global alpha 0.5: red stays 255
    // while green moves halfway from white, to about 128.
    cv.drawImage(a, {0, 0, 1, 1}, {4, 1}, 0.5);  // part of it, with a global alpha
  }
  EXPECT_EQ(dst.colourAt(0, 0), kRed);
  const Colour half = dst.colourAt(1, 0);  // blue at alpha 128 over white
  EXPECT_NEAR(half.r, 127, 2);
  EXPECT_EQ(half.b, 255);
  EXPECT_EQ(dst.colourAt(2, 0), kWhite);  // fully transparent pixel
  EXPECT_EQ(dst.colourAt(3, 0), kWhite);
  const Colour faded = dst.colourAt(4, 1);
  EXPECT_EQ(faded.r, 255);
  EXPECT_NEAR(faded.g, 128, 2);
  EXPECT_EQ(dst.colourAt(5, 1), kWhite);  // the source part was one pixel wide
}

// The key is magenta. In the second draw at (2, 2) the key pixel lands on (2, 2), black lands on
// (3, 2), and the near-key pixel would land on (4, 2), which the clip's right edge of 4 leaves
// out.
TEST(Images, KeyedDrawLeavesTheTransparentColourOut) {
  Image src(3, 1);
  {
    Canvas cv(src);
    cv.fillRect({0, 0, 1, 1}, Colour::rgb(255, 0, 255));
    cv.fillRect({1, 0, 2, 1}, kBlack);
    cv.fillRect({2, 0, 3, 1}, Colour::rgb(255, 0, 254));
  }
  Image dst(5, 3, kWhite);
  {
    Canvas cv(dst);
    cv.clipTo({0, 0, 4, 3});
    cv.drawImageKeyed(src, src.bounds(), {1, 1}, Colour::rgb(255, 0, 255));
    cv.drawImageKeyed(src, src.bounds(), {2, 2}, Colour::rgb(255, 0, 255));
  }
  EXPECT_EQ(dst.colourAt(1, 1), kWhite);
  EXPECT_EQ(dst.colourAt(2, 1), kBlack);
  EXPECT_EQ(dst.colourAt(3, 1), Colour::rgb(255, 0, 254));  // near the key is not the key
  EXPECT_EQ(dst.colourAt(3, 2), kBlack);
  EXPECT_EQ(dst.colourAt(4, 2), kWhite);  // clipped
}

// pixels() returns a writable area cut to the clip, in moved coordinates: the request shrinks to
// (0, 0, 3, 3), and writing it blackens device pixels (2, 2) to (4, 4), nine in all.
TEST(Images, DirectPixelsAreCutToTheClip) {
  Image img(10, 10, kWhite);
  {
    Canvas cv(img);
    cv.setOrigin({2, 2});
    cv.clipTo({0, 0, 3, 3});
    auto px = cv.pixels({-5, -5, 100, 100});
    EXPECT_EQ(px.area(), (Rect{0, 0, 3, 3}));
    for (int y = px.area().top; y < px.area().bottom; ++y)
      for (int x = px.area().left; x < px.area().right; ++x) px.at(x, y) = kBlack.toPixel();
  }
  EXPECT_EQ(countColour(img, kBlack), 9);
  EXPECT_TRUE(isColour(img, 2, 2, kBlack));
  EXPECT_TRUE(isColour(img, 4, 4, kBlack));
  EXPECT_TRUE(isColour(img, 5, 5, kWhite));
}

// The ellipse colour has alpha 180, so the image holds blended pixels, and the image read back
// must still match with zero tolerance.
TEST(Images, PngRoundTripAndComparison) {
  Image img(16, 8, kWhite);
  {
    Canvas cv(img);
    cv.fillRect({2, 2, 9, 6}, Colour::rgb(12, 200, 99));
    cv.ellipse({8, 0, 16, 8}, Colour{200, 10, 10, 180}, nullptr);
  }
  const std::string path = (std::filesystem::temp_directory_path() / "px_ui_roundtrip.png").string();
  ASSERT_TRUE(img.writePng(path));
  std::string err;
  Image back = Image::readPng(path, &err);
  std::remove(path.c_str());
  ASSERT_FALSE(back.isEmpty()) << err;
  EXPECT_TRUE(compareImages(img, back, 0).matches());

  Image changed = back;
  changed.setPixel(3, 3, Colour::rgb(12, 200, 110).toPixel());
  // Pixel (3, 3) lies in the fill, so only its blue changes, from 99 to 110. That difference of 11
  // exceeds tolerance 4, giving one pixel with a maximum difference of 11. Tolerance 11 accepts
  // it, so the limit is inclusive.
  const ImageDiff d = compareImages(img, changed, 4);
  EXPECT_EQ(d.pixelsOverTolerance, 1);
  EXPECT_EQ(d.firstOver, (Point{3, 3}));
  EXPECT_EQ(d.maxChannelDiff, 11);
  EXPECT_TRUE(compareImages(img, changed, 11).matches());
  // Images of different sizes never match, even at tolerance 255.
  EXPECT_FALSE(compareImages(img, Image(16, 9), 255).matches());

  // A failed read gives an empty image and fills in the error text.
  EXPECT_TRUE(Image::readPng("/nonexistent/none.png", &err).isEmpty());
  EXPECT_FALSE(err.empty());
}

TEST(TextEncoding, Windows1252AndUtf8) {
  struct Case {
    std::string cp1252, utf8;
  };
  const Case cases[] = {{"abc", "abc"},
                        {"\x80", "\xE2\x82\xAC"},
                        {"caf\xE9", "caf\xC3\xA9"},
                        {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
                        {"\xFF", "\xC3\xBF"}};
  // Each pair must convert both ways.
  for (const Case& c : cases) {
    EXPECT_EQ(cp1252ToUtf8(c.cp1252), c.utf8);
    EXPECT_EQ(utf8ToCp1252(c.utf8), c.cp1252);
  }
  // A character outside Windows-1252 and a UTF-8 sequence cut short each become one '?';
  // unicodeToCp1252 returns -1 for a code point with no mapping.
  EXPECT_EQ(utf8ToCp1252("\xF0\x9F\x98\x80!"), "?!");  // no such character
  EXPECT_EQ(utf8ToCp1252("\xC3"), "?");                // cut short
  EXPECT_EQ(unicodeToCp1252(0x20AC), 0x80);
  EXPECT_EQ(unicodeToCp1252(0x4E00), -1);
}

}  // namespace
}  // namespace px::platform
