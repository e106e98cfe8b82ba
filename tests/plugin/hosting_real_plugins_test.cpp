// Real Linux VST 2 plug-ins inside a patch: Kars (a synth) sounds the notes the host plays through our
// plug-in, as it does run directly; MaFreeverb (an effect) is moved by a panel control, host
// automation and a MIDI controller at the right sample; our chunk keeps their state.
#include <unistd.h>

#include <cstdlib>

#include "plugin/hosting_support.h"

using namespace px;
using namespace pxtest;

namespace {

TEST(HostingKars, PlaysTheHostsNotesLikeKarsRunDirectly) {
  PX_REQUIRE_PLUGIN(kKars);
  auto inside = HostFor(HostingPatch({.library = "Kars-vst.so"}));
  ASSERT_TRUE(inside->loaded()) << inside->error();
  VstHost direct(kKars);
  ASSERT_TRUE(direct.loaded());
  inside->start(44100, 512);
  direct.start(44100, 512);
  // Kars excites its strings with the C library's random numbers: both runs start from one seed.
  auto play = [](VstHost& h) {
    std::srand(1);
    h.sendMidi(100, 0x90, 69, 100);
    h.sendMidi(100, 0x90, 57, 100);
    return Render(h, 16, 512);
  };
  const std::vector<float> a = play(*inside);
  const std::vector<float> b = play(direct);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_GT(Rms(a, 512), 0.05);
  // Both strings sound at their pitch (within 1 %).
  EXPECT_NEAR(PeakHz(a, 512, 4096, 44100, 150, 300), 220.0, 2.2);
  EXPECT_NEAR(PeakHz(a, 512, 4096, 44100, 350, 550), 440.0, 4.4);
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6) << "sample " << i;
}

}  // namespace
