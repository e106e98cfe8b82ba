/*
 * Implements the document's module tree. CDocOb is the base record with an owner container, and
 * CUG is a module that owns its plugs and builds an engine counterpart. CUG_with_patches adds
 * patch-memory names, CContainer adds owned children, and CLine2 is a wire between two plugs.
 * Objects are written and read through serialize, where the stored file version decides which
 * fields exist, and postLoad follows a whole load. Ownership runs downward: a container deletes
 * its children and a module its plugs, while a child leaving its owner removes itself and sends
 * NT_CHILD_REMOVED.
 */
#include "document/doc_objects.h"

#include <algorithm>
#include <atomic>

#include "base/message_sink.h"
#include "document/doc_parameters.h"
#include "document/document.h"
#include "document/legacy_records.h"
#include "document/panel_objects.h"
#include "document/patch_memory_records.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "engine/audio_master.h"
#include "parameters/parameter_iterators.h"
#include "parameters/value_text.h"

namespace px {

PX_IMPLEMENT_SERIAL(CDocOb, PersistentObject, 1, false)
PX_IMPLEMENT_SERIAL(CUG, CDocOb, 1, false)
PX_IMPLEMENT_SERIAL(CUG_with_patches, CUG, 1, false)
PX_IMPLEMENT_SERIAL(CContainer, CUG_with_patches, 95, true)
PX_IMPLEMENT_SERIAL(CLine2, CDocOb, 1, false)
PX_IMPLEMENT_SERIAL(CControlPlugs, CUG, 1, false)
PX_IMPLEMENT_SERIAL(CLED, CUG, 1, false)
PX_IMPLEMENT_SERIAL(CSwitch, CUG, 1, false)
PX_IMPLEMENT_SERIAL(CMidiAutomator, CUG, 1, false)
PX_IMPLEMENT_SERIAL(CPlugin, CUG, 1, false)

void ioRect(PatchArchive& ar, DocRect& r) {
  // The same field order serves storing and loading, so the four fields must stay in this
  // sequence.
  ar.io(r.left);
  ar.io(r.top);
  ar.io(r.right);
  ar.io(r.bottom);
}

void ioPoint(PatchArchive& ar, DocPoint& p) {
  ar.io(p.x);
  ar.io(p.y);
}

UnknownModuleTypeError::UnknownModuleTypeError(const std::string& id, std::size_t off)
    : PatchFormatError("unknown module type \"" + id + "\"", off), identifier(id) {}

// A function-local static made on first use; it gathers the wires read from streams of version 36
// or lower (see CLine2::serialize).
std::vector<CLine2*>& LegacyWireList() {
  static std::vector<CLine2*> list;
  return list;
}

// ---------------------------------------------------------------------------------------------
// CDocOb

CDocOb::~CDocOb() {
  // owner_ is cleared first, so during removeChild and the notification this object already has no
  // owner; the owner is told after it no longer lists the child.
  if (owner_) {
    CContainer* o = owner_;
    owner_ = nullptr;
    o->removeChild(this);
    o->notify(NT_CHILD_REMOVED, ntPointer(this));
  }
}

namespace {

// An unknown id on a CPlugin makes the registry's "Plugin" type stand in and keeps the id as
// libraryName; any other unknown id stops the load at offset at.
Module_Info* typeFromRegistry(PatchArchive& ar, const std::string& id, std::size_t at, CDocOb* self) {
  ModuleRegistry* reg = ModuleRegistry::instance();
  Module_Info* e = reg ? reg->findByUniqueId(id) : nullptr;
  if (!e) {
    // A module of an external library that is not here: the placeholder keeps its plugs and wires.
    if (auto* plugin = DocCast<CPlugin>(self); plugin && reg && (e = reg->findByName("Plugin"))) {
      plugin->libraryName = id;  // told once the whole patch has loaded (postLoad)
      return e;
    }
    throw UnknownModuleTypeError(id, at);
  }
  return e;
}

}  // namespace

void CDocOb::serialize(PatchArchive& ar) {
  // Storing writes only the type id; loading looks the type up again by that id.
  if (ar.isStoring()) {
    ar.writeString(storedTypeId());
    return;
  }
  const int v = LoadVersion();
  // Versions 8 to 78 name the type by an index, turned into the id "BI<index>", and a negative
  // index means no type; from 79 the id is a string; 7 and lower carry the index in
  // CUG::serialize.
  if (v > 7) {
    const std::size_t at = ar.position();
    if (v < 79) {
      const std::int32_t index = ar.readInt();
      if (index >= 0) moduleType = typeFromRegistry(ar, FormatText("BI%d", index), at, this);
    } else {
      const std::string id = ar.readString();
      // An object stored without a type (old streams have such) keeps none.
      if (!id.empty()) moduleType = typeFromRegistry(ar, id, at, this);
    }
  }
  // The owner reference is read only to keep the stream in step; CContainer::serialize sets the
  // owner again.
  if (v < 59) ar.readObject(nullptr);  // the owner, stored by old streams; dropped
}

CPatchoriaDocBase* CDocOb::getDocument() const { return owner_ ? owner_->getDocument() : nullptr; }

void CDocOb::deleteSelf() {
  // The document is fetched before the owner is cleared, because getDocument goes through the
  // owner; the object is deleted at the end, so the caller must not touch it afterwards.
  CPatchoriaDocBase* doc = getDocument();
  if (owner_) {
    CContainer* o = owner_;
    o->removeChild(this);
    owner_ = nullptr;
    o->notify(NT_CHILD_REMOVED, ntPointer(this));
  }
  if (doc) doc->setModified(true);
  delete this;
}

bool CDocOb::isEditable() const { return owner_ ? owner_->isEditable() : true; }

void CDocOb::setSelected(bool flag, bool propagate) {
  // Sets only this object's own flag; isSelected also counts the owner's selection.
  selected = flag ? 1 : 0;
  notify(NT_APPEARANCE, 0);
}

int CDocOb::getTypeFlags() const { return moduleType ? moduleType->flags : 0; }

// An object reads as selected when it or its owner is selected.
bool CDocOb::isSelected() const { return selected || (owner_ && owner_->isSelected()); }

std::unique_ptr<GenericIterator<generic_parameter>> CDocOb::createParameterIterator() {
  return std::make_unique<EmptyIterator<generic_parameter>>();
}

// ---------------------------------------------------------------------------------------------
// CUG

CUG::CUG() = default;

// Deletes the owned plugs, last first.
CUG::~CUG() {
  while (!plugs.empty()) {
    CPlug2* p = plugs.back();
    plugs.pop_back();
    delete p;
  }
}

void CUG::abandonLinks() {
  CDocOb::abandonLinks();
  // Drops the plug pointers without deleting the plugs, so the destructor then frees none.
  plugs.clear();
}

void CUG::initNew() {
  ModuleRegistry* reg = ModuleRegistry::instance();
  // The title is the registry's display name, or empty without a type or registry; the default
  // rect is 20 x 20.
  title = moduleType && reg ? reg->displayName(*moduleType) : std::string();
  muted = false;
  rect = {0, 0, 20, 20};
  // One plug per declared descriptor, in declaration order.
  if (moduleType)
    for (std::size_t i = 0; i < moduleType->descriptors.size(); ++i) addPlug(static_cast<int>(i));
}

void CUG::listLinks(std::vector<const PersistentObject*>& owned, std::vector<const PersistentObject*>&) const {
  owned.insert(owned.end(), plugs.begin(), plugs.end());
}

void CUG::serialize(PatchArchive& ar) {
  // Storing always writes the current layout; loading lets the stream's version pick the fields.
  const int v = ar.isLoading() ? LoadVersion() : CURRENT_FILE_VERSION;
  if (v > 36) CDocOb::serialize(ar);
  ar.ioObjectList(plugs);
  if (ar.isLoading()) {
    // Null entries are dropped; a plug already owned by another module stops the load, since each
    // plug has one owner.
    std::erase(plugs, nullptr);
    for (CPlug2* p : plugs) {
      if (p->owner) ar.fail("a plug is listed by two modules");
      p->owner = this;
    }
  }
  ar.io(title);
  // Versions 7 and lower store the type index here, after the title.
  if (v <= 7) {
    const std::size_t at = ar.position();
    const std::int32_t index = ar.readInt();
    if (index >= 0) moduleType = typeFromRegistry(ar, FormatText("BI%d", index), at, this);
  }
  ar.ioBool16(muted);
  // The module rect exists only from version 37.
  if (v > 36) ioRect(ar, rect);
}

void CUG::setTitle(const std::string& t) {
  // An unchanged title sends nothing.
  if (t == title) return;
  title = t;
  notify(NT_TITLE, ntPointer(title.c_str()));
  // madeOwnParameter makes nothing, so "Title" listeners are told only once ownParameters has been
  // called.
  if (generic_parameter* p = madeOwnParameter("Title")) p->notifyValueChanged();
}

void CUG::makeOwnParameters(std::vector<std::unique_ptr<generic_parameter>>& out) {
  // The parameter reads and writes through this module, so an edit goes through setTitle and its
  // notifications.
  out.push_back(std::make_unique<parameter_cug_xtra>(
      "Title", PT_TEXT, [this] { return title; }, [this](const std::string& t) { setTitle(t); }));
}

const std::vector<std::unique_ptr<generic_parameter>>& CUG::ownParameters() {
  // Made once, on first request; later calls return the same list.
  if (!ownParametersMade_) {
    ownParametersMade_ = true;
    makeOwnParameters(ownParameters_);
  }
  return ownParameters_;
}

// Searches only parameters already made; before the first ownParameters call it finds nothing.
generic_parameter* CUG::madeOwnParameter(std::string_view name) const {
  for (const auto& p : ownParameters_)
    if (p->getName() == name) return p.get();
  return nullptr;
}

// The parameter walk lives below the engine and names the flag itself.
static_assert(PLUG_OUTPUT_PARAMETER_FLAG == IO_RENAME);

std::unique_ptr<GenericIterator<generic_parameter>> CUG::createPlugParameterIterator() {
  return std::make_unique<it_parameter_cug_plugs<std::vector<CPlug2*>>>(
      plugs, [](const CPlug2& p) { return PlugKind{p.getDirection(), p.getDescriptor().flags}; });
}

std::unique_ptr<GenericIterator<generic_parameter>> CUG::createParameterIterator() {
  using OwnList = std::vector<std::unique_ptr<generic_parameter>>;
  // Own parameters come first, then those of the plugs.
  return std::make_unique<DualIterator<generic_parameter>>(
      std::make_unique<it_parameter_list<OwnList>>(ownParameters()), createPlugParameterIterator());
}

void CUG::setRect(int viewKind, const DocRect& r) {
  // Only the structure view places a module; other views and an unchanged rect send no
  // notification.
  if (viewKind != VIEW_STRUCTURE || r == rect) return;
  rect = r;
  notify(NT_MOVED, viewKind);
}

const InterfaceObject* CUG::descriptor(int index) const { return moduleType ? moduleType->descriptor(index) : nullptr; }

int CUG::indexOfPlug(const CPlug2* plug) const {
  for (std::size_t i = 0; i < plugs.size(); ++i)
    if (plugs[i] == plug) return static_cast<int>(i);
  return -1;
}

CPlug2* CUG::createPlug(int descriptorIndex) {
  const InterfaceObject* d = descriptor(descriptorIndex);
  CPlug2* p;
  // Container IO descriptors give a CPlugIO2 and renamable ones a CPlugNameable, both named from
  // the descriptor; anything else, including an unknown index, gives a plain CPlug2 whose value
  // starts empty.
  if (d && d->direction == DR_CONTAINER_IO) {
    auto* io = new CPlugIO2();
    io->name = d->name;
    p = io;
  } else if (d && (d->flags & IO_RENAME)) {
    auto* n = new CPlugNameable();
    n->name = d->name;
    p = n;
  } else {
    p = new CPlug2();
  }
  p->descriptorIndex = static_cast<std::uint16_t>(descriptorIndex);
  p->owner = this;
  p->valueText = d ? d->defaultText : std::string();
  return p;
}

CPlug2* CUG::addPlug(int descriptorIndex, bool afterSameDescriptor) {
  const InterfaceObject* d = descriptor(descriptorIndex);
  CPlug2* p = createPlug(descriptorIndex);
  auto pos = plugs.end();
  // The new plug goes after the last plug of its descriptor: with descriptors 0, 1, 1, 3 a new 1
  // lands before 3. If none exists, or that plug is last, it goes before the first higher
  // descriptor, else at the end.
  if (afterSameDescriptor) {
    for (auto it = plugs.begin(); it != plugs.end(); ++it)
      if ((*it)->descriptorIndex == descriptorIndex) pos = it + 1;
    if (pos == plugs.end()) pos = std::find_if(plugs.begin(), plugs.end(), [&](CPlug2* q) {
                              return q->descriptorIndex > descriptorIndex;
                            });
  } else {
    // E.g. descriptors 0, 1, 3 and a new 2 give 0, 1, 2, 3.
    pos = std::find_if(plugs.begin(), plugs.end(), [&](CPlug2* q) { return q->descriptorIndex > descriptorIndex; });
    // A non-parameter plug that would go last goes just before a trailing container IO plug, so
    // that plug stays at the end.
    if (pos == plugs.end() && !plugs.empty() && !(d && d->direction == DR_PARAMETER)) {
      const InterfaceObject* last = descriptor(plugs.back()->descriptorIndex);
      if (last && last->direction == DR_CONTAINER_IO) pos = plugs.end() - 1;
    }
  }
  plugs.insert(pos, p);
  if (owner_) owner_->notify(NT_CONTENT_CHANGED, ntPointer(this));
  return p;
}

// The first matching plug wins; a later plug with the same name is never found.
CPlug2* CUG::findPlug(const std::string& name) const {
  for (CPlug2* p : plugs)
    if (p->hasName(name)) return p;
  return nullptr;
}

bool CUG::getsRuntimePlug(const CPlug2* plug) {
  // Plugs without IO_AUTODUPLICATE always get a runtime plug; an auto-duplicated one only when it
  // or its container partner has wires.
  if (!(plug->getDescriptor().flags & IO_AUTODUPLICATE)) return true;
  if (plug->hasWires()) return true;
  const CPlugIO2* partner = plug->getPartner();
  return partner && partner->hasWires();
}

UPlug* CUG::runtimePlug(const CPlug2* plug) const {
  if (!runtime || !getsRuntimePlug(plug)) return nullptr;
  // Runtime plugs follow document order, skipping plugs that get none: with plugs A, B (unwired,
  // auto-duplicated) and C, C maps to runtime plug 1.
  int k = 0;
  for (CPlug2* p : plugs) {
    if (p == plug) return k < runtime->PlugCount() ? runtime->GetPlug(k) : nullptr;
    if (getsRuntimePlug(p)) ++k;
  }
  return nullptr;
}

std::string CUG::runtimeValueText(const CPlug2* plug) {
  // A user plug supplies its runtime text; any other plug sends its stored value text.
  if (const auto* user = dynamic_cast<const CPlugControled*>(plug)) return user->runtimeText();
  return plug->valueText;
}

bool CUG::plugFeedsValue(const CPlug2* plug) {
  // IO_TAKES_FAR_VALUE plugs always pass their value; otherwise only inputs and parameters with no
  // wire from an unmuted module do.
  if (plug->getDescriptor().flags & IO_TAKES_FAR_VALUE) return true;
  const int dir = plug->getDirection();
  return (dir == DR_IN || dir == DR_PARAMETER) && !plug->hasWireFromUnmutedModule();
}

void CUG::onPlugValueChanged(CPlug2* plug) {
  // Nothing is sent without a runtime, for a plug whose value is not passed on, or when the plug
  // has no runtime counterpart.
  if (!runtime || !plugFeedsValue(plug)) return;
  if (UPlug* rp = runtimePlug(plug)) rp->SetValueFromText(runtimeValueText(plug));
}

void CUG::onPlugRenamed(CPlug2*) {
  if (owner_) owner_->notify(NT_CONTENT_CHANGED, ntPointer(this));
}

void CUG::removePlug(CPlug2* plug) {
  auto it = std::find(plugs.begin(), plugs.end(), plug);
  if (it == plugs.end()) return;
  // A paired container plug is unpaired first and its partner removed from the partner's module;
  // the plug is then looked up again, because that removal can change this list when both share a
  // module.
  if (CPlugIO2* partner = plug->getPartner()) {
    auto* io = static_cast<CPlugIO2*>(plug);
    io->unpair();
    if (partner->owner) partner->owner->removePlug(partner);
  }
  it = std::find(plugs.begin(), plugs.end(), plug);
  if (it != plugs.end()) plugs.erase(it);
  delete plug;
  if (owner_) owner_->notify(NT_CONTENT_CHANGED, ntPointer(this));
}

void CUG::onWireRemoved(CPlug2* plug) {
  // Only an auto-duplicated plug left with no wires, on itself or on its partner, is removed.
  if (!(plug->getDescriptor().flags & IO_AUTODUPLICATE) || plug->hasWires()) return;
  const CPlugIO2* partner = plug->getPartner();
  if (partner && partner->hasWires()) return;
  removePlug(plug);
}

ug_base* CUG::createRuntime(PxAudioMaster* master) {
  // The refresh flag is cleared even when no runtime is made; a muted module or one without a type
  // gets none.
  refreshQueued.store(false);
  if (muted || !moduleType) return nullptr;
  ug_base* rt = moduleType->createRuntime();
  if (!rt) return nullptr;
  rt->AttachMaster(master);
  InterfaceList list;
  rt->ListInterface(list);
  // Each document plug is matched to the declared interface by descriptor index. A declared
  // descriptor that is neither auto-duplicated nor plugless builds the plug from its declaration;
  // any other plug gets a bare plug of its own direction and type, if it gets one at all.
  for (CPlug2* p : plugs) {
    const int idx = p->descriptorIndex;
    const InterfaceObject* d =
        static_cast<std::size_t>(idx) < list.items.size() ? &list.items[static_cast<std::size_t>(idx)] : nullptr;
    if (d && !(d->flags & (IO_AUTODUPLICATE | IO_NO_PLUG))) {
      rt->AddPlugFromDescriptor(*d, idx);
    } else if (getsRuntimePlug(p)) {
      UPlug* up = rt->AddPlug(p->getDirection(), p->getDatatype());
      up->descriptorIndex = idx;
    }
  }
  // A plug the type declares but the document lacks (a damaged or hand-made patch) is made after the
  // others, unwired: a module counts on every plug it declares being there.
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (list.items[i].flags & (IO_AUTODUPLICATE | IO_NO_PLUG)) continue;
    const int idx = static_cast<int>(i);
    if (std::none_of(rt->plugs.begin(), rt->plugs.end(), [idx](const UPlug* u) { return u->descriptorIndex == idx; }))
      rt->AddPlugFromDescriptor(list.items[i], idx);
  }
  // Buffers are set up only after every plug exists, and runtime is stored last.
  rt->docObject = this;
  if (traceMark) rt->flags |= UGF_TRACE;
  rt->SetupPlugBuffers();
  runtime = rt;
  return rt;
}

