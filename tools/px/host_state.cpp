/*
 * Loads and saves a VST 2 effect's state for px, and turns --automate arguments into parameter
 * points stamped with sample times. Bank and program files are read through formats, and their
 * plug-in identifier is checked against the effect before anything in the effect changes. A file
 * then takes one of two paths: an opaque chunk handed to the effect whole, or names and parameter
 * values set program by program. Saving makes the same choice from the effect's program-chunks
 * flag. Bank loading and saving switch the effect's current program while they walk it, and select
 * a program again at the end.
 */
#include "tools/px/host_state.h"

#include <algorithm>
#include <cmath>

#include "document/patch_files.h"
#include "formats/vst_preset.h"
#include "tools/px/cli.h"
#include "tools/px/host_parameters.h"
#include "tools/px/text_common.h"

namespace px::tool {

namespace {

// Renders the four bytes of an identifier, most significant first, as quoted text, with any byte
// outside printable ASCII shown as '.'; for example, the bytes 0x41 0x42 0x43 0x00 give "'ABC.'".
std::string idText(std::int32_t id) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<char>((static_cast<std::uint32_t>(id) >> shift) & 0xFF);
    s.push_back(c >= 32 && c < 127 ? c : '.');
  }
  return "'" + s + "'";
}

void checkIdentifier(vst2::AEffect& e, std::int32_t fileId, const std::string& path) {
  // A container's own files carry the container's identifier and fit every plug-in made from a patch.
  if (fileId == e.uniqueID || fileId == kContainerFileId) return;
  throw ToolError(path + " was saved by the plug-in " + idText(fileId) + ", not by this one (" + idText(e.uniqueID) +
                  ")");
}

void setName(vst2::Host& vst, const std::string& name) {
  // The interface's program names hold 24 bytes with the terminator.
  std::string cut = name.substr(0, vst2::kMaxProgNameLen - 1);
  vst.dispatch(vst2::effSetProgramName, 0, 0, cut.data());
}

void setParameters(vst2::AEffect& e, const std::vector<float>& values) {
  // Only as many parameters as both the effect and the file have are set: extra file values are
  // dropped, and parameters past the file's end keep their current values.
  const int n = std::min<int>(e.numParams, static_cast<int>(values.size()));
  for (int i = 0; i < n; ++i) e.setParameter(&e, i, values[static_cast<std::size_t>(i)]);
}

void setChunk(vst2::Host& vst, std::vector<std::uint8_t> chunk, bool preset) {
  // An empty chunk is skipped, so the effect never receives a zero-size effSetChunk.
  if (chunk.empty()) return;
  // Index 1 marks a single program's chunk and 0 a whole bank's, as effSetChunk's index means in
  // VST 2; the moved-in vector keeps the bytes alive until the call returns.
  vst.dispatch(vst2::effSetChunk, preset ? 1 : 0, static_cast<vst2::intptr>(chunk.size()), chunk.data());
}

}  // namespace

void LoadBankFile(vst2::Host& vst, const std::string& path) {
  auto bank = formats::readVstBankFile(path);
  if (!bank) throw ToolError("--bank: " + bank.error());
  vst2::AEffect& e = *vst.effect();
  checkIdentifier(e, bank->pluginId, path);
  // An opaque bank goes to the effect in one chunk, and the function returns without selecting any
  // program.
  if (bank->opaque) {
    setChunk(vst, std::move(bank->chunk), false);
    return;
  }
  // Example: a file of 128 programs loaded into an effect with 64 programs sets programs 0 to 63
  // and ignores the rest.
  const int n = std::min<int>(e.numPrograms, static_cast<int>(bank->programs.size()));
  for (int p = 0; p < n; ++p) {
    // Each program is made current first because effSetProgramName and setParameter act on the
    // effect's current program.
    vst.dispatch(vst2::effSetProgram, 0, p);
    const formats::VstProgram& program = bank->programs[static_cast<std::size_t>(p)];
    setName(vst, program.name);
    setParameters(e, program.params);
  }
  // A current index that was not loaded falls back to program 0; with 64 programs loaded and a
  // saved current program of 100, program 0 is selected.
  vst.dispatch(vst2::effSetProgram, 0, bank->currentProgram < n ? bank->currentProgram : 0);
}

