/*
 * Implements PatchBuilder on top of one document and the module registry. The constructor takes a
 * count on the registry and then opens a new document; the destructor closes the document and only
 * then releases that count. Objects are created by registry type name and added to the given
 * container, or to the root when it is null. Lookups of a missing plug, spare plug or partner
 * throw std::invalid_argument. connect finds the one container that holds both ends, and the
 * expose functions pair a spare plug on each IO module on the way out.
 */
#include "document/patch_builder.h"

#include <fstream>
#include <stdexcept>

#include "document/doc_objects.h"
#include "document/embedded_files.h"
#include "document/plugs.h"
#include "document/registry.h"

namespace px {

PatchBuilder::PatchBuilder(const std::string& libraryPath) {
  ModuleRegistry::acquire(libraryPath);
  doc_.newDocument();
}

PatchBuilder::~PatchBuilder() {
  // Undoes the constructor in reverse order, so the document is closed while the registry count is
  // still held.
  doc_.close();
  ModuleRegistry::release();
}

CDocOb* PatchBuilder::addObject(const std::string& typeName, CContainer* where) {
  CDocOb* o = ModuleRegistry::instance()->createByName(typeName);
  // A null result means the registry knows no such type name.
  if (!o) throw std::invalid_argument("unknown module type \"" + typeName + "\"");
  (where ? where : doc_.root)->addNewChild(o);
  return o;
}

CUG* PatchBuilder::add(const std::string& typeName, CContainer* where, const std::string& title) {
  CDocOb* o = ModuleRegistry::instance()->createByName(typeName);
  auto* m = DocCast<CUG>(o);
  if (!m) {
    // The object is not in any container yet, so it is deleted here before throwing.
    delete o;
    throw std::invalid_argument("\"" + typeName + "\" is not a module type");
  }
  // An empty title leaves the title the new module was created with.
  if (!title.empty()) m->title = title;
  (where ? where : doc_.root)->addNewChild(m);
  return m;
}

CContainer* PatchBuilder::addContainer(const std::string& title, CContainer* where) {
  // The cast relies on the "Container" registry type creating a CContainer.
  return static_cast<CContainer*>(add("Container", where, title));
}

CPlug2* PatchBuilder::plug(CUG* module, const std::string& name) {
  CPlug2* p = module->findPlug(name);
  if (!p) throw std::invalid_argument("module \"" + module->title + "\" has no plug \"" + name + "\"");
  return p;
}

CPlug2* PatchBuilder::spare(CUG* module) {
  CPlug2* found = nullptr;
  // The loop does not stop at the first match, so the last spare plug wins: if plugs 2 and 5 are
  // spare, plug 5 is returned.
  for (CPlug2* p : module->plugs)
    if (auto* io = dynamic_cast<CPlugIO2*>(p); io && io->isSpare()) found = io;
  if (!found) throw std::invalid_argument("module \"" + module->title + "\" has no spare container plug");
  return found;
}

CPlug2* PatchBuilder::inner(CPlug2* containerPlug) {
  CPlug2* p = containerPlug->getPartner();
  if (!p) throw std::invalid_argument("the plug is not paired");
  return p;
}

CPlug2* PatchBuilder::exposeInput(CPlug2* inside, CContainer* outermost) {
  // Each level wires the current plug to a spare plug on that container's IO module. The paired
  // plug on the container's outside then becomes the plug carried to the next level. Running out
  // of owners before reaching outermost throws.
  for (CContainer* c = inside->owner->getOwner(); c; c = c->getOwner()) {
    CPlug2* ioPlug = spare(c->ioModule());
    connect(ioPlug, inside);
    inside = inner(ioPlug);
    if (c == outermost) return inside;
  }
  throw std::invalid_argument("the plug is not inside that container");
}

CPlug2* PatchBuilder::exposeOutput(CPlug2* inside, CContainer* outermost) {
  for (CContainer* c = inside->owner->getOwner(); c; c = c->getOwner()) {
    CPlug2* ioPlug = spare(c->ioModule());
    // Same walk as exposeInput, with the inside plug as the source of each wire.
    connect(inside, ioPlug);
    inside = inner(ioPlug);
    if (c == outermost) return inside;
  }
  throw std::invalid_argument("the plug is not inside that container");
}

void PatchBuilder::set(CUG* module, const std::string& plugName, const std::string& value) {
  plug(module, plugName)->setValueText(value);
}

namespace {
// The container in which a wire to this plug lives, seen from the other end.
CContainer* placeOf(CPlug2* p, bool innerSide) {
  CUG* m = p->owner;
  if (innerSide)
    if (auto* c = DocCast<CContainer>(m)) return c;
  return m->getOwner();
}
}  // namespace

CLine2* PatchBuilder::connect(CPlug2* a, CPlug2* b) {
  CContainer* ca = placeOf(a, false);
  CContainer* cb = placeOf(b, false);
  // A container's own plug wired from inside (to a module within it).
  if (ca != cb && placeOf(a, true) == cb) ca = cb;
  if (ca != cb && placeOf(b, true) == ca) cb = ca;
  // A module without an owner gives a null place, which is refused.
  if (!ca || ca != cb) throw std::invalid_argument("the plugs are not in one container");
  return ca->connect(a, b);
}

CLine2* PatchBuilder::connect(CUG* from, const std::string& out, CUG* to, const std::string& in) {
  return connect(plug(from, out), plug(to, in));
}

void PatchBuilder::embed(const std::string& name, std::vector<std::uint8_t> bytes) {
  auto* f = new imbedded_file();
  f->name = name;
  f->data = std::move(bytes);
  // The document's list holds the new record; nothing here frees it.
  doc_.filesToEmbed.push_back(f);
}

bool PatchBuilder::save(const std::string& path) const {
  // The stream is built before the file is opened and truncated.
  const std::vector<std::uint8_t> b = bytes();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  // The stream state after the write tells whether every byte went out.
  return static_cast<bool>(out);
}

}  // namespace px
