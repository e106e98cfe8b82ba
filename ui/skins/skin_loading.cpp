// Skin bitmaps from disk: the BMP file, its description text, its mask file or transparent colour, and
// the forms the pixels take for drawing.
#include "ui/skins/skin_loading.h"

#include <cctype>
#include <memory>

#include "base/message_sink.h"
#include "document/registry.h"
#include "formats/bmp.h"
#include "ui/skins/skin_collection.h"
#include "ui/skins/skin_files.h"
#include "ui/skins/skin_pixels.h"

namespace px {
namespace {

using namespace skinpixels;

// Compares bytes after std::tolower, so only single-byte letters fold; strings of different
// lengths are never equal.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Opaque entries of a decoded image (a file's alpha is not used: skins say transparency with masks).
std::vector<std::uint32_t> entriesOf(const formats::BmpImage& im) {
  // One entry per pixel, read from four rgba bytes each; the fourth byte is skipped, so every
  // entry has t = 0.
  std::vector<std::uint32_t> e(static_cast<std::size_t>(im.width) * im.height);
  for (std::size_t i = 0; i < e.size(); ++i) {
    const std::uint8_t* p = &im.rgba[i * 4];
    e[i] = entry(p[0], p[1], p[2]);
  }
  return e;
}

void setSize(CSkinBitmap& b, const formats::BmpImage& im) {
  b.width = static_cast<std::int32_t>(im.width);
  b.height = static_cast<std::int32_t>(im.height);
}

// The file exists (a missing one is never tried); one that cannot be read is reported.
bool loadPlain(CSkinBitmap& b, const std::string& path) {
  auto im = formats::readBmpFile(path);
  if (!im) {
    ShowUserMessage(im.error(), MessageKind::Error);
    return false;
  }
  setSize(b, im.value());
  b.pixels = entriesOf(im.value());
  // These fields may hold data from an earlier load of the same bitmap; a plain file keeps none of
  // them.
  b.hasTransparency = false;
  b.mask.clear();
  b.grey.clear();
  return true;
}

// Both files are read before the bitmap is touched, so a failure at either returns false with the
// bitmap as it was.
bool loadWithMask(CSkinBitmap& b, const std::string& path, const std::optional<std::string>& maskPath, int bits) {
  std::optional<formats::BmpImage> mask;
  if (maskPath) {
    auto m = formats::readBmpFile(*maskPath);
    if (!m) {
      ShowUserMessage(m.error(), MessageKind::Error);
      return false;
    }
    mask = std::move(m.value());
  }
  auto im = formats::readBmpFile(path);
  if (!im) {
    ShowUserMessage(im.error(), MessageKind::Error);
    return false;
  }
  // A mask only has to cover the bitmap: a larger one is read at its top-left, a smaller one is
  // dropped and the bitmap loads as if it had none.
  if (mask && (mask->width < im->width || mask->height < im->height)) {
    ShowUserMessage(FormatText("The mask %s (%u x %u) is smaller than its bitmap (%u x %u); the bitmap is drawn "
                               "without it.",
                               maskPath->c_str(), mask->width, mask->height, im->width, im->height),
                    MessageKind::Warning);
    mask.reset();
  }
  setSize(b, im.value());
  b.mask.clear();
  b.grey.clear();
  b.hasTransparency = false;
  const std::size_t n = static_cast<std::size_t>(im->width) * im->height;
  // Mode 2 keeps grey levels alone and returns before the mask is used: red 200, green 100, blue
  // 60 give 120.
  if (b.mode == 2) {
    b.pixels.clear();
    b.grey.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = &im->rgba[i * 4];
      b.grey[i] = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
    }
    return true;
  }
  b.pixels = entriesOf(im.value());
  // The red channel of the mask file, pixel by pixel (a larger mask is read at its top-left).
  auto maskRed = [&](std::size_t i) {
    // Bitmap index to mask index: with a bitmap 4 wide and a mask 6 wide, i = 5 is (1, 1) and
    // reads mask pixel 7.
    const std::size_t x = i % im->width, y = i / im->width;
    return static_cast<int>(mask->rgba[(y * mask->width + x) * 4]);
  };
  // On a palette display the colours are dithered first; a mask red of 110 or more then makes the
  // pixel transparent and black.
  if (bits <= 8) {
    ditherToHalftone(b.pixels, b.width, b.height);
    if (mask) {
      b.mask.assign(n, 0);
      for (std::size_t i = 0; i < n; ++i) {
        if (maskRed(i) < 110) continue;
        b.mask[i] = 1;
        b.pixels[i] = 0;
      }
    }
    return true;
  }
  if (mask) {
    for (std::size_t i = 0; i < n; ++i) {
      const int t = maskRed(i);
      const std::uint32_t e = b.pixels[i];
      // Above 8 bits the mask red is the transparency t and each channel is scaled by (256 - t) /
      // 256: red 200 with t = 128 gives 100, and t = 0 leaves it unchanged.
      b.pixels[i] = entry(red(e) * (256 - t) / 256, green(e) * (256 - t) / 256, blue(e) * (256 - t) / 256, t);
    }
    b.hasTransparency = true;
  }
  return true;
}

// Every pixel of exactly the colour at p becomes transparent (and black).
void maskColourAt(CSkinBitmap& b, platform::Point p, const std::string& path) {
  if (p.x < 0 || p.y < 0 || p.x >= b.width || p.y >= b.height) {
    ShowUserMessage(FormatText("The transparent pixel (%d, %d) named in the description of %s lies outside its "
                               "%d x %d bitmap; it is not used.",
                               p.x, p.y, path.c_str(), b.width, b.height),
                    MessageKind::Warning);
    return;
  }
  const std::size_t n = static_cast<std::size_t>(b.width) * b.height;
  if (b.pixels.size() != n) return;  // grey levels only: no colours to key
  // The key drops the transparency byte, so only colour is compared; at 8 bits or fewer it is the
  // colour after dithering.
  const std::uint32_t key = b.pixels[static_cast<std::size_t>(p.y) * b.width + p.x] >> 8;
  b.mask.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if ((b.pixels[i] >> 8) != key) continue;
    b.mask[i] = 1;
    b.pixels[i] = 0;
  }
}

}  // namespace