void LoadProgramFile(vst2::Host& vst, const std::string& path) {
  auto program = formats::readVstProgramFile(path);
  if (!program) throw ToolError("--preset: " + program.error());
  vst2::AEffect& e = *vst.effect();
  checkIdentifier(e, program->pluginId, path);
  // No program is selected, so the name and values replace whichever program the effect has
  // current.
  setName(vst, program->name);
  if (program->opaque)
    setChunk(vst, std::move(program->chunk), true);
  else
    setParameters(e, program->params);
}

void SaveBankFile(vst2::Host& vst, const std::string& path) {
  vst2::AEffect& e = *vst.effect();
  formats::VstBank bank;
  bank.pluginId = e.uniqueID;
  bank.pluginVersion = e.version;
  // An effect that keeps its state in chunks is saved as one opaque chunk; any other effect is
  // saved as the name and parameter values of each of its programs.
  if (e.flags & vst2::effFlagsProgramChunks) {
    void* data = nullptr;
    const vst2::intptr size = vst.dispatch(vst2::effGetChunk, 0, 0, &data);
    // A size of zero or less, or a null pointer, means there is nothing to copy, so the save fails
    // rather than writing an empty bank.
    if (size <= 0 || !data) throw ToolError("--save-bank: the plug-in hands out no state to save");
    bank.opaque = true;
    bank.programCount = e.numPrograms;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The bytes are copied at once because the buffer effGetChunk hands back belongs to the
    // effect, and the file is written only later.
    bank.chunk.assign(bytes, bytes + size);
  } else {
    // The current program is remembered so it can be selected again at the end, after the walk
    // through every program has changed it.
    const auto current = static_cast<int>(vst.dispatch(vst2::effGetProgram));
    for (int p = 0; p < e.numPrograms; ++p) {
      vst.dispatch(vst2::effSetProgram, 0, p);
      formats::VstProgram program;
      program.pluginId = e.uniqueID;
      program.pluginVersion = e.version;
      program.name = vst.stringOf(vst2::effGetProgramName);
      for (int i = 0; i < e.numParams; ++i) program.params.push_back(e.getParameter(&e, i));
      bank.programs.push_back(std::move(program));
    }
    vst.dispatch(vst2::effSetProgram, 0, current);
  }
  if (auto st = formats::writeVstBankFile(path, bank); !st) throw ToolError("--save-bank: " + st.error());
}

// Example: "Cutoff=0:1,2.5:norm:0.5" at a rate of 48000 gives the items (0, "1") and (120000,
// "norm:0.5"), which then become points on the Cutoff parameter.
std::vector<AutomationPoint> ParseAutomation(vst2::Host& vst, const std::string& arg, double rate) {
  const auto eq = arg.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size())
    throw UsageError("--automate takes NAME=TIME:VALUE,..., found \"" + arg + "\"");
  const std::string name = arg.substr(0, eq);
  const std::string what = "--automate " + name;
  std::vector<std::pair<std::int64_t, std::string>> items;
  std::size_t start = eq + 1;
  // The <= lets a trailing or doubled comma produce an empty item, which has no colon and so is
  // refused as malformed.
  while (start <= arg.size()) {
    std::size_t end = arg.find(',', start);
    if (end == std::string::npos) end = arg.size();
    const std::string item = arg.substr(start, end - start);
    const auto colon = item.find(':');
    // The item is split at its first colon, so a value such as "norm:0.5" keeps its own colon.
    const auto time = colon == std::string::npos ? std::nullopt : ParseDouble(item.substr(0, colon));
    if (!time || !std::isfinite(*time) || *time < 0 || colon + 1 == item.size())
      throw UsageError(what + ": \"" + item + "\" is not TIME:VALUE with TIME in seconds from 0");
    // Times become sample numbers by rounding to the nearest: at 44100, a time of 0.00001 s gives
    // 0.441, which rounds to sample 0.
    items.push_back({std::llround(*time * rate), item.substr(colon + 1)});
    start = end + 1;
  }
  // The name is looked up only after every item parses, so syntax errors are reported before an
  // unknown name or a refusal to automate.
  const int index = FindParameter(vst, name, "--automate");
  if (vst.dispatch(vst2::effCanBeAutomated, index) == 0)
    throw ToolError(what + ": the effect does not let hosts automate this parameter (px info marks the ones it does)");
  std::vector<AutomationPoint> points;
  for (const auto& [sample, value] : items) points.push_back({sample, index, NormalisedValueOf(vst, index, value, what)});
  // Stable sorting keeps points of the same sample in the order they were given, so the last one
  // written for a sample is applied last.
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.sample < b.sample; });
  return points;
}

}  // namespace px::tool
