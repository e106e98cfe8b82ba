/*
 * Builds the widgets that make up a control module's face on the panel. decorateView adds the
 * title row for every view and, in the panel view only, hands the module to the decorator for its
 * type. Each decorator reads the module's "Appearance" plug, creates owned widgets bound to the
 * module as a generic_parameter, and adds them to the frame. rotaryLayout and rotaryLabelPlace lay
 * out rotary switches: positions sit on a knob-centred circle, and labels stand in one or two
 * columns joined to them by MultiLine leaders.
 */
#include "ui/panel/control_faces.h"

#include <algorithm>
#include <cmath>

#include "base/message_sink.h"
#include "document/panel_objects.h"
#include "document/plugs.h"
#include "document/skin_records.h"
#include "parameters/enum_list.h"
#include "parameters/value_text.h"
#include "ui/panel/module_frame.h"
#include "ui/skins/skin_text.h"
#include "ui/widgets/bmp_ctrl.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/edit_box.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/trackbar.h"

namespace px {

namespace {
constexpr double kPi = 3.14159265358979323846;
// Starting radius, from the knob centre, of the circle the rotary labels are placed on.
constexpr double kLabelRadius = 35;
// The members a stack of LEDs or buttons shows at most.
constexpr int kMaxStackMembers = 128;

// Slider appearances (the "Appearance" list of a slider).
enum : int {
  SA_NONE = -1,
  SA_PLAIN_SLIDER = 0,
  SA_VERT_SLIDER = 1,
  SA_HORIZ_SLIDER = 2,
  SA_KNOB = 3,
  SA_BUTTON = 4,
  SA_BUTTON_TOGGLE = 5,
  SA_PLAIN_BUTTON = 6,
  SA_SMALL_KNOB = 7,
  SA_SMALL_BUTTON = 8,
  SA_SMALL_BUTTON_TOGGLE = 9,
};

// List entry appearances.
enum : int {
  LA_COMBO_BOX = 0,
  LA_LED_STACK = 1,
  LA_LABELED_LED_STACK = 2,
  LA_SELECTOR = 3,
  LA_BUTTON_STACK = 4,
  LA_ROTARY_SWITCH = 5,
  LA_ROTARY_KNOB = 6,
  LA_UP_DOWN = 7,
};

// A missing plug reads as 0, the first appearance in either list.
int appearanceOf(CUG* module) {
  const CPlug2* a = module->findPlug("Appearance");
  return a ? parseInt32(a->valueText) : 0;
}

template <class T>
T* owned(T* v) {
  v->flags |= VF_OWNED;
  return v;
}

// The default tab index of -1 keeps the control out of tab order.
CMyBmpCtrl* bitmapControl(const char* name, control_mapper_bmc* mapper, int tab = -1) {
  auto* c = owned(new CMyBmpCtrl(name, mapper));
  c->tabIndex = tab;
  return c;
}

CMyTextLabel* watchingLabel(generic_parameter* p, const char* category) {
  auto* l = owned(new CMyTextLabel({}, category));
  l->flags |= VF_STRETCH_WIDTH;
  l->style |= LS_TRANSPARENT;
  l->setParameter(p);
  return l;
}

CMyTextLabel* nameLabel(const std::string& name, const char* category) {
  auto* l = owned(new CMyTextLabel(name, category));
  l->flags |= VF_STRETCH_WIDTH;
  l->style |= LS_TRANSPARENT;
  return l;
}

CGroup* newGroup() {
  auto* g = owned(new CGroup());
  g->flags |= VF_STRETCH_WIDTH;
  return g;
}

// ------------------------------------------------------------------------------------------------ slider

void decorateSlider(Ctl_Slider* slider, Ctl_Wnd* frame) {
  generic_parameter* p = slider;
  CVisualOb* widget = nullptr;
  // "None" and unknown codes add no widget, yet the readout below can still appear.
  switch (appearanceOf(slider)) {
    case SA_PLAIN_SLIDER: {
      auto* t = owned(new CMySliderCtrl());
      t->setParameter(p);
      widget = t;
      break;
    }
    case SA_VERT_SLIDER: widget = bitmapControl("vslider_med", new control_mapper_bmc_param(p)); break;
    case SA_HORIZ_SLIDER: widget = bitmapControl("hslider_med", new control_mapper_bmc_param(p)); break;
    case SA_KNOB: widget = bitmapControl("knob_med", new control_mapper_bmc_param(p)); break;
    case SA_BUTTON: widget = bitmapControl("button", new control_mapper_bmc_param(p)); break;
    case SA_BUTTON_TOGGLE: {
      auto* b = bitmapControl("button", new control_mapper_bmc_param(p));
      b->toggle = true;
      widget = b;
      break;
    }
    case SA_PLAIN_BUTTON: widget = owned(new CMyButton("", p)); break;
    case SA_SMALL_KNOB: widget = bitmapControl("knob_sm", new control_mapper_bmc_param(p)); break;
    case SA_SMALL_BUTTON: widget = bitmapControl("button_sm", new control_mapper_bmc_param(p)); break;
    case SA_SMALL_BUTTON_TOGGLE: {
      auto* b = bitmapControl("button_sm", new control_mapper_bmc_param(p));
      b->toggle = true;
      widget = b;
      break;
    }
    default: break;  // "None" and unknown appearances: no widget
  }
  if (widget) {
    // Tab index 1 for the widget and 2 for the readout puts the widget first in tab order.
    widget->tabIndex = 1;
    frame->addChild(widget);
  }
  const CPlug2* readout = slider->findPlug("Show Readout");
  // The readout shows when the plug is missing or reads 1; any other value hides it.
  if (!readout || parseInt32(readout->valueText) == 1) {
    auto* edit = owned(new CMyEdit(CMyEdit::kNumber, 5));
    edit->tabIndex = 2;
    edit->setParameter(p);
    frame->addChild(edit);
  }
}

// -------------------------------------------------------------------------------------------- list entry

// The members of a list for a stack; a list too long to stack is cut with a message.
std::vector<enum_entry> stackMembers(Ctl_Combo* combo) {
  // Asking for one more than the maximum lets the size check tell a list of exactly 128 from a
  // longer one: 200 members come back as 129 and are cut to 128 with a warning.
  std::vector<enum_entry> members = enumEntries(combo->getEnumList(), kMaxStackMembers + 1);
  if (static_cast<int>(members.size()) > kMaxStackMembers) {
    members.resize(kMaxStackMembers);
    ShowUserMessage(FormatText("The list of '%s' is too long to show as a stack; its first %d members are shown.",
                               combo->title.c_str(), kMaxStackMembers),
                    MessageKind::Warning);
  }
  return members;
}

void decorateStack(Ctl_Combo* combo, Ctl_Wnd* frame, int appearance) {
  generic_parameter* p = combo;
  CGroup* row = newGroup();
  const std::vector<enum_entry> members = stackMembers(combo);
  if (appearance == LA_BUTTON_STACK) {
    int r = 0;
    for (const enum_entry& e : members) {
      // Each button maps to its member's value, which also becomes its tab index; row r holds the
      // button in column 0 and its name in column 1.
      auto* b = bitmapControl("button_sm", new control_mapper_bmc_enum(p, 0, formatInt(e.value)), e.value);
      b->toggle = true;
      row->addChildAt(b, r, 0);
      row->addChildAt(nameLabel(e.text, "selector_text"), r, 1);
      ++r;
    }
  } else {
    // The LED stacks step through the list with one button in column 0 and show the LEDs, labelled
    // or not, in a nested group in column 1.
    auto* step = bitmapControl("button_sm", new control_mapper_bmc_enum(p, control_mapper_bmc_enum::kNext), 1);
    row->addChildAt(step, 0, 0);
    CGroup* leds = newGroup();
    int r = 0;
    for (const enum_entry& e : members) {
      auto* led = bitmapControl("led", new control_mapper_bmc_enum(p, 0, formatInt(e.value)), e.value);
      led->flags |= VF_DISABLED;  // shows the member, takes no clicks
      leds->addChildAt(led, r, 0);
      if (appearance == LA_LABELED_LED_STACK) leds->addChildAt(nameLabel(e.text, "selector_text"), r, 1);
      ++r;
    }
    row->addChildAt(leds, 0, 1);
  }
  frame->addChild(row);
}

void decorateRotary(Ctl_Combo* combo, Ctl_Wnd* frame, int appearance) {
  generic_parameter* p = combo;
  const std::string list = combo->getEnumList();
  const EnumBounds bounds = enumRange(list);
  // Counted in 64 bits so the span of a wide range does not overflow: min 0 and max 7 give 8, and
  // a reversed range gives 0 or less.
  const std::int64_t count = static_cast<std::int64_t>(bounds.max) - bounds.min + 1;
  SkinInfo* skin = frame->getSkin();
  const SkinFontInfo& font = categoryInfo(skin, "switch_label");
  auto* knob = bitmapControl("switch_rotary", new control_mapper_bmc_enum(p, control_mapper_bmc_enum::kContinuous), 1);
  if (count < 1 || count > kMaxRotaryPositions) {
    // A reversed range has no positions, a huge one more than can be labelled: the knob alone.
    ShowUserMessage(FormatText("The rotary switch '%s' has %lld positions (from %d to %d); it is shown without "
                               "labels.",
                               combo->title.c_str(), static_cast<long long>(std::max<std::int64_t>(count, 0)),
                               bounds.min, bounds.max),
                    MessageKind::Warning);
    frame->addChild(knob);
    return;
  }
  const RotaryLayout layout = rotaryLayout(static_cast<int>(count), font.size);
  // Phase and turns are fractions of a full turn, taken from the first position's angle and the
  // span to the last.
  knob->phase = static_cast<float>(layout.phase());
  knob->turns = static_cast<float>(layout.turns());
  if (appearance == LA_ROTARY_KNOB) {
    frame->addChild(knob);
    return;
  }
  auto* box = owned(new GroupLoose());
  box->flags |= VF_STRETCH_WIDTH;
  // In the frame first: sizes come from the skin, which the panel gives.
  frame->addChild(box);
  // The knob is centred on the box origin, the point the label places are measured from.
  box->addChild(knob);
  const platform::Size ks = knob->getPreferredSize();
  knob->rect = platform::Rect::fromSize(-ks.width / 2, -ks.height / 2, ks.width, ks.height);
  const platform::Colour lineColour = platform::Colour::fromColorRef(static_cast<std::uint32_t>(font.colour));
  // Labels: the list's members in order; a position without a member (a range's gap) keeps its number.
  const std::vector<enum_entry> members = enumEntries(list, kMaxRotaryPositions);
  // Position t takes member t's text when the list has one, else the number min + t: three members
  // on a range of 0 to 4 leave the last two labelled 3 and 4.
  for (int t = 0; t < layout.positions; ++t) {
    const std::string text =
        t < static_cast<int>(members.size()) ? members[static_cast<std::size_t>(t)].text : formatInt(bounds.min + t);
    auto* label = nameLabel(text, "switch_label");
    label->flags &= ~VF_STRETCH_WIDTH;
    box->addChild(label);
    const RotaryLabelPlace place = rotaryLabelPlace(layout, t, ks.width);
    auto* leader = owned(new MultiLine(place.leader, lineColour));
    box->addChild(leader);
    const platform::Size ls = label->getPreferredSize();
    const double g = place.column, m = place.row;
    double x, y;
    // A label right of the circle starts 4 pixels past its point, and one on the left ends 4
    // pixels before it; both are centred on the row. A label near the centre column is centred
    // horizontally: it is lowered by 4 when its row is below the centre, and otherwise rests with
    // its bottom on the row.
    if (g >= 1) {
      x = g + 4;
      y = m - ls.height / 2.0;
    } else if (g <= -1) {
      x = g - ls.width - 4;
      y = m - ls.height / 2.0;
    } else if (m > 0) {
      x = g - ls.width / 2.0;
      y = m + 4 - ls.height / 2.0;
    } else {
      x = g - ls.width / 2.0;
      y = m - ls.height;
    }
    label->rect = platform::Rect::fromSize(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                                           ls.width, ls.height);
  }
  // The group's content starts at (0, 0).
  int left = 0, top = 0;
  bool first = true;
  auto it = box->createChildIterator();
  for (it->first(); !it->isDone(); it->next()) {
    const platform::Rect r = it->currentItem()->rect;
    // Finds the smallest left and top among all children, knob included. The second pass shifts
    // every child by their negatives, so a knob at (-20, -20) with a label at left -60 moves to
    // (40, 0).
    left = first ? r.left : std::min(left, r.left);
    top = first ? r.top : std::min(top, r.top);
    first = false;
  }
  for (it->first(); !it->isDone(); it->next()) it->currentItem()->rect = it->currentItem()->rect.offset(-left, -top);
}

void decorateCombo(Ctl_Combo* combo, Ctl_Wnd* frame) {
  generic_parameter* p = combo;
  frame->flags |= VF_RESIZABLE;
  const int appearance = appearanceOf(combo);
  switch (appearance) {
    case LA_COMBO_BOX: {
      // The box is as wide as listBoxWidth finds for the list, and it stretches with the frame.
      auto* box = owned(new CMyCombobox(listBoxWidth(combo->getEnumList())));
      box->tabIndex = 1;
      box->flags |= VF_STRETCH_WIDTH;
      box->setParameter(p);
      frame->addChild(box);
      break;
    }
    case LA_LED_STACK:
    case LA_LABELED_LED_STACK:
    case LA_BUTTON_STACK: decorateStack(combo, frame, appearance); break;
    case LA_SELECTOR: {
      CGroup* row = newGroup();
      // The selector steps with one button and shows the current member in a label that follows
      // the parameter.
      row->addChildAt(bitmapControl("button_sm", new control_mapper_bmc_enum(p, control_mapper_bmc_enum::kNext), 1), 0,
                      0);
      row->addChildAt(watchingLabel(p, "selector_text"), 0, 1);
      frame->addChild(row);
      break;
    }
    case LA_ROTARY_SWITCH:
    case LA_ROTARY_KNOB: decorateRotary(combo, frame, appearance); break;
    case LA_UP_DOWN: {
      CGroup* row = newGroup();
      row->addChildAt(bitmapControl("arrow_left", new control_mapper_bmc_enum(p, control_mapper_bmc_enum::kPrevious), 1),
                      0, 0);
      row->addChildAt(bitmapControl("arrow_right", new control_mapper_bmc_enum(p, control_mapper_bmc_enum::kNext), 1),
                      0, 1);
      row->addChildAt(watchingLabel(p, "selector_text"), 0, 2);
      frame->addChild(row);
      break;
    }
    default: break;
  }
}

// --------------------------------------------------------------------------------------- text and meters

void decorateText(Ctl_Text* text, Ctl_Wnd* frame) {
  generic_parameter* p = text;
  frame->flags |= VF_RESIZABLE;
  auto* edit = owned(new CMyEdit(CMyEdit::kText));
  edit->flags |= VF_STRETCH_WIDTH;
  edit->tabIndex = 1;
  edit->setParameter(p);
  // A filename parameter also gets a browse button after the edit, with tab index 2.
  if (!text->isFilename()) {
    frame->addChild(edit);
    return;
  }
  CGroup* row = newGroup();
  row->addChildAt(edit, 0, 0);
  auto* browse = owned(new CMyBrowseButton());
  browse->tabIndex = 2;
  browse->setParameter(p);
  row->addChildAt(browse, 0, 1);
  frame->addChild(row);
}

void decorateMeter(Ctl_Meter* meter, const char* bitmapName, Ctl_Wnd* frame) {
  auto* c = bitmapControl(bitmapName, new control_mapper_bmc_param(meter));
  c->flags |= VF_REDRAW_NOW | VF_DISABLED;
  frame->addChild(c);
}

void decorateVoltMeter(Ctl_VoltMeter* meter, Ctl_Wnd* frame) {
  auto* label = owned(new CMyTextLabel({}, "control_label"));
  label->backColour = 0;  // black, opaque, left-aligned
  label->setParameter(meter);
  frame->addChild(label);
}

}  // namespace

// ------------------------------------------------------------------------------------------------ rotary

double RotaryLayout::phase() const { return start / (2 * kPi); }
// With a start of -π/2 and a step of π/7 over 8 positions, phase is -0.25 and turns is 0.5.
double RotaryLayout::turns() const { return step * (positions - 1) / (2 * kPi); }

RotaryLayout rotaryLayout(int n, int fontSize) {
  RotaryLayout l;
  // Fewer than one position counts as one, and the font size counts as at least 1.
  l.positions = std::max(1, n);
  n = l.positions;
  double r = kLabelRadius, p = std::max(1, fontSize);
  double half = p * (n - 1) / 2;
  int f = n;
  // Labels that would stand taller than the radius split into two columns of n/2 each; the radius
  // grows when a column's half height passes the radius less one pitch.
  if (half > kLabelRadius) {
    l.twoColumns = true;
    f = n / 2;
    half = (f - 1) * p / 2;
    if (kLabelRadius - p < half) r = half + p / 2;
  }
  // The pitch widens so the f labels spread over the full diameter.
  if (2 * r / f > p) {
    p = 2 * r / f;
    half = p * (f - 1) / 2;
  }
  l.perColumn = f;
  l.radius = r;
  l.pitch = p;
  l.half = half;
  if (l.twoColumns) {
    // For example, 12 positions at font size 10 give half 55, so two columns of 6; the pitch
    // becomes 70/6 ≈ 11.67, the step π/6 and the start -5π/12. An odd count such as 13 steps by
    // π/7.
    l.step = n == 2 * f ? kPi / f : kPi / (f + 1);
    l.start = -l.step * (f - 1) / 2;
  } else if (f > 1) {
    // With one column, 8 positions at font size 10 give half 35 = r, so a = π/2: positions run
    // from -π/2 to π/2 in steps of π/7. With a single position neither start nor step is set here.
    const double a = std::asin(std::min(1.0, half / r));
    l.start = -a;
    l.step = 2 * a / (f - 1);
  }
  return l;
}

RotaryLabelPlace rotaryLabelPlace(const RotaryLayout& l, int t, int knobWidth) {
  RotaryLabelPlace place;
  const int n = l.positions, f = l.perColumn;
  const double p = l.pitch, r = l.radius;
  double m;
  // The first f labels run down the right column, centred on row 0: with f = 6 and pitch 10, t = 0
  // sits at -25 and t = 5 at 25. Later labels are numbered upward from the bottom of the second
  // column.
  if (t < f) m = p * (t - (f - 1) / 2.0);
  else if (t > n - f - 1.5) m = (n - t - 1 - (f - 1) / 2.0) * p;
  else m = r;
  // g is the circle's x at that row, e.g. r = 35 and m = 21 give 28; the second column mirrors it
  // to the left.
  double g = m >= r ? 0.0 : std::sqrt(r * r - m * m);
  if (l.twoColumns && t > (n - 1) / 2.0) g = -g;
  const double a = l.start + t * l.step;
  // The leader runs along the position's angle from 0.4 knob widths out to the label radius.
  platform::PointF inner{0.4 * knobWidth * std::cos(a), 0.4 * knobWidth * std::sin(a)};
  platform::PointF outer{r * std::cos(a), r * std::sin(a)};
  if ((outer.y < m - 0.8 && inner.y > m) || (outer.y > m + 0.8 && inner.y < m)) {
    // The line would cross the label's row: it ends on the row instead.
    const double k = (m - inner.y) / (outer.y - inner.y);
    outer = {inner.x + (outer.x - inner.x) * k, m};
  }
  place.row = m;
  place.column = g;
  place.leader = {inner, outer};
  // The leader then bends to the label point, except when the label lies on an axis.
  if (g != 0 && m != 0) place.leader.push_back({g, m});
  return place;
}

// ------------------------------------------------------------------------------------------- MultiLine

MultiLine::MultiLine(std::vector<platform::PointF> pts, platform::Colour c) : colour(c) {
  flags |= VF_OWNED;
  // An empty list becomes a single point at the origin.
  if (pts.empty()) pts.push_back({0, 0});
  double x0 = pts[0].x, y0 = pts[0].y, x1 = x0, y1 = y0;
  for (const platform::PointF& q : pts) {
    x0 = std::min(x0, q.x);
    y0 = std::min(y0, q.y);
    x1 = std::max(x1, q.x);
    y1 = std::max(y1, q.y);
  }
  // The rect pads the points' bounds by 2 on the top-left and 3 on the bottom-right, and the
  // points move into it: (0,0) and (10,5) give the rect {-2,-2,13,8} and the points (2,2) and
  // (12,7).
  const int left = static_cast<int>(std::floor(x0)) - 2, top = static_cast<int>(std::floor(y0)) - 2;
  const int right = static_cast<int>(std::ceil(x1)) + 3, bottom = static_cast<int>(std::ceil(y1)) + 3;
  rect = {left, top, right, bottom};
  for (platform::PointF& q : pts) q = {q.x - left, q.y - top};
  points_ = std::move(pts);
}

void MultiLine::drawSelf(platform::Canvas& dc) {
  const bool sel = isSelected();
  // A selected line is opaque and 2 wide; otherwise it uses kAlpha and is 1 wide.
  const platform::Colour ink{colour.r, colour.g, colour.b, static_cast<std::uint8_t>(sel ? 255 : kAlpha)};
  dc.polylineF(points_, platform::Pen{ink, sel ? 2.0 : 1.0, true});
  CPaintObject::drawSelf(dc);
}

bool MultiLine::hitTest(platform::Point pt) {
  if (!getClientRect().contains(pt)) return false;
  // The reach is the pen width plus 2. Each segment is tested by projecting the point onto it,
  // clamped to its ends, and a zero-length segment uses its start. For segment (0,0)-(10,0) and
  // point (5,3), unselected, the distance is 3, within a reach of 3: a hit.
  const double reach = (isSelected() ? 2.0 : 1.0) + 2.0;
  for (std::size_t i = 1; i < points_.size(); ++i) {
    const platform::PointF a = points_[i - 1], b = points_[i];
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    double k = len2 > 0 ? ((pt.x - a.x) * dx + (pt.y - a.y) * dy) / len2 : 0;
    k = std::clamp(k, 0.0, 1.0);
    const double ex = a.x + k * dx - pt.x, ey = a.y + k * dy - pt.y;
    if (ex * ex + ey * ey <= reach * reach) return true;
  }
  return false;
}

// ----------------------------------------------------------------------------------------------- faces

void decorateView(CUG* module, Ctl_Wnd* frame) {
  // The title row comes for every view kind, the face only for the panel view; the first matching
  // module type wins.
  if (!module || !frame) return;
  decorateTitleRow(module, frame);
  if (frame->getViewKind() != VIEW_PANEL) return;
  if (auto* s = DocCast<Ctl_Slider>(module)) decorateSlider(s, frame);
  else if (auto* c = DocCast<Ctl_Combo>(module)) decorateCombo(c, frame);
  else if (auto* t = DocCast<Ctl_Text>(module)) decorateText(t, frame);
  else if (auto* led = DocCast<Ctl_LED>(module)) decorateMeter(led, "led", frame);
  else if (auto* peak = DocCast<Ctl_PeakMeter>(module)) decorateMeter(peak, "bar_graph1", frame);
  else if (auto* volt = DocCast<Ctl_VoltMeter>(module)) decorateVoltMeter(volt, frame);
}

}  // namespace px
