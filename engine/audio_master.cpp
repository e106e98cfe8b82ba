#include "engine/audio_master.h"

#include <xmmintrin.h>

#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace px {

EventPool::EventPool(std::size_t initial) : chunk_(initial ? initial : 256) { grow(chunk_); }

EventPool::~EventPool() = default;

void EventPool::grow(std::size_t n) {
  chunks_.emplace_back(new ug_event[n]);
  ug_event* c = chunks_.back().get();
  for (std::size_t i = 0; i < n; ++i) {
    c[i].next = free_;
    free_ = &c[i];
  }
  capacity_ += n;
}

namespace {
// One producer at a time may write the ring (editor and host threads both post).
std::mutex& producerLock() {
  static std::mutex m;
  return m;
}
}  // namespace

PxAudioMaster::PxAudioMaster(EngineHost* h, double rate, int hostBlockSize)
    : EventProcessor(nullptr), host(h), sampleRate(rate), subBlockSize(ComputeSubBlockSize(hostBlockSize)) {
  master = this;
  zero_ = std::make_unique<USampBlock>(subBlockSize);
}

PxAudioMaster::~PxAudioMaster() { DeleteEvents(); }

int PxAudioMaster::ComputeSubBlockSize(int b) {
  if (b <= 0) return 96;
  if (b < 96) return b;
  const int q = b / 96;
  int s = b;
  for (int c = q; c >= 1; --c)
    if (b % c == 0) {
      s = b / c;
      break;
    }
  int limit = 192 - s;
  if (limit <= 30) limit = 30;
  const int m = b / limit;
  for (int c = q + 1; c < m; ++c)
    if (b % c == 0) {
      s = b / c;
      break;
    }
  return s;
}

void PxAudioMaster::Reset(ug_base* top) {
  clock = 0;
  gridPoint_ = 0;
  subBlockEnd_ = 0;
  pending_ = false;
  blocked_ = false;
  ringPending_ = false;
  current_ = nullptr;
  runningList_ = nullptr;
  if (top) {
    top->AttachMaster(this);
    top->Open();
  }
}

void PxAudioMaster::InsertRunning(ug_base* m) {
  assert(!m->run_.listed);  // callers check first
  if (m->run_.listed) return;
  bool passedCurrent = false;
  ug_base* prev = nullptr;
  ug_base* p = runningList_;
  while (p && p->sortOrder >= m->sortOrder) {
    if (p == current_) passedCurrent = true;
    prev = p;
    p = p->run_.next;
  }
  m->run_.prev = prev;
  m->run_.next = p;
  if (prev)
    prev->run_.next = m;
  else
    runningList_ = m;
  if (p) p->run_.prev = m;
  m->run_.listed = true;
  // A module placed before the running point does not run again in this sub-block.
  if (current_ && !passedCurrent)
    m->clock = subBlockEnd_;
  else
    m->clock = clock;
}

void PxAudioMaster::RemoveRunning(ug_base* m) {
  assert(m->run_.listed);  // callers check first
  if (!m->run_.listed) return;
  if (m->run_.prev)
    m->run_.prev->run_.next = m->run_.next;
  else
    runningList_ = m->run_.next;
  if (m->run_.next) m->run_.next->run_.prev = m->run_.prev;
  m->run_.prev = nullptr;
  m->run_.listed = false;
  // The next link stays: the walk in RunHostBlock may be standing on this module.
}

void PxAudioMaster::DrainAtBlockStart() {
  pending_.store(false, std::memory_order_relaxed);
  if (ringPending_.exchange(false, std::memory_order_acq_rel)) {
    int r = ringRead_.load(std::memory_order_relaxed);
    while (r != ringWrite_.load(std::memory_order_acquire)) {
      r = (r + 1) % 8;
      const RingEntry e = ring_[r];
      ringRead_.store(r, std::memory_order_release);
      if (e.module) e.module->Post(NewEvent(clock, UET_UI_NOTIFY, e.code, e.value));
    }
  }
  if (hostParamsChanged_.exchange(false, std::memory_order_acq_rel) && host) host->OnParametersChanged();
}

