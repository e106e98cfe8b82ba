/*
 * Ctl_PatchSel ties a container's patch memory to a runtime ProgramSelector. createRuntime starts
 * the runtime at the container's current program, OnPatchChange passes a container change on to
 * it, and refresh copies the runtime's program back to the container. For streams older than
 * version 50 it also reads and owns a whole CControl record, which it frees with the object and
 * lists as an owned link.
 */
#include "document/patch_memory_records.h"

#include "document/registry.h"
#include "engine/control_link.h"
#include "engine/ug_base.h"

namespace px {

PX_IMPLEMENT_SERIAL(Ctl_PatchSel, CUG, 1, false)

Ctl_PatchSel::~Ctl_PatchSel() { delete legacyControl; }

void Ctl_PatchSel::abandonLinks() {
  CUG::abandonLinks();
  // The control's ownership is being given up, so the pointer is cleared and the destructor then
  // deletes nothing.
  legacyControl = nullptr;
}

void Ctl_PatchSel::listLinks(std::vector<const PersistentObject*>& owned,
                             std::vector<const PersistentObject*>& referenced) const {
  CUG::listLinks(owned, referenced);
  if (legacyControl) owned.push_back(legacyControl);
}

void Ctl_PatchSel::serialize(PatchArchive& ar) {
  // Storing and loads of version 50 or later use the plain module record. Older loads read a
  // CControl in its place and never reach CUG::serialize.
  if (ar.isStoring() || LoadVersion() >= 50) {
    CUG::serialize(ar);
    return;
  }
  if (ModuleRegistry* reg = ModuleRegistry::instance()) moduleType = reg->findByName("Patch Select");
  legacyControl = new CControl();
  ar.noteCreated(legacyControl);
  legacyControl->serialize(ar);
  // Only version-18 streams get this rewrite: slot 0's number is raised by one and stored back as
  // text.
  if (LoadVersion() == 18 && legacyControl->slotCount() > 0)
    legacyControl->setSlotFromText(0, std::to_string(legacyControl->slotDouble(0) + 1));
}

}  // namespace px

namespace px {

ug_base* Ctl_PatchSel::createRuntime(PxAudioMaster* master) {
  ug_base* rt = CUG::createRuntime(master);
  if (auto* ps = dynamic_cast<ProgramSelector*>(rt); ps && getOwner()) ps->SetProgram(getOwner()->currentProgram);
  return rt;
}

void Ctl_PatchSel::OnPatchChange(int p) {
  if (auto* ps = dynamic_cast<ProgramSelector*>(runtime)) ps->RequestProgram(p);
}

void Ctl_PatchSel::refresh() {
  auto* ps = dynamic_cast<ProgramSelector*>(runtime);
  CContainer* c = getOwner();
  if (!ps || !c) return;
  const int p = ps->Program();
  // A program outside 0..kPatchMemories-1, such as -1, leaves the container's selection as it is.
  if (p >= 0 && p < kPatchMemories) c->SelectPatch(p);
}

}  // namespace px
