// No command writes over one of its own inputs, and an output's name must say what it holds: a slip on the
// command line is refused before anything is read or written, and the input is left as it was. Text that
// px dump would replace is the user's own: only --force replaces it.
#include <gtest/gtest.h>

#include "support/plugin_files.h"
#include "tools/px_run.h"

using namespace pxtest;

namespace {

// A patch of one container whose only output Out carries the signal of a "1 KHz Tone" module; both
// tests build their files from it.
const char* kTone =
    "id \"Tone\"\ncontainer tone \"Tone\" {\n  output Out\n  module t \"1 KHz Tone\"\n  t.Signal Out -> Out\n}\n";

}  // namespace

// Makes real inputs of every kind first, then runs each mistaken command against them and checks
// that px refuses it and that every input keeps its bytes.
TEST(PxOutputs, NoCommandWritesOverItsInputs) {
  TempFolder dir;
  WriteText(dir.file("tone.pxt"), kTone);
  // These three runs make tone.dat, in.wav, plugins/Tone.so and plugins/Tone.dat, which the
  // refused commands below name as inputs.
  ASSERT_EQ(RunPx({"build", "tone.pxt", "-o", "tone.dat"}, dir.path()).exitCode, 0);
  ASSERT_EQ(RunPx({"render", "tone.pxt", "-o", "in.wav", "--seconds", "0.1"}, dir.path()).exitCode, 0);
  ASSERT_EQ(RunPx({"export", "tone.pxt", "-o", "plugins", "--name", "Tone"}, dir.path()).exitCode, 0);
  // The bank's content does not matter, because the refusal has to come before the file is read.
  WriteText(dir.file("bank.fxb"), "not really a bank");
  const std::vector<std::string> inputs = {"tone.pxt", "tone.dat", "in.wav", "plugins/Tone.so", "plugins/Tone.dat",
                                           "bank.fxb"};
  std::vector<std::vector<std::uint8_t>> before;
  for (const std::string& f : inputs) before.push_back(ReadBytes(dir.file(f)));

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The "./in.wav" case checks that an output and an input count as the same file when only their
  // spelling differs.
  const Case cases[] = {
      {{"build", "tone.pxt", "-o", "tone.pxt"}, "-o tone.pxt: the file's name must end in .dat"},
      {{"render", "tone.pxt", "-o", "tone.pxt", "--seconds", "1"}, "-o tone.pxt: the file's name must end in .wav"},
      {{"render", "tone.pxt", "--in", "in.wav", "-o", "./in.wav"}, "-o ./in.wav is also an input of the command"},
      {{"render", "tone.dat", "-o", "x.wav", "--seconds", "1", "--plot", "tone.pxt"}, "--plot tone.pxt: the file's name"},
      {{"render", "tone.dat", "-o", "x.wav", "--seconds", "1", "--bank", "bank.fxb", "--save-bank", "bank.fxb"},
       "--save-bank bank.fxb is also an input"},
      {{"export", "plugins/Tone.so", "-o", "plugins", "--name", "Tone"}, "plugins/Tone.so is also an input"},
      {{"export", "plugins/Tone.dat", "-o", "plugins", "--name", "Tone"}, "plugins/Tone.dat is also an input"},
      {{"plot", "in.wav", "-o", "in.wav"}, "-o in.wav: the file's name must end in .png"},
      {{"panel", "tone.pxt", "-o", "tone.pxt"}, "-o tone.pxt: the file's name must end in .png"},
      {{"dump", "tone.dat", "-o", "tone.dat"}, "the text file's name must end in .pxt"},
  };
  for (const Case& c : cases) {
    // Labels any failure with the command and its last argument, which tells the cases apart.
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const PxResult r = RunPx(c.args, dir.path());
    // A refused command line exits with 2; the dump test below expects 1 when an existing file
    // blocks the write.
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(ReadBytes(dir.file(inputs[i])), before[i]) << inputs[i];
}

TEST(PxOutputs, DumpReplacesEditedTextOnlyWhenForced) {
  TempFolder dir;
  WriteText(dir.file("tone.pxt"), kTone);
  ASSERT_EQ(RunPx({"build", "tone.pxt", "-o", "tone.dat"}, dir.path()).exitCode, 0);
  ASSERT_EQ(RunPx({"dump", "tone.dat", "-o", "edited.pxt"}, dir.path()).exitCode, 0);
  const std::string dumped = ReadText(dir.file("edited.pxt"));
  // Dumping the same patch again changes nothing and is fine.
  EXPECT_EQ(RunPx({"dump", "tone.dat", "-o", "edited.pxt"}, dir.path()).exitCode, 0);
  // One added line is enough to make the file differ from what dump would write.
  WriteText(dir.file("edited.pxt"), dumped + "# my notes\n");
  const PxResult r = RunPx({"dump", "tone.dat", "-o", "edited.pxt"}, dir.path());
  // Without --force the edited text stays exactly as the user left it.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("edited.pxt exists and differs (use --force to replace it)"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(dir.file("edited.pxt")), dumped + "# my notes\n");
  // With --force the file goes back to the plain dump, and the added note is gone.
  EXPECT_EQ(RunPx({"dump", "tone.dat", "-o", "edited.pxt", "--force"}, dir.path()).exitCode, 0);
  EXPECT_EQ(ReadText(dir.file("edited.pxt")), dumped);
}