// ---------------------------------------------------------------------------------------------
// CUG_with_patches, CContainer

CUG_with_patches::CUG_with_patches() : programNames(kPatchMemories) {}

std::string CUG_with_patches::programName(int p) const {
  // An index out of range gives an empty name.
  return p >= 0 && static_cast<std::size_t>(p) < programNames.size() ? programNames[static_cast<std::size_t>(p)]
                                                                      : std::string();
}

void CUG_with_patches::setProgramName(int p, const std::string& name) {
  // Names outside 0 ... kPatchMemories-1 are refused, a short list is grown first, and an
  // unchanged name does nothing.
  if (p < 0 || p >= kPatchMemories) return;
  if (programNames.size() < kPatchMemories) programNames.resize(kPatchMemories);
  if (programNames[static_cast<std::size_t>(p)] == name) return;
  programNames[static_cast<std::size_t>(p)] = name;
  if (CPatchoriaDocBase* doc = getDocument()) doc->setModified(true);
  // Program parameters are told only when the current program's name changes.
  if (p == currentProgram) notifyProgramParameters();
}

void CUG_with_patches::notifyProgramParameters() {
  if (generic_parameter* p = madeOwnParameter("Program")) p->notifyValueChanged();
  if (generic_parameter* p = madeOwnParameter("Program Name")) p->notifyValueChanged();
}

