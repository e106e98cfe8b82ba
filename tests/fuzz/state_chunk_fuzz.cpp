// libFuzzer target: any byte string handed over as a state chunk (a bank or a preset, by the first
// byte) must end as a load, a partial load or a refusal, never as a crash, a hang or a huge
// allocation; and whatever the container holds afterwards must write a chunk that loads back whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/message_sink.h"
#include "chunk_patch.h"
#include "document/registry.h"
#include "document/state_chunk.h"

namespace {
px::PatchBuilder* builder = nullptr;
px::CContainer* top = nullptr;
std::vector<std::uint8_t> pristine;  // the patch's own bank: each input starts from it
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  px::SetMessageSink([](const std::string&, px::MessageKind) {});
  px::ModuleRegistry::acquire("/tmp/px-fuzz-" + std::to_string(getpid()) + "/fuzz.so");
  builder = new px::PatchBuilder();
  top = pxfuzz::BuildChunkPatch(*builder);
  pristine = px::WriteStateChunk(*top, false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (px::ReadStateChunk(*top, pristine.data(), pristine.size(), false) != px::ChunkLoad::Loaded) __builtin_trap();
  const bool preset = data[0] & 1;
  px::ReadStateChunk(*top, data + 1, size - 1, preset);
  const std::vector<std::uint8_t> again = px::WriteStateChunk(*top, false);
  if (px::ReadStateChunk(*top, again.data(), again.size(), false) != px::ChunkLoad::Loaded) __builtin_trap();
  return 0;
}
