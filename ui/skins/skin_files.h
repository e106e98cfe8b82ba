// The files of a skin folder: bitmap description texts (knob_med.txt beside knob_med.bmp), the skin
// settings file "global.txt", and the rules that keep names from a patch inside the skins folder.
// Skin files come from Windows: names may use "\" and any case, lines may end in CR LF.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform/geometry.h"

namespace px {

class CAnimBitmap;
class SkinFontInfo;

// What a description text said beyond the fields it sets directly on the bitmap.
struct BitmapDescription {
  bool frameSizeGiven = false;
  std::optional<platform::Point> transparentPixel;
};

// Applies the lines of a bitmap description text to the bitmap's control fields.
BitmapDescription applyBitmapDescription(CAnimBitmap& bitmap, std::string_view text);

// Reads the font categories of a "global.txt" text into fonts (new SkinFontInfo objects appended; the
// caller owns them).
void readSkinSettings(std::string_view text, std::vector<SkinFontInfo*>& fonts);

// A colour of "font-color": "#" and hex digits read as one number, or a decimal number.
std::optional<std::int32_t> parseSkinColour(std::string_view token);

// True when a name taken from a patch or a skin file stays inside the folder it is looked up in:
// not empty, not absolute ("/", "\", a drive letter or any ":"), and no ".." part (either slash).
bool isNameInsideFolder(std::string_view name);

// The existing file or folder folder + relative, the parts of relative matched ignoring case as
// Windows would ("\" divides folders too). folder is taken as it is ("" is the current folder).
std::optional<std::string> findSkinFile(const std::string& folder, const std::string& relative);

// The existing file of that path, its file name matched ignoring case in its (existing) folder.
std::optional<std::string> findFileIgnoringCase(const std::string& path);

// The whole text of a file, or nothing when it cannot be read.
std::optional<std::string> readTextFile(const std::string& path);

}  // namespace px
