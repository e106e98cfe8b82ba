/*
 * Loads and saves a patch document: a stream holds a version, embedded files, editor and plugin
 * settings, an optional skin list and the root container. loadPatchStream reads everything into
 * new objects and checks their tree with validateTree. Only after that does it replace the old
 * root, settings and skins, so a failed load leaves the open document as it was. A patch may also
 * sit at the end of a library file as a resource: its bytes, then a 16-byte trailer holding the
 * length (little-endian) and a marker. AppendPatchResource writes such a resource,
 * ReadPatchResource finds it, and openPatchData falls back to a ".dat" file beside the library.
 */
#include "document/document.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_set>

#include "base/message_sink.h"
#include "document/doc_objects.h"
#include "document/embedded_files.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "document/skin_records.h"

namespace px {

namespace {

// The eight bytes that end a resource trailer; AppendPatchResource writes them and
// ReadPatchResource requires them.
constexpr char kResourceMagic[8] = {'P', 'X', '1', ':', '0', '1', '6', '5'};
// Set only by a load that does not apply the stream's settings, so the stream's editor plugin flag
// survives there; HostedPluginEditorFlag reads it.
bool g_hostedPluginEditorFlag = false;

// Compares the last tail.size() characters ignoring ASCII case, e.g. "Patch.DLL" ends with "dll";
// a string shorter than the tail never matches.
bool endsWithNoCase(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), s.end() - static_cast<std::ptrdiff_t>(tail.size()), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// An unopenable file or a bad read gives nullopt; an empty file gives an empty vector.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Checks what a stream built: every object read has exactly one owner on a path from the roots, wires
// join owned plugs, container plugs are paired both ways. Makes the plugs' wire lists agree with the
// wires (old streams store no lists).
void validateTree(PatchArchive& ar, CContainer* root, const std::vector<SkinInfo*>& skins) {
  std::unordered_set<const PersistentObject*> seen;
  std::vector<const PersistentObject*> stack, referenced;
  std::vector<CLine2*> wires;
  std::vector<CPlug2*> plugs;
  // Depth-first walk from the root container and every skin; each popped object adds the objects
  // it owns to the stack.
  stack.push_back(root);
  for (SkinInfo* s : skins) stack.push_back(s);
  while (!stack.empty()) {
    const PersistentObject* o = stack.back();
    stack.pop_back();
    // Reaching an object a second time means two owners or a cycle.
    if (!seen.insert(o).second)
      ar.fail(FormatText("an object of class \"%s\" is held twice (or holds itself)", o->runtimeClass()->name));
    std::vector<const PersistentObject*> owned;
    o->listLinks(owned, referenced);
    for (const PersistentObject* c : owned)
      if (c) stack.push_back(c);
    if (auto* w = DocCast<CLine2>(const_cast<PersistentObject*>(o))) wires.push_back(w);
    if (auto* p = DocCast<CPlug2>(const_cast<PersistentObject*>(o))) plugs.push_back(p);
  }
  // Objects the archive made but neither reached from the roots nor discarded by it are orphans.
  std::unordered_set<const PersistentObject*> discarded(ar.discardedObjects().begin(), ar.discardedObjects().end());
  for (const PersistentObject* o : ar.createdObjects())
    if (!seen.count(o) && !discarded.count(o))
      ar.fail(FormatText("an object of class \"%s\" belongs to nothing", o->runtimeClass()->name));
  // References are gathered from every walked object and must all point to objects inside the
  // walked tree.
  for (const PersistentObject* r : referenced)
    if (r && !seen.count(r)) ar.fail(FormatText("a reference to a \"%s\" outside the patch", r->runtimeClass()->name));
  for (CLine2* w : wires) {
    if (!w->source || !w->destination) ar.fail("a wire lacks an end");
    if (!w->source->owner || !w->destination->owner) ar.fail("a wire ends at a plug of no module");
  }
  for (CPlug2* p : plugs) {
    for (CLine2* w : p->wires) {
      if (!seen.count(w)) ar.fail("a plug lists a wire that no container holds");
      if (w->source != p && w->destination != p) ar.fail("a plug lists a wire that does not end at it");
    }
    if (CPlugIO2* partner = p->getPartner()) {
      if (partner->partner != p) ar.fail("container plugs are paired one way only");
      if (!partner->owner) ar.fail("a container plug is paired with a plug of no module");
    }
  }
  // Runs after every check; the find keeps a wire that a plug already lists from being added
  // twice.
  for (CLine2* w : wires)
    for (CPlug2* end : {w->source, w->destination})
      if (std::find(end->wires.begin(), end->wires.end(), w) == end->wires.end()) end->wires.push_back(w);
}

}  // namespace

bool HostedPluginEditorFlag() { return g_hostedPluginEditorFlag; }

// ---------------------------------------------------------------------------------------------

CPatchoriaDocBase::CPatchoriaDocBase() = default;

// The document owns the root tree, the skins and the files to embed.
CPatchoriaDocBase::~CPatchoriaDocBase() {
  delete root;
  for (SkinInfo* s : skins) delete s;
  for (imbedded_file* f : filesToEmbed) delete f;
}

// Only the root goes; skins and settings are kept.
void CPatchoriaDocBase::close() {
  delete root;
  root = nullptr;
  setModified(false);
}

// The old root is replaced only when the registry makes a container; on false the document is
// unchanged.
bool CPatchoriaDocBase::newDocument() {
  ModuleRegistry* reg = ModuleRegistry::instance();
  auto* c = reg ? DocCast<CContainer>(reg->createByName("Container")) : nullptr;
  if (!c) return false;
  delete root;
  root = c;
  root->title = "Main";
  root->document = this;
  setModified(false);
  return true;
}

// Always returns false, whatever was deleted.
bool CPatchoriaDocBase::dropRoot() {
  delete root;
  root = nullptr;
  return false;
}

// The runtime modules are forgotten first (the engine owns them), then the tree is deleted.
bool CPatchoriaDocVST::dropRoot() {
  if (root) root->clearRuntime();
  return CPatchoriaDocBase::dropRoot();
}

bool CPatchoriaDocBase::loadPatchStream(PatchArchive& ar, bool applySettings) {
  LegacyWireList().clear();
  // A stream named by a library file is that library's "PX1" resource.
  if (endsWithNoCase(ar.sourceName(), "dll") || endsWithNoCase(ar.sourceName(), ".so")) {
    auto bytes = ReadPatchResource(ar.sourceName());
    if (!bytes) {
      ShowUserMessage(FormatText("%s: no patch inside this library", ar.sourceName().c_str()), MessageKind::Warning);
      return false;
    }
    PatchArchive inner(bytes->data(), bytes->size());
    return loadPatchStream(inner, true);
  }
  ModuleRegistry* reg = ModuleRegistry::instance();
  if (!reg) {
    ShowUserMessage("Patch load failed: the module registry is not set up", MessageKind::Error);
    return false;
  }

  // The scope starts at the current version; scope.set(v) switches it to the stream's version once
  // that is read.
  LoadVersionScope scope(CURRENT_FILE_VERSION);
  PatchSettings s;
  std::vector<SkinInfo*> newSkins;
  CContainer* newRoot = nullptr;
  try {
    const std::int32_t v = ar.readInt();
    // The message shows v times 0.01, e.g. 94731 gives "V947.31".
    if (v >= 94731) {
      ShowUserMessage(FormatText("Load Cancelled.  File created by a newer version of Patchoria (V%.2f). See Patchoria "
                                 "web site for latest version.",
                                 v * 0.01),
                      MessageKind::Info);
      return false;
    }
    scope.set(v);
    if (v > 82) {
      std::vector<imbedded_file*> files;
      ar.ioObjectList(files);
      // Each file is released from the archive before the registry adopts the whole list.
      for (imbedded_file* f : files)
        if (f) ar.release(f);
      reg->adoptEmbeddedFiles(files);
    }
    // Fields that only some version ranges carry are read and dropped.
    if (v > 15 && v < 49) ar.readString();
    if (v > 20 && v < 48) ar.skip(180);
    s.editorText = ar.readString();
    if (v > 8) s.editorFlag1 = ar.readInt() != 0;
    if (v > 19) s.editorEditingAllowed = ar.readInt() != 0;
    if (v > 44) s.editorPluginFlag = ar.readInt() != 0;
    if (v > 55) s.uniqueIdText = ar.readString();
    if (v > 61) s.editorText2 = ar.readString();
    if (v > 57) {
      s.keptFlag = ar.readInt() != 0;
      s.aboutText = ar.readString();
    }
    if (v > 63) s.canMonoSetting = ar.readInt() != 0;
    if (v > 56) {
      s.editorWidth = ar.readInt();
      s.editorHeight = ar.readInt();
    }
    if (v > 68) {
      s.pluginFlags = ar.readInt();
      s.programCount = ar.readInt();
    }
    if (v > 70) s.vendorText = ar.readString();
    if (v > 85) s.keptText = ar.readString();
    if (v > 68 && v < 94400) ar.readString();
    if (v > 68) s.productText = ar.readString();
    // The skin flag int exists only from version 56 on; the && keeps older streams from reading
    // it.
    if (v > 55 && ar.readInt() != 0) ioSkinList(ar, newSkins);
    newRoot = ar.readObjectAs<CContainer>();
    if (!newRoot) ar.fail("the patch has no root container");
    // Streams of versions 11 to 15 carry one more string after the root, which is dropped.
    if (v > 10 && v < 16) ar.readString();
    // The tree is checked before anything of the open document changes.
    validateTree(ar, newRoot, newSkins);
  } catch (const UnknownModuleTypeError& e) {
    // Every object this archive made is deleted; the current root and skins are untouched.
    ar.deleteCreatedObjects();
    ShowUserMessage(FormatText("Patch load failed: this patch uses the module type \"%s\", which is not available here "
                               "(its module file may be missing; at byte %zu).",
                               e.identifier.c_str(), e.offset),
                    MessageKind::Warning);
    return false;
  } catch (const PatchFormatError& e) {
    ar.deleteCreatedObjects();
    ShowUserMessage(FormatText("Patch load failed: the patch data is damaged: %s.", e.what()), MessageKind::Warning);
    return false;
  }
  // Objects the archive set aside have their links cleared before they are deleted.
  for (PersistentObject* o : ar.discardedObjects()) {
    o->abandonLinks();
    delete o;
  }
  // The new tree now owns the objects the archive made.
  ar.releaseCreatedObjects();

  // Commit: the new root and settings replace the old ones.
  if (!applySettings) {
    // Editor fields fall back to PatchSettings defaults; everything else read from the stream is
    // kept.
    g_hostedPluginEditorFlag = s.editorPluginFlag;
    const PatchSettings d;
    s.editorText = d.editorText;
    s.editorFlag1 = d.editorFlag1;
    s.editorEditingAllowed = d.editorEditingAllowed;
    s.editorPluginFlag = d.editorPluginFlag;
    s.editorText2 = d.editorText2;
  }
  settings = s;
  // The old root is deleted only now that the new one is complete.
  delete root;
  root = newRoot;
  root->document = this;
  for (SkinInfo* old : skins) delete old;
  skins = std::move(newSkins);
  // postLoad runs after the root knows its document.
  root->postLoad();
  // The document now counts as current-version, whatever version the stream had.
  version = CURRENT_FILE_VERSION;
  return true;
}

bool CPatchoriaDocBase::loadPatchBytes(const std::vector<std::uint8_t>& bytes, bool applySettings) {
  PatchArchive ar(bytes.data(), bytes.size());
  return loadPatchStream(ar, applySettings);
}

// Takes the library's resource or its ".dat" file and loads it without the editor settings.
bool CPatchoriaDocBase::loadForLibrary(const std::string& libraryPath) {
  auto bytes = openPatchData(libraryPath);
  if (!bytes) return false;
  return loadPatchBytes(*bytes, false);
}

// Writes the fields in the same order loadPatchStream reads them.
void CPatchoriaDocBase::writePatchStream(PatchArchive& ar) const {
  const PatchSettings& s = settings;
  ar.writeInt(CURRENT_FILE_VERSION);
  // ioObjectList takes the list by reference for reading and writing, so a copy is passed.
  std::vector<imbedded_file*> files = filesToEmbed;
  ar.ioObjectList(files);
  ar.writeString(s.editorText);
  ar.writeInt(s.editorFlag1);
  ar.writeInt(s.editorEditingAllowed);
  ar.writeInt(s.editorPluginFlag);
  ar.writeString(s.uniqueIdText);
  ar.writeString(s.editorText2);
  ar.writeInt(s.keptFlag);
  ar.writeString(s.aboutText);
  ar.writeInt(s.canMonoSetting);
  ar.writeInt(s.editorWidth);
  ar.writeInt(s.editorHeight);
  ar.writeInt(s.pluginFlags);
  ar.writeInt(s.programCount);
  ar.writeString(s.vendorText);
  ar.writeString(s.keptText);
  ar.writeString(s.productText);
  // A 0 or 1 flag tells the reader whether a skin list follows.
  ar.writeInt(skins.empty() ? 0 : 1);
  if (!skins.empty()) {
    std::vector<SkinInfo*> list = skins;
    ioSkinList(ar, list);
  }
  ar.writeObject(root);
}

std::vector<std::uint8_t> CPatchoriaDocBase::writePatchBytes() const {
  PatchArchive ar;
  writePatchStream(ar);
  return ar.takeBytes();
}

// ---------------------------------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> ReadPatchResource(const std::string& libraryPath) {
  // Opening at the end makes tellg give the file size.
  std::ifstream in(libraryPath, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  // A file shorter than the trailer cannot hold a resource.
  if (size < 16) return std::nullopt;
  std::uint8_t trailer[16];
  in.seekg(size - 16);
  if (!in.read(reinterpret_cast<char*>(trailer), 16)) return std::nullopt;
  if (std::memcmp(trailer + 8, kResourceMagic, 8) != 0) return std::nullopt;
  std::uint64_t length = 0;
  // Bytes 0..7 form the length little-endian, e.g. 0x10, 0x02 and six zeros give 528.
  for (int i = 7; i >= 0; --i) length = (length << 8) | trailer[i];
  // A length beyond the file is no resource.
  if (length > static_cast<std::uint64_t>(size - 16)) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  // The resource ends where the trailer starts, so it begins length bytes before it.
  in.seekg(size - 16 - static_cast<std::streamoff>(length));
  // A zero length gives an empty vector without reading.
  if (length && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length)))
    return std::nullopt;
  return bytes;
}

