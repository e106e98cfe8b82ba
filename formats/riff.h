// RIFF chunk walking (WAV, SoundFont): the "RIFF" header, its form type, and every chunk inside it with
// LIST chunks entered, each chunk bounded by its container and the end of the data.
//
// Walking rules:
// - Every chunk is clipped to its container (the enclosing LIST, the RIFF chunk, the end of the file); a
//   clipped chunk is marked `cut` and ends its container's walk. The walk itself never fails on sizes:
//   whether a cut chunk is usable is the format reader's decision.
// - Odd-sized chunks are followed by a pad byte.
// - Lists nest at most `maxDepth` levels; deeper lists are listed but not entered (with a warning).
// - At most `maxChunks` chunks are listed (a warning says where the walk stopped), so a file of tiny chunks
//   cannot make the list many times larger than the file.
// - Refused: data shorter than a RIFF header, data not starting with "RIFF", 64-bit "RF64" files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.h"
#include "formats/result.h"

namespace px::formats {

// A four-character code packed as its bytes lie in the file, first character in the lowest byte.
using FourCC = uint32_t;

// The code of a four-character literal, e.g. makeFourCC("smpl").
constexpr FourCC makeFourCC(const char (&id)[5]) {
  return FourCC{static_cast<uint8_t>(id[0])} | (FourCC{static_cast<uint8_t>(id[1])} << 8) |
         (FourCC{static_cast<uint8_t>(id[2])} << 16) | (FourCC{static_cast<uint8_t>(id[3])} << 24);
}

// A code as readable text (non-printable bytes as \xNN), for messages.
std::string fourccText(FourCC id);

// One chunk met by the walk: a plain chunk, or a LIST whose children follow it in the walk's list.
struct RiffChunk {
  FourCC id = 0;              // "LIST" for lists
  FourCC listType = 0;        // a LIST's type (0 when the LIST is too short to hold one); 0 for other chunks
  FourCC parent = 0;          // type of the LIST, or form of the RIFF chunk, that holds this chunk
  uint16_t depth = 0;         // 0 for chunks directly inside the RIFF chunk
  uint64_t offset = 0;        // position of the chunk's 8-byte header
  uint64_t dataOffset = 0;    // position of its data (for a LIST, of its type)
  uint32_t declaredSize = 0;  // size field as stored
  uint64_t size = 0;          // data bytes present: declaredSize, or fewer when the chunk is cut
  bool cut = false;           // the chunk runs past its container or the end of the data
  bool outsideRiff = false;   // starts at or after the RIFF chunk's declared end (RiffExtent::WholeFile only)
};

// How far the top level is walked.
enum class RiffExtent {
  Declared,   // up to the RIFF chunk's declared end (clipped to the data)
  WholeFile,  // up to the end of the data, for writers that leave the RIFF size wrong
};

// Bounds of a walk.
struct RiffOptions {
  RiffExtent extent = RiffExtent::Declared;
  size_t maxChunks = 65536;
  uint16_t maxDepth = 8;
};

// What a walk found: the form type and every chunk in file order (a LIST before its children).
struct RiffLayout {
  FourCC form = 0;
  uint64_t riffEnd = 0;   // declared end of the RIFF chunk; may lie beyond the data
  uint64_t dataSize = 0;  // bytes of the whole file
  std::vector<RiffChunk> chunks;
  std::vector<std::string> warnings;

  // The first chunk `id` directly inside a LIST of type `parent` (or in the form, when parent is the form),
  // or null.
  const RiffChunk* find(FourCC parent, FourCC id) const;
  // How many chunks `id` lie directly inside lists of type `parent`.
  size_t count(FourCC parent, FourCC id) const;
};

// Walks RIFF data read through a source (only chunk headers and list types are read). `what` names the
// data in messages ("SoundFont file").
Result<RiffLayout> walkRiff(ByteSource& source, std::string_view what, const RiffOptions& options = {});

// Walks RIFF data held in memory.
Result<RiffLayout> walkRiff(std::span<const uint8_t> data, std::string_view what, const RiffOptions& options = {});

// The present bytes of a chunk found in `data` (the span that was walked).
std::span<const uint8_t> chunkBytes(std::span<const uint8_t> data, const RiffChunk& chunk);

}  // namespace px::formats
