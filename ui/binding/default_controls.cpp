// The default editors of parameters (generic_parameter::createControl): the plan decided by the parameter
// model, built from our widgets. Installed when this layer is in the program.
#include "ui/binding/control_mapper.h"
#include "ui/binding/param_msg_map.h"
#include "ui/widgets/bmp_ctrl.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/edit_box.h"
#include "ui/widgets/spin_button.h"
#include "ui/widgets/text_label.h"

namespace px {

namespace {

// Flags a widget VF_OWNED and returns it, so each control below is created and flagged in one
// expression.
template <class T>
T* owned(T* v) {
  v->flags |= VF_OWNED;
  return v;
}

// Every composite editor is a group stretched to the available width.
CGroup* ownedGroup() {
  auto* g = owned(new CGroup());
  g->flags |= VF_STRETCH_WIDTH;
  return g;
}

// Builds the widget tree for one plan kind and binds each editing widget to the parameter; an
// unknown kind yields null, so no editor is made.
CVisualOb* buildDefaultControl(generic_parameter& p, const ControlPlan& plan) {
  switch (plan.kind) {
    case ControlKind::ListBox: {
      auto* box = owned(new CMyCombobox(plan.listWidth));
      box->flags |= VF_STRETCH_WIDTH;
      box->setParameter(&p);
      return box;
    }
    case ControlKind::EditWithSpin: {
      CGroup* g = ownedGroup();
      auto* edit = owned(new CMyEdit(CMyEdit::kNumber));
      edit->flags |= VF_STRETCH_WIDTH;
      edit->setParameter(&p);
      // The spin button is given the edit box it steps, both bind to the same parameter, and they
      // sit side by side in row 0 with the edit first.
      auto* spin = owned(new CMySpinButtonCtrl(edit));
      spin->setParameter(&p);
      g->addChildAt(edit, 0, 0);
      g->addChildAt(spin, 0, 1);
      return g;
    }
    case ControlKind::Toggle: {
      auto* b = owned(new CMyBmpCtrl("button_sm", new control_mapper_bmc_param(&p)));
      b->toggle = true;
      return b;
    }
    case ControlKind::KnobWithValue: {
      CGroup* g = ownedGroup();
      g->addChildAt(owned(new CMyBmpCtrl("knob_sm", new control_mapper_bmc_param(&p))), 0, 0);
      // The value display comes from a ParamMsgMap added as a child; its control, when one is
      // created, goes beside the knob.
      auto* value = new ParamMsgMap(&p, ParamMsgMap::kValue);
      g->addChild(value);
      if (CVisualOb* shown = value->createControl()) g->addChildAt(shown, 0, 1);
      return g;
    }
    case ControlKind::Edit: {
      auto* edit = owned(new CMyEdit(CMyEdit::kText));
      edit->setParameter(&p);
      return edit;
    }
    case ControlKind::EditWithBrowse: {
      CGroup* g = ownedGroup();
      auto* edit = owned(new CMyEdit(CMyEdit::kText));
      edit->flags |= VF_STRETCH_WIDTH;
      edit->setParameter(&p);
      auto* browse = owned(new CMyBrowseButton());
      browse->setParameter(&p);
      g->addChildAt(edit, 0, 0);
      g->addChildAt(browse, 0, 1);
      return g;
    }
    case ControlKind::Label: {
      auto* label = owned(new CMyTextLabel());
      label->style |= LS_TRANSPARENT;
      label->setParameter(&p);
      return label;
    }
    default: return nullptr;
  }
}

// The builder goes in with this layer.
const bool kInstalled = [] {
  // Installs only when no builder is set yet, so an earlier one is kept; the lambda runs during
  // this file's static initialisation.
  if (!defaultControlBuilder()) setDefaultControlBuilder(&buildDefaultControl);
  return true;
}();

}  // namespace
}  // namespace px
