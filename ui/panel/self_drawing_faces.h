// The faces of the self-drawing modules: the envelope editor, the curve editors, the scope, the
// spectrum display, the monitors' text, the on-screen keyboard and the SoundFont faces. Each face is a
// hasOwnerDrawn: it draws its document object with lines, text and small shapes into a CMyOwnerDrawn
// window and turns the window's mouse, keys and context menu into the object's operations. The window
// owns its face; the face watches its object and repaints on NT_DISPLAY_DATA.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ui/panel/module_frame.h"
#include "ui/widgets/owner_drawn.h"

namespace px {

class CUG;
class SkinInfo;

class hasOwnerDrawn : public OwnerDrawnClient, public Notifiable {
 public:
  explicit hasOwnerDrawn(CUG* module) : module_(module) {}
  ~hasOwnerDrawn() override = default;

  virtual platform::Size preferredSize() { return {100, 100}; }
  // Whether the frame may be larger than the preferred size (the size stored for the module).
  virtual bool resizable() const { return false; }

  // Makes the face's window (which owns the face), puts it in a new row of the frame and watches the
  // module for it; returns the window.
  static CMyOwnerDrawn* createOwnerDrawnView(std::unique_ptr<hasOwnerDrawn> face, Ctl_Wnd* frame);

  // NT_DISPLAY_DATA repaints the whole window.
  void onNotify(Notifier* sender, int code, std::intptr_t arg) override;
  void detachWindow() override { window_ = nullptr; }
  CMyOwnerDrawn* window() const { return window_; }
  CUG* module() const { return module_; }

 protected:
  platform::Size clientSize() const;
  void repaint();
  SkinInfo* skin() const;
  // The font of the skin's category "tty", and the height of its characters.
  platform::Font ttyFont() const;
  static int charHeight(const platform::Font& f);
  // A text for the user on this face's own editor (its overlay: the host's thread goes on at once);
  // without a window, wherever user texts go.
  void tellUser(const std::string& text);

  CUG* module_;
  CMyOwnerDrawn* window_ = nullptr;
};

// The face of a self-drawing module, or none for other modules.
std::unique_ptr<hasOwnerDrawn> makeSelfDrawnFace(CUG* module);

// Decorates a self-drawing module's frame: the title row, the face and what some faces add below it
// (the envelope's segment boxes, the formula's edit box). False for other modules.
bool decorateSelfDrawing(CUG* module, Ctl_Wnd* frame);

// ---- geometry the faces draw by (shared with the tests) ----

// The on-screen keyboard of width w and height h: the note under a point (0 ... 127).
int keyboardNoteAt(int w, int h, int x, int y);
// The note of a computer key on the on-screen keyboard, -1 for a key it does not play.
int keyboardNoteOfKey(int virtualKey);
// The white-key width of a keyboard face w pixels wide.
inline int keyboardWhiteKeyWidth(int w) { return w / 50 + 4; }

// Pixels for 1.0 (10 V) on a scope h pixels high.
inline double scopeScale(int h) { return h * 20.0 / 43.0; }

// The labels of the spectrum display's frequency grid: linear at a sample rate, or logarithmic.
struct SpectrumLabel {
  int x = 0;
  std::string text;
};
std::vector<SpectrumLabel> spectrumLinearLabels(int w, double sampleRate);
std::vector<SpectrumLabel> spectrumLogLabels(int w);

// The envelope editor's time scale: tick step, label interval and label format for k pixels per second.
struct EnvelopeTicks {
  double step = 0.1;
  int labelEvery = 1;
  const char* format = "%2.1f";
};
EnvelopeTicks envelopeTicks(double pixelsPerSecond);

// ---- the faces ----

class Ctl_Env_Edit;
class Ctl_WaveShape;
class Ctl_Scope;
class Ctl_FreqAn;
class Ctl_tty;
class Ctl_Keyboard2;
class Ctl_Soundfont_base;

// "Multistage Env": the points on a time axis; drag a point, pan by dragging the background, zoom with
// the two magnifiers at the top right, Tab and the arrows to pick and nudge a point, a context menu to
// delete, insert or mark the sustain point.
class EnvelopeFace : public hasOwnerDrawn {
 public:
  explicit EnvelopeFace(Ctl_Env_Edit* editor);
  platform::Size preferredSize() override { return {100, 50}; }
  bool resizable() const override { return true; }
  void paint(platform::Canvas& dc, const platform::Rect& client) override;
  void mouseDown(platform::Point p, unsigned keyFlags) override;
  void mouseMove(platform::Point p, unsigned keyFlags) override;
  void mouseUp(platform::Point p, unsigned keyFlags) override;
  void keyDown(int virtualKey, unsigned keyFlags) override;
  void buildMenu(platform::PopupMenu& menu, platform::Point p) override;
  void onCommand(int id) override;

