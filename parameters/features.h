// The feature/control binding between panel widgets and the values or events they drive: a feature (a value or
// an event of a module) keeps a list of attached controls; a control is attached to at most one feature.
// Either side may be destroyed first; the other is left without a dangling link.
#pragma once
#include <functional>
#include <string>
#include <utility>

#include "parameters/safe_list.h"

namespace px {

class generic_control;

// Something a control can attach to. Operations in slot order.
class generic_feature {
 public:
  generic_feature() = default;
  generic_feature(const generic_feature&) = delete;
  generic_feature& operator=(const generic_feature&) = delete;
  // Every still-attached control is detached (through its own setFeature, so it hears onAttach with no feature).
  virtual ~generic_feature();
  // Removes every entry for the control from the list (the control's own link is its business).
  virtual void detach(generic_control* control);

  // Makes the control's feature this one (moving it from any other feature) and adds it to the list.
  void attach(generic_control* control);
  bool isAttached(const generic_control* control) const { return controls_.contains(control); }
  std::size_t controlCount() const { return controls_.size(); }

 protected:
  // Calls update on every attached control in list order. Controls may detach, attach or be destroyed meanwhile.
  // Returns false when this feature itself was destroyed during the walk.
  bool updateControls();

 private:
  friend class generic_control;
  SafeList<generic_control> controls_;
  bool dying_ = false;
};

// A value. Subclasses add set(value) and then get().
class generic_variable : public generic_feature {};

// A float in 0..1.
class variable_float_normalised : public generic_variable {
 public:
  virtual void set(float value) = 0;
  virtual float get() const = 0;
};

// Stores the float; set updates the attached controls.
class variable_float_normalised2 : public variable_float_normalised {
 public:
  explicit variable_float_normalised2(float value = 0.0f) : value_(value) {}
  void set(float value) override;
  float get() const override { return value_; }

 private:
  float value_;
};

// Stores a text; set updates the attached controls.
class variable_text : public generic_variable {
 public:
  explicit variable_text(std::string value = {}) : value_(std::move(value)) {}
  virtual void set(const std::string& value);
  virtual std::string get() const { return value_; }

 private:
  std::string value_;
};

// Stores nothing: set and get go to the owner's own setter and getter.
class variable_float_normalised_addin : public variable_float_normalised {
 public:
  variable_float_normalised_addin(std::function<void(float)> setter, std::function<float()> getter)
      : setter_(std::move(setter)), getter_(std::move(getter)) {}
  template <class Owner, class Setter, class Getter>
  variable_float_normalised_addin(Owner* owner, Setter setter, Getter getter)
      : setter_([owner, setter](float v) { (owner->*setter)(v); }),
        getter_([owner, getter]() { return static_cast<float>((owner->*getter)()); }) {}
  void set(float value) override {
    if (setter_) setter_(value);
  }
  float get() const override { return getter_ ? getter_() : 0.0f; }

 private:
  std::function<void(float)> setter_;
  std::function<float()> getter_;
};

// Something that can be fired.
class generic_event : public generic_feature {
 public:
  virtual void fire() {}
  // True when the control is an event_trigger_control.
  virtual bool accepts(generic_control* control);
};

// Fires by calling a member function of its owner module.
class feature_event_cug : public generic_event {
 public:
  explicit feature_event_cug(std::function<void()> callback) : callback_(std::move(callback)) {}
  template <class Owner, class Fn>
  feature_event_cug(Owner* owner, Fn fn) : callback_([owner, fn]() { (owner->*fn)(); }) {}
  void fire() override {
    if (callback_) callback_();
  }

 private:
  std::function<void()> callback_;
};

// The control side of the binding. Operations in slot order.
class generic_control {
 public:
  generic_control() = default;
  generic_control(const generic_control&) = delete;
  generic_control& operator=(const generic_control&) = delete;
  // Detaches from its feature.
  virtual ~generic_control();
  virtual bool accepts(generic_feature* feature) = 0;
  // The feature changed (getFeature() tells the new one, possibly none).
  virtual void onAttach() {}
  // The feature's value changed.
  virtual void update() {}

  generic_feature* getFeature() const { return feature_; }
  // Leaves the current feature and joins the given one (none: just leave); then onAttach.
  void setFeature(generic_feature* feature);

 private:
  generic_feature* feature_ = nullptr;
};

// A control that fires events.
class event_trigger_control : public generic_control {
 public:
  // True when the feature is a generic_event.
  bool accepts(generic_feature* feature) override;
};

}  // namespace px
