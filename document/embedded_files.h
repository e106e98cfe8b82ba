// Files carried inside a patch (imbedded_file) and the readable data files the registry hands out:
// a disk file or a memory file over an embedded file's bytes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "document/archive.h"

namespace px {

class imbedded_file : public PersistentObject {
  PX_DECLARE_SERIAL(imbedded_file)
 public:
  void serialize(PatchArchive& ar) override;
  // Writes the file into folder (by its file name only) unless the copy there is as new as
  // libraryTime; returns the full path, or empty when it could not be written or its name is unsafe.
  std::string extractTo(const std::string& folder, std::int64_t libraryTime) const;
  // The part of name after the last "\" or "/".
  std::string fileName() const;

  std::string name;
  std::vector<std::uint8_t> data;
};

// A readable file: length, read, seek. Delete it when done.
class DataFile {
 public:
  virtual ~DataFile() = default;
  virtual std::int64_t length() const = 0;
  // Reads up to n bytes at the current position; returns the count read.
  virtual std::size_t read(void* out, std::size_t n) = 0;
  virtual bool seek(std::int64_t position) = 0;
  virtual std::int64_t tell() const = 0;
  virtual bool isMemory() const = 0;
};

// A file on disk opened for reading.
class DiskDataFile : public DataFile {
 public:
  // Null when the file cannot be opened.
  static std::unique_ptr<DiskDataFile> open(const std::string& path);
  ~DiskDataFile() override;
  std::int64_t length() const override { return length_; }
  std::size_t read(void* out, std::size_t n) override;
  bool seek(std::int64_t position) override;
  std::int64_t tell() const override;
  bool isMemory() const override { return false; }

 private:
  explicit DiskDataFile(std::FILE* f);
  std::FILE* file_;
  std::int64_t length_ = 0;
};

// A read-only view of bytes it neither copies nor owns.
class MemoryDataFile : public DataFile {
 public:
  MemoryDataFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::int64_t length() const override { return static_cast<std::int64_t>(size_); }
  std::size_t read(void* out, std::size_t n) override;
  bool seek(std::int64_t position) override;
  std::int64_t tell() const override { return static_cast<std::int64_t>(pos_); }
  bool isMemory() const override { return true; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Last-write time of a file as a 64-bit count (0 when there is no such file).
std::int64_t FileWriteTime(const std::string& path);

}  // namespace px
