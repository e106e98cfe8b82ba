/*
 * Builds a widget palette from a skin font category: the category's text colour picks a dark or a
 * light set of field, border, face and accent colours. The drawing helpers then paint fields,
 * button faces and arrows from that palette.
 */
#include "ui/widgets/widget_look.h"

#include <algorithm>

#include "document/skin_records.h"
#include "ui/skins/skin_collection.h"
#include "ui/skins/skin_text.h"

namespace px {

namespace {
// A weighted average of the channels, 0 to 255: white gives 255, pure red (255, 0, 0) gives 76.
int luminance(platform::Colour c) { return (c.r * 299 + c.g * 587 + c.b * 114) / 1000; }

platform::Colour mix(platform::Colour a, platform::Colour b, int percentOfB) {
  // percentOfB 0 returns a and 100 returns b; with 50, channels 100 and 200 give 150.
  auto ch = [&](int x, int y) { return (x * (100 - percentOfB) + y * percentOfB) / 100; };
  return platform::Colour::rgb(ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b));
}

// A text counts as light from this luminance on: it then sits on a dark field.
constexpr int kLightText = 128;
}  // namespace

WidgetLook widgetLook(SkinInfo* skin, const std::string& category) {
  WidgetLook k;
  const SkinFontInfo& info = categoryInfo(skin, category);
  k.font = categoryFont(skin, category);
  k.charSize = info.getCharSize();
  k.text = platform::Colour::fromColorRef(static_cast<std::uint32_t>(info.colour));
  // White text (luminance 255) takes the dark set; black text (0) takes the white-field set.
  if (luminance(k.text) >= kLightText) {
    k.field = platform::Colour::rgb(22, 24, 28);
    k.border = platform::Colour::rgb(70, 76, 86);
    k.face = platform::Colour::rgb(52, 57, 65);
    k.faceLight = platform::Colour::rgb(68, 74, 84);
    k.pressedFace = platform::Colour::rgb(34, 37, 43);
    k.accent = platform::Colour::rgb(64, 190, 200);
    k.accentText = platform::Colour::rgb(10, 20, 24);
  } else {
    k.field = platform::Colour::rgb(255, 255, 255);
    k.border = platform::Colour::rgb(122, 122, 122);
    k.face = platform::Colour::rgb(225, 225, 225);
    k.faceLight = platform::Colour::rgb(245, 245, 245);
    k.pressedFace = platform::Colour::rgb(200, 200, 200);
    k.accent = platform::Colour::rgb(0, 120, 215);
    k.accentText = platform::Colour::rgb(255, 255, 255);
  }
  // Disabled text sits 55 percent of the way from the text colour to the field, so it fades
  // towards the background in either set.
  k.disabledText = mix(k.text, k.field, 55);
  return k;
}

void drawField(platform::Canvas& dc, const platform::Rect& r, const WidgetLook& look, bool focused) {
  if (r.isEmpty()) return;
  dc.fillRect(r, look.field);
  dc.frameRect(r, focused ? look.accent : look.border);
}

void drawButtonFace(platform::Canvas& dc, const platform::Rect& r, const WidgetLook& look, bool pressed,
                    bool focused) {
  if (r.isEmpty()) return;
  if (pressed) {
    dc.fillRect(r, look.pressedFace);
  } else {
    // A soft top-to-bottom shade.
    const int h = std::max(1, r.height());
    for (int y = r.top; y < r.bottom; ++y)
      dc.fillRect({r.left, y, r.right, y + 1}, mix(look.faceLight, look.face, (y - r.top) * 100 / h));
  }
  dc.frameRect(r, focused ? look.accent : look.border);
}

void drawArrow(platform::Canvas& dc, const platform::Rect& r, platform::Colour c, ArrowDirection d) {
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // The size is a quarter of the shorter side, at least 2: a 16 by 16 rectangle gives s = 4, so an
  // up arrow's base spans from cx - 4 to cx + 5 at cy + 2 with its tip at cy - 3.
  const int s = std::max(2, std::min(r.width(), r.height()) / 4);
  platform::Point pts[3];
  switch (d) {
    case ArrowDirection::Up: pts[0] = {cx - s, cy + s / 2}; pts[1] = {cx + s + 1, cy + s / 2}; pts[2] = {cx, cy - s / 2 - 1}; break;
    case ArrowDirection::Down: pts[0] = {cx - s, cy - s / 2}; pts[1] = {cx + s + 1, cy - s / 2}; pts[2] = {cx, cy + s / 2 + 1}; break;
    case ArrowDirection::Left: pts[0] = {cx + s / 2, cy - s}; pts[1] = {cx + s / 2, cy + s + 1}; pts[2] = {cx - s / 2 - 1, cy}; break;
    case ArrowDirection::Right: pts[0] = {cx - s / 2, cy - s}; pts[1] = {cx - s / 2, cy + s + 1}; pts[2] = {cx + s / 2 + 1, cy}; break;
  }
  dc.polygon(pts, c, nullptr, true);
}

}  // namespace px
