// Data prepared away from the audio thread (a decoded wave file, a loaded SoundFont) and read on it.
// The audio side counts itself as a user while it reads; only the owning side frees, and only once no
// user is left, so the audio thread never frees memory and never reads freed memory.
#pragma once
#include <atomic>
#include <memory>
#include <vector>

namespace px {

class SharedData {
 public:
  SharedData() = default;
  SharedData(const SharedData&) = delete;
  SharedData& operator=(const SharedData&) = delete;
  virtual ~SharedData() = default;

  // Another user of data already held by a user (a voice clone taking its prototype's data).
  void AddUser() { users_.fetch_add(1, std::memory_order_acq_rel); }
  // Any thread; never frees.
  void DropUser() { users_.fetch_sub(1, std::memory_order_acq_rel); }
  int Users() const { return users_.load(std::memory_order_acquire); }

 private:
  std::atomic<int> users_{0};
};

// The owning side of shared data: the current object, and replaced ones until their last user let go.
template <class T>
class SharedDataOwner {
 public:
  SharedDataOwner() = default;
  SharedDataOwner(const SharedDataOwner&) = delete;
  SharedDataOwner& operator=(const SharedDataOwner&) = delete;

  // Owner side: `data` (null: none) becomes current; the one it replaces is kept until unused.
  void Publish(std::unique_ptr<T> data) {
    T* d = data.release();
    if (d) kept_.emplace_back(d);
    current_.store(d, std::memory_order_seq_cst);
    Collect();
  }
  // Owner side: frees replaced objects that no one uses any more.
  void Collect() {
    // An Acquire in progress may have read a pointer that is being replaced: leave it for next time.
    if (acquiring_.load(std::memory_order_seq_cst) != 0) return;
    T* cur = current_.load(std::memory_order_seq_cst);
    std::erase_if(kept_, [cur](const std::unique_ptr<T>& p) { return p.get() != cur && p->Users() == 0; });
  }
  // Any thread: the current object with one more user (release it with DropUser), or null.
  T* Acquire() {
    acquiring_.fetch_add(1, std::memory_order_seq_cst);
    T* d = current_.load(std::memory_order_seq_cst);
    if (d) d->AddUser();
    acquiring_.fetch_sub(1, std::memory_order_seq_cst);
    return d;
  }
  // The current object without taking a user (owner side only).
  T* Current() const { return current_.load(std::memory_order_acquire); }
  std::size_t Kept() const { return kept_.size(); }

 private:
  std::atomic<T*> current_{nullptr};
  std::atomic<int> acquiring_{0};
  std::vector<std::unique_ptr<T>> kept_;  // owner side only
};

}  // namespace px
