// px build checks what the text reader cannot see on one statement: the mistakes a new user makes are
// errors (exit 1, nothing written) or warnings (the patch is written), each at the line that holds it; a
// feedback loop is found by the engine's own run order and named by its wires; render and export refuse
// what build refuses, also for patch files that were never text.
#include <gtest/gtest.h>

#include <filesystem>

#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "support/plugin_files.h"
#include "tools/px_run.h"

using namespace pxtest;

namespace {

// A patch that is right, with a place for one mistake in its container and one among its settings.
std::string patch(const std::string& inside, const std::string& settings = "id \"Chck\"\n") {
  return settings +
         "container top \"Top\" {\n"
         "  input MIDI\n"
         "  output Out\n"
         "  module keys \"Midi to CV\"\n"
         "  module osc \"Oscillator\"\n"
         "  module echo \"Delay\"\n"
         "  MIDI -> keys.MIDI In\n"
         "  keys.Pitch -> osc.Pitch\n"
         "  osc.Audio Out -> echo.Signal In\n"
         "  echo.Signal Out -> Out\n" +
         inside + "}\n";
}

// The text with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // Only the first match is replaced. A missing `from` fails the test and returns the text
  // unchanged.
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// `message` is a substring expected in stderr, and `name` labels the case in failure traces.
struct Case {
  const char* name;
  std::string text;
  const char* message;
};

// Each build runs inside a fresh temp folder, so messages begin "p.pxt:". The output file must
// exist exactly when the exit code is 0.
void expectBuild(const Case& c, int exitCode) {
  SCOPED_TRACE(c.name);
  TempFolder dir;
  WriteText(dir.file("p.pxt"), c.text);
  const PxResult r = RunPx({"build", "p.pxt", "-o", "p.dat"}, dir.path());
  EXPECT_EQ(r.exitCode, exitCode) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(std::filesystem::exists(dir.file("p.dat")), exitCode == 0);
}

}  // namespace

TEST(PxBuildChecks, MistakesAreErrorsAtTheirLine) {
  const Case cases[] = {
      {"MIDI to audio", patch("  MIDI -> osc.Pulse Width\n"),
       "p.pxt:12:3: a wire from MIDI to audio: \"MIDI\" gives MIDI, \"osc.Pulse Width\" takes audio"},
      {"audio to MIDI", patch("  module f \"MIDI Filter\"\n  osc.Audio Out -> f.MIDI In\n"),
       "p.pxt:13:3: a wire from audio to MIDI"},
      {"list value", replaced(patch(""), "module osc \"Oscillator\"", "module osc \"Oscillator\" { Waveform = 99 }"),
       "p.pxt:6:29: osc.Waveform = 99 is not one of its items: Sine=0, Saw=1"},
      {"no voices", patch("  Polyphony = 0\n"), "p.pxt:12:3: top.Polyphony = 0 is outside its range 1 to 200"},
      {"negative voices", patch("  Polyphony = -3\n"), "top.Polyphony = -3 is outside its range 1 to 200"},
      {"too many voices", patch("  Polyphony = 1000\n"), "top.Polyphony = 1000 is outside its range 1 to 200"},
      {"same wire twice", patch("  keys.Pitch -> osc.Pitch\n"),
       "p.pxt:12:3: the wire keys.Pitch -> osc.Pitch is made twice (first on line 9)"},
      {"long id", patch("", "id \"Chcks\"\n"), "p.pxt:1:1: the identifier must be exactly four characters: \"Chcks\" has 5"},
      {"second container", patch("") + "container more \"More\" {\n}\n",
       "p.pxt:13:1: a second container at the top level is never played: the plug-in plays only the first (top)"},
      {"empty patch", "", "the patch has no container: a plug-in plays the first container at the top level"},
      {"module alone", "id \"Chck\"\nmodule t \"1 KHz Tone\"\n", "the patch has no container"},
      {"note sources", patch("  module keys2 \"Midi to CV\"\n"),
       "the engine refuses the patch: Midi to CV : You have several 'MidiToCv'"},
      {"unclosed inner block", replaced(patch(""), "module echo \"Delay\"", "module echo \"Delay\" {\n    Feedback = 2"),
       "p.pxt:7:23: this '{' has no closing '}' (the '}' on line 13 is taken as its end, which leaves the '{' of "
       "line 2 open)"},
      {"wrong arrow", patch("  keys.Gate => echo.Feedback\n"), "p.pxt:12:13: '=>' is no wire arrow"},
  };
  // Every error case must exit 1 with no file written.
  for (const Case& c : cases) expectBuild(c, 1);
}

