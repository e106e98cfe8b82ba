// MIDI automation and MIDI program changes through the VST 2 interface: controllers from the host's
// MIDI move the sliders assigned to them at their samples (7-bit, 14-bit, RPN and NRPN), changes made
// on the panel, by the host and by patch changes go out as controller messages in order, and program
// changes received by "Patch Select" move the patch.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/plugs.h"
#include "engine/audio_master.h"
#include "support/host_patch.h"

using namespace px;
using namespace pxtest;

namespace {

constexpr int kBlock = 256;

// Output channels in slider order.
enum { kVolume, kMod, kLsb, kNrpn, kOther, kPlain9, kRpn, kHold, kUnassigned };

ControlsPatchSpec automationSpec() {
  ControlsPatchSpec layout;
  layout.sliders = {{"Volume", 0, 10, 7, 0, 0, 0},     {"Mod", 0, 10, 1, 0, 0, 0},      {"Lsb", 0, 10, 33, 0, 0, 0},
                  {"Nrpn", 0, 10, 99, 300, 0, 0},    {"Other", 0, 10, 99, 301, 0, 0}, {"Plain9", 0, 10, 9, 0, 0, 0},
                  {"Rpn", 0, 10, 101, 300, 0, 0},    {"Hold", 0, 10, 64, 0, 0, 0},    {"None", 0, 10, -1, 0, 0, 0}};
  layout.listEntry = false;
  layout.textEntry = false;
  return layout;
}

// A running instance; block() sends the queued MIDI and returns the outputs.
struct Rig {
  explicit Rig(const ControlsPatchSpec& layout = automationSpec()) : host(HostFor(ControlsPatch(layout))) {
    host->start(44100, kBlock);
    block();
  }
  std::vector<std::vector<float>> block() {
    host->midiOut.clear();
    return host->process(kBlock);
  }
  void cc(int delta, int controller, int value, int channel = 0) { host->sendMidi(delta, 0xB0 + channel, controller, value); }
  // Panel change of a slider's current value (the user turning it).
  void turn(const std::string& title, double volts) {
    std::lock_guard<std::recursive_mutex> g(Fx(*host)->documentMutex);
    for (CUG* m : Fx(*host)->topContainer->modules())
      if (auto* c = DocCast<CControl>(m); c && c->title == title) c->setDoubleValue(-1, volts);
  }
  void setPlug(const std::string& title, const std::string& plug, const std::string& value) {
    std::lock_guard<std::recursive_mutex> g(Fx(*host)->documentMutex);
    for (CUG* m : Fx(*host)->topContainer->modules())
      if (m->title == title) m->findPlug(plug)->setValueText(value);
  }
  // The host's MIDI output of the last block as {status, data1, data2, delta}.
  std::vector<std::array<int, 4>> sent() const {
    std::vector<std::array<int, 4>> out;
    for (const auto& e : host->midiOut)
      out.push_back({static_cast<unsigned char>(e.midiData[0]), static_cast<unsigned char>(e.midiData[1]),
                     static_cast<unsigned char>(e.midiData[2]), e.deltaFrames});
    return out;
  }
  std::unique_ptr<VstHost> host;
};

float level(int v14) { return static_cast<float>(v14) / 16256.f; }

}  // namespace

TEST(MidiAutomation, SevenBitAndFourteenBitControllers) {
  Rig r;
  r.cc(100, 7, 127);
  r.cc(120, 1, 64);
  auto out = r.block();
  EXPECT_FLOAT_EQ(out[kVolume][99], 0.f);
  EXPECT_GT(out[kVolume][100], 0.f);  // the glide starts at the message's sample
  EXPECT_EQ(out[kVolume][103], 1.f);  // 127 is exactly full scale
  EXPECT_FLOAT_EQ(out[kMod][119], 0.f);
  EXPECT_FLOAT_EQ(out[kMod][123], level(64 * 128));
  EXPECT_TRUE(r.sent().empty());  // received controllers are not echoed
  r.cc(10, 33, 64);               // LSB of controller 1
  r.cc(20, 7, 64);
  out = r.block();
  EXPECT_FLOAT_EQ(out[kMod][kBlock - 1], level(64 * 128 + 64));
  EXPECT_FLOAT_EQ(out[kVolume][kBlock - 1], 64.f / 127.f);
  EXPECT_FLOAT_EQ(out[kLsb][kBlock - 1], 0.f);  // controllers 32..63 only refine 0..31
  r.cc(0, 1, 64);                               // the LSB stays
  out = r.block();
  EXPECT_FLOAT_EQ(out[kMod][kBlock - 1], level(64 * 128 + 64));
  r.cc(0, 1, 127);
  r.cc(1, 33, 127);
  r.cc(2, 64, 127);
  out = r.block();
  EXPECT_EQ(out[kMod][kBlock - 1], 1.f);  // 16383 is limited to 16256
  EXPECT_EQ(out[kHold][kBlock - 1], 1.f);
  EXPECT_FLOAT_EQ(out[kUnassigned][kBlock - 1], 0.f);
}

