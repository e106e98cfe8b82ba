// The command line itself: every command explains itself with --help or -h (on standard output, exit 0),
// px help COMMAND says the same, px --version names the tool, and a mistyped command gets the nearest one.
#include <gtest/gtest.h>

#include "tools/px_run.h"

using namespace pxtest;

TEST(PxCommandLine, EveryCommandHasHelp) {
  for (const char* command : {"build", "dump", "info", "export", "render", "plot", "panel", "modules"}) {
    SCOPED_TRACE(command);
    const std::string usage = std::string("usage: px ") + command;
    for (const char* flag : {"--help", "-h"}) {
      // Also after other arguments: asking for help never runs the command.
      const PxResult r = RunPx({command, "missing.pxt", flag});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
      EXPECT_EQ(r.err, "");
    }
    const PxResult h = RunPx({"help", command});
    EXPECT_EQ(h.exitCode, 0);
    EXPECT_EQ(h.out, RunPx({command, "--help"}).out);
  }
  // The options of render are explained, not only listed.
  const PxResult r = RunPx({"render", "--help"});
  EXPECT_NE(r.out.find("--tail S|auto"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("norm:X"), std::string::npos) << r.out;
}

TEST(PxCommandLine, VersionAndMistypedCommands) {
  const PxResult v = RunPx({"--version"});
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_EQ(v.out.rfind("px ", 0), 0u) << v.out;
  EXPECT_NE(v.out.find("patch format 94730"), std::string::npos) << v.out;

  const PxResult m = RunPx({"rendr", "x.pxt"});
  EXPECT_EQ(m.exitCode, 2);
  EXPECT_NE(m.err.find("unknown command \"rendr\" (nearest: \"render\""), std::string::npos) << m.err;
  const PxResult h = RunPx({"help", "modles"});
  EXPECT_EQ(h.exitCode, 2);
  EXPECT_NE(h.err.find("(nearest: \"modules\""), std::string::npos) << h.err;
}
