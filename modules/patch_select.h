// "Patch Select": reports patch changes as MIDI program changes and turns received program changes
// into patch changes of its container.
#pragma once
#include <atomic>

#include "engine/control_link.h"
#include "engine/midi_paths.h"

namespace px {

// MIDI device module (its "Channel" and "MIDI In" come first) with a program-change output.
//  - Document to engine: RequestProgram (user-interface side) stores the new program and posts
//    notification 5; at the block start the module sends the program change on "MIDI Out" and gives
//    every module of its container's open voices the patch change.
//  - MIDI to document: a received program change does the same at its sample and asks its document
//    object for a refresh, in which the container selects that memory.
class ug_patch_sel : public ug_midi_device, public ProgramSelector {
 public:
  enum { kChannel, kMidiIn, kMidiOut };

  PX_UG_CREATE(ug_patch_sel)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnUiNotify(int code, int value) override;
  void OnMidiData(std::uint32_t time, std::int32_t message) override;

  // Before the engine runs: the starting program (the container's current memory).
  void SetProgram(int p) override { program.store(static_cast<short>(p), std::memory_order_relaxed); }
  // User-interface side: the container selected memory p; nothing when the module is already there.
  void RequestProgram(int p) override;
  int Program() const override { return program.load(std::memory_order_acquire); }

  UMidiBuffer midiOut;
  std::atomic<short> program{0};

 private:
  // Sends the program change at `time` and hands the patch change to the container's modules.
  void Announce(std::uint32_t time);
};

}  // namespace px
