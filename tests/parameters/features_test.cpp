/*
 * Tests how features (value variables and events) bind to controls. A feature keeps its attached
 * controls in attach order, and set() stores the value and then calls update() on each of them in
 * that order. A control belongs to at most one feature, and onAttach fires on each binding change,
 * with getFeature already showing the new state. Destroying either side unbinds the pair, and the
 * update walk must cope with controls or the feature disappearing during an update.
 */
#include "parameters/features.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace px {
namespace {

using Log = std::vector<std::string>;

// A float control that logs its updates and attach changes.
class FloatControl : public generic_control {
 public:
  FloatControl(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  // Accepts only variable_float_normalised features, which the event test uses to check mismatched
  // pairs.
  bool accepts(generic_feature* f) override { return dynamic_cast<variable_float_normalised*>(f) != nullptr; }
  // Reads getFeature at the time of the hook, so the log shows whether this call bound or unbound
  // the control.
  void onAttach() override { log_.push_back(name_ + (getFeature() ? ":attached" : ":detached")); }
  void update() override {
    log_.push_back(name_ + ":update");
    // Lets a test change bindings or destroy objects from inside the update walk.
    if (onUpdate) onUpdate();
  }
  std::function<void()> onUpdate;

 private:
  std::string name_;
  Log& log_;
};

TEST(Variables, SetStoresAndUpdatesControlsInOrder) {
  Log log;
  variable_float_normalised2 v;
  FloatControl a("a", log), b("b", log);
  v.attach(&b);
  v.attach(&a);
  log.clear();
  v.set(0.25f);
  EXPECT_EQ(v.get(), 0.25f);
  // b was attached first, so it is updated first; the order follows attaching, not construction.
  EXPECT_EQ(log, (Log{"b:update", "a:update"}));

  variable_text t("x");
  FloatControl c("c", log);
  t.attach(&c);
  log.clear();
  t.set("y");
  EXPECT_EQ(t.get(), "y");
  EXPECT_EQ(log, (Log{"c:update"}));
}

TEST(Variables, AddinForwardsToTheOwner) {
  struct Module {
    float level = 0.5f;
    void setLevel(float v) { level = v; }
    double getLevel() const { return level; }
  } m;
  // Set and get are forwarded to the owner's member functions, and the double getter is read back
  // as float. Built with no owner and no functions, get returns 0 and set does nothing.
  variable_float_normalised_addin v(&m, &Module::setLevel, &Module::getLevel);
  EXPECT_EQ(v.get(), 0.5f);
  v.set(0.75f);
  EXPECT_EQ(m.level, 0.75f);
  variable_float_normalised_addin empty(nullptr, nullptr);
  empty.set(1.0f);
  EXPECT_EQ(empty.get(), 0.0f);
}

// A second attach to the same feature keeps one entry and fires no hook. Moving to v2 fires a
// single ":attached" with no separate detach from v1, and setFeature(nullptr) fires ":detached".
// Those three entries are exactly the expected log.
TEST(Binding, AControlBelongsToOneFeatureAtATime) {
  Log log;
  variable_float_normalised2 v1, v2;
  FloatControl c("c", log);
  v1.attach(&c);
  v1.attach(&c);
  EXPECT_EQ(v1.controlCount(), 1u);
  v2.attach(&c);
  EXPECT_EQ(c.getFeature(), &v2);
  EXPECT_FALSE(v1.isAttached(&c));
  EXPECT_TRUE(v2.isAttached(&c));
  c.setFeature(nullptr);
  EXPECT_EQ(v2.controlCount(), 0u);
  EXPECT_EQ(log, (Log{"c:attached", "c:attached", "c:detached"}));
}

// The dying control removes itself from v, so the later set() reaches no control and the log keeps
// only the attach.
TEST(Binding, DestroyingTheControlDetachesIt) {
  Log log;
  variable_float_normalised2 v;
  {
    FloatControl c("c", log);
    v.attach(&c);
  }
  EXPECT_EQ(v.controlCount(), 0u);
  v.set(1.0f);
  EXPECT_EQ(log, (Log{"c:attached"}));
}

// The dying feature unbinds each control in attach order, calling onAttach with no feature.
TEST(Binding, DestroyingTheFeatureDetachesEveryControl) {
  Log log;
  FloatControl a("a", log), b("b", log);
  {
    variable_float_normalised2 v;
    v.attach(&a);
    v.attach(&b);
    log.clear();
  }
  EXPECT_EQ(a.getFeature(), nullptr);
  EXPECT_EQ(b.getFeature(), nullptr);
  EXPECT_EQ(log, (Log{"a:detached", "b:detached"}));
}

// While v is destroyed, r's hook sees no feature and tries to rebind to the dying v. The rebind
// must be refused, leaving both controls unbound.
TEST(Binding, ControlRejoiningADyingFeatureIsRefused) {
  Log log;
  FloatControl a("a", log);
  auto v = std::make_unique<variable_float_normalised2>();
  v->attach(&a);
  generic_feature* raw = v.get();
  // The hook fires with no feature while v dies; trying to attach again must not keep v's list alive.
  struct Rejoin : FloatControl {
    using FloatControl::FloatControl;
    generic_feature* target = nullptr;
    void onAttach() override {
      if (!getFeature() && target) setFeature(target);
    }
  } r("r", log);
  r.target = raw;
  v->attach(&r);
  v.reset();
  EXPECT_EQ(r.getFeature(), nullptr);
  EXPECT_EQ(a.getFeature(), nullptr);
}

TEST(Binding, UpdatesSurviveControlsLeavingOrDyingMidWalk) {
  Log log;
  variable_float_normalised2 v;
  FloatControl a("a", log);
  auto b = std::make_unique<FloatControl>("b", log);
  FloatControl c("c", log);
  v.attach(&a);
  v.attach(b.get());
  v.attach(&c);
  a.onUpdate = [&] { b.reset(); };
  c.onUpdate = [&] { c.setFeature(nullptr); };
  log.clear();
  v.set(0.5f);
  // b is destroyed during a's update and so is skipped, not updated. c unbinds itself during its
  // own update, so the next set() reaches only a.
  EXPECT_EQ(log, (Log{"a:update", "c:update", "c:detached"}));
  log.clear();
  v.set(0.6f);
  EXPECT_EQ(log, (Log{"a:update"}));
}

TEST(Binding, FeatureDestroyedByAnUpdate) {
  Log log;
  auto v = std::make_unique<variable_float_normalised2>();
  FloatControl a("a", log), b("b", log);
  v->attach(&a);
  v->attach(&b);
  a.onUpdate = [&] { v.reset(); };
  log.clear();
  v->set(0.5f);
  // a's update destroys the feature: the walk stops before b's update, yet both controls are still
  // unbound.
  EXPECT_EQ(log, (Log{"a:update", "a:detached", "b:detached"}));
}

TEST(Events, TriggerControlsAndEventsAcceptOnlyEachOther) {
  Log log;
  int fired = 0;
  struct Module {
    int* count;
    void trigger() { ++*count; }
  } m{&fired};
  // An event feature that calls Module::trigger on the given object when fired.
  feature_event_cug ev(&m, &Module::trigger);
  generic_event plain;
  variable_float_normalised2 value;
  event_trigger_control trigger;
  FloatControl floatControl("f", log);

  // The event feature takes only a trigger control. The trigger control takes any event, including
  // a plain generic_event, but not a value variable.
  EXPECT_TRUE(ev.accepts(&trigger));
  EXPECT_FALSE(ev.accepts(&floatControl));
  EXPECT_TRUE(trigger.accepts(&ev));
  EXPECT_TRUE(trigger.accepts(&plain));
  EXPECT_FALSE(trigger.accepts(&value));
  EXPECT_TRUE(floatControl.accepts(&value));
  EXPECT_FALSE(floatControl.accepts(&ev));

  ev.fire();
  plain.fire();
  // Only ev is wired to the module, so the plain event's fire leaves the count at 1.
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace px
