// What the panel's displays see of the engine's measuring modules (scope, spectrum analyser, meters,
// patch search; the monitors' lines travel by engine/console_feed.h): the hand-over objects a document
// module owns and binds to its runtime module, and the interface through which it binds them. The runtime module writes on the audio
// thread and asks for a refresh (EngineHost::RequestRefresh of the link's listener); the document
// takes the result in its refresh on the user-interface thread. Nothing here takes a lock, waits or
// allocates after construction, and neither side ever reads memory the other one is writing.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_host.h"

namespace px {

// The newest frame from one writer thread to one reader thread, with three frames: the writer fills
// its own and publishes it by swapping it with the middle one; the reader swaps the middle one for
// its own when a new frame is there. A frame published before the reader took the last one replaces
// it.
template <class Frame>
class FrameMailbox {
 public:
  // ---- writer (audio thread) ----
  // The frame being filled; it is the writer's alone until Publish.
  Frame& Back() { return frames_[back_]; }
  void Publish() { back_ = middle_.exchange(back_ | kNew, std::memory_order_acq_rel) & kIndex; }
  // A published frame the reader has not taken yet (the display is still busy with the last one).
  bool Unread() const { return (middle_.load(std::memory_order_acquire) & kNew) != 0; }

  // ---- reader (user-interface thread) ----
  // Takes the newest frame when there is one; true when Front changed.
  bool Take() {
    if (!(middle_.load(std::memory_order_acquire) & kNew)) return false;
    front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
    return true;
  }
  // The frame taken last (a default frame before the first); stays put until the next Take.
  const Frame& Front() const { return frames_[front_]; }

 private:
  static constexpr int kIndex = 3;
  static constexpr int kNew = 4;
  std::array<Frame, 3> frames_{};
  int back_ = 0;
  std::atomic<int> middle_{1};
  int front_ = 2;
};

// ---- "Scope" ----

// Samples per trace of one capture, and the distance from trace A to trace B in the capture buffer.
inline constexpr std::size_t kScopeSamples = 102;
inline constexpr std::size_t kScopeTraceStride = 104;

struct ScopeFrame {
  // Trace A at [0, kScopeSamples), trace B at kScopeTraceStride; 1.0 = 10 V.
  std::array<float, 2 * kScopeTraceStride> traces{};
  // The trigger crossing came after a block's first sample while "Signal A" claimed to be constant:
  // a source that breaks the stream-state rules.
  bool inputStateError = false;

  const float* traceA() const { return traces.data(); }
  const float* traceB() const { return traces.data() + kScopeTraceStride; }
};

// ---- "Freq Analyser" ----

inline constexpr std::size_t kSpectrumLinearPoints = 1024;  // only the first 512 are ever written
inline constexpr std::size_t kSpectrumLinearUsed = 512;
inline constexpr std::size_t kSpectrumColumns = 528;
inline constexpr float kSpectrumFloorDb = -100.0f;  // what a display shows before any analysis

struct SpectrumFrame {
  SpectrumFrame() {
    linear.fill(kSpectrumFloorDb);
    columns.fill(kSpectrumFloorDb);
  }
  // dB per bin (0 .. 511), smoothed over analyses.
  std::array<float, kSpectrumLinearPoints> linear;
  // dB per display column on the logarithmic frequency scale (10 Hz to 20.48 kHz over 11 octaves).
  std::array<float, kSpectrumColumns> columns;
};

// ---- "GenProg" ----

// One block of samples that the engine records when the user-interface side asks for it. The block
// belongs to the engine from the request until the recording is finished, and to the user-interface
// side from then until its next request.
class SampleCapture {
 public:
  static constexpr std::size_t kRows = 100;
  static constexpr std::size_t kRowLength = 256;
  static constexpr std::size_t kSamples = kRows * kRowLength;
  // What a recording is for (the engine records both the same way).
  enum Purpose : int { kTest = 0, kReference = 1 };

  SampleCapture() : samples_(kSamples, 0.f) {}

  // ---- user-interface side ----
  // Asks for a recording; false while one is asked for or running.
  bool Request(Purpose p);
  // A finished recording: its purpose; the samples may be read until the next Request.
  bool TakeFinished(Purpose& p);
  bool Busy() const { return state_.load(std::memory_order_acquire) != kIdle; }
  const float* Samples() const { return samples_.data(); }

  // ---- engine side ----
  bool Requested() const { return state_.load(std::memory_order_acquire) == kRequested; }
  // Starts the requested recording: the samples to fill.
  float* Begin();
  // The recording is complete.
  void Finish() { state_.store(kFinished, std::memory_order_release); }

 private:
  enum State : int { kIdle, kRequested, kRecording, kFinished };
  std::vector<float> samples_;
  std::atomic<int> state_{kIdle};
  std::atomic<int> purpose_{kTest};
};

// ---- binding ----

// Where a measuring module delivers: the document module to refresh after each result, and the one
// hand-over object its kind uses. The objects belong to the document module, which outlives the
// engine's modules (the engine is torn down first).
struct DisplayLink {
  Refreshable* listener = nullptr;
  FrameMailbox<ScopeFrame>* scope = nullptr;
  FrameMailbox<SpectrumFrame>* spectrum = nullptr;
  // A meter's value in engine units: the volt meter's average (or mean square), the LED's and the
  // peak meter's position 0 ... 100.
  std::atomic<float>* meter = nullptr;
  SampleCapture* capture = nullptr;
};

// A runtime module that measures for a display.
class DisplaySource {
 public:
  virtual ~DisplaySource() = default;
  // User-interface side, before the engine opens.
  virtual void BindDisplay(const DisplayLink& link) = 0;
};

// The volt meter's readout of a value in volts: three decimals below 10 V (negative values
// included), two below 1000 V, else one ("5.000", "12.50", "1234.5").
std::string VoltMeterText(double volts);

}  // namespace px
