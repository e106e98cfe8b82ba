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
  void WakeModule(ug_base* m) {
    if (m->sleeping) InsertRunning(m);
  }
  void OpenModule(ug_base* m) {
    if (!m->sleeping) InsertRunning(m);
  }
  void RemoveRunning(ug_base* m);
  void PostUiMessage(ug_base* module, int code, int value);
  void Block();
  void QueueMessage(const std::string& text);
  const HostTimeInfo* GetTimeInfo(std::int32_t filter);
  void HandleEvent(ug_event* e) override;
  // Marks host parameter changes for the next block start (any thread).
  void FlagHostParametersChanged();

  EventPool& Pool() { return pool_; }
  int SubBlockSize() const { return subBlockSize; }
  double SampleRate() const { return sampleRate; }
  // A block of zeros that unconnected audio inputs read.
  float* ZeroSamples() { return zero_->data(); }

  struct RingEntry {
    ug_base* module;
    int code;
    int value;
    std::uint32_t stamp;
  };

  EngineHost* host;
  double sampleRate;
  int subBlockSize;
  RingEntry ring[8] = {};
  std::atomic<int> ringRead{0};
  std::atomic<int> ringWrite{0};
  std::uint32_t gridPoint = 0;
  std::uint32_t subBlockEnd = 0;
  std::uint32_t hostBlockStart = 0;
  std::atomic<bool> pending{false};
  std::atomic<bool> blocked{false};
  std::atomic<bool> ringPending{false};
  std::atomic<bool> hostParamsChanged{false};
  std::atomic<bool> stopRequest{false};
  std::atomic<bool> running{false};
  ug_base* runningList = nullptr;
  ug_base* current = nullptr;
  HostTimeInfo timeInfo{};

 private:
  void DrainAtBlockStart();
  EventPool pool_;
  std::unique_ptr<USampBlock> zero_;
};

}  // namespace px
