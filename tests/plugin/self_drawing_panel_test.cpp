// The self-drawing faces of the displays example played through the VST 2 interface, headless: the
// on-screen keyboard plays notes by mouse and computer keys (at the block the event arrives, auto-repeat
// ignored), without a running engine it says so on the editor's overlay, and dragging a point of the
// envelope editor changes the envelope that sounds.
#include <gtest/gtest.h>

#include <cmath>

#include "document/envelope_editor.h"
#include "document/self_drawing.h"
#include "editor_support.h"
#include "ui/panel/self_drawing_faces.h"
#include "ui/platform/keys.h"
#include "ui/platform/offscreen_window.h"

using namespace px;
using namespace pxtest;

namespace {

struct OpenPanel {
  explicit OpenPanel(bool running) : host(inProcessHost(displaysPatch())) {
    EXPECT_TRUE(host->loaded());
    if (running) host->start(44100, 256);
    win = std::make_unique<platform::OffscreenWindow>(editorOf(*host)->windowSize());
    EXPECT_TRUE(editorOf(*host)->openIn(win.get()));
    root = editorOf(*host)->view().rootChild();
  }
  ~OpenPanel() { editorOf(*host)->close(); }
  // A point of a face's window in the editor window's coordinates.
  platform::Point at(CMyOwnerDrawn* w, platform::Point local) { return w->convertPoint(local, root); }
  double rms(int blocks) {
    double sum = 0;
    long n = 0;
    for (int b = 0; b < blocks; ++b) {
      const std::vector<std::vector<float>> out = host->process(256);
      for (float s : out[0]) {
        sum += double(s) * s;
        ++n;
      }
    }
    return std::sqrt(sum / double(n));
  }
  std::unique_ptr<VstHost> host;
  std::unique_ptr<platform::OffscreenWindow> win;
  CVisualOb* root = nullptr;
};

TEST(DisplaysPanel, TheKeyboardFacePlaysByMouseAndByKeys) {
  OpenPanel p(true);
  CMyOwnerDrawn* kb = findFace<KeyboardFace>(p.root);
  ASSERT_NE(kb, nullptr);
  auto* doc = dynamic_cast<Ctl_Keyboard2*>(static_cast<KeyboardFace*>(kb->client())->module());
  ASSERT_NE(doc, nullptr);
  EXPECT_LT(p.rms(20), 1e-6);
  const platform::Size s = kb->getClientRect().size();
  // A press in the lower half at x 20 is D (38); it sounds from the next block on and stops after release.
  ASSERT_EQ(keyboardNoteAt(s.width, s.height, 20, s.height - 2), 38);
  p.win->mouseDown(p.at(kb, {20, s.height - 2}));
  EXPECT_TRUE(doc->isKeyOn(38));
  EXPECT_GT(p.rms(8), 0.01);
  p.win->mouseUp(p.at(kb, {20, s.height - 2}));
  EXPECT_FALSE(doc->isKeyOn(38));
  p.rms(200);  // the release (0.5 s) runs out
  EXPECT_LT(p.rms(4), 1e-4);

  // Keys over any panel object play it: "Q" is 60; its auto-repeat does not strike it again; Shift+Q nothing.
  p.win->keyDown('Q');
  EXPECT_TRUE(doc->isKeyOn(60));
  EXPECT_GT(p.rms(8), 0.01);
  p.win->keyDown('Q');  // repeat
  p.win->keyUp('Q');
  EXPECT_FALSE(doc->isKeyOn(60));
  p.win->keyDown(platform::kVkShift);
  p.win->keyDown('Q');
  EXPECT_FALSE(doc->isKeyOn(60));
  p.win->keyUp('Q');
  p.win->keyUp(platform::kVkShift);
}

TEST(DisplaysPanel, WithoutARunningEngineTheKeyboardSaysSoOnTheOverlay) {
  OpenPanel p(false);
  CMyOwnerDrawn* kb = findFace<KeyboardFace>(p.root);
  ASSERT_NE(kb, nullptr);
  p.win->click(p.at(kb, {40, 15}));
  ASSERT_TRUE(p.win->messages().active());
  EXPECT_EQ(p.win->messages().current(), KeyboardFace::kNotRunningMessage);
  auto* doc = dynamic_cast<Ctl_Keyboard2*>(static_cast<KeyboardFace*>(kb->client())->module());
  for (int n = 0; n < 128; ++n) EXPECT_FALSE(doc->isKeyOn(n));
}

TEST(DisplaysPanel, DraggingTheSustainPointChangesTheEnvelopeThatSounds) {
  OpenPanel dragged(true), untouched(true);
  CMyOwnerDrawn* env = findFace<EnvelopeFace>(dragged.root);
  ASSERT_NE(env, nullptr);
  auto* face = static_cast<EnvelopeFace*>(env->client());
  auto* editor = dynamic_cast<Ctl_Env_Edit*>(face->module());
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(editor->sustainPoint(), 1);
  const platform::Size s = env->getClientRect().size();
  const platform::Point from = face->pointPosition(1, s);
  // Down to the zero line: the held level falls from 6 V to 0 V.
  dragged.win->mouseDown(dragged.at(env, from));
  EXPECT_TRUE(face->dragging());
  for (int y = from.y + 2; y <= s.height / 2; y += 2) dragged.win->mouseMove(dragged.at(env, {from.x, y}));
  dragged.win->mouseUp(dragged.at(env, {from.x, s.height / 2}));
  EXPECT_NEAR(editor->points()[1].level, 0.f, 0.05f);
  EXPECT_NE(editor->getValueText(-1).find("S("), std::string::npos);  // kept in the patch, sustain and all

  for (OpenPanel* p : {&dragged, &untouched}) p->host->sendMidi(0, 0x90, 60, 100);
  // After the attack and decay (0.3 s) the note holds at the sustain level.
  dragged.rms(80);
  untouched.rms(80);
  EXPECT_GT(untouched.rms(20), 0.05);
  EXPECT_LT(dragged.rms(20), untouched.rms(20) * 0.1);
}

}  // namespace
