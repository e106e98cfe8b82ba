// The readable patch form (.pxt) in both directions. ReadPatchText builds a document from text (files
// it names are read from the text's folder); WritePatchText turns a patch stream into text plus the side
// files the text refers to. Binary -> text -> binary gives the same bytes for every stream our writer makes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace px {
class CPatchoriaDocBase;
class CDocOb;
class CPlug2;
}  // namespace px

namespace px::tool {

struct SourceMap;

// A file that goes beside the text: a path relative to the text's folder and its bytes.
struct SideFile {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

// Builds `doc` (which must be empty: no root) from text. `folder` is where side files are looked for
// ("" = current folder). Needs the process registry. Throws TextError on any mistake. `map`, when given,
// receives where each object, value and setting was written.
void ReadPatchText(const std::string& text, const std::string& fileName, const std::string& folder,
                   CPatchoriaDocBase& doc, SourceMap* map = nullptr);

struct DumpedPatch {
  std::string text;
  std::vector<SideFile> files;
};

// The text of a patch stream; side files are named from `stem` (e.g. "demo" gives "demo.files/...").
// Throws std::runtime_error when the stream does not load or holds something the text cannot express.
DumpedPatch WritePatchText(const std::vector<std::uint8_t>& stream, const std::string& stem);

// Whether a wire from `source` to `destination` runs the right way (an output or a container input seen
// from inside drives an input); an empty text when it does, else what is wrong with it.
std::string CheckWireDirection(const CPlug2* source, const CPlug2* destination, const std::string& sourceText,
                               const std::string& destinationText);

}  // namespace px::tool
