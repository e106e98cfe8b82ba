/*
 * Resolves data-file names and reads data files. CompleteDataName turns backslashes into slashes
 * and appends a default extension. SafeWritePath runs every name through it, rejects absolute
 * names and names with "..", creates the data folder when it is missing, and checks each part
 * below that folder with lstat. ReadWholeFile loads a regular file into DataFileBytes with one
 * read and leaves `out` untouched when it fails.
 */
#include "engine/data_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace px {

std::string CompleteDataName(const std::string& name, const std::string& defaultExtension) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  const auto slash = path.find_last_of('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the last part is checked for a dot, so "a.b/clip" with "wav" becomes "a.b/clip.wav".
  if (file.find('.') == std::string::npos && !defaultExtension.empty()) path += "." + defaultExtension;
  return path;
}

std::string SafeWritePath(const std::string& folder, const std::string& name, const std::string& defaultExtension,
                          std::string& why) {
  const std::string path = CompleteDataName(name, defaultExtension);
  const auto slash = path.find_last_of('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  if (file.empty() || file == "." || file == "..") {
    why = "no file name";
    return {};
  }
  // A leading drive letter such as "C:" counts as absolute too, since CompleteDataName has already
  // turned backslashes into slashes.
  if (path[0] == '/' || (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')) {
    why = "a file is written only inside the data folder, not at an absolute path";
    return {};
  }
  std::vector<std::string> parts;
  for (std::size_t at = 0; at <= path.size();) {
    const auto next = path.find('/', at);
    const std::string part = path.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (part == "..") {
      why = "a name with \"..\" would leave the data folder";
      return {};
    }
    // Empty and "." parts are dropped, so "a//./b" yields the parts "a" and "b".
    if (!part.empty() && part != ".") parts.push_back(part);
    if (next == std::string::npos) break;
    at = next + 1;
  }
  if (folder.empty()) {
    why = "there is no data folder";
    return {};
  }
  std::string base = folder;
  if (base.back() != '/') base += '/';
  struct stat st {};
  if (stat(base.c_str(), &st) != 0) mkdir(base.c_str(), 0755);
  // This second stat decides success, whatever mkdir returned.
  if (stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = "the data folder " + base + " cannot be made";
    return {};
  }
  std::string at = base;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    at += parts[i];
    // lstat does not follow a link, so a link at any depth is caught; a part that does not exist
    // yet passes.
    if (lstat(at.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        why = at + " is a symbolic link";
        return {};
      }
      if (i + 1 == parts.size() && S_ISDIR(st.st_mode)) {
        why = at + " is a folder";
        return {};
      }
    }
    if (i + 1 < parts.size()) at += '/';
  }
  return at;
}

bool ReadWholeFile(const std::string& path, DataFileBytes& out) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  // An empty file skips fread and reads as success with no bytes.
  const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (got != bytes.size()) return false;
  out.path = path;
  out.bytes = std::move(bytes);
  return true;
}

}  // namespace px
