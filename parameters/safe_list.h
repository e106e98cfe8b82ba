// An ordered list of non-owned pointers whose walks survive changes made by the visited items themselves.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

namespace px {

// Observers may detach themselves or others, attach new ones, start nested walks or even destroy the list while
// a walk is running. Every running walk keeps a cursor that removals adjust, so an item that stays is visited
// exactly once, a removed item is not visited after its removal, and items appended during a walk wait for the
// next walk. Destroying the list ends every running walk before it touches the freed list.
template <class T>
class SafeList {
 public:
  SafeList() = default;
  SafeList(const SafeList&) = delete;
  SafeList& operator=(const SafeList&) = delete;
  ~SafeList() {
    for (Walk* w = walks_; w; w = w->outer) w->dead = true;
  }

  bool contains(const T* item) const { return std::find(items_.begin(), items_.end(), item) != items_.end(); }
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  T* at(std::size_t i) const { return items_[i]; }
  const std::vector<T*>& items() const { return items_; }

  // Appends at the end; an item already in the list is not added again. Returns whether it was added.
  bool append(T* item) {
    if (!item || contains(item)) return false;
    items_.push_back(item);
    return true;
  }

  // Removes the first entry equal to the item; returns whether there was one.
  bool removeFirst(const T* item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return false;
    eraseAt(static_cast<std::size_t>(it - items_.begin()));
    return true;
  }

  // Removes every entry equal to the item; returns how many there were.
  std::size_t removeAll(const T* item) {
    std::size_t n = 0;
    while (removeFirst(item)) ++n;
    return n;
  }

  // Calls f(item) for every item in list order. Returns false when the list was destroyed during the walk; the
  // caller must then not touch the object that owned the list.
  template <class F>
  bool forEach(F&& f) {
    Walk w{0, items_.size(), walks_, false};
    WalkScope scope{this, &w};
    while (w.pos < w.end) {
      T* item = items_[w.pos++];
      f(item);
      if (w.dead) return false;
    }
    return true;
  }

 private:
  struct Walk {
    std::size_t pos;  // next index to visit
    std::size_t end;  // one past the last item that was in the list when the walk began
    Walk* outer;
    bool dead;
  };
  // Unlinks the walk on every exit, including an exception thrown by an observer.
  struct WalkScope {
    SafeList* list;
    Walk* walk;
    // The list keeps the address of a walk that lives on the stack only while the walk runs: this scope unlinks it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    WalkScope(SafeList* l, Walk* w) : list(l), walk(w) { l->walks_ = w; }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    ~WalkScope() {
      if (!walk->dead) list->walks_ = walk->outer;
    }
  };

  void eraseAt(std::size_t i) {
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    for (Walk* w = walks_; w; w = w->outer) {
      if (i < w->pos) --w->pos;
      if (i < w->end) --w->end;
    }
  }

  std::vector<T*> items_;
  Walk* walks_ = nullptr;  // innermost running walk; walks are strictly nested
};

}  // namespace px
