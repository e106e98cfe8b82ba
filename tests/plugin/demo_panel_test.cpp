// The demo's panel played through the VST 2 interface, headless: its knobs are the host's automatable
// parameters with readable names and display texts, dragging a knob sends the host automation and changes
// the sound, host automation moves the knob (the same picture px panel draws), and values from another host
// thread are only painted by the editor's own idle turn.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include <filesystem>

#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/patch_builder.h"
#include "formats/bmp.h"
#include "editor_support.h"
#include "support/plugin_files.h"
#include "ui/platform/offscreen_window.h"
#include "ui/widgets/bmp_ctrl.h"
#include "ui/widgets/edit_box.h"

using namespace px;
using namespace pxtest;

namespace {

int indexOf(VstHost& h, const std::string& name) {
  for (int i = 0; i < h.effect()->numParams; ++i)
    if (h.stringOf(vst2::effGetParamName, i) == name) return i;
  return -1;
}

// Plays a held chord for a number of blocks and returns the output.
std::vector<float> play(VstHost& h, int blocks, bool noteOn) {
  if (noteOn) {
    h.sendMidi(0, 0x90, 57, 100);
    h.sendMidi(0, 0x90, 64, 100);
  }
  std::vector<float> out;
  for (int b = 0; b < blocks; ++b) {
    const auto o = h.process(256);
    out.insert(out.end(), o[0].begin(), o[0].end());
  }
  return out;
}

TEST(DemoPanel, KnobsAreTheHostsAutomatableParametersWithReadableNames) {
  auto host = inProcessHost(demoPatch());
  ASSERT_TRUE(host->loaded());
  const std::vector<std::string> knobs = {"Amp Attack", "Amp Decay", "Amp Release", "Amp Sustain", "Cutoff",
                                          "Echo Feedback", "Echo Mix", "Env Amount", "Filter Attack", "Filter Decay",
                                          "Filter Release", "Filter Sustain", "Resonance", "Wave"};
  for (std::size_t i = 0; i < knobs.size(); ++i) {
    EXPECT_EQ(host->stringOf(vst2::effGetParamName, static_cast<int>(i)), knobs[i]);
    EXPECT_EQ(host->dispatch(vst2::effCanBeAutomated, static_cast<int>(i)), 1) << knobs[i];
  }
  const int res = indexOf(*host, "Resonance"), wave = indexOf(*host, "Wave"), cutoff = indexOf(*host, "Cutoff");
  EXPECT_EQ(host->stringOf(vst2::effGetParamDisplay, res), "4.00");
  EXPECT_FLOAT_EQ(host->effect()->getParameter(host->effect(), res), 0.4f);
  EXPECT_EQ(host->stringOf(vst2::effGetParamDisplay, wave), "Saw");
  EXPECT_EQ(host->stringOf(vst2::effGetParamDisplay, cutoff), "0.000");
  host->effect()->setParameter(host->effect(), res, 0.75f);
  EXPECT_EQ(host->stringOf(vst2::effGetParamDisplay, res), "7.50");
  host->effect()->setParameter(host->effect(), wave, 0.0f);
  EXPECT_EQ(host->stringOf(vst2::effGetParamDisplay, wave), "Sine");
}

TEST(DemoPanel, DraggingAKnobAutomatesTheHostAndChangesTheSound) {
  auto dragged = inProcessHost(demoPatch()), untouched = inProcessHost(demoPatch());
  dragged->start(44100, 256);
  untouched->start(44100, 256);
  platform::OffscreenWindow win(editorOf(*dragged)->windowSize());
  ASSERT_TRUE(editorOf(*dragged)->openIn(&win));
  FaceProbe probe(*dragged);
  const int cutoff = indexOf(*dragged, "Cutoff");
  const platform::Point c = probe.centre("Cutoff", 1);
  ASSERT_GT(c.x, 0);
  // Straight up the knob's centre line: one step of 100 per pixel, 20 pixels: from 0 V to 2 V.
  win.mouseDown(c);
  for (int dy = 2; dy <= 20; dy += 2) win.mouseMove({c.x, c.y - dy});
  win.mouseUp({c.x, c.y - 20});
  ASSERT_FALSE(dragged->automated.empty());
  EXPECT_EQ(dragged->automated.back().first, cutoff);
  EXPECT_NEAR(dragged->automated.back().second, 0.7f, 1e-5);
  EXPECT_NEAR(dragged->effect()->getParameter(dragged->effect(), cutoff), 0.7f, 1e-5);
  // The readout below it followed at once.
  EXPECT_EQ(dynamic_cast<CMyEdit*>(probe.row("Cutoff", 2))->text(), "2.00");
  const auto a = play(*dragged, 40, true);
  const auto b = play(*untouched, 40, true);
  double difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference += std::fabs(a[i] - b[i]);
  EXPECT_GT(difference / a.size(), 1e-3) << "the opened filter sounds different";
  editorOf(*dragged)->close();
}

TEST(DemoPanel, HostAutomationMovesTheKnobAsPxPanelDrawsIt) {
  auto host = inProcessHost(demoPatch());
  host->start(44100, 256);
  platform::OffscreenWindow win(editorOf(*host)->windowSize());
  ASSERT_TRUE(editorOf(*host)->openIn(&win));
  FaceProbe probe(*host);
  auto* knob = dynamic_cast<CMyBmpCtrl*>(probe.row("Resonance", 1));
  ASSERT_NE(knob, nullptr);
  const int before = knob->position();
  const int res = indexOf(*host, "Resonance");
  host->effect()->setParameter(host->effect(), res, 1.0f);
  EXPECT_EQ(knob->position(), before) << "nothing moves before the engine has taken the value";
  host->process(256);  // the block applies it and asks for a refresh
  host->dispatch(vst2::effEditIdle);
  EXPECT_EQ(knob->position(), 63 * 40);  // the strip's last frame
  EXPECT_TRUE(host->automated.empty()) << "a value the host set is not reported back";
  // The same picture as the panel drawn headless (as px panel draws it) after the host set that value.
  auto other = inProcessHost(demoPatch());
  other->effect()->setParameter(other->effect(), res, 1.0f);
  std::string why;
  const platform::Image drawn = DrawPanel(editorOf(*other), &why);
  ASSERT_EQ(why, "");
  // Messages the engine queued at its start (a module still without processing) are put away first.
  while (win.messages().active()) win.keyDown(platform::kVkReturn, '\r');
  win.render();
  EXPECT_TRUE(SameImage(win.image(), drawn));
  editorOf(*host)->close();
}

TEST(DemoPanel, PxPanelDrawsWhatTheEditorShows) {
  TempFolder folder;
  const ToolRun run = runPx({"panel", std::string(PX_SOURCE_DIR) + "/examples/demo.pxt", "-o", folder.file("demo.png")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const platform::Image drawn = platform::Image::readPng(folder.file("demo.png"));
  auto host = inProcessHost(demoPatch());
  std::string why;
  const platform::Image shown = DrawPanel(editorOf(*host), &why);
  ASSERT_EQ(why, "");
  EXPECT_EQ(shown.width(), 720);
  EXPECT_EQ(shown.height(), 338);
  EXPECT_TRUE(SameImage(drawn, shown));
}

TEST(DemoPanel, ValuesSetOnAnotherHostThreadArePaintedByTheEditorsIdleTurn) {
  auto host = inProcessHost(demoPatch());  // not started: the document takes host values at once
  platform::OffscreenWindow win(editorOf(*host)->windowSize());
  ASSERT_TRUE(editorOf(*host)->openIn(&win));
  host->dispatch(vst2::effEditIdle);
  win.presented.clear();
  FaceProbe probe(*host);
  auto* knob = dynamic_cast<CMyBmpCtrl*>(probe.row("Echo Mix", 1));
  const int mix = indexOf(*host, "Echo Mix");
  std::thread other([&] { host->effect()->setParameter(host->effect(), mix, 0.9f); });
  other.join();
  EXPECT_EQ(knob->position(), (90 * 63 + 50) / 100 * 40);  // the state is recorded at once
  EXPECT_TRUE(win.presented.empty()) << "nothing was drawn on the host's other thread";
  host->dispatch(vst2::effEditIdle);
  EXPECT_FALSE(win.presented.empty());
  editorOf(*host)->close();
}

}  // namespace

namespace {

// A plug-in whose patch carries no skin draws with the default skin in its data folder, as the build ships
// it beside patchoria.so (and px panel shows the same).
TEST(ShippedSkin, APatchWithoutASkinDrawsWithTheOneBesideThePlugin) {
  PatchBuilder b;
  CContainer* top = b.addContainer("Plain");
  auto* s = DocCast<Ctl_Slider>(b.add("Slider", top, "Knob"));
  b.set(s, "Appearance", "3");
  s->panelRect = {20, 20, 80, 100};
  s->doubleValues.assign(128, 5.0);
  b.connect(b.plug(s, "Signal Out"), b.spare(top->ioModule()));
  b.settings().uniqueIdText = "Skn1";
  b.settings().editorWidth = 120;
  b.settings().editorHeight = 120;
  TempFolder folder;
  const std::string plugin = MakePlugin(folder, "Plain", b.bytes());
  std::filesystem::create_directories(folder.file("Plain/skins"));
  std::filesystem::copy(std::string(PX_SOURCE_DIR) + "/skins/default", folder.file("Plain/skins/default"));
  const ToolRun run = runPx({"panel", plugin, "-o", folder.file("p.png")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("Error Loading"), std::string::npos) << run.err;
  const platform::Image drawn = platform::Image::readPng(folder.file("p.png"));
  const auto tile = formats::readBmpFile(std::string(PX_SOURCE_DIR) + "/skins/default/background.bmp");
  ASSERT_TRUE(tile.ok());
  // Far from the knob the panel shows the background tile (tiled from the panel's corner).
  const std::uint32_t p = tile->pixel(110 % tile->width, 5 % tile->height);
  EXPECT_EQ(drawn.colourAt(110, 5), platform::Colour::rgb(p >> 24, (p >> 16) & 0xFF, (p >> 8) & 0xFF));
  // The knob's face is drawn: its readout shows the value.
  bool accent = false;
  for (int y = 20; y < 100 && !accent; ++y)
    for (int x = 20; x < 80 && !accent; ++x) accent = drawn.colourAt(x, y) == platform::Colour::rgb(64, 190, 200);
  EXPECT_TRUE(accent) << "no part of the knob's value ring";
}

}  // namespace
