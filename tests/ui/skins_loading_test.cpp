// Skin bitmaps from skin folders: description files, frames, masks, transparent colours, grey levels,
// palette displays, and files or names that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "formats/bmp.h"
#include "skins_support.h"

namespace px {
namespace {

using platform::Colour;
using skinstest::HeldSkins;
using skinstest::Messages;
using skinstest::SkinFolder;

// Packs a colour the way the loader stores pixels. The COLORREF is shifted up one byte, which puts
// red in bits 8–15, green in 16–23 and blue in 24–31, and the transparency t goes in the low byte.
// With t = 0 it is the entry of an opaque pixel.
constexpr std::uint32_t entryOf(Colour c, int t = 0) { return (c.toColorRef() << 8) | static_cast<std::uint32_t>(t); }

// Gives neighbouring pixels different values in all three channels, so a wrong row order or a
// swapped channel shows up. For example, colourful(0, 0) is rgb(7, 13, 101).
Colour colourful(int x, int y) {
  return Colour::rgb((x * 53 + 7) % 256, (y * 71 + 13) % 256, (x * y * 29 + 101) % 256);
}

// Members are built in declaration order. The folder exists and the message sink is installed
// before HeldSkins opens the collection on folder.root(), and the collection is released before
// the sink is restored.
class SkinLoading : public ::testing::Test {
 protected:
  // Each call asks the collection again, so a test that changes skinsFolder gets skins from the
  // new folder.
  SkinInfo* skin(const std::string& name = "default") { return skins->getSkinEntry(name); }

