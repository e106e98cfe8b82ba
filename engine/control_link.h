// What the document and the plug-in see of the engine's panel-driven modules: the lock-free value
// store a panel control shares with its control module, the interface of such a module, and the
// interface of the module that follows patch changes. The modules implement them; the layers above
// reach modules only through these.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_host.h"
#include "engine/ug_types.h"

namespace px {

class ug_base;
class ug_container;

// The values of one panel control, one per patch memory plus the current one, shared by the
// user-interface side (the document control writes them) and the engine (control modules read them
// on the audio thread). Numbers are atomics. Texts are immutable strings published by pointer; a
// replaced text is freed on the user-interface side once no engine read can still see it. Nothing
// here takes a lock, and the engine side allocates only when a text outgrows the reader's string.
//
// Hand-over: the user-interface side stores the new value (SetValue / SetText with patch -1) and then
// posts ug_control::PostValueChanged; at the next block start the module loads it. Values the engine
// sets itself (host parameters, MIDI automation) come back through PublishEngineChange, and the
// `listener` is asked for a refresh, in which the document takes them with TakeEngineChange.
class ControlValueStore {
 public:
  static constexpr int kPatches = 128;

  ControlValueStore();
  ~ControlValueStore();
  ControlValueStore(const ControlValueStore&) = delete;
  ControlValueStore& operator=(const ControlValueStore&) = delete;

  // ---- user-interface side ----
  // Patch -1 is the current value, 0..127 the patch memories. Sliders store volts, list entries the
  // list value.
  void SetValue(int patch, float value);
  void SetText(int patch, const std::string& text);
  // The first and last value of a list entry's list (its normalised range).
  void SetListRange(int minimum, int maximum);
  // A value set by the engine since the last call: the value in document units and normalised.
  bool TakeEngineChange(float& value, float& normalised);
  // Frees replaced texts when no engine read is in progress (SetText and the destructor call it).
  void CollectTexts();
  // Asks the engine to load into the control module: the current value (kLoadGlide: with a glide and
  // a report to the automation companion; kLoadJump: at once, unreported) or, with RequestPatchLoad, a
  // patch memory's value as a patch change does. The newest request wins. Delivered at the next block
  // start by DeliverLoadRequests once the engine was told (PxAudioMaster::FlagHostParametersChanged).
  static constexpr int kLoadGlide = UIN_CONTROL_LOAD_GLIDE;
  static constexpr int kLoadJump = UIN_CONTROL_LOAD_JUMP;
  void RequestLoad(int code) { loadRequest_.store(code, std::memory_order_release); }
  void RequestPatchLoad(int patch) { loadRequest_.store(kPatchRequest + patch, std::memory_order_release); }
  // The patch memory the current value belongs to (-1: none): a value the engine sets is kept there
  // too, so that a patch change to that memory, already on its way, does not undo it.
  void SetCurrentPatch(int patch) { currentPatch_.store(patch, std::memory_order_release); }
  // Refreshed at the next idle turn after the engine changed the value; set before the engine runs.
  Refreshable* listener = nullptr;

  // ---- engine side (audio thread) ----
  float Value(int patch) const;
  // Copies the text of a patch into `out`, reusing its capacity.
  void ReadText(int patch, std::string& out) const;
  int ListMin() const { return listMin_.load(std::memory_order_relaxed); }
  int ListMax() const { return listMax_.load(std::memory_order_relaxed); }
  // Records a value set in the engine; it also becomes the current value (and that of the current
  // patch memory).
  void PublishEngineChange(float value, float normalised);
  // The pending load request (0: none): kLoadGlide, kLoadJump, or kPatchRequest + patch.
  int TakeLoadRequest() { return loadRequest_.exchange(0, std::memory_order_acq_rel); }
  static constexpr int kPatchRequest = 0x100;

 private:
  static int Slot(int patch) { return patch >= 0 && patch < kPatches ? patch + 1 : 0; }

  std::atomic<float> values_[kPatches + 1];
  std::atomic<const std::string*> texts_[kPatches + 1];
  std::atomic<int> listMin_{0};
  std::atomic<int> listMax_{0};
  std::atomic<float> engineValue_{0.f};
  std::atomic<float> engineNormalised_{0.f};
  std::atomic<bool> engineChanged_{false};
  std::atomic<int> loadRequest_{0};
  std::atomic<int> currentPatch_{-1};
  mutable std::atomic<int> readers_{0};
  std::vector<const std::string*> retired_;  // user-interface side only
};

// A panel-driven control module as its panel control and the host see it.
class ValueControl {
 public:
  virtual ~ValueControl() = default;
  // Before the engine opens: the store the module reads its values from.
  virtual void BindStore(ControlValueStore* s) = 0;
  virtual ControlValueStore* BoundStore() const = 0;
  // Audio thread, block start: a host value (0..1) for the module and its voice clones; a change is
  // reported to the container's automation companion once, like a panel change.
  virtual void ApplyHostValue(float x) = 0;
};

// A waveshaper as its curve editor sees it. The editor hands over the curve text of every patch
// memory; the module builds a table for each text on the calling (user-interface) thread and keeps
// it, so that loading a patch on the audio thread only picks a table. Loads themselves travel as for
// every control (ControlValueStore load requests, patch changes).
class CurveControl {
 public:
  enum Kind : int { kPolyline = 0, kFormula = 1 };
  virtual ~CurveControl() = default;
  // Before the engine opens: the editor's identity (every module bound with one identity shares its
  // tables) and how its texts read.
  virtual void BindCurve(std::uint64_t identity, Kind kind) = 0;
  // User-interface side: the text of patch memory p (-1: the current curve); an empty text is the
  // kind's default. Returns the first evaluation error of a formula ("" when none).
  virtual std::string SetCurveText(int patch, const std::string& text) = 0;
};

// The module that follows the patch memory ("Patch Select") as its document sees it.
class ProgramSelector {
 public:
  virtual ~ProgramSelector() = default;
  // Before the engine runs: the starting program (the container's current memory).
  virtual void SetProgram(int p) = 0;
  // User-interface side: the container selected memory p; nothing when the module is already there.
  virtual void RequestProgram(int p) = 0;
  // The program the engine last selected.
  virtual int Program() const = 0;
};

// User-interface side, after a store's request: marks the control's container and the ones around it.
void MarkLoadRequest(ug_base* control);
// Audio thread, block start: hands every load request of the stores bound in `box` (and the marked
// containers inside it) to the control module and its voice clones, as user-interface notifications
// or patch changes at the master's clock. Allocates nothing; unmarked containers cost nothing.
void DeliverLoadRequests(ug_container* box);

}  // namespace px
