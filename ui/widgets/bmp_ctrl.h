// CMyBmpCtrl: the skinned knob, slider, button and bar graph. It shows a skin bitmap by its value
// (0..100) and changes the value by mouse and keys through its control mapper. Drags redraw at once;
// changes from elsewhere (host automation, MIDI, another widget) only invalidate, and may come from any
// thread that changed the bound value.
#pragma once
#include <memory>
#include <string>

#include "ui/binding/control_mapper.h"
#include "ui/paint_object.h"

namespace px {

class CAnimBitmap;

// Skin bitmap kinds and mouse responses (the "type" and "mouse_response" of a bitmap description).
enum : int { BMK_SLIDER = 0, BMK_KNOB = 1, BMK_BUTTON = 2, BMK_BARGRAPH = 3 };
enum : int {
  BMR_VERTICAL = 0,
  BMR_HORIZONTAL = 1,
  BMR_CLICK = 2,
  BMR_ROTARY = 3,
  BMR_STEP = 4,
};

// The pixel offset a bitmap shows for a value: the frame's offset in the strip (knobs), the handle's
// position (sliders) or the lit height (bar graphs). turns and phase make an endless knob; normalised is
// the mapper's value, which endless knobs read.
int bitmapPosition(const CAnimBitmap& b, float value, double normalised, float turns = 0, float phase = 0);
// The value a step-response press moves to from `value` (frames of the strip in turn, wrapping).
float nextStepValue(const CAnimBitmap& b, float value);

class CMyBmpCtrl : public CPaintObject, public MappedControl {
 public:
  // Takes the mapper over (none: the control keeps its value to itself).
  CMyBmpCtrl(std::string bitmapName, control_mapper_bmc* mapper);
  ~CMyBmpCtrl() override;

  // From the user: 0..100.
  void setValue(float v);
  // From the mapper: the bound value changed (0..1).
  void onValueChanged(float normalised) override;
  CVisualOb* mappedVisual() override { return this; }

  // The skin bitmap (looked up in the skin on first use; none when the skin has none).
  CAnimBitmap* bitmap();
  float value() const { return value_; }
  int position() const { return position_; }
  control_mapper_bmc* mapper() const { return mapper_.get(); }

  // ---- visual object ----
  void createWindow() override;
  platform::Size getPreferredSize() override;
  void drawSelf(platform::Canvas& dc) override;
  void handleLButtonDown(unsigned flags, int x, int y) override;
  void handleLButtonUp(unsigned flags, int x, int y) override;
  void handleMouseMove(unsigned flags, int x, int y) override;
  void handleKeyDown(int key, int repeat, unsigned flags) override;
  void handleKeyUp(int key, int repeat, unsigned flags) override;
  std::string getToolTipText() override;
  void onCommand(int id, int x, int y) override;

  std::string bitmapName;
  bool toggle = false;  // click response: a press toggles instead of springing back
  float phase = 0;      // endless knobs: where the strip starts, in turns
  float turns = 0;      // endless knobs: how much of a turn the whole value range covers (0: an ordinary knob)
  float dragScore = 0;  // rotary drags: above 0 circling, else moving up and down

 private:
  void press();
  void release();
  // Recomputes the position; true when it changed.
  bool updatePosition();
  bool ctrlHeld(unsigned flags);

  CAnimBitmap* bitmap_ = nullptr;
  bool looked_ = false;
  int position_ = 0;
  float value_ = 0;
  platform::Point last_;
  std::unique_ptr<control_mapper_bmc> mapper_;
};

}  // namespace px