void CUG_with_patches::SelectPatch(int p) {
  // The current program and indices out of range are ignored.
  if (p == currentProgram || p < 0 || p >= kPatchMemories) return;
  currentProgram = p;
  notifyProgramParameters();
}

void CUG_with_patches::CopyPatch(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, kPatchMemories - 1);
  const std::string name = programName(currentProgram);
  int k = 1;
  // Each target gets the current name numbered by its place in the range: copying "Bass" to 3 ...
  // 4 gives "(Copy 1) Bass" and "(Copy 2) Bass"; an empty range names nothing.
  for (int d = first; d <= last; ++d) setProgramName(d, FormatText("(Copy %d) %s", k++, name.c_str()));
}

namespace {
// The provider used until one is set, and again whenever a null is set.
std::vector<std::string> defaultSkinNames() { return {"default"}; }
std::atomic<SkinNamesProvider> g_skinNames{&defaultSkinNames};

// A list text made of names, one member each (a "," or "=" inside a name would split or renumber it).
std::string listOfNames(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string n = names[i];
    // E.g. "a,b=c" becomes "a b c", one member.
    std::replace(n.begin(), n.end(), ',', ' ');
    std::replace(n.begin(), n.end(), '=', ' ');
    if (i) list += ',';
    list += n;
  }
  return list;
}
}  // namespace

