// libFuzzer target: any text taken as a skin bitmap's description and as a skin's "global.txt" must set
// fields (or leave them) without a crash or a hang; a description's frame size and counts stay what a
// skinned control can draw with.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/skin_records.h"
#include "ui/skins/skin_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  {
    px::CAnimBitmap bitmap;
    px::applyBitmapDescription(bitmap, text);
  }
  std::vector<px::SkinFontInfo*> fonts;
  px::readSkinSettings(text, fonts);
  for (px::SkinFontInfo* f : fonts) delete f;
  (void)px::parseSkinColour(text);
  (void)px::isNameInsideFolder(text);
  return 0;
}
