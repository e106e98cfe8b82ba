// Cost of the editor on the user-interface thread: opening and closing the panel on an offscreen window,
// drawing it headless, one editor idle turn while open, and (when a display is there) opening and closing
// it in a real window inside a host's window through the VST 2 interface.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "plugin/editor_bridge.h"
#include "bench/bench_harness.h"
#include "plugin/px_vst.h"
#include "ui/platform/offscreen_window.h"

#include <X11/Xlib.h>

using namespace px;

namespace {

std::vector<std::uint8_t> panelPatch() {
  PatchBuilder b;
  CContainer* top = b.addContainer("Tone");
  CUG* tone = b.add("1 KHz Tone", top);
  b.connect(b.plug(tone, "Signal Out"), b.spare(top->ioModule()));
  b.settings().editorWidth = 640;
  b.settings().editorHeight = 400;
  b.settings().aboutText = "Bench";
  return b.bytes();
}

struct Effect {
  Effect() {
    effect = pxbench::MakeEffect(panelPatch());
    editor = dynamic_cast<px_vst_editor*>(AudioEffect::fromEffect(effect)->getEditor());
  }
  ~Effect() { effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.f); }
  vst2::AEffect* effect = nullptr;
  px_vst_editor* editor = nullptr;
};

void BM_OpenCloseOffscreen(benchmark::State& state) {
  Effect fx;
  platform::OffscreenWindow win(fx.editor->windowSize());
  for (auto _ : state) {
    fx.editor->openIn(&win);
    win.render();
    fx.editor->close();
  }
}
BENCHMARK(BM_OpenCloseOffscreen)->Unit(benchmark::kMicrosecond);

void BM_DrawPanel(benchmark::State& state) {
  Effect fx;
  for (auto _ : state) benchmark::DoNotOptimize(DrawPanel(fx.editor));
}
BENCHMARK(BM_DrawPanel)->Unit(benchmark::kMicrosecond);

void BM_EditorIdleOpen(benchmark::State& state) {
  Effect fx;
  platform::OffscreenWindow win(fx.editor->windowSize());
  fx.editor->openIn(&win);
  for (auto _ : state) fx.effect->dispatcher(fx.effect, vst2::effEditIdle, 0, 0, nullptr, 0.f);
  fx.editor->close();
}
BENCHMARK(BM_EditorIdleOpen)->Unit(benchmark::kMicrosecond);

// Open (opcode 14), the first paint shown, close (opcode 15) in a host's window on the display.
void BM_OpenCloseX11(benchmark::State& state) {
  Display* dpy = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
  if (!dpy) {
    state.SkipWithError("no X display (set DISPLAY)");
    return;
  }
  const ::Window host = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 640, 400, 0, 0, 0);
  XMapWindow(dpy, host);
  XSync(dpy, False);
  Effect fx;
  void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(host));
  for (auto _ : state) {
    fx.effect->dispatcher(fx.effect, vst2::effEditOpen, 0, 0, parent, 0.f);
    fx.effect->dispatcher(fx.effect, vst2::effEditIdle, 0, 0, nullptr, 0.f);
    fx.effect->dispatcher(fx.effect, vst2::effEditClose, 0, 0, nullptr, 0.f);
  }
  XDestroyWindow(dpy, host);
  XCloseDisplay(dpy);
}
BENCHMARK(BM_OpenCloseX11)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