TEST(MidiAutomation, ParameterNumbersSelectTheControlsOnNinetyNineAndOneHundredOne) {
  Rig r;
  r.cc(0, 9, 64);  // no number selected yet: only the plain controller 9 hears it
  auto out = r.block();
  EXPECT_FLOAT_EQ(out[kPlain9][kBlock - 1], level(64 * 128));
  EXPECT_FLOAT_EQ(out[kNrpn][kBlock - 1], 0.f);
  EXPECT_FLOAT_EQ(out[kRpn][kBlock - 1], 0.f);
  r.cc(0, 99, 2);
  r.cc(1, 98, 44);  // NRPN 300
  r.cc(2, 9, 100);
  r.cc(30, 41, 5);
  out = r.block();
  EXPECT_FLOAT_EQ(out[kNrpn][29], level(100 * 128));
  EXPECT_FLOAT_EQ(out[kNrpn][kBlock - 1], level(100 * 128 + 5));
  EXPECT_FLOAT_EQ(out[kPlain9][kBlock - 1], level(100 * 128 + 5));
  EXPECT_FLOAT_EQ(out[kOther][kBlock - 1], 0.f);
  EXPECT_FLOAT_EQ(out[kRpn][kBlock - 1], 0.f);
  r.cc(0, 101, 2);
  r.cc(1, 100, 44);  // RPN 300: the NRPN controls go deaf
  r.cc(2, 9, 50);
  out = r.block();
  EXPECT_FLOAT_EQ(out[kRpn][kBlock - 1], level(50 * 128 + 5));
  EXPECT_FLOAT_EQ(out[kNrpn][kBlock - 1], level(100 * 128 + 5));
}

TEST(MidiAutomation, ChangesGoOutAsControllersInOrder) {
  Rig r;
  r.turn("Volume", 5.0);  // x = 0.5: v = 8128
  r.block();
  EXPECT_EQ(r.sent(), (std::vector<std::array<int, 4>>{{0xB0, 7, 63, 0}, {0xB0, 39, 64, 0}}));
  r.turn("Volume", 10.0);
  r.block();
  EXPECT_EQ(r.sent(), (std::vector<std::array<int, 4>>{{0xB0, 7, 127, 0}, {0xB0, 39, 0, 0}}));
  r.turn("Nrpn", 10.0);
  r.block();
  EXPECT_EQ(r.sent(), (std::vector<std::array<int, 4>>{
                          {0xB0, 99, 2, 0}, {0xB0, 98, 44, 0}, {0xB0, 9, 127, 0}, {0xB0, 41, 0, 0}}));
  r.turn("Hold", 5.0);
  r.turn("None", 5.0);  // no controller: nothing
  r.block();
  EXPECT_EQ(r.sent(), (std::vector<std::array<int, 4>>{{0xB0, 64, 63, 0}}));
  // Host automation is reported the same way.
  Fx(*r.host)->setParameter(ParamIndex(*r.host, "Mod"), 0.25f);
  r.block();
  EXPECT_EQ(r.sent(), (std::vector<std::array<int, 4>>{{0xB0, 1, 31, 0}, {0xB0, 33, 96, 0}}));
}

TEST(MidiAutomation, PatchChangesSendEveryAssignedControl) {
  Rig r;
  r.setPlug("Plain9", "Ignore Program Change", "1");
  r.block();
  r.host->dispatch(vst2::effSetProgram, 0, 0);  // already there: nothing
  r.block();
  EXPECT_TRUE(r.sent().empty());
  r.host->dispatch(vst2::effSetProgram, 0, 1);
  r.block();
  std::vector<int> controllers;
  for (const auto& m : r.sent())
    if ((m[0] & 0xF0) == 0xB0) controllers.push_back(m[1]);
  // Every control on a controller except the one that ignores patch changes, in run order.
  std::sort(controllers.begin(), controllers.end());
  EXPECT_EQ(controllers, (std::vector<int>{1, 7, 9, 9, 9, 33, 33, 39, 41, 41, 41, 64, 98, 98, 99, 99, 100, 101}));
}

