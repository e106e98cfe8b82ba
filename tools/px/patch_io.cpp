/*
 * Reads, builds, checks and writes patches and plug-in files for the command-line tool. A patch
 * stream comes from a .pxt (read with ReadPatchText, then checked with CheckPatch), from a plug-in
 * library through openPatchData, or straight from a file's bytes. LoadCheckedPatch also loads a
 * patch file into a document and checks it, and ExportPlugin copies the plug-in library and puts
 * the stream inside it or in a .dat beside it. TempFolder and RegistryScope tie a temporary folder
 * and the module registry to the lifetime of a scope. Failures are thrown as ToolError or
 * UsageError.
 */
#include "tools/px/patch_io.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/message_sink.h"
#include "document/document.h"
#include "document/registry.h"
#include "tools/px/cli.h"
#include "tools/px/patch_checks.h"
#include "tools/px/source_map.h"

namespace px::tool {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string tmpl = (fs::temp_directory_path() / "px-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so path_ is taken from tmpl only after it
  // succeeds.
  if (!mkdtemp(tmpl.data())) throw ToolError("cannot make a temporary folder");
  path_ = tmpl;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing; a folder that cannot be removed is
  // left behind.
  fs::remove_all(path_, ec);
}

RegistryScope::RegistryScope(const std::optional<std::string>& dataFolder) {
  if (dataFolder) {
    std::error_code ec;
    // folder_ is built before this body runs. A link named "px" inside it points to the data
    // folder; if the link cannot be made, that failure is ignored.
    fs::create_directory_symlink(fs::absolute(*dataFolder), folder_.path() + "/px", ec);
  }
  ModuleRegistry::acquire(folder_.path() + "/px.so");
}
// The registry is released in this body, before folder_ (a member) removes the temporary folder.
RegistryScope::~RegistryScope() { ModuleRegistry::release(); }

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  // Compares the tail of `s` without regard to case, so "Demo.PXT" counts as a text patch.
  return std::equal(tail.begin(), tail.end(), s.end() - static_cast<std::ptrdiff_t>(tail.size()), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}
bool IsTextPatch(const std::string& p) { return EndsWithNoCase(p, ".pxt"); }
bool IsPluginFile(const std::string& p) { return EndsWithNoCase(p, ".so"); }

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::error_code ec;
  // These checks come first so that a missing file and a folder give their own messages instead of
  // a bare "cannot read".
  if (!fs::exists(path, ec)) throw ToolError("no such file: " + path);
  if (fs::is_directory(path, ec)) throw ToolError(path + " is a folder, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot read " + path);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failure to open the file and a failure to write to it both end here, since the write is
  // skipped when opening failed.
  if (!out) throw ToolError("cannot write " + path);
}

namespace {
void refuseOnErrors(const std::vector<Finding>& findings, const std::string& path, bool allowErrors = false) {
  // Every finding is printed first; only errors, never warnings alone, can refuse the patch, and
  // with allowErrors they are only counted in a note.
  const int errors = ReportFindings(findings, path);
  if (errors > 0 && allowErrors)
    std::fprintf(stderr, "%s: %d %s, written all the same (--allow-errors)\n", path.c_str(), errors,
                 errors == 1 ? "error" : "errors");
  else if (errors > 0)
    throw ToolError(path + ": " + std::to_string(errors) + (errors == 1 ? " error" : " errors") +
                    " (above): the patch is refused");
}
}  // namespace

std::vector<std::uint8_t> BuildTextPatch(const std::string& path, bool allowErrors) {
  const auto raw = ReadFileBytes(path);
  const std::string text(raw.begin(), raw.end());
  const std::string folder = fs::path(path).parent_path().string();
  CPatchoriaDocBase doc;
  SourceMap map;
  ReadPatchText(text, path, folder, doc, &map);
  // The map is given, so mistakes that a writer of text can mend count as errors; the bytes are
  // written after CheckPatch, which may have filled in the identifier.
  refuseOnErrors(CheckPatch(doc, &map), path, allowErrors);
  return doc.writePatchBytes();
}

