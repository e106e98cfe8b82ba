// The on-screen keyboard's face.
#include "document/self_drawing.h"
#include "ui/panel/self_drawing_faces.h"
#include "ui/platform/keys.h"
#include "ui/skins/skin_text.h"

namespace px {

namespace {
using platform::Colour;
using platform::Point;
const Colour kKeyOn = Colour::rgb(255, 0, 0);
const Colour kBlack = Colour::rgb(0, 0, 0);
const Colour kWhite = Colour::rgb(255, 255, 255);
const Colour kLatchOn = Colour::rgb(0, 240, 0);
const Colour kLatchOff = Colour::rgb(100, 100, 100);
constexpr int kFirstWhiteNote = 36;
constexpr int kFirstBlackNote = 37;
constexpr int kLatchBox = 10;  // the "T" box: x and y up to 10
}  // namespace

KeyboardFace::KeyboardFace(Ctl_Keyboard2* keyboard) : hasOwnerDrawn(keyboard), keyboard_(keyboard) {}

void KeyboardFace::paint(platform::Canvas& dc, const platform::Rect& client) {
  const int w = client.width(), h = client.height();
  dc.fillRect(client, kWhite);
  if (w <= 0 || h <= 0) return;
  const platform::Pen black{kBlack};
  const int kw = keyboardWhiteKeyWidth(w);
  int note = kFirstWhiteNote;
  for (int x = 0; x < w; x += kw) {
    // A pressed white key is filled red over the full height, and the black keys are drawn over
    // its top half afterwards.
    if (keyboard_->isKeyOn(note)) dc.fillRect({x, 0, x + kw, h}, kKeyOn);
    dc.line({x, 0}, {x, h}, black);
    const int next = note + 2;
    // White notes step by two, except where that would land on a black key: from 40, 42 gives 42 %
    // 12 == 6, so the next note is 41.
    note = next % 12 == 1 || next % 12 == 6 ? note + 1 : next;
  }
  const int bw = 2 * kw / 3;
  note = kFirstBlackNote;
  // Black keys are two thirds of a white key wide, one per white-key slot, and skipped slots do
  // not advance the note.
  for (int i = 1;; ++i) {
    const int x = bw + (i - 1) * kw;
    if (x >= w) break;
    if (i % 7 == 0 || i % 7 == 3) continue;  // no black key between E and F, B and C
    dc.fillRect({x, 0, x + bw, h / 2}, keyboard_->isKeyOn(note) ? kKeyOn : kBlack);
    const int next = note + 2;
    // After 39, 41 % 12 == 5, so the note jumps by three to 42.
    note = next % 12 == 0 || next % 12 == 5 ? note + 3 : next;
  }
  // The "T" is green while latched and grey otherwise.
  dc.textOut({0, 0}, "T", ttyFont(), keyboard_->latch() ? kLatchOn : kLatchOff, kWhite);
}

void KeyboardFace::press(int note) {
  if (!keyboard_->runtime) return;
  // In latch mode a second press on a sounding note stops it instead.
  if (keyboard_->latch() && keyboard_->isKeyOn(note)) keyboard_->noteOff(note);
  else keyboard_->noteOn(note);
}

void KeyboardFace::mouseDown(Point p, unsigned) {
  // The top-left 10 x 10 corner toggles the latch, and any other press plays the note under the
  // pointer.
  if (p.x > kLatchBox || p.y > kLatchBox) {
    const platform::Size s = clientSize();
    press(keyboardNoteAt(s.width, s.height, p.x, p.y));
  } else {
    keyboard_->setLatch(!keyboard_->latch());
  }
  repaint();
}

void KeyboardFace::mouseUp(Point, unsigned) {
  // The not-running message comes on release, not on press.
  if (!keyboard_->runtime) {
    tellUser(kNotRunningMessage);
    return;
  }
  const int last = keyboard_->lastNote();
  // Without the latch, release stops the last note played.
  if (!keyboard_->latch() && last >= 0 && keyboard_->isKeyOn(last)) keyboard_->noteOff(last);
}

void KeyboardFace::mouseMove(Point p, unsigned) {
  const platform::Size s = clientSize();
  const int n = keyboardNoteAt(s.width, s.height, p.x, p.y);
  const int previous = keyboard_->lastNote();
  // Moving to a new note starts it before the previous one is stopped.
  if (n == previous || !keyboard_->runtime) return;
  press(n);
  if (!keyboard_->latch() && previous >= 0) keyboard_->noteOff(previous);
  keyboard_->setLastNote(n);
}

bool KeyboardFace::modifierHeld() const {
  return window_ && (window_->isKeyDown(platform::kVkShift) || window_->isKeyDown(platform::kVkControl));
}

void KeyboardFace::keyDown(int vk, unsigned keyFlags) {
  // An auto-repeat does not strike the key again.
  if ((keyFlags & platform::kKeyWasDown) || modifierHeld()) return;
  const int note = keyboardNoteOfKey(vk);
  if (note >= 0) press(note);
}

void KeyboardFace::keyUp(int vk, unsigned) {
  // Modifier combinations and latch mode leave notes sounding on key release.
  if (modifierHeld() || keyboard_->latch()) return;
  const int note = keyboardNoteOfKey(vk);
  if (note >= 0 && keyboard_->isKeyOn(note)) keyboard_->noteOff(note);
}

}  // namespace px