void PxAudioMaster::RunHostBlock(int n) {
  // Denormals are flushed while the block runs; the host's mode is restored afterwards.
  const unsigned int csr = _mm_getcsr();
  _mm_setcsr(csr | 0x8040);
  if (pending_.load(std::memory_order_acquire)) DrainAtBlockStart();
  hostBlockStart_ = clock;
  std::uint32_t next = gridPoint_ + static_cast<std::uint32_t>(subBlockSize);
  while (n > 0) {
    int k;
    if (next == clock) {
      gridPoint_ = next;
      next += static_cast<std::uint32_t>(subBlockSize);
      k = subBlockSize;
    } else {
      k = static_cast<int>(next - clock);
    }
    if (k > n) k = n;
    subBlockEnd_ = clock + static_cast<std::uint32_t>(k);
    // Events queued on the master itself (I/O functions) run at sub-block starts.
    while (ug_event* e = events.front()) {
      if (static_cast<std::int32_t>(e->time - clock) > 0) break;
      events.pop_front();
      HandleEvent(e);
      FreeEvent(e);
    }
    for (ug_base* m = runningList_; m;) {
      // A module taken out by an earlier one in this walk is stepped over.
      if (m->run_.listed) {
        current_ = m;
        m->RunBlock(k);
      }
      m = m->run_.next;
    }
    current_ = nullptr;
    clock += static_cast<std::uint32_t>(k);
    n -= k;
  }
  _mm_setcsr(csr);
}

void PxAudioMaster::PostUiMessage(ug_base* module, int code, int value) {
  assert(module);
  if (!running.load(std::memory_order_acquire)) {
    // Before the engine has run a sample the message is delivered at once; later it is lost.
    if (clock == 0) module->OnUiNotify(code, value);
    return;
  }
  if (blocked_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(producerLock());
  const int w = ringWrite_.load(std::memory_order_relaxed);
  const int n = (w + 1) % 8;
  for (int i = 0; i < 50 && n == ringRead_.load(std::memory_order_acquire); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Still full after 50 ms: the queued messages are kept and this one is dropped.
  if (n == ringRead_.load(std::memory_order_acquire)) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  ring_[n] = RingEntry{module, code, value, static_cast<std::uint32_t>(ms.count())};
  ringWrite_.store(n, std::memory_order_release);
  ringPending_.store(true, std::memory_order_release);
  pending_.store(true, std::memory_order_release);
}

void PxAudioMaster::FlagHostParametersChanged() {
  hostParamsChanged_.store(true, std::memory_order_release);
  pending_.store(true, std::memory_order_release);
}

void PxAudioMaster::Block() {
  blocked_.store(true, std::memory_order_release);
  pending_.store(true, std::memory_order_release);
}

void PxAudioMaster::QueueMessage(const std::string& text) { QueueMessage(text.c_str()); }

void PxAudioMaster::QueueMessage(const char* text) {
  if (host) host->QueueMessage(text);
}

const HostTimeInfo* PxAudioMaster::GetTimeInfo(std::int32_t filter) {
  if (!host) return nullptr;
  const HostTimeInfo* t = host->GetHostTime(filter | kTimePpqValid | kTimeBarsValid);
  if (!t) return nullptr;
  std::memcpy(&timeInfo_, t, sizeof timeInfo_);
  // Offset of the current sub-block period from the host block start; it is negative when the
  // period began in the previous host block, so it is taken as a signed difference.
  const double g = static_cast<double>(static_cast<std::int32_t>(gridPoint_ - hostBlockStart_));
  timeInfo_.samplePos += g;
  if (filter & kTimePpqValid) {
    const double h = timeInfo_.tempo * 24.0 / (sampleRate * 60.0);
    const double f = timeInfo_.ppqPos * 24.0 + g * h;
    timeInfo_.ppqPos = f / 24.0;
    if (filter & kTimeBarsValid) timeInfo_.barStartPos = std::floor(timeInfo_.ppqPos);
    timeInfo_.samplesToNextClock = h != 0 ? static_cast<std::int32_t>((std::floor(f) - f) / h) : 0;
    timeInfo_.flags |= kTimePpqValid;
  }
  return &timeInfo_;
}

void PxAudioMaster::HandleEvent(ug_event* e) {
  if (e->type == UET_IO_FUNC && e->target && e->function) {
    e->target->clock = clock;
    (e->target->*(e->function))();
  }
}

}  // namespace px
