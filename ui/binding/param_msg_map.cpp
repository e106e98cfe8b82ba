/*
 * Presents one aspect of a target parameter, chosen by the aspect code, as a parameter of its own.
 * The constructor registers this object as an observer of the target. onNotify turns the target's
 * notifications about that aspect into NT_VALUE_CHANGED from this object. getValueText and
 * setValueText route reads and writes to the matching getter and setter on the target. Once the
 * target reports NT_DESTROYING the pointer is cleared; after that the value text reads as empty
 * and writes do nothing.
 */
#include "ui/binding/param_msg_map.h"

#include "parameters/value_text.h"

namespace px {

ParamMsgMap::ParamMsgMap(generic_parameter* target, int aspect) : target_(target), aspect_(aspect) {
  flags |= VF_OWNED;
  rect = {-1, -1, -1, -1};
  if (target_) target_->attach(this);
}

ParamMsgMap::~ParamMsgMap() {
  // Detaching first means the target no longer calls into this object once it starts reporting its
  // own end.
  if (target_) target_->detach(static_cast<CVisualOb*>(this));
  notifyDestroying();
}

void ParamMsgMap::onNotify(Notifier* sender, int code, std::intptr_t arg) {
  if (!target_ || sender != static_cast<Notifier*>(target_)) {
    CVisualOb::onNotify(sender, code, arg);
    return;
  }
  switch (code) {
    // Clearing the pointer keeps every later call, the destructor's detach included, from touching
    // the going target.
    case NT_DESTROYING: target_ = nullptr; break;
    case NT_VALUE_CHANGED:
      if (aspect_ == kValue || aspect_ == kName) notify(NT_VALUE_CHANGED, arg);
      break;
    case NT_CONTROLLER_CHANGED:
      // Changes other than the value pass 0 as the argument, which a ParamWatcher reads as a
      // change not from outside.
      if (aspect_ == kController) notify(NT_VALUE_CHANGED, 0);
      break;
    case NT_NRPN_CHANGED:
      if (aspect_ == kNrpn) notify(NT_VALUE_CHANGED, 0);
      break;
    case NT_TITLE:
      if (aspect_ == kName) notify(NT_VALUE_CHANGED, 0);
      break;
    default: break;
  }
}

std::string ParamMsgMap::getValueText() const {
  if (!target_) return {};
  switch (aspect_) {
    case kName: return target_->getName();
    case kValue: return target_->getDisplayText();
    case kController: return formatInt(target_->getMidiController());
    case kNrpn: return formatInt(target_->getMidiNrpn());
    default: return {};
  }
}

void ParamMsgMap::setValueText(const std::string& text) {
  if (!target_) return;
  switch (aspect_) {
    case kName: target_->setName(text); break;
    case kController: target_->setMidiController(parseInt32(text)); break;
    case kNrpn: target_->setMidiNrpn(parseInt32(text)); break;
    default: break;  // the value's text is shown, not edited
  }
}

int ParamMsgMap::getDatatype() const { return aspect_ == kName || aspect_ == kValue ? PT_TEXT : PT_ENUM; }

std::string controllerAspectList() {
  // Gives 129 entries with no trailing comma, e.g. "<None>=-1,0,1,2,...,126,127".
  std::string list = "<None>=-1,";
  for (int c = 0; c < 128; ++c) {
    list += formatInt(c);
    if (c < 127) list += ',';
  }
  return list;
}

std::string ParamMsgMap::getEnumList() const {
  if (aspect_ == kController) return controllerAspectList();
  if (aspect_ == kNrpn) return "range 0,16383";
  return {};
}

bool ParamMsgMap::isEditable() const {
  switch (aspect_) {
    case kName: return target_ && target_->isNameEditable();
    case kValue: return false;
    // Controller and NRPN stay editable even without a target; setValueText then does nothing.
    default: return true;
  }
}

std::string ParamMsgMap::getHint() const {
  switch (aspect_) {
    case kName: return "Parameter Name";
    case kValue: return target_ ? target_->getHint() : std::string();
    case kController: return "Controller";
    case kNrpn: return "Non Registered Parameter Number";
    default: return {};
  }
}

}  // namespace px
