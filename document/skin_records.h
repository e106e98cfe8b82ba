// Records of skins carried in a patch: SkinInfo (a named skin with bitmaps and fonts), SkinFontInfo,
// CSkinBitmap (pixels as 32-bit entries: colour << 8 | transparency) and CAnimBitmap (a control
// graphic with its frame layout). The skin collection and drawing build on these classes.
#pragma once
#include <string>
#include <vector>

#include "document/archive.h"

namespace px {

class SkinFontInfo : public PersistentObject {
  PX_DECLARE_SERIAL(SkinFontInfo)
 public:
  void serialize(PatchArchive& ar) override;
  std::string category, face;
  std::int32_t size = 0, colour = 0;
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
};

// The skins of a patch stream: int32 count, then that many SkinInfo records without reference tags.
// Objects read are noted with the archive; the caller owns the list.
void ioSkinList(PatchArchive& ar, std::vector<SkinInfo*>& skins);

}  // namespace px
