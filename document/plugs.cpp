/*
 * Implements the document side of module plugs. CPlug2 keeps a descriptor index into its owner's
 * type, a value text and a list of wires it does not own. Its destructor deletes those wires, and
 * addWire applies the reactions of a plug's first wire: taking the far value, adding spare plugs
 * and pairing boundary plugs. CPlugControled keeps a text or float variable in step with its value
 * text. CPlugIO2 plugs sit in pairs across a container boundary, and resolve walks through such
 * pairs. Walks over wires and pairs are cut off after kMaxWalk steps.
 */
#include "document/plugs.h"

#include <algorithm>
#include <charconv>

#include "document/doc_objects.h"
#include "document/document.h"
#include "document/registry.h"
#include "parameters/value_text.h"

namespace px {

PX_IMPLEMENT_SERIAL(CPlug2, PersistentObject, 2, true)
PX_IMPLEMENT_SERIAL(CPlugNameable, CPlug2, 1, false)
PX_IMPLEMENT_SERIAL(CPlugControled, CPlugNameable, 1, false)
PX_IMPLEMENT_SERIAL(CPlugIO2, CPlugNameable, 1, false)

namespace {
// Walks through wires and boundaries are bounded: a damaged patch may link plugs in a loop.
constexpr int kMaxWalk = 256;
// Counts nested queryUpstream calls on this thread. With a loop of wires, recursion stops at 256
// levels instead of running until the stack overflows.
thread_local int queryDepth = 0;
}  // namespace

// Each wire is popped from this plug's list before the far end detaches it, so a wire whose both
// ends are this plug is handled once. The container is notified only after the wire is out of
// every list, and the wire is deleted last.
CPlug2::~CPlug2() {
  // Wires end with their plugs: take each out of its container and delete it.
  while (!wires.empty()) {
    CLine2* w = wires.back();
    wires.pop_back();
    CContainer* c = w->getOwner();
    if (c) c->removeChild(w);
    if (CPlug2* other = w->farEnd(this); other && other != this) other->detachWire(w);
    w->abandonLinks();  // neither end nor the container holds it any longer
    if (c) c->notify(NT_CHILD_REMOVED, ntPointer(w));
    delete w;
  }
  // owner is cleared before the erase so that nothing reached from notify sees this plug as still
  // belonging to the module.
  if (owner) {
    CUG* o = owner;
    owner = nullptr;
    auto it = std::find(o->plugs.begin(), o->plugs.end(), this);
    if (it != o->plugs.end()) o->plugs.erase(it);
    o->notify(NT_CHILD_REMOVED, ntPointer(this));
  }
}

void CPlug2::abandonLinks() {
  wires.clear();
  owner = nullptr;
}

// Storing always writes the current layout. Streams of version 35 or lower carry no wire list, and
// the plug then starts unwired.
void CPlug2::serialize(PatchArchive& ar) {
  ar.io(descriptorIndex);
  ar.io(valueText);
  const int v = ar.isLoading() ? LoadVersion() : CURRENT_FILE_VERSION;
  if (v > 35) {
    ar.ioObjectList(wires);
    // Null entries read from the stream are dropped, so every code path that dereferences a wire
    // can rely on it being present.
    if (ar.isLoading()) std::erase(wires, nullptr);
  }
}

// When there is no owner, or the owner gives no descriptor, a shared default descriptor is
// returned, so callers always get a reference.
const InterfaceObject& CPlug2::getDescriptor() const {
  static const InterfaceObject none;
  const InterfaceObject* d = owner ? owner->descriptor(descriptorIndex) : nullptr;
  return d ? *d : none;
}

int CPlug2::getDirection() const { return getDescriptor().direction; }

int CPlug2::getDatatype() const { return getDescriptor().dataType; }

std::string CPlug2::getName() const { return getDescriptor().name; }

bool CPlug2::hasName(std::string_view name) const { return getDescriptor().name == name; }

std::string CPlug2::getEnumList() const {
  const std::string& range = getDescriptor().range;
  // filterEnumList takes a non-const plug, hence the const_cast. A plug without an owner gets the
  // descriptor's range unfiltered.
  return owner ? owner->filterEnumList(const_cast<CPlug2*>(this), range) : range;
}

// Setting the same text again does nothing: the owner is not called, the document is not marked
// modified, and observers are not notified.
void CPlug2::setValueText(const std::string& text) {
  if (text == valueText) return;
  valueText = text;
  if (owner) {
    owner->onPlugValueChanged(this);
    if (CPatchoriaDocBase* doc = owner->getDocument()) doc->setModified(true);
  }
  notify(NT_VALUE_CHANGED, 0);
}

// Example: a plug flagged IO_RENAME|IO_AUTODUPLICATE that has no wires and whose partner, if any,
// has no wires gives false. Once it or its partner is wired, it gives true.
bool CPlug2::isNameEditable() const {
  const InterfaceObject& d = getDescriptor();
  if (!(d.flags & IO_RENAME)) return false;
  if (!(d.flags & IO_AUTODUPLICATE)) return true;
  const CPlugIO2* partner = getPartner();
  return hasWires() || (partner && partner->hasWires());
}

// Only wires ending at this plug count, and a source plug with no owner is skipped.
bool CPlug2::hasWireFromUnmutedModule() const {
  for (const CLine2* w : wires)
    if (w->destination == this && w->source && w->source->owner && !w->source->owner->isMuted()) return true;
  return false;
}

void CPlug2::queryUpstream(int code, std::intptr_t arg) {
  if (queryDepth >= kMaxWalk) return;
  ++queryDepth;
  if (getDirection() == DR_OUT) {
    if (owner) owner->onPlugQuery(this, code, arg);
  } else {
    // The list is copied because an upstream handler may add or remove wires while the loop runs.
    const std::vector<CLine2*> copy = wires;
    for (CLine2* w : copy)
      if (w->destination == this && w->source) w->source->queryUpstream(code, arg);
  }
  --queryDepth;
}

void CPlug2::detachWire(CLine2* wire) { std::erase(wires, wire); }

void CPlug2::removeWire(CLine2* wire) {
  // onWireRemoved is called only when the wire was actually in the list. std::erase removes every
  // copy of it.
  const std::size_t before = wires.size();
  detachWire(wire);
  if (wires.size() != before && owner) owner->onWireRemoved(this);
}

namespace {

// The descriptor index of the container-IO plugs of a module, or -1.
int containerIoDescriptor(const CUG* m) {
  // Returns the first DR_CONTAINER_IO descriptor. A module with no type gives -1, and addWire then
  // pairs nothing.
  if (!m->moduleType) return -1;
  const auto& ds = m->moduleType->descriptors;
  for (std::size_t i = 0; i < ds.size(); ++i)
    if (ds[i].direction == DR_CONTAINER_IO) return static_cast<int>(i);
  return -1;
}

// The module on the other side of the boundary that plug's module stands on.
CUG* otherSide(CUG* m) {
  // A container maps to its IO module, and an IO module maps to the container that owns it. Any
  // other module gives nullptr.
  if (auto* c = DocCast<CContainer>(m)) return c->ioModule();
  if (m->getTypeFlags() & MTF_IO_MODULE) return m->getOwner();
  return nullptr;
}

}  // namespace

// The owner hears of the wire before the first-wire reactions run, and each reaction runs only
// when this is the plug's first wire.
void CPlug2::addWire(CLine2* wire) {
  wires.push_back(wire);
  if (owner) owner->onWireAdded(wire);
  CPlug2* far = wire->farEnd(this);
  const InterfaceObject& d = getDescriptor();
  const bool first = wires.size() == 1;
  if (first && far && (d.flags & IO_TAKES_FAR_VALUE)) setValueText(far->valueText);

  auto* io = dynamic_cast<CPlugIO2*>(this);
  if (first && (d.flags & IO_AUTODUPLICATE) && owner) {
    if (io && !io->partner) {
      // The spare of a boundary: pair it with a plug on the other side, both sides get a new spare.
      CUG* other = otherSide(owner);
      const int otherDesc = other ? containerIoDescriptor(other) : -1;
      if (other && otherDesc >= 0) {
        CPlugIO2* partner = nullptr;
        for (CPlug2* p : other->plugs)
          if (auto* q = dynamic_cast<CPlugIO2*>(p); q && q->isSpare()) partner = q;
        if (!partner) partner = dynamic_cast<CPlugIO2*>(other->addPlug(otherDesc, true));
        if (partner) {
          CPlugIO2::pair(io, partner);
          // Example: if an oscillator output is wired to a spare, this plug becomes an input (0)
          // and its partner an output (1). With an input at the far end the roles swap, and the
          // partner also takes that input's value text.
          const bool farIsOutput = far && far->getDirection() == DR_OUT;
          io->effectiveDirection = farIsOutput ? 0 : 1;
          partner->effectiveDirection = farIsOutput ? 1 : 0;
          if (!farIsOutput && far) partner->valueText = far->valueText;
          if (far) {
            io->name = far->getName();
            partner->name = far->getName();
          }
          // Once paired, both sides add a fresh spare, so each side keeps one unwired plug for the
          // next connection.
          owner->addPlug(descriptorIndex, true);
          other->addPlug(otherDesc, true);
        }
      }
    } else if (!io) {
      if (far && (d.flags & IO_RENAME)) rename(far->getName());
      owner->addPlug(descriptorIndex, true);
    }
  }
  if (getDatatype() == DT_ENUM) queryUpstream(27, 0);
}

// ---------------------------------------------------------------------------------------------

void CPlugNameable::serialize(PatchArchive& ar) {
  CPlug2::serialize(ar);
  ar.io(name);
}

void CPlugNameable::rename(const std::string& newName) {
  if (newName == name) return;
  name = newName;
  notify(NT_TITLE, ntPointer(name.c_str()));
  if (owner) {
    owner->onPlugRenamed(this);
    if (CPatchoriaDocBase* doc = owner->getDocument()) doc->setModified(true);
  }
  // The partner's rename finds its own partner, this plug, already holding newName, so the mutual
  // calls stop after one step.
  if (CPlugIO2* p = getPartner(); p && p->name != newName) p->rename(newName);
}

namespace {

// The variables of a user plug: each tells its plug when a control sets it.
class PlugTextVariable : public variable_text {
 public:
  PlugTextVariable(CPlugControled* plug, std::string value) : variable_text(std::move(value)), plug_(plug) {}
  // Forwards the value and then tells the plug. The plug owns the variable through variable_, so
  // plug_ outlives it.
  void set(const std::string& value) override {
    variable_text::set(value);
    plug_->onVariableSet();
  }