  SkinFolder folder;
  Messages messages;
  HeldSkins skins{folder.root()};
};

TEST_F(SkinLoading, FramesFollowTheDescription) {
  struct Case {
    const char* name;
    int width, height;
    const char* description;  // null: no description file
    int frameWidth, frameHeight, lastFrame, kind, response;
  };
  // The last frame index is height / frameHeight − 1 with integer division: 400/40 gives 9, 100/30
  // gives 3 frames and so 2, and 64/16 gives 3. With no description, or no frame_size line, the
  // whole bitmap is one frame.
  const Case cases[] = {
      {"knob_med", 40, 400, "frame_size 40 40", 40, 40, 9, 1, 0},
      {"whole", 30, 20, nullptr, 30, 20, 0, 1, 0},
      {"uneven", 40, 100, "frame_size 40 30", 40, 30, 2, 1, 0},
      {"button_sm", 16, 64, "type button\r\nframe_size 16 16\r\nmouse_response click\r\n", 16, 16, 3, 2, 2},
      {"hslider_med", 60, 20, "type slider\norientation horizontal", 60, 20, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its own file name, because the skin keeps loaded bitmaps and a repeated
    // name would return the earlier one.
    folder.bmp(std::string("default/") + c.name + ".bmp", c.width, c.height, colourful);
    if (c.description) folder.text(std::string("default/") + c.name + ".txt", c.description);
    CAnimBitmap* b = skin()->getBitmap(c.name);
    ASSERT_NE(b, nullptr) << messages.all();
    EXPECT_EQ(b->width, c.width);
    EXPECT_EQ(b->height, c.height);
    EXPECT_EQ(b->frameWidth, c.frameWidth);
    EXPECT_EQ(b->frameHeight, c.frameHeight);
    EXPECT_EQ(b->lastFrame, c.lastFrame);
    EXPECT_EQ(b->kind, c.kind);
    EXPECT_EQ(b->response, c.response);
    // Plain files keep their colours as they are: rows top to bottom, red in the low byte of the colour.
    ASSERT_EQ(b->pixels.size(), static_cast<std::size_t>(c.width) * c.height);
    EXPECT_FALSE(b->hasTransparency);
    EXPECT_TRUE(b->mask.empty());
    EXPECT_EQ(b->pixels[0], entryOf(colourful(0, 0)));
    EXPECT_EQ(b->pixels.back(), entryOf(colourful(c.width - 1, c.height - 1)));
  }
  EXPECT_TRUE(messages.texts.empty()) << messages.all();
}

TEST_F(SkinLoading, BitmapsAreLoadedOnceAndKeptByTheirSkin) {
  const std::string path = folder.bmp("default/knob.bmp", 4, 4, colourful);
  CAnimBitmap* first = skin()->getBitmap("knob");
  ASSERT_NE(first, nullptr);
  std::filesystem::remove(path);  // from now on only the skin holds it
  // The second lookup is served from the skin's list without reading the file, and the bitmap is
  // not added to the list twice.
  EXPECT_EQ(skin()->getBitmap("knob"), first);
  EXPECT_EQ(std::count(skin()->bitmaps.begin(), skin()->bitmaps.end(), first), 1);
  // Names are matched exactly: another spelling is another lookup, and that file is gone.
  EXPECT_EQ(skin()->getBitmap("Knob"), nullptr);
  EXPECT_TRUE(messages.contains("Error Loading Standard Skin"));
}

// ".bmp" is added to a name that has none, and folder and file names on disk are matched whatever
// their case. "knob_sm" finds "KNOB_SM.BMP", and the skin "metal" finds the folder "Metal".
TEST_F(SkinLoading, FileNamesAreMatchedIgnoringCaseAndTakeBmpWhenTheyHaveNoExtension) {
  folder.bmp("default/KNOB_SM.BMP", 3, 3, colourful);
  folder.bmp("default/knob.bmp", 2, 2, colourful);
  folder.bmp("Metal/Switch.Bmp", 4, 3, colourful);
  folder.text("Metal/SWITCH.TXT", "frame_size 4 1");
  folder.bmp("dotted.skins/default/led.bmp", 5, 1, colourful);
  EXPECT_NE(skin()->getBitmap("knob_sm"), nullptr);
  CAnimBitmap* sw = skin("metal")->getBitmap("switch");
  ASSERT_NE(sw, nullptr) << messages.all();
  EXPECT_EQ(sw->lastFrame, 2);  // its description was found as well
  // A name that already ends in ".bmp" gets nothing added and is stored exactly as asked.
  CAnimBitmap* named = skin()->getBitmap("knob.bmp");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->name, "knob.bmp");
  EXPECT_EQ(named->width, 2);
  // A dot in the folder's path does not stop ".bmp" being added to a name without one.
  skins->skinsFolder = folder.root() + "dotted.skins/";
  CAnimBitmap* led = skin()->getBitmap("led");
  ASSERT_NE(led, nullptr) << messages.all();
  EXPECT_EQ(led->width, 5);
}

TEST_F(SkinLoading, MissingBitmapsComeFromTheDefaultSkinThenAreReported) {
  folder.bmp("default/knob.bmp", 6, 6, colourful);
  folder.bmp("metal/switch.bmp", 2, 2, colourful);
  folder.bmp("top.bmp", 3, 1, colourful);
  SkinInfo* metal = skin("metal");
  CAnimBitmap* own = metal->getBitmap("switch");
  // metal has no knob of its own, so the default skin's file is loaded. That bitmap goes into
  // metal's own list after the one it already held, in the order the names were asked for.
  CAnimBitmap* borrowed = metal->getBitmap("knob");
  ASSERT_NE(own, nullptr);
  ASSERT_NE(borrowed, nullptr);
  EXPECT_EQ(borrowed->width, 6);
  EXPECT_EQ(metal->bitmaps, (std::vector<CAnimBitmap*>{own, borrowed}));
  EXPECT_TRUE(messages.texts.empty()) << messages.all();

  // A name missing from both metal and default gives exactly one message, naming the path tried in
  // the default skin, and adds nothing to the list.
  EXPECT_EQ(metal->getBitmap("none"), nullptr);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], "Error Loading Standard Skin.  You may need to check this file exists: " +
                                   folder.root() + "default/none.bmp");
  EXPECT_EQ(metal->bitmaps.size(), 2u);

  // The skin "global" is the skins folder itself.
  CAnimBitmap* top = skin("global")->getBitmap("top");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->width, 3);
}

