/*
 * Records a block of the "Clone" input into a capture buffer when asked. Open walks every module
 * below the topmost container and collects each distinct container holding a trigger. Watch runs
 * each block until a request arrives; it then begins at once, or, when containers were collected,
 * waits for a held note started in one of them since arming. Record copies blocks until
 * SampleCapture::kSamples are filled, finishes the capture, asks the host to refresh the listener
 * and returns to Watch.
 */
#include "modules/genprog.h"

#include <algorithm>
#include <cstring>

#include "engine/audio_master.h"
#include "engine/runtime_catalog.h"
#include "engine/ug_container.h"

namespace px {

PX_REGISTER_RUNTIME(ug_genprog)
PX_REGISTER_RUNTIME(ug_genprog_trigger)

namespace {

// Every module of the engine below `box`, nested containers included.
template <class F>
void ForEachBelow(ug_container* box, F f) {
  box->ForEachModule([&](ug_base* m) {
    f(m);
    if (auto* inner = dynamic_cast<ug_container*>(m)) ForEachBelow(inner, f);
  });
}

}  // namespace

void ug_genprog::ListInterface(InterfaceList& l) {
  l.add(&clone, DR_IN, DT_AUDIO, "Clone", "0", "", IO_AUTO_SET, "");
  l.add(&mode, DR_PARAMETER, DT_ENUM, "Mode", "0", "range 0,1", 0, "");
}

void ug_genprog::Open() {
  ug_base::Open();
  ug_container* top = parentContainer;
  while (top && top->parentContainer) top = top->parentContainer;
  watched_.clear();
  if (top) {
    ForEachBelow(top, [this](ug_base* m) {
      if (!dynamic_cast<ug_genprog_trigger*>(m) || !m->parentContainer) return;
      VoiceList* v = m->parentContainer;
      // A container holding several triggers is watched once.
      if (std::find(watched_.begin(), watched_.end(), v) == watched_.end()) watched_.push_back(v);
    });
  }
  recording_ = nullptr;
  armed_ = false;
  SetProcessFunction(&ug_genprog::Watch);
}

void ug_genprog::OnUiNotify(int code, int value) {
  if (code != UIN_GENPROG_RECORD) return ug_base::OnUiNotify(code, value);
  // A recording in progress is left running.
  if (!recording_) SetProcessFunction(&ug_genprog::Watch);
}

std::int64_t ug_genprog::FirstNoteStart(std::uint32_t since, std::uint32_t end) const {
  std::int64_t first = -1;
  for (const VoiceList* list : watched_) {
    for (const Voice* v : list->voices) {
      if (v->releaseTime != Voice::kHeld) continue;
      const auto start = static_cast<std::uint32_t>(v->startTime);
      // Differences of wrapping clock values, taken as signed, keep the window [since, end) right
      // across the 32-bit wraparound.
      if (static_cast<std::int32_t>(start - since) < 0 || static_cast<std::int32_t>(start - end) >= 0) continue;
      if (first < 0 || start < static_cast<std::uint32_t>(first)) first = start;
    }
  }
  return first;
}

void ug_genprog::Watch(int offset, int n) {
  if (!link_.capture || !link_.capture->Requested()) {
    armed_ = false;
    SleepIfIdle(offset, n);
    return;
  }
  if (watched_.empty()) {
    Begin(offset, n);
    return;
  }
  // Only notes after the request count; a note starting inside this stretch starts the recording at
  // its sample.
  if (!armed_) {
    armed_ = true;
    // Notes already held before this block never qualify.
    armedAt_ = clock;
  }
  const std::int64_t start = FirstNoteStart(armedAt_, clock + static_cast<std::uint32_t>(n));
  if (start < 0) return;
  // With clock 1000, start 1010 and n 64, skip is 10 and recording covers the last 54 samples; a
  // start in an earlier block gives skip 0.
  const int skip = std::max(0, static_cast<int>(static_cast<std::uint32_t>(start) - clock));
  Begin(offset + skip, n - skip);
}

void ug_genprog::Begin(int offset, int n) {
  armed_ = false;
  recording_ = link_.capture->Begin();
  recorded_ = 0;
  SetProcessFunction(&ug_genprog::Record);
  Record(offset, n);
}

void ug_genprog::Record(int offset, int n) {
  // The last block is clipped so the copy stops at the buffer end.
  const std::size_t k = std::min(static_cast<std::size_t>(n), SampleCapture::kSamples - recorded_);
  std::memcpy(recording_ + recorded_, clone + offset, sizeof(float) * k);
  recorded_ += k;
  if (recorded_ < SampleCapture::kSamples) return;
  recording_ = nullptr;
  link_.capture->Finish();
  if (link_.listener && master && master->host) master->host->RequestRefresh(link_.listener);
  SetProcessFunction(&ug_genprog::Watch);
}

void ug_genprog_trigger::Open() {
  ug_base::Open();
  SetProcessFunction(&ug_base::SleepIfIdle);
}

}  // namespace px
