// Drawing skin bitmaps headless: every snapshot is written as PNG, read back and compared with an image
// computed pixel by pixel from the blending formulas.
#include <gtest/gtest.h>

#include <filesystem>

#include "skins_support.h"
#include "ui/platform/canvas.h"
#include "ui/skins/skin_text.h"

namespace px {
namespace {

using platform::Canvas;
using platform::Colour;
using platform::Image;
using platform::Point;
using platform::Rect;
using skinstest::at;
using skinstest::colourful;
using skinstest::HeldSkins;
using skinstest::makeBitmap;
using skinstest::makeTransparentBitmap;
using skinstest::Messages;
using skinstest::patternImage;
using skinstest::SkinFolder;

// The formulas, on straight colours of an opaque destination.
Colour entryColour(std::uint32_t e) { return Colour::fromColorRef(e >> 8); }

// An entry holds a COLORREF colour in its upper 24 bits and the transparency in the low byte.
// Between 0 and 255, the entry colour is added as it is and only the destination is scaled. With
// c.r 50, d.r 200 and t 128, the red is 50 + 100 = 150.
Colour blendEntry(Colour d, std::uint32_t e) {
  const int t = static_cast<int>(e & 0xFF);
  const Colour c = entryColour(e);
  if (t == 0) return c;
  if (t == 255) return d;
  return Colour::rgb(c.r + d.r * t / 256, c.g + d.g * t / 256, c.b + d.b * t / 256);
}

// A grey level of 255 gives the tint colour exactly. Otherwise the result is a weighted mix: with
// g 128, k.r 240 and d.r 0, the red is 128·240/256 = 120.
Colour tint(Colour d, int g, Colour k) {
  if (g == 255) return k;
  return Colour::rgb((g * k.r + (256 - g) * d.r) / 256, (g * k.g + (256 - g) * d.g) / 256,
                     (g * k.b + (256 - g) * d.b) / 256);
}

// The drawn image, through a PNG file, against the expected one.
void expectSnapshot(const Image& drawn, const Image& expected, const std::string& name, int tolerance = 1) {
  // Both images are written to the test's temporary folder, so a failure can be inspected next to
  // its expected picture.
  const std::string dir = ::testing::TempDir() + "skins_snapshots/";
  std::filesystem::create_directories(dir);
  Image copy = drawn, want = expected;
  const std::string drawnPath = dir + name + ".png", wantPath = dir + name + "_expected.png";
  std::string error;
  ASSERT_TRUE(copy.writePng(drawnPath, &error)) << error;
  ASSERT_TRUE(want.writePng(wantPath, &error)) << error;
  // The comparison uses the read-back file, not the in-memory drawing, so a PNG round trip that
  // altered pixels would also fail. Every call in this file passes tolerance 0.
  const Image back = Image::readPng(drawnPath, &error);
  ASSERT_FALSE(back.isEmpty()) << error;
  const platform::ImageDiff d = platform::compareImages(back, expected, tolerance);
  EXPECT_TRUE(d.matches()) << name << ": " << d.pixelsOverTolerance << " pixels differ by up to " << d.maxChannelDiff
                           << ", the first at (" << d.firstOver.x << ", " << d.firstOver.y << "); see " << drawnPath
                           << " and " << wantPath;
}

class SkinDrawing : public ::testing::Test {
 protected:
  SkinFolder folder;
  Messages messages;
  HeldSkins skins{folder.root()};
};

// draw takes a destination rectangle (x, y, w, h) and a source offset (sx, sy). A pixel changes
// only inside the clip, the destination rectangle and the 8 × 6 bitmap at once. In "part", pixel
// (3, 2) takes source (2 + 3 − 1, 1 + 2 − 1) = (4, 2).
TEST_F(SkinDrawing, OpaqueBitmapIsCopiedInsideTheClipAndTheBitmap) {
  std::unique_ptr<CAnimBitmap> b(makeBitmap("plain", 8, 6, colourful));
  struct Case {
    const char* name;
    Point origin;
    Rect clip;  // in the moved coordinates; empty: the whole image
    int x, y, w, h, sx, sy;
  };
  const Case cases[] = {
      {"plain", {0, 0}, {}, 2, 3, 8, 6, 0, 0},
      {"part", {0, 0}, {}, 1, 1, 4, 4, 2, 1},
      {"past the bitmap", {0, 0}, {}, 5, 5, 8, 6, 4, 3},
      {"before the bitmap", {0, 0}, {}, 4, 4, 8, 6, -2, -3},
      {"off the canvas", {0, 0}, {}, -3, -2, 8, 6, 0, 0},
      {"clip cuts", {0, 0}, {4, 4, 9, 8}, 2, 2, 8, 6, 0, 0},
      {"moved origin", {5, 2}, {}, 1, 1, 8, 6, 0, 0},
      {"moved origin and clip", {5, 2}, {-1, 0, 4, 3}, -2, -1, 8, 6, 1, 0},
      {"outside the clip", {0, 0}, {0, 0, 2, 2}, 10, 10, 8, 6, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img = patternImage(20, 16);
    const Image background = img;
    {
      Canvas dc(img);
      dc.setOrigin(c.origin);
      if (!c.clip.isEmpty()) dc.clipTo(c.clip);
      b->draw(dc, c.x, c.y, c.w, c.h, c.sx, c.sy);
    }
    Image want = background;
    for (int py = 0; py < 16; ++py)
      for (int px = 0; px < 20; ++px) {
        // The clip and the destination are given in moved coordinates, so each image pixel is
        // shifted back by the origin before it is tested.
        const Point p{px - c.origin.x, py - c.origin.y};
        if (!c.clip.isEmpty() && !c.clip.contains(p)) continue;
        if (!Rect::fromSize(c.x, c.y, c.w, c.h).contains(p)) continue;
        const int sx = c.sx + p.x - c.x, sy = c.sy + p.y - c.y;
        if (sx < 0 || sy < 0 || sx >= 8 || sy >= 6) continue;
        want.setPixel(px, py, colourful(sx, sy).toPixel());
      }
    // Snapshots are named by the case's index, opaque_0 to opaque_8.
    expectSnapshot(img, want, std::string("opaque_") + std::to_string(&c - cases), 0);
  }
  EXPECT_TRUE(messages.texts.empty()) << messages.all();
}

TEST_F(SkinDrawing, TransparencyEntriesBlendByTheFormula) {
  const int ts[] = {0, 1, 2, 37, 64, 127, 128, 129, 200, 254, 255};
  // Eleven values repeat across the bitmap. Since 16 mod 11 is 5, each row is shifted, and 0, 1,
  // 254, 255 and the values around 128 all appear.
  auto t = [&](int x, int y) { return ts[(x + y * 16) % 11]; };
  std::unique_ptr<CAnimBitmap> b(makeTransparentBitmap("glass", 16, 8, colourful, t));
  Image img = patternImage(24, 12);
  Image want = img;
  {
    Canvas dc(img);
    b->draw(dc, 3, 2, 16, 8, 0, 0);
  }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      want.setPixel(x + 3, y + 2,
                    blendEntry(at(want, x + 3, y + 2), b->pixels[static_cast<std::size_t>(y * 16 + x)]).toPixel());
  expectSnapshot(img, want, "transparency", 0);
}

TEST_F(SkinDrawing, MaskedBitmapsFromDiskLeaveTheirTransparentPixels) {
  // One with a transparent colour, one with a mask file.
  const Colour key = Colour::rgb(0, 255, 0);
  // Pixel (0, 0) has the key colour, since (0 + 0) % 3 is 0. "transparent_pixel 0 0" therefore
  // makes the key transparent.
  auto keyed = [&](int x, int y) { return (x + y) % 3 == 0 ? key : colourful(x, y); };
  folder.bmp("default/arrow.bmp", 9, 7, keyed);
  folder.text("default/arrow.txt", "transparent_pixel 0 0\n");
  auto maskRed = [](int x, int y) { return (x * 40 + y * 90) % 256; };
  folder.bmp("default/lamp.bmp", 9, 7, colourful);
  // Only the mask's red channel is used as the transparency. Green and blue are 3 everywhere, and
  // the expected picture ignores them.
  folder.bmp("default/lamp_mask.bmp", 9, 7, [&](int x, int y) { return Colour::rgb(maskRed(x, y), 3, 3); });
  SkinInfo* skin = skins->getSkinEntry("default");
  CAnimBitmap* arrow = skin->getBitmap("arrow");
  CAnimBitmap* lamp = skin->getBitmap("lamp");
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(lamp, nullptr);

  Image img = patternImage(30, 10);
  Image want = img;
  {
    Canvas dc(img);
    arrow->draw(dc, 1, 1, 9, 7, 0, 0);
    lamp->draw(dc, 15, 2, 9, 7, 0, 0);
  }
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      // Key-coloured pixels keep the background. The lamp's area, x 15 to 23, does not overlap the
      // arrow's, x 1 to 9.
      if (keyed(x, y) != key) want.setPixel(x + 1, y + 1, keyed(x, y).toPixel());
      const int t = maskRed(x, y);
      const Colour c = colourful(x, y);
      const Colour d = at(want, x + 15, y + 2);
      const Colour blended =
          t == 0     ? c
          : t == 255 ? d
                     : Colour::rgb(c.r * (256 - t) / 256 + d.r * t / 256, c.g * (256 - t) / 256 + d.g * t / 256,
                                   c.b * (256 - t) / 256 + d.b * t / 256);
      want.setPixel(x + 15, y + 2, blended.toPixel());
    }
  expectSnapshot(img, want, "masks", 0);

  // The same on a palette display: mask pixels below 110 opaque (in halftone colours), the rest left alone.
  skins->displayBitsPerPixel = 8;
  // This entry is made after the depth change, so the lamp it gives was loaded at 8 bits.
  SkinInfo* palette = skins->getSkinEntry("palette");
  CAnimBitmap* lamp8 = palette->getBitmap("lamp");
  ASSERT_NE(lamp8, nullptr);
  Image img8 = patternImage(9, 7);
  const Image before = img8;
  {
    Canvas dc(img8);
    lamp8->draw(dc, 0, 0, 9, 7, 0, 0);
  }
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
      const Colour got = at(img8, x, y);
      // Mask values of 110 and above count as transparent. Below that, each channel is a multiple
      // of 51, and red stays within 80 of the source. For example, (0, 0) has mask 0 and is drawn,
      // while (1, 1) has 130 and keeps the background.
      if (maskRed(x, y) >= 110) {
        EXPECT_EQ(got, at(before, x, y));
      } else {
        EXPECT_EQ(got.r % 51 + got.g % 51 + got.b % 51, 0);
        EXPECT_NEAR(got.r, colourful(x, y).r, 80);
      }
    }
}

TEST_F(SkinDrawing, FilmstripFramesAreDrawnOneAtATime) {
  // Four frames of 12 x 10, each with its own colour cast.
  auto strip = [](int x, int y) {
    const int frame = y / 10;
    return Colour::rgb(frame * 60 + x, 200 - frame * 40, (y % 10) * 20);
  };
  folder.bmp("default/knob_sm.bmp", 12, 40, strip);
  // A 12 × 40 bitmap with a 12 × 10 frame size gives four frames, 0 to 3.
  folder.text("default/knob_sm.txt", "type knob\nframe_size 12 10\n");
  CAnimBitmap* knob = skins->getSkinEntry("default")->getBitmap("knob_sm");
  ASSERT_NE(knob, nullptr);
  ASSERT_EQ(knob->lastFrame, 3);
  for (int frame = 0; frame <= knob->lastFrame; ++frame) {
    SCOPED_TRACE(frame);
    Image img = patternImage(16, 14);
    Image want = img;
    {
      Canvas dc(img);
      // The frame is selected by the source y, frame × frameHeight.
      knob->draw(dc, 2, 3, knob->frameWidth, knob->frameHeight, 0, frame * knob->frameHeight);
    }
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) want.setPixel(x + 2, y + 3, strip(x, frame * 10 + y).toPixel());
    expectSnapshot(img, want, "frame_" + std::to_string(frame), 0);
  }
}

