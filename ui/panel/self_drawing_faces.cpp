/*
 * Turns self-drawing modules into panel faces and holds the geometry those faces draw by.
 * decorateSelfDrawing gets a face from makeSelfDrawnFace and adds the title row. It then hands the
 * face to createOwnerDrawnView, which wraps it in a window inside the frame and attaches it to its
 * module, and adds any boxes the face needs below. The hasOwnerDrawn helpers reach the window
 * through window_, null until createOwnerDrawnView runs, and each copes without it. The geometry
 * functions use only their arguments.
 */
#include "ui/panel/self_drawing_faces.h"

#include <cmath>
#include <cstdio>

#include "base/message_sink.h"
#include "document/display_controls.h"
#include "document/envelope_editor.h"
#include "document/self_drawing.h"
#include "document/skin_records.h"
#include "ui/paint_object.h"
#include "ui/platform/window.h"
#include "ui/skins/skin_text.h"
#include "ui/widgets/edit_box.h"
#include "ui/widgets/text_label.h"

namespace px {

// ------------------------------------------------------------------------------------- hasOwnerDrawn

CMyOwnerDrawn* hasOwnerDrawn::createOwnerDrawnView(std::unique_ptr<hasOwnerDrawn> face, Ctl_Wnd* frame) {
  // On a null face or frame no window is made and the face dies with its unique_ptr. The size and
  // raw pointer are taken before the move, because face is empty afterwards and the window owns
  // it.
  if (!face || !frame) return nullptr;
  hasOwnerDrawn* f = face.get();
  const platform::Size pref = f->preferredSize();
  auto* w = new CMyOwnerDrawn(std::unique_ptr<OwnerDrawnClient>(std::move(face)));
  f->window_ = w;
  w->preferred = pref;
  w->flags |= VF_STRETCH_HEIGHT | VF_STRETCH_WIDTH | VF_OWNED;
  w->setRect(platform::Rect::fromSize(0, 0, pref.width, pref.height));
  frame->addChild(w);
  if (f->module_) f->module_->attach(f);
  return w;
}

void hasOwnerDrawn::onNotify(Notifier* sender, int code, std::intptr_t arg) {
  // A new value text (a curve, an envelope, a file) is drawn as well.
  if (code == NT_DISPLAY_DATA || code == NT_VALUE_CHANGED) repaint();
}

platform::Size hasOwnerDrawn::clientSize() const {
  return window_ ? window_->getClientRect().size() : platform::Size{0, 0};
}

void hasOwnerDrawn::repaint() {
  if (window_) window_->redraw();
}

SkinInfo* hasOwnerDrawn::skin() const { return window_ ? window_->getSkin() : nullptr; }

platform::Font hasOwnerDrawn::ttyFont() const { return categoryFont(skin(), "tty"); }

int hasOwnerDrawn::charHeight(const platform::Font& f) { return platform::fontMetrics(f).height; }

// Goes to the native top window's message when there is one; otherwise, including before any
// window exists, it goes to the general user message as information.
void hasOwnerDrawn::tellUser(const std::string& text) {
  platform::Window* w = window_ ? window_->nativeWindow() : nullptr;
  if (w && w->top())
    w->top()->showMessage(text);
  else
    ShowUserMessage(text, MessageKind::Info);
}

// ------------------------------------------------------------------------------------------ factory

std::unique_ptr<hasOwnerDrawn> makeSelfDrawnFace(CUG* module) {
  // Ctl_WaveShape2 and Ctl_SamplePlay2 are passed where the base pointers are taken. They are
  // tested before Ctl_WaveShape and Ctl_Soundfont_base, and only these earlier tests set the flag
  // true.
  if (auto* e = DocCast<Ctl_Env_Edit>(module)) return std::make_unique<EnvelopeFace>(e);
  if (auto* w2 = DocCast<Ctl_WaveShape2>(module)) return std::make_unique<CurveFace>(w2, true);
  if (auto* w = DocCast<Ctl_WaveShape>(module)) return std::make_unique<CurveFace>(w, false);
  if (auto* s = DocCast<Ctl_Scope>(module)) return std::make_unique<ScopeFace>(s);
  if (auto* f = DocCast<Ctl_FreqAn>(module)) return std::make_unique<SpectrumFace>(f);
  if (auto* t = DocCast<Ctl_tty>(module)) return std::make_unique<TtyFace>(t);
  if (auto* k = DocCast<Ctl_Keyboard2>(module)) return std::make_unique<KeyboardFace>(k);
  if (auto* p = DocCast<Ctl_SamplePlay2>(module)) return std::make_unique<SoundfontFace>(p, true);
  if (auto* o = DocCast<Ctl_Soundfont_base>(module)) return std::make_unique<SoundfontFace>(o, false);
  return nullptr;
}

namespace {

template <class T>
T* owned(T* v) {
  v->flags |= VF_OWNED;
  return v;
}

generic_parameter* ownParameter(CUG* module, const char* name) {
  for (const auto& p : module->ownParameters())
    if (p->getName() == name) return p.get();
  return nullptr;
}

// A label on the panel itself: in its skin's label colour when the skin names one, else in the system's
// text colour (the category's fallback is white, which vanishes on the white panel of a patch without a
// skin).
class PanelTextLabel : public CMyTextLabel {
 public:
  using CMyTextLabel::CMyTextLabel;
  void createWindow() override {
    CMyTextLabel::createWindow();
    if (!skinNames(getSkin(), fontCategory))
      shownColour_ = platform::sysColour(platform::SysColour::WindowText).toColorRef();
  }