void SetSkinNamesProvider(SkinNamesProvider provider) { g_skinNames.store(provider ? provider : &defaultSkinNames); }

CContainer::CContainer() = default;

CContainer::~CContainer() {
  // Each child leaves the list before it is deleted, so its own removal from this container finds
  // nothing to erase.
  while (!children.empty()) {
    CDocOb* c = children.back();
    children.pop_back();
    delete c;
  }
}

void CContainer::abandonLinks() {
  CUG::abandonLinks();
  // Gives up the children and the document without deleting them.
  children.clear();
  document = nullptr;
}

void CContainer::initNew() {
  CUG::initNew();
  programNames.clear();
  // A new container names its memories "Patch 1" to "Patch 128", replacing the list the
  // constructor sized.
  for (int i = 1; i <= 128; ++i) programNames.push_back(FormatText("Patch %d", i));
}

void CContainer::makeOwnParameters(std::vector<std::unique_ptr<generic_parameter>>& out) {
  CUG::makeOwnParameters(out);
  auto skins = [] {
    // The provider is read on each use, so the list follows whichever provider is set now.
    std::vector<std::string> names = g_skinNames.load()();
    return names;
  };
  out.push_back(std::make_unique<parameter_cug_xtra>(
      "Skin", PT_ENUM,
      [this, skins] {
        // The value is skinName's index in the current list; a name not in the list reads as "0".
        const std::vector<std::string> names = skins();
        for (std::size_t i = 0; i < names.size(); ++i)
          if (names[i] == skinName) return formatInt(static_cast<std::int64_t>(i));
        return std::string("0");
      },
      [this, skins](const std::string& text) {
        const std::vector<std::string> names = skins();
        const std::int32_t i = parseInt32(text);
        // An index outside the list, or one naming the current skin, changes nothing; otherwise
        // NT_SKIN_CHANGED goes out and the "Skin" listeners are told.
        if (i < 0 || static_cast<std::size_t>(i) >= names.size() || names[static_cast<std::size_t>(i)] == skinName)
          return;
        skinName = names[static_cast<std::size_t>(i)];
        notify(NT_SKIN_CHANGED, 0);
        if (generic_parameter* p = madeOwnParameter("Skin")) p->notifyValueChanged();
      },
      [skins] { return listOfNames(skins()); }));
  out.push_back(std::make_unique<parameter_cug_xtra>(
      "Program", PT_ENUM, [this] { return formatInt(currentProgram); },
      [this](const std::string& text) { SelectPatch(parseInt32(text)); },
      [] { return std::string("range 0,127"); }));
  out.push_back(std::make_unique<parameter_cug_xtra>(
      "Program Name", PT_TEXT, [this] { return programName(currentProgram); },
      [this](const std::string& text) { setProgramName(currentProgram, text); },
      [this] { return listOfNames(programNames); }));
}

