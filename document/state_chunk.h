// A container's state as the host keeps it: the parameter list in host order, and the chunk that
// holds the program names and every parameter's value per program.
//
// Chunk layout (little-endian, written through the patch archive; strings in its length-prefixed
// form, no object references): int magic (852154: keys are ids; 852218: keys are names), int N, N
// keys, int P (128 for a bank, 1 for a preset), P program names, then for each key P value texts (a
// panel control's stored text for that memory, any other parameter its value text).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace px {

class CContainer;
class generic_parameter;

inline constexpr std::int32_t kChunkKeyedById = 852154;
inline constexpr std::int32_t kChunkKeyedByName = 852218;
// After the values: int magic, int count, then per hosted plug-in module of the container (child
// order) an int length and that many bytes of its whole state (empty without a plug-in).
inline constexpr std::int32_t kChunkHostedStates = 852301;
inline constexpr const char* kSomeParametersNotLoaded = "Some parameters could not be loaded";

// Every parameter the container's iteration yields, the automatable ones first, each group by name
// in byte order; equal names keep the order of iteration.
std::vector<generic_parameter*> HostParameterList(CContainer& container);

// A bank (all 128 memories) or a preset (the current memory) of the container.
std::vector<std::uint8_t> WriteStateChunk(CContainer& container, bool isPreset, bool keyedByName = false);

enum class ChunkLoad {
  Loaded,       // every key found its parameter
  Ignored,      // not a chunk of ours (wrong magic): nothing changed
  SomeMissing,  // keys without a parameter were skipped; the rest loaded
  Damaged,      // truncated or inconsistent: nothing changed
};

// Reads a chunk into the container: a bank sets every memory it holds, a preset only the current one.
// Callers show kSomeParametersNotLoaded for SomeMissing and Damaged.
ChunkLoad ReadStateChunk(CContainer& container, const std::uint8_t* data, std::size_t size, bool isPreset);

}  // namespace px