TEST_F(SkinDrawing, TintBlendsGreyLevelsIntoTheColour) {
  const int greys[] = {0, 1, 2, 50, 127, 128, 200, 254, 255};
  auto grey = [&](int x, int y) { return greys[(x + y * 3) % 9]; };
  // A grey-level bitmap as loaded for tinting, and a plain colour bitmap tinted by its brightness.
  std::unique_ptr<CAnimBitmap> levels(new CAnimBitmap());
  levels->width = 9;
  levels->height = 4;
  levels->mode = 2;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) levels->grey.push_back(static_cast<std::uint8_t>(grey(x, y)));
  std::unique_ptr<CAnimBitmap> plain(makeBitmap("plain", 9, 4, colourful));
  const std::uint32_t k = 0x3080F0;  // COLORREF: red F0, green 80, blue 30
  const Colour kc = Colour::rgb(0xF0, 0x80, 0x30);

  Image img = patternImage(22, 6);
  Image want = img;
  {
    Canvas dc(img);
    levels->drawTinted(dc, 1, 1, 9, 4, 0, 0, k);
    plain->drawTinted(dc, 12, 1, 9, 4, 0, 0, k);
  }
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) {
      want.setPixel(x + 1, y + 1, tint(at(want, x + 1, y + 1), grey(x, y), kc).toPixel());
      const Colour c = colourful(x, y);
      // A colour bitmap is tinted by its integer mean brightness, (r + g + b) / 3.
      want.setPixel(x + 12, y + 1, tint(at(want, x + 12, y + 1), (c.r + c.g + c.b) / 3, kc).toPixel());
    }
  expectSnapshot(img, want, "tint", 0);

  // Drawn without a tint, grey levels show as a white tint.
  Image plainDraw = patternImage(9, 4);
  Image wantWhite = plainDraw;
  {
    Canvas dc(plainDraw);
    // Drawn without a tint, the grey-level bitmap behaves as if tinted with white.
    levels->draw(dc, 0, 0, 9, 4, 0, 0);
  }
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x)
      wantWhite.setPixel(x, y, tint(at(wantWhite, x, y), grey(x, y), Colour::rgb(255, 255, 255)).toPixel());
  expectSnapshot(plainDraw, wantWhite, "grey_untinted", 0);
  EXPECT_TRUE(messages.texts.empty()) << messages.all();
}

