/*
 * Keeps the two-way feature/control link consistent: a control's setFeature is the only place a
 * control is added to a feature's list, and detach only removes list entries. Attaching,
 * destroying a control and destroying a feature all go through these two calls, so the control's
 * link and the feature's list change together.
 */
#include "parameters/features.h"

namespace px {

generic_feature::~generic_feature() {
  // While dying_ is set, setFeature refuses this feature, so a control that re-joins from onAttach
  // cannot refill the list being emptied.
  dying_ = true;
  while (!controls_.empty()) {
    generic_control* c = controls_.at(0);
    // Going through setFeature(nullptr) clears the control's link and gives it onAttach with no
    // feature.
    if (c->getFeature() == this) c->setFeature(nullptr);
    // A control whose link pointed elsewhere (or that re-joined in onAttach) must still leave the list.
    controls_.removeAll(c);
  }
}

void generic_feature::detach(generic_control* control) { controls_.removeAll(control); }

void generic_feature::attach(generic_control* control) {
  if (control) control->setFeature(this);
}

bool generic_feature::updateControls() {
  return controls_.forEach([](generic_control* c) { c->update(); });
}

void variable_float_normalised2::set(float value) {
  value_ = value;
  updateControls();
}

void variable_text::set(const std::string& value) {
  value_ = value;
  updateControls();
}

bool generic_event::accepts(generic_control* control) {
  return dynamic_cast<event_trigger_control*>(control) != nullptr;
}

generic_control::~generic_control() {
  generic_feature* f = feature_;
  // The link is cleared before detach, so nothing reached from detach sees this control as still
  // attached.
  feature_ = nullptr;
  if (f) f->detach(this);
}

void generic_control::setFeature(generic_feature* feature) {
  if (feature && feature->dying_) feature = nullptr;  // a feature being destroyed takes no new control
  if (feature == feature_) return;
  if (generic_feature* old = feature_) {
    // Cleared before detach, as in the destructor, so the old feature never sees a control that
    // still points at it.
    feature_ = nullptr;
    old->detach(this);
  }
  feature_ = feature;
  if (feature) feature->controls_.append(this);
  // Runs on every change, including a plain leave (feature null), so the control can react to
  // losing its feature.
  onAttach();
}

bool event_trigger_control::accepts(generic_feature* feature) {
  return dynamic_cast<generic_event*>(feature) != nullptr;
}

}  // namespace px
