// The visual object tree of an editor window: CVisualOb (a rectangle in its parent's coordinates with
// drawing, hit testing, mouse, keyboard and focus handling, and a link to the document object it shows),
// the iterators over visual objects, and the interface state each editor keeps (capture owner, focus
// owner, keyboard sink, menu target). Everything here runs on the user-interface thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/view_kind.h"
#include "parameters/iterator.h"
#include "parameters/notifier.h"
#include "ui/platform/canvas.h"
#include "ui/platform/geometry.h"
#include "ui/platform/menu.h"
#include "ui/platform/window.h"

namespace px {

class CDocOb;
class CVisualOb;
class CWndOb;
class SkinInfo;

// Flag bits of a visual object (values as stored).
enum : std::uint32_t {
  VF_FRAME_FILL = 0x2,               // module frames: fill with the button-face colour first
  VF_CENTRE = 0x4,                   // grid cell: centre horizontally in the column
  VF_WINDOW_CREATED = 0x8,           // the tree above is live: may draw and invalidate
  VF_STRETCH_WIDTH = 0x10,           // grid cell: stretch to the column width; that column takes extra width
  VF_RESIZABLE = 0x20,               // 3-pixel sizing border, size grip in edit mode
  VF_DISABLED = 0x40,                // presses not acted on; edit boxes read-only
  VF_HIT_CHILDREN_ONLY = 0x80,       // transparent to hits: only its children can be hit
  VF_OWNED = 0x100,                  // deleted by the parent when the parent's window closes
  VF_SELECTABLE = 0x200,             // selectable and movable in edit mode
  VF_REPAINT_ON_APPEARANCE = 0x400,  // repaints on codes 9 and 36 and on focus changes
  VF_STRETCH_HEIGHT = 0x800,         // grid cell: stretch to the row height; that row takes extra height
  VF_IN_CHILD_LIST = 0x1000,         // listed in its parent's child list
  VF_TOOL_TIP = 0x4000,              // has a tool tip
  VF_NO_AUTO_SCROLL = 0x8000,        // a press starts no automatic scrolling of a scroll decorator
  VF_REDRAW_NOW = 0x10000,           // changing its own value: redraw at once instead of invalidating
  VF_EDIT_MODE_ONLY = 0x20000,       // can be hit only in edit mode
  VF_INVALIDATE_ON_MOVE = 0x40000,   // window object: invalidate the whole window after a move
  VF_TIP_FROM_PARENT = 0x80000,      // takes its tool tip text from its parent
  VF_PLUGIN_VIEW = 0x100000,         // the plug-in's editor view: no scroll bars or program selector
};

// Context-menu command of the panel root's About item.
constexpr int ID_ABOUT = 34923;

// The interface state of one editor: who holds the mouse capture, the keyboard focus and the keyboard sink,
// and the object a context menu was opened for. Each tree root has its own, so two editors in one host never
// share it; destroying a visual object clears it from every state.
struct UiState {
  CVisualOb* captureOwner = nullptr;
  CVisualOb* focusOwner = nullptr;
  CVisualOb* keyboardSink = nullptr;
  CVisualOb* menuTarget = nullptr;
  platform::Point menuPoint;  // client coordinates of the window the menu was opened in
};

// One entry of a child list: the child and its tag (the tab of a tab box; 0 elsewhere).
struct VisualChild {
  CVisualOb* ob = nullptr;
  int tag = 0;
};
using VisualList = std::vector<VisualChild>;

// A walk over visual objects that can also change the collection; operations in slot order.
class it_visual_ob : public GenericIterator<CVisualOb> {
 public:
  // Removes the current item, moves to the next and returns the removed item.
  virtual CVisualOb* removeCurrent() = 0;
  // Positions on the item; false when it is not there.
  virtual bool find(CVisualOb* item) = 0;
  virtual void insertFront(CVisualOb* item) = 0;
  virtual void insertBack(CVisualOb* item) = 0;
  virtual void insertBeforeCurrent(CVisualOb* item) = 0;
  virtual void last() = 0;
  virtual void previous() = 0;
};

// A child list; with a tag other than -1 only the children of that tag are walked (new ones get the tag).
class it_visual_ob_list : public it_visual_ob {
 public:
  explicit it_visual_ob_list(VisualList& list, int tag = -1) : list_(list), tag_(tag) {}
  void first() override;
  void next() override;
  bool isDone() override;
  CVisualOb* currentItem() override;
  CVisualOb* removeCurrent() override;
  bool find(CVisualOb* item) override;
  void insertFront(CVisualOb* item) override;
  void insertBack(CVisualOb* item) override;
  void insertBeforeCurrent(CVisualOb* item) override;
  void last() override;
  void previous() override;

