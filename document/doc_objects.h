// The document core: CDocOb (base of everything stored in a container), CUG (a module with plugs),
// CUG_with_patches and CContainer (modules, wires and panel objects inside; patch memory), CLine2
// (a wire) and the small module classes. Graph building walks these: modules(), findPlug,
// runtimePlug, ioModule, connect, createRuntime, clearRuntime (see each declaration).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/archive.h"
#include "document/registry.h"
#include "document/view_kind.h"
#include "engine/engine_host.h"
#include "engine/ug_base.h"
#include "parameters/generic_parameter.h"
#include "parameters/notifier.h"

namespace px {

class CContainer;
class CLine2;
class CPlug2;
class CPlugIO2;
class CPatchoriaDocBase;
class Module_Info;
class PxAudioMaster;

// A rectangle as stored: four int32 (left, top, right, bottom).
struct DocRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const DocRect&) const = default;
};
struct DocPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const DocPoint&) const = default;
};
void ioRect(PatchArchive& ar, DocRect& r);
void ioPoint(PatchArchive& ar, DocPoint& p);

// A module type identifier that the registry does not know: the load is refused (the message names it).
class UnknownModuleTypeError : public PatchFormatError {
 public:
  UnknownModuleTypeError(const std::string& id, std::size_t offset);
  std::string identifier;
};

// Base of every document object: owner link, type, observers, named parameters.
class CDocOb : public PersistentObject, public Notifier, public HasParameters {
  PX_DECLARE_SERIAL(CDocOb)
 public:
  CDocOb() = default;
  ~CDocOb() override;
  void serialize(PatchArchive& ar) override;
  void abandonLinks() override { owner_ = nullptr; }

  // Called on an object made new by the registry (not by the stream reader), after moduleType is set.
  virtual void initNew() {}
  virtual void panelHook() {}  // keeps the slot order; nothing calls it
  virtual void broadcast(int code) {}
  virtual CPatchoriaDocBase* getDocument() const;
  // Once on every object after the whole stream was read.
  virtual void postLoad() {}
  virtual DocRect getViewRect(int viewKind) const { return {}; }
  virtual void setViewRect(int viewKind, const DocRect& r) {}
  virtual void clearFlags(int bits) {}  // keeps the slot order; nothing calls it
  // Detaches from the owner and deletes the object.
  void deleteSelf();
  virtual CContainer* getOwner() const { return owner_; }
  virtual DocRect getRect(int viewKind) const { return {}; }
  virtual void setRect(int viewKind, const DocRect& r) {}
  virtual std::string getTitle() const { return {}; }
  virtual void setTitle(const std::string& title) {}
  virtual bool onIdle() { return false; }
  virtual bool isEditable() const;
  virtual void upgrade(int oldVersion) {}  // keeps the slot order; nothing calls it
  virtual void setSelected(bool flag, bool propagate);
  virtual int getTypeFlags() const;
  virtual void setOwner(CContainer* c) { owner_ = c; }
  virtual DocPoint getScrollPos(int viewKind) const { return {}; }
  virtual bool isSelected() const;

  // Base: no parameters.
  std::unique_ptr<GenericIterator<generic_parameter>> createParameterIterator() override;
  // The type identifier the record stores (the type's own; see CPlugin).
  virtual std::string storedTypeId() const { return moduleType ? moduleType->uniqueId() : std::string(); }

  Module_Info* moduleType = nullptr;
  std::uint8_t traceMark = 0;
  std::uint8_t selected = 0;

 protected:
  CContainer* owner_ = nullptr;
};

// A module: plugs, title, muted flag, structure rectangle, and the link to its runtime module.
class CUG : public CDocOb, public Refreshable, public DocObjectLink {
  PX_DECLARE_SERIAL(CUG)
 public:
  CUG();
  ~CUG() override;
  void serialize(PatchArchive& ar) override;
  void abandonLinks() override;
  void initNew() override;
  void listLinks(std::vector<const PersistentObject*>& owned,
                 std::vector<const PersistentObject*>& referenced) const override;

  std::string getTitle() const override { return title; }
  void setTitle(const std::string& t) override;
  DocRect getRect(int viewKind) const override { return viewKind == VIEW_STRUCTURE ? rect : DocRect{}; }
  void setRect(int viewKind, const DocRect& r) override;
  void refresh() override {}
  std::string RuntimeTitle() const override { return title; }

  // ---- operations added by modules ----
  virtual std::string filterEnumList(CPlug2* plug, const std::string& list) { return list; }
  // Makes this module's runtime module (not the contents of a container: graph building does that):
  // clears refreshQueued; none when muted or typeless; the type's runtime module joined to master,
  // one runtime plug per document plug that is not an unwired spare, docObject and trace flag set,
  // plug buffers set up. Stores and returns it.
  virtual ug_base* createRuntime(PxAudioMaster* master);
  virtual void removePlug(CPlug2* plug);
  virtual void onPlugRenamed(CPlug2* plug);
  // Hands the plug's value text to its runtime plug when the plug feeds a value (see plugFeedsValue).
  virtual void onPlugValueChanged(CPlug2* plug);
  virtual void onPlugQuery(CPlug2* plug, int code, std::intptr_t arg) {}
  virtual void onWireAdded(CLine2* wire) {}
  // Removes an auto-duplicating plug left without wires (and whose partner has none).
  virtual void onWireRemoved(CPlug2* plug);
  virtual void broadcastToModules(int code) {}
  // Forgets the runtime module (the engine owns and deletes it).
  virtual void clearRuntime() { runtime = nullptr; }
  virtual bool isMuted() const { return muted; }
  // The owning container selected patch memory p (panel controls load their value for it).
  virtual void OnPatchChange(int p) {}

