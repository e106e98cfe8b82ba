// The demo's panel in a real window on an X display (Xvfb when DISPLAY is unset), played as a user plays it
// inside a host: xdotool drags a knob, types into a readout, chooses from a list and from context menus;
// the host automates; the editor opens and closes many times while the host automates from other threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/patch_builder.h"
#include "editor_support.h"
#include "support/plugin_files.h"
#include "support/x11_display.h"
#include "ui/platform/window.h"
#include "ui/widgets/bmp_ctrl.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/edit_box.h"

// Last: Xlib's macros would otherwise break the headers above.
#include <X11/Xlib.h>

using namespace px;
using namespace pxtest;
using px::testing::HostWindow;

namespace {

// The demo panel in a host window, with helpers that build the text of xdotool commands so that
// several steps can run in one call.
class DemoWindow : public HostWindowTest {
 protected:
  DemoWindow() : HostWindowTest(760, 380) {}

  // Opens the editor in the host's window; messages the engine queued at its start are put away.
  ::Window open(VstHost& host) {
    const ::Window panel = HostWindowTest::open(host);
    platform::TopWindow* win = editorOf(host)->window();
    // While a message is shown, Return is pressed on the panel, so the messages queued at start
    // are dismissed one by one. The loop stops once none is active and no damage is pending, so
    // later grabs and clicks see a settled panel.
    idleUntil(host, [&] {
      if (win->messages().active()) px::testing::runXdotool("key --window " + std::to_string(panel) + " Return");
      return !win->messages().active() && win->damage().empty();
    });
    return panel;
  }

