// The editor without a display: the size the host is told, the editor flag, opening and closing on an
// offscreen window, the idle turn, user messages while open, and headless drawing of the panel.
#include <gtest/gtest.h>

#include <memory>

#include "document/doc_objects.h"
#include "engine/ug_container.h"
#include "support/plugin_files.h"
#include "ui/platform/offscreen_window.h"
#include "editor_support.h"

using namespace px;
using namespace pxtest;

namespace {

vst2::ERect* hostRect(VstHost& host) {
  vst2::ERect* r = nullptr;
  EXPECT_EQ(host.dispatch(vst2::effEditGetRect, 0, 0, &r), 1);
  return r;
}

std::vector<std::string> captured;
void captureSink(const std::string& text, MessageKind) { captured.push_back(text); }

TEST(EditorBridge, HostIsToldThePanelSizeBeforeOpening) {
  struct Case {
    int width, height;
    vst2::int16 right, bottom;
  };
  // Sides beyond 16 bits are cut to their low 16 bits, as the interface carries them.
  const Case cases[] = {{400, 300, 400, 300}, {32767, 1, 32767, 1}, {40000, 70000, -25536, 4464}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto host = inProcessHost(panelPatch(c.width, c.height));
    ASSERT_TRUE(host->loaded());
    EXPECT_NE(host->effect()->flags & vst2::effFlagsHasEditor, 0);
    vst2::ERect* r = hostRect(*host);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->top, 0);
    EXPECT_EQ(r->left, 0);
    EXPECT_EQ(r->right, c.right);
    EXPECT_EQ(r->bottom, c.bottom);
  }
}

TEST(EditorBridge, EffectsWithoutAPatchHaveNoEditor) {
  VstHost host([](vst2::HostCallback cb) {
    EffectOptions o;
    o.graphFactory = [](PxAudioMaster*) { return new ug_container(); };
    return CreateEffect(cb, &o);
  });
  ASSERT_TRUE(host.loaded());
  EXPECT_EQ(host.effect()->flags & vst2::effFlagsHasEditor, 0);
  vst2::ERect* r = nullptr;
  EXPECT_EQ(host.dispatch(vst2::effEditGetRect, 0, 0, &r), 0);
  EXPECT_EQ(host.dispatch(vst2::effEditOpen), 0);
  std::string why;
  EXPECT_TRUE(DrawPanel(effectOf(host)->getEditor(), &why).isEmpty());
  EXPECT_EQ(why, "the effect has no panel editor");
}

TEST(EditorBridge, ClosedEditorStillGivesTheIdleTurn) {
  auto host = inProcessHost(panelPatch(200, 100));
  PxVst* fx = effectOf(*host);
  fx->app.messageSink = &captureSink;
  captured.clear();
  // Closing an editor that was never opened tears nothing down.
  host->dispatch(vst2::effEditClose);
  EXPECT_FALSE(editorOf(*host)->isOpen());
  fx->app.queueMessage("from the audio side");
  host->dispatch(vst2::effEditIdle);
  EXPECT_EQ(captured, std::vector<std::string>{"from the audio side"});
  fx->app.queueMessage("again");
  host->dispatch(vst2::effIdle);
  EXPECT_EQ(captured, (std::vector<std::string>{"from the audio side", "again"}));
}

// While the editor is open, messages go to the usual sink (standard error when none is set) and onto the
// overlay, in arrival order, at the editor's idle turn; closing puts the usual sink back.
TEST(EditorBridge, MessagesWhileOpenAreShownOverThePanel) {
  for (bool withSink : {false, true}) {
    SCOPED_TRACE(withSink ? "a sink set" : "no sink");
    auto host = inProcessHost(panelPatch(300, 200));
    PxVst* fx = effectOf(*host);
    px_vst_editor* ed = editorOf(*host);
    captured.clear();
    if (withSink) fx->app.messageSink = &captureSink;
    platform::OffscreenWindow win(ed->windowSize());
    ASSERT_TRUE(ed->openIn(&win));
    EXPECT_TRUE(ed->isOpen());
    fx->app.queueMessage("first");
    fx->app.queueMessage("second");
    // Plug-in idle serves the open editor as editor idle does (hosts differ in which one they send).
    StderrCapture err;
    host->dispatch(withSink ? vst2::effIdle : vst2::effEditIdle);
    const std::string printed = err.text();
    ASSERT_EQ(win.messages().pending(), 2u);
    EXPECT_EQ(win.messages().current(), "first");
    if (withSink) {
      EXPECT_EQ(captured, (std::vector<std::string>{"first", "second"}));
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_EQ(printed, "Patchoria: first\nPatchoria: second\n");
    }
    host->dispatch(vst2::effEditClose);
    EXPECT_FALSE(ed->isOpen());
    if (withSink) {
      auto* restored = fx->app.messageSink.target<void (*)(const std::string&, MessageKind)>();
      ASSERT_NE(restored, nullptr);
      EXPECT_EQ(*restored, &captureSink);
    } else {
      EXPECT_FALSE(fx->app.messageSink);
    }
  }
}

