// The patch selector module (Ctl_PatchSel): the link between a container's patch memory and its
// runtime "Patch Select". Old streams (before 50) store a whole panel control record for it; that
// control is kept here.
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
  // The runtime module starts at the container's current memory.
  ug_base* createRuntime(PxAudioMaster* master) override;
  // Hands the container's patch change to the runtime module (which sends the program change).
  void OnPatchChange(int p) override;
  // The runtime module took a MIDI program change: the container follows.
  void refresh() override;
  CControl* legacyControl = nullptr;  // owned; streams before 50 only
};

}  // namespace px