  // Pointer move relative to window w: at(panel, {10, 20}) gives "mousemove --window <id> 10 20".
  // More commands are appended after it.
  static std::string at(::Window w, platform::Point p) {
    return "mousemove --window " + std::to_string(w) + " " + std::to_string(p.x) + " " + std::to_string(p.y);
  }
  // Pointer move in screen coordinates, used below for menu item rectangles from itemRect.
  static std::string atScreen(platform::Point p) {
    return "mousemove " + std::to_string(p.x) + " " + std::to_string(p.y);
  }
};

// Linear search over the parameter names; the first match wins, and -1 means no parameter has that
// name.
int indexOf(VstHost& h, const std::string& name) {
  for (int i = 0; i < h.effect()->numParams; ++i)
    if (h.stringOf(vst2::effGetParamName, i) == name) return i;
  return -1;
}

// Two note-ons (57 and 64, velocity 100, status 0x90) and no note-off, then blocks of 256 frames
// with only output channel 0 kept. 40 blocks give 10240 samples.
std::vector<float> play(VstHost& h, int blocks) {
  h.sendMidi(0, 0x90, 57, 100);
  h.sendMidi(0, 0x90, 64, 100);
  std::vector<float> out;
  for (int b = 0; b < blocks; ++b) {
    const auto o = h.process(256);
    out.insert(out.end(), o[0].begin(), o[0].end());
  }
  return out;
}

TEST_F(DemoWindow, DraggingAKnobSendsAutomationAndChangesTheSound) {
  // untouched comes from the same patch and gets the same notes but no drag, so it is the
  // reference sound.
  auto host = inProcessHost(demoPatch()), untouched = inProcessHost(demoPatch());
  host->start(44100, 256);
  untouched->start(44100, 256);
  const ::Window panel = open(*host);
  ASSERT_NE(panel, 0u);
  FaceProbe probe(*host);
  const platform::Point c = probe.centre("Cutoff", 1);
  const int cutoff = indexOf(*host, "Cutoff");
  std::string drag = at(panel, c) + " mousedown 1";
  // Press at the knob centre, then five moves up (4, 8, 12, 16 and 20 pixels) 20 ms apart, then
  // release.
  for (int dy = 4; dy <= 20; dy += 4) drag += " sleep 0.02 " + at(panel, {c.x, c.y - dy});
  drag += " sleep 0.02 mouseup 1";
  ASSERT_TRUE(px::testing::runXdotool(drag));
  // The test expects this drag to leave Cutoff at 0.7. On timeout the message prints the knob's
  // place, its own value and how many automations arrived.
  ASSERT_TRUE(idleUntil(*host, [&] {
    return !host->automated.empty() && std::fabs(host->automated.back().second - 0.7f) < 1e-5;
  })) << "knob at " << c.x << "," << c.y << "; value "
      << dynamic_cast<CMyBmpCtrl*>(probe.row("Cutoff", 1))->value() << "; " << host->automated.size() << " automations";
  EXPECT_EQ(host->automated.back().first, cutoff);
  // Both hosts were started at 44100 Hz with 256-frame blocks. A mean absolute difference per
  // sample above 1e-3 shows the new cutoff reached the audio.
  const auto a = play(*host, 40), b = play(*untouched, 40);
  double difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference += std::fabs(a[i] - b[i]);
  EXPECT_GT(difference / a.size(), 1e-3);
  host->dispatch(vst2::effEditClose);
}

TEST_F(DemoWindow, HostAutomationMovesTheKnobOnTheScreen) {
  auto host = inProcessHost(demoPatch());
  host->start(44100, 256);
  const ::Window panel = open(*host);
  const platform::Size size = editorOf(*host)->windowSize();
  // What the panel looks like with that value, drawn headless by another instance (as px panel draws it).
  auto other = inProcessHost(demoPatch());
  other->effect()->setParameter(other->effect(), indexOf(*other, "Resonance"), 1.0f);
  std::string why;
  const platform::Image expected = DrawPanel(editorOf(*other), &why);
  ASSERT_EQ(why, "");
  // Before the automation the screen must differ from the target, or the later match would prove
  // nothing.
  EXPECT_FALSE(SameImage(hostWin->grab(panel, size), expected));
  host->effect()->setParameter(host->effect(), indexOf(*host, "Resonance"), 1.0f);
  // One block is processed after the parameter is set; the idle loop then waits until the grabbed
  // window matches the headless drawing.
  host->process(256);
  EXPECT_TRUE(idleUntil(*host, [&] { return SameImage(hostWin->grab(panel, size), expected); }))
      << SameImage(hostWin->grab(panel, size), expected).message();
  // Saved in the test's temporary folder so the automated panel can be looked at.
  hostWin->grab(panel, size).writePng(::testing::TempDir() + "demo_window_automated.png");
  host->dispatch(vst2::effEditClose);
}

TEST_F(DemoWindow, TypingIntoAReadoutChangesThePatch) {
  auto host = inProcessHost(demoPatch());
  host->start(44100, 256);
  const ::Window panel = open(*host);
  FaceProbe probe(*host);
  const int res = indexOf(*host, "Resonance");
  // A click on row 2 (the readout) gives it focus, ctrl+a selects its text, and 7.5 replaces it.
  // Return is sent as a separate call.
  ASSERT_TRUE(px::testing::runXdotool(at(panel, probe.centre("Resonance", 2)) + " click 1 key --window " +
                                      std::to_string(panel) + " ctrl+a type --window " + std::to_string(panel) +
                                      " 7.5"));
  ASSERT_TRUE(px::testing::runXdotool("key --window " + std::to_string(panel) + " Return"));
  // The typed 7.5 becomes the parameter value 0.75, shown as "7.50".
  EXPECT_TRUE(idleUntil(*host, [&] { return std::fabs(host->effect()->getParameter(host->effect(), res) - 0.75f) < 1e-6; }));
  ASSERT_FALSE(host->automated.empty());
  EXPECT_EQ(host->automated.back().first, res);
  EXPECT_EQ(host->stringOf(vst2::effGetParamDisplay, res), "7.50");
  // Integer arithmetic: (75 × 63 + 50) / 100 = 4775 / 100 = 47, which is 0.75 × 63 rounded, and 47
  // × 40 = 1880.
  EXPECT_EQ(dynamic_cast<CMyBmpCtrl*>(probe.row("Resonance", 1))->position(), (75 * 63 + 50) / 100 * 40);
  host->dispatch(vst2::effEditClose);
}

TEST_F(DemoWindow, ContextMenusOpenTheAboutBoxAndEditAReadout) {
  auto host = inProcessHost(demoPatch());
  host->start(44100, 256);
  const ::Window panel = open(*host);
  platform::TopWindow* win = editorOf(*host)->window();
  // The panel's own menu: "About...".
  ASSERT_TRUE(px::testing::runXdotool(at(panel, {700, 330}) + " click 3"));
  ASSERT_TRUE(idleUntil(*host, [&] { return win->menuOpen(); }));
  const platform::Rect about = win->menu()->itemRect(0, 0);
  ASSERT_TRUE(px::testing::runXdotool(atScreen({(about.left + about.right) / 2, (about.top + about.bottom) / 2}) +
                                      " click 1"));
  // The About text arrives as a shown message, and Return dismisses it.
  EXPECT_TRUE(idleUntil(*host, [&] { return win->messages().active(); }));
  EXPECT_NE(win->messages().current().find("Two oscillators"), std::string::npos);
  ASSERT_TRUE(px::testing::runXdotool("key --window " + std::to_string(panel) + " Return"));
  ASSERT_TRUE(idleUntil(*host, [&] { return !win->messages().active(); }));
  // A readout's menu: cut its text, paste it back.
  FaceProbe probe(*host);
  auto* readout = dynamic_cast<CMyEdit*>(probe.row("Echo Mix", 2));
  const platform::Point r = probe.centre("Echo Mix", 2);
  // Right-clicks the readout, waits for its menu, clicks item number `item` and waits for the menu
  // to close.
  auto choose = [&](int item) {
    EXPECT_TRUE(px::testing::runXdotool(at(panel, r) + " click 3"));
    EXPECT_TRUE(idleUntil(*host, [&] { return win->menuOpen(); }));
    const platform::Rect it = win->menu()->itemRect(0, item);
    EXPECT_TRUE(px::testing::runXdotool(atScreen({(it.left + it.right) / 2, (it.top + it.bottom) / 2}) + " click 1"));
    idleUntil(*host, [&] { return !win->menuOpen(); });
  };
  // ctrl+a makes a selection first, and caret differing from anchor means a non-empty one, so Cut
  // has something to take.
  ASSERT_TRUE(px::testing::runXdotool(at(panel, r) + " click 1 key --window " + std::to_string(panel) + " ctrl+a"));
  idleUntil(*host, [&] { return readout->caret() != readout->anchor(); });
  choose(2);  // Cut
  EXPECT_TRUE(idleUntil(*host, [&] { return readout->text().empty(); }));
  choose(4);  // Paste
  // Paste restores "4.00", the readout's text before the cut.
  EXPECT_TRUE(idleUntil(*host, [&] { return readout->text() == "4.00"; }));
  host->dispatch(vst2::effEditClose);
}

TEST_F(DemoWindow, ChoosingFromAListChangesThePatch) {
  // A minimal patch: a list entry "Shape" whose Choice drives an oscillator's Waveform, with the
  // oscillator's output on the container's io module. panelRect places the list box on a 240 × 160
  // panel.
  PatchBuilder b;
  CContainer* top = b.addContainer("Tone");
  CUG* list = b.add("List Entry", top, "Shape");
  CUG* osc = b.add("Oscillator", top);
  b.connect(list, "Choice", osc, "Waveform");
  b.connect(b.plug(osc, "Audio Out"), b.spare(top->ioModule()));
  DocCast<Ctl_Combo>(list)->panelRect = {20, 20, 150, 60};
  b.settings().uniqueIdText = "List";
  b.settings().editorWidth = 240;
  b.settings().editorHeight = 160;
  auto host = inProcessHost(b.bytes());
  host->start(44100, 256);
  const ::Window panel = open(*host);
  FaceProbe probe(*host);
  auto* box = dynamic_cast<CMyCombobox*>(probe.row("Shape", 1));
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->items().size(), 7u);
  platform::TopWindow* win = editorOf(*host)->window();
  ASSERT_TRUE(px::testing::runXdotool(at(panel, probe.centre("Shape", 1)) + " click 1"));
  ASSERT_TRUE(idleUntil(*host, [&] { return win->menuOpen(); }));
  // Item 3 of 7, "Triangle". Index 3 is the middle of 0..6, matching the 0.5 automation value
  // checked below.
  const platform::Rect item = win->menu()->itemRect(0, 3);  // "Triangle"
  ASSERT_TRUE(px::testing::runXdotool(atScreen({(item.left + item.right) / 2, (item.top + item.bottom) / 2}) +
                                      " click 1"));
  auto* combo = DocCast<Ctl_Combo>(probe.module("Shape"));
  EXPECT_TRUE(idleUntil(*host, [&] { return combo->getValueText() == "3"; }));
  const int shape = indexOf(*host, "Shape");
  EXPECT_EQ(host->stringOf(vst2::effGetParamDisplay, shape), "Triangle");
  ASSERT_FALSE(host->automated.empty());
  EXPECT_NEAR(host->automated.back().second, 0.5f, 1e-6);
  // The wheel over it chooses the next one without opening the list.
  ASSERT_TRUE(px::testing::runXdotool(at(panel, probe.centre("Shape", 1)) + " click 5"));
  EXPECT_TRUE(idleUntil(*host, [&] { return combo->getValueText() == "4"; }));
  host->dispatch(vst2::effEditClose);
}

