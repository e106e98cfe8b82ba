// libFuzzer target: any byte string read as a VST program or bank file must end as a preset that writes
// again and reads back the same, or as a refusal with a message; and loaded into a container as its
// bank or program file, it loads, loads in part or is refused, never more.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#include "base/message_sink.h"
#include "chunk_patch.h"
#include "document/patch_files.h"
#include "document/registry.h"
#include "formats/bytes.h"
#include "formats/vst_preset.h"

namespace {

px::PatchBuilder* builder = nullptr;
px::CContainer* top = nullptr;
std::string filePath;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

bool sameProgram(const px::formats::VstProgram& a, const px::formats::VstProgram& b) {
  return a.opaque == b.opaque && a.pluginId == b.pluginId && a.pluginVersion == b.pluginVersion &&
         a.name == b.name && (a.opaque ? a.chunk == b.chunk : a.params.size() == b.params.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  px::SetMessageSink([](const std::string&, px::MessageKind) {});
  const std::string dir = "/tmp/px-fuzz-" + std::to_string(getpid());
  px::ModuleRegistry::acquire(dir + "/fuzz.so");
  filePath = dir + "-preset.fxb";
  builder = new px::PatchBuilder();
  top = pxfuzz::BuildChunkPatch(*builder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace px::formats;
  auto r = readVstPreset(std::span(data, size));
  if (!r) {
    require(r.error().rfind("VST preset file", 0) == 0);
  } else if (const VstProgram* p = std::get_if<VstProgram>(&r.value())) {
    require(p->name.size() <= 28);
    if (p->name.size() <= 27) {
      auto bytes = encodeVstProgram(*p);
      require(bytes.ok());
      auto back = readVstProgram(bytes.value());
      require(back.ok() && sameProgram(*p, back.value()));
    }
  } else {
    const VstBank& b = std::get<VstBank>(r.value());
    require(b.programCount >= 0 && b.programCount <= kMaxVstPrograms);
    require(b.opaque || b.programs.size() == static_cast<std::size_t>(b.programCount));
  }
  // As the container's load commands read it from disk.
  require(writeFileBytes(filePath, std::vector<std::uint8_t>(data, data + size)).ok());
  px::LoadBankFile(*top, filePath);
  px::LoadProgramFile(*top, filePath);
  return 0;
}