std::unique_ptr<GenericIterator<generic_parameter>> CContainer::createParameterIterator() {
  using OwnList = std::vector<std::unique_ptr<generic_parameter>>;
  // Children's control parameters come first, then the container's own, then its plugs'.
  auto controls = std::make_unique<it_parameter_container<std::vector<CDocOb*>>>(children);
  auto own = std::make_unique<it_parameter_list<OwnList>>(ownParameters());
  return std::make_unique<DualIterator<generic_parameter>>(
      std::make_unique<DualIterator<generic_parameter>>(std::move(controls), std::move(own)),
      createPlugParameterIterator());
}

bool CContainer::holdsPatchSelect() const {
  for (CDocOb* c : children)
    if (DocCast<Ctl_PatchSel>(c)) return true;
  return false;
}

void CContainer::SelectPatch(int p) {
  // The check is repeated because the base returns silently, and modules must not hear an ignored
  // change.
  if (p == currentProgram || p < 0 || p >= kPatchMemories) return;
  CUG_with_patches::SelectPatch(p);
  const std::vector<CUG*> mods = modules();
  for (CUG* m : mods) m->OnPatchChange(p);
  notify(NT_DISPLAY_DATA, 0);
  // A running "Patch Select" takes the change to the engine; without one the controls are told.
  bool engineFollows = false;
  for (CUG* m : mods)
    if (DocCast<Ctl_PatchSel>(m) && m->runtime) engineFollows = true;
  if (engineFollows) return;
  // With no running "Patch Select", each control is asked to load its value for p.
  for (CUG* m : mods)
    if (auto* c = DocCast<CControl>(m)) c->requestPatchLoad(p);
}

