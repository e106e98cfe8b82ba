// Fixtures for the skin tests: a skins folder on disk with bitmaps and texts, the process collection
// held for one test, captured user messages, and skin bitmaps built in code.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "base/message_sink.h"
#include "document/skin_records.h"
#include "support/plugin_files.h"
#include "ui/platform/image.h"
#include "ui/skins/skin_collection.h"

namespace px::skinstest {

using platform::Colour;
using PixelFn = std::function<Colour(int x, int y)>;

// Captures user messages while it lives.
class Messages {
 public:
  Messages();
  ~Messages();
  // True when some message contains the text.
  bool contains(const std::string& part) const;
  int count(const std::string& part) const;
  std::string all() const;
  std::vector<std::string> texts;

 private:
  MessageSink previous_;
};

// A skins folder in a fresh temporary folder.
class SkinFolder {
 public:
  // With a slash at the end.
  std::string root() const { return tmp_.path() + "/"; }
  // A 24-bit BMP file at the relative path (folders made as needed); returns its full path.
  std::string bmp(const std::string& relative, int width, int height, const PixelFn& pixel);
  std::string text(const std::string& relative, const std::string& content);
  std::string bytes(const std::string& relative, const std::vector<std::uint8_t>& content);

 private:
  pxtest::TempFolder tmp_;
};

// Holds the process collection for one test (it must not exist before), pointed at the folder.
class HeldSkins {
 public:
  explicit HeldSkins(const std::string& skinsFolder = {});
  ~HeldSkins();
  SkinCollection& operator*() { return *skins_; }
  SkinCollection* operator->() { return skins_; }

 private:
  SkinCollection* skins_;
};

// A control bitmap made in code: opaque entries from the pixel function (hasTransparency false), or with
// transparency t(x, y) and the colour stored already scaled, as a patch carries them.
CAnimBitmap* makeBitmap(const std::string& name, int width, int height, const PixelFn& pixel);
CAnimBitmap* makeTransparentBitmap(const std::string& name, int width, int height, const PixelFn& pixel,
                                   const std::function<int(int x, int y)>& transparency);

// A pixel function that differs in every channel from pixel to pixel.
Colour colourful(int x, int y);
// A patterned background, so that blending shows in every channel.
platform::Image patternImage(int width, int height);
// Straight RGB of a pixel of an opaque image.
Colour at(const platform::Image& img, int x, int y);

}  // namespace px::skinstest
