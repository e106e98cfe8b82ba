// The record of the patch selector module (Ctl_PatchSel). Old streams (before 50) store a whole panel
// control record for it; that control is kept here for the patch-memory code.
#pragma once
#include "document/panel_objects.h"

namespace px {

class Ctl_PatchSel : public CUG {
  PX_DECLARE_SERIAL(Ctl_PatchSel)
 public:
  ~Ctl_PatchSel() override;
  void serialize(PatchArchive& ar) override;
  void abandonLinks() override;
  void listLinks(std::vector<const PersistentObject*>& owned,
                 std::vector<const PersistentObject*>& referenced) const override;
  CControl* legacyControl = nullptr;  // owned; streams before 50 only
};

}  // namespace px