TEST(PxBuildChecks, DoubtfulValuesAreWarningsAndThePatchIsWritten) {
  const Case cases[] = {
      {"outside a range", replaced(patch(""), "module echo \"Delay\"", "module echo \"Delay\" { Feedback = 12 }"),
       "p.pxt:7:25: warning: echo.Feedback = 12 is outside 0 to 10 V, the range the plug is made for"},
      {"short id", patch("", "id \"Ch\"\n"),
       "p.pxt:1:1: warning: the identifier must be exactly four characters: \"Ch\" has 2 (a host sees it padded"},
      {"programs without Patch Select", patch("", "id \"Chck\"\nprograms 4\n"),
       "p.pxt:2:1: warning: programs 4: a host sees the patch memories as programs only when the plug-in's container "
       "holds a \"Patch Select\" module; without one it sees 1 program"},
      {"obsolete module", patch("  module old \"Switch\"\n"), "p.pxt:12:3: warning: old (\"Switch\") is obsolete"},
      {"no output", "id \"Chck\"\ncontainer top \"Top\" {\n  module t \"1 KHz Tone\"\n}\n",
       "p.pxt:2:1: warning: the plug-in's container top has no audio or MIDI output"},
      {"values of another kind", patch("  module s \"Switch (Many->1)\"\n  echo.Signal Out -> s.Choice\n"),
       "p.pxt:13:3: warning: a wire from audio to a list value"},
  };
  // Every warning case must exit 0 and write the patch.
  for (const Case& c : cases) expectBuild(c, 0);
}

// For the product "My Echo" the expected identifier is "MyEc".
TEST(PxBuildChecks, AMissingIdIsMadeFromTheProductNameAndSaid) {
  TempFolder dir;
  WriteText(dir.file("p.pxt"), patch("", "product \"My Echo\"\n"));
  const PxResult r = RunPx({"build", "p.pxt", "-o", "p.dat"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("p.pxt: warning: no id: the plug-in's identifier is \"MyEc\", made from the product name"),
            std::string::npos)
      << r.err;
  // `info` on the built file confirms that the generated id was stored, not only reported.
  EXPECT_NE(RunPx({"info", "p.dat"}, dir.path()).out.find("unique id:  'MyEc'"), std::string::npos);
  // An id written empty stays empty (a dumped patch builds back as it was), but is pointed out.
  WriteText(dir.file("e.pxt"), patch("", "id \"\"\n"));
  const PxResult e = RunPx({"build", "e.pxt", "-o", "e.dat"}, dir.path());
  EXPECT_EQ(e.exitCode, 0);
  EXPECT_NE(e.err.find("e.pxt:1:1: warning: id \"\": the plug-in's identifier is four blanks"), std::string::npos)
      << e.err;
}

// Each wire must appear on its own line indented four spaces, with its file position and container
// path (`top/fx` inside the inner one). Each is found separately, so the order of listing is not
// checked.
TEST(PxBuildChecks, FeedbackIsNamedByTheWiresOfTheLoop) {
  struct Loop {
    const char* name;
    std::string text;
    std::vector<std::string> wires;
  };
  const Loop loops[] = {
      {"onto itself", patch("  module v \"Voice Combiner\"\n  v.Out -> v.In\n"), {"p.pxt:13:3: top: v.Out -> v.In"}},
      {"through a Delay", patch("  echo.Signal Out -> osc.Phase Mod\n"),
       {"p.pxt:12:3: top: echo.Signal Out -> osc.Phase Mod", "p.pxt:10:3: top: osc.Audio Out -> echo.Signal In"}},
      {"across a container",
       patch("  container fx \"Fx\" {\n    input In\n    output Back\n    module inv \"Inverter\"\n"
             "    In -> inv.Signal in\n    inv.Signal Out -> Back\n  }\n  echo.Signal Out -> fx.In\n  fx.Back -> osc.Phase Mod\n"),
       {"p.pxt:19:3: top: echo.Signal Out -> fx.In", "p.pxt:16:5: top/fx: In -> inv.Signal in",
        "p.pxt:17:5: top/fx: inv.Signal Out -> Back", "p.pxt:20:3: top: fx.Back -> osc.Phase Mod",
        "p.pxt:10:3: top: osc.Audio Out -> echo.Signal In"}},
  };
  for (const Loop& l : loops) {
    SCOPED_TRACE(l.name);
    TempFolder dir;
    WriteText(dir.file("p.pxt"), l.text);
    const PxResult r = RunPx({"build", "p.pxt", "-o", "p.dat"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("a feedback loop: a signal comes back to a module it came from"), std::string::npos) << r.err;
    for (const std::string& w : l.wires) EXPECT_NE(r.err.find("\n    " + w), std::string::npos) << w << "\n" << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("p.dat")));
  }
}

