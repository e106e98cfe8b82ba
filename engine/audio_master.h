// PxAudioMaster: one engine's scheduler. Owns the sample clock, cuts host blocks into sub-blocks on a
// fixed grid, runs the running list, and carries user-interface messages in through a lock-free ring.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/engine_host.h"
#include "engine/ug_base.h"

namespace px {

// Thrown while a graph is built or ordered.
struct PxException {
  enum Code : int {
    kFeedback = 1,  // a feedback path from `first` to `second` (a module that would run before and after another)
  };
  int code;
  ug_base* first;
  ug_base* second;
};

class PxAudioMaster : public EventProcessor {
 public:
  PxAudioMaster(EngineHost* host, double sampleRate, int hostBlockSize);
  ~PxAudioMaster() override;

  static int ComputeSubBlockSize(int hostBlockSize);

  void Reset(ug_base* topContainer);
  void RunHostBlock(int n);
  void InsertRunning(ug_base* m);
  void RemoveRunning(ug_base* m);
  void PostUiMessage(ug_base* module, int code, int value);
  void Block();
  // Whether Block() was called since the engine started (user-interface messages are dropped then).
  bool IsBlocked() const { return blocked_.load(std::memory_order_acquire); }
  void QueueMessage(const std::string& text);
  // The same for a fixed text, without making a string of it (modules post these from the audio thread).
  void QueueMessage(const char* text);
  const HostTimeInfo* GetTimeInfo(std::int32_t filter);
  void HandleEvent(ug_event* e) override;
  // Marks host parameter changes for the next block start (any thread).
  void FlagHostParametersChanged();

  EventPool& Pool() { return pool_; }
  int SubBlockSize() const { return subBlockSize; }
  double SampleRate() const { return sampleRate; }
  // A block of zeros that unconnected audio inputs read.
  float* ZeroSamples() { return zero_->data(); }
  // The clock at the start of the current sub-block period, and the end of the stretch being run.
  std::uint32_t GridPoint() const { return gridPoint_; }
  std::uint32_t SubBlockEnd() const { return subBlockEnd_; }

  EngineHost* host;
  double sampleRate;
  int subBlockSize;
  // Set by the application while the engine runs; user-interface messages are dropped otherwise.
  std::atomic<bool> running{false};

 private:
  void DrainAtBlockStart();

  // User-interface messages on their way to the audio thread: one slot stays free, so a full ring
  // holds seven.
  struct RingEntry {
    ug_base* module;
    int code;
    int value;
    std::uint32_t stamp;
  };
  RingEntry ring_[8] = {};
  std::atomic<int> ringRead_{0};
  std::atomic<int> ringWrite_{0};
  std::atomic<bool> ringPending_{false};
  // Something waits for the next block start (ring messages, host parameters, a block request).
  std::atomic<bool> pending_{false};
  std::atomic<bool> blocked_{false};
  std::atomic<bool> hostParamsChanged_{false};

  std::uint32_t gridPoint_ = 0;
  std::uint32_t subBlockEnd_ = 0;
  std::uint32_t hostBlockStart_ = 0;
  ug_base* runningList_ = nullptr;
  ug_base* current_ = nullptr;  // the module the running-list walk stands on
  HostTimeInfo timeInfo_{};
  EventPool pool_;
  std::unique_ptr<USampBlock> zero_;
};

}  // namespace px
