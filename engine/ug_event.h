// Time-stamped engine events, the per-object event list and the engine's event pool.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace px {

class ug_base;
class EventProcessor;
using EventFn = void (ug_base::*)();

// One event; owned by the list that holds it and returned to the pool after handling.
struct ug_event {
  std::uint32_t time = 0;
  int type = 0;
  std::int32_t value1 = 0;
  std::int32_t value2 = 0;
  void* payload = nullptr;  // connection (state change), voice (suspend), other module data
  ug_base* target = nullptr;  // UET_RUN_FUNCTION / UET_IO_FUNC
  EventFn function = nullptr;
  ug_event* next = nullptr;
};

// Fixed-size free list of events made when the engine starts: the audio thread takes and returns
// events without touching the heap. It grows only when exhausted (never in steady state).
class EventPool {
 public:
  explicit EventPool(std::size_t initial = 4096);
  ~EventPool();
  EventPool(const EventPool&) = delete;
  EventPool& operator=(const EventPool&) = delete;

  ug_event* take() {
    if (!free_) grow(chunk_);
    ug_event* e = free_;
    free_ = e->next;
    *e = ug_event{};
    return e;
  }
  void give(ug_event* e) {
    e->next = free_;
    free_ = e;
  }
  std::size_t capacity() const { return capacity_; }

 private:
  void grow(std::size_t n);
  ug_event* free_ = nullptr;
  std::vector<std::unique_ptr<ug_event[]>> chunks_;
  std::size_t chunk_;
  std::size_t capacity_ = 0;
};

// Events ordered by time; equal times keep arrival order.
class EventList {
 public:
  bool empty() const { return head_ == nullptr; }
  ug_event* front() const { return head_; }
  void insert(ug_event* e) {
    e->next = nullptr;
    if (!head_) {
      head_ = tail_ = e;
      return;
    }
    if (tail_->time <= e->time) {  // the common case: append
      tail_->next = e;
      tail_ = e;
      return;
    }
    if (e->time < head_->time) {
      e->next = head_;
      head_ = e;
      return;
    }
    ug_event* p = head_;
    while (p->next && p->next->time <= e->time) p = p->next;
    e->next = p->next;
    p->next = e;
    if (!e->next) tail_ = e;
  }
  ug_event* pop_front() {
    ug_event* e = head_;
    if (e) {
      head_ = e->next;
      if (!head_) tail_ = nullptr;
      e->next = nullptr;
    }
    return e;
  }
  // Unlinks e (which must be in the list) and returns it.
  void remove(ug_event* e) {
    if (head_ == e) {
      pop_front();
      return;
    }
    for (ug_event* p = head_; p; p = p->next) {
      if (p->next == e) {
        p->next = e->next;
        if (tail_ == e) tail_ = p;
        e->next = nullptr;
        return;
      }
    }
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (ug_event* p = head_; p; p = p->next) ++n;
    return n;
  }

 private:
  ug_event* head_ = nullptr;
  ug_event* tail_ = nullptr;
};

}  // namespace px
