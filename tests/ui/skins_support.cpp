/*
 * Shared helpers for the skin tests build the conditions those tests check. Messages installs a
 * sink that records every message text while it lives, and puts the earlier sink back when it
 * ends. SkinFolder writes bitmaps, text and raw bytes under its root, creating folders as needed,
 * and returns each full path. HeldSkins opens the single skin collection on a folder and releases
 * it when it goes away. makeBitmap and makeTransparentBitmap build CAnimBitmaps in memory with the
 * same pixel-entry layout the loading tests expect from the loader.
 */
#include "skins_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "formats/bmp.h"

namespace px::skinstest {

namespace fs = std::filesystem;

Messages::Messages() {
  // The sink in place before is kept, so the destructor can restore it. Texts of every MessageKind
  // are recorded.
  previous_ = SetMessageSink([this](const std::string& t, MessageKind) { texts.push_back(t); });
}
Messages::~Messages() { SetMessageSink(previous_); }

bool Messages::contains(const std::string& part) const { return count(part) > 0; }

int Messages::count(const std::string& part) const {
  int n = 0;
  // Counts messages that contain part at least once, not the number of occurrences.
  for (const std::string& t : texts) n += t.find(part) != std::string::npos;
  return n;
}

std::string Messages::all() const {
  std::string s;
  for (const std::string& t : texts) s += t + "\n";
  return s;
}

std::string SkinFolder::bmp(const std::string& relative, int width, int height, const PixelFn& pixel) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Colour c = pixel(x, y);
      // Pixels are stored row-major at four bytes each, with alpha set to 255 although the file is
      // written as 24-bit.
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 255;
    }
  const std::string path = root() + relative;
  // Missing parent folders are created, so nested skin paths such as "Metal/Knobs/..." can be
  // written in one call.
  fs::create_directories(fs::path(path).parent_path());
  const formats::Status s =
      formats::writeBmp24File(path, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgba);
  // A failed write is recorded as a test failure, but the path is still returned.
  EXPECT_TRUE(s.ok()) << s.error();
  return path;
}

std::string SkinFolder::text(const std::string& relative, const std::string& content) {
  return bytes(relative, std::vector<std::uint8_t>(content.begin(), content.end()));
}

std::string SkinFolder::bytes(const std::string& relative, const std::vector<std::uint8_t>& content) {
  const std::string path = root() + relative;
  fs::create_directories(fs::path(path).parent_path());
  // Binary mode writes CRLF text byte for byte, which the CRLF cases need.
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  return path;
}

HeldSkins::HeldSkins(const std::string& skinsFolder) {
  // There is one collection at a time. Finding one here means an earlier test did not release it,
  // and its cached skins would mix into this test.
  EXPECT_EQ(SkinCollection::instance(), nullptr) << "a skin collection was left over by an earlier test";
  skins_ = &acquireSkins(skinsFolder);
}

HeldSkins::~HeldSkins() { releaseSkins(); }

CAnimBitmap* makeBitmap(const std::string& name, int width, int height, const PixelFn& pixel) {
  auto* b = new CAnimBitmap();
  b->name = name;
  b->width = width;
  b->height = height;
  b->frameWidth = width;
  b->frameHeight = height;
  b->lastFrame = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Colour c = pixel(x, y);
      // This is the opaque entry layout: the COLORREF shifted up one byte, with transparency 0 in
      // the low byte.
      b->pixels.push_back(c.toColorRef() << 8);
    }
  return b;
}

CAnimBitmap* makeTransparentBitmap(const std::string& name, int width, int height, const PixelFn& pixel,
                                   const std::function<int(int x, int y)>& transparency) {
  CAnimBitmap* b = makeBitmap(name, width, height, pixel);
  b->hasTransparency = true;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int t = transparency(x, y);
      const Colour c = pixel(x, y);
      // Each channel is scaled by (256 − t)/256 as the loader does, so t = 128 turns a channel of
      // 200 into 100.
      const Colour scaled = Colour::rgb(c.r * (256 - t) / 256, c.g * (256 - t) / 256, c.b * (256 - t) / 256);
      b->pixels[static_cast<std::size_t>(y) * width + x] = (scaled.toColorRef() << 8) | static_cast<std::uint32_t>(t);
    }
  return b;
}

Colour colourful(int x, int y) {
  return Colour::rgb((x * 53 + 7) % 256, (y * 71 + 13) % 256, (x * y * 29 + 101) % 256);
}

platform::Image patternImage(int width, int height) {
  platform::Image img(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      img.setPixel(x, y,
                   Colour::rgb((x * 37 + y * 11) % 256, (x * 5 + y * 41) % 256, (x * y * 3 + 90) % 256).toPixel());
  return img;
}

Colour at(const platform::Image& img, int x, int y) { return img.colourAt(x, y); }

}  // namespace px::skinstest
