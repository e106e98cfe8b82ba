/*
 * Runs a tree of visual objects: each holds a parent pointer and reaches its children only through
 * an iterator its class creates, over a tagged list or a single slot. The root lazily owns a
 * UiState holding capture, focus, keyboard sink and menu target. Every state is registered in a
 * mutex-guarded list, so a dying object is cleared from all of them and a late menu callback can
 * check that its state still exists. Drags in edit mode write the new rectangle back to the
 * document object, and focus moves by tabIndex from level to level up the tree.
 */
#include "ui/visual_ob.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "base/message_sink.h"
#include "document/doc_objects.h"
#include "ui/wnd_ob.h"

namespace px {

// ------------------------------------------------------------------------------------------ UI states

namespace {
// Every live interface state, so that a dying visual object can be cleared from all of them.
std::mutex& statesLock() {
  // The list and its mutex are function-local statics made on first use; every access to the list
  // takes this lock.
  static std::mutex m;
  return m;
}
std::vector<UiState*>& states() {
  static std::vector<UiState*> s;
  return s;
}

void registerState(UiState* s) {
  std::lock_guard<std::mutex> g(statesLock());
  states().push_back(s);
}

void unregisterState(UiState* s) {
  std::lock_guard<std::mutex> g(statesLock());
  auto& v = states();
  v.erase(std::remove(v.begin(), v.end(), s), v.end());
}

// Only compares the pointer, so a menu callback can ask about a state that has already been freed.
bool stateAlive(UiState* s) {
  std::lock_guard<std::mutex> g(statesLock());
  auto& v = states();
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Runs through every registered state, not only this object's root, and clears each of the four
// pointers that names the object.
void forgetEverywhere(CVisualOb* ob) {
  std::lock_guard<std::mutex> g(statesLock());
  for (UiState* s : states()) {
    if (s->captureOwner == ob) s->captureOwner = nullptr;
    if (s->focusOwner == ob) s->focusOwner = nullptr;
    if (s->keyboardSink == ob) s->keyboardSink = nullptr;
    if (s->menuTarget == ob) s->menuTarget = nullptr;
  }
}

// A menu choice reaches the object the menu was opened for, if that object (and its editor) still exist.
void deliverMenuChoice(UiState* st, int id) {
  // The callback holds a raw UiState pointer; a state that is no longer registered is never
  // touched.
  if (!stateAlive(st)) return;
  CVisualOb* target = st->menuTarget;
  const platform::Point at = st->menuPoint;
  // The target is cleared before the call, so one opening delivers at most one choice; an id of 0
  // only clears it.
  st->menuTarget = nullptr;
  if (!target || id == 0) return;
  platform::Point p = at;
  if (CWndOb* w = target->nearestWindowOb()) {
    // menuPoint is in client coordinates: adding the scroll origin gives window-object
    // coordinates, client (10, 20) scrolled by (0, 100) giving (10, 120), which are then converted
    // to the target's.
    p = p + w->getScrollOrigin();
    if (w != target) p = w->convertPoint(p, target);
  }
  target->onCommand(id, p.x, p.y);
}
}  // namespace

// ------------------------------------------------------------------------------------------ iterators

bool it_visual_ob_list::matches(long i) const {
  // A tag of -1 lets every entry match; an index out of range never matches, which is what isDone
  // reads.
  return i >= 0 && i < static_cast<long>(list_.size()) && (tag_ == -1 || list_[i].tag == tag_);
}

void it_visual_ob_list::first() {
  i_ = 0;
  while (i_ < static_cast<long>(list_.size()) && !matches(i_)) ++i_;
}

void it_visual_ob_list::next() {
  if (isDone()) return;
  ++i_;
  while (i_ < static_cast<long>(list_.size()) && !matches(i_)) ++i_;
}

bool it_visual_ob_list::isDone() { return !matches(i_); }

CVisualOb* it_visual_ob_list::currentItem() { return isDone() ? nullptr : list_[i_].ob; }

CVisualOb* it_visual_ob_list::removeCurrent() {
  if (isDone()) return nullptr;
  CVisualOb* ob = list_[i_].ob;
  // After the erase the same index holds the following item, so i_ is not advanced first.
  list_.erase(list_.begin() + i_);
  // Now on the item after the removed one (or past the end).
  while (i_ < static_cast<long>(list_.size()) && !matches(i_)) ++i_;
  return ob;
}

bool it_visual_ob_list::find(CVisualOb* item) {
  for (long i = 0; i < static_cast<long>(list_.size()); ++i) {
    if (list_[i].ob == item && matches(i)) {
      i_ = i;
      return true;
    }
  }
  return false;
}

void it_visual_ob_list::insertFront(CVisualOb* item) {
  // An untagged iterator inserts with tag 0, a tagged one with its own tag, so the iterator that
  // added the item also sees it.
  list_.insert(list_.begin(), {item, tag_ == -1 ? 0 : tag_});
  // An index of -1, before the start, needs no shift.
  if (i_ >= 0) ++i_;  // keep the current item current
}

void it_visual_ob_list::insertBack(CVisualOb* item) { list_.push_back({item, tag_ == -1 ? 0 : tag_}); }

void it_visual_ob_list::insertBeforeCurrent(CVisualOb* item) {
  // The clamp turns -1 into the front and a past-end index into the back; with i_ = 2 the item
  // goes in at 2 and the current item moves to 3.
  const long at = std::clamp(i_, 0L, static_cast<long>(list_.size()));
  list_.insert(list_.begin() + at, {item, tag_ == -1 ? 0 : tag_});
  i_ = at + 1;
}

void it_visual_ob_list::last() {
  i_ = static_cast<long>(list_.size()) - 1;
  while (i_ >= 0 && !matches(i_)) --i_;
}

void it_visual_ob_list::previous() {
  if (isDone()) return;
  --i_;
  while (i_ >= 0 && !matches(i_)) --i_;
}

CVisualOb* it_visual_ob_single::removeCurrent() {
  if (isDone()) return nullptr;
  CVisualOb* ob = slot_;
  slot_ = nullptr;
  return ob;
}

bool it_visual_ob_single::find(CVisualOb* item) {
  // Succeeds only when the slot holds exactly this item, and makes it current again.
  if (!slot_ || slot_ != item) return false;
  done_ = false;
  return true;
}

// ------------------------------------------------------------------------------------------ CVisualOb

CVisualOb::CVisualOb() = default;

CVisualOb::~CVisualOb() {
  // States forget the object first, then its parent's list drops it, then a root's own state is
  // unregistered and freed.
  forgetEverywhere(this);
  // Any list still holding this object drops it, whatever its listing flag says (a grid cell too).
  if (parent) parent->removeChild(this);
  if (state_) {
    unregisterState(state_.get());
    state_.reset();
  }
}

UiState& CVisualOb::uiState() {
  CVisualOb* r = root();
  if (!r->state_) {
    // The state lives on the root and is made on first use, so every object of one tree shares it.
    r->state_ = std::make_unique<UiState>();
    registerState(r->state_.get());
  }
  return *r->state_;
}

// Unlike uiState, creates nothing: null while the root has no state.
UiState* CVisualOb::existingState() { return root()->state_.get(); }

CVisualOb* CVisualOb::root() {
  CVisualOb* r = this;
  while (r->parent) r = r->parent;
  return r;
}

CWndOb* CVisualOb::nearestWindowOb() {
  for (CVisualOb* v = this; v; v = v->parent)
    if (CWndOb* w = v->asWndOb()) return w;
  return nullptr;
}

std::int64_t CVisualOb::clockMs() {
  if (platform::Window* w = getWindow())
    if (platform::TopWindow* t = w->top()) return t->nowMs();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void CVisualOb::onNotify(Notifier* sender, int code, std::intptr_t arg) {
  CDocOb* doc = getDocOb();
  // Only notifications from this object's own document count.
  if (!doc || sender != static_cast<Notifier*>(doc)) return;
  if (code == NT_TO_FRONT) {
    // The document's own rule for the front of the drawing order: out of the list and in again.
    if (CContainer* owner = doc->getOwner(); owner && owner->removeChild(doc)) owner->addChild(doc);
    bringToFront();
  } else if (code == NT_MOVED && arg == getViewKind()) {
    const DocRect r = doc->getRect(static_cast<int>(arg));
    setRect({r.left, r.top, r.right, r.bottom});
  }
}

std::string CVisualOb::getToolTipText() {
  return hasFlag(VF_TIP_FROM_PARENT) && parent ? parent->getToolTipText() : std::string();
}

bool CVisualOb::isEditMode() { return parent ? parent->isEditMode() : false; }

platform::Window* CVisualOb::getWindow() { return parent ? parent->getWindow() : nullptr; }

SkinInfo* CVisualOb::getSkin() { return parent ? parent->getSkin() : nullptr; }

std::unique_ptr<it_visual_ob> CVisualOb::createChildIterator() { return std::make_unique<it_visual_ob_list_empty>(); }

void CVisualOb::onKeyDown(int key, int repeat, unsigned keyFlags) {
  CVisualOb* sink = uiState().keyboardSink;
  // An object that is itself the sink does not forward, which would call itself without end.
  if (sink && sink != this) sink->onKeyDown(key, repeat, keyFlags);
}

void CVisualOb::onKeyUp(int key, int repeat, unsigned keyFlags) {
  CVisualOb* sink = uiState().keyboardSink;
  if (sink && sink != this) sink->onKeyUp(key, repeat, keyFlags);
}

void CVisualOb::killFocus() {
  UiState& st = uiState();
  if (st.focusOwner == this) st.focusOwner = nullptr;
}

platform::Point CVisualOb::toRoot(platform::Point p) {
  if (!parent) return p;
  // Adds each top-left up the chain but not the root's: a child at (5, 5) inside one at (10, 0)
  // under the root maps (0, 0) to (15, 5).
  return parent->toRoot(p + rect.topLeft());
}

void CVisualOb::setCapture() {
  // Each ancestor first sets captureOwner on the same root state, so once the calls return this
  // object, the innermost, holds it.
  if (parent) parent->setCapture();
  uiState().captureOwner = this;
}

void CVisualOb::releaseCapture() {
  UiState& st = uiState();
  st.captureOwner = nullptr;
  // The native capture is released from whichever window of the top window holds it.
  if (platform::Window* w = getWindow())
    if (platform::TopWindow* top = w->top())
      if (platform::Window* holder = top->captureWindow()) holder->releaseCapture();
}

int CVisualOb::getViewKind() { return parent ? parent->getViewKind() : 0; }

void CVisualOb::moveSnapped(platform::Point p) {
  if (!isEditMode()) return;
  const int g = std::max(1, parent ? parent->getGridSize() : 1);
  // Rounds to the nearest grid multiple, halves away from zero: with g = 10, 14 gives 10, 15 gives
  // 20 and -15 gives -20.
  auto snap = [g](int v) { return (v >= 0 ? v + g / 2 : v - g / 2) / g * g; };
  const platform::Point at{snap(p.x), snap(p.y)};
  setRect(rect.offset(at - rect.topLeft()));
}

void CVisualOb::select() {
  if (isEditMode()) setSelected(true);
  setFocus();
}

void CVisualOb::onChildClicked(CVisualOb* child) {
  if (parent) parent->onChildClicked(child);
}

void CVisualOb::onChildReleased(CVisualOb* child) {
  if (parent) parent->onChildReleased(child);
}

void CVisualOb::onLButtonDown(unsigned keyFlags, int x, int y) {
  drag_ = Drag::None;
  select();
  if (isEditMode()) {
    if (!isSelected()) return;
    const platform::Rect c = getClientRect();
    // The resize handle is the 10-by-10 square inside the bottom-right corner of the client rect,
    // edges included.
    if (hasFlag(VF_RESIZABLE) && c.right - x >= 0 && c.right - x <= 10 && c.bottom - y >= 0 && c.bottom - y <= 10) {
      setCapture();
      drag_ = Drag::Resize;
      dragStart_ = {x, y};
    } else if (hasFlag(VF_SELECTABLE)) {
      dragStart_ = {x, y};
      select();
      setCapture();
      drag_ = Drag::Move;
    }
  } else if (getViewKind() == VIEW_STRUCTURE && hasFlag(VF_REPAINT_ON_APPEARANCE)) {
    ShowUserMessage("Patchoria is in 'Locked' Mode.  To make changes, first un-select menu 'Edit->Lock Layout'.",
                    MessageKind::Info);
  }
}

void CVisualOb::onLButtonUp(unsigned keyFlags, int x, int y) {
  releaseCapture();
  if (drag_ == Drag::None) return;
  drag_ = Drag::None;
  // The new place is kept in the document object.
  if (CDocOb* doc = getDocOb()) doc->setRect(getViewKind(), {rect.left, rect.top, rect.right, rect.bottom});
  // onChildReleased passes up through the parents, so containers learn that a drag of this object
  // ended.
  onChildReleased(this);
}

void CVisualOb::onMouseMove(unsigned keyFlags, int x, int y) {
  if (!isEditMode() || drag_ == Drag::None) return;
  if (drag_ == Drag::Move) {
    // x and y are in this object's coordinates; the top-left moves by the pointer's offset from
    // where the drag started.
    moveSnapped(rect.topLeft() + platform::Point{x, y} - dragStart_);
  } else {
    const platform::Size pref = getPreferredSize();
    // The size never falls below the preferred size: with a preferred width of 40, x = 25 gives
    // width 40.
    setRect({rect.left, rect.top, rect.left + std::max(pref.width, x), rect.top + std::max(pref.height, y)});
  }
}

void CVisualOb::redrawChild(CVisualOb* child) {
  if (parent) parent->redrawChild(child);
}

void CVisualOb::raiseWindow() {
  auto it = createChildIterator();
  // Children are copied out first, so the recursive calls can change the list without breaking the
  // iterator.
  std::vector<CVisualOb*> kids;
  for (it->first(); !it->isDone(); it->next()) kids.push_back(it->currentItem());
  for (CVisualOb* k : kids) k->raiseWindow();
}

void CVisualOb::setFocus() {
  UiState& st = uiState();
  CVisualOb* previous = st.focusOwner;
  if (previous == this) return;
  // killFocus clears focusOwner only while it names the previous owner; then this object takes
  // focus.
  if (previous) previous->killFocus();
  st.focusOwner = this;
}

void CVisualOb::setSelected(bool selected) {
  if (selected == isSelected()) return;
  // Selection lives in the document object; without one nothing changes.
  if (CDocOb* doc = getDocOb()) doc->setSelected(selected, true);
}

bool CVisualOb::isSelected() {
  CDocOb* doc = getDocOb();
  return doc && doc->isSelected();
}

void CVisualOb::onCommand(int id, int x, int y) {
  CDocOb* doc = getDocOb();
  // Commands from 32908 to 33908, and every command of an object without a document, go to the
  // parent with the point converted into its coordinates.
  if (!doc || (id >= 32908 && id <= 33908)) {
    if (parent) {
      const platform::Point p = convertPoint({x, y}, parent);
      parent->onCommand(id, p.x, p.y);
    }
    return;
  }
  // A document that is not a DocCommandTarget drops the command.
  if (auto* target = dynamic_cast<DocCommandTarget*>(doc)) target->onCommand(id);
}

void CVisualOb::moveBy(int dx, int dy) {
  auto it = createChildIterator();
  std::vector<CVisualOb*> kids;
  for (it->first(); !it->isDone(); it->next()) kids.push_back(it->currentItem());
  for (CVisualOb* k : kids) k->moveBy(dx, dy);
}

void CVisualOb::closeWindow() {
  if (!isWindowCreated()) return;
  // Owned children go first, then the others lose their windows and stay for a later opening.
  auto it = createChildIterator();
  std::vector<CVisualOb*> owned;
  for (it->first(); !it->isDone();) {
    CVisualOb* c = it->currentItem();
    if (c->hasFlag(VF_OWNED)) {
      it->removeCurrent();
      // parent is cleared before the delete, so the destructor's removeChild does not reach back
      // into this list.
      c->parent = nullptr;
      owned.push_back(c);
    } else {
      it->next();
    }
  }
  for (CVisualOb* c : owned) delete c;
  std::vector<CVisualOb*> rest;
  auto it2 = createChildIterator();
  for (it2->first(); !it2->isDone(); it2->next()) rest.push_back(it2->currentItem());
  // The children kept are closed recursively and stay listed for a later createWindow.
  for (CVisualOb* c : rest) c->closeWindow();
  flags &= ~VF_WINDOW_CREATED;
  if (CDocOb* doc = getDocOb()) doc->detach(this);
}

void CVisualOb::createWindow() {
  flags |= VF_WINDOW_CREATED;
  auto it = createChildIterator();
  std::vector<CVisualOb*> kids;
  for (it->first(); !it->isDone(); it->next()) kids.push_back(it->currentItem());
  for (CVisualOb* k : kids)
    if (!k->isWindowCreated()) k->createWindow();
}

bool CVisualOb::hitTest(platform::Point p) {
  if (!getClientRect().contains(p)) return false;
  // True on the own client rect unless VF_HIT_CHILDREN_ONLY is set, or VF_EDIT_MODE_ONLY outside
  // edit mode; then only a hit on a child counts, tested in the child's coordinates.
  if (!hasFlag(VF_HIT_CHILDREN_ONLY) && (!hasFlag(VF_EDIT_MODE_ONLY) || isEditMode())) return true;
  auto it = createChildIterator();
  for (it->first(); !it->isDone(); it->next()) {
    CVisualOb* c = it->currentItem();
    if (c->hitTest(p - c->getRect().topLeft())) return true;
  }
  return false;
}

void CVisualOb::addChild(CVisualOb* child, bool atFront) {
  if (!child) return;
  auto it = createChildIterator();
  // The front of the list is drawn last, so atFront puts the child on top.
  if (atFront) it->insertFront(child);
  else it->insertBack(child);
  child->parent = this;
  // A former root's own state goes: the child now belongs to this tree's editor.
  if (child->state_) {
    unregisterState(child->state_.get());
    child->state_.reset();
  }
}

bool CVisualOb::removeChild(CVisualOb* child) {
  auto it = createChildIterator();
  if (!it->find(child)) return false;
  it->removeCurrent();
  // parent is cleared only while it names this object.
  if (child->parent == this) child->parent = nullptr;
  return true;
}

void CVisualOb::releaseChildList(VisualList& list) {
  // The list is moved out and emptied, and every parent cleared before any delete, so the
  // destructors find no parent to remove themselves from.
  const VisualList kids = std::move(list);
  list.clear();
  for (const VisualChild& k : kids) k.ob->parent = nullptr;
  for (const VisualChild& k : kids)
    if (k.ob->hasFlag(VF_OWNED)) delete k.ob;
}

void CVisualOb::releaseChildSlot(CVisualOb*& slot) {
  CVisualOb* k = slot;
  slot = nullptr;
  if (!k) return;
  k->parent = nullptr;
  if (k->hasFlag(VF_OWNED)) delete k;
}

platform::Point CVisualOb::convertPoint(platform::Point p, CVisualOb* target) {
  // Both origins are taken to the root; their difference maps p from this object's coordinates
  // into the target's.
  return p + toRoot({0, 0}) - target->toRoot({0, 0});
}

CVisualOb* CVisualOb::findObjectAt(platform::Point p) {
  auto it = createChildIterator();
  for (it->first(); !it->isDone(); it->next()) {
    CVisualOb* c = it->currentItem();
    const platform::Point q = p - c->getRect().topLeft();
    // The front of the list is tested first and the search goes down into the first child hit;
    // this object is the answer when none is.
    if (c->hitTest(q)) return c->findObjectAt(q);
  }
  return this;
}

void CVisualOb::paintChildren(platform::Canvas& dc) {
  auto it = createChildIterator();
  // Lowest layer (the end of the list) first, so that higher layers end up on top.
  for (it->last(); !it->isDone(); it->previous()) {
    CVisualOb* c = it->currentItem();
    const platform::Rect r = c->getRect();
    if (!dc.rectVisible(r)) continue;
    platform::CanvasState keep(dc);
    dc.offsetOrigin(r.left, r.top);
    c->draw(dc);
  }
}

void CVisualOb::bringToFront() {
  if (!parent) return;
  auto it = parent->createChildIterator();
  if (!it->find(this)) return;
  it->removeCurrent();
  // Goes before the first sibling of the same or a lower layer: among layers 3, 2, 1 a layer-2
  // object lands before the old 2 and behind the 3; with no such sibling it goes to the back.
  const int layer = getLayer();
  bool placed = false;
  for (it->first(); !it->isDone(); it->next()) {
    if (it->currentItem()->getLayer() <= layer) {
      it->insertBeforeCurrent(this);
      placed = true;
      break;
    }
  }
  if (!placed) it->insertBack(this);
  raiseWindow();
  repaint();
}

void CVisualOb::moveFocus(bool forward) {
  UiState& st = uiState();
  // Starts from the focus owner, or from this object when nothing has focus.
  CVisualOb* cur = st.focusOwner ? st.focusOwner : this;
  CVisualOb* remembered = nullptr;
  while (cur->parent) {
    CVisualOb* p = cur->parent;
    CVisualOb* best = nullptr;
    CVisualOb* extreme = nullptr;
    auto it = p->createChildIterator();
    for (it->first(); !it->isDone(); it->next()) {
      CVisualOb* s = it->currentItem();
      if (s->tabIndex == -1) continue;
      if (forward) {
        // Forward takes the smallest tabIndex above the current one and remembers the smallest
        // overall for wrapping, and backward mirrors this; siblings 1, 3, 5 from 3 give 5, and -1
        // entries are skipped.
        if (s->tabIndex > cur->tabIndex && (!best || s->tabIndex < best->tabIndex)) best = s;
        if (!extreme || s->tabIndex < extreme->tabIndex) extreme = s;
      } else {
        // A current object with tabIndex -1 has no earlier sibling going backward, while going
        // forward every sibling counts as later.
        if (cur->tabIndex != -1 && s->tabIndex < cur->tabIndex && (!best || s->tabIndex > best->tabIndex)) best = s;
        if (!extreme || s->tabIndex > extreme->tabIndex) extreme = s;
      }
    }
    remembered = extreme;
    if (best) {
      best->setFocus();
      return;
    }
    // With no candidate at this level the search climbs, unless the parent itself is out of the
    // tab order.
    if (p->tabIndex == -1) break;
    cur = p;
  }
  // Wrap-around to the extreme of the last level searched; when that one already has focus, the
  // native window gets focus instead.
  if (remembered) {
    if (remembered != st.focusOwner) {
      remembered->setFocus();
      return;
    }
    if (CWndOb* w = remembered->parent ? remembered->parent->nearestWindowOb() : nullptr) w->giveNativeFocus();
    return;
  }
  if (CWndOb* w = cur->nearestWindowOb()) w->giveNativeFocus();
}

void CVisualOb::becomeKeyboardSink() { uiState().keyboardSink = this; }

void CVisualOb::trackPopupMenu(platform::PopupMenu menu, platform::Point at) {
  CWndOb* w = nearestWindowOb();
  platform::Window* win = w ? w->nativeWindow() : nullptr;
  if (!win || menu.empty()) return;
  UiState* st = &uiState();
  // at is in this object's coordinates; it is taken to the window object and the scroll origin
  // subtracted, giving client coordinates to which deliverMenuChoice adds the scroll back.
  const platform::Point client = (w == this ? at : convertPoint(at, w)) - w->getScrollOrigin();
  st->menuTarget = this;
  st->menuPoint = client;
  // The callback captures the state, not this object: forgetEverywhere clears a destroyed target,
  // and stateAlive rejects a freed state.
  win->trackPopupMenu(std::move(menu), client, [st](int id) { deliverMenuChoice(st, id); });
}

void CWndOb::openContextMenu(platform::Point client) {
  UiState* st = &uiState();
  // Client coordinates plus the scroll origin are the window-object coordinates findObjectAt works
  // in.
  const platform::Point p = client + getScrollOrigin();
  CVisualOb* target = findObjectAt(p);
  st->menuTarget = target;
  st->menuPoint = client;
  if (target->parent) target->parent->onChildClicked(target);
  if (st->menuTarget) st->menuTarget->setFocus();
  target = st->menuTarget;  // either call may have destroyed it
  if (!target || !window_) {
    st->menuTarget = nullptr;
    return;
  }
  platform::PopupMenu menu;
  const platform::Point local = target == this ? p : convertPoint(p, target);
  target->buildContextMenu(menu, local.x, local.y);
  // buildContextMenu may also destroy the target, which clears menuTarget, so it is checked again.
  if (menu.empty() || !st->menuTarget) {
    st->menuTarget = nullptr;
    return;
  }
  window_->trackPopupMenu(std::move(menu), client, [st](int id) { deliverMenuChoice(st, id); });
}

}  // namespace px
