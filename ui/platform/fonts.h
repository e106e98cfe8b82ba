// Fonts by Windows face name, size in pixels and weight, drawn through Cairo and fontconfig. The Windows
// faces that patches name are mapped to installed metric-compatible faces (Liberation, DejaVu).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform/geometry.h"

typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace px::platform {

struct Font {
  std::string face = "Arial";  // as a patch or skin names it
  int size = 12;               // character (em) height in pixels, as a Windows font of height -size
  int weight = 400;            // 400 normal, 700 bold
  bool italic = false;
  friend bool operator==(const Font&, const Font&) = default;
};

struct FontMetrics {
  int ascent = 0;
  int descent = 0;
  int height = 0;             // ascent + descent: the height of a text line
  int averageCharWidth = 0;   // advance of "x" (a rough Windows tmAveCharWidth)
};

// The installed family that draws a face (a Windows name is mapped; an installed family is used as it is;
// anything else falls back to a sans-serif face).
std::string resolveFontFamily(std::string_view face);
// The installed family whose name equals the name ignoring case, spelled as fontconfig spells it; Windows
// faces that we map count as installed under their own name. Nothing when unknown.
std::optional<std::string> installedFontFamily(std::string_view name);

// A Cairo scaled font for the font, from a shared cache; the caller releases it (cairo_scaled_font_destroy).
cairo_scaled_font_t* acquireScaledFont(const Font& font);
FontMetrics fontMetrics(const Font& font);
// Extent of a Windows-1252 text on one line: advance width by line height.
Size measureText(const Font& font, std::string_view text);
// Breaks a Windows-1252 text into lines no wider than maxWidth (at spaces; a word that is too long is cut
// between characters). Line feeds always break.
std::vector<std::string> wrapText(const Font& font, std::string_view text, int maxWidth);

}  // namespace px::platform