// Texts shown anywhere in the process while editors are open reach the newest open editor at its idle turn,
// and still go to the process's sink; with every editor closed that sink is back in place.
TEST(EditorBridge, MessagesFromAnywhereReachTheNewestOpenEditor) {
  captured.clear();
  const MessageSink before = SetMessageSink(&captureSink);
  {
    auto first = inProcessHost(panelPatch(100, 80));
    auto second = inProcessHost(panelPatch(100, 80));
    platform::OffscreenWindow winA({100, 80}), winB({100, 80});
    ASSERT_TRUE(editorOf(*first)->openIn(&winA));
    ASSERT_TRUE(editorOf(*second)->openIn(&winB));
    ShowUserMessage("to the second");
    EXPECT_TRUE(captured.empty());  // shown at the idle turn, not on the calling stack
    second->dispatch(vst2::effEditIdle);
    first->dispatch(vst2::effEditIdle);
    ASSERT_TRUE(winB.messages().active());
    EXPECT_EQ(winB.messages().current(), "to the second");
    EXPECT_FALSE(winA.messages().active());
    second->dispatch(vst2::effEditClose);
    ShowUserMessage("to the first");
    first->dispatch(vst2::effEditIdle);
    ASSERT_TRUE(winA.messages().active());
    EXPECT_EQ(winA.messages().current(), "to the first");
    first->dispatch(vst2::effEditClose);
    ShowUserMessage("with none open");
  }
  EXPECT_EQ(captured, (std::vector<std::string>{"to the second", "to the first", "with none open"}));
  MessageSink restored = SetMessageSink(before);
  ASSERT_NE(restored.target<void (*)(const std::string&, MessageKind)>(), nullptr);
  EXPECT_EQ(*restored.target<void (*)(const std::string&, MessageKind)>(), &captureSink);
}

TEST(EditorBridge, PanelShowsItsSkinBackground) {
  {
    auto host = inProcessHost(panelPatch(40, 20, "", PanelSkin::Background));
    px_vst_editor* ed = editorOf(*host);
    ASSERT_NE(ed->view().getSkin(), nullptr);
    const platform::Image img = DrawPanel(ed);
    ASSERT_EQ(img.width(), 40);
    int wrong = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) wrong += img.colourAt(x, y) != backgroundTile(x % 8, y % 8);
    EXPECT_EQ(wrong, 0);
  }
  // The skins belong to the process while any effect holds them; with the last gone, a patch without skins
  // has none, and its view makes no empty one.
  auto host = inProcessHost(panelPatch(40, 20));
  EXPECT_EQ(editorOf(*host)->view().getSkin(), nullptr);
  StderrCapture err;
  EXPECT_EQ(DrawPanel(editorOf(*host)).colourAt(5, 5), platform::Colour::rgb(255, 255, 255));
  EXPECT_EQ(err.text(), "");
}

// A skin without its background bitmap is reported over the panel when the panel is first painted.
TEST(EditorBridge, SkinErrorsAtPaintAreShownOverThePanel) {
  auto host = inProcessHost(panelPatch(300, 200, "", PanelSkin::NoBackground));
  px_vst_editor* ed = editorOf(*host);
  platform::OffscreenWindow win(ed->windowSize());
  StderrCapture err;
  ASSERT_TRUE(ed->openIn(&win));
  host->dispatch(vst2::effEditIdle);
  const std::string printed = err.text();
  ASSERT_TRUE(win.messages().active());
  EXPECT_EQ(win.messages().current().rfind("Error Loading Standard Skin.", 0), 0u) << win.messages().current();
  EXPECT_NE(printed.find("Patchoria: Error Loading Standard Skin."), std::string::npos) << printed;
  host->dispatch(vst2::effEditClose);
}

