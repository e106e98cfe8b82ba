#include "engine/audio_master.h"

#include <xmmintrin.h>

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
  gridPoint = 0;
  subBlockEnd = 0;
  pending = false;
  blocked = false;
  ringPending = false;
  stopRequest = false;
  current = nullptr;
  runningList = nullptr;
  if (top) {
    top->AttachMaster(this);
    top->Open();
  }
}

void PxAudioMaster::InsertRunning(ug_base* m) {
  if (m->inRunningList) return;
  bool passedCurrent = false;
  ug_base* prev = nullptr;
  ug_base* p = runningList;
  while (p && p->sortOrder >= m->sortOrder) {
    if (p == current) passedCurrent = true;
    prev = p;
    p = p->nextActive;
  }
  m->prevActive = prev;
  m->nextActive = p;
  if (prev)
    prev->nextActive = m;
  else
    runningList = m;
  if (p) p->prevActive = m;
  m->inRunningList = true;
  // A module placed before the running point does not run again in this sub-block.
  if (current && !passedCurrent)
    m->clock = subBlockEnd;
  else
    m->clock = clock;
}

void PxAudioMaster::RemoveRunning(ug_base* m) {
  if (!m->inRunningList) return;
  if (m->prevActive)
    m->prevActive->nextActive = m->nextActive;
  else
    runningList = m->nextActive;
  if (m->nextActive) m->nextActive->prevActive = m->prevActive;
  m->prevActive = nullptr;
  m->inRunningList = false;
  // nextActive stays: the walk in RunHostBlock may be standing on this module.
}

void PxAudioMaster::DrainAtBlockStart() {
  pending.store(false, std::memory_order_relaxed);
  if (ringPending.exchange(false, std::memory_order_acq_rel)) {
    int r = ringRead.load(std::memory_order_relaxed);
    while (r != ringWrite.load(std::memory_order_acquire)) {
      r = (r + 1) % 8;
      const RingEntry e = ring[r];
      ringRead.store(r, std::memory_order_release);
      if (e.module) e.module->QueueUiNotify(NewEvent(clock, UET_UI_NOTIFY, e.code, e.value));
    }
  }
  if (hostParamsChanged.exchange(false, std::memory_order_acq_rel) && host) host->OnParametersChanged();
}

void PxAudioMaster::RunHostBlock(int n) {
  // Denormals are flushed while the block runs; the host's mode is restored afterwards.
  const unsigned int csr = _mm_getcsr();
  _mm_setcsr(csr | 0x8040);
  if (pending.load(std::memory_order_acquire)) DrainAtBlockStart();
  hostBlockStart = clock;
  std::uint32_t next = gridPoint + static_cast<std::uint32_t>(subBlockSize);
  while (n > 0) {
    int k;
    if (next == clock) {
      gridPoint = next;
      next += static_cast<std::uint32_t>(subBlockSize);
      k = subBlockSize;
    } else {
      k = static_cast<int>(next - clock);
    }
    if (k > n) k = n;
    subBlockEnd = clock + static_cast<std::uint32_t>(k);
    // Events queued on the master itself (I/O functions) run at sub-block starts.
    while (ug_event* e = events.front()) {
      if (static_cast<std::int32_t>(e->time - clock) > 0) break;
      events.pop_front();
      HandleEvent(e);
      FreeEvent(e);
    }
    for (ug_base* m = runningList; m;) {
      // A module taken out by an earlier one in this walk is stepped over.
      if (m->inRunningList) {
        current = m;
        m->RunBlock(k);
      }
      m = m->nextActive;
    }
    current = nullptr;
    clock += static_cast<std::uint32_t>(k);
    n -= k;
  }
  _mm_setcsr(csr);
}

void PxAudioMaster::PostUiMessage(ug_base* module, int code, int value) {
  if (!running.load(std::memory_order_acquire)) {
    // Before the engine has run a sample the message is delivered at once; later it is lost.
    if (clock == 0) module->OnUiNotify(code, value);
    return;
  }
  if (blocked.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(producerLock());
  const int w = ringWrite.load(std::memory_order_relaxed);
  const int n = (w + 1) % 8;
  for (int i = 0; i < 50 && n == ringRead.load(std::memory_order_acquire); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Still full after 50 ms: the queued messages are kept and this one is dropped.
  if (n == ringRead.load(std::memory_order_acquire)) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  ring[n] = RingEntry{module, code, value, static_cast<std::uint32_t>(ms.count())};
  ringWrite.store(n, std::memory_order_release);
  ringPending.store(true, std::memory_order_release);
  pending.store(true, std::memory_order_release);
}

void PxAudioMaster::FlagHostParametersChanged() {
  hostParamsChanged.store(true, std::memory_order_release);
  pending.store(true, std::memory_order_release);
}

void PxAudioMaster::Block() {
  blocked.store(true, std::memory_order_release);
  pending.store(true, std::memory_order_release);
}

void PxAudioMaster::QueueMessage(const std::string& text) {
  if (host) host->QueueMessage(text.c_str());
}

const HostTimeInfo* PxAudioMaster::GetTimeInfo(std::int32_t filter) {
  if (!host) return nullptr;
  const HostTimeInfo* t = host->GetHostTime(filter | kTimePpqValid | kTimeBarsValid);
  if (!t) return nullptr;
  std::memcpy(&timeInfo, t, sizeof timeInfo);
  // Offset of the current sub-block period from the host block start; it is negative when the
  // period began in the previous host block, so it is taken as a signed difference.
  const double g = static_cast<double>(static_cast<std::int32_t>(gridPoint - hostBlockStart));
  timeInfo.samplePos += g;
  if (filter & kTimePpqValid) {
    const double h = timeInfo.tempo * 24.0 / (sampleRate * 60.0);
    const double f = timeInfo.ppqPos * 24.0 + g * h;
    timeInfo.ppqPos = f / 24.0;
    if (filter & kTimeBarsValid) timeInfo.barStartPos = std::floor(timeInfo.ppqPos);
    timeInfo.samplesToNextClock = h != 0 ? static_cast<std::int32_t>((std::floor(f) - f) / h) : 0;
    timeInfo.flags |= kTimePpqValid;
  }
  return &timeInfo;
}

void PxAudioMaster::HandleEvent(ug_event* e) {
  if (e->type == UET_IO_FUNC && e->target && e->function) {
    e->target->clock = clock;
    (e->target->*(e->function))();
  }
}

}  // namespace px
