/*
 * Connects widget properties to module features. The two property controls read and write only
 * features of their own variable kind, doing nothing or returning zero or empty otherwise.
 * connectFeature either attaches a property directly or builds a mapper to stand between them. The
 * event trigger mapper is set as the widget's feature, acting as a float variable, and takes the
 * event as its own feature, so it sees the widget's float and fires the event.
 */
#include "ui/binding/feature_controls.h"

#include "document/panel_objects.h"

namespace px {

bool control_float_normalised::accepts(generic_feature* feature) {
  return dynamic_cast<variable_float_normalised*>(feature) != nullptr;
}

void control_float_normalised::set(float x) {
  if (auto* v = dynamic_cast<variable_float_normalised*>(getFeature())) v->set(x);
}

float control_float_normalised::get() const {
  auto* v = dynamic_cast<variable_float_normalised*>(getFeature());
  return v ? v->get() : 0.f;
}

bool control_text::accepts(generic_feature* feature) { return dynamic_cast<variable_text*>(feature) != nullptr; }

void control_text::set(const std::string& text) {
  if (auto* v = dynamic_cast<variable_text*>(getFeature())) v->set(text);
}

std::string control_text::get() const {
  auto* v = dynamic_cast<variable_text*>(getFeature());
  return v ? v->get() : std::string();
}

void control_mapper_event_trig::set(float x) {
  // Fires once per falling edge: e.g. 0.2, 0.8, 0.9, 0.1 fires only at 0.1, and values staying on
  // one side of 0.5 do nothing.
  const bool now = x > 0.5f;
  const bool was = state_;
  state_ = now;
  if (was && !now)
    if (auto* e = dynamic_cast<generic_event*>(getFeature())) e->fire();
}

bool control_mapper_event_trig::accepts(generic_feature* feature, generic_control* control) {
  // Also asks the widget's control whether it takes this mapper as its feature, since that is how
  // connect links them.
  return feature && control && dynamic_cast<generic_event*>(feature) && control->accepts(this);
}

void control_mapper_event_trig::connect(generic_feature* feature, generic_control* control) {
  // The mapper becomes the widget's feature first, then takes the event as its own feature.
  control->setFeature(this);
  setFeature(feature);
}

std::unique_ptr<control_mapper_base> makeFeatureMapper(int mapping) {
  if (mapping == MAPPING_FLOAT_TO_EVENT) return std::make_unique<control_mapper_event_trig>();
  return nullptr;
}

bool connectFeature(generic_feature* feature, generic_control* control, int mapping,
                    std::unique_ptr<control_mapper_base>* mapper) {
  if (!feature || !control) return false;
  if (mapping != MAPPING_DIRECT) {
    std::unique_ptr<control_mapper_base> m = makeFeatureMapper(mapping);
    if (!m || !m->accepts(feature, control)) return false;
    m->connect(feature, control);
    if (mapper) *mapper = std::move(m);
    return true;
  }
  if (!control->accepts(feature)) return false;
  // A direct link attaches the property to the feature itself, with no mapper in between.
  feature->attach(control);
  return true;
}

generic_feature* featureOf(CDocOb* module, int index, std::string* name) {
  auto* control = dynamic_cast<CControl*>(module);
  // Only CControl modules have features; any other object gives null.
  return control ? control->getFeature(index, name) : nullptr;
}

}  // namespace px
