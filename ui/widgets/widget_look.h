// The look our own widgets share: the font and text colour of a skin category, and field, border and
// accent colours that suit it (a light text gets a dark field, as on a dark instrument panel; a dark text
// a white one). Drawing helpers for the frames and arrows of the widgets.
#pragma once
#include <string>

#include "ui/platform/canvas.h"

namespace px {

class SkinInfo;

struct WidgetLook {
  platform::Font font;
  platform::Colour text;
  platform::Colour field;        // behind the text
  platform::Colour border;
  platform::Colour face;         // buttons
  platform::Colour faceLight;    // buttons: the top of their gradient
  platform::Colour pressedFace;
  platform::Colour accent;       // selections, focus rings, thumbs
  platform::Colour accentText;   // text on the accent
  platform::Colour disabledText;
  platform::Size charSize;       // average character width and height of the font
};

// The look for a skin's font category (no skin: the default category).
WidgetLook widgetLook(SkinInfo* skin, const std::string& category);

// A framed field (edit boxes, lists): border and fill; the focus shows as an accent border.
void drawField(platform::Canvas& dc, const platform::Rect& r, const WidgetLook& look, bool focused);
// A push button face, raised or pressed, with a focus ring when focused.
void drawButtonFace(platform::Canvas& dc, const platform::Rect& r, const WidgetLook& look, bool pressed, bool focused);
// A small filled triangle pointing up, down, left or right, centred in the rectangle.
enum class ArrowDirection { Up, Down, Left, Right };
void drawArrow(platform::Canvas& dc, const platform::Rect& r, platform::Colour c, ArrowDirection direction);

}  // namespace px