// A patch file built without text has no lines, so its loop can only be named by container and
// module titles.
TEST(PxBuildChecks, RenderAndExportRefuseWhatTheEngineWouldRefuseAlsoInPatchFiles) {
  TempFolder dir;
  // A loop in a patch file made without text: named by the modules' titles.
  px::PatchBuilder b;
  px::CContainer* top = b.addContainer("Loop");
  px::CUG* a = b.add("Voice Combiner", top, "First");
  px::CUG* c = b.add("Voice Combiner", top, "Second");
  b.connect(a, "Out", c, "In");
  b.connect(c, "Out", a, "In");
  // Wiring Second's output to a spare plug of the container's io module gives the patch an output,
  // so the loop is what gets refused.
  b.connect(b.plug(c, "Out"), b.spare(top->ioModule()));
  b.settings().uniqueIdText = "Loop";
  WriteBytes(dir.file("loop.dat"), b.bytes());
  WriteText(dir.file("loop.pxt"), patch("  echo.Signal Out -> osc.Phase Mod\n"));
  // The same refusal is expected from the binary patch and from the text patch with a Delay loop.
  for (const std::string in : {"loop.dat", "loop.pxt"}) {
    SCOPED_TRACE(in);
    const PxResult r = RunPx({"render", in, "-o", "loop.wav", "--seconds", "0.1"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("a feedback loop"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("loop.wav")));
    const PxResult e = RunPx({"export", in, "-o", "plugins", "--name", "Loop"}, dir.path());
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("plugins/Loop.so")));
  }
  // Render is run again to check the title-based wire format: quoted container, then quoted module
  // titles, with no file position.
  const PxResult r = RunPx({"render", "loop.dat", "-o", "loop.wav", "--seconds", "0.1"}, dir.path());
  EXPECT_NE(r.err.find("\n    \"Loop\": \"Second\".Out -> \"First\".In\n"), std::string::npos) << r.err;
  // A patch kept for its records builds all the same when asked to.
  const PxResult kept = RunPx({"build", "loop.pxt", "-o", "kept.dat", "--allow-errors"}, dir.path());
  EXPECT_EQ(kept.exitCode, 0);
  EXPECT_NE(kept.err.find("1 error, written all the same (--allow-errors)"), std::string::npos) << kept.err;
  EXPECT_TRUE(std::filesystem::exists(dir.file("kept.dat")));
}