void CContainer::CopyPatch(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, kPatchMemories - 1);
  // An empty clipped range writes no names; otherwise each control copies its value from the
  // current program into first ... last.
  if (first > last) return;
  CUG_with_patches::CopyPatch(first, last);
  const int from = currentProgram;
  for (CUG* m : modules())
    if (auto* c = DocCast<CControl>(m)) c->copyValue(from, first, last);
}

void CContainer::listLinks(std::vector<const PersistentObject*>& owned,
                           std::vector<const PersistentObject*>& referenced) const {
  // Plugs and then children are owned.
  CUG::listLinks(owned, referenced);
  owned.insert(owned.end(), children.begin(), children.end());
}

void CContainer::serialize(PatchArchive& ar) {
  CUG::serialize(ar);
  const int v = ar.isLoading() ? LoadVersion() : CURRENT_FILE_VERSION;
  if (ar.isStoring()) {
    ar.writeInt(static_cast<std::int32_t>(children.size()));
    for (CDocOb* c : children) ar.writeObject(c);
  } else {
    std::vector<PersistentObject*> read;
    // Below version 10 the count comes from readCount and children must be CGraphicObject; from 10
    // the count is an int, any class is allowed below 45, and CDocOb is required from 45.
    if (v < 10) {
      const std::uint32_t n = ar.checkedCount(ar.readCount(), 2, "child");
      for (std::uint32_t i = 0; i < n; ++i) read.push_back(ar.readObject(&CGraphicObject::classInfo));
    } else {
      // Streams before 45 may still hold old wires among the children.
      const SerialClass* expected = v < 45 ? nullptr : &CDocOb::classInfo;
      const std::uint32_t n = ar.checkedCount(ar.readInt(), 2, "child");
      for (std::uint32_t i = 0; i < n; ++i) read.push_back(ar.readObject(expected));
    }
    for (PersistentObject* o : read) {
      if (!o) continue;
      // A container listing itself stops the load.
      if (o == this) ar.fail("a container lists itself as a child");
      CDocOb* child = nullptr;
      // Old wires (below 45) and old panel boxes (below 10) become current objects; any other
      // non-document object stops the load.
      if (auto* legacyWire = DocCast<CLine>(o); legacyWire && v < 45) {
        child = ConvertLegacyWire(legacyWire, ar);
      } else if (auto* legacyBox = DocCast<CPanelBox>(o); legacyBox && v < 10) {
        child = ConvertLegacyPanelBox(legacyBox, ar);
      } else if (auto* doc = DocCast<CDocOb>(o)) {
        child = doc;
      } else {
        ar.fail(FormatText("\"%s\" cannot be a child of a container", o->runtimeClass()->name));
      }
      addChild(child);
    }
    // Owners are set again for the whole list once every child has been read.
    for (CDocOb* c : children) c->setOwner(this);
  }
  ioRect(ar, panelWindowRect);
  ioRect(ar, structureWindowRect);
  // Scroll positions exist from version 28, open views from 9, and the skin name from 48, with
  // older patches taking "default".
  if (v > 27) {
    ioPoint(ar, panelScroll);
    ioPoint(ar, structureScroll);
  }
  if (v > 8) ar.io(openViews);
  if (v >= 48)
    ar.io(skinName);
  else
    skinName = "default";
  // Listeners are told after every load, whatever version supplied the skin.
  if (ar.isLoading()) notify(NT_SKIN_CHANGED, 0);
  if (v >= 50) {
    ar.ioStringArray(programNames);
    ar.io(currentProgram);
    if (ar.isLoading()) {
      // Padding to 128 lets programName and setProgramName index any memory.
      if (programNames.size() < 128) programNames.resize(128);
      // Patch memories are numbered 0..127; anything else would index past the names.
      currentProgram = std::clamp<std::int32_t>(currentProgram, 0, 127);
    }
  }
}