// A bitmap that was never loaded leaves the picture unchanged in every case. It reports one
// message only when the destination has area and lies on the 16 × 16 canvas.
TEST_F(SkinDrawing, BitmapsNeverLoadedAreReportedWhenDrawnWhereTheyShow) {
  struct Case {
    const char* name;
    Rect dest;
    bool tinted;
    int messages;
  };
  const Case cases[] = {
      {"visible", {2, 2, 8, 8}, false, 1},
      {"visible, tinted", {2, 2, 8, 8}, true, 1},
      {"outside the clip", {30, 30, 40, 40}, false, 0},
      {"empty", {4, 4, 4, 9}, true, 0},
  };
  CAnimBitmap never;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the messages per case makes each count belong to that case alone.
    messages.texts.clear();
    Image img = patternImage(16, 16);
    const Image before = img;
    {
      Canvas dc(img);
      if (c.tinted)
        never.drawTinted(dc, c.dest.left, c.dest.top, c.dest.width(), c.dest.height(), 0, 0, 0xFF);
      else
        never.draw(dc, c.dest.left, c.dest.top, c.dest.width(), c.dest.height(), 0, 0);
    }
    EXPECT_EQ(messages.count("ERROR: trying to draw non initialised bmp"), c.messages);
    EXPECT_TRUE(platform::compareImages(img, before, 0).matches());
  }
}

