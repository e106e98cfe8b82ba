/*
 * Reads the three kinds of old record and, while loading, turns the wire and box records into
 * current document objects. Each reader fails when storing, so these records are only read. Each
 * converter tells the archive which new object it made and which old one is discarded.
 */
#include "document/legacy_records.h"

#include "document/panel_objects.h"
#include "document/plugs.h"
#include "document/registry.h"

namespace px {

PX_IMPLEMENT_SERIAL(CGraphicObject, PersistentObject, 1, false)
PX_IMPLEMENT_SERIAL(CLine, CGraphicObject, 1, false)
PX_IMPLEMENT_SERIAL(CPanelBox, CGraphicObject, 1, false)

void CGraphicObject::serialize(PatchArchive& ar) {
  if (ar.isStoring()) ar.fail("old records are never written");
  if (LoadVersion() >= 8) {
    // Streams from version 8 on put an int and the owning container before the rectangle; both are
    // read only to keep the stream in step.
    ar.readInt();
    ar.readObject(nullptr);  // the owning container
  }
  ioRect(ar, rect);
}

void CLine::serialize(PatchArchive& ar) {
  CGraphicObject::serialize(ar);
  source = ar.readObjectAs<CPlug2>();
  destination = ar.readObjectAs<CPlug2>();
}

void CPanelBox::serialize(PatchArchive& ar) {
  CGraphicObject::serialize(ar);
  title = ar.readString();
}

CLine2* ConvertLegacyWire(CLine* old, PatchArchive& ar) {
  auto* w = new CLine2();
  ar.noteCreated(w);
  ar.noteDiscarded(old);
  if (ModuleRegistry* reg = ModuleRegistry::instance()) w->moduleType = reg->findByName("Line");
  w->source = old->source;
  w->destination = old->destination;
  // The old record gives up its plugs here, so deleting it later leaves the new wire's links
  // untouched.
  old->source = old->destination = nullptr;
  return w;
}

CDocOb* ConvertLegacyPanelBox(CPanelBox* old, PatchArchive& ar) {
  ar.noteDiscarded(old);
  ModuleRegistry* reg = ModuleRegistry::instance();
  CDocOb* box = reg ? reg->createByName("Panel Group") : nullptr;
  // With no registry, or none able to create a "Panel Group", a plain CPanelBox2 takes its place.
  if (!box) box = new CPanelBox2();
  ar.noteCreated(box);
  if (auto* b = DocCast<CPanelBox2>(box)) {
    b->title = old->title;
    b->rect = old->rect;
  }
  return box;
}

}  // namespace px