 protected:
  bool matches(long i) const;
  VisualList& list_;
  int tag_;
  long i_ = 0;
};

// The tagged walk used by tab boxes.
class it_visual_ob_list_tagged : public it_visual_ob_list {
 public:
  it_visual_ob_list_tagged(VisualList& list, int tag) : it_visual_ob_list(list, tag) {}
};

// A single child slot.
class it_visual_ob_single : public it_visual_ob {
 public:
  explicit it_visual_ob_single(CVisualOb*& slot) : slot_(slot) {}
  void first() override { done_ = false; }
  void next() override { done_ = true; }
  bool isDone() override { return done_ || !slot_; }
  CVisualOb* currentItem() override { return isDone() ? nullptr : slot_; }
  CVisualOb* removeCurrent() override;
  bool find(CVisualOb* item) override;
  void insertFront(CVisualOb* item) override { slot_ = item; }
  void insertBack(CVisualOb* item) override { slot_ = item; }
  void insertBeforeCurrent(CVisualOb*) override {}
  void last() override { done_ = false; }
  void previous() override { done_ = true; }

 private:
  CVisualOb*& slot_;
  bool done_ = false;
};

class it_visual_ob_list_empty : public it_visual_ob {
 public:
  void first() override {}
  void next() override {}
  bool isDone() override { return true; }
  CVisualOb* currentItem() override { return nullptr; }
  CVisualOb* removeCurrent() override { return nullptr; }
  bool find(CVisualOb*) override { return false; }
  void insertFront(CVisualOb*) override {}
  void insertBack(CVisualOb*) override {}
  void insertBeforeCurrent(CVisualOb*) override {}
  void last() override {}
  void previous() override {}
};

// A document object that takes the commands of the panel's context menus (the document classes inherit it
// where they answer commands).
class DocCommandTarget {
 public:
  virtual ~DocCommandTarget() = default;
  virtual void onCommand(int commandId) = 0;
};

class CVisualOb : public Notifiable {
 public:
  CVisualOb();
  // Leaves its parent's child list and clears every pointer an interface state holds to it.
  ~CVisualOb() override;
  CVisualOb(const CVisualOb&) = delete;
  CVisualOb& operator=(const CVisualOb&) = delete;

