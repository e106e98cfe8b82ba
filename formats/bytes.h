// Bounded byte reading and writing in little- and big-endian order, and whole-file helpers.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/result.h"

namespace px::formats {

// Thrown by ByteReader and by the parsers inside formats/; the public read functions catch it and
// return its message in a failed Result, so it never leaves this folder's API.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by ByteReader when a read needs more bytes than remain; parsers that accept cut-off files
// catch this one alone and keep what they have read.
class EndOfDataError : public FormatError {
 public:
  using FormatError::FormatError;
};

// Reads numbers and byte runs from a span; every read is checked against the bytes that remain and
// throws EndOfDataError ("<what>: unexpected end of data at byte N ...") instead of reading past the end.
class ByteReader {
 public:
  // `what` names the data in error messages, e.g. "WAV file".
  explicit ByteReader(std::span<const uint8_t> data, std::string_view what = "data");

  // Cursor position, total size, bytes left after the cursor, and whether none are left.
  size_t pos() const { return pos_; }
  size_t size() const { return data_.size(); }
  size_t remaining() const { return data_.size() - pos_; }
  bool atEnd() const { return pos_ >= data_.size(); }
  // True when at least n more bytes can be read.
  bool has(size_t n) const { return n <= remaining(); }

  // Moves to an absolute position (at most size()); throws when beyond the end.
  void seek(size_t pos);
  // Skips n bytes; throws when fewer remain.
  void skip(size_t n);

  // Unsigned and signed integers, little-endian (le) or big-endian (be), and a big-endian IEEE float;
  // each advances the cursor past what it read.
  uint8_t u8();
  uint16_t u16le();
  uint16_t u16be();
  uint32_t u24le();
  uint32_t u32le();
  uint32_t u32be();
  int32_t i32le() { return static_cast<int32_t>(u32le()); }
  int32_t i32be() { return static_cast<int32_t>(u32be()); }
  uint64_t u64le();
  float f32be();
  // Four bytes as text, for chunk identifiers and magics.
  std::string fourcc();
  // The next n bytes as a view into the data; throws when fewer remain.
  std::span<const uint8_t> bytes(size_t n);

  // Throws FormatError with "<what>: <message> at byte <pos>".
  [[noreturn]] void fail(std::string_view message) const;
  // Throws FormatError with "<what>: <message> at byte <pos>" for an earlier position.
  [[noreturn]] void failAt(size_t pos, std::string_view message) const;
  // The name given to the data in messages.
  const std::string& what() const { return what_; }

 private:
  void need(size_t n) const;
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  std::string what_;
};

// Appends numbers and bytes to a growing buffer; `patch` rewrites earlier fields (sizes known late).
class ByteWriter {
 public:
  // Integers in little- (le) or big-endian (be) order and a big-endian IEEE float, appended.
  void u8(uint8_t v) { buf_.push_back(v); }
  void u16le(uint16_t v);
  void u16be(uint16_t v);
  void u24le(uint32_t v);
  void u32le(uint32_t v);
  void u32be(uint32_t v);
  void i32be(int32_t v) { u32be(static_cast<uint32_t>(v)); }
  void f32be(float v);
  // Appends the four characters of a chunk identifier or magic (must be 4 characters).
  void fourcc(std::string_view id);
  // Appends a run of bytes.
  void bytes(std::span<const uint8_t> data);
  // Appends n zero bytes.
  void zeros(size_t n);
  // Overwrites 4 bytes at `pos` (which must already be written).
  void patchU32le(size_t pos, uint32_t v);
  void patchU32be(size_t pos, uint32_t v);

  // Bytes written so far; take() hands the buffer over and leaves the writer empty.
  size_t size() const { return buf_.size(); }
  const std::vector<uint8_t>& data() const { return buf_; }
  std::vector<uint8_t> take() { return std::move(buf_); }

 private:
  std::vector<uint8_t> buf_;
};

// Random access to a file's bytes, so that one parser serves a file in memory and one on disk.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Total bytes.
  virtual uint64_t size() const = 0;
  // Copies exactly n bytes at `offset` (the caller has checked the range); throws FormatError on an I/O error.
  virtual void read(uint64_t offset, uint8_t* dst, size_t n) = 0;
};

// A ByteSource over bytes in memory (a whole file, or a file embedded in a patch).
class SpanSource : public ByteSource {
 public:
  explicit SpanSource(std::span<const uint8_t> data) : data_(data) {}
  uint64_t size() const override { return data_.size(); }
  void read(uint64_t offset, uint8_t* dst, size_t n) override;

 private:
  std::span<const uint8_t> data_;
};

// A ByteSource over an open file of known size, read by seeking; does not own the file.
class FileSource : public ByteSource {
 public:
  FileSource(std::FILE* file, uint64_t size) : file_(file), size_(size) {}
  uint64_t size() const override { return size_; }
  void read(uint64_t offset, uint8_t* dst, size_t n) override;

 private:
  std::FILE* file_;
  uint64_t size_;
};

// Bytes of an identifier as readable text: printable ASCII kept, others as \xNN (for messages).
std::string printableId(std::span<const uint8_t> id);

// Default upper bound on files read whole into memory (1 GiB).
inline constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;

// Reads a whole regular file; refuses non-regular files (pipes, devices) and files above maxBytes.
Result<std::vector<uint8_t>> readFileBytes(const std::string& path, uint64_t maxBytes = kMaxFileBytes);

// Writes bytes to a file, replacing it; reports open and write failures.
Status writeFileBytes(const std::string& path, std::span<const uint8_t> data);

}  // namespace px::formats