 private:
  static bool skinNames(const SkinInfo* skin, const std::string& category) {
    if (!skin) return false;
    for (const SkinFontInfo* f : skin->fonts)
      if (f && f->category == category) return true;
    return false;
  }
};

// The envelope's row below its face: the edited point's index, "T" and its rate, "L" and its level.
void addSegmentBoxes(Ctl_Env_Edit* editor, Ctl_Wnd* frame) {
  // The row is first in the frame's tab order. Inside it the edits tab 1, 2, 3 in columns 2, 4 and
  // 6, with the labels in columns 3 and 5.
  auto* row = owned(new CGroup());
  row->flags |= VF_STRETCH_WIDTH;
  row->tabIndex = 1;
  auto edit = [&](const char* name, int width, int tab, int column) {
    auto* e = owned(new CMyEdit(CMyEdit::kText, width));
    e->tabIndex = tab;
    e->setParameter(ownParameter(editor, name));
    row->addChildAt(e, 0, column);
  };
  auto label = [&](const char* text, int column) {
    auto* l = owned(new PanelTextLabel(text));
    l->style |= LS_TRANSPARENT;
    row->addChildAt(l, 0, column);
  };
  edit("Cur Segment", 2, 1, 2);
  label("T", 3);
  edit("Segment Rate", -1, 2, 4);
  label("L", 5);
  edit("Segment Level", -1, 3, 6);
  frame->addChild(row);
}

}  // namespace

bool decorateSelfDrawing(CUG* module, Ctl_Wnd* frame) {
  std::unique_ptr<hasOwnerDrawn> face = makeSelfDrawnFace(module);
  if (!face) return false;
  decorateTitleRow(module, frame);
  if (face->resizable()) frame->flags |= VF_RESIZABLE;
  // Read before the move below, after which face is empty.
  const bool keyboard = dynamic_cast<KeyboardFace*>(face.get()) != nullptr;
  CMyOwnerDrawn* w = hasOwnerDrawn::createOwnerDrawnView(std::move(face), frame);
  // Keys pressed over any object of the panel play the on-screen keyboard.
  if (keyboard && w) w->becomeKeyboardSink();
  if (auto* e = DocCast<Ctl_Env_Edit>(module)) addSegmentBoxes(e, frame);
  if (auto* w2 = DocCast<Ctl_WaveShape2>(module)) {
    auto* e = owned(new CMyEdit(CMyEdit::kText));
    e->flags |= VF_STRETCH_WIDTH;
    e->tabIndex = 1;
    e->setParameter(static_cast<generic_parameter*>(w2));
    frame->addChild(e);
  }
  return true;
}

// ------------------------------------------------------------------------------------------ geometry

int keyboardNoteAt(int w, int h, int x, int y) {
  // c counts half white keys: even slots are white keys, odd ones black keys, and 14 slots make an
  // octave. In the upper half the nearest odd slot wins, except slot 5, where E meets F with no
  // black key.
  const int kw = keyboardWhiteKeyWidth(w);
  int c = (x / kw) * 2;
  if (y < h / 2) {
    const int a = ((x + kw / 2) / kw) * 2 - 1;
    if (a % 14 != 5) c = a;
  }
  const int r = ((c % 14) + 14) % 14;
  // Slots above 4 lose a semitone for that gap. Slot 13, between B and the next C, gives 12, which
  // the decrement turns into B. Example: w 100 gives kw 6; x 10 gives note 39 in the upper half
  // and 38 in the lower.
  const int d = r > 4 ? r - 1 : r;
  int note = d + 12 * (c >= 0 ? c / 14 : (c - 13) / 14) + 36;
  if (d > 11) --note;
  return std::clamp(note, 0, 127);
}

int keyboardNoteOfKey(int vk) {
  static const char* const rows[] = {"ZSXDCVGBHNJM", "Q2W3ER5T6Y7U", "I9O0P"};
  // Lower-case letters fold to upper case. Each row starts an octave higher and the index is the
  // semitone: Z is 48, S 49, Q 60, 2 61, P 76.
  if (vk >= 'a' && vk <= 'z') vk -= 'a' - 'A';
  for (int r = 0; r < 3; ++r)
    for (int i = 0; rows[r][i]; ++i)
      if (rows[r][i] == vk) return 48 + 12 * r + i;
  return -1;
}

std::vector<SpectrumLabel> spectrumLinearLabels(int w, double sampleRate) {
  std::vector<SpectrumLabel> out;
  const int f = static_cast<int>(sampleRate);
  if (f <= 0) return out;
  // The Nyquist frequency is rounded down to a multiple of 5000 Hz and cut into quarters in whole
  // kHz. x spans w from 0 to Nyquist, computed in 64 bits. Example: 44100 Hz and w 200 give 5k,
  // 10k, 15k, 20k at x 45, 90, 136, 181.
  const int t0 = f / 2 - (f / 2) % 5000;
  for (int k = 1; k <= 4; ++k) {
    const int u = (k * t0 / 4) / 1000 * 1000;
    const int x = static_cast<int>(static_cast<long long>(u) * w * 2 / f);
    out.push_back({x, std::to_string(u / 1000) + "k"});
  }
  return out;
}

std::vector<SpectrumLabel> spectrumLogLabels(int w) {
  std::vector<SpectrumLabel> out;
  for (int k = 0; k <= 5; ++k) {
    // Labels sit at 2/11 to 12/11 of w for 40 Hz times powers of 4, written in kHz. A trailing .0
    // and a leading 0 are cut, and k is added only below three characters: 40 Hz gives .04, and
    // 40960 Hz gives 41.0, then 41k.
    const int x = static_cast<int>(w * (2.0 + 2.0 * k) / 11.0 + 0.5);
    const double f = 40.0 * std::pow(4.0, k);
    char buf[32];
    std::snprintf(buf, sizeof buf, f <= 999 ? "%.2f" : "%.1f", f / 1000.0);
    std::string s = buf;
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.erase(s.size() - 2);
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    if (s.size() < 3) s += "k";
    out.push_back({x, s});
  }
  return out;
}

EnvelopeTicks envelopeTicks(double k) {
  EnvelopeTicks t;
  if (k > 400) {
    t.step = 0.01;
    t.format = "%2.2f";
  }
  const double pixelsPerTick = t.step * k;
  // q is the number of ticks that fit in 50 pixels: capped for tiny rates, and 1 when k is not
  // positive. Example: k 100 gives 10 px per tick, q 5, and a label every 5 ticks (0.5 s); k 20
  // gives every 25; q 0 or 1 gives every tick.
  const int q = pixelsPerTick > 0 ? static_cast<int>(std::min(50.0 / pixelsPerTick, 1e6)) : 1;
  // Labels every n ticks, n a multiple of 5 near 50 pixels apart.
  t.labelEvery = (q + 3) / 5 < 1 ? 1 : 5 * ((q + 3) / 5);
  return t;
}

}  // namespace px
