// "Soundfont Player": pitch by key, tuning and bend, the channel table (drums on channel 10, program
// changes, inactive channels), zones by velocity, loops, stereo pairs, the volume envelope, and the
// faults of damaged banks.
#include <gtest/gtest.h>

#include "modules/sound_files_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

constexpr uint16_t kLong = 1200;    // 1200 timecents: 2 s
constexpr uint16_t kOneSecond = 0;  // 0 timecents: 1 s
enum : uint16_t { kSineSample, kDrumSample, kHeldSample, kRomSample, kFlatSample, kLongSample };

// A bank of sine samples: bank 0 program 0 a looped sine (440 Hz at key 69, recorded at 44 kHz), program 1
// the same held in a loop until release, program 2 tuned up 11.5 semitones, program 3 a sample in ROM,
// program 4 a loop of zero length, program 5 a long one-shot rooted at key 0; bank 128 program 0 a short
// one-shot drum.
std::vector<uint8_t> SineBank() {
  SoundFontLayout s;
  s.samples.push_back(LoopedSine("Sine", 100, 4, 44000, 69));
  SfSampleLayout drum{"Drum", SinePoints(4410, 100), 44100, 60, 0, kSfMono, 0, 0, 0};
  s.samples.push_back(drum);
  SfSampleLayout held{"Held", SinePoints(1000, 100), 44100, 69, 0, kSfMono, 0, 100, 500};
  s.samples.push_back(held);
  SfSampleLayout rom{"Rom", SinePoints(100, 100), 44100, 69, 0, kSfRom | kSfMono, 0, 0, 0};
  s.samples.push_back(rom);
  SfSampleLayout flat{"Flat", SinePoints(2000, 100), 44100, 69, 0, kSfMono, 0, 50, 50};
  s.samples.push_back(flat);
  SfSampleLayout longOne{"Long", SinePoints(25600, 100), 44100, 0, 0, kSfMono, 0, 0, 0};
  s.samples.push_back(longOne);
  using namespace sfgen;
  AddPreset(s, "Sine", 0, 0, {{kSampleModes, kSfLoopContinuous}}, kSineSample);
  AddPreset(s, "Held", 0, 1, {{kSampleModes, kSfLoopUntilRelease}, {kReleaseVolEnv, kLong}}, kHeldSample);
  AddPreset(s, "Tuned", 0, 2,
            {{kSampleModes, kSfLoopContinuous}, {kCoarseTune, 12}, {kFineTune, static_cast<uint16_t>(-50)}},
            kSineSample);
  AddPreset(s, "Rom", 0, 3, {}, kRomSample);
  AddPreset(s, "Flat", 0, 4, {{kSampleModes, kSfLoopContinuous}}, kFlatSample);
  AddPreset(s, "Long", 0, 5, {}, kLongSample);
  AddPreset(s, "Drum", 128, 0, {}, kDrumSample);
  return BuildSoundFont(s);
}

// The last index of s[from..] whose magnitude exceeds `level` (-1: none).
long LastAbove(const std::vector<float>& s, float level, std::size_t from = 0) {
  long last = -1;
  for (std::size_t i = from; i < s.size(); ++i)
    if (std::fabs(s[i]) > level) last = static_cast<long>(i);
  return last;
}

}  // namespace

TEST(SoundfontPlayer, PitchFollowsKeyTuningAndBend) {
  struct Case {
    int program, key;
    double semitones;  // above key 69's 440 Hz
    bool bendUp;
  };
  const Case cases[] = {{0, 45, -24, false},
                        {0, 60, -9, false},
                        {0, 69, 0, false},
                        {0, 81, 12, false},
                        {0, 93, 24, false},
                        {2, 69, 11.5, false},
                        {0, 69, 2.0 * 8191 / 8192, true}};
  for (const Case& c : cases) {
    SoundFontRig r(SineBank());
    r.Channel(0, 0, c.program);
    if (c.bendUp) r.midi->Schedule(0, 0xE0, 0x7F, 0x7F);
    r.Note(10, c.key);
    r.e.start();
    r.e.run(44100);
    const double hz = ZeroCrossingHz(r.left->samples, 44100, 4410);
    const double want = 440.0 * std::pow(2.0, c.semitones / 12.0);
    EXPECT_NEAR(Cents(hz, want), 0.0, 0.05) << "program " << c.program << " key " << c.key;
    EXPECT_EQ(r.left->samples, r.right->samples);  // a mono sample goes to both outputs
  }
}

TEST(SoundfontPlayer, ChannelTenPlaysThePercussionBankAndOthersTheirProgram) {
  SoundFontRig r(SineBank());
  r.Note(0, 60, 127, 9);  // the drum: 4410 points, once
  r.e.start();
  r.e.run(22050);
  EXPECT_GT(Peak(r.left->samples, 0, 4000), 0.05f);
  EXPECT_LT(LastAbove(r.left->samples, 1e-6f), 4500);
  EXPECT_EQ(r.player->Channels().ch[9].bank, 128);

  SoundFontRig melodic(SineBank());
  melodic.Note(0, 60, 127, 0);  // the looped sine keeps sounding
  melodic.e.start();
  melodic.e.run(22050);
  EXPECT_GT(Peak(melodic.left->samples, 20000), 0.05f);
}

