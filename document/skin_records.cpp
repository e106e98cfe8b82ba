/*
 * Reads and writes the skin records: font entries, bitmaps and their animation layout, skins
 * owning lists of both, and a patch's list of skins. Bitmap sizes are checked against the pixel
 * count before pixels are read.
 */
#include "document/skin_records.h"

#include <algorithm>

#include "base/message_sink.h"

namespace px {

PX_IMPLEMENT_SERIAL(SkinInfo, PersistentObject, 1, false)
PX_IMPLEMENT_SERIAL(SkinFontInfo, PersistentObject, 1, false)
PX_IMPLEMENT_SERIAL(CSkinBitmap, PersistentObject, 1, false)
PX_IMPLEMENT_SERIAL(CAnimBitmap, CSkinBitmap, 1, false)

void SkinFontInfo::serialize(PatchArchive& ar) {
  ar.io(category);
  ar.io(face);
  ar.io(size);
  ar.io(colour);
}

void CSkinBitmap::serialize(PatchArchive& ar) {
  ar.io(height);
  ar.io(width);
  ar.io(name);
  std::int32_t count = static_cast<std::int32_t>(pixels.size());
  ar.io(count);
  ar.ioBool32(hasTransparency);
  if (ar.isLoading()) {
    // The product is taken in 64 bits, so sizes such as 70000 by 70000 cannot wrap around to a
    // matching count.
    if (height < 0 || width < 0 || static_cast<std::int64_t>(width) * height != count)
      ar.fail(FormatText("bitmap of %d x %d with %d pixels", width, height, count));
    pixels.resize(ar.checkedCount(count, 4, "pixel"));
  }
  for (std::uint32_t& p : pixels) {
    // Pixels pass through a signed int32 for the archive and back; the casts keep all 32 bits.
    std::int32_t x = static_cast<std::int32_t>(p);
    ar.io(x);
    p = static_cast<std::uint32_t>(x);
  }
}

void CAnimBitmap::serialize(PatchArchive& ar) {
  CSkinBitmap::serialize(ar);
  ar.io(segmentCount);
  ar.io(response);
  ar.io(handleRange);
  ar.io(handleStart);
  for (std::int32_t& v : handleRect) ar.io(v);
  ar.io(frameWidth);
  ar.io(frameHeight);
  ar.io(lastFrame);
  ar.io(kind);
}

SkinInfo::~SkinInfo() {
  for (auto* b : bitmaps) delete b;
  for (auto* f : fonts) delete f;
}

void SkinInfo::abandonLinks() {
  // Clears without deleting, so the destructor then frees nothing.
  bitmaps.clear();
  fonts.clear();
}

void SkinInfo::listLinks(std::vector<const PersistentObject*>& owned, std::vector<const PersistentObject*>&) const {
  owned.insert(owned.end(), bitmaps.begin(), bitmaps.end());
  owned.insert(owned.end(), fonts.begin(), fonts.end());
}

void SkinInfo::serialize(PatchArchive& ar) {
  ar.io(name);
  ar.ioObjectList(bitmaps);
  ar.ioObjectList(fonts);
  if (ar.isLoading()) {
    // Null entries read back are removed, so both lists hold only objects.
    std::erase(bitmaps, nullptr);
    std::erase(fonts, nullptr);
  }
}

void ioSkinList(PatchArchive& ar, std::vector<SkinInfo*>& skins) {
  if (ar.isStoring()) {
    ar.writeInt(static_cast<std::int32_t>(skins.size()));
    for (SkinInfo* s : skins) s->serialize(ar);
    return;
  }
  const std::uint32_t n = ar.checkedCount(ar.readInt(), 5, "skin");
  for (std::uint32_t i = 0; i < n; ++i) {
    auto* s = new SkinInfo();
    // Each skin is noted with the archive before its own fields are read, and belongs to the
    // caller's list.
    ar.noteCreated(s);
    skins.push_back(s);
    s->serialize(ar);
  }
}

}  // namespace px
