#include "document/self_drawing.h"

namespace px {

PX_IMPLEMENT_SERIAL(Ctl_SelfDrawing, CControl, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_Env_Edit, Ctl_SelfDrawing, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_FreqResp, Ctl_SelfDrawing, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_Soundfont_base, Ctl_SelfDrawing, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_SamplePlay2, Ctl_Soundfont_base, 1, false)
PX_IMPLEMENT_SERIAL(Cosc_sf, Ctl_Soundfont_base, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_Keyboard2, CUG, 1, false)

void Ctl_SelfDrawing::serialize(PatchArchive& ar) {
  CControl::serialize(ar);
  if (ar.isLoading() && LoadVersion() >= 46 && LoadVersion() <= 52) ar.skip(8);
}

void Cosc_sf::serialize(PatchArchive& ar) {
  if (ar.isStoring() || LoadVersion() > 94729)
    Ctl_Soundfont_base::serialize(ar);
  else
    CUG::serialize(ar);
}

void Ctl_Keyboard2::serialize(PatchArchive& ar) {
  CUG::serialize(ar);
  ioRect(ar, panelRect);
}

}  // namespace px
