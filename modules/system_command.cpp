/*
 * Runs a shell command on each rising edge of the trigger without blocking the audio thread. The
 * audio thread copies the command into pending_ and sets pendingReady_, or counts an extra run in
 * extraRuns_ while one is already waiting, then asks the host for a refresh. On the user-interface
 * side, refresh() takes the command, clears the flag so the audio thread may write again, starts
 * one child per run with posix_spawn, and reaps finished children with waitpid without waiting.
 */
#include "modules/system_command.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "engine/audio_master.h"
#include "engine/runtime_catalog.h"

// Passed to posix_spawn, so each child inherits this process's environment.
extern char** environ;

namespace px {

PX_REGISTER_RUNTIME(ug_system_command)

ug_system_command::~ug_system_command() { Reap(); }

void ug_system_command::ListInterface(InterfaceList& l) {
  l.add(&trigger, DR_IN, DT_AUDIO, "Trigger in", "0", "", IO_AUTO_SET,
        "Whenever this input exceeds 3.33 Volts, the DOS command is executed.");
  l.add(&command, DR_IN, DT_TEXT, "Command", "", "", 0, "The DOS command to execute.");
}

void ug_system_command::Open() {
  ug_base::Open();
  logic_ = LogicInput{};
  // The 256 spare bytes let the command text grow a little before OnPlugStateChange has to reserve
  // more.
  pending_.reserve(command.size() + 256);
  SetProcessFunction(&ug_base::SleepIfIdle);
}

void ug_system_command::OnPlugStateChange(std::uint32_t, UConnection* c, int state) {
  // Plug 0 is "Trigger in", the first plug listed; any other plug here is the command text.
  if (c->destination != GetPlug(0)) {
    // A new command text: keep room for it so that a trigger copies it without allocating.
    if (!pendingReady_.load(std::memory_order_acquire) && pending_.capacity() < command.size())
      pending_.reserve(command.size());
    return;
  }
  // A streaming trigger is checked at every sample by ProcessRun.
  if (state == ST_RUN) {
    SetProcessFunction(&ug_system_command::ProcessRun);
    return;
  }
  // A static trigger level is checked once, at the current block position, and then the module
  // sleeps.
  if (logic_.Update(trigger[BlockPos()]) && logic_.high) Trigger();
  SetProcessFunction(&ug_base::SleepIfIdle);
}

void ug_system_command::ProcessRun(int offset, int n) {
  const float* t = trigger + offset;
  for (int i = 0; i < n; ++i)
    if (logic_.Update(t[i]) && logic_.high) Trigger();
}

void ug_system_command::Trigger() {
  if (command.empty()) return;
  if (!pendingReady_.load(std::memory_order_acquire)) {
    // pending_ is written only while the flag is clear, so refresh() never reads it during a copy;
    // the release store publishes the text.
    pending_.assign(command);
    pendingReady_.store(true, std::memory_order_release);
  } else {
    extraRuns_.fetch_add(1, std::memory_order_relaxed);
  }
  if (master && master->host) master->host->RequestRefresh(this);
}

void ug_system_command::refresh() {
  Reap();
  int runs = 0;
  if (pendingReady_.load(std::memory_order_acquire)) {
    lastCommand_ = pending_;
    runs = 1;
    pendingReady_.store(false, std::memory_order_release);
  }
  // Triggers that came while a command was waiting repeat the last one (a late one asks again).
  runs += extraRuns_.exchange(0, std::memory_order_acq_rel);
  // Extra runs with no command ever taken are discarded here.
  if (lastCommand_.empty()) return;
  for (int i = 0; i < runs; ++i) Spawn(lastCommand_);
}

void ug_system_command::Spawn(const std::string& cmd) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  const std::string folder = master && master->host ? master->host->PatchFolder() : std::string();
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // argv needs mutable char pointers, so each argument is first copied into a writable string.
  std::string shell = "sh", flag = "-c", text = cmd;
  char* argv[] = {shell.data(), flag.data(), text.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // A started child's pid is kept until Reap sees it finish.
  if (rc == 0)
    children_.push_back(pid);
  else
    ReportError("The command could not be started: " + cmd);
}

void ug_system_command::Reap() {
  for (auto it = children_.begin(); it != children_.end();) {
    int status = 0;
    // WNOHANG returns 0 for a child that is still running, which keeps it listed; EINTR also keeps
    // it for the next pass.
    const pid_t r = waitpid(*it, &status, WNOHANG);
    // Finished, or already reaped by someone else (a host that ignores SIGCHLD).
    if (r == *it || (r < 0 && errno != EINTR))
      it = children_.erase(it);
    else
      ++it;
  }
}

}  // namespace px
