/*
 * Keeps each observer's list of NotifiableLists in step with the SafeList inside every
 * NotifiableList, so whichever side is destroyed first unlinks itself from the other; delivery
 * itself is left to SafeList::forEach.
 */
#include "parameters/notifier.h"

#include <algorithm>

namespace px {

Notifiable::~Notifiable() {
  // detach() edits lists_, so walk a copy.
  const std::vector<NotifiableList*> lists = lists_;
  for (NotifiableList* l : lists) l->detach(this);
}

// Only the back-links are erased and no observer is called; the SafeList member is destroyed after
// this body and ends any walk still running.
NotifiableList::~NotifiableList() {
  for (Notifiable* o : list_.items()) {
    auto& back = o->lists_;
    auto it = std::find(back.begin(), back.end(), this);
    if (it != back.end()) back.erase(it);
  }
}

void NotifiableList::attach(Notifiable* observer) {
  if (list_.append(observer)) observer->lists_.push_back(this);
}

void NotifiableList::detach(Notifiable* observer) {
  if (!observer || !list_.removeFirst(observer)) return;
  auto& back = observer->lists_;
  auto it = std::find(back.begin(), back.end(), this);
  if (it != back.end()) back.erase(it);
}

bool NotifiableList::notify(Notifier* sender, int code, std::intptr_t arg) {
  return list_.forEach([&](Notifiable* o) { o->onNotify(sender, code, arg); });
}

NotifiableList& Notifier::getNotifiables() { return own_; }

Notifier::~Notifier() = default;

}  // namespace px