TEST_F(SkinLoading, MaskFileGivesEachPixelItsTransparency) {
  // The red channel of the mask becomes each pixel's transparency t, where 0 is opaque and 255 is
  // fully clear. Green and blue are held constant, so only red varies.
  const int reds[] = {0, 100, 200, 255, 1, 128, 254, 50};
  folder.bmp("default/lamp.bmp", 4, 2, colourful);
  folder.bmp("default/lamp_mask.bmp", 4, 2, [&](int x, int y) { return Colour::rgb(reds[y * 4 + x], 77, 200); });
  CAnimBitmap* b = skin()->getBitmap("lamp");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->hasTransparency);
  // Transparency is carried in each entry's low byte, so no separate mask is kept.
  EXPECT_TRUE(b->mask.empty());
  ASSERT_EQ(b->pixels.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const int t = reds[i];
    const Colour c = colourful(i % 4, i / 4);
    // Each channel is scaled by (256 − t)/256 with integer division. Pixel 1 is rgb(60, 13, 101)
    // with t = 100, which gives rgb(36, 7, 61).
    const Colour scaled = Colour::rgb(c.r * (256 - t) / 256, c.g * (256 - t) / 256, c.b * (256 - t) / 256);
    EXPECT_EQ(b->pixels[static_cast<std::size_t>(i)], entryOf(scaled, t));
  }
}

TEST_F(SkinLoading, PaletteDisplayGetsHalftoneColoursAndAOneBitMask) {
  // With an 8-bit display the loader reduces colours and keeps a one-bit mask instead of per-pixel
  // transparency.
  skins->displayBitsPerPixel = 8;
  // Mask red 109 stays opaque and 110 becomes transparent, so the cut lies between them. 0 and 255
  // fall on either side.
  const int reds[] = {109, 110, 0, 255};
  folder.bmp("default/led.bmp", 4, 1, colourful);
  folder.bmp("default/led_mask.bmp", 4, 1, [&](int x, int) { return Colour::rgb(reds[x], 0, 0); });
  CAnimBitmap* b = skin()->getBitmap("led");
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->hasTransparency);
  EXPECT_EQ(b->mask, (std::vector<std::uint8_t>{0, 1, 0, 1}));
  EXPECT_EQ(b->pixels[1], 0u);  // transparent pixels are black
  EXPECT_EQ(b->pixels[3], 0u);
  // Each channel of an opaque pixel is a multiple of 51, that is one of the six levels 0, 51, …,
  // 255.
  for (int i : {0, 2})
    for (int shift : {8, 16, 24}) EXPECT_EQ(((b->pixels[static_cast<std::size_t>(i)] >> shift) & 0xFF) % 51, 0u);

  // Error diffusion keeps a flat colour close on average although no pixel has it.
  folder.bmp("default/flat.bmp", 60, 2, [](int, int) { return Colour::rgb(100, 180, 30); });
  // An all-black mask keeps every pixel opaque, so all 120 pixels are averaged.
  folder.bmp("default/flat_mask.bmp", 60, 2, [](int, int) { return Colour::rgb(0, 0, 0); });
  CAnimBitmap* flat = skin()->getBitmap("flat");
  ASSERT_NE(flat, nullptr);
  for (int shift : {8, 16, 24}) {
    const int want = shift == 8 ? 100 : shift == 16 ? 180 : 30;
    for (int row = 0; row < 2; ++row) {
      double sum = 0;
      for (int x = 0; x < 60; ++x) {
        const int v = static_cast<int>((flat->pixels[static_cast<std::size_t>(row * 60 + x)] >> shift) & 0xFF);
        EXPECT_EQ(v % 51, 0);
        sum += v;
      }
      // None of 100, 180 and 30 is a multiple of 51, yet each row's mean per channel stays within
      // 1 of the source.
      EXPECT_NEAR(sum / 60, want, 1.0) << "channel at bit " << shift << ", row " << row;
    }
  }
}

