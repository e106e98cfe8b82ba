// "OS Command": runs a shell command on each rising edge of "Trigger in". The audio thread only asks
// for a refresh; the command starts at the next idle turn on the user-interface side, in a child
// process whose working folder is the patch's folder, and nobody waits for it.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_host.h"
#include "engine/ug_base.h"
#include "modules/signal_helpers.h"

namespace px {

class ug_system_command : public ug_base, public Refreshable {
 public:
  PX_UG_CREATE(ug_system_command)
  ~ug_system_command() override;
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void ProcessRun(int offset, int n);

  // User-interface side: starts the commands asked for since the last turn and reaps the children
  // that have finished (never waiting for one).
  void refresh() override;
  // Children started and not yet reaped.
  std::size_t RunningChildren() const { return children_.size(); }

  float* trigger = nullptr;
  std::string command;

 private:
  void Trigger();  // audio thread
  void Spawn(const std::string& cmd);
  void Reap();

  LogicInput logic_;
  // The command to run, handed from the audio thread to refresh(): written only while not ready.
  std::string pending_;
  std::atomic<bool> pendingReady_{false};
  std::atomic<int> extraRuns_{0};
  std::string lastCommand_;      // user-interface side
  std::vector<pid_t> children_;  // user-interface side
};

}  // namespace px
