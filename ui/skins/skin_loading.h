// Loading one skin bitmap file with its description text and its mask or transparent colour.
#pragma once
#include <string>

namespace px {

class CAnimBitmap;

// Loads the BMP file at path (which exists) into the bitmap, for a display of that depth: the
// description text beside it (same path ending in "txt") sets the control fields, a file ending in
// "_mask.bmp" beside it or a "transparent_pixel" gives the transparency, and the frames follow from
// "frame_size". False when the file cannot be read (reported).
bool loadSkinBitmapFile(CAnimBitmap& bitmap, const std::string& path, int displayBitsPerPixel);

}  // namespace px
