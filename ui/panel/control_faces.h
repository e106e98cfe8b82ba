// The faces of the panel controls: what each module puts into its frame after the title row. Sliders by
// their appearance (trackbar, skinned sliders, knobs and buttons, a plain button) with a readout; list
// entries as a list box, LED stacks, selectors, button stacks, a rotary switch with leader lines or
// up/down arrows; text entries as an edit box (with a browse button for file names); meters as an LED, a
// bar graph or a text.
#pragma once
#include <vector>

#include "ui/paint_object.h"

namespace px {

class CUG;
class Ctl_Wnd;

// Puts the module's face into its frame: the title row, then the widgets of its kind.
void decorateView(CUG* module, Ctl_Wnd* frame);

// Where a rotary switch puts its positions: the label radius and pitch, the labels per column, and the
// angles of the positions (radians, 0 pointing right, clockwise on the screen).
struct RotaryLayout {
  int positions = 0;    // N
  int perColumn = 0;    // F
  bool twoColumns = false;
  double radius = 0;    // r
  double pitch = 0;     // p
  double half = 0;
  double start = 0;     // angle of the first position
  double step = 0;      // angle between positions
  // The endless-knob values of the switch's knob: where the strip starts and how much of a turn the
  // positions cover.
  double phase() const;
  double turns() const;
};
RotaryLayout rotaryLayout(int positions, int fontSize);

// The place of one position's label and leader line, relative to the knob's centre.
struct RotaryLabelPlace {
  double row = 0;     // m: the label's vertical offset
  double column = 0;  // g: its horizontal offset (negative in the left column)
  std::vector<platform::PointF> leader;
};
RotaryLabelPlace rotaryLabelPlace(const RotaryLayout& layout, int index, int knobWidth);

// The most positions a rotary switch shows labels for; larger lists get the knob alone.
constexpr int kMaxRotaryPositions = 64;

// A leader line: a polyline in one colour (antialiased, lighter unless selected).
class MultiLine : public CPaintObject {
 public:
  // Points in the coordinates of the parent; the line's rectangle is their bounding box and 2 pixels.
  MultiLine(std::vector<platform::PointF> points, platform::Colour colour);
  const std::vector<platform::PointF>& points() const { return points_; }  // relative to the rectangle
  platform::Size getPreferredSize() override { return rect.size(); }
  void drawSelf(platform::Canvas& dc) override;
  bool hitTest(platform::Point p) override;
  platform::Colour colour;

  // The alpha of the line (when selected: opaque).
  static constexpr int kAlpha = 143;

 private:
  std::vector<platform::PointF> points_;
};

}  // namespace px
