// Walks the registry and names every built-in type whose runtime module is still a silent one. The list
// below is the whole expected set: the inert and obsolete types (silent by design) and the types whose
// processing this tree does not have yet. A type that becomes silent, or stops being silent, fails the
// test with its name, so the list is kept true as the module library grows.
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

// Silent by design: no function inside a plug-in, test modules that do nothing, obsolete types.
const std::set<std::string> kSilentByDesign = {
    "Sound In", "Sound Out", "Freq Response Test", "Thrasher", "Switch", "Switch2", "Button",
};

// Not built in this tree yet: the sample, wave, MIDI-file and hosted-module work.
const std::set<std::string> kNotBuiltYet = {
    "Soundfont Player", "Soundfont Oscillator", "Sample Player obsolete", "Audio In", "Audio Out", "MIDI Player",
    "MIDI Recorder", "VST Plugin", "Plugin",
};

// Never silent once built here: the MIDI utilities and the sequencers; the waveshapers, the analysis
// and display modules, the patch search and "Control Plugs".
const std::set<std::string> kBuiltHere = {
    "MIDI Filter",    "Controllers",    "KeyBoard",       "MIDI Monitor", "Trigger to MIDI",
    "Step Sequencer", "Drum Sequencer", "Drum Trigger",   "WaveShaper",   "WaveShaper2",
    "Scope",          "Freq Analyser",  "Volt Meter",     "LED Indicator", "Peak Meter",
    "Monitor",        "GenProg",        "GenProg Trigger", "Control Plugs",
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
    EXPECT_TRUE(kSilentByDesign.count(t) || kNotBuiltYet.count(t)) << "\"" << t << "\" is silent but not expected to be";
  for (const std::string& t : kSilentByDesign) EXPECT_TRUE(silent.count(t)) << "\"" << t << "\" should stay silent";
  for (const std::string& t : kNotBuiltYet)
    EXPECT_TRUE(silent.count(t)) << "\"" << t << "\" is built now: take it off the list of types not built yet";
  for (const std::string& t : kBuiltHere) {
    EXPECT_FALSE(silent.count(t)) << "\"" << t << "\" is silent";
    EXPECT_GE(reg.findIndexByName(t), 0) << t;
  }
}
