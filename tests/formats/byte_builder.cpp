/*
 * Gives each test process its own temporary folder, named after the process ID and created on
 * first use.
 */
#include "formats/byte_builder.h"

#include <filesystem>
#include <unistd.h>

namespace px::formats::test {

std::string tempPath(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("px_formats_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

}  // namespace px::formats::test