  // ---- parameters ----
  // The module's own parameters ("Title"; containers add theirs), then its plugs that take values.
  std::unique_ptr<GenericIterator<generic_parameter>> createParameterIterator() override;
  // The module's own parameters, made on first use and owned by the module.
  const std::vector<std::unique_ptr<generic_parameter>>& ownParameters();
  // One of them by name when it has been made (observers only exist once it has); else none.
  generic_parameter* madeOwnParameter(std::string_view name) const;
  // The plugs shown as parameters (inputs, parameter plugs, outputs with descriptor flag IO_RENAME).
  std::unique_ptr<GenericIterator<generic_parameter>> createPlugParameterIterator();

  // ---- plugs ----
  // The descriptor of a plug index in this module's type, or null.
  const InterfaceObject* descriptor(int index) const;
  // A new plug of that descriptor, inserted by the plug-order rule (afterSameDescriptor: directly
  // after the last plug of the same descriptor, as new spares are).
  CPlug2* addPlug(int descriptorIndex, bool afterSameDescriptor = false);
  // The plug a descriptor makes (its class, name and default value), owned by this module but not
  // yet in its list.
  CPlug2* createPlug(int descriptorIndex);
  // The first plug whose name equals the text exactly.
  CPlug2* findPlug(const std::string& name) const;
  // Whether a plug gets a runtime plug: every plug except an unwired auto-duplicating spare.
  static bool getsRuntimePlug(const CPlug2* plug);
  // The runtime plug standing for a document plug; null without a runtime module.
  UPlug* runtimePlug(const CPlug2* plug) const;
  // The text a plug hands to its runtime plug (its value text, or its variable's value).
  static std::string runtimeValueText(const CPlug2* plug);
  // True when the plug's value goes to its runtime plug: descriptor flag IO_TAKES_FAR_VALUE, or an input or
  // parameter plug with no wire from an unmuted module.
  static bool plugFeedsValue(const CPlug2* plug);
  int indexOfPlug(const CPlug2* plug) const;

  std::vector<CPlug2*> plugs;  // owned
  std::string title;
  bool muted = false;
  DocRect rect{0, 0, 20, 20};
  ug_base* runtime = nullptr;  // not owned

 protected:
  // Adds this class's own parameters (a subclass calls its base first).
  virtual void makeOwnParameters(std::vector<std::unique_ptr<generic_parameter>>& out);

 private:
  std::vector<std::unique_ptr<generic_parameter>> ownParameters_;
  bool ownParametersMade_ = false;
};

// Number of patch memories of a container.
inline constexpr int kPatchMemories = 128;

// A module with patch memory: program names and the current program.
class CUG_with_patches : public CUG {
  PX_DECLARE_SERIAL(CUG_with_patches)
 public:
  CUG_with_patches();

  // ---- patch memory (operations after those of CUG) ----
  // Makes memory p current; nothing when it already is or lies outside 0..127.
  virtual void SelectPatch(int p);
  // Memories first..last (clamped to 0..127) become copies of the current one: names "(Copy k) name"
  // with k counting from 1.
  virtual void CopyPatch(int first, int last);
  std::string programName(int p) const;
  // Renames memory p (0..127); "Program" and "Program Name" notify when p is the current memory.
  virtual void setProgramName(int p, const std::string& name);

  // The names and current program live here; the record of this class is the CUG record.
  int currentProgram = 0;
  std::vector<std::string> programNames;

 protected:
  // Tells the "Program" and "Program Name" parameters (once made) that their values changed.
  void notifyProgramParameters();
};

// The skin names a container's "Skin" parameter lists (the skin collection installs its own; until
// then only "default").
using SkinNamesProvider = std::vector<std::string> (*)();
void SetSkinNamesProvider(SkinNamesProvider provider);

// A container: modules, wires and panel objects; the unit of polyphony and patch memory.
class CContainer : public CUG_with_patches {
  PX_DECLARE_SERIAL(CContainer)
 public:
  CContainer();
  ~CContainer() override;
  void serialize(PatchArchive& ar) override;
  void abandonLinks() override;
  void initNew() override;
  void listLinks(std::vector<const PersistentObject*>& owned,
                 std::vector<const PersistentObject*>& referenced) const override;
  void postLoad() override;
  void broadcast(int code) override;
  void broadcastToModules(int code) override;
  void clearRuntime() override;
  CPatchoriaDocBase* getDocument() const override;
  bool isEditable() const override;
  DocRect getViewRect(int viewKind) const override;
  void setViewRect(int viewKind, const DocRect& r) override;
  DocPoint getScrollPos(int viewKind) const override;

