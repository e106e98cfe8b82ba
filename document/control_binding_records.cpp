/*
 * Serializes controls: a control_ob stores its rect, objectType and a null-terminated list of
 * connections, each a module reference plus feature, property and mapping ints. control_group_ob
 * adds a null-terminated list of member controls that it owns and deletes. listLinks reports
 * connected modules as referenced and members as owned, and abandonLinks empties both lists so
 * deleting loaded objects one by one frees nothing twice.
 */
#include "document/control_binding_records.h"

namespace px {

PX_IMPLEMENT_SERIAL(control_ob, CDocOb, 1, false)
PX_IMPLEMENT_SERIAL(control_group_ob, control_ob, 1, false)

void control_ob::serialize(PatchArchive& ar) {
  CDocOb::serialize(ar);
  ioRect(ar, rect);
  ar.io(objectType);
  if (ar.isStoring()) {
    for (const Connection& c : connections) {
      ar.writeObject(c.module);
      ar.writeInt(c.feature);
      ar.writeInt(c.property);
      ar.writeInt(c.mapping);
    }
    ar.writeObject(nullptr);
    return;
  }
  connections.clear();
  // Ends at the null reference written after the last connection; the ints are read in the order
  // they were written.
  while (CDocOb* m = ar.readObjectAs<CDocOb>()) {
    Connection c{m, 0, 0, 0};
    c.feature = ar.readInt();
    c.property = ar.readInt();
    c.mapping = ar.readInt();
    connections.push_back(c);
  }
}

void control_ob::addConnection(int property, CDocOb* module, int feature, int mapping) {
  // Replaces any connection on the same property, so each property keeps at most one.
  std::erase_if(connections, [property](const Connection& c) { return c.property == property; });
  connections.push_back({module, feature, property, mapping});
  if (CContainer* c = getOwner()) c->notify(NT_CONTENT_CHANGED, ntPointer(static_cast<CDocOb*>(this)));
}

void control_ob::abandonLinks() {
  CDocOb::abandonLinks();
  connections.clear();
}

void control_ob::listLinks(std::vector<const PersistentObject*>&, std::vector<const PersistentObject*>& referenced) const {
  for (const Connection& c : connections) referenced.push_back(c.module);
}

control_group_ob::~control_group_ob() {
  for (auto* m : members) delete m;
}

void control_group_ob::serialize(PatchArchive& ar) {
  control_ob::serialize(ar);
  if (ar.isStoring()) {
    for (control_ob* m : members) ar.writeObject(m);
    ar.writeObject(nullptr);
    return;
  }
  members.clear();
  while (control_ob* m = ar.readObjectAs<control_ob>()) {
    // Only a group that lists itself directly is caught here.
    if (m == this) ar.fail("a control group holds itself");
    members.push_back(m);
  }
}

void control_group_ob::abandonLinks() {
  control_ob::abandonLinks();
  members.clear();
}

void control_group_ob::listLinks(std::vector<const PersistentObject*>& owned,
                                 std::vector<const PersistentObject*>& referenced) const {
  control_ob::listLinks(owned, referenced);
  owned.insert(owned.end(), members.begin(), members.end());
}

void control_group_ob::setOwner(CContainer* c) {
  // Groups nest; a damaged patch may nest them in a circle (the loader rejects that afterwards).
  static thread_local int depth = 0;
  control_ob::setOwner(c);
  // Past 64 nested levels, members are left without the new owner.
  if (depth > 64) return;
  ++depth;
  for (control_ob* m : members) m->setOwner(c);
  --depth;
}

}  // namespace px
