// The self-drawing faces in their frames: which face each module gets, the envelope editor's points,
// menu and zoom, the curve editor's drag limits and formula errors, and drawings compared with pictures
// computed from the geometry (keyboard, scope, envelope points), with the labels of the spectrum and the
// envelope's time scale.
#include <gtest/gtest.h>

#include <cmath>

#include "document/display_controls.h"
#include "document/envelope_editor.h"
#include "document/self_drawing.h"
#include "engine/display_link.h"
#include "document/skin_records.h"
#include "panel_support.h"
#include "ui/panel/module_frame.h"
#include "ui/panel/self_drawing_faces.h"
#include "ui/widgets/text_label.h"

namespace px {
namespace {

using paneltest::SkinnedEditor;
using platform::Colour;
using platform::Rect;

struct Panel {
  CUG* add(const std::string& type, Rect r) {
    CUG* m = ed.builder().add(type, ed.container(), type);
    m->setRect(VIEW_PANEL, {r.left, r.top, r.right, r.bottom});
    return m;
  }
  void open() {
    root = ed.buildPanel();
    ed.open();
  }
  CMyOwnerDrawn* face(CUG* m) {
    auto* f = dynamic_cast<Ctl_Wnd*>(root->visualOf(m));
    if (!f || !f->group()) return nullptr;
    for (const CGroup::Cell& c : f->group()->cells())
      if (auto* w = dynamic_cast<CMyOwnerDrawn*>(c.child)) return w;
    return nullptr;
  }
  // A face's own picture (its window's client area).
  platform::Image picture(CMyOwnerDrawn* w) {
    const platform::Image& all = ed.render();
    const platform::Point o = w->convertPoint({0, 0}, ed.panel());
    return paneltest::crop(all, Rect::fromSize(o.x, o.y, w->getClientRect().width(), w->getClientRect().height()));
  }
  SkinnedEditor ed{{700, 400}};
  CPanelRoot* root = nullptr;
};

TEST(SelfDrawingFaces, EachModuleGetsItsFaceAndTheKeyboardTakesThePanelsKeys) {
  Panel p;
  CUG* env = p.add("Multistage Env", Rect{0, 0, 10, 10});
  CUG* scope = p.add("Scope", Rect{200, 0, 300, 100});
  CUG* kb = p.add("KeyBoard", Rect{0, 200, 300, 240});
  CUG* shaper = p.add("WaveShaper", Rect{400, 0, 410, 10});
  p.open();
  ASSERT_NE(p.face(env), nullptr);
  EXPECT_NE(dynamic_cast<EnvelopeFace*>(p.face(env)->client()), nullptr);
  EXPECT_NE(dynamic_cast<ScopeFace*>(p.face(scope)->client()), nullptr);
  EXPECT_NE(dynamic_cast<CurveFace*>(p.face(shaper)->client()), nullptr);
  // Preferred sizes where the stored one is smaller; resizable faces take the larger stored size.
  EXPECT_GE(p.face(env)->getClientRect().width(), 100);
  EXPECT_EQ(p.face(shaper)->getClientRect().size(), (platform::Size{100, 100}));
  EXPECT_GT(p.face(kb)->getClientRect().width(), 250);
  EXPECT_TRUE(p.root->visualOf(env)->hasFlag(VF_RESIZABLE));
  EXPECT_FALSE(p.root->visualOf(shaper)->hasFlag(VF_RESIZABLE));
  // A key pressed anywhere reaches the keyboard (it has no engine: nothing plays, nothing breaks).
  p.ed.win().keyDown('Q');
  EXPECT_FALSE(dynamic_cast<Ctl_Keyboard2*>(kb)->isKeyOn(60));
  // NT_DISPLAY_DATA repaints the face.
  p.ed.render();
  p.ed.win().presented.clear();
  env->notify(NT_DISPLAY_DATA, 0);
  p.ed.render();
  EXPECT_FALSE(p.ed.win().presented.empty());
}

TEST(EnvelopeEditor, DefaultTextMoveLimitsAndMenuCommands) {
  Ctl_Env_Edit e;
  e.setValueFromText(-1, "");
  EXPECT_EQ(e.getValueText(-1), "(0.1,1.0)S(0.4,0.8)(1.0,0.0)");
  ASSERT_EQ(e.points().size(), 3u);
  EXPECT_EQ(e.sustainPoint(), 1);
  // A point stops at its neighbour's time; the last point keeps level 0.
  e.selectPoint(1);
  e.moveCurrent(5.f, -0.5f);
  EXPECT_FLOAT_EQ(e.points()[1].time, 1.0f);
  EXPECT_FLOAT_EQ(e.points()[1].level, 1.0f);  // clamped
  e.moveCurrent(-5.f, 0.f);
  EXPECT_FLOAT_EQ(e.points()[1].time, 0.1f);
  e.selectPoint(2);
  e.moveCurrent(0.f, -0.7f);
  EXPECT_FLOAT_EQ(e.points()[2].level, 0.f);
  // "Ins Segment" on the first point: half its time and level; "Del Segment" never on the last.
  e.selectPoint(0);
  e.onCommand(Ctl_Env_Edit::ID_INS_SEGMENT);
  ASSERT_EQ(e.points().size(), 4u);
  EXPECT_FLOAT_EQ(e.points()[0].time, 0.05f);
  EXPECT_FLOAT_EQ(e.points()[0].level, 0.5f);
  EXPECT_EQ(e.sustainPoint(), 2);
  e.selectPoint(3);
  e.onCommand(Ctl_Env_Edit::ID_DEL_SEGMENT);
  EXPECT_EQ(e.points().size(), 4u);
  e.selectPoint(2);
  e.onCommand(Ctl_Env_Edit::ID_SUSTAIN_SEG);
  EXPECT_EQ(e.sustainPoint(), -1);
  // The edits are in the value text at once.
  std::vector<EnvPoint> pts;
  int sus = 0;
  ParseEnvelopeText(e.getValueText(-1), pts, sus);
  EXPECT_EQ(pts.size(), 4u);
  EXPECT_EQ(sus, -1);
}

CMyTextLabel* labelIn(CVisualOb* v, const std::string& text) {
  if (auto* l = dynamic_cast<CMyTextLabel*>(v); l && l->text() == text) return l;
  auto it = v->createChildIterator();
  for (it->first(); !it->isDone(); it->next())
    if (CMyTextLabel* found = labelIn(it->currentItem(), text)) return found;
  return nullptr;
}

// The letters beside the segment boxes are drawn in the skin's label colour, or, when the skin names
// none, in the system's text colour: never in the white fallback, which vanishes on a white panel.
TEST(EnvelopeEditor, SegmentLabelsTakeThePanelsTextColour) {
  const Colour red = Colour::rgb(210, 30, 30);
  for (bool skinNamesLabels : {false, true}) {
    Panel p;
    CUG* env = p.add("Multistage Env", Rect{0, 0, 200, 80});
    if (skinNamesLabels) {
      auto* f = new SkinFontInfo();
      f->category = "control_label";
      f->face = "DejaVu Sans";
      f->size = 11;
      f->colour = static_cast<std::int32_t>(red.toColorRef());
      p.ed.skin()->fonts.push_back(f);
    }
    p.open();
    const Colour want = skinNamesLabels ? red : platform::sysColour(platform::SysColour::WindowText);
    for (const char* letter : {"T", "L"}) {
      CMyTextLabel* label = labelIn(p.root->visualOf(env), letter);
      ASSERT_NE(label, nullptr) << letter;
      const platform::Point o = label->convertPoint({0, 0}, p.ed.panel());
      const platform::Size size = label->getClientRect().size();
      const platform::Image got = paneltest::crop(p.ed.render(), Rect::fromSize(o.x, o.y, size.width, size.height));
      int inked = 0, white = 0;
      for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
          const Colour c = got.colourAt(x, y);
          auto near = [&c](Colour k) { return std::abs(c.r - k.r) + std::abs(c.g - k.g) + std::abs(c.b - k.b) < 60; };
          inked += near(want);
          white += near(Colour::rgb(255, 255, 255));
        }
      EXPECT_GT(inked, 3) << letter << (skinNamesLabels ? " with the skin's colour" : " without");
      EXPECT_EQ(white, 0) << letter;
    }
  }
}

TEST(EnvelopeEditor, ZoomButtonsAndTheirIdleRepeat) {
  Panel p;
  auto* env = dynamic_cast<Ctl_Env_Edit*>(p.add("Multistage Env", Rect{0, 0, 200, 100}));
  p.open();
  CMyOwnerDrawn* w = p.face(env);
  auto* face = static_cast<EnvelopeFace*>(w->client());
  const int width = w->getClientRect().width();
  face->mouseDown({width - 20, 5}, 0);  // "+": zoom in
  EXPECT_NEAR(env->span, 3.0f * 0.9090909f, 1e-5);
  EXPECT_EQ(env->repeatMode, Ctl_Env_Edit::kZoomIn);
  EXPECT_TRUE(env->onIdle());
  EXPECT_NEAR(env->span, 3.0f * 0.9090909f * 0.9090909f, 1e-5);
  face->mouseUp({width - 20, 5}, 0);
  EXPECT_FALSE(env->onIdle());
  env->span = 3.0f;
  face->mouseDown({width - 3, 5}, 0);  // "-": zoom out
  EXPECT_NEAR(env->span, 3.3f, 1e-5);
  face->mouseUp({width - 3, 5}, 0);
}

TEST(EnvelopeEditor, TheTimeScaleLabelsEveryFewTicks) {
  EXPECT_EQ(envelopeTicks(100).step, 0.1);  // 10 pixels per tick: a label every 5
  EXPECT_EQ(envelopeTicks(100).labelEvery, 5);
  EXPECT_EQ(envelopeTicks(33.3).labelEvery, 15);
  EXPECT_EQ(envelopeTicks(1000).step, 0.01);
  EXPECT_STREQ(envelopeTicks(1000).format, "%2.2f");
  EXPECT_EQ(envelopeTicks(5000).labelEvery, 1);
}

TEST(SpectrumFace, FrequencyLabels) {
  std::vector<std::string> lin, log;
  for (const SpectrumLabel& l : spectrumLinearLabels(512, 44100)) lin.push_back(l.text);
  for (const SpectrumLabel& l : spectrumLogLabels(528)) log.push_back(l.text);
  EXPECT_EQ(lin, (std::vector<std::string>{"5k", "10k", "15k", "20k"}));
  EXPECT_EQ(log, (std::vector<std::string>{".04", ".16", ".64", "2.6", "10.2", "41k"}));
  EXPECT_EQ(spectrumLinearLabels(512, 44100)[0].x, 5000 * 512 * 2 / 44100);
  EXPECT_EQ(spectrumLinearLabels(512, 48000).back().text, "20k");
}

TEST(KeyboardFace, NotesAndKeysOfThe500PixelKeyboard) {
  EXPECT_EQ(keyboardWhiteKeyWidth(500), 14);
  EXPECT_EQ(keyboardNoteAt(500, 40, 20, 30), 38);
  EXPECT_EQ(keyboardNoteAt(500, 40, 20, 5), 37);
  EXPECT_EQ(keyboardNoteAt(500, 40, 0, 30), 36);
  EXPECT_EQ(keyboardNoteAt(500, 40, 95, 5), 47);   // between B and C: B
  EXPECT_EQ(keyboardNoteAt(500, 40, 90, 5), 46);
  EXPECT_EQ(keyboardNoteAt(500, 40, 40, 5), 40);   // between E and F: E
  EXPECT_EQ(keyboardNoteAt(500, 40, 5000, 30), 127);
  EXPECT_EQ(keyboardNoteOfKey('Q'), 60);
  EXPECT_EQ(keyboardNoteOfKey('z'), 48);
  EXPECT_EQ(keyboardNoteOfKey('P'), 76);
  EXPECT_EQ(keyboardNoteOfKey('A'), -1);
}

TEST(KeyboardFace, DrawsTheKeysItsGeometrySays) {
  Panel p;
  auto* kb = dynamic_cast<Ctl_Keyboard2*>(p.add("KeyBoard", Rect{0, 0, 520, 80}));
  p.open();
  CMyOwnerDrawn* w = p.face(kb);
  const platform::Image got = p.picture(w);
  const int width = got.width(), h = got.height();
  const int kw = keyboardWhiteKeyWidth(width), bw = 2 * kw / 3;
  // The expected picture: white, a line at each white key's left edge, black keys in the upper half.
  int mismatches = 0;
  for (int y = 12; y < h; ++y)
    for (int x = 12; x < width; ++x) {
      Colour want = Colour::rgb(255, 255, 255);
      if (x % kw == 0) want = Colour::rgb(0, 0, 0);
      if (y < h / 2) {
        const int i = (x - bw) / kw + 1;
        if (x >= bw && (x - bw) % kw < bw && i % 7 != 0 && i % 7 != 3) want = Colour::rgb(0, 0, 0);
      }
      if (got.colourAt(x, y) != want) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0);
}

TEST(ScopeFace, TracesLieWhereTheScaleSays) {
  Panel p;
  auto* scope = dynamic_cast<Ctl_Scope*>(p.add("Scope", Rect{0, 0, 200, 172}));
  p.open();
  CMyOwnerDrawn* w = p.face(scope);
  const platform::Image got = p.picture(w);
  const int h = got.height();
  // No engine: the traces are not drawn, only the axes (s = h * 20 / 43 pixels for 10 V).
  EXPECT_NEAR(scopeScale(86), 40.0, 1e-9);
  const Colour axis = Colour::rgb(0, 100, 0);
  EXPECT_EQ(got.colourAt(3, h / 2), axis);
  const int tenVolts = static_cast<int>(h / 2 + 10 * scopeScale(h) / 10);
  EXPECT_EQ(got.colourAt(got.width() / 2 + 3, tenVolts), axis);  // the +-4 tick at 10 V
  EXPECT_NE(got.colourAt(got.width() / 2 + 3, tenVolts + 1), axis);
}

TEST(CurveFace, PointsDragBetweenTheirNeighboursAndFormulaErrorsShow) {
  Panel p;
  auto* shaper = dynamic_cast<Ctl_WaveShape*>(p.add("WaveShaper", Rect{0, 0, 10, 10}));
  auto* formula = dynamic_cast<Ctl_WaveShape2*>(p.add("WaveShaper2", Rect{200, 0, 210, 10}));
  p.open();
  auto* face = static_cast<CurveFace*>(p.face(shaper)->client());
  // Point 5 sits at (50, 50); dragged 30 to the right it stops one short of point 6 (x 60).
  face->mouseDown({50, 50}, 0);
  ASSERT_EQ(face->draggedPoint(), 5);
  face->mouseMove({80, 20}, 0);
  face->mouseUp({80, 20}, 0);
  EXPECT_EQ(shaper->getValueText(-1).substr(55, 11), "(0.9,3.0)(1");
  // A formula that cannot be evaluated says why on its face.
  formula->setValueFromText(-1, "x +");
  p.ed.render();
  auto* ff = static_cast<CurveFace*>(p.face(formula)->client());
  EXPECT_FALSE(ff->formulaError().empty());
  formula->setValueFromText(-1, "x * 0.5");
  p.ed.render();
  EXPECT_TRUE(ff->formulaError().empty());
}

}  // namespace
}  // namespace px
