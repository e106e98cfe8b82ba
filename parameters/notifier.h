// Observer scheme shared by parameters, document objects and the panel: a Notifier calls its Notifiable
// observers synchronously with an integer code (the NT_ table below) and one pointer-sized argument.
#pragma once
#include <cstdint>
#include <vector>

#include "parameters/safe_list.h"

namespace px {

// One code space for every notifier in the system.
enum NotifyCode : int {
  NT_DESTROYING = 8,          // a parameter starts its destruction; forget the sender. Argument 0.
  NT_APPEARANCE = 9,          // drawn appearance changed; repaint. Argument varies.
  NT_TITLE = 10,              // title text changed. Argument: the new text (const char*).
  NT_CONTENT_CHANGED = 14,    // sent through the owner after a property or child changed. Argument: the object.
  NT_CHILD_REMOVED = 16,      // a child is about to go (also sent by a dying object to its owner). Argument: the child.
  NT_CHILD_ADDED = 17,        // a child was added. Argument: the child.
  NT_RESERVED_18 = 18,        // document-level code owned by the panel objects
  NT_MUTED = 19,              // a module's muted flag toggled. Argument: pointer to the new muted byte.
  NT_SKIN_CHANGED = 20,       // a container selected another skin
  NT_DISPLAY_DATA = 28,       // a self-drawing control's data changed. Argument: sub-code 0, 3 or 4.
  NT_VALUE_CHANGED = 31,      // a parameter's value changed. Argument 1 when the host made the change (no echo), else 0.
  NT_CONTROLLER_CHANGED = 32, // MIDI controller assignment changed
  NT_NRPN_CHANGED = 33,       // MIDI NRPN assignment changed
  NT_TO_FRONT = 34,           // draw above the siblings. Argument 1.
  NT_MOVED = 35,              // rectangle changed in a view. Argument: view kind 128 (panel) or 256 (structure).
  NT_REPAINT = 36,            // repaint. Argument varies.
  NT_ENUM_CHANGED = 37,       // enumeration list changed; list boxes reload
  NT_EDITABLE_CHANGED = 38,   // isEditable changed
  NT_TAB_BOX_DELETED = 43,    // a tab box is going; its view hands the members back to the panel
  NT_PLUG_MOVED = 45,         // module frame to the plug windows of the structure view
  NT_PLUG_APPEARANCE = 46,    // module frame to the plug windows of the structure view
  NT_RESERVED_48 = 48,        // document-level code owned by the containers
};

// Pointer arguments travel as integers.
inline std::intptr_t ntPointer(const void* p) { return reinterpret_cast<std::intptr_t>(p); }

class Notifier;
class NotifiableList;

// An observer. It remembers the lists it is in, so that destroying it detaches it everywhere: a notifier
// never ends up holding a dangling observer, whichever side dies first.
class Notifiable {
 public:
  Notifiable() = default;
  // A copy observes nothing; attachments belong to the original object.
  Notifiable(const Notifiable&) {}
  Notifiable& operator=(const Notifiable&) { return *this; }
  virtual ~Notifiable();
  // Called for every notification of every notifier this observer is attached to.
  virtual void onNotify(Notifier* sender, int code, std::intptr_t arg) = 0;

 private:
  friend class NotifiableList;
  std::vector<NotifiableList*> lists_;  // the observer lists this object is in
};

// A placeholder observer that ignores everything.
class Notify_nobody : public Notifiable {
 public:
  void onNotify(Notifier*, int, std::intptr_t) override {}
  virtual void doNothing() {}  // keeps the slot order; nothing calls it
};

// The ordered observer list of a notifier (insertion order; does not own the observers). Delivery survives
// observers that detach themselves or others, attach, or are destroyed during a notification: see SafeList.
class NotifiableList {
 public:
  NotifiableList() = default;
  NotifiableList(const NotifiableList&) = delete;
  NotifiableList& operator=(const NotifiableList&) = delete;
  // Forgets every observer without notifying anyone; a running walk stops.
  ~NotifiableList();

  // Appends at the end; an observer already in the list is not added twice.
  void attach(Notifiable* observer);
  // Removes the observer; nothing when absent.
  void detach(Notifiable* observer);
  // Calls onNotify(sender, code, arg) on every observer in list order. Returns false when the list was destroyed
  // by an observer during the walk.
  bool notify(Notifier* sender, int code, std::intptr_t arg);

  bool contains(const Notifiable* observer) const { return list_.contains(observer); }
  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }

 private:
  SafeList<Notifiable> list_;
};

// Base of everything observable. attach/detach/notify work on getNotifiables(), so a class may hand out another
// object's list (one embedded elsewhere) by overriding it.
class Notifier {
 public:
  Notifier() = default;
  // A copy starts without observers.
  Notifier(const Notifier&) {}
  Notifier& operator=(const Notifier&) { return *this; }

  virtual NotifiableList& getNotifiables();
  virtual ~Notifier();

  void attach(Notifiable* observer) { getNotifiables().attach(observer); }
  void detach(Notifiable* observer) { getNotifiables().detach(observer); }
  // Returns false when this notifier was destroyed by an observer during the walk: the caller must then stop
  // touching it.
  bool notify(int code, std::intptr_t arg = 0) { return getNotifiables().notify(this, code, arg); }

 private:
  NotifiableList own_;
};

}  // namespace px
