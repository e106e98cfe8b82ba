// Records of the self-drawing panel controls (envelope editor, SoundFont faces, the on-screen
// keyboard). Their faces and engine links build on these classes; the curve editors and the displays
// the engine feeds are in display_controls.h.
#pragma once
#include "document/panel_objects.h"

namespace px {

class Ctl_SelfDrawing : public CControl {
  PX_DECLARE_SERIAL(Ctl_SelfDrawing)
 public:
  void serialize(PatchArchive& ar) override;
};

#define PX_SELF_DRAWING_KIND(Class, Base, Type) \
  class Class : public Base {                   \
    PX_DECLARE_SERIAL(Class)                    \
   public:                                      \
    Class() { setValueType(Type); }             \
  };
PX_SELF_DRAWING_KIND(Ctl_Env_Edit, Ctl_SelfDrawing, CVT_TEXT)
PX_SELF_DRAWING_KIND(Ctl_FreqResp, Ctl_SelfDrawing, CVT_INT)
PX_SELF_DRAWING_KIND(Ctl_Soundfont_base, Ctl_SelfDrawing, CVT_TEXT)
PX_SELF_DRAWING_KIND(Ctl_SamplePlay2, Ctl_Soundfont_base, CVT_TEXT)
#undef PX_SELF_DRAWING_KIND

// "Soundfont Oscillator": streams before the current version hold only the module record.
class Cosc_sf : public Ctl_Soundfont_base {
  PX_DECLARE_SERIAL(Cosc_sf)
 public:
  void serialize(PatchArchive& ar) override;
};

// The on-screen keyboard: a module with its own panel rectangle.
class Ctl_Keyboard2 : public CUG {
  PX_DECLARE_SERIAL(Ctl_Keyboard2)
 public:
  void serialize(PatchArchive& ar) override;
  DocRect getRect(int viewKind) const override { return viewKind == VIEW_PANEL ? panelRect : CUG::getRect(viewKind); }
  DocRect panelRect{0, 0, 10, 10};
};

}  // namespace px