 private:
  CPlugControled* plug_;
};

class PlugFloatVariable : public variable_float_normalised2 {
 public:
  PlugFloatVariable(CPlugControled* plug, float value) : variable_float_normalised2(value), plug_(plug) {}
  void set(float value) override {
    variable_float_normalised2::set(value);
    plug_->onVariableSet();
  }

 private:
  CPlugControled* plug_;
};

}  // namespace

CPlugControled::CPlugControled() = default;
CPlugControled::~CPlugControled() = default;

void CPlugControled::serialize(PatchArchive& ar) {
  CPlugNameable::serialize(ar);
  ar.io(direction);
  ar.io(datatype);
  ar.io(text);
  if (ar.isLoading()) createVariable();
}

// Called after loading, once datatype has been read. Changing datatype afterwards needs another
// call, or the variable keeps the old kind.
void CPlugControled::createVariable() {
  if (datatype == DT_TEXT)
    variable_ = std::make_unique<PlugTextVariable>(this, valueText);
  else if (datatype == DT_AUDIO)
    variable_ = std::make_unique<PlugFloatVariable>(this, static_cast<float>(parseNumber(valueText)));
  else
    variable_.reset();
}

void CPlugControled::setValueText(const std::string& t) {
  if (t == valueText) return;
  if (variable_) {
    // The plug hands its value on itself below: the variable must not do it a second time.
    settingVariable_ = true;
    if (auto* v = dynamic_cast<variable_text*>(variable_.get()))
      v->set(t);
    else if (auto* f = dynamic_cast<variable_float_normalised*>(variable_.get()))
      f->set(static_cast<float>(parseNumber(t)));
    settingVariable_ = false;
  }
  CPlugNameable::setValueText(t);
}

// Example: a float variable holding 0.5 gives "0.500". If formatting fails, the text falls back to
// "0.000".
std::string CPlugControled::runtimeText() const {
  if (auto* v = dynamic_cast<const variable_text*>(variable_.get())) return v->get();
  if (auto* f = dynamic_cast<const variable_float_normalised*>(variable_.get())) {
    // "%.3f", whatever the C locale
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(f->get()), std::chars_format::fixed, 3);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0.000");
  }
  return valueText;
}

