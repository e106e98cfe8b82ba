// Records of skins carried in a patch: SkinInfo (a named skin with bitmaps and fonts), SkinFontInfo,
// CSkinBitmap (pixels as 32-bit entries: colour << 8 | transparency) and CAnimBitmap (a control
// graphic with its frame layout). The skin collection and drawing build on these classes: the
// operations declared below beside the records are defined with the collection in ui/skins/, and
// nothing in document/ calls them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "document/archive.h"

namespace px {

namespace platform {
class Canvas;
struct Font;
struct Size;
}  // namespace platform
class SkinCollection;

class SkinFontInfo : public PersistentObject {
  PX_DECLARE_SERIAL(SkinFontInfo)
 public:
  void serialize(PatchArchive& ar) override;
  std::string category, face;
  std::int32_t size = 0, colour = 0;

  // Average character width and height of its font: the mean of the extents of "8" and "M".
  platform::Size getCharSize() const;
};

class CSkinBitmap : public PersistentObject {
  PX_DECLARE_SERIAL(CSkinBitmap)
 public:
  void serialize(PatchArchive& ar) override;
  std::int32_t height = 0, width = 0;
  std::int32_t mode = 0;
  std::string name;
  bool hasTransparency = false;
  std::vector<std::uint32_t> pixels;  // width * height entries, rows top to bottom

  // Not stored. Without a transparency array the entries are the bitmap itself (colours, transparency
  // byte unused); mask then marks its transparent pixels (one byte a pixel, non-zero: transparent;
  // empty: all opaque). grey holds the brightness of each pixel of a bitmap loaded for tinting.
  std::vector<std::uint8_t> mask;
  std::vector<std::uint8_t> grey;

  // Draws the part (sourceX, sourceY, width, height) with its top-left corner at (x, y), cut to the
  // canvas's clip and to the bitmap.
  void draw(platform::Canvas& dc, int x, int y, int width, int height, int sourceX, int sourceY);
  // The same in the tint colour (a COLORREF): white parts take the colour, black parts stay transparent.
  void drawTinted(platform::Canvas& dc, int x, int y, int width, int height, int sourceX, int sourceY,
                  std::uint32_t colour);
};

class CAnimBitmap : public CSkinBitmap {
  PX_DECLARE_SERIAL(CAnimBitmap)
 public:
  void serialize(PatchArchive& ar) override;
  std::int32_t segmentCount = 5, response = 0, handleRange = 50, handleStart = 0;
  std::int32_t handleRect[4] = {0, 0, 10, 10};
  std::int32_t frameWidth = 10, frameHeight = 10;
  std::int32_t lastFrame = -1, kind = 1;
};

class SkinInfo : public PersistentObject {
  PX_DECLARE_SERIAL(SkinInfo)
 public:
  ~SkinInfo() override;
  void serialize(PatchArchive& ar) override;
  void abandonLinks() override;
  void listLinks(std::vector<const PersistentObject*>& owned,
                 std::vector<const PersistentObject*>& referenced) const override;
  std::string name;
  std::int32_t index = 0;
  std::vector<CAnimBitmap*> bitmaps;  // owned
  std::vector<SkinFontInfo*> fonts;   // owned
  SkinCollection* collection = nullptr;  // the collection it belongs to (not stored)

  // The bitmap of that exact name: held already, else loaded from this skin's folder, else from the
  // folder of the skin "default"; null (with a message) when neither has it. mode: 0 normal,
  // 1 panel background, 2 grey levels for tinting.
  CAnimBitmap* getBitmap(const std::string& name, int mode = 0);
  // The font category of exactly that name, else a shared default ("System", 12, white).
  const SkinFontInfo& getFontInfo(const std::string& category) const;
  // The font of a category (through the collection's font cache).
  platform::Font getFont(const std::string& category) const;
};

// The skins of a patch stream: int32 count, then that many SkinInfo records without reference tags.
// Objects read are noted with the archive; the caller owns the list.
void ioSkinList(PatchArchive& ar, std::vector<SkinInfo*>& skins);

}  // namespace px
