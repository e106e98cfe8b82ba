// Hosts sort plug-ins by the category and interface version they report: an instrument patch is a
// synth, any other an effect, and both speak 2.4.
#include <gtest/gtest.h>

#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "support/host_patch.h"

using namespace px;

namespace {

std::vector<std::uint8_t> patchWithFlags(std::int32_t pluginFlags) {
  PatchBuilder b;
  b.settings().uniqueIdText = "PxCt";
  b.settings().pluginFlags = pluginFlags;
  b.addContainer("Top");
  return b.bytes();
}

TEST(HostCategory, InstrumentsAreSynthsAndTheRestEffects) {
  struct Case {
    std::int32_t pluginFlags;
    vst2::intptr category;
    bool synthFlag;
  };
  for (const Case& c : {Case{1, vst2::kPlugCategSynth, true}, Case{0, vst2::kPlugCategEffect, false},
                        Case{2, vst2::kPlugCategEffect, false}, Case{3, vst2::kPlugCategSynth, true}}) {
    auto h = pxtest::HostFor(patchWithFlags(c.pluginFlags));
    ASSERT_TRUE(h->loaded()) << c.pluginFlags;
    EXPECT_EQ(h->dispatch(vst2::effGetPlugCategory), c.category) << c.pluginFlags;
    EXPECT_EQ((h->effect()->flags & vst2::effFlagsIsSynth) != 0, c.synthFlag) << c.pluginFlags;
    EXPECT_EQ(h->dispatch(vst2::effGetVstVersion), 2400) << c.pluginFlags;
  }
}

}  // namespace