  // ---- patch memory ----
  // Also: every child module gets OnPatchChange(p), then the observers NT_DISPLAY_DATA. Without a
  // running "Patch Select" the container's control modules are told directly.
  void SelectPatch(int p) override;
  // Also: every panel control copies its value of the current memory into first..last.
  void CopyPatch(int first, int last) override;
  // A child "Patch Select" module (the host then sees the patch memories as programs).
  bool holdsPatchSelect() const;

  // ---- parameters ----
  // The panel controls among the children, the own parameters, then the plugs that take values.
  std::unique_ptr<GenericIterator<generic_parameter>> createParameterIterator() override;

  // Sets the child's owner and inserts it: wires at the end, everything else at the front.
  void addChild(CDocOb* obj);
  // addChild, then NT_CHILD_ADDED (and the document told of a "Patch Select"). A panel control whose id
  // another control here already has gets the highest id plus 1.
  void addNewChild(CDocOb* obj);
  // Takes a child out of the list without deleting it; false when it is not a child.
  bool removeChild(CDocOb* obj);
  // A wire between two plugs, oriented by their directions, attached to both and added here.
  CLine2* connect(CPlug2* a, CPlug2* b);
  // The child modules (CUG or derived) in child order.
  std::vector<CUG*> modules() const;
  // The first child module of an "IO Mod" type; made (and moved 20 pixels) when there is none.
  CUG* ioModule();
  // The same without making one.
  CUG* findIoModule() const;

  std::vector<CDocOb*> children;  // owned
  CPatchoriaDocBase* document = nullptr;  // the root's only
  std::int32_t openViews = 0;
  DocRect panelWindowRect{30, 30, 530, 330};
  DocRect structureWindowRect{0, 0, 500, 400};
  DocPoint panelScroll, structureScroll;
  std::string skinName = "default";  // the skin collection resolves it

 protected:
  void makeOwnParameters(std::vector<std::unique_ptr<generic_parameter>>& out) override;
};

// A wire between two plugs.
class CLine2 : public CDocOb {
  PX_DECLARE_SERIAL(CLine2)
 public:
  CLine2() = default;
  ~CLine2() override;
  void serialize(PatchArchive& ar) override;
  void abandonLinks() override;
  void listLinks(std::vector<const PersistentObject*>& owned,
                 std::vector<const PersistentObject*>& referenced) const override;
  // The plug at the other end, or null when plug is neither end.
  CPlug2* farEnd(const CPlug2* plug) const;

  CPlug2* source = nullptr;
  CPlug2* destination = nullptr;
  std::uint8_t flag = 0;  // kFeedbackWire or 0; not stored
  static constexpr std::uint8_t kFeedbackWire = 1;  // part of a feedback path: drawn in red
};

// Wires of streams up to version 36 (a fix-up list that nothing reads; emptied at each load).
std::vector<CLine2*>& LegacyWireList();

// "Control Plugs": user-added plugs with their own direction and type. Besides the inputs and
// parameters that take values as every module's do, its outputs hand their values (their variables'
// values, which panel controls set) to the runtime module, which sends them on as constants.
class CControlPlugs : public CUG {
  PX_DECLARE_SERIAL(CControlPlugs)
 public:
  // Adds a CPlugControled named "Input", "Output" or "Parameter" by direction.
  CPlug2* addUserPlug(int direction, int dataType, const std::string& text);
  ug_base* createRuntime(PxAudioMaster* master) override;
  void onPlugValueChanged(CPlug2* plug) override;
  void* editorView = nullptr;

 private:
  void passOutputValue(CPlug2* plug);
};

// The old hidden LED module: 16 bytes after the CUG record that are dropped.
class CLED : public CUG {
  PX_DECLARE_SERIAL(CLED)
 public:
  void serialize(PatchArchive& ar) override;
};

class CSwitch : public CUG {
  PX_DECLARE_SERIAL(CSwitch)
};

class CMidiAutomator : public CUG {
  PX_DECLARE_SERIAL(CMidiAutomator)
 public:
  ug_base* companion = nullptr;  // the runtime "MIDI Automator Output" module
  void clearRuntime() override {
    CUG::clearRuntime();
    companion = nullptr;
  }
};

// An external module library's module: the record names the library type's identifier.
class CPlugin : public CUG {
  PX_DECLARE_SERIAL(CPlugin)
 public:
  void serialize(PatchArchive& ar) override;
  // A placeholder tells which library it stands for.
  void postLoad() override;
  void initNew() override;
  std::string storedTypeId() const override;
  std::string libraryName;  // the identifier of the library type
};

// Whether an object is (or derives from) a class.
template <class T>
T* DocCast(PersistentObject* o) {
  return o && o->isKindOf(&T::classInfo) ? static_cast<T*>(o) : nullptr;
}
template <class T>
const T* DocCast(const PersistentObject* o) {
  return o && o->isKindOf(&T::classInfo) ? static_cast<const T*>(o) : nullptr;
}

}  // namespace px