void CPlugControled::onVariableSet() {
  // The settingVariable_ check prevents a second owner notification while setValueText is already
  // delivering one.
  if (settingVariable_ || !owner) return;
  owner->onPlugValueChanged(this);
}

// ---------------------------------------------------------------------------------------------

CPlugIO2::~CPlugIO2() { unpair(); }

void CPlugIO2::abandonLinks() {
  CPlug2::abandonLinks();
  partner = nullptr;
}

void CPlugIO2::serialize(PatchArchive& ar) {
  const int v = ar.isLoading() ? LoadVersion() : CURRENT_FILE_VERSION;
  if (v > 28)
    CPlugNameable::serialize(ar);
  else
    CPlug2::serialize(ar);
  ar.io(effectiveDirection);
  if (v < 29) ar.io(name);
  ar.ioObject(partner);
  // A plug paired with itself would break unpair and resolve, so the load is failed.
  if (ar.isLoading() && partner == this) ar.fail("a container plug is its own partner");
}

void CPlugIO2::pair(CPlugIO2* a, CPlugIO2* b) {
  // Both old partners are unlinked first, so no third plug keeps pointing back at a or b.
  a->unpair();
  b->unpair();
  a->partner = b;
  b->partner = a;
}

void CPlugIO2::unpair() {
  // The partner's link is cleared only if it points back here, so a partner that was re-paired
  // elsewhere is left untouched.
  if (partner && partner->partner == this) partner->partner = nullptr;
  partner = nullptr;
}

// Each step moves to the partner and follows the partner's first wire to its far end. The first
// plug that is not a boundary plug is returned. If the chain breaks, returns to this plug, or runs
// past kMaxWalk steps, this plug itself is returned.
CPlug2* CPlugIO2::resolve() {
  CPlug2* p = this;
  for (int i = 0; i < kMaxWalk; ++i) {
    auto* io = dynamic_cast<CPlugIO2*>(p);
    if (!io) return p;
    CPlugIO2* other = io->partner;
    if (!other || other->wires.empty()) return this;
    CPlug2* next = other->wires.front()->farEnd(other);
    if (!next || next == this) return this;
    p = next;
  }
  return this;
}

// Example: a container input whose partner feeds a filter input reports the filter plug's type.
// The plug's own side is tried first, then the partner's side, and audio is the fallback.
int CPlugIO2::getDatatype() const {
  auto* self = const_cast<CPlugIO2*>(this);
  CPlug2* r = self->resolve();
  if (!dynamic_cast<CPlugIO2*>(r)) return r->getDatatype();
  if (partner) {
    CPlug2* r2 = partner->resolve();
    if (!dynamic_cast<CPlugIO2*>(r2)) return r2->getDatatype();
  }
  return DT_AUDIO;
}

}  // namespace px
