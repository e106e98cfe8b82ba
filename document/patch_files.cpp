/*
 * Saves and loads a container's patch memory as VST bank and program files in opaque-chunk form.
 * Saving writes the container's state chunk into a formats record, stamps it with kContainerFileId
 * and writes the file. Loading reads the whole file and parses it. It then accepts only an opaque
 * record with an accepted identifier and hands its chunk to ReadStateChunk. Each failure is shown
 * through ShowUserMessage and returns false.
 */
#include "document/patch_files.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "base/message_sink.h"
#include "document/doc_objects.h"
#include "document/state_chunk.h"
#include "formats/vst_preset.h"

namespace px {

namespace {

constexpr const char* kCannotOpen = "Couldn't open file.\n";
constexpr const char* kNotCompatible = "This file not compatible\n";
constexpr const char* kSaveDisabled = "Save Disabled by plugin";

bool readFile(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  // Reading to the end sets only the eof and fail bits, so only bad() counts as a failure. An
  // empty file yields an empty vector and true.
  return !f.bad();
}

bool applyChunk(CContainer& c, const std::vector<std::uint8_t>& chunk, bool isPreset) {
  const ChunkLoad r = ReadStateChunk(c, chunk.data(), chunk.size(), isPreset);
  // A partial load (SomeMissing) is reported but still counts as success; only Damaged returns
  // false.
  if (r == ChunkLoad::SomeMissing || r == ChunkLoad::Damaged) ShowUserMessage(kSomeParametersNotLoaded);
  return r != ChunkLoad::Damaged;
}

}  // namespace

bool FileIdentifierAccepted(std::int32_t fileId, std::int32_t ownId) {
  // Accepted when fileId equals ownId or kContainerFileId, or when ownId is kContainerFileId. For
  // example, fileId X with ownId Y is refused unless X equals Y.
  return !(fileId != ownId && fileId != kContainerFileId && ownId != kContainerFileId);
}

bool SaveBankFile(CContainer& container, const std::string& path) {
  formats::VstBank bank;
  bank.opaque = true;
  bank.chunk = WriteStateChunk(container, false);
  // An empty chunk means the container gave nothing to save, so no file is written.
  if (bank.chunk.empty()) {
    ShowUserMessage(kSaveDisabled);
    return false;
  }
  bank.pluginId = kContainerFileId;
  bank.programCount = kPatchMemories;
  const formats::Status s = formats::writeVstBankFile(path, bank);
  if (!s.ok()) ShowUserMessage(kCannotOpen);
  return s.ok();
}

bool SaveProgramFile(CContainer& container, const std::string& path) {
  formats::VstProgram program;
  program.opaque = true;
  program.chunk = WriteStateChunk(container, true);
  if (program.chunk.empty()) {
    ShowUserMessage(kSaveDisabled);
    return false;
  }
  program.pluginId = kContainerFileId;
  program.paramCount = 1;
  // The program name is cut to its first 20 characters.
  program.name = container.programName(container.currentProgram).substr(0, 20);
  const formats::Status s = formats::writeVstProgramFile(path, program);
  if (!s.ok()) ShowUserMessage(kCannotOpen);
  return s.ok();
}

bool LoadBankFile(CContainer& container, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(path, bytes)) {
    ShowUserMessage(kCannotOpen);
    return false;
  }
  formats::Result<formats::VstBank> bank = formats::readVstBank(bytes);
  if (!bank) {
    ShowUserMessage(bank.error());
    return false;
  }
  // A bank in parameter form gets the same message as a foreign identifier.
  if (!bank->opaque || !FileIdentifierAccepted(bank->pluginId, kContainerFileId)) {
    ShowUserMessage(kNotCompatible);
    return false;
  }
  return applyChunk(container, bank->chunk, false);
}

bool LoadProgramFile(CContainer& container, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(path, bytes)) {
    ShowUserMessage(kCannotOpen);
    return false;
  }
  formats::Result<formats::VstProgram> program = formats::readVstProgram(bytes);
  if (!program) {
    ShowUserMessage(program.error());
    return false;
  }
  if (!program->opaque || !FileIdentifierAccepted(program->pluginId, kContainerFileId)) {
    ShowUserMessage(kNotCompatible);
    return false;
  }
  // The memory is renamed before the chunk is applied, so the new name stays even when the chunk
  // turns out damaged.
  container.setProgramName(container.currentProgram, program->name);
  return applyChunk(container, program->chunk, true);
}

}  // namespace px
