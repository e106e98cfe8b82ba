// The displays example's panel open while a host renders on its audio thread and automates from another:
// the editor's idle turns take what the scope and the analyser measured and repaint them, the keyboard
// plays and the envelope is edited meanwhile. Built with -DPX_TSAN=ON this is the data-race check of the
// display hand-over and of the segment tables; in every build it checks that the faces drew new data.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "document/display_controls.h"
#include "document/envelope_editor.h"
#include "editor_support.h"
#include "support/host_patch.h"
#include "ui/panel/self_drawing_faces.h"
#include "ui/platform/offscreen_window.h"

using namespace px;
using namespace pxtest;

namespace {

constexpr int kBlock = 256;

// A fingerprint of what a face shows in the editor's window.
std::uint64_t faceImage(platform::OffscreenWindow& win, CMyOwnerDrawn* face, CVisualOb* root) {
  const platform::Point at = face->convertPoint({0, 0}, root);
  const platform::Size s = face->getClientRect().size();
  const platform::Image& img = win.image();
  std::uint64_t h = 1469598103934665603ull;
  for (int y = std::max(0, at.y); y < std::min(img.height(), at.y + s.height); ++y)
    for (int x = std::max(0, at.x); x < std::min(img.width(), at.x + s.width); ++x)
      h = (h ^ img.pixel(x, y)) * 1099511628211ull;
  return h;
}

TEST(ThreadedDisplays, FacesRepaintFromTheEngineWhileTheHostRendersAndAutomates) {
  std::unique_ptr<VstHost> host = inProcessHost(displaysPatch());
  ASSERT_TRUE(host->loaded());
  host->start(44100, kBlock);
  vst2::AEffect* e = host->effect();
  const int automated[] = {ParamIndex(*host, "Scope"), ParamIndex(*host, "Spectrum"), ParamIndex(*host, "Spare")};
  for (int p : automated) ASSERT_GE(p, 0);

  platform::OffscreenWindow win(editorOf(*host)->windowSize());
  ASSERT_TRUE(editorOf(*host)->openIn(&win));
  CVisualOb* root = editorOf(*host)->view().rootChild();
  CMyOwnerDrawn* faces[] = {findFace<ScopeFace>(root), findFace<SpectrumFace>(root), findFace<KeyboardFace>(root),
                            findFace<EnvelopeFace>(root)};
  const char* names[] = {"scope", "analyser", "keyboard", "envelope"};
  for (CMyOwnerDrawn* f : faces) ASSERT_NE(f, nullptr);
  auto* envelope = dynamic_cast<Ctl_Env_Edit*>(static_cast<EnvelopeFace*>(faces[3]->client())->module());
  ASSERT_NE(envelope, nullptr);
  auto* scope = dynamic_cast<Ctl_Scope*>(static_cast<ScopeFace*>(faces[0]->client())->module());
  ASSERT_NE(scope, nullptr);
  const std::string shapes[] = {"(0.050000,1.000000)S(0.300000,0.600000)(0.800000,0.000000)",
                                "(0.010000,0.800000)S(0.100000,0.300000)(0.400000,0.000000)"};

  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0}, sets{0};
  std::thread audio([&] {
    std::vector<float> out(kBlock);
    float* outs[1] = {out.data()};
    while (!stop.load()) {
      e->processReplacing(e, nullptr, outs, kBlock);
      blocks.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread automation([&] {
    char text[64];
    for (long i = 0; !stop.load(); ++i) {
      const int p = automated[i % 3];
      e->setParameter(e, p, static_cast<float>(i % 100) / 99.f);
      (void)e->getParameter(e, p);
      e->dispatcher(e, vst2::effGetParamDisplay, p, 0, text, 0.f);
      sets.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });

  // The host's user-interface thread: idle turns, a key struck and let go now and then, the envelope
  // edited (each edit hands a new segment table to the voices that play it).
  std::set<std::uint64_t> seen[4];
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
  for (int turn = 0; std::chrono::steady_clock::now() < end || turn < 40; ++turn) {
    if (turn % 10 == 0) win.keyDown('Q');
    if (turn % 10 == 7) win.keyUp('Q');
    if (turn % 15 == 0) envelope->setValueFromText(-1, shapes[(turn / 15) % 2]);
    e->dispatcher(e, vst2::effEditIdle, 0, 0, nullptr, 0.f);
    for (int f = 0; f < 4; ++f) seen[f].insert(faceImage(win, faces[f], root));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop.store(true);
  audio.join();
  automation.join();
  win.keyUp('Q');
  editorOf(*host)->close();

  EXPECT_GT(blocks.load(), 20);
  EXPECT_GT(sets.load(), 20);
  // The scope and the analyser follow a sound that starts, holds and dies away: many different pictures;
  // the keyboard shows the key down and up, the envelope both shapes.
  const std::size_t least[] = {5, 5, 2, 2};
  for (int f = 0; f < 4; ++f) EXPECT_GE(seen[f].size(), least[f]) << names[f];
  const ScopeFrame& capture = scope->capture();
  float peak = 0;
  for (std::size_t i = 0; i < kScopeSamples; ++i) peak = std::max(peak, std::abs(capture.traceA()[i]));
  EXPECT_GT(peak, 0.f) << "the scope never took a capture with sound in it";
}

}  // namespace
