// The module registry: every module type with its identifier ("BI" and the index), flags, document
// class, runtime class and plug descriptors; the file kinds of data files; and the files a patch
// carries (see embedded_files.h). One registry per process, counted: the first application object
// makes it (ModuleRegistry::acquire), the last one deletes it (ModuleRegistry::release).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/ug_types.h"

namespace px {

class CDocOb;
class ExternalModuleLibrary;
class ug_base;
class imbedded_file;
class DataFile;
struct SerialClass;

// Type flags of a registry entry.
enum : int {
  MTF_CONTAINER = 0x1,
  MTF_BOUNDARY = 0x2,          // "Container" and "IO Mod": the two sides of a container boundary
  MTF_IO_MODULE = 0x4,         // the container's "IO Mod"
  MTF_HIDDEN = 0x8,            // not offered for insertion
  MTF_VOICE_SOURCE = 0x20,     // a container holding one runs its own voices
  MTF_PANEL_VIEW = 0x80,       // shows in the panel view (the bit is VIEW_PANEL)
  MTF_STRUCTURE_VIEW = 0x100,  // shows in the structure view (the bit is VIEW_STRUCTURE)
  MTF_COMPANION = 0x400,       // makes a companion runtime module ("MIDI Automator")
};

// One registry entry.
class Module_Info {
 public:
  Module_Info(int index, const char* name, int flags, const SerialClass* documentClass, const char* runtimeClass,
              int nameResource = 0, int groupResource = 0);
  virtual ~Module_Info();
  // "BI" and the index.
  virtual std::string uniqueId() const;
  // A new runtime module of the type, or null (types that run nothing, unregistered runtime classes).
  virtual ug_base* createRuntime() const;

  // A new document object of the type: moduleType set, initialised as a new object (title, plugs).
  CDocOb* createDocObject() const;
  // The descriptor of a plug index, or null when the type has no such descriptor.
  const InterfaceObject* descriptor(int i) const {
    return i >= 0 && static_cast<std::size_t>(i) < descriptors.size() ? &descriptors[static_cast<std::size_t>(i)]
                                                                       : nullptr;
  }

  const SerialClass* documentClass;  // the document factory
  std::string runtimeClass;          // catalog name of the runtime class; empty: none
  int index;
  int flags;
  int nameResource;
  int groupResource;
  std::vector<InterfaceObject> descriptors;  // filled once, from a fresh runtime module
  std::string groupText;
  std::string name;
  std::string extraText;
};

// An external module library's type: the loaded library answers for its identifier, plugs and modules.
class Module_Info_Plugin : public Module_Info {
 public:
  Module_Info_Plugin(int index, const std::string& name, const std::string& group, const std::string& fullPath);
  ~Module_Info_Plugin() override;
  // The identifier the library reports (empty until it was loaded: then it answers to nothing).
  std::string uniqueId() const override { return pluginId; }
  // A module bound to the library; none when the library did not load.
  ug_base* createRuntime() const override;
  std::string pluginId;
  std::string fullPath;
  std::unique_ptr<ExternalModuleLibrary> library;
};

// One kind of data file: extension, description and the folder it is looked for in.
struct FileKind {
  std::string extension;
  std::string description;
  std::string folder;
};

class ModuleRegistry {
 public:
  static constexpr int kBuiltInCount = 122;

  // Builds the registry for a plug-in library at libraryPath (its data folder is named like it).
  explicit ModuleRegistry(const std::string& libraryPath);
  ~ModuleRegistry();
  ModuleRegistry(const ModuleRegistry&) = delete;
  ModuleRegistry& operator=(const ModuleRegistry&) = delete;

  // ---- the process-wide registry ----
  // Takes a count on the process registry, making it on the first call (with that library path).
  static ModuleRegistry& acquire(const std::string& libraryPath);
  // Drops a count; the last one deletes the registry.
  static void release();
  // The process registry, or null when none was acquired.
  static ModuleRegistry* instance();

  // ---- lookup ----
  int count() const { return static_cast<int>(entries_.size()); }
  Module_Info* entry(int index) const {
    return index >= 0 && index < count() ? entries_[static_cast<std::size_t>(index)].get() : nullptr;
  }
  // By type name, case-sensitive, from the last entry to the first; -1 when absent.
  int findIndexByName(const std::string& name) const;
  Module_Info* findByName(const std::string& name) const { return entry(findIndexByName(name)); }
  // By identifier text, case-sensitive, from the last entry to the first.
  Module_Info* findByUniqueId(const std::string& id) const;
  // A new document object of the named type, or null.
  CDocOb* createByName(const std::string& name) const;
  std::string displayName(const Module_Info& e) const;
  std::string group(const Module_Info& e) const;

  // ---- files ----
  // The first kind with this extension (ignoring case), else the "default" kind.
  const FileKind& fileKind(const std::string& extension) const;
  // Name completed with the default extension and put in the data folder unless absolute.
  std::string resolveDataPath(const std::string& name, const std::string& defaultExtension) const;
  // A module file found on disk or extracted from a patch ("px1"/"dll" listed, "pxp" loaded).
  void registerModuleFile(const std::string& group, const std::string& fileName, const std::string& fullPath);
  // Registers the module libraries the user installed: every "*.pxp" in the data folder and in the
  // folders of $PATCHORIA_MODULE_PATH (colon-separated). They load without asking.
  void registerInstalledModules();
  // Whether module libraries that patches carry may run: $PATCHORIA_ALLOW_EMBEDDED_MODULES is "1", or
  // the data folder holds a file named "allow-embedded-modules".
  bool embeddedModulesAllowed() const;
  const std::vector<std::string>& libraryFiles() const { return libraryFiles_; }
  const std::string& dataFolder() const { return dataFolder_; }
  const std::string& libraryPath() const { return libraryPath_; }

  // ---- embedded files (embedded_files.cpp) ----
  // Takes a patch's files (the caller's list is emptied): libraries written out and registered,
  // the rest kept in memory. Only the first set adopted in a process stays.
  void adoptEmbeddedFiles(std::vector<imbedded_file*>& files);
  // A data file: on disk first (relative names in the data folder), then embedded by file name.
  std::unique_ptr<DataFile> openDataFile(const std::string& name, const std::string& defaultExtension) const;
  const std::vector<imbedded_file*>& embeddedFiles() const { return embeddedFiles_; }

  // A module library a patch carries: written to the data folder's "embedded/" folder (by its file name,
  // never over a different file) and registered only when embeddedModulesAllowed(); else the user is
  // told which library it is and how to allow it.
  void adoptModuleLibrary(const imbedded_file& file);

  // Appends an external module type (index = current count); used by registerModuleFile.
  Module_Info* addEntry(std::unique_ptr<Module_Info> e);

 private:
  std::vector<std::unique_ptr<Module_Info>> entries_;
  std::vector<std::string> libraryFiles_;
  std::vector<FileKind> fileKinds_;
  std::vector<imbedded_file*> embeddedFiles_;
  std::string libraryPath_;
  std::string dataFolder_;
};

// Path texts of patches may be Windows paths: both "\" and "/" divide folders.
std::string FileNameOfPath(const std::string& path);
// Lower-case text after the last "." (empty when none).
std::string LowerExtension(const std::string& path);
// Starts with "/" or with a drive letter and colon.
bool IsAbsolutePath(const std::string& path);
// The data folder of a library: its folder, its file name without extension, and "/".
std::string DataFolderOf(const std::string& libraryPath);

}  // namespace px
