// The texts of a skin folder: bitmap descriptions, "global.txt", colours, and the names a patch may use.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>

#include "skins_support.h"
#include "ui/platform/fonts.h"
#include "ui/skins/skin_files.h"

namespace px {
namespace {

using skinstest::SkinFolder;

// Expected state of a bitmap after its description is applied. The defaults are what the test
// expects from an untouched CAnimBitmap and BitmapDescription, so each case below names only the
// fields its text changes.
struct Fields {
  int kind = 1, response = 0, segmentCount = 5, handleStart = 0, handleRange = 50;
  std::array<int, 4> handleRect{0, 0, 10, 10};
  int frameWidth = 10, frameHeight = 10;
  bool frameSizeGiven = false;
  std::optional<platform::Point> transparentPixel = std::nullopt;
};

// Gathers the CAnimBitmap fields and the two description-only results into one Fields, so every
// case is checked the same way. Copying handleRect into a std::array lets EXPECT_EQ compare all
// four values at once.
Fields fieldsOf(const CAnimBitmap& b, const BitmapDescription& d) {
  Fields f;
  f.kind = b.kind;
  f.response = b.response;
  f.segmentCount = b.segmentCount;
  f.handleStart = b.handleStart;
  f.handleRange = b.handleRange;
  f.handleRect = {b.handleRect[0], b.handleRect[1], b.handleRect[2], b.handleRect[3]};
  f.frameWidth = b.frameWidth;
  f.frameHeight = b.frameHeight;
  f.frameSizeGiven = d.frameSizeGiven;
  f.transparentPixel = d.transparentPixel;
  return f;
}

TEST(SkinDescription, KeysSetTheControlFields) {
  using P = platform::Point;
  struct Case {
    const char* text;
    Fields want;  // the defaults but for what the text changes
  };
  // Numbers may be split by spaces or commas, with extra blanks. A line with too few numbers
  // changes nothing, as "frame_size 40", "handle_rect 1 2 3" and "segment 3" show. "segment" sets
  // the same start and range as "handle_range", and "line_end_length" sets segmentCount. Text
  // after ";" is dropped and CRLF lines are read. An unknown word after "type" ("wheel") leaves
  // the earlier type, and the upper-case key "FRAME_SIZE" is not recognised.
  const Case cases[] = {
      {"frame_size 40 40", {.frameWidth = 40, .frameHeight = 40, .frameSizeGiven = true}},
      {"frame_size 40,30", {.frameWidth = 40, .frameHeight = 30, .frameSizeGiven = true}},
      {"frame_size  12 ,  7  ", {.frameWidth = 12, .frameHeight = 7, .frameSizeGiven = true}},
      {"frame_size 40", {}},
      {"frame_size", {}},
      {"handle_rect 1 2 3", {}},
      {"handle_rect 1, 2, 3, 4", {.handleRect = {1, 2, 3, 4}}},
      {"handle_range 5 105", {.handleStart = 5, .handleRange = 105}},
      {"segment 3,9", {.handleStart = 3, .handleRange = 9}},
      {"segment 3", {}},
      {"orientation horizontal", {.response = 1}},
      {"orientation h", {.response = 1}},
      {"orientation h\norientation vertical", {.response = 1}},
      {"mouse_response rotary", {.response = 3}},
      {"mouse_response click", {.response = 2}},
      {"mouse_response step", {.response = 4}},
      {"tiled false", {.response = 1}},
      {"orientation h\ntiled true", {.response = 0}},
      {"type slider", {.kind = 0}},
      {"type button", {.kind = 2}},
      {"type bargraph", {.kind = 3}},
      {"type slider\ntype animated", {.kind = 1}},
      {"type slider\ntype wheel", {.kind = 0}},
      {"segment_count 9", {.segmentCount = 9}},
      {"line_end_length 3", {.segmentCount = 3}},
      {"transparent_pixel 3 4", {.transparentPixel = P{3, 4}}},
      {"transparent_pixel 3", {}},
      {"; a comment\nframe_size 8 9 ; frames\n  ;type button",
       {.frameWidth = 8, .frameHeight = 9, .frameSizeGiven = true}},
      {"type button\r\nframe_size 6 6\r\n", {.kind = 2, .frameWidth = 6, .frameHeight = 6, .frameSizeGiven = true}},
      {"colour 5\nFRAME_SIZE 3 3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CAnimBitmap b;
    // Each case starts from a fresh CAnimBitmap, so nothing from an earlier text carries over.
    const BitmapDescription d = applyBitmapDescription(b, c.text);
    const Fields& want = c.want;
    const Fields got = fieldsOf(b, d);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.response, want.response);
    EXPECT_EQ(got.segmentCount, want.segmentCount);
    EXPECT_EQ(got.handleStart, want.handleStart);
    EXPECT_EQ(got.handleRange, want.handleRange);
    EXPECT_EQ(got.handleRect, want.handleRect);
    EXPECT_EQ(got.frameWidth, want.frameWidth);
    EXPECT_EQ(got.frameHeight, want.frameHeight);
    EXPECT_EQ(got.frameSizeGiven, want.frameSizeGiven);
    EXPECT_EQ(got.transparentPixel.has_value(), want.transparentPixel.has_value());
    // has_value was compared just above. The points are compared only when both exist, so a
    // mismatch is reported once and an empty optional is never dereferenced.
    if (got.transparentPixel && want.transparentPixel) {
      EXPECT_EQ(*got.transparentPixel, *want.transparentPixel);
    }
  }
}

// Each FONT_CATEGORY line starts a new font that collects the lines after it until the next
// category. Here four categories give four fonts.
TEST(SkinSettings, FontCategoriesTakeFacesSizesAndColours) {
  const std::string text =
      "; global settings\r\n"
      "font-size 30\r\n"  // before any category: nothing keeps it
      "FONT_CATEGORY Control_Label\r\n"
      "font-family \"No Such Face\", 'dejavu sans', Arial\r\n"
      "font-size 14\r\n"
      "font-color #0000FF ; red on screen\r\n"
      "FONT_CATEGORY tty\r\n"
      "font-family NoSuchFace AlsoMissing\r\n"
      "font-color 255\r\n"
      "FONT_CATEGORY 'panel group'\r\n"
      "font-family Arial\r\n"
      "font-color #FF0000\r\n"
      "font-size\r\n"
      "FONT_CATEGORY plain\r\n"
      "font-color #zz\r\n";
  std::vector<SkinFontInfo*> fonts;
  readSkinSettings(text, fonts);
  // readSkinSettings hands back raw pointers. Wrapping them at once deletes all of them even when
  // the assertion below ends the test early.
  std::vector<std::unique_ptr<SkinFontInfo>> own(fonts.begin(), fonts.end());
  ASSERT_EQ(own.size(), 4u);
  struct Want {
    const char* category;
    const char* face;
    int size;
    int colour;
  };
  // Category names are lowered and lose their quotes but keep inner spaces. font-family takes the
  // first face in its list that is found, in its found spelling ("dejavu sans" becomes "DejaVu
  // Sans"), and "Arial" when none is found. A missing size, or "font-size" with no number, gives
  // 12. A colour that does not parse, such as "#zz", gives 0x7070FF.
  const Want want[] = {{"control_label", "DejaVu Sans", 14, 0xFF},
                       {"tty", "Arial", 12, 255},
                       {"panel group", "Arial", 12, 0xFF0000},
                       {"plain", "Arial", 12, 0x7070FF}};
  for (std::size_t i = 0; i < own.size(); ++i) {
    SCOPED_TRACE(want[i].category);
    EXPECT_EQ(own[i]->category, want[i].category);
    EXPECT_EQ(own[i]->face, want[i].face);
    EXPECT_EQ(own[i]->size, want[i].size);
    EXPECT_EQ(own[i]->colour, want[i].colour);
  }
  // The hex digits are one number: "#0000FF" is COLORREF 0xFF, pure red on screen.
  EXPECT_EQ(platform::Colour::fromColorRef(static_cast<std::uint32_t>(own[0]->colour)),
            platform::Colour::rgb(255, 0, 0));
}

TEST(SkinSettings, ColourForms) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> colour;
  };
  // Hex after "#" and plain decimal digits are both read as one integer with no byte reordering,
  // so "#0000FF" and "255" give the same value. A lone "#", non-hex digits, colour names and empty
  // text give no colour.
  const Case cases[] = {{"#0000FF", 0xFF},     {"255", 255},           {"#FF0000", 0xFF0000},
                        {"#7070ff", 0x7070FF}, {"16777215", 0xFFFFFF}, {"#", std::nullopt},
                        {"#zz", std::nullopt}, {"red", std::nullopt},  {"", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseSkinColour(c.text), c.colour);
  }
}