bool loadSkinBitmapFile(CAnimBitmap& b, const std::string& path, int displayBitsPerPixel) {
  BitmapDescription d;
  // knob_med.bmp gives knob_med.txt, since the last three characters are replaced. The description
  // is applied before the pixels load, so its transparent pixel and frame size steer what follows.
  if (path.size() >= 3)
    if (auto desc = findFileIgnoringCase(path.substr(0, path.size() - 3) + "txt"))
      if (auto text = readTextFile(*desc)) d = applyBitmapDescription(b, *text);

  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // Only a dot after the last "/" starts an extension: "a.b/knob" is kept whole and its mask is
  // looked up as "a.b/knob_mask.bmp".
  const std::string stem =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot);
  const std::optional<std::string> maskPath = findFileIgnoringCase(stem + "_mask.bmp");

  // A mask file or a transparent pixel takes the masked path, dithering included; otherwise the
  // pixels load as they are, even on a palette display.
  if (maskPath || d.transparentPixel) {
    if (!loadWithMask(b, path, maskPath, displayBitsPerPixel)) return false;
  } else if (!loadPlain(b, path)) {
    return false;
  }
  // The colour key applies only when no mask gave transparency, for instance when the mask file
  // was too small and dropped.
  if (d.transparentPixel && !b.hasTransparency && b.mask.empty()) maskColourAt(b, *d.transparentPixel, path);

  if (d.frameSizeGiven && (b.frameWidth <= 0 || b.frameHeight <= 0)) {
    ShowUserMessage(FormatText("The frame size %d x %d in the description of %s is not usable; the whole bitmap is "
                               "taken as one frame.",
                               b.frameWidth, b.frameHeight, path.c_str()),
                    MessageKind::Warning);
    d.frameSizeGiven = false;
  }
  if (d.frameSizeGiven) {
    // Frames are stacked down the bitmap: height 640 with frame height 64 gives frames 0 to 9.
    b.lastFrame = b.height / b.frameHeight - 1;
  } else {
    b.frameWidth = b.width;
    b.frameHeight = b.height;
    b.lastFrame = 0;
  }
  return true;
}

CAnimBitmap* SkinInfo::getBitmap(const std::string& bitmapName, int mode) {
  // Bitmaps already loaded are matched by exact name, before the name is checked.
  for (CAnimBitmap* b : bitmaps)
    if (b && b->name == bitmapName) return b;

  SkinCollection* owner = collection ? collection : SkinCollection::instance();
  const std::string skinsFolder = owner ? owner->skinsFolder : std::string();
  const int bits = owner ? owner->displayBitsPerPixel : 32;

  if (!isNameInsideFolder(bitmapName)) {
    ShowUserMessage(
        FormatText("The skin bitmap name \"%s\" leads outside the skins folder; it is not loaded.", bitmapName.c_str()),
        MessageKind::Warning);
    return nullptr;
  }
  std::string fileName = bitmapName;
  // An extension is added only when the file-name part has none: "knob" becomes "knob.bmp",
  // "knob.png" stays.
  if (FileNameOfPath(fileName).find('.') == std::string::npos) fileName += ".bmp";

  std::string lastPath;
  // This skin is tried first, then "default" unless this skin is already named so in any case.
  std::vector<std::string> tries{name};
  if (!equalIgnoringCase(name, "default")) tries.push_back("default");
  for (const std::string& skin : tries) {
    const std::optional<std::string> folder = SkinCollection::relativeFolderOfSkin(skin);
    if (!folder) {
      ShowUserMessage(
          FormatText("The skin name \"%s\" leads outside the skins folder; its files are not read.", skin.c_str()),
          MessageKind::Warning);
      continue;
    }
    // lastPath names the last path tried, for the message below; it stays empty when every skin
    // name was refused.
    lastPath = skinsFolder + *folder + fileName;
    const std::optional<std::string> path = findSkinFile(skinsFolder, *folder + fileName);
    if (!path) continue;
    auto b = std::make_unique<CAnimBitmap>();
    b->name = bitmapName;
    b->mode = mode;
    // A file that exists but fails to load lets the next skin be tried; the unique_ptr frees this
    // bitmap.
    if (!loadSkinBitmapFile(*b, *path, bits)) continue;
    // The list keeps the loaded bitmap, so a later request by the same name returns it without
    // reading the file.
    bitmaps.push_back(b.get());
    return b.release();
  }
  ShowUserMessage(
      FormatText("Error Loading Standard Skin.  You may need to check this file exists: %s", lastPath.c_str()),
      MessageKind::Warning);
  return nullptr;
}

}  // namespace px
