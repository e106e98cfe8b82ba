// The feature binding seen from the widgets: numbered widget properties (has_control_properties), the
// controls a property is made of (a normalised float, a text), controls that call back into their widget
// when the feature changes (control_addin), and the mappers that sit between a property and a feature of
// another kind ("Float to Event": a press and release fires an event once, on the release).
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "parameters/features.h"

namespace px {

class CDocOb;

// A widget with numbered properties. Operations in slot order.
class has_control_properties {
 public:
  virtual ~has_control_properties() = default;
  // The property's control (and its name); none past the last property.
  virtual generic_control* getProperty(int index, std::string* name) = 0;
};

// A property holding a normalised float; it takes variable_float_normalised features.
class control_float_normalised : public generic_control {
 public:
  bool accepts(generic_feature* feature) override;
  // Writes the feature (nothing without one).
  void set(float x);
  // The feature's value (0 without one).
  float get() const;
};

// A property holding a text; it takes variable_text features.
class control_text : public generic_control {
 public:
  bool accepts(generic_feature* feature) override;
  void set(const std::string& text);
  std::string get() const;
};

// A control that tells its widget when the feature changes or another feature is attached, so that the
// widget re-reads the value and redraws.
template <class Control>
class control_addin : public Control {
 public:
  explicit control_addin(std::function<void()> changed) : changed_(std::move(changed)) {}
  void update() override {
    if (changed_) changed_();
  }
  void onAttach() override {
    if (changed_) changed_();
  }

 private:
  std::function<void()> changed_;
};

// Mappings of a connection.
enum : int { MAPPING_DIRECT = 0, MAPPING_FLOAT_TO_EVENT = 1 };

// The root of the mappers between a property and a feature. Operations in slot order.
class control_mapper_base {
 public:
  virtual ~control_mapper_base() = default;
  virtual bool accepts(generic_feature* feature, generic_control* control) = 0;
  virtual void connect(generic_feature* feature, generic_control* control) = 0;
};

// A mapper that is a variable of one kind (for the widget's control) and a control of another (attached to
// the module's feature).
template <class Variable, class Control>
class control_mapper2 : public control_mapper_base, public Variable, public Control {};

// "Float to Event": the widget's float goes above 0.5 and back below it, and the event fires on the way down.
class control_mapper_event_trig : public control_mapper2<variable_float_normalised, event_trigger_control> {
 public:
  void set(float x) override;
  float get() const override { return state_ ? 1.f : 0.f; }
  bool accepts(generic_feature* feature, generic_control* control) override;
  void connect(generic_feature* feature, generic_control* control) override;
  using event_trigger_control::accepts;

 private:
  bool state_ = false;
};

// The mapper for a mapping (none for a direct link or an unknown mapping).
std::unique_ptr<control_mapper_base> makeFeatureMapper(int mapping);

// Connects a widget's property to a module's feature by the mapping: directly when the property takes the
// feature, else through a mapper that accepts both (kept in *mapper, owned by the caller from then on).
// False when nothing was connected (the feature does not fit, or a part is missing).
bool connectFeature(generic_feature* feature, generic_control* control, int mapping,
                    std::unique_ptr<control_mapper_base>* mapper);

// A feature of a document module by index (and its name); none when the module has no such feature.
generic_feature* featureOf(CDocOb* module, int index, std::string* name = nullptr);

}  // namespace px
