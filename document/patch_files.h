// Bank (".fxb") and program (".fxp") files of a container's patch memory: the opaque-chunk form of the
// VST 2 layout, written and read for the container's load and save commands.
#pragma once
#include <cstdint>
#include <string>

namespace px {

class CContainer;

// The identifier a container writes into its files ("Pmrx", packed big-endian).
inline constexpr std::int32_t kContainerFileId = ('P' << 24) | ('m' << 16) | ('r' << 8) | 'x';

// Whether a file with identifier `fileId` may be loaded into an object with identifier `ownId`: only
// refused when it differs from both the object's own identifier and the container's, while the object
// is not a container itself (so a container takes every such file).
bool FileIdentifierAccepted(std::int32_t fileId, std::int32_t ownId);

// Saving: the chunk comes first; an empty one shows "Save Disabled by plugin" and writes nothing.
// Loading: a file that cannot be read shows "Couldn't open file.\n"; a refused identifier or a file
// in the parameter form shows "This file not compatible\n"; a damaged file shows what is wrong. A
// program file renames the current memory after the name it carries. Chunk problems show "Some
// parameters could not be loaded". All return whether the file was written or read.
bool SaveBankFile(CContainer& container, const std::string& path);
bool SaveProgramFile(CContainer& container, const std::string& path);
bool LoadBankFile(CContainer& container, const std::string& path);
bool LoadProgramFile(CContainer& container, const std::string& path);

}  // namespace px