TEST(MidiAutomation, ChannelSelectionForReceivingAndSending) {
  ControlsPatchSpec layout = automationSpec();
  layout.automatorChannel = 2;  // the third channel
  Rig r(layout);
  r.cc(0, 7, 127, 0);
  auto out = r.block();
  EXPECT_FLOAT_EQ(out[kVolume][kBlock - 1], 0.f);
  r.cc(0, 7, 127, 2);
  out = r.block();
  EXPECT_EQ(out[kVolume][kBlock - 1], 1.f);
  r.turn("Hold", 10.0);
  r.block();
  EXPECT_EQ(r.sent(), (std::vector<std::array<int, 4>>{{0xB2, 64, 127, 0}}));

  layout.automatorChannel = -1;  // "All": every channel in, the first channel out
  Rig all(layout);
  all.cc(0, 7, 127, 9);
  out = all.block();
  EXPECT_EQ(out[kVolume][kBlock - 1], 1.f);
  all.turn("Hold", 10.0);
  all.block();
  EXPECT_EQ(all.sent(), (std::vector<std::array<int, 4>>{{0xB0, 64, 127, 0}}));
}

TEST(MidiAutomation, NothingWithoutTheSwitchOrTheAutomator) {
  for (const bool automator : {false, true}) {
    ControlsPatchSpec layout = automationSpec();
    layout.automator = automator;
    layout.automation = !automator;
    Rig r(layout);
    r.cc(0, 7, 127);
    auto out = r.block();
    EXPECT_FLOAT_EQ(out[kVolume][kBlock - 1], 0.f) << automator;
    r.turn("Volume", 5.0);
    out = r.block();
    EXPECT_FLOAT_EQ(out[kVolume][kBlock - 1], 0.5f) << automator;
    EXPECT_TRUE(r.sent().empty()) << automator;
  }
}

TEST(MidiAutomation, ReassignedControllerAnswersOnlyTheNewNumber) {
  Rig r;
  r.setPlug("Volume", "MIDI Controller ID", "10");
  r.block();
  r.cc(0, 7, 127);
  auto out = r.block();
  EXPECT_FLOAT_EQ(out[kVolume][kBlock - 1], 0.f);
  r.cc(0, 10, 127);
  out = r.block();
  EXPECT_EQ(out[kVolume][kBlock - 1], 1.f);
}

// A program change received by "Patch Select" moves the controls at the end of its sub-block, goes back
// out as a program change, and the host learns the new program at the idle turn.
TEST(MidiProgramChange, ReceivedProgramChangeSelectsTheMemory) {
  ControlsPatchSpec layout = automationSpec();
  layout.automator = false;
  layout.sliders[0].step = 0.5;  // "Volume" holds 0.5 V x memory
  Rig r(layout);
  r.host->sendMidi(10, 0xC0, 3, 0);
  auto out = r.block();
  const int sub = PxAudioMaster::ComputeSubBlockSize(kBlock);
  EXPECT_FLOAT_EQ(out[kVolume][static_cast<std::size_t>(sub - 1)], 0.f);
  EXPECT_FLOAT_EQ(out[kVolume][static_cast<std::size_t>(sub)], 0.15f);
  EXPECT_EQ(r.sent(), (std::vector<std::array<int, 4>>{{0xC0, 3, 0xFF, 10}}));
  r.host->dispatch(vst2::effIdle);
  EXPECT_EQ(r.host->dispatch(vst2::effGetProgram), 3);
  EXPECT_EQ(r.host->stringOf(vst2::effGetProgramName), "Sound 3");
  EXPECT_EQ(r.host->stringOf(vst2::effGetParamDisplay, ParamIndex(*r.host, "Volume")), "1.50");
  r.host->sendMidi(0, 0xC0, 3, 0);  // the current program: ignored
  r.host->sendMidi(5, 0xC1, 4, 0);  // another channel: ignored
  r.block();
  EXPECT_TRUE(r.sent().empty());
  // Out of the 16 programs the host knows, but a patch memory all the same.
  r.host->sendMidi(0, 0xC0, 40, 0);
  out = r.block();
  r.host->dispatch(vst2::effIdle);
  EXPECT_EQ(Fx(*r.host)->topContainer->currentProgram, 40);
  EXPECT_FLOAT_EQ(out[kVolume][kBlock - 1], 2.f);
}