void CContainer::addChild(CDocOb* obj) {
  obj->setOwner(this);
  // Wires go to the end and everything else to the front, so wires follow the modules they join.
  if (DocCast<CLine2>(obj))
    children.push_back(obj);
  else
    children.insert(children.begin(), obj);
}

void CContainer::addNewChild(CDocOb* obj) {
  // A control whose id a sibling already uses gets one above the highest: ids 1 and 4 and a new 4
  // give 5.
  if (auto* control = DocCast<CControl>(obj)) {
    std::int32_t highest = 0;
    bool taken = false;
    for (CDocOb* c : children)
      if (auto* other = DocCast<CControl>(c)) {
        highest = std::max(highest, other->id);
        if (other->id == control->id) taken = true;
      }
    if (taken) control->id = highest + 1;
  }
  addChild(obj);
  notify(NT_CHILD_ADDED, ntPointer(obj));
  ModuleRegistry* reg = ModuleRegistry::instance();
  // Adding a "Patch Select" module is reported to the document and to the owning container.
  if (obj->moduleType && reg && reg->displayName(*obj->moduleType) == "Patch Select") {
    if (CPatchoriaDocBase* doc = getDocument()) doc->documentChanged(39, obj);
    if (owner_) owner_->notify(NT_CONTENT_CHANGED, ntPointer(this));
  }
}

bool CContainer::removeChild(CDocOb* obj) {
  auto it = std::find(children.begin(), children.end(), obj);
  // Returns false when obj is not a child; nothing is deleted.
  if (it == children.end()) return false;
  children.erase(it);
  return true;
}

CLine2* CContainer::connect(CPlug2* a, CPlug2* b) {
  // An unpaired container plug has no direction yet: it takes one from the wire.
  auto dir = [](const CPlug2* p) {
    auto* io = dynamic_cast<const CPlugIO2*>(p);
    return io && io->isSpare() ? static_cast<int>(DR_CONTAINER_IO) : p->getDirection();
  };
  // a is the source unless it is an input or b is an output; a spare container plug fits either
  // way, so a spare a with an input b makes a the source.
  const bool aIsSource = dir(a) != DR_IN && dir(b) != DR_OUT;
  auto* w = new CLine2();
  if (ModuleRegistry* reg = ModuleRegistry::instance()) w->moduleType = reg->findByName("Line");
  w->source = aIsSource ? a : b;
  w->destination = aIsSource ? b : a;
  // The wire becomes a child before either plug lists it.
  addNewChild(w);
  w->source->addWire(w);
  w->destination->addWire(w);
  return w;
}

std::vector<CUG*> CContainer::modules() const {
  std::vector<CUG*> out;
  // Wires and other non-module children are left out; list order is kept.
  for (CDocOb* c : children)
    if (auto* m = DocCast<CUG>(c)) out.push_back(m);
  return out;
}

CUG* CContainer::findIoModule() const {
  for (CDocOb* c : children)
    if (auto* m = DocCast<CUG>(c); m && (m->getTypeFlags() & MTF_IO_MODULE)) return m;
  return nullptr;
}

CUG* CContainer::ioModule() {
  if (CUG* m = findIoModule()) return m;
  ModuleRegistry* reg = ModuleRegistry::instance();
  // Without an IO module one is made by the name "IO Mod" and moved 20 right and 20 down from its
  // own rect.
  auto* m = reg ? DocCast<CUG>(reg->createByName("IO Mod")) : nullptr;
  if (!m) return nullptr;
  addNewChild(m);
  m->rect = {m->rect.left + 20, m->rect.top + 20, m->rect.right + 20, m->rect.bottom + 20};
  return m;
}

void CContainer::postLoad() {
  // postLoad runs over the children last to first.
  for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->postLoad();
}

void CContainer::broadcast(int code) {
  for (CDocOb* c : children) c->broadcast(code);
}

void CContainer::broadcastToModules(int code) {
  for (CUG* m : modules()) m->broadcastToModules(code);
}

void CContainer::clearRuntime() {
  CUG::clearRuntime();
  for (CUG* m : modules()) m->clearRuntime();
}

// A top-level container knows its document; a nested one asks its owner.
CPatchoriaDocBase* CContainer::getDocument() const { return document ? document : CDocOb::getDocument(); }

bool CContainer::isEditable() const {
  // At top level the document decides; a nested container asks its owner, and one without an owner
  // is editable.
  if (document) return document->editingAllowed;
  return CDocOb::isEditable();
}

DocRect CContainer::getViewRect(int viewKind) const {
  return viewKind == VIEW_PANEL ? panelWindowRect : viewKind == VIEW_STRUCTURE ? structureWindowRect : DocRect{};
}

