/*
 * Tests the observer list shared by Notifier and Notifiable: delivery order, duplicate and null
 * attachments, and changes made while a notification is being delivered. Each Recorder appends
 * "name:code" to a shared log and may run an action inside onNotify that detaches, attaches,
 * destroys or notifies again, so the log shows exactly who was reached and in what order. Later
 * tests check that observer and notifier may die in either order and that copies share no
 * observers. They also check how a parameter tells its watchers it is being destroyed.
 */
#include "parameters/notifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_parameter.h"

namespace px {
namespace {

using Log = std::vector<std::string>;

// Logs "name:code" and runs an optional action inside onNotify.
class Recorder : public Notifiable {
 public:
  // Holds the log by reference, so the log must outlive the recorder.
  Recorder(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  void onNotify(Notifier* sender, int code, std::intptr_t arg) override {
    lastSender = sender;
    lastArg = arg;
    log_.push_back(name_ + ":" + std::to_string(code));
    // The action runs after logging, so this delivery's entry is present even when the action
    // detaches or destroys this recorder.
    if (action) action(sender, code);
  }
  std::function<void(Notifier*, int)> action;
  Notifier* lastSender = nullptr;
  std::intptr_t lastArg = -1;

 private:
  std::string name_;
  Log& log_;
};

class NotifierTest : public ::testing::Test {
 protected:
  // Declared before n and the recorders, so it is destroyed after them.
  Log log;
  Notifier n;
  Recorder a{"a", log}, b{"b", log}, c{"c", log};
};

TEST_F(NotifierTest, DeliversInAttachOrderWithSenderAndArgument) {
  n.attach(&b);
  n.attach(&a);
  n.attach(&c);
  // notify returns true when the notifier is still alive after the walk.
  EXPECT_TRUE(n.notify(NT_VALUE_CHANGED, 1));
  EXPECT_EQ(log, (Log{"b:31", "a:31", "c:31"}));
  EXPECT_EQ(a.lastSender, &n);
  EXPECT_EQ(a.lastArg, 1);
}

TEST_F(NotifierTest, AttachingTwiceKeepsOneEntryAndOneDetachRemovesIt) {
  n.attach(&a);
  // The second attach is ignored: there is one delivery, and one detach empties the list.
  n.attach(&a);
  n.notify(NT_REPAINT);
  EXPECT_EQ(log, (Log{"a:36"}));
  n.detach(&a);
  n.notify(NT_REPAINT);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(n.getNotifiables().empty());
}

TEST_F(NotifierTest, DetachingAnAbsentObserverAndNotifyingNobodyDoNothing) {
  n.detach(&a);
  n.detach(nullptr);
  // A null observer is not added, so notifying reaches nobody.
  n.attach(nullptr);
  EXPECT_TRUE(n.notify(NT_REPAINT));
  EXPECT_TRUE(log.empty());
}

TEST_F(NotifierTest, ObserverDetachingItselfDoesNotDisturbTheOthers) {
  n.attach(&a);
  n.attach(&b);
  n.attach(&c);
  b.action = [&](Notifier*, int) { n.detach(&b); };
  n.notify(1);
  n.notify(2);
  // b is reached for the first code and then removed; a and c keep receiving.
  EXPECT_EQ(log, (Log{"a:1", "b:1", "c:1", "a:2", "c:2"}));
}

TEST_F(NotifierTest, ObserverDetachingAnEarlierObserverSkipsNobody) {
  n.attach(&a);
  n.attach(&b);
  n.attach(&c);
  b.action = [&](Notifier*, int) { n.detach(&a); };
  n.notify(1);
  // a has already been reached, so removing it makes the walk neither skip c nor repeat anyone.
  EXPECT_EQ(log, (Log{"a:1", "b:1", "c:1"}));
}

TEST_F(NotifierTest, ObserverDetachingALaterObserverStopsItsDelivery) {
  n.attach(&a);
  n.attach(&b);
  n.attach(&c);
  a.action = [&](Notifier*, int) { n.detach(&b); };
  n.notify(1);
  // b is removed before its turn and is not reached.
  EXPECT_EQ(log, (Log{"a:1", "c:1"}));
}

TEST_F(NotifierTest, ObserverDestroyingAnotherObserverLeavesNoDanglingEntry) {
  auto doomedBefore = std::make_unique<Recorder>("x", log);
  auto doomedAfter = std::make_unique<Recorder>("y", log);
  n.attach(doomedBefore.get());
  n.attach(&a);
  n.attach(doomedAfter.get());
  n.attach(&b);
  a.action = [&](Notifier*, int) {
    doomedBefore.reset();
    doomedAfter.reset();
  };
  n.notify(1);
  n.notify(2);
  // x had been reached before it died, while y died before its turn and is never called; both are
  // gone from the list afterwards.
  EXPECT_EQ(log, (Log{"x:1", "a:1", "b:1", "a:2", "b:2"}));
  EXPECT_EQ(n.getNotifiables().size(), 2u);
}

TEST_F(NotifierTest, ObserverDeletingItselfDuringItsNotification) {
  auto self = std::make_unique<Recorder>("s", log);
  Recorder* raw = self.get();
  n.attach(raw);
  n.attach(&a);
  raw->action = [&](Notifier*, int) { self.reset(); };
  n.notify(1);
  n.notify(2);
  // The self-deleting recorder gets its entry in, then the walk goes on to a, and later walks skip
  // it.
  EXPECT_EQ(log, (Log{"s:1", "a:1", "a:2"}));
}

TEST_F(NotifierTest, ObserversAttachedDuringAWalkWaitForTheNextOne) {
  n.attach(&a);
  a.action = [&](Notifier*, int) { n.attach(&b); };
  n.notify(1);
  EXPECT_EQ(log, (Log{"a:1"}));
  n.notify(2);
  // b, attached during the first walk, is first reached by the second.
  EXPECT_EQ(log, (Log{"a:1", "a:2", "b:2"}));
}

TEST_F(NotifierTest, DetachAndReattachDuringAWalkDeliversOnce) {
  n.attach(&a);
  n.attach(&b);
  n.attach(&c);
  a.action = [&](Notifier*, int) {
    n.detach(&c);
    n.attach(&c);
  };
  n.notify(1);
  // The reattached c counts as new and waits for the next walk, so it is not reached in this one.
  EXPECT_EQ(log, (Log{"a:1", "b:1"}));
}

TEST_F(NotifierTest, NestedNotificationsRunDepthFirst) {
  Notifier other;
  n.attach(&a);
  n.attach(&b);
  other.attach(&c);
  a.action = [&](Notifier* sender, int code) {
    if (sender == &n && code == 1) {
      // The inner walk and the walk on other both run to their end before the outer walk resumes
      // with b.
      n.notify(2);  // the same list again, from inside its own walk
      other.notify(3);
    }
  };
  n.notify(1);
  EXPECT_EQ(log, (Log{"a:1", "a:2", "b:2", "c:3", "b:1"}));
}

TEST_F(NotifierTest, DetachInsideANestedWalkKeepsTheOuterWalkExact) {
  n.attach(&a);
  n.attach(&b);
  n.attach(&c);
  b.action = [&](Notifier*, int code) {
    if (code == 1) n.notify(2);
  };
  c.action = [&](Notifier*, int code) {
    if (code == 2) n.detach(&a);
  };
  n.notify(1);
  // a, detached inside the nested walk, had already been reached by the outer walk, which then
  // still reaches b and c in order.
  EXPECT_EQ(log, (Log{"a:1", "b:1", "a:2", "b:2", "c:2", "c:1"}));
}

TEST_F(NotifierTest, ObserverDestroyingTheSenderEndsTheWalk) {
  auto sender = std::make_unique<Notifier>();
  sender->attach(&a);
  sender->attach(&b);
  a.action = [&](Notifier*, int) { sender.reset(); };
  Notifier* raw = sender.get();
  // Returns false because the notifier died during its own walk; b is not reached.
  EXPECT_FALSE(raw->notify(1));
  EXPECT_EQ(log, (Log{"a:1"}));
  // The observers no longer reference the dead list: destroying them later is safe.
}

TEST(NotifierLifetime, EitherSideMayDieFirst) {
  Log log;
  auto observer = std::make_unique<Recorder>("o", log);
  {
    Notifier n1;
    n1.attach(observer.get());
  }
  Notifier n2;
  n2.attach(observer.get());
  // The observer outlived n1 and could still attach elsewhere; its own destruction then removes it
  // from n2.
  observer.reset();
  EXPECT_TRUE(n2.getNotifiables().empty());
  n2.notify(1);
  EXPECT_TRUE(log.empty());
}

TEST(NotifierLifetime, CopiesStartWithoutObservers) {
  Log log;
  Recorder r("r", log);
  Notifier n;
  n.attach(&r);
  Notifier copy(n);
  copy.notify(1);
  EXPECT_TRUE(log.empty());
  // The copy has the same name r, so if it were attached too, the log would hold r:2 twice.
  Recorder rc(r);  // a copied observer is attached nowhere
  n.notify(2);
  EXPECT_EQ(log, (Log{"r:2"}));
}

TEST(NotifierLifetime, OneObserverOnSeveralNotifiers) {
  Log log;
  Recorder r("r", log);
  Notifier n1, n2;
  n1.attach(&r);
  n2.attach(&r);
  // Detaching from n1 leaves the attachment to n2 in place.
  n1.detach(&r);
  n1.notify(1);
  n2.notify(2);
  EXPECT_EQ(log, (Log{"r:2"}));
}

// A class that hands out another object's list: attach, detach and notify follow it.
class Forwarding : public Notifier {
 public:
  explicit Forwarding(Notifier& target) : target_(target) {}
  NotifiableList& getNotifiables() override { return target_.getNotifiables(); }

