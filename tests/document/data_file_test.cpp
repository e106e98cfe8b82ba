// A data file reads alike from disk and from memory: its position follows reads and seeks and stops
// at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "document/embedded_files.h"

namespace px {
namespace {

TEST(DataFile, PositionFollowsReadsAndSeeksOnDiskAndInMemory) {
  static const std::uint8_t kBytes[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The process id in the file name keeps concurrent test runs from sharing one file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("px_data_file_" + std::to_string(getpid()) + ".bin")).string();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(out);
  ASSERT_EQ(std::fwrite(kBytes, 1, sizeof kBytes, out), sizeof kBytes);
  std::fclose(out);

  // The same ten bytes are served once from disk and once from memory, and both must pass
  // identical checks.
  std::unique_ptr<DataFile> files[] = {DiskDataFile::open(path),
                                       std::make_unique<MemoryDataFile>(kBytes, sizeof kBytes)};
  for (auto& f : files) {
    ASSERT_TRUE(f);
    SCOPED_TRACE(f->isMemory() ? "memory" : "disk");
    EXPECT_EQ(f->length(), 10);
    EXPECT_EQ(f->tell(), 0);
    char buf[16] = {};
    ASSERT_EQ(f->read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(f->tell(), 4);
    ASSERT_TRUE(f->seek(7));
    EXPECT_EQ(f->tell(), 7);
    // read returns the number of bytes actually read. From position 7 of 10, asking for 8 gives 3,
    // and the position stops at the end.
    ASSERT_EQ(f->read(buf, 8), 3u);  // only three are left
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(f->tell(), 10);
    ASSERT_TRUE(f->seek(2));
    ASSERT_EQ(f->read(buf, 1), 1u);
    EXPECT_EQ(buf[0], '2');
    EXPECT_EQ(f->tell(), 3);
  }
  // The disk file is closed before its path is removed.
  files[0].reset();
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace px
