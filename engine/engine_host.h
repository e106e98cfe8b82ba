// How the engine reaches the world outside it (the host, the application, the user interface).
// The plug-in and the tests implement it; the engine never includes their headers.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/data_files.h"

namespace px {

class ug_vst_in;
class ug_vst_out;

// The host's time record (88 bytes, the VST 2 layout).
struct HostTimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  std::int32_t timeSigNumerator;
  std::int32_t timeSigDenominator;
  std::int32_t smpteOffset;
  std::int32_t smpteFrameRate;
  std::int32_t samplesToNextClock;
  std::int32_t flags;
};
static_assert(sizeof(HostTimeInfo) == 88);

enum : std::int32_t {
  kTimePpqValid = 0x200,
  kTimeTempoValid = 0x400,
  kTimeBarsValid = 0x800,
  kTimeClockValid = 0x8000,
};

// An object that asks to be refreshed on the user-interface side at the next idle turn.
class Refreshable {
 public:
  virtual ~Refreshable() = default;
  virtual void refresh() = 0;
  std::atomic<bool> refreshQueued{false};
};

class EngineHost {
 public:
  virtual ~EngineHost() = default;
  // Host time (host opcode 7) or null. Audio thread.
  virtual const HostTimeInfo* GetHostTime(std::int32_t filter) { return nullptr; }
  // A message for the user, shown on the user-interface side later. Any thread, never blocks.
  virtual void QueueMessage(const char* text) {}
  // Asks for obj->refresh() at the next idle turn (at most once until served). Any thread.
  virtual void RequestRefresh(Refreshable* obj) {}
  // Host parameters were set since the last block: apply them now (audio thread, block start).
  virtual void OnParametersChanged() {}
  virtual void RegisterVstIn(ug_vst_in* m) {}
  virtual void RegisterVstOut(ug_vst_out* m) {}
  // True: host outputs are overwritten; false: module output is added to them.
  virtual bool Replacing() { return true; }
  // The folder that holds the patch (the plug-in library's folder), with a trailing "/"; "" if unknown.
  virtual std::string PatchFolder() { return {}; }
  // A module's data file read whole: from the data folder, else among the files the patch carries.
  // False when it is found nowhere. Host or user-interface thread only (modules read when they open).
  virtual bool ReadDataFile(const std::string& name, const std::string& defaultExtension, DataFileBytes& out) {
    return false;
  }
  // Where a module may create a data file (see SafeWritePath), or "" with `why` set.
  virtual std::string DataWritePath(const std::string& name, const std::string& defaultExtension, std::string& why) {
    why = "there is no data folder";
    return {};
  }
};

}  // namespace px