 private:
  Notifier& target_;
};

TEST(NotifierLifetime, GetNotifiablesMayHandOutAnotherList) {
  Log log;
  Recorder r("r", log);
  Notifier inner;
  Forwarding outer(inner);
  // attach goes through the overridden getNotifiables, so r lands in inner's list; notifying outer
  // still names outer as the sender.
  outer.attach(&r);
  EXPECT_TRUE(inner.getNotifiables().contains(&r));
  outer.notify(5);
  EXPECT_EQ(r.lastSender, &outer);
  inner.notify(6);
  EXPECT_EQ(log, (Log{"r:5", "r:6"}));
}

TEST(NotifyNobody, IgnoresEverything) {
  Notifier n;
  Notify_nobody nobody;
  n.attach(&nobody);
  EXPECT_TRUE(n.notify(NT_VALUE_CHANGED, 1));
  nobody.doNothing();
  // Notify_nobody stays attached and takes the notification without effect.
  EXPECT_EQ(n.getNotifiables().size(), 1u);
}

// A host-parameter slot: watches a parameter and forgets it on NT_DESTROYING.
class Slot : public Notifiable {
 public:
  // The slot attaches itself on construction; the parameter must be non-null here.
  explicit Slot(generic_parameter* p) : param(p) { p->attach(this); }
  ~Slot() override {
    // Detaches only if the parameter has not already announced its destruction.
    if (param) param->detach(this);
  }
  void onNotify(Notifier* sender, int code, std::intptr_t arg) override {
    codes.push_back(code);
    args.push_back(arg);
    // Clearing the pointer on NT_DESTROYING keeps the destructor from touching a dead parameter.
    if (code == NT_DESTROYING && sender == param) param = nullptr;
  }
  generic_parameter* param;
  std::vector<int> codes;
  std::vector<std::intptr_t> args;
};

TEST(ParameterDestruction, WatchingSlotIsLeftEmpty) {
  auto p = std::make_unique<test::FakeParameter>("Level", PT_DOUBLE);
  Slot slot(p.get());
  Slot other(p.get());
  p.reset();
  EXPECT_EQ(slot.param, nullptr);
  EXPECT_EQ(other.param, nullptr);
  EXPECT_EQ(slot.codes, (std::vector<int>{NT_DESTROYING}));
  // Each of the two slots on one parameter is told once, with argument 0.
  EXPECT_EQ(slot.args, (std::vector<std::intptr_t>{0}));
}

// A parameter whose observers may still read it while it dies.
class EarlyDestroying : public test::FakeParameter {
 public:
  using FakeParameter::FakeParameter;
  // Announces destruction while the derived part still exists, so observers may call into it; the
  // single log entry shows the base destructor does not announce again.
  ~EarlyDestroying() override { notifyDestroying(); }
};

TEST(ParameterDestruction, EarlyNotificationGoesOutOnce) {
  Log log;
  Recorder r("r", log);
  std::string nameSeen;
  r.action = [&](Notifier* s, int) { nameSeen = static_cast<EarlyDestroying*>(s)->getName(); };
  {
    EarlyDestroying p("Cutoff", PT_DOUBLE);
    p.attach(&r);
  }
  EXPECT_EQ(log, (Log{"r:8"}));
  EXPECT_EQ(nameSeen, "Cutoff");
}

TEST(ParameterNotifications, ConvenienceCodesAndArguments) {
  Log log;
  Recorder r("r", log);
  std::vector<std::intptr_t> args;
  r.action = [&](Notifier*, int) { args.push_back(r.lastArg); };
  test::FakeParameter p("P", PT_ENUM);
  p.attach(&r);
  p.notifyValueChanged();
  p.notifyValueChangedByHost();
  p.notifyEnumChanged();
  p.notifyEditableChanged();
  EXPECT_EQ(log, (Log{"r:31", "r:31", "r:37", "r:38"}));
  // Only the host variant passes 1 as its argument, and it uses the same code as a plain value
  // change; the other three pass 0.
  EXPECT_EQ(args, (std::vector<std::intptr_t>{0, 1, 0, 0}));
}

}  // namespace
}  // namespace px
