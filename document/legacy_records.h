// Records of very old streams, read only and converted while reading: CGraphicObject, CLine (a wire)
// and CPanelBox (a panel group box).
#pragma once
#include "document/doc_objects.h"

namespace px {

class CGraphicObject : public PersistentObject {
  PX_DECLARE_SERIAL(CGraphicObject)
 public:
  void serialize(PatchArchive& ar) override;
  DocRect rect;
};

class CLine : public CGraphicObject {
  PX_DECLARE_SERIAL(CLine)
 public:
  void serialize(PatchArchive& ar) override;
  void abandonLinks() override { source = destination = nullptr; }
  CPlug2* source = nullptr;
  CPlug2* destination = nullptr;
};

class CPanelBox : public CGraphicObject {
  PX_DECLARE_SERIAL(CPanelBox)
 public:
  void serialize(PatchArchive& ar) override;
  std::string title;
};

// A CLine2 with the old wire's plugs; the old object is left for the loader to delete.
CLine2* ConvertLegacyWire(CLine* old, PatchArchive& ar);
// A "Panel Group" with the old box's title and rectangle.
CDocOb* ConvertLegacyPanelBox(CPanelBox* old, PatchArchive& ar);

}  // namespace px