bool AppendPatchResource(const std::string& libraryPath, const std::vector<std::uint8_t>& stream) {
  // Append mode keeps the library's bytes; a second append puts another resource after the first,
  // and ReadPatchResource finds the last one.
  std::ofstream out(libraryPath, std::ios::binary | std::ios::app);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  std::uint8_t trailer[16];
  std::uint64_t length = stream.size();
  // The length is stored low byte first, matching ReadPatchResource.
  for (int i = 0; i < 8; ++i) trailer[i] = static_cast<std::uint8_t>(length >> (8 * i));
  std::memcpy(trailer + 8, kResourceMagic, 8);
  out.write(reinterpret_cast<const char*>(trailer), 16);
  return static_cast<bool>(out);
}

std::optional<std::vector<std::uint8_t>> openPatchData(const std::string& libraryPath) {
  if (auto res = ReadPatchResource(libraryPath)) return res;
  const auto slash = libraryPath.find_last_of('/');
  const auto dot = libraryPath.find_last_of('.');
  // Only a dot after the last slash starts an extension: "/a/b/Synth.so" gives "/a/b/Synth.dat",
  // while "/a.b/Synth" gives "/a.b/Synth.dat".
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExt ? libraryPath.substr(0, dot) : libraryPath;
  const std::string datPath = stem + ".dat";
  if (auto bytes = readWholeFile(datPath)) return bytes;
  // The message names the file without its directory and extension.
  const std::string base = slash == std::string::npos ? stem : stem.substr(slash + 1);
  ShowUserMessage(FormatText("%s: Can't find plugin data file. (%s)", base.c_str(), datPath.c_str()),
                  MessageKind::Warning);
  return std::nullopt;
}

}  // namespace px
