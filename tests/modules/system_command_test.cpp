// "OS Command": the audio thread only asks for a refresh; the refresh starts the command in the
// patch's folder without waiting for it, and the process's own working folder never changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/audio_master.h"
#include "modules/system_command.h"
#include "support/test_sources.h"

using namespace px;
using namespace pxtest;

namespace {

class RefreshHost : public TestHost {
 public:
  void RequestRefresh(Refreshable* r) override { queued.push_back(r); }
  std::string PatchFolder() override { return folder; }
  // The user-interface side's idle turn.
  void Idle() {
    std::vector<Refreshable*> now;
    now.swap(queued);
    for (Refreshable* r : now) r->refresh();
  }
  std::vector<Refreshable*> queued;
  std::string folder;
};

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Polls (running the idle turn, which reaps children) until `done` or five seconds pass.
bool WaitFor(RefreshHost& h, ug_system_command* m, const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    h.Idle();
    m->refresh();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct CommandRig {
  TestEngine e{44100, 96};
  RefreshHost host;
  ug_system_command* m;
  std::filesystem::path dir;

  CommandRig() {
    char tmpl[] = "/tmp/px-oscmd-XXXXXX";
    dir = mkdtemp(tmpl);
    host.folder = dir.string() + "/";
    e.master->host = &host;
    m = static_cast<ug_system_command*>(e.addByName("ug_system_command"));
  }
  ~CommandRig() { std::filesystem::remove_all(dir); }
};

}  // namespace

TEST(OsCommand, RunsInThePatchFolderAndLeavesTheProcessFolderAlone) {
  CommandRig r;
  r.e.set(r.m, "Command", "sleep 0.3; pwd > where.txt");
  auto* trig = r.e.add<ug_step_source>();
  trig->steps = {{0, 0.f}, {200, 0.5f}};
  r.e.connect(trig, "Out", r.m, "Trigger in");
  const std::filesystem::path before = std::filesystem::current_path();
  r.e.start();
  r.e.run(150);
  EXPECT_TRUE(r.host.queued.empty());
  r.e.run(150);
  // The audio thread asked for a refresh and started nothing itself.
  ASSERT_EQ(r.host.queued.size(), 1u);
  EXPECT_EQ(r.m->RunningChildren(), 0u);
  r.host.Idle();
  // Started, and not waited for: the command is still sleeping.
  EXPECT_EQ(r.m->RunningChildren(), 1u);
  EXPECT_FALSE(std::filesystem::exists(r.dir / "where.txt"));
  EXPECT_EQ(std::filesystem::current_path(), before);
  ASSERT_TRUE(WaitFor(r.host, r.m, [&] { return r.m->RunningChildren() == 0; }));
  EXPECT_EQ(ReadFile(r.dir / "where.txt"), std::filesystem::canonical(r.dir).string() + "\n");
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_TRUE(r.m->IsSleeping());
}

TEST(OsCommand, EveryRisingEdgeRunsTheCommandOnce) {
  CommandRig r;
  r.e.set(r.m, "Command", "echo x >> count.txt");
  // Three edges through the hysteresis band (2.5 V neither rises nor falls), two of them before the idle turn.
  auto* trig = r.e.add<ug_func_source>();
  trig->fn = [](std::uint32_t t) {
    if (t < 100) return 0.f;
    if (t < 200) return 0.5f;
    if (t < 300) return 0.25f;
    if (t < 400) return 0.5f;  // no edge: still high
    if (t < 500) return 0.f;
    if (t < 600) return 0.4f;
    if (t < 700) return 0.f;
    return 0.5f;
  };
  r.e.connect(trig, "Out", r.m, "Trigger in");
  r.e.start();
  r.e.run(650);
  r.host.Idle();
  r.e.run(200);
  r.host.Idle();
  ASSERT_TRUE(WaitFor(r.host, r.m, [&] { return r.m->RunningChildren() == 0; }));
  EXPECT_EQ(ReadFile(r.dir / "count.txt"), "x\nx\nx\n");
}
