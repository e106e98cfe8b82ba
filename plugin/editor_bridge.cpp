#include "plugin/editor_bridge.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "document/doc_objects.h"
#include "document/document.h"
#include "plugin/px_vst.h"
#include "ui/platform/offscreen_window.h"
#include "ui/platform/x11_window.h"

namespace px {

namespace {
// Tool tips wrap at this width, as the panel's tips always have.
constexpr int kToolTipWidth = 128;
// The largest side a window is made with (the host is told the size in 16 bits).
constexpr int kMaxSide = 32767;

// Texts for the user raised anywhere in the process while editors are open (a skin bitmap missing at a
// paint, say) go to the newest open editor: queued on its application, they are shown at its next idle turn
// on the panel and where texts always go. The process-wide sink from before is kept for that.
std::mutex& openLock() {
  static std::mutex m;
  return m;
}
std::vector<CPatchoriaAppBase*>& openApps() {
  static std::vector<CPatchoriaAppBase*> apps;
  return apps;
}
MessageSink& outsideSink() {
  static MessageSink sink;
  return sink;
}

void tellOutside(const std::string& text, MessageKind kind) {
  MessageSink sink;
  {
    std::lock_guard<std::mutex> g(openLock());
    sink = outsideSink();
  }
  if (sink)
    sink(text, kind);
  else
    std::fprintf(stderr, "Patchoria: %s\n", text.c_str());
}

void routeToEditor(const std::string& text, MessageKind kind) {
  {
    std::lock_guard<std::mutex> g(openLock());
    if (!openApps().empty()) {
      openApps().back()->queueMessage(text);
      return;
    }
  }
  tellOutside(text, kind);
}

void editorOpened(CPatchoriaAppBase* app) {
  std::lock_guard<std::mutex> g(openLock());
  if (openApps().empty()) outsideSink() = SetMessageSink(&routeToEditor);
  openApps().push_back(app);
}

void editorClosed(CPatchoriaAppBase* app) {
  std::lock_guard<std::mutex> g(openLock());
  auto& apps = openApps();
  apps.erase(std::remove(apps.begin(), apps.end(), app), apps.end());
  if (apps.empty()) SetMessageSink(std::exchange(outsideSink(), nullptr));
}
}  // namespace

px_vst_editor::px_vst_editor(PxVst* effect) : AEffEditor(effect), fx_(effect) {
  CPatchoriaDocVST* doc = effect->app.getDocument();
  CContainer* top = effect->app.topContainer();
  view_.docOb = top ? top : (doc ? doc->root : nullptr);
  const int w = doc ? doc->settings.editorWidth : 0;
  const int h = doc ? doc->settings.editorHeight : 0;
  panel_ = {w, h};
  view_.setRect({0, 0, w, h});
  rect_.top = 0;
  rect_.left = 0;
  rect_.bottom = static_cast<vst2::int16>(h);
  rect_.right = static_cast<vst2::int16>(w);
}

px_vst_editor::~px_vst_editor() { close(); }

bool px_vst_editor::getRect(vst2::ERect** rect) {
  *rect = &rect_;
  return true;
}

platform::Size px_vst_editor::windowSize() const {
  return {std::clamp(panel_.width, 1, kMaxSide), std::clamp(panel_.height, 1, kMaxSide)};
}

bool px_vst_editor::open(void* window) {
  if (isOpen() || window_) close();
  const auto parent = reinterpret_cast<std::uintptr_t>(window);
  std::string why;
  std::unique_ptr<platform::X11Window> x11 = platform::X11Window::create(parent, windowSize(), &why);
  if (!x11) {
    ShowUserMessage("The panel cannot be shown: " + why + ".", MessageKind::Warning);
    return false;
  }
  x11_ = std::move(x11);
  systemWindow = window;
  view_.parentWindow = parent;
  return openIn(x11_.get());
}

bool px_vst_editor::openIn(platform::TopWindow* window) {
  if (!window) return false;
  if (window_) close();
  window_ = window;
  CPatchoriaAppVST& app = fx_->app;
  window->toolTipStyle().maxWidth = kToolTipWidth;
  // Values from the audio side reach the panel in the same turn that paints them.
  window->setIdleHandler([&app] { app.idle(); });
  // Texts for the user still go where they always go, and are shown over the panel as well.
  normalSink_ = app.messageSink;
  app.messageSink = [previous = normalSink_, window](const std::string& text, MessageKind kind) {
    if (previous)
      previous(text, kind);
    else
      tellOutside(text, kind);
    window->showMessage(text);
  };
  editorOpened(&app);
  view_.attachWindow(window);
  view_.buildPanel();
  view_.createWindow();
  // Shown at once rather than at the host's next idle call.
  window->update();
  return true;
}

void px_vst_editor::close() {
  view_.closeWindow();
  if (window_) {
    view_.attachWindow(nullptr);
    window_->setIdleHandler(nullptr);
    editorClosed(&fx_->app);
    fx_->app.messageSink = std::move(normalSink_);
    normalSink_ = nullptr;
    window_ = nullptr;
  }
  // The view has let go of the window: it can go now.
  x11_.reset();
  view_.parentWindow = 0;
  systemWindow = nullptr;
}

void px_vst_editor::idle() {
  if (window_)
    window_->idle();
  else
    fx_->app.idle();
}

AEffEditor* CreateEditor(PxVst* effect) {
  if (!effect || !effect->app.getDocument()) return nullptr;
  return new px_vst_editor(effect);
}

platform::Image DrawPanel(AEffEditor* editor, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return platform::Image();
  };
  auto* ed = dynamic_cast<px_vst_editor*>(editor);
  if (!ed) return fail("the effect has no panel editor");
  if (ed->isOpen()) return fail("the editor is open");
  const platform::Size size = ed->panelSize();
  if (size.width < 1 || size.height < 1)
    return fail("the patch sets no panel size (" + std::to_string(size.width) + " x " + std::to_string(size.height) +
                ")");
  platform::OffscreenWindow win(ed->windowSize());
  if (!ed->openIn(&win)) return fail("the panel could not be built");
  ed->idle();
  win.render();
  platform::Image out = win.image();
  ed->close();
  return out;
}

}  // namespace px
