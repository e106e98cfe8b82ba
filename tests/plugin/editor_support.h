// Fixtures for the editor tests: a patch with a panel size and an About text, effects made in this process
// from it (their editor reachable), a panel object that records what reaches it, and a panel builder that
// puts one on every panel this process opens.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugin/editor_bridge.h"
#include "plugin/px_vst.h"
#include "support/vst_host.h"
#include "ui/paint_object.h"

namespace px {
class CUG;
}

namespace pxtest {

// What skin a test patch carries: none, a skin "default" with a "background" bitmap (8 × 8 pixels of
// backgroundTile, tiled), or a skin "default" without one.
enum class PanelSkin { None, Background, NoBackground };
px::platform::Colour backgroundTile(int x, int y);

// A top container "Tone" whose output carries a "1 KHz Tone"; the panel is width × height.
std::vector<std::uint8_t> panelPatch(int width, int height, const std::string& aboutText = "Tone panel\nfor tests",
                                     PanelSkin skin = PanelSkin::None);

// An effect made in this process from patch bytes, driven through the VST 2 interface.
std::unique_ptr<VstHost> inProcessHost(const std::vector<std::uint8_t>& patch);
px::PxVst* effectOf(VstHost& host);
px::px_vst_editor* editorOf(VstHost& host);

// A panel object that fills itself with one colour and records its input and the threads that draw it.
class Recorder : public px::CPaintObject {
 public:
  Recorder(px::platform::Rect r, px::platform::Colour colour);
  ~Recorder() override;
  void drawSelf(px::platform::Canvas& dc) override;
  void createWindow() override;
  void handleLButtonDown(unsigned flags, int x, int y) override;
  void handleLButtonUp(unsigned flags, int x, int y) override;
  void handleMouseMove(unsigned flags, int x, int y) override;
  void handleKeyDown(int key, int repeat, unsigned flags) override;
  void handleChar(int ch, int repeat, unsigned flags) override;
  std::string getToolTipText() override { return tip; }

  px::platform::Colour colour;
  std::string tip;
  static inline std::vector<std::string> log;
  static inline std::vector<std::thread::id> drawThreads;
  static inline int alive = 0;
};

// The panel builder of this process while it lives: the usual panel root with a Recorder at `box`
// (which captures the mouse on a press, is the keyboard sink and has a tool tip).
class RecorderPanels {
 public:
  explicit RecorderPanels(px::platform::Rect box);
  ~RecorderPanels();
  static inline px::platform::Rect box;
  static inline int built = 0;
};

// Runs the px tool; its exit code and what it wrote to standard error.
struct ToolRun {
  int exitCode = -1;
  std::string err;
};
ToolRun runPx(const std::vector<std::string>& args);

// The demo (examples/demo.pxt) built into patch bytes by px (once per process).
const std::vector<std::uint8_t>& demoPatch();

// What an open editor shows of a panel control: its frame, a row of its face, and where that row's widget
// is in the window (its centre, in the window's client coordinates).
struct FaceProbe {
  explicit FaceProbe(VstHost& host) : host(host) {}
  px::CUG* module(const std::string& title);
  px::CVisualOb* frame(const std::string& title);
  px::CVisualOb* row(const std::string& title, int index);
  px::platform::Point centre(const std::string& title, int index);
  VstHost& host;
};

// Whether the pixels of two images agree within a small tolerance (a few channel steps).
::testing::AssertionResult SameImage(const px::platform::Image& a, const px::platform::Image& b);

}  // namespace pxtest
