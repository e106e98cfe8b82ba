// Mistakes on the command line and in text patches: each gets a clear message (file, line and column for
// text), a non-zero exit, and no output file.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/plugin_files.h"
#include "tools/px_run.h"

using namespace pxtest;

namespace {

const char* kHead = "container top \"Top\" {\n  output Out\n  module tone \"1 KHz Tone\"\n";

}  // namespace

// Each case writes one malformed text patch and expects exit 1, its message somewhere in standard
// error, and no output file. Messages are matched with find, so a case may give only a prefix, as
// the cases that stop inside "(nearest: ..." do.
TEST(PxErrors, BadTextPatchesNameTheFileLineColumnAndWhatWasExpected) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // Held as a std::string so that head + "..." concatenates; kHead alone is a const char*.
  const std::string head = kHead;
  // Columns are 1-based and point at the offending token: in `module osc "Oscilator"` the text
  // "module osc " is 11 characters, so the quoted type begins at column 12.
  const Case cases[] = {
      {"unknown type", "module osc \"Oscilator\"\n",
       "bad.pxt:1:12: unknown module type \"Oscilator\" (nearest: \"Oscillator\""},
      {"unknown type after others",
       "module a \"VCA\"\ncontainer box \"Box\" {\n  module b \"VCA\"\n}\nmodule c \"Oscilator\"\n",
       "bad.pxt:5:10: unknown module type \"Oscilator\""},
      {"unknown plug", head + "  tone.Signal Ou -> Out\n}\n",
       "bad.pxt:4:3: unknown plug \"Signal Ou\" on \"tone\" (nearest: \"Signal Out\")"},
      {"output to output", head + "  module t2 \"1 KHz Tone\"\n  tone.Signal Out -> t2.Signal Out\n}\n",
       "bad.pxt:5:3: an output wired to an output: \"t2.Signal Out\" is an output"},
      {"backwards", "module vca \"VCA\"\nmodule t \"1 KHz Tone\"\nvca.Signal -> t.Signal Out\n",
       "bad.pxt:3:1: this wire runs backwards"},
      {"other container", head + "}\nmodule vca \"VCA\"\ntone.Signal Out -> vca.Signal\n",
       "bad.pxt:6:1: a wire joins plugs inside one container: \"tone\" is in \"Top\""},
      {"path in a wire", head + "}\nmodule vca \"VCA\"\ntop/tone.Signal Out -> vca.Signal\n",
       "bad.pxt:6:1: a wire joins plugs inside one container"},
      {"bad rect", "module vca \"VCA\" {\n  rect 0 0 2x0 10\n}\n",
       "bad.pxt:2:12: bad number \"2x0\": expected the right edge"},
      {"bad plug number", "module vca \"VCA\" {\n  Volume = loud\n}\n",
       "bad.pxt:2:12: bad number \"loud\" for the audio plug \"Volume\""},
      {"duplicate id", "module a \"VCA\"\nmodule a \"VCA\"\n", "bad.pxt:2:8: duplicate name \"a\""},
      {"reserved id", "module io \"VCA\"\n", "bad.pxt:1:8: \"io\" is reserved"},
      {"unknown statement", "modul vca \"VCA\"\n", "bad.pxt:1:1: unknown statement \"modul\" (nearest: \"module\""},
      {"unclosed brace", "module vca \"VCA\" {\n  rect 1 2 3 4\n", "bad.pxt:1:18: this '{' has no closing '}'"},
      {"unclosed text", "id \"abc\n", "bad.pxt:1:4: this text has no closing '\"'"},
      {"bad escape", "id \"a\\qb\"\n", "bad.pxt:1:6: unknown escape \\q"},
      {"not Windows-1252", "vendor \"\xE2\x86\x92\"\n",
       "bad.pxt:1:8: the character \"\xE2\x86\x92\" cannot be stored in a patch"},
      {"ambiguous plug", "module g \"AND Gate\" {\n  plug Input\n}\nmodule t \"1 KHz Tone\"\nt.Signal Out -> g.Input\n",
       "bad.pxt:5:17: \"g\" has 2 plugs named \"Input\": write \"Input#1\" to \"#2\""},
      {"not auto-duplicating", "module vca \"VCA\" {\n  plug Signal\n}\n",
       "bad.pxt:2:8: \"Signal\" is not an auto-duplicating plug"},
      {"missing file", "file \"kick.wav\"\n", "bad.pxt:1:6: cannot read the embedded file"},
      {"no io", "module t \"1 KHz Tone\"\nt.Signal Out -> Out\n", "bad.pxt:2:17: \"Out\" names no module"},
  };
  // A fresh folder per case, so a bad.dat left by one case cannot decide another's last check.
  for (const Case& c : cases) {
    TempFolder dir;
    WriteText(dir.file("bad.pxt"), c.text);
    // The patch and output are named relatively and the command runs with dir as its folder, which
    // is why messages begin with plain "bad.pxt:".
    const PxResult r = RunPx({"build", "bad.pxt", "-o", "bad.dat"}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.dat"))) << c.name;
  }
}

