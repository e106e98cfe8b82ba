#include "document/vst_plugin_record.h"

namespace px {

PX_IMPLEMENT_SERIAL(Ctl_VST_Plugin, CUG_with_patches, 1, false)

Ctl_VST_Plugin::Ctl_VST_Plugin() : programs(1), controllerWords(2, 0) {}

namespace {
void ioBlock(PatchArchive& ar, std::vector<std::uint8_t>& block) {
  if (ar.isStoring()) {
    ar.writeInt(static_cast<std::int32_t>(block.size()));
    ar.writeBytes(block.data(), block.size());
    return;
  }
  block.resize(ar.checkedCount(ar.readInt(), 1, "chunk byte"));
  ar.readBytes(block.data(), block.size());
}
}  // namespace

void Ctl_VST_Plugin::serialize(PatchArchive& ar) {
  const int v = ar.isLoading() ? LoadVersion() : CURRENT_FILE_VERSION;
  CUG_with_patches::serialize(ar);
  if (ar.isLoading() && v < 50) {
    const std::uint32_t n = ar.checkedCount(ar.readInt(), 4, "legacy value");
    ar.skip(std::size_t{n} * 4 + 16);
    if (v >= 46) ar.skip(8);
  }
  ar.io(fileName);
  if (ar.isLoading() && v < 55) {
    const auto slash = fileName.find_last_of("\\/");
    if (slash != std::string::npos) fileName = fileName.substr(slash + 1);
  } else {
    ar.io(pluginId);
  }
  ar.ioBool32(usesChunks);
  std::int32_t programCount = static_cast<std::int32_t>(programs.size());
  ar.io(parameterCount);
  ar.io(programCount);
  ar.io(storedCurrentProgram);
  if (ar.isLoading()) {
    if (parameterCount < 0) ar.fail("negative parameter count");
    programs.assign(ar.checkedCount(programCount, 1, "program"), StoredProgram{});
    const std::uint64_t floats = static_cast<std::uint64_t>(programCount) * static_cast<std::uint64_t>(parameterCount);
    if (!usesChunks && floats * 4 > ar.remaining()) ar.fail("parameter values exceed what is left of the data");
  }
  if (v > 38 && usesChunks) ioBlock(ar, bankChunk);
  for (StoredProgram& p : programs) {
    ar.io(p.name);
    if (!usesChunks) {
      p.values.resize(static_cast<std::size_t>(parameterCount));
      for (float& x : p.values) ar.io(x);
    } else if (v < 39) {
      ioBlock(ar, p.chunk);
    }
  }
  if (v > 41) {
    std::uint32_t n = static_cast<std::uint32_t>(controllerWords.size());
    if (ar.isStoring())
      ar.writeInt(static_cast<std::int32_t>(n));
    else
      n = ar.checkedCount(ar.readInt(), 4, "controller");
    controllerWords.resize(n);
    for (std::int32_t& w : controllerWords) ar.io(w);
    controllersStored = v > 63;
  }
}

}  // namespace px
