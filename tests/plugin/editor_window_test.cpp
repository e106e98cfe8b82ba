// The editor in a real window on an X display (Xvfb when DISPLAY is unset), driven as a host drives it:
// opcodes 13, 14, 19 and 15 on plug-in copies loaded with dlopen, the host's own top-level window, pixels
// read back from the server, mouse and keys from xdotool. Panels with a recording object are opened in
// effects made in this process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/plugin_files.h"
#include "support/x11_display.h"
#include "ui/platform/fonts.h"
#include "ui/platform/offscreen_window.h"
#include "editor_support.h"

// Last: Xlib's macros (None, True, Status...) would otherwise break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace px;
using namespace pxtest;
using px::testing::HostWindow;

namespace {

class EditorWindow : public HostWindowTest {
 protected:
  static std::string xdo(::Window w, const std::string& what) {
    return "mousemove --window " + std::to_string(w) + " " + what;
  }
};

// The headless picture of the panel after two presses at a point (the About box over it), and where the
// box's OK button is.
struct Headless {
  platform::Image image;
  platform::Rect ok;
};
Headless headlessAfterDoubleClick(const std::vector<std::uint8_t>& patch, platform::Point at) {
  auto host = inProcessHost(patch);
  px_vst_editor* ed = editorOf(*host);
  platform::OffscreenWindow win(ed->windowSize());
  ed->openIn(&win);
  win.click(at);
  win.click(at);
  ed->idle();
  win.render();
  Headless h{win.image(), win.messages().layout(win.size()).okButton};
  ed->close();
  return h;
}

TEST_F(EditorWindow, ShowsThePanelAsDrawnHeadlessAndTakesClicks) {
  const auto patch = panelPatch(240, 160, "Window test panel\nsecond line", PanelSkin::Background);
  TempFolder folder;
  const std::string plugin = MakePlugin(folder, "PanelTest", patch);
  VstHost host(plugin);
  ASSERT_TRUE(host.loaded()) << host.error();
  EXPECT_NE(host.effect()->flags & vst2::effFlagsHasEditor, 0);
  host.start(44100, 256);
  vst2::ERect* r = nullptr;
  ASSERT_EQ(host.dispatch(vst2::effEditGetRect, 0, 0, &r), 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->right - r->left, 240);
  EXPECT_EQ(r->bottom - r->top, 160);

  const ::Window panel = open(host);
  ASSERT_NE(panel, 0u);
  const platform::Size size{240, 160};
  EXPECT_EQ(hostWin->sizeOf(panel).width, 240);
  EXPECT_EQ(hostWin->sizeOf(panel).height, 160);

  // The headless picture: what px panel draws for the same plug-in file.
  const ToolRun run = runPx({"panel", plugin, "-o", folder.file("p.png")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string why;
  const platform::Image plain = platform::Image::readPng(folder.file("p.png"), &why);
  ASSERT_FALSE(plain.isEmpty()) << why;
  EXPECT_EQ(plain.colourAt(11, 5), backgroundTile(3, 5));
  EXPECT_TRUE(idleUntil(host, [&] { return SameImage(hostWin->grab(panel, size), plain); }))
      << SameImage(hostWin->grab(panel, size), plain).message();

  // Two presses on the panel open its About box over it, exactly as the headless panel shows it.
  const platform::Point at{120, 40};
  const Headless headless = headlessAfterDoubleClick(patch, at);
  const platform::Image& about = headless.image;
  ASSERT_FALSE(SameImage(about, plain));
  ASSERT_TRUE(px::testing::runXdotool(xdo(panel, "120 40") + " click --repeat 2 --delay 40 1"));
  EXPECT_TRUE(idleUntil(host, [&] { return SameImage(hostWin->grab(panel, size), about); }))
      << SameImage(hostWin->grab(panel, size), about).message();

  // Its OK button closes it.
  const platform::Rect ok = headless.ok;
  const platform::Point mid{(ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2};
  ASSERT_TRUE(px::testing::runXdotool(xdo(panel, std::to_string(mid.x) + " " + std::to_string(mid.y)) + " click 1"));
  EXPECT_TRUE(idleUntil(host, [&] { return SameImage(hostWin->grab(panel, size), plain); }));

  host.dispatch(vst2::effEditClose);
  EXPECT_TRUE(hostWin->children().empty());
  // The effect goes on playing.
  float peak = 0;
  for (int b = 0; b < 8; ++b) {
    const auto out = host.process(256);
    ASSERT_EQ(out.size(), 1u);
    for (float v : out[0]) peak = std::max(peak, std::fabs(v));
  }
  EXPECT_GT(peak, 0.1f);
}

TEST_F(EditorWindow, OpensAndClosesManyTimes) {
  const auto patch = panelPatch(200, 120);
  TempFolder folder;
  VstHost host(MakePlugin(folder, "Again", patch));
  ASSERT_TRUE(host.loaded()) << host.error();
  host.start(44100, 256);
  // The first opening loads fonts and caches for good; what is counted starts after it.
  open(host);
  host.dispatch(vst2::effEditIdle);
  host.dispatch(vst2::effEditClose);
  const int files = CountEntries("/proc/self/fd");
  const int threads = CountEntries("/proc/self/task");
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("opening " + std::to_string(i));
    const ::Window panel = open(host);
    ASSERT_NE(panel, 0u);
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);  // the library starts no thread
    for (int k = 0; k < 3; ++k) host.dispatch(vst2::effEditIdle);
    host.process(256);
    host.dispatch(vst2::effEditClose);
    ASSERT_TRUE(hostWin->children().empty());
  }
  EXPECT_EQ(CountEntries("/proc/self/fd"), files);  // every display connection was closed
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);
  // A second open without a close in between replaces the window.
  open(host);
  EXPECT_EQ(host.dispatch(vst2::effEditOpen, 0, 0, hostWin->handle()), 1);
  EXPECT_EQ(hostWin->children().size(), 1u);
  host.dispatch(vst2::effEditClose);
  EXPECT_TRUE(hostWin->children().empty());
}

TEST_F(EditorWindow, HostWindowDestroyedBeforeClose) {
  TempFolder folder;
  VstHost host(MakePlugin(folder, "Gone", panelPatch(100, 80)));
  ASSERT_TRUE(host.loaded()) << host.error();
  ASSERT_NE(open(host), 0u);
  XDestroyWindow(hostWin->dpy, hostWin->win);
  XSync(hostWin->dpy, False);
  hostWin->win = 0;
  for (int k = 0; k < 5; ++k) host.dispatch(vst2::effEditIdle);
  host.dispatch(vst2::effEditClose);
  // A new window of the host takes the editor again.
  hostWin = std::make_unique<HostWindow>();
  ASSERT_NE(open(host), 0u);
  host.dispatch(vst2::effEditIdle);
  host.dispatch(vst2::effEditClose);
  EXPECT_TRUE(hostWin->children().empty());
}

// A host may close the effect with its editor still open: the editor's window goes with it.
TEST_F(EditorWindow, EffectClosedWithTheEditorOpen) {
  TempFolder folder;
  auto host = std::make_unique<VstHost>(MakePlugin(folder, "Closing", panelPatch(100, 80)));
  ASSERT_TRUE(host->loaded()) << host->error();
  ASSERT_NE(open(*host), 0u);
  host->dispatch(vst2::effEditIdle);
  host.reset();
  EXPECT_TRUE(hostWin->children().empty());
}

// The audio thread renders while the user-interface thread opens, idles and closes the editor: the samples
// are those of an effect whose editor never opened.
TEST_F(EditorWindow, AudioIsTheSameWithTheEditorOpen) {
  const auto patch = panelPatch(200, 120);
  TempFolder folder;
  const std::string path = MakePlugin(folder, "Quiet", patch);
  constexpr int kBlocks = 400, kFrames = 128;
  std::vector<float> reference;
  {
    VstHost alone(path);
    ASSERT_TRUE(alone.loaded()) << alone.error();
    alone.start(44100, kFrames);
    for (int b = 0; b < kBlocks; ++b) {
      const auto out = alone.process(kFrames);
      reference.insert(reference.end(), out[0].begin(), out[0].end());
    }
  }
  VstHost host(path);
  ASSERT_TRUE(host.loaded()) << host.error();
  host.start(44100, kFrames);
  std::vector<float> rendered;
  std::atomic<bool> done{false};
  std::thread audio([&] {
    for (int b = 0; b < kBlocks; ++b) {
      const auto out = host.process(kFrames);
      rendered.insert(rendered.end(), out[0].begin(), out[0].end());
      usleep(200);
    }
    done = true;
  });
  int openings = 0;
  while (!done) {
    open(host);
    ++openings;
    for (int k = 0; k < 5 && !done; ++k) {
      host.dispatch(vst2::effEditIdle);
      usleep(1000);
    }
    host.dispatch(vst2::effEditClose);
  }
  audio.join();
  EXPECT_GT(openings, 1);
  ASSERT_EQ(rendered.size(), reference.size());
  EXPECT_EQ(rendered, reference);
}

// Drawing happens only on the thread that drives the editor, never on the audio thread.
TEST_F(EditorWindow, PanelIsNeverDrawnOnTheAudioThread) {
  RecorderPanels panels({10, 10, 90, 60});
  auto host = inProcessHost(panelPatch(160, 100));
  host->start(44100, 128);
  std::atomic<bool> stop{false};
  std::thread::id audioId;
  std::thread audio([&] {
    audioId = std::this_thread::get_id();
    while (!stop) {
      host->process(128);
      usleep(100);
    }
  });
  for (int i = 0; i < 10; ++i) {
    open(*host);
    for (int k = 0; k < 3; ++k) {
      editorOf(*host)->view().rootChild()->repaint();
      host->dispatch(vst2::effEditIdle);
    }
    host->dispatch(vst2::effEditClose);
  }
  stop = true;
  audio.join();
  ASSERT_FALSE(Recorder::drawThreads.empty());
  for (std::thread::id id : Recorder::drawThreads) {
    EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_NE(id, audioId);
  }
}

TEST_F(EditorWindow, MouseReachesTheObjectUnderThePointer) {
  RecorderPanels panels({40, 30, 140, 90});
  auto host = inProcessHost(panelPatch(240, 160));
  const ::Window panel = open(*host);
  ASSERT_NE(panel, 0u);
  platform::TopWindow* win = editorOf(*host)->window();
  ASSERT_NE(win, nullptr);
  const platform::Size size{240, 160};
  const platform::Colour red = platform::Colour::rgb(200, 40, 40);
  ASSERT_TRUE(idleUntil(*host, [&] { return hostWin->grab(panel, size).colourAt(50, 40) == red; }));
  auto& log = Recorder::log;
  auto logged = [&](const std::string& s) { return [&log, s] { return !log.empty() && log.back() == s; }; };

  // Moves without a press reach nobody.
  ASSERT_TRUE(px::testing::runXdotool(xdo(panel, "70 50")));
  for (int k = 0; k < 10; ++k) host->dispatch(vst2::effEditIdle);
  EXPECT_TRUE(log.empty());

  // A drag: the press goes to the object under the pointer, moves and the release to it while it holds the
  // mouse, in its own coordinates, also outside its rectangle.
  ASSERT_TRUE(px::testing::runXdotool(xdo(panel, "60 50") + " mousedown 1"));
  EXPECT_TRUE(idleUntil(*host, logged("down 20,20")));
  // No context menu while it is dragged.
  ASSERT_TRUE(px::testing::runXdotool("click 3"));
  for (int k = 0; k < 10; ++k) host->dispatch(vst2::effEditIdle);
  EXPECT_FALSE(win->menuOpen());
  ASSERT_TRUE(px::testing::runXdotool(xdo(panel, "100 70")));
  EXPECT_TRUE(idleUntil(*host, logged("move 60,40")));
  ASSERT_TRUE(px::testing::runXdotool(xdo(panel, "200 140")));
  EXPECT_TRUE(idleUntil(*host, logged("move 160,110")));
  ASSERT_TRUE(px::testing::runXdotool("mouseup 1"));
  EXPECT_TRUE(idleUntil(*host, logged("up 160,110")));

  // A press beside it reaches the panel root; the moves after it reach nobody.
  const std::size_t before = log.size();
  ASSERT_TRUE(px::testing::runXdotool(xdo(panel, "200 20") + " mousedown 1 mousemove --window " +
                                      std::to_string(panel) + " 210 30 mouseup 1"));
  for (int k = 0; k < 20; ++k) {
    host->dispatch(vst2::effEditIdle);
    usleep(2000);
  }
  EXPECT_EQ(log.size(), before);

  // A right click on the panel opens the panel root's menu.
  ASSERT_TRUE(px::testing::runXdotool(xdo(panel, "200 20") + " click 3"));
  EXPECT_TRUE(idleUntil(*host, [&] { return win->menuOpen(); }));
  win->closeMenu();
  host->dispatch(vst2::effEditClose);
}

TEST_F(EditorWindow, KeysAndToolTips) {
  RecorderPanels panels({40, 30, 140, 90});
  auto host = inProcessHost(panelPatch(240, 160));
  const ::Window panel = open(*host);
  ASSERT_NE(panel, 0u);
  platform::TopWindow* win = editorOf(*host)->window();
  host->dispatch(vst2::effEditIdle);

  // Keys go to the keyboard sink of the panel.
  ASSERT_TRUE(px::testing::runXdotool("key --window " + std::to_string(panel) + " b"));
  EXPECT_TRUE(idleUntil(*host, [] { return !Recorder::log.empty() && Recorder::log.back() == "key 66"; }));

  // Resting over the object shows its tip, wrapped to 128 pixels.
  ASSERT_TRUE(px::testing::runXdotool(xdo(panel, "80 50") + " sleep 0.05 " + xdo(panel, "82 52")));
  EXPECT_TRUE(idleUntil(*host, [&] { return win->toolTipShowing(); }));
  EXPECT_EQ(win->toolTipText(), "A long tool tip that has to wrap onto more than one line of the tip box");
  ASSERT_NE(win->toolTipSurface(), nullptr);
  const platform::Rect tip = win->toolTipSurface()->screenRect();
  const platform::ToolTipStyle& style = win->toolTipStyle();
  EXPECT_LE(tip.width(), 128 + 2 * style.padding + 2);
  EXPECT_GT(tip.height(), 2 * platform::fontMetrics(style.font).height);
  host->dispatch(vst2::effEditClose);
}

}  // namespace