TEST(EditorBridge, EveryOpeningBuildsThePanelAndClosingDeletesIt) {
  RecorderPanels panels({10, 10, 50, 40});
  auto host = inProcessHost(panelPatch(160, 120));
  px_vst_editor* ed = editorOf(*host);
  CContainer* top = effectOf(*host)->topContainer;
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(ed->view().getDocOb(), top);
  for (int round = 1; round <= 3; ++round) {
    platform::OffscreenWindow win(ed->windowSize());
    ASSERT_TRUE(ed->openIn(&win));
    EXPECT_EQ(RecorderPanels::built, round);
    EXPECT_EQ(Recorder::alive, 1);
    EXPECT_NE(ed->view().rootChild(), nullptr);
    EXPECT_NE(top->openViews & VIEW_PANEL, 0);
    EXPECT_EQ(ed->view().getViewKind(), VIEW_PANEL);
    EXPECT_EQ(win.toolTipStyle().maxWidth, 128);
    ed->close();
    EXPECT_EQ(Recorder::alive, 0);
    EXPECT_EQ(ed->view().rootChild(), nullptr);
    EXPECT_EQ(top->openViews & VIEW_PANEL, 0);
    EXPECT_EQ(win.listener(), nullptr);
  }
}

TEST(EditorBridge, DrawsThePanelHeadless) {
  RecorderPanels panels({20, 10, 60, 30});
  auto host = inProcessHost(panelPatch(120, 80));
  px_vst_editor* ed = editorOf(*host);
  std::string why;
  const platform::Image img = DrawPanel(ed, &why);
  ASSERT_EQ(why, "");
  ASSERT_EQ(img.width(), 120);
  ASSERT_EQ(img.height(), 80);
  EXPECT_EQ(img.colourAt(30, 20), platform::Colour::rgb(200, 40, 40));
  EXPECT_EQ(img.colourAt(5, 5), platform::Colour::rgb(255, 255, 255));
  EXPECT_EQ(img.colourAt(100, 70), platform::Colour::rgb(255, 255, 255));
  // Drawing leaves the editor closed and can be done again with the same result.
  EXPECT_FALSE(ed->isOpen());
  EXPECT_EQ(Recorder::alive, 0);
  EXPECT_TRUE(SameImage(DrawPanel(ed), img));
}

TEST(EditorBridge, HeadlessDrawingRefusals) {
  {
    auto host = inProcessHost(panelPatch(0, 50));
    std::string why;
    EXPECT_TRUE(DrawPanel(editorOf(*host), &why).isEmpty());
    EXPECT_EQ(why, "the patch sets no panel size (0 x 50)");
  }
  // The window outlives the host, whose editor closes into it.
  std::unique_ptr<platform::OffscreenWindow> win;
  auto host = inProcessHost(panelPatch(50, 50));
  px_vst_editor* ed = editorOf(*host);
  win = std::make_unique<platform::OffscreenWindow>(ed->windowSize());
  ASSERT_TRUE(ed->openIn(win.get()));
  std::string why;
  EXPECT_TRUE(DrawPanel(ed, &why).isEmpty());
  EXPECT_EQ(why, "the editor is open");
  EXPECT_TRUE(ed->isOpen());
}

// Without a display the host is told that the editor did not open, and nothing is left half open.
TEST(EditorBridge, OpenWithoutADisplayFails) {
  const char* saved = std::getenv("DISPLAY");
  const std::string keep = saved ? saved : "";
  setenv("DISPLAY", ":987", 1);
  auto host = inProcessHost(panelPatch(100, 100));
  StderrCapture err;
  EXPECT_EQ(host->dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(std::uintptr_t{0x1234})), 0);
  const std::string printed = err.text();
  if (saved)
    setenv("DISPLAY", keep.c_str(), 1);
  else
    unsetenv("DISPLAY");
  EXPECT_NE(printed.find("Patchoria: The panel cannot be shown: cannot open the X display."), std::string::npos)
      << printed;
  EXPECT_FALSE(editorOf(*host)->isOpen());
  host->dispatch(vst2::effEditIdle);
  host->dispatch(vst2::effEditClose);
}

}  // namespace
