/*
 * Whole-file helpers and the bounded cursor types behind the parsers in formats/. ByteReader keeps
 * a position into a borrowed span and checks each read against the bytes left, throwing
 * EndOfDataError when data runs out and FormatError for explicit failures. ByteWriter appends to
 * an owned vector and can patch fields written earlier. SpanSource and FileSource give the same
 * random-access reads over memory or an open file. readFileBytes and writeFileBytes move whole
 * files in and out, reporting failures in a Result or Status instead of throwing.
 */
#include "formats/bytes.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace px::formats {

// The span is borrowed, so the bytes must outlive the reader and every span that bytes() returns.
ByteReader::ByteReader(std::span<const uint8_t> data, std::string_view what) : data_(data), what_(what) {}

void ByteReader::fail(std::string_view message) const { failAt(pos_, message); }

// Explicit errors throw the plain FormatError, while running out of data throws the EndOfDataError
// subclass from need(), so parsers can catch a cut-off file on its own.
void ByteReader::failAt(size_t pos, std::string_view message) const {
  throw FormatError(what_ + ": " + std::string(message) + " at byte " + std::to_string(pos));
}

// Comparing n with remaining(), rather than pos_ + n with the size, cannot wrap for a huge n,
// because pos_ never exceeds the size.
void ByteReader::need(size_t n) const {
  if (n > remaining()) {
    throw EndOfDataError(what_ + ": unexpected end of data at byte " + std::to_string(pos_) + " (needed " +
                      std::to_string(n) + " bytes, " + std::to_string(remaining()) + " remain)");
  }
}

// pos equal to size() is accepted and leaves the reader at its end, with atEnd() true.
void ByteReader::seek(size_t pos) {
  if (pos > data_.size()) failAt(pos, "position beyond the end of the data");
  pos_ = pos;
}

void ByteReader::skip(size_t n) {
  need(n);
  pos_ += n;
}

uint8_t ByteReader::u8() {
  need(1);
  return data_[pos_++];
}

uint16_t ByteReader::u16le() {
  need(2);
  // The low byte comes first, so the bytes 0x34 0x12 read as 0x1234.
  uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}

uint16_t ByteReader::u16be() {
  need(2);
  uint16_t v = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
  pos_ += 2;
  return v;
}

uint32_t ByteReader::u24le() {
  need(3);
  uint32_t v = uint32_t{data_[pos_]} | (uint32_t{data_[pos_ + 1]} << 8) | (uint32_t{data_[pos_ + 2]} << 16);
  pos_ += 3;
  return v;
}

uint32_t ByteReader::u32le() {
  need(4);
  uint32_t v = uint32_t{data_[pos_]} | (uint32_t{data_[pos_ + 1]} << 8) | (uint32_t{data_[pos_ + 2]} << 16) |
               (uint32_t{data_[pos_ + 3]} << 24);
  pos_ += 4;
  return v;
}

uint32_t ByteReader::u32be() {
  need(4);
  uint32_t v = (uint32_t{data_[pos_]} << 24) | (uint32_t{data_[pos_ + 1]} << 16) | (uint32_t{data_[pos_ + 2]} << 8) |
               uint32_t{data_[pos_ + 3]};
  pos_ += 4;
  return v;
}

// Two little-endian halves, low word first; if fewer than 8 bytes remain, the throw can come after
// the first half has already advanced the cursor.
uint64_t ByteReader::u64le() {
  uint64_t lo = u32le();
  uint64_t hi = u32le();
  return lo | (hi << 32);
}

// The bits are reinterpreted as they are, so NaN and infinity payloads pass through unchanged.
float ByteReader::f32be() { return std::bit_cast<float>(u32be()); }

// The four bytes are copied verbatim and may hold non-printable characters; printableId renders
// them for messages.
std::string ByteReader::fourcc() {
  auto b = bytes(4);
  return std::string(reinterpret_cast<const char*>(b.data()), 4);
}


// Returns a view into the reader's data, not a copy.
std::span<const uint8_t> ByteReader::bytes(size_t n) {
  need(n);
  auto s = data_.subspan(pos_, n);
  pos_ += n;
  return s;
}

void ByteWriter::u16le(uint16_t v) {
  buf_.push_back(static_cast<uint8_t>(v));
  buf_.push_back(static_cast<uint8_t>(v >> 8));
}

void ByteWriter::u16be(uint16_t v) {
  buf_.push_back(static_cast<uint8_t>(v >> 8));
  buf_.push_back(static_cast<uint8_t>(v));
}

