/*
 * ParamWatcherHelper observes the watched parameter for its ParamWatcher and forwards value, enum
 * and editable changes. setParameter moves that registration from the old parameter to the new one
 * and reads the value at once.
 */
#include "ui/binding/param_watcher.h"

namespace px {

void ParamWatcherHelper::onNotify(Notifier* sender, int code, std::intptr_t arg) {
  if (!owner_->param_ || sender != static_cast<Notifier*>(owner_->param_)) return;
  switch (code) {
    case NT_DESTROYING:
      // The parameter is going: forget it without calling back into it.
      owner_->param_ = nullptr;
      break;
    case NT_VALUE_CHANGED:
      // The outside flag holds only while onParamValueChanged runs.
      owner_->fromOutside_ = arg != 0;
      owner_->onParamValueChanged();
      owner_->fromOutside_ = false;
      break;
    case NT_ENUM_CHANGED: owner_->onParamEnumChanged(); break;
    case NT_EDITABLE_CHANGED: owner_->onParamEditableChanged(); break;
    default: break;
  }
}

ParamWatcher::~ParamWatcher() {
  if (param_) param_->detach(&helper_);
}

void ParamWatcher::setParameter(generic_parameter* parameter) {
  if (param_ && param_ != parameter) param_->detach(&helper_);
  param_ = parameter;
  if (!param_) return;
  param_->attach(&helper_);
  onParamValueChanged();
}

}  // namespace px