  // Where point i is drawn in a face of the size given.
  platform::Point pointPosition(int i, platform::Size size) const;
  // The first point whose handle holds the position, -1 for none.
  int hitTest(platform::Point p, platform::Size size) const;
  bool dragging() const { return dragging_; }

 private:
  Ctl_Env_Edit* editor_;
  int lastX_ = 0;
  int lastY_ = 0;
  bool dragging_ = false;
};

// "WaveShaper": eleven points on a 100 x 100 grid, dragged between their neighbours. "WaveShaper2"
// (formula) draws the formula's curve and, when it does not evaluate everywhere, why.
class CurveFace : public hasOwnerDrawn {
 public:
  CurveFace(Ctl_WaveShape* editor, bool formula);
  platform::Size preferredSize() override { return {100, 100}; }
  bool resizable() const override { return formula_; }
  void paint(platform::Canvas& dc, const platform::Rect& client) override;
  void mouseDown(platform::Point p, unsigned keyFlags) override;
  void mouseMove(platform::Point p, unsigned keyFlags) override;
  void mouseUp(platform::Point p, unsigned keyFlags) override;

  int draggedPoint() const { return dragged_; }
  // The formula's volts out for volts in, and the first evaluation error of the last drawing ("" when
  // the whole curve evaluated).
  const std::string& formulaError() const { return formulaError_; }

 private:
  Ctl_WaveShape* editor_;
  bool formula_;
  int dragged_ = -1;
  platform::Point remembered_;
  std::string formulaError_;
};

class ScopeFace : public hasOwnerDrawn {
 public:
  explicit ScopeFace(Ctl_Scope* scope);
  platform::Size preferredSize() override { return {10, 10}; }
  bool resizable() const override { return true; }
  void paint(platform::Canvas& dc, const platform::Rect& client) override;

 private:
  Ctl_Scope* scope_;
};

class SpectrumFace : public hasOwnerDrawn {
 public:
  explicit SpectrumFace(Ctl_FreqAn* analyser);
  platform::Size preferredSize() override { return {128, 50}; }
  bool resizable() const override { return true; }
  void paint(platform::Canvas& dc, const platform::Rect& client) override;

 private:
  Ctl_FreqAn* analyser_;
};

// "Monitor" and "MIDI Monitor": the last seven lines.
class TtyFace : public hasOwnerDrawn {
 public:
  explicit TtyFace(Ctl_tty* tty);
  platform::Size preferredSize() override { return {200, 100}; }
  void paint(platform::Canvas& dc, const platform::Rect& client) override;

 private:
  Ctl_tty* tty_;
};

// "KeyBoard": white and black keys from note 36, played with the mouse (a "T" box at the top left
// latches keys) and with the computer keyboard wherever the panel has the keys.
class KeyboardFace : public hasOwnerDrawn {
 public:
  static constexpr const char* kNotRunningMessage = "Press 'Play' button before using the keyboard.";
  explicit KeyboardFace(Ctl_Keyboard2* keyboard);
  platform::Size preferredSize() override { return {120, 19}; }
  bool resizable() const override { return true; }
  void paint(platform::Canvas& dc, const platform::Rect& client) override;
  void mouseDown(platform::Point p, unsigned keyFlags) override;
  void mouseMove(platform::Point p, unsigned keyFlags) override;
  void mouseUp(platform::Point p, unsigned keyFlags) override;
  void keyDown(int virtualKey, unsigned keyFlags) override;
  void keyUp(int virtualKey, unsigned keyFlags) override;

 private:
  bool modifierHeld() const;
  void press(int note);
  Ctl_Keyboard2* keyboard_;
};

// "Soundfont Player" and "Soundfont Oscillator": the channel, bank and preset, "[LOAD]" to choose a file
// (our own chooser over the panel), and a menu to unload it; the player adds lists to pick the channel,
// bank and preset and a switch for the channel.
class SoundfontFace : public hasOwnerDrawn {
 public:
  static constexpr int ID_UNLOAD = 34924;
  static constexpr int ID_LIST_FIRST = 34927;
  static constexpr int ID_LIST_LAST = 35126;
  enum MenuKind : int { kChannelMenu = 0, kBankMenu = 1, kPatchMenu = 2 };

  SoundfontFace(Ctl_Soundfont_base* face, bool player);
  platform::Size preferredSize() override { return {100, 56}; }
  void paint(platform::Canvas& dc, const platform::Rect& client) override;
  void mouseDown(platform::Point p, unsigned keyFlags) override;
  void mouseUp(platform::Point p, unsigned keyFlags) override;
  void buildMenu(platform::PopupMenu& menu, platform::Point p) override;
  void onCommand(int id) override;

  // The list a triangle opens (row 0 channels, 1 banks, 2 presets of the current bank).
  platform::PopupMenu listMenu(int kind);

 private:
  Ctl_Soundfont_base* sf_;
  bool player_;
  int menuKind_ = kChannelMenu;
};

}  // namespace px
