/*
 * Implements the value store a panel control shares with its engine module, and the hand-over of
 * load requests. Replaced texts wait in a retire list until no engine read is under way.
 * MarkLoadRequest flags containers upward on the user-interface side; at a block start
 * DeliverLoadRequests walks down only the flagged ones.
 */
#include "engine/control_link.h"

#include "engine/audio_master.h"
#include "engine/ug_container.h"

namespace px {

// ---------------------------------------------------------------------------------------------
// ControlValueStore

ControlValueStore::ControlValueStore() {
  for (auto& v : values_) v.store(0.f, std::memory_order_relaxed);
  for (auto& t : texts_) t.store(nullptr, std::memory_order_relaxed);
}

ControlValueStore::~ControlValueStore() {
  for (auto& t : texts_) delete t.exchange(nullptr);
  CollectTexts();
  // Nothing reads any more: whatever is left goes.
  for (const std::string* s : retired_) delete s;
}

void ControlValueStore::SetValue(int patch, float value) {
  values_[Slot(patch)].store(value, std::memory_order_release);
}

void ControlValueStore::SetText(int patch, const std::string& text) {
  // The old text is retired rather than deleted, since an engine ReadText may still be copying it.
  const std::string* old = texts_[Slot(patch)].exchange(new std::string(text));
  if (old) retired_.push_back(old);
  CollectTexts();
}

void ControlValueStore::CollectTexts() {
  // Every exchange above happened before this check (sequentially consistent), so a reader that is
  // not inside ReadText now can only see the new texts.
  if (retired_.empty() || readers_.load() != 0) return;
  for (const std::string* s : retired_) delete s;
  retired_.clear();
}

void ControlValueStore::SetListRange(int minimum, int maximum) {
  listMin_.store(minimum, std::memory_order_relaxed);
  listMax_.store(maximum, std::memory_order_relaxed);
}

bool ControlValueStore::TakeEngineChange(float& value, float& normalised) {
  if (!engineChanged_.exchange(false, std::memory_order_acq_rel)) return false;
  value = engineValue_.load(std::memory_order_relaxed);
  normalised = engineNormalised_.load(std::memory_order_relaxed);
  return true;
}

float ControlValueStore::Value(int patch) const { return values_[Slot(patch)].load(std::memory_order_acquire); }

void ControlValueStore::ReadText(int patch, std::string& out) const {
  readers_.fetch_add(1);
  const std::string* s = texts_[Slot(patch)].load();
  if (s)
    out.assign(*s);
  else
    out.clear();
  readers_.fetch_sub(1);
}

void ControlValueStore::PublishEngineChange(float value, float normalised) {
  values_[0].store(value, std::memory_order_release);
  const int patch = currentPatch_.load(std::memory_order_acquire);
  // Slot 0 is the current value; a patch outside 0..127 (such as -1) updates only that.
  if (patch >= 0 && patch < kPatches) values_[Slot(patch)].store(value, std::memory_order_release);
  engineValue_.store(value, std::memory_order_relaxed);
  engineNormalised_.store(normalised, std::memory_order_relaxed);
  // Set last with release, so a TakeEngineChange that sees the flag also sees both values.
  engineChanged_.store(true, std::memory_order_release);
}

void MarkLoadRequest(ug_base* control) {
  // Starts at the parent, since requests are found by walking containers down from the top; a
  // container without a parent ends the climb.
  for (ug_container* c = control ? control->parentContainer : nullptr; c; c = c->parentContainer)
    c->loadRequested.store(true, std::memory_order_release);
}

void DeliverLoadRequests(ug_container* box) {
  // The mark is cleared as it is taken; only the first voice's modules are searched.
  if (!box || box->voices.empty() || !box->loadRequested.exchange(false, std::memory_order_acq_rel)) return;
  for (ug_base* m : box->voices[0]->modules) {
    if (auto* inner = dynamic_cast<ug_container*>(m)) {
      DeliverLoadRequests(inner);
      continue;
    }
    auto* control = dynamic_cast<ValueControl*>(m);
    // Only the primary instance takes the request, once, and then hands it to itself and every
    // clone.
    if (!control || !control->BoundStore() || !m->IsPrimaryInstance()) continue;
    const int request = control->BoundStore()->TakeLoadRequest();
    if (request == 0) continue;
    for (ug_base* c = m; c; c = c->NextClone()) {
      if (!c->master) continue;
      const std::uint32_t now = c->master->clock;
      // A request of kPatchRequest + 5 becomes a program change to memory 5; smaller codes go as
      // UI notifications.
      if (request >= ControlValueStore::kPatchRequest)
        c->QueueProgramChange(now, request - ControlValueStore::kPatchRequest);
      else
        c->Post(c->NewEvent(now, UET_UI_NOTIFY, request, 0));
    }
  }
}

}  // namespace px
