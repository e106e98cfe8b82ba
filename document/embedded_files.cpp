/*
 * Stores files carried inside a patch, unpacks the library files among them to disk, and hands out
 * readable data files from disk or from embedded bytes. imbedded_file::serialize writes a name and
 * then a length-prefixed block of bytes, and on load it checks that length against what is left in
 * the archive. ModuleRegistry::adoptEmbeddedFiles takes the loader's list: "dll" files are
 * extracted and registered, "pxp" files go through adoptModuleLibrary, and every other file stays
 * in embeddedFiles_. openDataFile serves those remaining files by case-insensitive name whenever
 * no disk file matches.
 */
#include "document/embedded_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/message_sink.h"
#include "document/registry.h"

namespace px {

PX_IMPLEMENT_SERIAL(imbedded_file, PersistentObject, 1, false)

namespace fs = std::filesystem;

// Nanoseconds from stat's seconds and nanoseconds, e.g. 2 s and 5 ns give 2000000005. A failed
// stat gives 0, so a missing file counts as older than any positive time.
std::int64_t FileWriteTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void imbedded_file::serialize(PatchArchive& ar) {
  ar.io(name);
  if (ar.isStoring()) {
    ar.writeInt(static_cast<std::int32_t>(data.size()));
    ar.writeBytes(data.data(), data.size());
    return;
  }
  // A negative length, or one past the bytes the archive still holds, is reported through ar.fail
  // before data is sized.
  const std::int32_t length = ar.readInt();
  if (length < 0) ar.fail(FormatText("embedded file \"%s\" has a negative length", name.c_str()));
  if (static_cast<std::size_t>(length) > ar.remaining())
    ar.fail(FormatText("embedded file \"%s\" is longer than what is left of the data", name.c_str()));
  data.resize(static_cast<std::size_t>(length));
  ar.readBytes(data.data(), data.size());
}

std::string imbedded_file::fileName() const { return FileNameOfPath(name); }

std::string imbedded_file::extractTo(const std::string& folder, std::int64_t libraryTime) const {
  const std::string file = fileName();
  // The name comes from the patch: never a folder of its own, never out of the data folder.
  if (file.empty() || file == "." || file == "..") return {};
  const std::string target = folder + file;
  // A target that is missing has time 0, so it is written for any positive libraryTime. With
  // libraryTime 0 the path is returned and nothing is written.
  if (libraryTime <= FileWriteTime(target)) return target;
  std::FILE* f = std::fopen(target.c_str(), "wb");
  if (!f) return {};
  // Empty data skips fwrite, so a zero-byte file counts as written. fclose is checked because
  // buffered write errors can first show there.
  const bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  if (std::fclose(f) != 0 || !ok) return {};
  return target;
}

// ---- data files ----

std::unique_ptr<DiskDataFile> DiskDataFile::open(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return nullptr;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  return std::unique_ptr<DiskDataFile>(new DiskDataFile(f));
}

DiskDataFile::DiskDataFile(std::FILE* f) : file_(f) {
  // Length comes from seeking to the end. If that seek fails, length stays 0. The rewind puts
  // reads back at byte 0.
  if (std::fseek(file_, 0, SEEK_END) == 0) length_ = std::ftell(file_);
  std::fseek(file_, 0, SEEK_SET);
}

DiskDataFile::~DiskDataFile() { std::fclose(file_); }

std::size_t DiskDataFile::read(void* out, std::size_t n) { return std::fread(out, 1, n, file_); }

bool DiskDataFile::seek(std::int64_t position) { return std::fseek(file_, static_cast<long>(position), SEEK_SET) == 0; }

std::int64_t DiskDataFile::tell() const { return std::ftell(file_); }

std::size_t MemoryDataFile::read(void* out, std::size_t n) {
  // seek never lets pos_ pass size_, so size_ - pos_ cannot wrap. At the end a read returns 0.
  const std::size_t k = std::min(n, size_ - pos_);
  if (k) std::copy(data_ + pos_, data_ + pos_ + k, static_cast<std::uint8_t*>(out));
  pos_ += k;
  return k;
}

bool MemoryDataFile::seek(std::int64_t position) {
  if (position < 0 || static_cast<std::size_t>(position) > size_) return false;
  pos_ = static_cast<std::size_t>(position);
  return true;
}

// ---- registry side ----

void ModuleRegistry::adoptEmbeddedFiles(std::vector<imbedded_file*>& files) {
  // One object listed twice is still one file.
  std::vector<imbedded_file*> list;
  // Null entries and repeated pointers are dropped. Clearing files moves ownership away from the
  // caller.
  for (imbedded_file* f : files)
    if (f && std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
  files.clear();
  if (list.empty()) return;
  // While earlier embedded files are still held, a new set is deleted unread.
  if (!embeddedFiles_.empty()) {
    for (imbedded_file* f : list) delete f;
    return;
  }
  embeddedFiles_ = std::move(list);
  // The library time and the folder are set up only once a "dll" or "pxp" file turns up.
  const std::string folder = fileKind("dll").folder;
  bool first = true;
  std::int64_t libraryTime = 0;
  // Library files are erased and deleted once handled. [a.wav, b.dll, c.pxp] leaves [a.wav] for
  // openDataFile.
  for (auto it = embeddedFiles_.begin(); it != embeddedFiles_.end();) {
    imbedded_file* f = *it;
    const std::string ext = LowerExtension(f->fileName());
    if (ext != "dll" && ext != "pxp") {
      ++it;
      continue;
    }
    if (first) {
      first = false;
      libraryTime = FileWriteTime(libraryPath_);
      std::error_code ec;
      fs::create_directories(folder, ec);
    }
    if (ext == "pxp") {
      adoptModuleLibrary(*f);
    } else {
      const std::string path = f->extractTo(folder, libraryTime);
      // An empty path means extraction failed or the name was unsafe, so nothing is registered.
      if (!path.empty()) registerModuleFile("", FileNameOfPath(path), path);
    }
    it = embeddedFiles_.erase(it);
    delete f;
  }
}

void ModuleRegistry::adoptModuleLibrary(const imbedded_file& f) {
  const std::string file = f.fileName();
  if (file.empty() || file == "." || file == "..") return;
  // Apart from the libraries the user installed in the data folder, which load without asking.
  const std::string folder = dataFolder_ + "embedded/";
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string target = folder + file;
  // An existing file of that name is reused only if its bytes match exactly. A short read counts
  // as a mismatch.
  if (fs::exists(target, ec)) {
    auto disk = DiskDataFile::open(target);
    std::vector<std::uint8_t> bytes(disk ? static_cast<std::size_t>(disk->length()) : 0);
    if (!disk || disk->read(bytes.data(), bytes.size()) != bytes.size() || bytes != f.data) {
      // Never over a different file: it stays, and this patch's library is not run.
      ShowUserMessage(FormatText("The module library %s that this patch carries was not loaded: %s holds a "
                                 "different file of that name.",
                                 file.c_str(), target.c_str()),
                      MessageKind::Warning);
      return;
    }
  } else {
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (!out) return;
    const bool ok = f.data.empty() || std::fwrite(f.data.data(), 1, f.data.size(), out) == f.data.size();
    if (std::fclose(out) != 0 || !ok) {
      // A partly written file is removed, so the next load does not see it as a different file and
      // refuse.
      fs::remove(target, ec);
      return;
    }
  }
  // This check runs after the file is written, so the file is on disk even when it is not run.
  if (!embeddedModulesAllowed()) {
    ShowUserMessage(FormatText("This patch carries the module library %s, which was not run: libraries in patches are "
                               "native code. To allow them, set PATCHORIA_ALLOW_EMBEDDED_MODULES=1 or create the file "
                               "%sallow-embedded-modules. (It was written to %s.)",
                               file.c_str(), dataFolder_.c_str(), target.c_str()),
                    MessageKind::Warning);
    return;
  }
  registerModuleFile("", file, target);
}

std::unique_ptr<DataFile> ModuleRegistry::openDataFile(const std::string& name,
                                                       const std::string& defaultExtension) const {
  // A disk file wins. Only then is an embedded file looked up by its bare file name.
  const std::string path = resolveDataPath(name, defaultExtension);
  const std::string n = FileNameOfPath(path);
  if (n.empty() || n == "." || n == "..") return nullptr;
  if (auto disk = DiskDataFile::open(path)) return disk;
  const std::string& wanted = n;
  // Bytewise compare with tolower, so "Kick.WAV" matches "kick.wav".
  auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (imbedded_file* f : embeddedFiles_)
    if (same(f->fileName(), wanted)) return std::make_unique<MemoryDataFile>(f->data.data(), f->data.size());
  return nullptr;
}

}  // namespace px
