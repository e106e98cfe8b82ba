// "Soundfont Oscillator": the gate starts the zone of the key the pitch names, the pitch input moves it
// at 1 V per octave, a one-shot ends in silence, a loop-until-release plays out after the gate falls,
// and "Bank" and "Patch" choose the program.
#include <gtest/gtest.h>

#include "modules/sound_files_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

// Bank 0: program 0 a looped sine (440 Hz at key 69), program 1 a 4410-point one-shot, program 2 a
// sine held in a loop until release; program 3 a looped sine an octave lower.
std::vector<uint8_t> OscillatorBank() {
  SoundFontLayout s;
  s.samples.push_back(LoopedSine("Sine", 100, 4, 44000, 69));
  s.samples.push_back({"Shot", SinePoints(4410, 100), 44100, 69, 0, kSfMono, 0, 0, 0});
  s.samples.push_back({"Held", SinePoints(1000, 100), 44100, 69, 0, kSfMono, 0, 100, 500});
  s.samples.push_back(LoopedSine("Low", 200, 4, 44000, 69));
  AddPreset(s, "Sine", 0, 0, {{sfgen::kSampleModes, kSfLoopContinuous}}, 0);
  AddPreset(s, "Shot", 0, 1, {}, 1);
  AddPreset(s, "Held", 0, 2, {{sfgen::kSampleModes, kSfLoopUntilRelease}}, 2);
  AddPreset(s, "Low", 0, 3, {{sfgen::kSampleModes, kSfLoopContinuous}}, 3);
  return BuildSoundFont(s);
}

struct OscRig {
  explicit OscRig(int program = 0) {
    Publish(link, OscillatorBank());
    link.wanted[0].bank = 0;
    link.wanted[0].program = static_cast<int16_t>(program);
    osc = e.add<ug_osc_sf>();
    e.setDefaults(osc);
    osc->BindSoundBankLink(&link);
    left = e.probe(osc, "Left (mono)");
    right = e.probe(osc, "Right");
  }
  SoundBankLink link;
  TestEngine e{44100, 96};
  ug_osc_sf* osc;
  ug_probe* left;
  ug_probe* right;
};

long LastAbove(const std::vector<float>& s, float level) {
  long last = -1;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::fabs(s[i]) > level) last = static_cast<long>(i);
  return last;
}

}  // namespace

TEST(SoundfontOscillator, PitchInputMovesTheSampleAtOneVoltPerOctave) {
  struct Case {
    const char* volts;
    double hz;
  };
  const Case cases[] = {{"5", 440.0}, {"6", 880.0}, {"4", 220.0}, {"5.25", 440.0 * std::pow(2.0, 0.25)}};
  for (const Case& c : cases) {
    OscRig r;
    r.e.set(r.osc, "Pitch", c.volts);
    r.e.set(r.osc, "Gate", "5");
    r.e.start();
    r.e.run(44100);
    EXPECT_NEAR(Cents(ZeroCrossingHz(r.left->samples, 44100, 1000), c.hz), 0.0, 0.05) << c.volts << " V";
    EXPECT_EQ(r.left->samples, r.right->samples);
  }
}

TEST(SoundfontOscillator, APitchChangeWhilePlayingRetunesWithoutRestarting) {
  OscRig r;
  r.e.set(r.osc, "Gate", "5");
  r.e.start();
  r.e.run(22050);
  r.e.set(r.osc, "Pitch", "6");
  r.e.run(22050);
  EXPECT_NEAR(Cents(ZeroCrossingHz(r.left->samples, 44100, 23000), 880.0), 0.0, 0.05);
}

TEST(SoundfontOscillator, AOneShotEndsInSilenceAndStops) {
  OscRig r(1);
  r.e.set(r.osc, "Gate", "5");
  r.e.start();
  r.e.run(10000);
  EXPECT_NEAR(static_cast<double>(LastAbove(r.left->samples, 1e-4f)), 4410, 20);
  EXPECT_EQ(r.osc->GetPlug(6)->state, ST_STOP);
  EXPECT_TRUE(r.osc->IsSleeping());
}

TEST(SoundfontOscillator, ALoopUntilReleasePlaysOutWhenTheGateFalls) {
  OscRig r(2);
  r.e.set(r.osc, "Gate", "5");
  r.e.start();
  r.e.run(20000);
  EXPECT_GT(Peak(r.left->samples, 19000, 20000), 0.05f);  // looping far past the 1000 points
  r.e.set(r.osc, "Gate", "0");
  r.e.run(5000);
  const long last = LastAbove(r.left->samples, 1e-4f);
  EXPECT_GT(last, 20000);
  EXPECT_LT(last, 20000 + 1000);
}

TEST(SoundfontOscillator, PatchInputChoosesTheProgramAndRestartsTheNote) {
  OscRig r;
  r.e.set(r.osc, "Gate", "5");
  r.e.start();
  r.e.run(22050);
  r.e.set(r.osc, "Patch", "3");
  r.e.run(22050);
  EXPECT_NEAR(Cents(ZeroCrossingHz(r.left->samples, 44100, 23000), 220.0), 0.0, 0.05);
}

TEST(SoundfontOscillator, NoBankOrNoZoneIsSilence) {
  OscRig r;
  r.link.bank.Publish(nullptr);
  r.e.set(r.osc, "Gate", "5");
  r.e.start();
  r.e.run(2000);
  EXPECT_EQ(Peak(r.left->samples), 0.f);
}
