// Writes seed chunks for the state-chunk fuzz target: banks and presets keyed by id and by name, each
// file starting with the byte that picks bank (0) or preset (1).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "chunk_patch.h"
#include "document/state_chunk.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  px::PatchBuilder b;
  px::CContainer* top = pxfuzz::BuildChunkPatch(b);
  top->programNames[3] = "Three";
  int n = 0;
  for (const bool preset : {false, true})
    for (const bool byName : {false, true}) {
      std::vector<std::uint8_t> chunk = px::WriteStateChunk(*top, preset, byName);
      chunk.insert(chunk.begin(), preset ? 1 : 0);
      std::ofstream(std::string(argv[1]) + "/chunk" + std::to_string(n++), std::ios::binary)
          .write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    }
  return 0;
}
