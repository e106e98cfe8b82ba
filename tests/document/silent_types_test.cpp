// Walks the registry and names every built-in type whose runtime module is a silent one: only the inert
// and obsolete types may be. A type that becomes silent, or stops being silent, fails the test with its
// name.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "document/patch_builder.h"
#include "document/registry.h"
#include "engine/ug_base.h"
#include "modules/silent_module.h"

using namespace px;

namespace {

// Silent by design: no function inside a plug-in, test modules that do nothing, obsolete types (kept
// so that old patches load). Every other built-in type makes sound or does its job.
const std::set<std::string> kSilentByDesign = {
    "Sound In", "Sound Out", "Freq Response Test", "Thrasher", "Switch", "Switch2", "Button", "Sample Player obsolete",
};

// Types that were silent once; a slip back would be easy to miss, so they are named.
const std::set<std::string> kBuilt = {
    "MIDI Filter",      "Controllers",       "KeyBoard",      "MIDI Monitor",  "Trigger to MIDI",
    "Step Sequencer",   "Drum Sequencer",    "Drum Trigger",  "WaveShaper",    "WaveShaper2",
    "Scope",            "Freq Analyser",     "Volt Meter",    "LED Indicator", "Peak Meter",
    "Monitor",          "GenProg",           "GenProg Trigger", "Control Plugs", "Soundfont Player",
    "Soundfont Oscillator", "Audio In",      "Audio Out",     "MIDI Player",   "MIDI Recorder",
    "VST Plugin",       "Plugin",
};

}  // namespace

TEST(SilentTypes, TheRegistryNamesOnlyTheExpectedSilentTypes) {
  PatchBuilder keepsTheRegistry;
  ModuleRegistry& reg = *ModuleRegistry::instance();
  std::set<std::string> silent;
  std::string named;
  for (int i = 0; i < reg.count(); ++i) {
    Module_Info& e = *reg.entry(i);
    std::unique_ptr<ug_base> rt(e.createRuntime());
    if (!rt || !dynamic_cast<SilentProcessing*>(rt.get())) continue;
    silent.insert(e.name);
    named += (named.empty() ? "" : ", ") + e.name + " (" + e.uniqueId() + ")";
  }
  std::cout << "[ silent   ] " << named << "\n";
  RecordProperty("silent", named);

  for (const std::string& t : silent)
    EXPECT_TRUE(kSilentByDesign.count(t)) << "\"" << t << "\" is silent but not expected to be";
  for (const std::string& t : kSilentByDesign) EXPECT_TRUE(silent.count(t)) << "\"" << t << "\" should stay silent";
  for (const std::string& t : kBuilt) {
    EXPECT_FALSE(silent.count(t)) << "\"" << t << "\" is silent";
    EXPECT_GE(reg.findIndexByName(t), 0) << t;
  }
}