TEST_F(SkinLoading, TransparentPixelMasksEveryPixelOfItsColour) {
  const Colour key = Colour::rgb(255, 0, 255);
  // The key colour sits at (1,0), which transparent_pixel names, and again at (2,1). Both end up
  // masked, so the colour decides, not the position.
  auto pixel = [&](int x, int y) { return (x == 1 && y == 0) || (x == 2 && y == 1) ? key : colourful(x, y); };
  folder.bmp("default/arrow_left.bmp", 3, 2, pixel);
  folder.text("default/arrow_left.txt", "transparent_pixel 1 0\n");
  CAnimBitmap* b = skin()->getBitmap("arrow_left");
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->hasTransparency);
  // Masked pixels read as 0, and every other pixel keeps its colour with t = 0.
  EXPECT_EQ(b->mask, (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 1}));
  for (int i = 0; i < 6; ++i) {
    const int x = i % 3, y = i / 3;
    EXPECT_EQ(b->pixels[static_cast<std::size_t>(i)], b->mask[static_cast<std::size_t>(i)] ? 0u : entryOf(pixel(x, y)));
  }
}

TEST_F(SkinLoading, GreyLevelsForTinting) {
  // A bitmap read with mode 2 keeps one grey byte per pixel and no colour entries or mask, even
  // though a mask file exists. White gives 255, black gives 0 and rgb(10, 20, 31) gives 20.
  folder.bmp("led_tint.bmp", 3, 1, [](int x, int) {
    return x == 0 ? Colour::rgb(255, 255, 255) : x == 1 ? Colour::rgb(10, 20, 31) : Colour::rgb(0, 0, 0);
  });
  folder.bmp("led_tint_mask.bmp", 3, 1, [](int, int) { return Colour::rgb(0, 0, 0); });
  SkinInfo* global = skin("global");
  CAnimBitmap* b = global->getBitmap("led_tint", 2);
  ASSERT_NE(b, nullptr) << messages.all();
  EXPECT_EQ(b->mode, 2);
  EXPECT_EQ(b->grey, (std::vector<std::uint8_t>{255, 20, 0}));
  EXPECT_TRUE(b->pixels.empty());
  EXPECT_TRUE(b->mask.empty());
}

