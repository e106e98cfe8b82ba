/*
 * Walks RIFF data depth-first and lists every chunk header in file order, entering LIST chunks
 * through an explicit stack of Frame containers instead of recursion. Only the 12-byte file
 * header, each 8-byte chunk header and each LIST's 4-byte type are read from the ByteSource. The
 * walk throws FormatError when it refuses the data. walkRiff turns that into a failed Result
 * naming the data, and chunkBytes maps a listed chunk back onto the span that was walked.
 */
#include "formats/riff.h"

#include <algorithm>
#include <cstring>

namespace px::formats {

namespace {

constexpr FourCC kRiff = makeFourCC("RIFF");
constexpr FourCC kRf64 = makeFourCC("RF64");
constexpr FourCC kList = makeFourCC("LIST");
constexpr uint64_t kHeaderBytes = 8;
constexpr uint64_t kListTypeBytes = 4;

FourCC le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// A container being walked: its children lie in [pos, end).
struct Frame {
  uint64_t pos;
  uint64_t end;
  FourCC type;
  uint16_t depth;
};

RiffLayout walk(ByteSource& src, std::string_view what, const RiffOptions& options) {
  auto fail = [&](const std::string& m) -> void { throw FormatError(std::string(what) + ": " + m); };
  RiffLayout out;
  const uint64_t size = src.size();
  out.dataSize = size;
  if (size < 12) fail("too short for a RIFF header (" + std::to_string(size) + " bytes)");
  uint8_t head[12];
  src.read(0, head, sizeof head);
  const FourCC magic = le32(head);
  if (magic == kRf64) fail("64-bit RF64 files are not supported");
  if (magic != kRiff) fail("not a RIFF file (starts with '" + fourccText(magic) + "')");
  out.form = le32(head + 8);
  // The size field counts everything after the 8-byte header. A declared size of 4 (only the form
  // type) gives riffEnd 12 and an empty walk.
  out.riffEnd = kHeaderBytes + le32(head + 4);
  uint64_t topEnd = size;
  if (options.extent == RiffExtent::Declared) {
    if (out.riffEnd > size) {
      out.warnings.push_back("the RIFF chunk declares " + std::to_string(out.riffEnd - kHeaderBytes) +
                             " bytes but the file holds " + std::to_string(size - kHeaderBytes));
    }
    topEnd = std::min(out.riffEnd, size);
  }

  // A LIST's frame is pushed above its parent's, so its children are walked before the parent's
  // next sibling. The list therefore keeps file order, with each LIST before its children.
  std::vector<Frame> stack{{12, topEnd, out.form, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    // The min stops the subtraction from wrapping when a pad byte has put pos one past end. With
    // end 21, a 1-byte chunk at 12 leaves pos at 22, and 21 - 21 = 0 pops the frame. Fewer than 8
    // bytes cannot hold a header.
    if (f.end - std::min(f.pos, f.end) < kHeaderBytes) {
      stack.pop_back();
      continue;
    }
    // Reaching the limit stops the whole walk, not just this container.
    if (out.chunks.size() >= options.maxChunks) {
      out.warnings.push_back("more than " + std::to_string(options.maxChunks) + " chunks; the walk stops at byte " +
                             std::to_string(f.pos));
      break;
    }
    uint8_t h[kHeaderBytes];
    src.read(f.pos, h, kHeaderBytes);
    RiffChunk c;
    c.id = le32(h);
    c.declaredSize = le32(h + 4);
    c.parent = f.type;
    c.depth = f.depth;
    c.offset = f.pos;
    c.dataOffset = f.pos + kHeaderBytes;
    // The check above leaves at least 8 bytes in the frame, so dataOffset never passes end and
    // avail cannot wrap.
    const uint64_t avail = f.end - c.dataOffset;
    c.cut = c.declaredSize > avail;
    c.size = c.cut ? avail : c.declaredSize;
    c.outsideRiff = f.depth == 0 && c.offset >= out.riffEnd;
    // A cut chunk reaches the container's end; otherwise the walk goes on after it and its pad byte.
    f.pos = c.cut ? f.end : c.dataOffset + c.size + (c.size & 1u);
    // A LIST too short for its 4-byte type is listed as a plain chunk with listType 0 and is not
    // entered.
    const bool isList = c.id == kList && c.size >= kListTypeBytes;
    if (isList) {
      uint8_t t[kListTypeBytes];
      src.read(c.dataOffset, t, kListTypeBytes);
      c.listType = le32(t);
    }
    out.chunks.push_back(c);
    if (!isList) continue;
    // With maxDepth 8, a list at depth 7 is entered and its children get depth 8; a list at depth
    // 8 is only listed.
    if (c.depth + 1 > options.maxDepth) {
      out.warnings.push_back("LIST '" + fourccText(c.listType) + "' at byte " + std::to_string(c.offset) +
                             " is nested deeper than " + std::to_string(options.maxDepth) + " levels; not entered");
      continue;
    }
    // `f` may dangle after the push: everything needed from it is taken above.
    stack.push_back(
        {c.dataOffset + kListTypeBytes, c.dataOffset + c.size, c.listType, static_cast<uint16_t>(c.depth + 1)});
  }
  return out;
}

}  // namespace

std::string fourccText(FourCC id) {
  const uint8_t b[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
                        static_cast<uint8_t>(id >> 24)};
  return printableId(b);
}

const RiffChunk* RiffLayout::find(FourCC parentType, FourCC id) const {
  for (const RiffChunk& c : chunks) {
    if (c.parent == parentType && c.id == id) return &c;
  }
  return nullptr;
}

size_t RiffLayout::count(FourCC parentType, FourCC id) const {
  return static_cast<size_t>(std::count_if(chunks.begin(), chunks.end(),
                                           [&](const RiffChunk& c) { return c.parent == parentType && c.id == id; }));
}

Result<RiffLayout> walkRiff(ByteSource& source, std::string_view what, const RiffOptions& options) {
  try {
    return walk(source, what, options);
  } catch (const FormatError& e) {
    // Source errors carry no file kind; walk errors already do.
    std::string m = e.what();
    // rfind(what, 0) == 0 tests whether the message already starts with the name, so a walk error
    // is not prefixed twice.
    if (m.rfind(std::string(what), 0) != 0) m = std::string(what) + ": " + m;
    return Result<RiffLayout>::failure(m);
  } catch (const std::bad_alloc&) {
    return Result<RiffLayout>::failure(std::string(what) + ": not enough memory");
  }
}

Result<RiffLayout> walkRiff(std::span<const uint8_t> data, std::string_view what, const RiffOptions& options) {
  SpanSource src(data);
  return walkRiff(src, what, options);
}

std::span<const uint8_t> chunkBytes(std::span<const uint8_t> data, const RiffChunk& chunk) {
  // An offset past the span gives an empty span instead of an out-of-range subspan. The length is
  // also clipped to the bytes the span holds.
  if (chunk.dataOffset > data.size()) return {};
  return data.subspan(chunk.dataOffset, std::min<uint64_t>(chunk.size, data.size() - chunk.dataOffset));
}

}  // namespace px::formats
