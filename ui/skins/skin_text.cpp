/*
 * Resolves a font category to its font info, font or text style, from the given skin or, for a
 * null skin, from a default-constructed SkinInfo. Colours are stored as integers in COLORREF order
 * and converted to platform colours when a style is built.
 */
#include "ui/skins/skin_text.h"

#include "document/skin_records.h"
#include "ui/skins/skin_collection.h"

namespace px {

const SkinFontInfo& categoryInfo(SkinInfo* skin, const std::string& category) {
  // Static, because the returned reference has to outlive the call.
  static const SkinInfo kNoSkin;
  return (skin ? skin : &kNoSkin)->getFontInfo(category);
}

platform::Font categoryFont(SkinInfo* skin, const std::string& category) {
  if (skin) return skin->getFont(category);
  const SkinFontInfo& info = categoryInfo(nullptr, category);
  return makeSkinFont(info.face, info.size);
}

SkinTextStyle selectTextStyle(SkinInfo* skin, platform::Canvas& dc, const std::string& category, unsigned align) {
  if (skin) {
    const SkinFontInfo& info = skin->getFontInfo(category);
    return SkinTextStyle(dc, skin->getFont(category),
                         platform::Colour::fromColorRef(static_cast<std::uint32_t>(info.colour)), align);
  }
  const SkinInfo none;
  const SkinFontInfo& info = none.getFontInfo(category);
  return SkinTextStyle(dc, makeSkinFont(info.face, info.size),
                       platform::Colour::fromColorRef(static_cast<std::uint32_t>(info.colour)), align);
}

}  // namespace px
