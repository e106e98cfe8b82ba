// libFuzzer target: any byte string read as a patch stream must end as a good or a failed load,
// never as a crash, a hang or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/message_sink.h"
#include "document/document.h"
#include "document/registry.h"

namespace {
std::string libraryPath() { return "/tmp/px-fuzz-" + std::to_string(getpid()) + "/fuzz.so"; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  px::SetMessageSink([](const std::string&, px::MessageKind) {});
  px::ModuleRegistry::acquire(libraryPath());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    px::CPatchoriaDocVST doc;
    px::PatchArchive ar(data, size);
    if (doc.loadPatchStream(ar, false)) {
      // A document that loaded must also write.
      std::vector<std::uint8_t> again = doc.writePatchBytes();
      (void)again;
    }
  }
  // Embedded files and module types adopted by one input stay out of the next: a fresh registry.
  px::ModuleRegistry* reg = px::ModuleRegistry::instance();
  if (reg->count() != px::ModuleRegistry::kBuiltInCount || !reg->embeddedFiles().empty() ||
      !reg->libraryFiles().empty()) {
    px::ModuleRegistry::release();
    px::ModuleRegistry::acquire(libraryPath());
  }
  return 0;
}