TEST(SoundfontPlayer, ProgramChangeBankSelectAndInactiveChannels) {
  SoundFontRig r(SineBank());
  r.link.wanted[3].active = false;
  r.midi->Schedule(0, 0xC1, 5, 0);    // channel 2: the long one-shot
  r.midi->Schedule(0, 0xB2, 0, 128);  // channel 3: bank 128 ...
  r.midi->Schedule(0, 0xC2, 0, 0);    // ... program 0, the drum
  r.Note(100, 0, 127, 1);
  r.Note(100, 60, 127, 2);
  r.Note(100, 69, 127, 3);  // inactive: nothing
  r.e.start();
  r.e.run(4410);
  EXPECT_EQ(r.player->Channels().ch[1].program, 5);
  EXPECT_EQ(r.player->Channels().ch[2].bank, 128);
  // The face is told what the player plays.
  EXPECT_EQ(r.link.played[1].program.load(), 5);
  EXPECT_EQ(r.link.played[2].bank.load(), 128);

  // The inactive channel alone makes no sound.
  SoundFontRig quiet(SineBank());
  quiet.link.wanted[3].active = false;
  quiet.Note(100, 69, 127, 3);
  quiet.e.start();
  quiet.e.run(4410);
  EXPECT_EQ(Peak(quiet.left->samples), 0.f);
}

TEST(SoundfontPlayer, VelocityChoosesTheZoneAndKeyRangesBoundIt) {
  struct Case {
    int key, velocity;
    bool loud, silent;
  };
  const Case cases[] = {{60, 30, false, false}, {60, 100, true, false}, {40, 100, false, true}};
  for (const Case& c : cases) {
    SoundFontRig r(BuildSoundFont(TestSoundFontLayout()));
    r.Channel(0, 0, 2);  // "Velocity": soft points around 100, loud ones around 20000, keys 48..72
    r.Note(0, c.key, c.velocity);
    r.e.start();
    r.e.run(2000);
    const float p = Peak(r.left->samples);
    if (c.silent) {
      EXPECT_EQ(p, 0.f);
    } else if (c.loud) {
      EXPECT_GT(p, 0.05f);
    } else {
      EXPECT_LT(p, 0.001f);
      EXPECT_GT(p, 0.f);
    }
  }
}

TEST(SoundfontPlayer, StereoPairPutsEachSampleOnItsOwnSide) {
  // The left sample's points are negative, the right one's positive. One preset names the pair by its
  // right sample, one by its left sample: both put left on the left.
  for (uint16_t named : {testbank::kRight, testbank::kLeft}) {
    SoundFontLayout s = TestSoundFontLayout();
    AddPreset(s, "Pair", 0, 10, {{sfgen::kSampleModes, kSfLoopContinuous}}, named);
    SoundFontRig r(BuildSoundFont(s));
    r.Channel(0, 0, 10);
    r.Note(0, 60);
    r.e.start();
    r.e.run(500);
    for (std::size_t i = 5; i < 500; ++i) {
      ASSERT_LT(r.left->samples[i], 0.f) << i;
      ASSERT_GT(r.right->samples[i], 0.f) << i;
    }
  }
}

TEST(SoundfontPlayer, LoopUntilReleaseLoopsWhileHeldAndPlaysOutAfter) {
  SoundFontRig r(SineBank());
  r.Channel(0, 0, 1);  // 1000 points, loop 100..500, release 2 s
  r.Note(0, 69);
  r.Off(20000, 69);
  r.e.start();
  r.e.run(40000);
  // Held: far longer than the sample; released: the 500 points after the loop and no more.
  EXPECT_GT(Peak(r.left->samples, 19000, 20000), 0.05f);
  const long last = LastAbove(r.left->samples, 1e-4f);
  EXPECT_GT(last, 20000);
  EXPECT_LT(last, 20000 + 1000);
  // The voice ends: its outputs stop and it sleeps; the sum stays at zero.
  EXPECT_EQ(Peak(r.left->samples, 21500), 0.f);
  EXPECT_EQ(r.player->GetPlug(1)->state, ST_STOP);
  EXPECT_TRUE(r.player->IsSleeping());
}

TEST(SoundfontPlayer, EnvelopeSegmentsLastTheirTimecents) {
  SoundFontLayout s;
  s.samples.push_back(LoopedSine("Sine", 100, 4, 44100, 69));
  AddPreset(
      s, "Slow", 0, 0,
      {{sfgen::kSampleModes, kSfLoopContinuous}, {sfgen::kAttackVolEnv, kOneSecond}, {sfgen::kReleaseVolEnv, kLong}},
      0);
  SoundFontRig r(BuildSoundFont(s));
  r.Note(0, 69);
  r.Off(88200, 69);
  r.e.start();
  r.e.run(88200 + 100000);
  const auto& x = r.left->samples;
  const float full = Peak(x, 60000, 88200);
  // Attack: a linear rise over 1 s; release: a linear fall over 2 s.
  EXPECT_NEAR(Peak(x, 22050 - 100, 22050 + 100) / full, 0.5, 0.01);
  EXPECT_NEAR(Peak(x, 88200 + 44100 - 100, 88200 + 44100 + 100) / full, 0.5, 0.01);
  const long last = LastAbove(x, 1e-5f);
  EXPECT_NEAR(static_cast<double>(last), 88200 + 88200, 300);
}

