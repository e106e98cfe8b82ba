/*
 * Maps each SysColour to a fixed RGB value, so panels draw the same on any desktop colour scheme.
 */
#include "ui/platform/geometry.h"

namespace px::platform {

Colour sysColour(SysColour which) {
  switch (which) {
    case SysColour::ButtonFace: return Colour::rgb(240, 240, 240);
    case SysColour::ButtonShadow: return Colour::rgb(160, 160, 160);
    case SysColour::ButtonHighlight: return Colour::rgb(255, 255, 255);
    case SysColour::DarkShadow: return Colour::rgb(105, 105, 105);
    case SysColour::Window: return Colour::rgb(255, 255, 255);
    case SysColour::WindowText: return Colour::rgb(0, 0, 0);
    case SysColour::Highlight: return Colour::rgb(51, 153, 255);
    case SysColour::HighlightText: return Colour::rgb(255, 255, 255);
    case SysColour::GrayText: return Colour::rgb(109, 109, 109);
    case SysColour::InfoBackground: return Colour::rgb(255, 255, 225);
    case SysColour::InfoText: return Colour::rgb(0, 0, 0);
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer; it yields
  // opaque black.
  return Colour::rgb(0, 0, 0);
}

}  // namespace px::platform