  // ---- virtual operations, in slot order ----
  // Only notifications from this object's own document object count: 34 brings it to the front,
  // 35 (with this object's view kind) takes the document object's rectangle.
  void onNotify(Notifier* sender, int code, std::intptr_t arg) override;
  virtual void doNothing() {}  // keeps the slot order; nothing calls it
  virtual std::string getToolTipText();
  virtual bool isEditMode();
  virtual int getGridSize() { return 1; }
  virtual platform::Window* getWindow();
  virtual SkinInfo* getSkin();
  virtual std::unique_ptr<it_visual_ob> createChildIterator();
  // Keys: passed to the keyboard sink unless this is the sink.
  virtual void onKeyDown(int key, int repeat, unsigned flags);
  virtual void onKeyUp(int key, int repeat, unsigned flags);
  virtual void onChar(int ch, int repeat, unsigned flags) {}
  virtual void killFocus();
  // A point of this object in screen coordinates.
  virtual platform::Point toRoot(platform::Point p);
  virtual void setCapture();
  virtual int getViewKind();
  virtual void moveSnapped(platform::Point p);
  virtual void tabHook() {}  // keeps the slot order; nothing calls it
  virtual void dropAt(platform::Point p) {}  // keeps the slot order; nothing calls it
  virtual void select();
  virtual void onChildClicked(CVisualOb* child);
  virtual void onChildReleased(CVisualOb* child);
  virtual void finishSelection() {}  // keeps the slot order; nothing calls it
  virtual void onLButtonDown(unsigned flags, int x, int y);
  virtual void onLButtonUp(unsigned flags, int x, int y);
  virtual void onMouseMove(unsigned flags, int x, int y);
  virtual void paintBackground(platform::Canvas& dc) {}
  virtual void redrawChild(CVisualOb* child);
  virtual void draw(platform::Canvas& dc) = 0;
  virtual void raiseWindow();
  virtual void setFocus();
  virtual CDocOb* getDocOb() { return nullptr; }
  virtual bool alwaysTrue() { return true; }  // keeps the slot order; nothing calls it
  virtual void setSelected(bool selected);
  virtual bool isSelected();
  virtual void buildContextMenu(platform::PopupMenu& menu, int x, int y) {}
  virtual void onCommand(int id, int x, int y);
  virtual void moveBy(int dx, int dy);
  virtual void closeWindow();
  virtual void createWindow();
  virtual void setRect(const platform::Rect& r) { rect = r; }
  virtual platform::Rect getRect() { return rect; }
  virtual platform::Rect getClientRect() = 0;
  virtual int getLayer() { return 100; }
  virtual bool hitTest(platform::Point p);
  virtual void invalidateRect(const platform::Rect& r) {}
  virtual platform::Size getPreferredSize() { return {10, 10}; }
  virtual void addChild(CVisualOb* child, bool atFront = false);
  virtual void frameHook() {}  // keeps the slot order; nothing calls it
  // The window object itself, or none (a cheap test instead of a cast).
  virtual CWndOb* asWndOb() { return nullptr; }

  // ---- non-virtual ----
  // A point of this object in the target's coordinates.
  platform::Point convertPoint(platform::Point p, CVisualOb* target);
  // The deepest object whose hitTest accepts the point (own coordinates), or this object.
  CVisualOb* findObjectAt(platform::Point p);
  void repaint() { invalidateRect(getClientRect()); }
  // Draws the children whose rectangles meet the visible area, lowest layer first.
  void paintChildren(platform::Canvas& dc);
  // Re-inserts this object among its siblings by layer (in front of its equals) and raises its windows.
  void bringToFront();
  // Moves the keyboard focus to the next (or previous) object in tab order.
  void moveFocus(bool forward);
  // Clears the capture owner and releases the native capture.
  void releaseCapture();
  // Makes this object the keyboard sink of its editor (keys sent to any other object reach it).
  void becomeKeyboardSink();
  // Opens a popup menu at a point of this object; a chosen command comes back through onCommand with that
  // point. This object is the menu target until then.
  void trackPopupMenu(platform::PopupMenu menu, platform::Point at);
  // Removes the child from this object's child list (it is not deleted); false when it is not a child.
  bool removeChild(CVisualOb* child);

  // The interface state of the editor this object belongs to (kept by the root of its tree).
  UiState& uiState();
  CVisualOb* root();
  bool hasFlag(std::uint32_t f) const { return (flags & f) != 0; }
  bool isWindowCreated() const { return hasFlag(VF_WINDOW_CREATED); }
  // The nearest window object at or above this object, or none.
  CWndOb* nearestWindowOb();
  // The milliseconds of the editor's clock (the window's), or of the system when there is no window.
  std::int64_t clockMs();

  platform::Rect rect{0, 0, 2, 2};
  std::uint32_t flags = VF_IN_CHILD_LIST;
  CVisualOb* parent = nullptr;
  int tabIndex = -1;

 protected:
  // Edit-mode drags of the base press logic.
  enum class Drag { None, Move, Resize };
  Drag drag_ = Drag::None;
  platform::Point dragStart_;
  // For the destructors of classes that hold children: owned children (VF_OWNED) are deleted, the others
  // let go (their parent link cleared), so that no child is left pointing at a dead parent.
  static void releaseChildList(VisualList& list);
  // The interface state of this object's tree when one exists (never makes one; safe in destructors).
  UiState* existingState();
  static void releaseChildSlot(CVisualOb*& slot);

 private:
  std::unique_ptr<UiState> state_;  // only at a root
};

}  // namespace px
