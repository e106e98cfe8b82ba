// A formula typed into the "WaveShaper2" edit box on an open editor reaches the engine and is heard;
// one that does not evaluate shows the evaluator's complaint on the face, and the shaper then plays what
// the text says wherever it fails: nothing (so the sound never depends on what was typed before).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "document/display_controls.h"
#include "document/patch_builder.h"
#include "editor_support.h"
#include "ui/panel/self_drawing_faces.h"
#include "ui/platform/keys.h"
#include "ui/platform/offscreen_window.h"
#include "ui/widgets/edit_box.h"

using namespace px;
using namespace pxtest;

namespace {

constexpr int kBlock = 256;

// A 1 kHz tone through the shaper to the host's output.
std::vector<std::uint8_t> shaperPatch() {
  PatchBuilder b;
  CContainer* top = b.addContainer("Shaper");
  CUG* tone = b.add("1 KHz Tone", top);
  CUG* shaper = b.add("WaveShaper2", top, "Shape");
  shaper->setRect(VIEW_PANEL, {10, 10, 170, 170});
  b.connect(b.plug(tone, "Signal Out"), b.plug(shaper, "Signal In"));
  b.connect(b.plug(shaper, "Signal Out"), b.spare(top->ioModule()));
  b.settings().uniqueIdText = "PxWs";
  b.settings().editorWidth = 300;
  b.settings().editorHeight = 240;
  return b.bytes();
}

CMyEdit* editIn(CVisualOb* v) {
  if (auto* e = dynamic_cast<CMyEdit*>(v)) return e;
  auto it = v->createChildIterator();
  for (it->first(); !it->isDone(); it->next())
    if (CMyEdit* found = editIn(it->currentItem())) return found;
  return nullptr;
}

struct ShaperPanel {
  ShaperPanel() : host(inProcessHost(shaperPatch())) {
    EXPECT_TRUE(host->loaded());
    host->start(44100, kBlock);
    win = std::make_unique<platform::OffscreenWindow>(editorOf(*host)->windowSize());
    EXPECT_TRUE(editorOf(*host)->openIn(win.get()));
    root = editorOf(*host)->view().rootChild();
    face = findFace<CurveFace>(root);
    edit = face ? editIn(face->parent) : nullptr;
  }
  ~ShaperPanel() { editorOf(*host)->close(); }
  // Clicks into the edit box, selects its text (Ctrl+A), types over it and presses Enter.
  void type(const std::string& formula) {
    const platform::Size s = edit->getRect().size();
    win->click(edit->convertPoint({s.width / 2, s.height / 2}, root));
    win->keyDown(platform::kVkControl);
    win->keyDown('A');
    win->keyUp('A');
    win->keyUp(platform::kVkControl);
    for (char c : formula) {
      const auto u = static_cast<unsigned char>(c);
      const int vk = std::isalpha(u) ? std::toupper(u) : std::isdigit(u) ? u : 0;
      win->keyDown(vk, u);
      win->keyUp(vk);
    }
    win->keyDown(platform::kVkReturn, '\r');
    win->keyUp(platform::kVkReturn);
    host->dispatch(vst2::effEditIdle);
  }
  // The output's samples over a few blocks, after one block for the new table to arrive.
  std::vector<float> play() {
    host->process(kBlock);
    std::vector<float> all;
    for (int b = 0; b < 8; ++b) {
      const auto out = host->process(kBlock);
      all.insert(all.end(), out[0].begin(), out[0].end());
    }
    return all;
  }
  std::unique_ptr<VstHost> host;
  std::unique_ptr<platform::OffscreenWindow> win;
  CVisualOb* root = nullptr;
  CMyOwnerDrawn* face = nullptr;
  CMyEdit* edit = nullptr;
};

double rms(const std::vector<float>& v) {
  double sum = 0;
  for (float s : v) sum += double(s) * s;
  return std::sqrt(sum / double(v.size()));
}

TEST(FormulaPanel, ATypedFormulaIsHeardAndOneThatFailsSaysWhyOnTheFace) {
  ShaperPanel p;
  ASSERT_NE(p.face, nullptr);
  ASSERT_NE(p.edit, nullptr);
  auto* curve = static_cast<CurveFace*>(p.face->client());
  auto* shaper = dynamic_cast<Ctl_WaveShape2*>(curve->module());
  ASSERT_NE(shaper, nullptr);

  p.type("x");
  EXPECT_EQ(shaper->getValueText(-1), "x");
  const std::vector<float> straight = p.play();
  ASSERT_GT(rms(straight), 0.05);
  // Halved; then squared, which no sample of the tone's falls below zero.
  p.type("x/2");
  EXPECT_EQ(shaper->getValueText(-1), "x/2");
  EXPECT_NEAR(rms(p.play()) / rms(straight), 0.5, 0.02);
  EXPECT_TRUE(curve->formulaError().empty());
  p.type("x*x/10");
  const std::vector<float> squared = p.play();
  EXPECT_GE(*std::min_element(squared.begin(), squared.end()), -1e-3f);
  EXPECT_GT(rms(squared), 0.01);

  // A formula that cannot be read: its complaint is drawn on the face, and the shaper is silent.
  p.type("x +");
  EXPECT_EQ(shaper->getValueText(-1), "x +");
  EXPECT_FALSE(curve->formulaError().empty());
  EXPECT_EQ(shaper->curveError(), curve->formulaError().substr(0, shaper->curveError().size()));
  const platform::Point o = p.face->convertPoint({0, 0}, p.root);
  const platform::Size s = p.face->getClientRect().size();
  int red = 0;
  for (int y = o.y + s.height / 2; y < o.y + s.height; ++y)
    for (int x = o.x; x < o.x + s.width; ++x) {
      const platform::Colour c = p.win->image().colourAt(x, y);
      red += c.r > 150 && c.g < 100 && c.b < 100;
    }
  EXPECT_GT(red, 10) << "no complaint drawn on the face";
  EXPECT_LT(rms(p.play()), 1e-6);
  // A valid one brings the sound back.
  p.type("x");
  EXPECT_TRUE(curve->formulaError().empty());
  EXPECT_NEAR(rms(p.play()), rms(straight), 0.01);
}

}  // namespace