// In this table mistakes in the arguments exit 2, while a patch, MIDI file or plug-in that is
// missing, unreadable or damaged exits 1.
TEST(PxErrors, BadCommandLinesAndFilesExitNonZeroWithAMessage) {
  TempFolder dir;
  // tone.pxt is a complete patch (the head, one wire from the tone to Out, the closing brace), so
  // each case fails because of its arguments or the junk files, not this patch.
  WriteText(dir.file("tone.pxt"), std::string(kHead) + "  tone.Signal Out -> Out\n}\n");
  WriteText(dir.file("junk.mid"), "not a midi file");
  WriteBytes(dir.file("junk.dat"), {100, 0, 0, 0, 0xFF, 0xFF, 0xFF});  // a version, then a cut-off file list
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // Without --seconds a render needs something else to set its length: "no length" has nothing,
  // while "missing midi" and "bad midi" leave it to the MIDI file and fail reading it instead.
  const Case cases[] = {
      {"no command", {}, 2, "usage: px <command>"},
      {"unknown command", {"paint"}, 2, "px: unknown command \"paint\""},
      {"unknown option",
       {"render", "tone.pxt", "-o", "o.wav", "--rat", "48000"},
       2,
       "unknown option --rat for px render (nearest: \"--rate\""},
      {"bad number", {"render", "tone.pxt", "-o", "o.wav", "--seconds", "two"}, 2, "bad number for --seconds: \"two\""},
      {"bad block",
       {"render", "tone.pxt", "-o", "o.wav", "--seconds", "1", "--block", "0"},
       2,
       "bad number for --block"},
      {"bad format",
       {"render", "tone.pxt", "-o", "o.wav", "--seconds", "1", "--format", "mp3"},
       2,
       "--format is f32, s16 or s24"},
      {"no length", {"render", "tone.pxt", "-o", "o.wav"}, 2, "nothing sets the length: give --seconds"},
      {"bad tail", {"render", "tone.pxt", "-o", "o.wav", "--tail", "long"}, 2, "--tail takes seconds (0 to 3600) or auto"},
      {"auto tail and seconds",
       {"render", "tone.pxt", "-o", "o.wav", "--tail", "auto", "--seconds", "1"},
       2,
       "--tail auto and --seconds exclude each other"},
      {"missing output", {"render", "tone.pxt", "--seconds", "1"}, 2, "-o OUT.wav is missing"},
      {"missing patch", {"render", "none.pxt", "-o", "o.wav", "--seconds", "1"}, 1, "no such file: none.pxt"},
      {"missing midi",
       {"render", "tone.pxt", "-o", "o.wav", "--midi", "none.mid"},
       1,
       "cannot read the MIDI file none.mid"},
      {"bad midi",
       {"render", "tone.pxt", "-o", "o.wav", "--midi", "junk.mid"},
       1,
       "cannot read the MIDI file junk.mid"},
      {"bad set",
       {"render", "tone.pxt", "-o", "o.wav", "--seconds", "1", "--set", "Cutoff"},
       2,
       "--set takes NAME=VALUE"},
      {"no program",
       {"render", "tone.pxt", "-o", "o.wav", "--seconds", "1", "--program", "3"},
       2,
       "the plug-in has 1 program(s)"},
      {"damaged patch", {"dump", "junk.dat"}, 1, "the patch data is damaged"},
      {"build needs -o", {"build", "tone.pxt"}, 2, "-o PATCH.dat is missing"},
      {"build wants text", {"build", "junk.dat", "-o", "x.dat"}, 2, "junk.dat is not a text patch (.pxt)"},
      {"export needs a name", {"export", "tone.pxt", "-o", "plugins"}, 2, "--name NAME is missing"},
      {"export name with a folder",
       {"export", "tone.pxt", "-o", "plugins", "--name", "a/b"},
       2,
       "--name must be a plain file name"},
      {"info of nothing", {"info", "none.so"}, 1, "no such file: none.so"},
  };
  // All cases share one folder; only o.wav is checked afterwards because it is the output every
  // render case names.
  for (const Case& c : cases) {
    const PxResult r = RunPx(c.args, dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.wav"))) << c.name;
  }
  // A parameter the effect does not have: named with the nearest ones, or the effect has none at all.
  const PxResult r = RunPx({"render", "tone.pxt", "-o", "o.wav", "--seconds", "1", "--set", "Cutoff=0.5"}, dir.path());
  // Either message passes: the effect may report no host parameters at all, or report some that do
  // not include Cutoff. Unlike "bad set", NAME=VALUE is well formed here, so this is not the exit
  // 2 of a usage error.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.find("--set Cutoff: the effect reports no host parameters") != std::string::npos ||
              r.err.find("--set: the effect has no parameter \"Cutoff\"") != std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("o.wav")));
}