void ByteWriter::u24le(uint32_t v) {
  buf_.push_back(static_cast<uint8_t>(v));
  buf_.push_back(static_cast<uint8_t>(v >> 8));
  buf_.push_back(static_cast<uint8_t>(v >> 16));
}

void ByteWriter::u32le(uint32_t v) {
  for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::u32be(uint32_t v) {
  for (int i = 3; i >= 0; --i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::f32be(float v) { u32be(std::bit_cast<uint32_t>(v)); }

void ByteWriter::fourcc(std::string_view id) {
  // A shorter id is padded with spaces and a longer one is cut to its first four characters, so
  // exactly 4 bytes are always appended.
  for (size_t i = 0; i < 4; ++i) buf_.push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : uint8_t{' '});
}

void ByteWriter::bytes(std::span<const uint8_t> data) { buf_.insert(buf_.end(), data.begin(), data.end()); }

void ByteWriter::zeros(size_t n) { buf_.insert(buf_.end(), n, uint8_t{0}); }

void ByteWriter::patchU32le(size_t pos, uint32_t v) {
  // Checks that the whole 4-byte field lies inside what has been written; patching never grows the
  // buffer.
  if (pos + 4 > buf_.size()) throw std::out_of_range("ByteWriter::patchU32le beyond the written data");
  for (int i = 0; i < 4; ++i) buf_[pos + i] = static_cast<uint8_t>(v >> (8 * i));
}

void ByteWriter::patchU32be(size_t pos, uint32_t v) {
  if (pos + 4 > buf_.size()) throw std::out_of_range("ByteWriter::patchU32be beyond the written data");
  for (int i = 0; i < 4; ++i) buf_[pos + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

void SpanSource::read(uint64_t offset, uint8_t* dst, size_t n) {
  // Skipping memcpy for n == 0 means an empty span's possibly null pointer is never handed to
  // memcpy.
  if (n) std::memcpy(dst, data_.data() + offset, n);
}

void FileSource::read(uint64_t offset, uint8_t* dst, size_t n) {
  // Seeks and then reads; a failed seek or a short read, including one at end of file, becomes a
  // FormatError that names the offset.
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0 || std::fread(dst, 1, n, file_) != n) {
    throw FormatError("read error at byte " + std::to_string(offset));
  }
}

// Renders bytes for messages, e.g. the bytes 'M', 'T', 0x00 become MT\x00.
std::string printableId(std::span<const uint8_t> id) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (uint8_t c : id) {
    if (c >= 0x20 && c < 0x7F) {
      s += static_cast<char>(c);
    } else {
      s += "\\x";
      s += digits[c >> 4];
      s += digits[c & 0xF];
    }
  }
  return s;
}

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

Result<std::vector<uint8_t>> readFileBytes(const std::string& path, uint64_t maxBytes) {
  using R = Result<std::vector<uint8_t>>;
  // FilePtr closes the file on every early return below.
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return R::failure("cannot open " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (fstat(fileno(f.get()), &st) != 0) return R::failure("cannot read " + path + ": " + std::strerror(errno));
  // Only regular files: a pipe or device has no size to check before allocating.
  if (!S_ISREG(st.st_mode)) return R::failure(path + " is not a regular file");
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > maxBytes) {
    return R::failure(path + " is too large (" + std::to_string(size) + " bytes, at most " + std::to_string(maxBytes) +
                      " are read)");
  }
  try {
    // The size comes from fstat before anything is read, so an oversized or failed allocation is
    // reported instead of thrown.
    std::vector<uint8_t> data(static_cast<size_t>(size));
    // An empty file skips fread and succeeds with an empty vector.
    size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), f.get());
    if (got != data.size()) return R::failure("cannot read " + path + ": short read");
    return data;
  } catch (const std::bad_alloc&) {
    return R::failure("not enough memory to read " + path);
  }
}

Status writeFileBytes(const std::string& path, std::span<const uint8_t> data) {
  FilePtr f(std::fopen(path.c_str(), "wb"));
  if (!f) return Status::failure("cannot create " + path + ": " + std::strerror(errno));
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f.get()) != data.size()) {
    return Status::failure("error writing " + path + ": " + std::strerror(errno));
  }
  // Releasing the handle lets fclose's result be checked: buffered data can fail to reach the disk
  // only at close.
  std::FILE* raw = f.release();
  if (std::fclose(raw) != 0) return Status::failure("error writing " + path + ": " + std::strerror(errno));
  return {};
}

}  // namespace px::formats
