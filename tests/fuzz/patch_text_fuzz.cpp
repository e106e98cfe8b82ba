// libFuzzer target: any text read as a readable patch (.pxt) must end as a document or as a refusal that
// names the file, line and column, never a crash, a hang or a leak of what was read before the mistake.
// A document that was read writes a patch stream that loads, and that stream's text reads back to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/message_sink.h"
#include "document/archive.h"
#include "document/document.h"
#include "document/registry.h"
#include "formats/bytes.h"
#include "tools/px/patch_text.h"
#include "tools/px/text_syntax.h"

namespace {

std::string folder;  // side files are looked for here: an empty folder, so every one is missing

void require(bool ok) {
  if (!ok) __builtin_trap();
}

// The text's patch stream, or nothing when it was refused (with a message that says where).
std::optional<std::vector<std::uint8_t>> Build(const std::string& text, const std::string& dir) {
  px::CPatchoriaDocBase doc;
  try {
    px::tool::ReadPatchText(text, "fuzz.pxt", dir, doc);
  } catch (const px::tool::TextError& e) {
    require(e.file == "fuzz.pxt" && e.at.line >= 1 && !e.message.empty());
    return std::nullopt;
  }
  return doc.writePatchBytes();
}

// The registry holds files and types a patch brought in: each input starts from a fresh one.
void FreshRegistry() {
  px::ModuleRegistry* reg = px::ModuleRegistry::instance();
  if (reg->count() != px::ModuleRegistry::kBuiltInCount || !reg->embeddedFiles().empty() ||
      !reg->libraryFiles().empty()) {
    px::ModuleRegistry::release();
    px::ModuleRegistry::acquire(folder + "/fuzz.so");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  px::SetMessageSink([](const std::string&, px::MessageKind) {});
  folder = "/tmp/px-fuzz-text-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  px::ModuleRegistry::acquire(folder + "/fuzz.so");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto bytes = Build(text, folder);
  FreshRegistry();
  if (!bytes) return 0;
  {
    px::CPatchoriaDocVST doc;
    px::PatchArchive ar(bytes->data(), bytes->size());
    require(doc.loadPatchStream(ar, false));
  }
  FreshRegistry();
  // Back to text (with its side files in a folder of their own) and in again: the same bytes.
  const px::tool::DumpedPatch dumped = px::tool::WritePatchText(*bytes, "again");
  const std::string sideFolder = folder + "/again";
  std::filesystem::remove_all(sideFolder);
  for (const px::tool::SideFile& f : dumped.files) {
    const std::filesystem::path p = std::filesystem::path(sideFolder) / f.path;
    std::filesystem::create_directories(p.parent_path());
    require(px::formats::writeFileBytes(p.string(), f.bytes).ok());
  }
  const auto again = Build(dumped.text, sideFolder);
  FreshRegistry();
  require(again && *again == *bytes);
  return 0;
}