std::vector<std::uint8_t> LoadCheckedPatch(const std::string& path) {
  // A .pxt is built and checked without allowErrors, so any error refuses it.
  if (IsTextPatch(path)) return BuildTextPatch(path);
  auto bytes = LoadPatchStream(path);
  CPatchoriaDocBase doc;
  std::string message;
  // The sink is swapped for the load only; each message overwrites the last, so the last one is
  // what a failure reports.
  MessageSink old = SetMessageSink([&](const std::string& t, MessageKind) { message = t; });
  const bool loaded = doc.loadPatchBytes(bytes, true);
  SetMessageSink(old);
  if (!loaded) {
    const std::string kind = FileKindOf(bytes);
    // When the bytes match a known format, the message names it instead of the loader's message.
    throw ToolError(path + (kind.empty() ? " does not load as a patch" + (message.empty() ? "" : ": " + message)
                                         : " is not a patch file: it looks like " + kind));
  }
  refuseOnErrors(CheckPatch(doc, nullptr), path);
  // The bytes returned are the ones loaded, not a rewrite of the checked document.
  return bytes;
}

std::string FileKindOf(const std::vector<std::uint8_t>& b) {
  auto starts = [&](const char* magic, std::size_t at = 0) {
    const std::size_t n = std::char_traits<char>::length(magic);
    // The size test keeps a short file from being read past its end.
    return b.size() >= at + n && std::equal(magic, magic + n, b.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (starts("MThd")) return "a MIDI file";
  // RIFF alone is not enough: the type at offset 8 tells a WAV file from a SoundFont.
  if (starts("RIFF") && starts("WAVE", 8)) return "a WAV file";
  if (starts("RIFF") && starts("sfbk", 8)) return "a SoundFont";
  if (starts("CcnK")) return "a VST bank or program file";
  if (starts("\x89PNG")) return "a PNG picture";
  if (starts("BM")) return "a BMP picture";
  if (starts("\x7F" "ELF")) return "a program or library";
  if (starts("PK")) return "a zip archive";
  // Text that starts with a UTF-8 byte-order mark, a '#' or a statement keyword is taken as a
  // patch saved under the wrong extension.
  if (starts("\xEF\xBB\xBF") || starts("#") || starts("id ") || starts("container ") || starts("module "))
    return "a text file (a readable patch must end in .pxt)";
  return {};
}

std::vector<std::uint8_t> LoadPatchStream(const std::string& path) {
  if (IsTextPatch(path)) return BuildTextPatch(path);
  if (IsPluginFile(path)) {
    std::error_code ec;
    if (!fs::exists(path, ec)) throw ToolError("no such file: " + path);
    std::string message;
    MessageSink old = SetMessageSink([&](const std::string& t, MessageKind) { message = t; });
    auto bytes = openPatchData(path);
    SetMessageSink(old);
    // openPatchData gives nothing when no patch is found; the last message it gave, if any, is
    // used as the error.
    if (!bytes) throw ToolError(message.empty() ? "no patch in or beside " + path : message);
    return *bytes;
  }
  return ReadFileBytes(path);
}

std::string PluginLibraryPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // When the program's own path cannot be read, the library is looked for in the current folder.
  const fs::path lib = (ec ? fs::path(".") : self.parent_path()) / "patchoria.so";
  if (!fs::exists(lib, ec)) throw ToolError("the plug-in library is missing (looked for " + lib.string() + ")");
  return lib.string();
}

std::string ExportPlugin(const std::vector<std::uint8_t>& stream, const std::string& dir, const std::string& name,
                         bool embed) {
  // Only a plain name is allowed, so that both output files stay inside `dir`.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    throw UsageError("--name must be a plain file name without a folder, found \"" + name + "\"");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) throw ToolError("cannot make the folder " + dir);
  const std::string lib = (fs::path(dir) / (name + ".so")).string();
  const std::string dat = (fs::path(dir) / (name + ".dat")).string();
  // The copy replaces any library of the same name that is already there.
  fs::copy_file(PluginLibraryPath(), lib, fs::copy_options::overwrite_existing, ec);
  if (ec) throw ToolError("cannot write " + lib + ": " + ec.message());
  if (embed) {
    if (!AppendPatchResource(lib, stream)) throw ToolError("cannot append the patch to " + lib);
    // A data file left from an earlier export would only confuse: the patch inside wins.
    if (fs::exists(dat, ec)) fs::remove(dat, ec);
  } else {
    WriteFileBytes(dat, stream);
  }
  return lib;
}

}  // namespace px::tool
