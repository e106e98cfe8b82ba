// Plug-in files for tests: copies of the built patchoria.so under a new name, with a patch beside
// them or inside them, in a fresh temporary folder; and capture of what a plug-in writes to stderr.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pxtest {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Copies the built plug-in to folder/name.so; with a patch, writes folder/name.dat (or appends the
// patch to the library when embed is set). Returns the library path.
std::string MakePlugin(const TempFolder& folder, const std::string& name, const std::vector<std::uint8_t>& patch,
                       bool embed = false);

// How many entries a folder lists ("." and ".." included); 0 when it cannot be read. On /proc/self/fd or
// /proc/self/task: the files or threads the process has now.
int CountEntries(const std::string& folder);

// Collects everything written to file descriptor 2 while it lives.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string text();  // what was written so far (stops capturing)

 private:
  int saved_ = -1;
  std::string file_;
  bool done_ = false;
  std::string text_;
};

}  // namespace pxtest
