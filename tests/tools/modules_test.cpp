// px modules: every type by group with a line of description, one type's plugs with their help texts,
// types whose processing is not built said to be silent (as the module code itself declares it, so the list
// follows the modules as they are built), and docs/modules.md the same reference as px makes it now.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "document/registry.h"
#include "engine/ug_base.h"
#include "modules/silent_module.h"
#include "support/plugin_files.h"
#include "tools/px_run.h"

using namespace pxtest;

namespace {

// The line of the list that names a type.
std::string lineOf(const std::string& list, const std::string& type) {
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("  " + type + "  ", 0) == 0) return line;
  return {};
}

}  // namespace

TEST(PxModules, ListsEveryTypeByGroupAndSaysWhichAreSilent) {
  const PxResult r = RunPx({"modules"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\nFilters\n  "), std::string::npos) << r.out;
  EXPECT_NE(lineOf(r.out, "SV Filter").find("State-variable filter"), std::string::npos) << r.out;
  // Hidden types only with --all; every type has a group and a description of its own.
  EXPECT_EQ(lineOf(r.out, "Float Adder"), "");
  const PxResult all = RunPx({"modules", "--all"});
  ASSERT_EQ(all.exitCode, 0);
  EXPECT_NE(lineOf(all.out, "Float Adder"), "");
  EXPECT_EQ(all.out.find("\nOther\n"), std::string::npos) << "a type without a description in module_notes.cpp";

  // Silent exactly where the runtime class says so, hidden types included.
  px::ModuleRegistry registry("/tmp/px-modules-test.so");
  int obsolete = 0;
  for (int i = 0; i < registry.count(); ++i) {
    const px::Module_Info* e = registry.entry(i);
    std::unique_ptr<px::ug_base> m(e->createRuntime());
    const auto* s = m ? dynamic_cast<const px::SilentProcessing*>(m.get()) : nullptr;
    const std::string line = lineOf(all.out, e->name);
    ASSERT_NE(line, "") << e->name;
    const bool old = s && s->Obsolete();
    obsolete += old;
    EXPECT_EQ(line.find("[obsolete:") != std::string::npos, old) << line;
    EXPECT_EQ(line.find("[not built yet") != std::string::npos, s && !old && s->SilentReason()) << line;
  }
  EXPECT_NE(lineOf(all.out, "Sample Player obsolete").find("[obsolete:"), std::string::npos);
  EXPECT_NE(lineOf(all.out, "Thrasher").find("[does nothing inside a plug-in]"), std::string::npos);
  EXPECT_EQ(obsolete, 4) << "Switch, Switch2, Button and the old sample player";
}

TEST(PxModules, ShowsOneTypesPlugs) {
  const PxResult r = RunPx({"modules", "Oscillator"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Oscillator  (identifier BI0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Pitch  (in, audio, default 5 V, range 0 to 10 V, polyphony passes)\n"
                       "      1 Volt per Octave, 5V = Middle A"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  Waveform  (in, enum, default 1 (Saw), items Sine=0, Saw=1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Freq Scale  (setting, enum"), std::string::npos) << r.out;
  // Where polyphony stops, and a type whose container plays voices.
  EXPECT_NE(RunPx({"modules", "VCA"})
                .out.find("  Signal  (in, audio, default 0 V, polyphony does not pass)\n"
                          "      voices that reach the module only through inputs like this one are summed"),
            std::string::npos);
  EXPECT_NE(RunPx({"modules", "Midi to CV"}).out.find("A container holding it plays voices"), std::string::npos);
  // Names without regard to case; unknown ones get the nearest.
  EXPECT_EQ(RunPx({"modules", "sv filter"}).out, RunPx({"modules", "SV Filter"}).out);
  const PxResult bad = RunPx({"modules", "Oscilator"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("no module type \"Oscilator\" (nearest: \"Oscillator\""), std::string::npos) << bad.err;
}

TEST(PxModules, TheReferenceInDocsIsCurrent) {
  const PxResult r = RunPx({"modules", "--markdown"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\n### SV Filter\n"), std::string::npos);
  EXPECT_NE(r.out.find("| Pitch | in | audio | 5 V | 0 to 10 V | passes | 1 Volt per Octave, 5V = Middle A |"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.out == ReadText(std::string(PX_SOURCE_DIR) + "/docs/modules.md"))
      << "docs/modules.md is out of date: run build/px modules --markdown > docs/modules.md";
}
