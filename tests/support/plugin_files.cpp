/*
 * Temporary files for plug-in tests: TempFolder makes a unique folder under the system temp
 * directory and removes it with all its contents on destruction. MakePlugin copies the built
 * library into it and puts a patch either in a .dat file beside it or appended to the library.
 * StderrCapture points descriptor 2 at a temporary file until text() restores it and reads what
 * was written.
 */
#include "support/plugin_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "document/document.h"
#include "test_paths.h"

namespace pxtest {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string tmpl = (fs::temp_directory_path() / "pxtest-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of tmpl in place, so tmpl then holds the real folder name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing in the destructor.
  fs::remove_all(path_, ec);
}

std::string MakePlugin(const TempFolder& folder, const std::string& name, const std::vector<std::uint8_t>& patch,
                       bool embed) {
  const std::string lib = folder.file(name + ".so");
  fs::copy_file(PX_PLUGIN_PATH, lib, fs::copy_options::overwrite_existing);
  // With an empty patch only the library copy is made.
  if (patch.empty()) return lib;
  if (embed) {
    if (!px::AppendPatchResource(lib, patch)) throw std::runtime_error("cannot append the patch");
  } else {
    std::ofstream f(folder.file(name + ".dat"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(patch.data()), static_cast<std::streamsize>(patch.size()));
  }
  return lib;
}

int CountEntries(const std::string& folder) {
  int n = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

StderrCapture::StderrCapture() {
  char tmpl[] = "/tmp/pxstderr-XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  file_ = tmpl;
  // Flushing first sends text already buffered to the old stderr rather than the capture file.
  std::fflush(stderr);
  saved_ = dup(2);
  dup2(fd, 2);
  // The temporary descriptor is closed because descriptor 2 now refers to the same file.
  close(fd);
}

std::string StderrCapture::text() {
  // done_ makes later calls, including the destructor's, return the saved text without touching
  // descriptors again.
  if (!done_) {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    done_ = true;
    std::ifstream f(file_);
    std::stringstream ss;
    ss << f.rdbuf();
    text_ = ss.str();
    std::remove(file_.c_str());
  }
  return text_;
}

StderrCapture::~StderrCapture() { text(); }

}  // namespace pxtest