// Names are judged as text alone, with "/" and "\" both treated as separators.
TEST(SkinNames, OnlyNamesInsideTheFolderAreUsed) {
  struct Case {
    const char* name;
    bool inside;
  };
  // A name is refused when it is empty, when any segment is "..", when it starts with either
  // slash, or when it has a drive letter with or without a slash. "sub/.." is refused even though
  // it ends at the folder itself. "..." and "..knob" are ordinary names.
  const Case cases[] = {{"knob_med", true},
                        {"knob_med.bmp", true},
                        {"sub/knob", true},
                        {"sub\\knob.bmp", true},
                        {"...", true},
                        {"..knob", true},
                        {"", false},
                        {"..", false},
                        {"../secret", false},
                        {"..\\secret", false},
                        {"sub/../../secret", false},
                        {"sub\\..\\..\\secret", false},
                        {"/etc/passwd", false},
                        {"\\share\\x", false},
                        {"C:\\skins\\knob", false},
                        {"c:knob", false},
                        {"sub/..", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isNameInsideFolder(c.name), c.inside);
  }
}

TEST(SkinNames, FilesAreFoundIgnoringCaseAndWindowsSlashes) {
  SkinFolder folder;
  // folder.text returns the path as spelled on disk, so the lookups below must return exactly that
  // spelling.
  const std::string knob = folder.text("Metal/Knobs/Knob_Med.BMP", "x");
  // Backslashes count as separators and case is ignored in every folder and file name. A missing
  // file or a missing folder gives nullopt.
  EXPECT_EQ(findSkinFile(folder.root(), "metal\\knobs\\knob_med.bmp"), knob);
  EXPECT_EQ(findSkinFile(folder.root(), "Metal/Knobs/Knob_Med.BMP"), knob);
  EXPECT_EQ(findSkinFile(folder.root(), "metal/knobs/knob_big.bmp"), std::nullopt);
  EXPECT_EQ(findSkinFile(folder.root(), "plastic/knobs/knob_med.bmp"), std::nullopt);
  // findFileIgnoringCase takes a full path and matches case only. A different extension names a
  // different file.
  EXPECT_EQ(findFileIgnoringCase(folder.root() + "Metal/Knobs/KNOB_MED.bmp"), knob);
  EXPECT_EQ(findFileIgnoringCase(folder.root() + "Metal/Knobs/knob_med.txt"), std::nullopt);
}

}  // namespace
}  // namespace px
