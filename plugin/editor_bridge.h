// The plug-in's editor: px_vst_editor answers the host's editor requests (size, open, close, idle) and
// shows the panel of the patch's top container in a window inside the host's window. The same object
// draws the panel headless into an offscreen window (DrawPanel), so a picture of the panel is exactly
// what the editor shows. Everything here runs on the host's user-interface thread and starts no thread.
#pragma once
#include <memory>
#include <string>

#include "base/message_sink.h"
#include "plugin/audio_effect.h"
#include "plugin/patchoria_view.h"
#include "ui/platform/image.h"

namespace px {

class PxVst;

namespace platform {
class TopWindow;
class X11Window;
}  // namespace platform

class px_vst_editor : public AEffEditor {
 public:
  explicit px_vst_editor(PxVst* effect);
  // Closes the window first when it is open.
  ~px_vst_editor() override;

  // The panel size of the patch, fixed for the editor's life (each side cut to 16 bits).
  bool getRect(vst2::ERect** rect) override;
  // Opens the panel in a new window inside the host's X11 window (the id in `window`; 0 makes a
  // top-level window). False, with a message, when no window can be made there.
  bool open(void* window) override;
  void close() override;
  // The window's events, timers and painting, with the application's idle turn in between; only the
  // application's idle turn while closed.
  void idle() override;
  bool isOpen() const override { return view_.isWindowCreated(); }

  // Opens the panel in a window the caller owns and keeps alive until close (an offscreen window for
  // headless drawing and tests).
  bool openIn(platform::TopWindow* window);

  CPatchoriaViewVST& view() { return view_; }
  // The window while open.
  platform::TopWindow* window() const { return window_; }
  // The patch's panel size (the editor size it stores).
  platform::Size panelSize() const { return panel_; }
  // The size the window is made with: the patch's panel size, at least 1 and at most 32767 each way.
  platform::Size windowSize() const;

 private:
  PxVst* fx_;
  vst2::ERect rect_{};
  platform::Size panel_;
  CPatchoriaViewVST view_;
  std::unique_ptr<platform::X11Window> x11_;
  platform::TopWindow* window_ = nullptr;
  MessageSink normalSink_;
};

// The editor made for an effect at its construction; the effect shows an editor exactly when this
// returns one.
AEffEditor* CreateEditor(PxVst* effect);

// Draws an effect's panel as its editor window shows it after one idle turn, without a display. The
// editor must be closed; empty image and a reason in *error otherwise.
platform::Image DrawPanel(AEffEditor* editor, std::string* error = nullptr);

}  // namespace px
