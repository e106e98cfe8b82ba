// The patch document: the root container, the plug-in settings of the patch, the skins it carries,
// and the stream loader and writer. openPatchData finds a plug-in's patch bytes (the "PX1" trailer
// of the library, else the ".dat" file beside it).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/archive.h"

namespace px {

class CContainer;
class CDocOb;
class Refreshable;
class SkinInfo;

// What document objects need of the application that holds the document: a refresh at the next idle
// turn (any thread, never blocks) and the idle list.
class DocumentHost {
 public:
  virtual ~DocumentHost() = default;
  virtual void docRequestRefresh(Refreshable* object) = 0;
  virtual void docAddToIdleList(CDocOb* object) = 0;
  virtual void docRemoveFromIdleList(CDocOb* object) = 0;
};

// The settings a patch stream carries (items 5 to 20 of its header).
struct PatchSettings {
  std::string editorText;            // editor only
  bool editorFlag1 = false;          // editor only
  bool editorEditingAllowed = true;  // editor only
  bool editorPluginFlag = false;     // editor only (hosted plug-in modules read it)
  std::string uniqueIdText;
  std::string editorText2;           // editor only
  bool keptFlag = false;
  std::string aboutText;
  bool canMonoSetting = true;
  std::int32_t editorWidth = 0;
  std::int32_t editorHeight = 0;
  std::int32_t pluginFlags = 0;
  std::int32_t programCount = 16;
  std::string vendorText;
  std::string keptText;
  std::string productText;
  bool operator==(const PatchSettings&) const = default;
};

// The editor-only setting of item 8 on the plug-in path (hosted plug-in modules read it).
bool HostedPluginEditorFlag();

class CPatchoriaDocBase {
 public:
  CPatchoriaDocBase();
  virtual ~CPatchoriaDocBase();
  CPatchoriaDocBase(const CPatchoriaDocBase&) = delete;
  CPatchoriaDocBase& operator=(const CPatchoriaDocBase&) = delete;

  // Deletes the root.
  virtual void close();
  // A new root "Container" titled "Main". Needs the process registry.
  virtual bool newDocument();
  virtual int query() { return 0; }  // keeps the slot order; nothing calls it
  virtual bool dropRoot();
  virtual void setModified(bool flag) {}
  virtual void documentChanged(int code, CDocOb* object) {}
  virtual void notifyFileUpdate() {}  // keeps the slot order; nothing calls it
  // keeps the slot order; nothing calls it
  virtual void showStatus(CDocOb* object, int kind, const std::string& text, int number) {}

  // Reads a whole patch stream (the stream layout, the root, the post-load pass). On failure a
  // message names the problem and its byte offset, and the document is left as it was.
  bool loadPatchStream(PatchArchive& ar, bool applySettings);
  // The bytes of a patch.
  bool loadPatchBytes(const std::vector<std::uint8_t>& bytes, bool applySettings = false);
  // Finds the patch of the plug-in library at libraryPath and reads it.
  bool loadForLibrary(const std::string& libraryPath);
  // Writes the document as a current-version stream.
  void writePatchStream(PatchArchive& ar) const;
  std::vector<std::uint8_t> writePatchBytes() const;

  CContainer* root = nullptr;  // owned
  PatchSettings settings;
  bool editingAllowed = true;
  std::int32_t version = CURRENT_FILE_VERSION;
  void* application = nullptr;
  DocumentHost* host = nullptr;  // the application, when one holds the document
  // Hosted plug-in modules load their libraries when the patch is read (the plug-in's document does;
  // tools that only read and write patches do not).
  bool loadsHostedLibraries = false;
  std::vector<SkinInfo*> skins;  // carried by the patch; owned until the skin collection takes them
  // The embedded files to write with the patch (the loader hands read ones to the registry).
  std::vector<class imbedded_file*> filesToEmbed;  // owned
};

// The plug-in's document.
class CPatchoriaDocVST : public CPatchoriaDocBase {
 public:
  CPatchoriaDocVST() { loadsHostedLibraries = true; }
  bool dropRoot() override;
};

// The patch bytes of a plug-in library: the "PX1" trailer at the end of the library file, else the
// ".dat" file beside it. Shows "Can't find plugin data file" and returns nothing when neither exists.
std::optional<std::vector<std::uint8_t>> openPatchData(const std::string& libraryPath);
// The stream inside a library file's "PX1" trailer, if it has a valid one.
std::optional<std::vector<std::uint8_t>> ReadPatchResource(const std::string& libraryPath);
// Appends a patch stream to a library file as its "PX1" resource.
bool AppendPatchResource(const std::string& libraryPath, const std::vector<std::uint8_t>& stream);

}  // namespace px