// A transparent entry leaves a fully transparent pixel at 0. An opaque entry gives the plain
// colour. A half entry gives alpha 128, with no colour byte larger than the alpha byte.
TEST_F(SkinDrawing, TransparentDestinationStaysAValidImage) {
  std::unique_ptr<CAnimBitmap> b(makeTransparentBitmap(
      "glass", 3, 1, [](int, int) { return Colour::rgb(200, 100, 50); },
      [](int x, int) { return x == 0   ? 0
                              : x == 1 ? 128
                                       : 255; }));
  Image img(3, 1);  // fully transparent
  {
    Canvas dc(img);
    b->draw(dc, 0, 0, 3, 1, 0, 0);
  }
  EXPECT_EQ(img.pixel(0, 0), Colour::rgb(200, 100, 50).toPixel());
  const std::uint32_t half = img.pixel(1, 0);
  EXPECT_EQ(half >> 24, 128u);  // 255 - 255 * 128 / 256
  for (int shift : {0, 8, 16}) EXPECT_LE((half >> shift) & 0xFF, half >> 24);
  EXPECT_EQ(img.pixel(2, 0), 0u);
}

TEST_F(SkinDrawing, TextIsDrawnInTheCategoryFontAndColour) {
  folder.text("default/global.txt",
              "FONT_CATEGORY control_label\n"
              "font-family 'DejaVu Sans'\n"
              "font-size 14\n"
              "font-color #0000FF\n"
              "FONT_CATEGORY tty\n"
              "font-family 'Liberation Mono'\n"
              "font-size 11\n"
              "font-color #00FF00\n");
  SkinInfo* skin = skins->getSkinEntry("default");
  const Rect box{2, 2, 118, 30};
  struct Case {
    const char* category;
    platform::Font font;
    Colour colour;
    unsigned align;
  };
  // An unknown category falls back to System 12 in white, the same default record getFontInfo
  // returns.
  const Case cases[] = {
      {"control_label", {"DejaVu Sans", 14}, Colour::rgb(255, 0, 0), platform::kTextCenter},
      {"tty", {"Liberation Mono", 11}, Colour::rgb(0, 255, 0), platform::kTextRight | platform::kTextBottom},
      {"no_such_category", {"System", 12}, Colour::rgb(255, 255, 255), platform::kTextLeft},
  };
  std::vector<Image> drawn;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    Image img(120, 32, Colour::rgb(0, 0, 40));
    Image want = img;
    {
      Canvas dc(img);
      selectTextStyle(skin, dc, c.category, c.align).drawText("Cutoff 8M", box);
    }
    {
      Canvas dc(want);
      dc.drawText("Cutoff 8M", box, c.font, c.colour, c.align);
    }
    expectSnapshot(img, want, std::string("text_") + c.category, 0);
    // Ink of the category's colour is there.
    int ink = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 120; ++x) {
        const Colour p = at(img, x, y);
        // Ink means red and green both follow the category colour's on/off pattern; blue is
        // ignored. The background (0, 0, 40) never counts.
        ink += (c.colour.r ? p.r > 200 : p.r < 60) && (c.colour.g ? p.g > 200 : p.g < 60);
      }
    EXPECT_GT(ink, 20);
    drawn.push_back(std::move(img));
  }
  // Neighbouring categories must differ beyond tolerance 8. A style selection that ignored the
  // category would fail here even if the ink counts passed.
  EXPECT_FALSE(platform::compareImages(drawn[0], drawn[1], 8).matches());
  EXPECT_FALSE(platform::compareImages(drawn[1], drawn[2], 8).matches());
}

}  // namespace
}  // namespace px
