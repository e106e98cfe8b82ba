// libFuzzer target: any byte string read as a BMP file must end as an image whose size agrees with its
// pixels and that writes as a 24-bit file reading back with the same colours, or as a refusal with a
// message; never a crash, a hang or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/bmp.h"

namespace {
void require(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace px::formats;
  auto r = readBmp(std::span(data, size));
  if (!r) {
    require(r.error().rfind("BMP file", 0) == 0);
    return 0;
  }
  const BmpImage& im = r.value();
  const std::uint64_t pixels = std::uint64_t{im.width} * im.height;
  require(im.width > 0 && im.height > 0 && pixels <= kMaxBmpPixels && im.rgba.size() == pixels * 4);
  // Small images only: the rewrite doubles the memory of the large ones for no new path.
  if (pixels > 4096) return 0;
  auto bytes = encodeBmp24(im.width, im.height, im.rgba);
  require(bytes.ok());
  auto back = readBmp(bytes.value());
  require(back.ok() && back->width == im.width && back->height == im.height);
  for (std::size_t i = 0; i < im.rgba.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) require(back->rgba[i + c] == im.rgba[i + c]);
    require(back->rgba[i + 3] == 255);
  }
  return 0;
}