TEST_F(SkinLoading, BadFilesAreRefusedWithAMessage) {
  std::vector<std::uint8_t> compressed = formats::encodeBmp24(2, 2, std::vector<std::uint8_t>(16, 9)).value();
  // Byte 30 is the compression field of the standard BMP info header: the 14-byte file header plus
  // 16.
  compressed[30] = 1;  // RLE8
  std::vector<std::uint8_t> truncated = formats::encodeBmp24(8, 8, std::vector<std::uint8_t>(256, 9)).value();
  // Halving the file cuts its pixel data short.
  truncated.resize(truncated.size() / 2);

  struct Case {
    const char* what;
    std::function<void()> make;
    const char* name;
    std::vector<const char*> messages;
    std::function<void(const CAnimBitmap*)> check;
  };
  // A frame size of 0 or below falls back to the whole image as one frame. A transparent pixel
  // outside the image, or a mask smaller than its bitmap, is ignored with a message. A compressed
  // or cut-short bitmap, or a cut-short mask, gives no bitmap at all.
  const Case cases[] = {
      {"frame size 0",
       [&] {
         folder.bmp("default/f0.bmp", 40, 80, colourful);
         folder.text("default/f0.txt", "frame_size 0 40\n");
       },
       "f0",
       {"frame size 0 x 40"},
       [](const CAnimBitmap* b) {
         ASSERT_NE(b, nullptr);
         EXPECT_EQ(b->frameWidth, 40);
         EXPECT_EQ(b->frameHeight, 80);
         EXPECT_EQ(b->lastFrame, 0);
       }},
      {"negative frame size",
       [&] {
         folder.bmp("default/fneg.bmp", 10, 30, colourful);
         folder.text("default/fneg.txt", "frame_size 10 -10\n");
       },
       "fneg",
       {"frame size 10 x -10"},
       [](const CAnimBitmap* b) {
         ASSERT_NE(b, nullptr);
         EXPECT_EQ(b->frameHeight, 30);
         EXPECT_EQ(b->lastFrame, 0);
       }},
      {"transparent pixel outside",
       [&] {
         folder.bmp("default/tp.bmp", 3, 2, colourful);
         folder.text("default/tp.txt", "transparent_pixel 3 0\n");
       },
       "tp",
       {"transparent pixel (3, 0)", "lies outside"},
       [](const CAnimBitmap* b) {
         ASSERT_NE(b, nullptr);
         EXPECT_TRUE(b->mask.empty());
         // The ignored key leaves no mask, and the first pixel keeps its colour.
         EXPECT_EQ(b->pixels[0], entryOf(colourful(0, 0)));
       }},
      {"mask smaller than its bitmap",
       [&] {
         folder.bmp("default/small.bmp", 4, 2, colourful);
         folder.bmp("default/small_mask.bmp", 4, 1, [](int, int) { return Colour::rgb(255, 255, 255); });
       },
       "small",
       {"is smaller than its bitmap"},
       [](const CAnimBitmap* b) {
         ASSERT_NE(b, nullptr);
         EXPECT_FALSE(b->hasTransparency);
         EXPECT_TRUE(b->mask.empty());
         EXPECT_EQ(b->pixels[7], entryOf(colourful(3, 1)));
       }},
      {"compressed bitmap",
       [&] { folder.bytes("default/rle.bmp", compressed); },
       "rle",
       {"compressed bitmaps are not supported", "Error Loading Standard Skin"},
       [](const CAnimBitmap* b) { EXPECT_EQ(b, nullptr); }},
      {"bitmap cut short",
       [&] { folder.bytes("default/cut.bmp", truncated); },
       "cut",
       {"Error Loading Standard Skin"},
       [](const CAnimBitmap* b) { EXPECT_EQ(b, nullptr); }},
      {"mask cut short",
       [&] {
         folder.bmp("default/cutmask.bmp", 8, 8, colourful);
         folder.bytes("default/cutmask_mask.bmp", truncated);
       },
       "cutmask",
       {"cutmask_mask.bmp", "Error Loading Standard Skin"},
       [](const CAnimBitmap* b) { EXPECT_EQ(b, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Messages are cleared for each case, so every case sees only its own reports.
    messages.texts.clear();
    c.make();
    const CAnimBitmap* b = skin()->getBitmap(c.name);
    for (const char* m : c.messages)
      EXPECT_TRUE(messages.contains(m)) << "wanted \"" << m << "\" in\n" << messages.all();
    c.check(b);
  }
}

TEST_F(SkinLoading, NamesThatLeadOutOfTheSkinsFolderAreRefused) {
  // A readable bitmap right beside the skins folder: only a climbing name could reach it.
  const std::string secret = folder.bmp("secret.bmp", 2, 2, colourful);
  folder.bmp("skins/default/knob.bmp", 2, 2, colourful);
  skins->skinsFolder = folder.root() + "skins/";
  // Climbing names with either slash, the real file's absolute path, a drive path, ".." and the
  // empty name are each refused with a message.
  const std::string names[] = {
      "../secret", "..\\secret", "default/../../secret", "default\\..\\..\\secret", secret, "C:\\secret", "..", ""};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    messages.texts.clear();
    EXPECT_EQ(skin()->getBitmap(name), nullptr);
    EXPECT_TRUE(messages.contains("leads outside the skins folder")) << messages.all();
  }
  // Refused names put nothing into the skin's list.
  EXPECT_TRUE(skin()->bitmaps.empty());

  // A skin whose own name climbs has no folder of its own; the default skin's files still serve.
  messages.texts.clear();
  SkinInfo* climbing = skin("../skins/default");
  // The climbing skin gets no folder, so its lookup falls back to the default skin and finds knob
  // there.
  CAnimBitmap* knob = climbing->getBitmap("knob");
  EXPECT_NE(knob, nullptr);
  EXPECT_TRUE(messages.contains("The skin name \"../skins/default\" leads outside the skins folder")) << messages.all();
  EXPECT_EQ(skins->findSkin("../skins"), skins->findSkin("default"));  // never taken in as a skin folder
}

}  // namespace
}  // namespace px