void CContainer::setViewRect(int viewKind, const DocRect& r) {
  if (viewKind == VIEW_PANEL) panelWindowRect = r;
  if (viewKind == VIEW_STRUCTURE) structureWindowRect = r;
}

DocPoint CContainer::getScrollPos(int viewKind) const {
  return viewKind == VIEW_PANEL ? panelScroll : viewKind == VIEW_STRUCTURE ? structureScroll : DocPoint{};
}

// ---------------------------------------------------------------------------------------------
// CLine2

CLine2::~CLine2() {
  // Each end plug drops this wire as it is deleted.
  if (source) source->detachWire(this);
  if (destination) destination->detachWire(this);
}

void CLine2::abandonLinks() {
  CDocOb::abandonLinks();
  // Drops both ends without touching the plugs, so the destructor detaches nothing.
  source = destination = nullptr;
}

void CLine2::listLinks(std::vector<const PersistentObject*>&, std::vector<const PersistentObject*>& referenced) const {
  referenced.push_back(source);
  referenced.push_back(destination);
}

void CLine2::serialize(PatchArchive& ar) {
  const int v = ar.isLoading() ? LoadVersion() : CURRENT_FILE_VERSION;
  if (v > 36) {
    CDocOb::serialize(ar);
    // Versions 37 to 50 that stored no type get the "Line" type.
    if (ar.isLoading() && v <= 50 && !moduleType)
      if (ModuleRegistry* reg = ModuleRegistry::instance()) moduleType = reg->findByName("Line");
  }
  ar.ioObject(source);
  ar.ioObject(destination);
  // Wires from version 36 or lower are gathered in LegacyWireList.
  if (ar.isLoading() && v <= 36) LegacyWireList().push_back(this);
}

CPlug2* CLine2::farEnd(const CPlug2* plug) const {
  // Null when plug is neither end.
  if (plug == source) return destination;
  if (plug == destination) return source;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Small modules

CPlug2* CControlPlugs::addUserPlug(int direction, int dataType, const std::string& text) {
  auto* p = new CPlugControled();
  p->direction = direction;
  p->datatype = dataType;
  p->text = text;
  // A user plug is named by its direction and always appended at the end.
  p->name = direction == DR_IN ? "Input" : direction == DR_OUT ? "Output" : "Parameter";
  p->owner = this;
  p->createVariable();
  plugs.push_back(p);
  if (owner_) owner_->notify(NT_CONTENT_CHANGED, ntPointer(this));
  return p;
}

ug_base* CControlPlugs::createRuntime(PxAudioMaster* master) {
  ug_base* rt = CUG::createRuntime(master);
  // Outputs carry their values too (graph building gives values to unwired inputs only).
  if (rt)
    for (CPlug2* p : plugs)
      if (p->getDirection() == DR_OUT) passOutputValue(p);
  return rt;
}

void CControlPlugs::onPlugValueChanged(CPlug2* plug) {
  CUG::onPlugValueChanged(plug);
  if (plug->getDirection() == DR_OUT) passOutputValue(plug);
}

void CControlPlugs::passOutputValue(CPlug2* plug) {
  // MIDI plugs carry no value text, so none is passed.
  if (plug->getDatatype() == DT_MIDI) return;
  if (UPlug* rp = runtimePlug(plug)) rp->SetValueFromText(runtimeValueText(plug));
}

void CLED::serialize(PatchArchive& ar) {
  CUG::serialize(ar);
  // 16 bytes follow the module record; written as zeros so that the record reads back.
  std::uint8_t dropped[16] = {};
  ar.ioRaw(dropped, sizeof dropped);
}

void CPlugin::serialize(PatchArchive& ar) {
  CUG::serialize(ar);
  // The placeholder read back names the library it stands for (a libraryName it read keeps that).
  if (ar.isLoading() && libraryName.empty()) {
    ar.io(libraryName);
    return;
  }
  // The string is still read or written so the stream stays in step; on a load where libraryName
  // was already set, the value read goes into this copy and is dropped.
  std::string name = libraryName;
  ar.io(name);
}

void CPlugin::postLoad() {
  CUG::postLoad();
  // Warns only when a library name is known and the type in use is not a plugin type, that is,
  // when the placeholder stands in.
  if (!libraryName.empty() && moduleType && !dynamic_cast<Module_Info_Plugin*>(moduleType))
    ShowUserMessage("Can't load PX Plugin. >" + libraryName, MessageKind::Warning);
}

void CPlugin::initNew() {
  CUG::initNew();
  // A real plugin type records its own unique id as the library name.
  if (dynamic_cast<Module_Info_Plugin*>(moduleType)) libraryName = moduleType->uniqueId();
}

std::string CPlugin::storedTypeId() const {
  // A placeholder is stored as the library it stands for, so that it comes back as that type where the
  // library is installed.
  const bool placeholder = moduleType && !dynamic_cast<Module_Info_Plugin*>(moduleType);
  return placeholder && !libraryName.empty() ? libraryName : CUG::storedTypeId();
}

}  // namespace px
