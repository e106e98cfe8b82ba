// The fixed table of persistent classes: every class a patch stream may name.
#include "document/archive.h"
#include "document/control_binding_records.h"
#include "document/display_controls.h"
#include "document/doc_objects.h"
#include "document/embedded_files.h"
#include "document/legacy_records.h"
#include "document/panel_objects.h"
#include "document/patch_memory_records.h"
#include "document/plugs.h"
#include "document/self_drawing.h"
#include "document/sequencer_records.h"
#include "document/skin_records.h"
#include "document/vst_plugin_record.h"

namespace px {

// The table is built once, on the first call, as a function-local static. Every later call returns
// the same vector. A class missing from this list cannot be found by name, so a stream naming it
// cannot be read back.
const std::vector<const SerialClass*>& SerialClassTable() {
  static const std::vector<const SerialClass*> table = {
      &CDocOb::classInfo,         &CUG::classInfo,            &CUG_with_patches::classInfo,
      &CContainer::classInfo,     &CControlPlugs::classInfo,  &CLED::classInfo,
      &CMidiAutomator::classInfo, &CPlugin::classInfo,        &CSwitch::classInfo,
      &CLine2::classInfo,         &CPlug2::classInfo,         &CPlugNameable::classInfo,
      &CPlugControled::classInfo, &CPlugIO2::classInfo,       &imbedded_file::classInfo,
      &CControl::classInfo,       &Ctl_Combo::classInfo,      &Ctl_LED::classInfo,
      &Ctl_PeakMeter::classInfo,  &Ctl_PushButton::classInfo, &Ctl_Slider::classInfo,
      &Ctl_Text::classInfo,       &Ctl_VoltMeter::classInfo,  &Ctl_Keyboard::classInfo,
      &Ctl_SelfDrawing::classInfo, &Ctl_Env_Edit::classInfo,  &Ctl_FreqAn::classInfo,
      &Ctl_FreqResp::classInfo,   &Ctl_Scope::classInfo,      &Ctl_tty::classInfo,
      &Ctl_WaveShape::classInfo,  &Ctl_WaveShape2::classInfo, &Ctl_Soundfont_base::classInfo,
      &Cosc_sf::classInfo,        &Ctl_SamplePlay2::classInfo, &CPattSeq::classInfo,
      &CDrumSeq::classInfo,       &CStepSeq2::classInfo,      &CStepSeq::classInfo,
      &Ctl_Keyboard2::classInfo,  &Ctl_PatchSel::classInfo,   &Ctl_VST_Plugin::classInfo,
      &CPanelBox2::classInfo,     &CTabBox::classInfo,        &CPortal::classInfo,
      &control_ob::classInfo,     &control_group_ob::classInfo, &SkinInfo::classInfo,
      &SkinFontInfo::classInfo,   &CSkinBitmap::classInfo,    &CAnimBitmap::classInfo,
      &CGraphicObject::classInfo, &CLine::classInfo,          &CPanelBox::classInfo,
      &CObList::classInfo,        &CStringArray::classInfo,
      // The "GenProg" module's document class, so that a patch holding one reads back.
      &Ctl_GenProg::classInfo,
  };
  return table;
}

// Linear search by exact, case-sensitive name comparison; the first match in table order wins.
const SerialClass* FindSerialClass(std::string_view name) {
  for (const SerialClass* c : SerialClassTable())
    if (name == c->name) return c;
  // An unknown name, including one from a damaged stream, gives nullptr, and the caller must
  // handle it.
  return nullptr;
}

}  // namespace px