TEST_F(DemoWindow, FortyOpeningsWhileTheHostAutomatesLeaveNothingBehind) {
  auto host = inProcessHost(demoPatch());
  host->start(44100, 256);
  // One opening and closing comes before the counts, so the first opening's effects are part of
  // the baseline.
  open(*host);
  host->dispatch(vst2::effEditClose);
  // A sanitizer starts a thread of its own with the first thread a program makes: count after that one.
  std::thread([] {}).join();
  const int files = CountEntries("/proc/self/fd");
  const int threads = CountEntries("/proc/self/task");
  std::atomic<bool> stop{false};
  std::atomic<float> last{0};
  vst2::AEffect* e = host->effect();
  // Parameters 0 to 12 are automated.
  const int knobs = 13;  // the sliders come first among the host's parameters (Wave is 13)
  // Audio runs in its own thread, one block about every half millisecond, until stop.
  std::thread audio([&] {
    while (!stop) {
      host->process(256);
      usleep(500);
    }
  });
  // Sweeps 0.00 to 1.00 in steps of 0.01 (i % 101 / 100) over all 13 knobs, recording each value
  // in last after it is set.
  std::thread automation([&] {
    for (int i = 0; !stop; ++i) {
      const float v = static_cast<float>(i % 101) / 100.f;
      for (int k = 0; k < knobs; ++k) e->setParameter(e, k, v);
      last = v;
      usleep(300);
    }
  });
  // Each round opens into the host window, gives four idle turns 2 ms apart, closes, and requires
  // the host window to have no child windows left.
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("opening " + std::to_string(i));
    ASSERT_EQ(host->dispatch(vst2::effEditOpen, 0, 0, hostWin->handle()), 1);
    for (int k = 0; k < 4; ++k) {
      host->dispatch(vst2::effEditIdle);
      usleep(2000);
    }
    host->dispatch(vst2::effEditClose);
    ASSERT_TRUE(hostWin->children().empty());
  }
  stop = true;
  audio.join();
  automation.join();
  // With both threads joined, the open file and thread counts must be back at their baseline.
  EXPECT_EQ(CountEntries("/proc/self/fd"), files);
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);
  // Afterwards the panel shows the host's last values.
  for (int i = 0; i < 3; ++i) host->process(256);
  open(*host);
  FaceProbe probe(*host);
  auto* knob = dynamic_cast<CMyBmpCtrl*>(probe.row("Resonance", 1));
  const int res = indexOf(*host, "Resonance");
  EXPECT_NEAR(knob->value(), e->getParameter(e, res) * 100, 0.01);
  EXPECT_NEAR(e->getParameter(e, res), last.load(), 1e-6);
  host->dispatch(vst2::effEditClose);
}

}  // namespace