TEST(SoundfontPlayer, StrikingASoundingNoteAgainReleasesTheOldVoiceFast) {
  SoundFontLayout s;
  s.samples.push_back(LoopedSine("Sine", 100, 4, 44100, 69));
  AddPreset(s, "Sine", 0, 0, {{sfgen::kSampleModes, kSfLoopContinuous}, {sfgen::kReleaseVolEnv, kLong}}, 0);
  SoundFontRig r(BuildSoundFont(s), 2);
  r.Note(0, 69);
  r.Note(10000, 69);
  r.e.start();
  r.e.run(20000);
  // Two voices would add up to twice the level; the old one is gone within about 5 ms.
  const float one = Peak(r.left->samples, 5000, 10000);
  EXPECT_NEAR(Peak(r.left->samples, 10000 + 300, 20000), one, one * 0.02f);
}

TEST(SoundfontPlayer, RomSamplesAreSilentAndReported) {
  SoundFontRig r(SineBank());
  r.Channel(0, 0, 3);
  r.Note(0, 69);
  r.e.start();
  r.e.run(2000);
  EXPECT_EQ(Peak(r.left->samples), 0.f);
  EXPECT_EQ(r.link.romState.load(), 1);
  // The face can tell beforehand: the preset needs a sample it cannot play.
  EXPECT_TRUE(r.link.bank.Current()->FindPreset(0, 3)->needsRom);
  EXPECT_FALSE(r.link.bank.Current()->FindPreset(0, 0)->needsRom);
}

TEST(SoundfontPlayer, DamagedLoopsAndExtremePitchesStayBounded) {
  // A loop of zero length plays as none: the 2000 points once.
  SoundFontRig flat(SineBank());
  flat.Channel(0, 0, 4);
  flat.Note(0, 69);
  flat.e.start();
  flat.e.run(10000);
  EXPECT_NEAR(static_cast<double>(LastAbove(flat.left->samples, 1e-4f)), 2000, 10);

  // Key 97 on a sample rooted at 0 asks for 271 points a sample: the increment saturates at 255.99
  // (a wrapped 8-bit integer part would play 15 points a sample, 17 times longer).
  SoundFontRig fast(SineBank());
  fast.Channel(0, 0, 5);
  fast.Note(0, 97);
  fast.e.start();
  fast.e.run(4000);
  const long last = LastAbove(fast.left->samples, 0.f);
  EXPECT_GT(last, 90);
  EXPECT_LT(last, 110);
}

TEST(SoundfontPlayer, AReplacedBankStopsTheVoicesAndIsFreedAfterTheyLetGo) {
  SoundFontRig r(SineBank());
  r.Note(0, 69);
  r.e.start();
  r.e.run(4410);
  SoundBank* old = r.link.bank.Current();
  EXPECT_EQ(old->Users(), 1);  // the player holds it
  EXPECT_GT(Peak(r.left->samples, 4000), 0.05f);

  Publish(r.link, BuildSoundFont(TestSoundFontLayout()));
  r.link.bank.Collect();
  EXPECT_EQ(r.link.bank.Kept(), 2u);  // still in use: kept
  r.player->SendUiMessage(UIN_SOUNDFONT_REPLACED, 0);
  r.e.run(4410);
  EXPECT_EQ(old->Users(), 0);
  EXPECT_EQ(Peak(r.left->samples, 4410 + 200), 0.f);  // the old note stopped
  r.link.bank.Collect();
  EXPECT_EQ(r.link.bank.Kept(), 1u);  // freed on this side
  EXPECT_EQ(r.link.bank.Current()->Users(), 1);
  r.Note(r.e.master->clock, 60);
  r.e.run(2000);
  EXPECT_GT(Peak(r.left->samples, 4410 * 2), 0.f);  // the new bank plays
}

TEST(SoundfontPlayer, BankAndPatchInputsSetTheSelectedChannel) {
  SoundFontRig r(SineBank());
  r.link.selectedChannel = 4;
  r.e.start();
  r.e.run(200);
  EXPECT_EQ(r.player->Channels().ch[4].program, 0);
  r.e.set(r.player, "Patch", "5");
  r.e.set(r.player, "Bank", "128");
  r.e.run(200);
  EXPECT_EQ(r.player->Channels().ch[4].program, 5);
  EXPECT_EQ(r.player->Channels().ch[4].bank, 128);
  EXPECT_EQ(r.player->Channels().ch[0].program, 0);
}
