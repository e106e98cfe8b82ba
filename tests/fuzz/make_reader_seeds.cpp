// Writes seed files for the BMP and VST preset fuzz targets: BMP files of every depth and header the reader
// takes (palettes, bit fields, top-down rows), and program and bank files in both forms and versions, the
// opaque ones holding real state chunks of the chunk fuzz target's patch.
#include <cstdio>
#include <string>
#include <vector>

#include "chunk_patch.h"
#include "document/patch_files.h"
#include "document/state_chunk.h"
#include "formats/byte_builder.h"
#include "formats/bytes.h"
#include "formats/vst_preset.h"

namespace {

using px::formats::test::Bytes;

struct Bmp {
  std::uint32_t headerSize = 40;
  std::int32_t width = 3;
  std::int32_t height = 2;
  std::uint16_t bpp = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks;
  Bytes palette;
  Bytes pixels;
};

std::vector<std::uint8_t> Build(const Bmp& s) {
  Bytes h;
  if (s.headerSize == 12) {
    h.le32(12).le16(static_cast<std::uint32_t>(s.width)).le16(static_cast<std::uint32_t>(s.height)).le16(1);
    h.le16(s.bpp);
  } else {
    h.le32(s.headerSize).le32(static_cast<std::uint32_t>(s.width)).le32(static_cast<std::uint32_t>(s.height));
    h.le16(1).le16(s.bpp).le32(s.compression).le32(static_cast<std::uint32_t>(s.pixels.size()));
    h.le32(2835).le32(2835).le32(0).le32(0);
    for (std::uint32_t m : s.masks) h.le32(m);
    if (s.headerSize > h.size()) h.zeros(s.headerSize - h.size());
  }
  const auto offset = static_cast<std::uint32_t>(14 + h.size() + s.palette.size());
  Bytes b;
  b.str("BM").le32(offset + static_cast<std::uint32_t>(s.pixels.size())).le32(0).le32(offset);
  b.append(h.v).append(s.palette.v).append(s.pixels.v);
  return b.v;
}

// Rows of `rowBytes` bytes of a repeating pattern, padded to four bytes.
Bytes Rows(int rows, int rowBytes) {
  Bytes b;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < rowBytes; ++x) b.u8(static_cast<unsigned>((x * 37 + y * 101) & 0xFF));
    b.zeros(static_cast<std::size_t>((4 - rowBytes % 4) % 4));
  }
  return b;
}

Bytes Palette(int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.u8(static_cast<unsigned>(i * 7)).u8(static_cast<unsigned>(i * 13)).u8(255u - i).u8(0);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BMP_FOLDER VST_PRESET_FOLDER\n", argv[0]);
    return 2;
  }
  int written = 0, failed = 0;
  auto save = [&](const std::string& path, const std::vector<std::uint8_t>& bytes) {
    (px::formats::writeFileBytes(path, bytes).ok() ? written : failed) += 1;
  };

  const std::string bmp = argv[1];
  for (int bpp : {1, 4, 8}) {
    Bmp s;
    s.bpp = static_cast<std::uint16_t>(bpp);
    s.palette = Palette(1 << bpp);
    s.pixels = Rows(2, (3 * bpp + 7) / 8);
    save(bmp + "/palette" + std::to_string(bpp) + ".bmp", Build(s));
  }
  {
    Bmp s;  // the old 12-byte header with three-byte palette entries
    s.headerSize = 12;
    s.bpp = 8;
    for (int i = 0; i < 256; ++i) s.palette.u8(static_cast<unsigned>(i)).u8(0).u8(255u - i);
    s.pixels = Rows(2, 3);
    save(bmp + "/core8.bmp", Build(s));
  }
  {
    Bmp s;  // 5-5-5, and 5-6-5 through bit fields in a 56-byte header
    s.bpp = 16;
    s.pixels = Rows(2, 6);
    save(bmp + "/rgb555.bmp", Build(s));
    s.headerSize = 56;
    s.compression = 3;
    s.masks = {0xF800, 0x07E0, 0x001F, 0};
    save(bmp + "/rgb565.bmp", Build(s));
  }
  {
    Bmp s;  // 24 bits, top-down
    s.height = -2;
    s.pixels = Rows(2, 9);
    save(bmp + "/topdown24.bmp", Build(s));
  }
  {
    Bmp s;  // 32 bits with alpha through bit fields in a V5 header, and plain B, G, R, A
    s.bpp = 32;
    s.pixels = Rows(2, 12);
    save(bmp + "/plain32.bmp", Build(s));
    s.headerSize = 124;
    s.compression = 3;
    s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    save(bmp + "/v5alpha32.bmp", Build(s));
  }

  using namespace px::formats;
  const std::string vst = argv[2];
  constexpr std::int32_t kId = px::kContainerFileId;
  px::PatchBuilder builder;
  px::CContainer* top = pxfuzz::BuildChunkPatch(builder);
  VstProgram params;
  params.pluginId = kId;
  params.pluginVersion = 1;
  params.name = "Lead";
  params.params = {0.f, 0.25f, 1.f};
  VstProgram chunk = params;
  chunk.opaque = true;
  chunk.paramCount = 1;
  chunk.chunk = px::WriteStateChunk(*top, true);
  for (const auto& [name, p] : {std::pair{"program.fxp", params}, std::pair{"chunk.fxp", chunk}}) {
    auto bytes = encodeVstProgram(p);
    if (bytes) save(vst + "/" + name, bytes.value()); else ++failed;
  }
  for (int version : {1, 2}) {
    VstBank bank;
    bank.version = version;
    bank.pluginId = kId;
    bank.programs = {params, params};
    bank.programs[1].name = "Pad";
    bank.currentProgram = version == 2 ? 1 : 0;
    auto bytes = encodeVstBank(bank);
    if (bytes) save(vst + "/bank-v" + std::to_string(version) + ".fxb", bytes.value()); else ++failed;
    bank.opaque = true;
    bank.programs.clear();
    bank.programCount = 16;
    bank.chunk = px::WriteStateChunk(*top, false);
    bytes = encodeVstBank(bank);
    if (bytes) save(vst + "/chunk-v" + std::to_string(version) + ".fxb", bytes.value()); else ++failed;
  }
  std::printf("%d reader seeds written\n", written);
  return failed == 0 ? 0 : 1;
}
