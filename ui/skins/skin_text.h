// Text in a skin's font categories: selectTextStyle gives the category's font and colour with an
// alignment and a transparent background, bound to a canvas. Our canvas keeps no selected font, so
// there is nothing to put back afterwards: the style simply goes out of scope.
#pragma once
#include <string>
#include <string_view>

#include "ui/platform/canvas.h"

namespace px {

class SkinInfo;

class SkinTextStyle {
 public:
  SkinTextStyle(platform::Canvas& dc, platform::Font font, platform::Colour colour, unsigned align)
      : font(std::move(font)), colour(colour), align(align), dc_(dc) {}

  // The text in the box, placed by the alignment (platform::kText* bits).
  void drawText(std::string_view text, const platform::Rect& box) { dc_.drawText(text, box, font, colour, align); }
  // One line with its top-left corner at p.
  void textOut(platform::Point p, std::string_view text) { dc_.textOut(p, text, font, colour); }
  platform::Size measure(std::string_view text) const { return platform::measureText(font, text); }

  platform::Font font;
  platform::Colour colour;
  unsigned align;

 private:
  platform::Canvas& dc_;
};

class SkinFontInfo;

// A font category of the skin, or the default category ("System", 12 pixels, white) without a skin.
const SkinFontInfo& categoryInfo(SkinInfo* skin, const std::string& category);
platform::Font categoryFont(SkinInfo* skin, const std::string& category);

// The style of a font category of the skin (a null skin, or a category it lacks, gives the default
// category: "System", 12 pixels, white).
SkinTextStyle selectTextStyle(SkinInfo* skin, platform::Canvas& dc, const std::string& category, unsigned align);

}  // namespace px
