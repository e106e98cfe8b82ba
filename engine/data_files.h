// Data files of modules (wave files, MIDI files, SoundFonts): what the engine's host hands a module
// that reads one, and where a module may create one. Both happen at open time or on the user-interface
// side, never on the audio thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace px {

// A data file read whole: a file from the data folder, or one the patch carries.
struct DataFileBytes {
  std::string path;  // where it was found, for messages
  std::vector<std::uint8_t> bytes;
};

// A patch's file name as data-file names are completed: "." and the default extension appended when
// the file name has no extension, and "\" read as "/" (patches may hold Windows paths).
std::string CompleteDataName(const std::string& name, const std::string& defaultExtension);

// The path at which a module may create the data file `name` (completed as above) inside `folder`
// (ending with "/"), or "" with `why` set. The name must be relative and must not step out with "..",
// and nothing on the way below `folder`, the file included, may be a symbolic link: a patch from
// elsewhere cannot write over a user's files. `folder` itself may be a link (px --data makes one) and is
// created when missing.
std::string SafeWritePath(const std::string& folder, const std::string& name, const std::string& defaultExtension,
                          std::string& why);

// Reads a whole regular file; false (and nothing read) when it cannot.
bool ReadWholeFile(const std::string& path, DataFileBytes& out);

}  // namespace px