TEST(PxErrors, CommentsQuotesAndOccurrencesReadAsDocumented) {
  // The same patch written tersely and with every allowed spelling builds to the same bytes.
  TempFolder dir;
  // The terse spelling: ';' between statements, a whole container on one line, unquoted names, a
  // container without a second name and the occurrence suffix #1 on a plug.
  WriteText(dir.file("a.pxt"), "id \"Gate\"; container c { output Out\nmodule g \"AND Gate\" { plug Input }\n"
                              "module t \"1 KHz Tone\"\nt.Signal Out -> g.Input#1; g.Output -> Out }\n");
  // The long spelling: '#' comments on their own line and after code, quoted names and plugs, and
  // "Note#1" inside a comment showing that '#' within a token does not open one.
  WriteText(dir.file("b.pxt"),
            "# comment line\nid Gate\ncontainer c \"Container\" {\n  output \"Out\"\n  module g \"AND Gate\" {   # a gate\n"
            "    plug \"Input\"\n  }\n  module t \"1 KHz Tone\" \"1 KHz Tone\"\n"
            "  t.\"Signal Out\" -> g.\"Input\"#1  # Note#1 is no comment start\n  g.Output -> Out\n}\n");
  // a.dat is built first; b's result is kept so a failure shows its standard error.
  ASSERT_EQ(RunPx({"build", "a.pxt", "-o", "a.dat"}, dir.path()).exitCode, 0);
  const PxResult r = RunPx({"build", "b.pxt", "-o", "b.dat"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Equal bytes mean none of the spelling differences (separators, quotes, comments, layout)
  // reaches the built patch.
  EXPECT_EQ(ReadBytes(dir.file("a.dat")), ReadBytes(dir.file("b.dat")));
}

// The wrong kind of file is recognised by its content, not its name: take.dat has the patch
// extension but WAV bytes, and notes.txt holds valid patch text that is refused because it does
// not end in .pxt.
TEST(PxErrors, FilesThatAreNoPatchesAreNamedForWhatTheyAre) {
  TempFolder dir;
  WriteBytes(dir.file("song.mid"), MakeMidiFile(96, {{0, 500000}}, {{0, 48, 60, 100}}, 96));
  // Only a RIFF header with the WAVE tag and no chunks after it, which is all the content check
  // needs.
  WriteBytes(dir.file("take.dat"), {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
  WriteText(dir.file("notes.txt"), "# a patch written by hand\ncontainer x \"X\" {\n}\n");
  const std::pair<const char*, const char*> cases[] = {
      {"song.mid", "song.mid is not a patch file: it looks like a MIDI file"},
      {"take.dat", "take.dat is not a patch file: it looks like a WAV file"},
      {"notes.txt", "notes.txt is not a patch file: it looks like a text file (a readable patch must end in .pxt)"},
  };
  // info and dump must both refuse each file with the same message and exit 1.
  for (const auto& [file, message] : cases) {
    for (const char* command : {"info", "dump"}) {
      SCOPED_TRACE(std::string(command) + " " + file);
      const PxResult r = RunPx({command, file}, dir.path());
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
  }
}
