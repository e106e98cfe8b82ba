// VST 2 program (".fxp") and bank (".fxb") files, in the parameter form ('FxCk', 'FxBk') and the opaque chunk
// form ('FPCh', 'FBCh'). All numbers are big-endian.
//
// Layout: 'CcnK', byte size of the rest, kind magic, format version, plug-in unique id, plug-in version, then
//   'FxCk': parameter count, 28-byte name, count floats;
//   'FPCh': parameter count, 28-byte name, chunk size, chunk;
//   'FxBk': program count, (version 2: current program, 124 reserved bytes; version 1: 128 reserved bytes),
//           that many 'FxCk' programs;
//   'FBCh': program count, the same reserved field, chunk size, chunk.
//
// Reading rules:
// - A byte size of 0 is accepted (some writers, including older versions of ours, leave it 0); otherwise it may
//   not exceed the bytes that follow it. Content is always bounded by the bytes present.
// - Names are read up to the first zero byte and at most 28 bytes.
// - Refused with a message: wrong magics, a program file given as a bank or the reverse, bank format versions
//   other than 1 and 2, negative counts or sizes, program counts above kMaxVstPrograms, parameters, programs or
//   chunks that do not fit the bytes present, a current program outside 0..127 (or, in a parameter bank, not
//   below the program count).
// Writing stores the true byte size, names of at most 27 bytes plus a terminating zero, and the bank's plug-in
// id and version in each of its programs.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "formats/result.h"

namespace px::formats {

// Upper bound on a bank's program count.
inline constexpr int32_t kMaxVstPrograms = 65536;

// One program: parameters ('FxCk') or an opaque chunk ('FPCh').
struct VstProgram {
  bool opaque = false;
  int32_t version = 1;         // format version as stored
  int32_t pluginId = 0;        // the plug-in's unique id
  int32_t pluginVersion = 0;
  int32_t paramCount = 0;      // opaque form: the field as stored; parameter form: params.size() when written
  std::string name;
  std::vector<float> params;   // parameter form
  std::vector<uint8_t> chunk;  // opaque form
};

// A bank: parameter programs ('FxBk') or an opaque chunk ('FBCh').
struct VstBank {
  bool opaque = false;
  int32_t version = 1;         // 1, or 2 with currentProgram
  int32_t pluginId = 0;
  int32_t pluginVersion = 0;
  int32_t programCount = 0;    // opaque form: the field as stored; parameter form: programs.size() when written
  int32_t currentProgram = 0;  // version 2 only; 0 otherwise
  std::vector<VstProgram> programs;  // parameter form
  std::vector<uint8_t> chunk;        // opaque form
};

// Reads a program file ('FxCk' or 'FPCh') held in memory.
Result<VstProgram> readVstProgram(std::span<const uint8_t> file);

// Reads a bank file ('FxBk' or 'FBCh') held in memory.
Result<VstBank> readVstBank(std::span<const uint8_t> file);

// Reads either kind, as the file says.
Result<std::variant<VstProgram, VstBank>> readVstPreset(std::span<const uint8_t> file);

// Reads a program file from disk.
Result<VstProgram> readVstProgramFile(const std::string& path);

// Reads a bank file from disk.
Result<VstBank> readVstBankFile(const std::string& path);

// Encodes a program file; refuses sizes that do not fit the 32-bit fields.
Result<std::vector<uint8_t>> encodeVstProgram(const VstProgram& program);

// Encodes a bank file; refuses versions other than 1 and 2, a version 2 current program outside 0..127 or
// beyond the programs, and opaque programs inside a parameter bank.
Result<std::vector<uint8_t>> encodeVstBank(const VstBank& bank);

// Encodes and writes a program file.
Status writeVstProgramFile(const std::string& path, const VstProgram& program);

// Encodes and writes a bank file.
Status writeVstBankFile(const std::string& path, const VstBank& bank);

}  // namespace px::formats
