/*
 * Wraps one free panel control in a selectable frame that shows it in edit mode. On createWindow
 * the frame attaches to its control_ob and builds a widget once. A control group gets a
 * control_group of member frames; any other object gets a widget chosen by its objectType, with
 * each of the object's connections bound to a module feature. The frame is then sized to the
 * widget, plus a band while selected. setRect lays the widget inside the band and writes the
 * rectangle back to the object, and an appearance notification from the object reads the rectangle
 * back in. closeWindow drops the mappers that connectFeature produced.
 */
#include "ui/panel/control_frame.h"

#include <algorithm>

#include "document/control_binding_records.h"
#include "ui/binding/control_mapper.h"
#include "ui/widgets/bmp_ctrl2.h"
#include "ui/widgets/buttons.h"

namespace px {

namespace {
// The widget an object type makes.
enum : int { OT_BITMAP = 0, OT_BUTTON = 1, OT_TINTED_BITMAP = 2 };
}  // namespace

control_frame::control_frame(control_ob* object) : object_(object) {
  flags |= VF_EDIT_MODE_ONLY | VF_REPAINT_ON_APPEARANCE | VF_SELECTABLE | VF_OWNED;
  if (object_) {
    // The frame starts where the document placed the object in the panel view.
    const DocRect r = object_->getRect(VIEW_PANEL);
    rect = {r.left, r.top, r.right, r.bottom};
  }
}

control_frame::~control_frame() {
  // The widget lets go of the mappers' variables before they go.
  releaseChildSlot(widget_);
  mappers_.clear();
}

CDocOb* control_frame::getDocOb() { return object_; }

std::unique_ptr<it_visual_ob> control_frame::createChildIterator() {
  return std::make_unique<it_visual_ob_single>(widget_);
}

void control_frame::buildWidget() {
  // Returns when there is no object or widget_ is already set, so a second createWindow makes no
  // second widget.
  if (!object_ || widget_) return;
  CVisualOb* w = nullptr;
  has_control_properties* props = nullptr;
  // A group is recognised by its type before objectType is read, so a group's objectType never
  // chooses a widget.
  if (auto* group = dynamic_cast<control_group_ob*>(object_)) {
    w = new control_group(group);
  } else {
    switch (object_->objectType) {
      case OT_BITMAP: {
        auto* b = new CMyBmpCtrl2();
        w = b;
        props = b;
        break;
      }
      case OT_BUTTON: {
        auto* b = new CMyButton("");
        w = b;
        props = b;
        break;
      }
      case OT_TINTED_BITMAP: {
        auto* b = new CMyBmpCtrlTinted();
        w = b;
        props = b;
        break;
      }
      // Returning here skips addChild, so the frame stays empty and getPreferredSize falls back to
      // 10 by 10.
      default: return;  // an object type this program does not know: no widget
    }
  }
  w->flags |= VF_OWNED;
  addChild(w);
  made_ = 0;
  // Only the widget kinds that carry properties are bound; a group has none, and its member frames
  // bind themselves.
  if (!props) return;
  for (const control_ob::Connection& c : object_->connections) {
    generic_control* control = props->getProperty(c.property, nullptr);
    generic_feature* feature = featureOf(c.module, c.feature);
    std::unique_ptr<control_mapper_base> mapper;
    // A connection is skipped when the widget lacks the property, the feature is not found, or
    // connectFeature refuses the mapping; with three connections and one unknown feature, made_
    // ends at 2.
    if (!control || !feature || !connectFeature(feature, control, c.mapping, &mapper)) continue;
    // connectFeature may succeed without producing a mapper; only the mappers it does produce are
    // kept, until closeWindow or destruction.
    if (mapper) mappers_.push_back(std::move(mapper));
    ++made_;
  }
}

void control_frame::createWindow() {
  // Attaching first lets later NT_APPEARANCE notifications from the object reach onNotify.
  if (object_) object_->attach(this);
  buildWidget();
  const platform::Size pref = getPreferredSize();
  // Keeps the top-left corner and takes the preferred size; setRect then writes that size back to
  // the object.
  setRect(platform::Rect::fromSize(rect.left, rect.top, pref.width, pref.height));
  CPaintObject::createWindow();
}

void control_frame::closeWindow() {
  // On a frame that was never created this returns at once, and the mappers stay.
  if (!isWindowCreated()) return;
  CPaintObject::closeWindow();
  mappers_.clear();
}

platform::Size control_frame::getPreferredSize() {
  // While selected the band is added on every side: a 40 by 20 widget makes a 56 by 36 frame.
  platform::Size s = widget_ ? widget_->getPreferredSize() : platform::Size{10, 10};
  if (isSelected()) {
    s.width += 2 * kSelectionBand;
    s.height += 2 * kSelectionBand;
  }
  return s;
}

void control_frame::setRect(const platform::Rect& r) {
  CPaintObject::setRect(r);
  const int band = isSelected() ? kSelectionBand : 0;
  // The widget is inset by the band in frame coordinates: a selected 56 by 36 frame gives the
  // widget {8, 8, 48, 28}, still 40 by 20.
  if (widget_) widget_->setRect({band, band, r.width() - band, r.height() - band});
  if (object_) object_->setRect(VIEW_PANEL, {r.left, r.top, r.right, r.bottom});
}

void control_frame::buildContextMenu(platform::PopupMenu& menu, int x, int y) {
  menu.addItem(ID_CONNECTED_TO, "Connected To...");
}

void control_frame::onNotify(Notifier* sender, int code, std::intptr_t arg) {
  // Only appearance changes of this frame's own object are handled here; everything else goes to
  // the base class.
  if (object_ && sender == static_cast<Notifier*>(object_) && code == NT_APPEARANCE) {
    const DocRect r = object_->getRect(VIEW_PANEL);
    setRect({r.left, r.top, r.right, r.bottom});
    return;
  }
  CPaintObject::onNotify(sender, code, arg);
}

// ------------------------------------------------------------------------------------------------ group

control_group::control_group(control_group_ob* group) {
  flags |= VF_HIT_CHILDREN_ONLY;
  if (!group) return;
  for (control_ob* m : group->members) {
    // Null members are skipped and get no frame.
    if (!m) continue;
    auto* f = new control_frame(m);
    // Each member frame is owned through children_, which the destructor releases.
    children_.push_back({f, 0});
    f->parent = this;
  }
}

control_group::~control_group() { releaseChildList(children_); }

std::unique_ptr<it_visual_ob> control_group::createChildIterator() {
  return std::make_unique<it_visual_ob_list>(children_);
}

platform::Size control_group::getPreferredSize() {
  platform::Rect all;
  // The size reaches each member's right and bottom edges, so it includes the members' offsets
  // from the group's origin, and it is never smaller than 10 by 10.
  for (const VisualChild& c : children_) all = all.unite(c.ob->rect);
  return {std::max(10, all.right), std::max(10, all.bottom)};
}

// Only the group's own rectangle changes; the members keep their rectangles.
void control_group::setRect(const platform::Rect& r) { CPaintObject::setRect(r); }

}  // namespace px
