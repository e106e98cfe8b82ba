/*
 * Builds and keeps up the visual tree of one container's panel view. createPanelVisual picks a
 * visual by the document object's kind. CPanelRoot fills itself from the container's children,
 * ordered by layer, and skips objects a tab box shows. Afterwards the root listens to its
 * container: an added or changed child gets its visual replaced, and a removed one gets its visual
 * closed and deleted.
 */
#include "ui/panel/panel_builder.h"

#include <algorithm>
#include <set>

#include "document/control_binding_records.h"
#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/registry.h"
#include "ui/panel/control_frame.h"
#include "ui/panel/layout_windows.h"
#include "ui/panel/module_frame.h"

namespace px {

// The panel-only kinds are tried first, and anything else must be a module with a type. viewKind
// is also tested as a bit of the type flags, so a module shows only in views whose bit its type
// sets.
CVisualOb* createPanelVisual(CDocOb* object, int viewKind) {
  if (!object) return nullptr;
  if (viewKind == VIEW_PANEL) {
    if (auto* b = DocCast<CPanelBox2>(object)) return new CPanelBoxWnd(b);
    if (auto* t = DocCast<CTabBox>(object)) return new CTabBoxWnd(t);
    if (auto* p = DocCast<CPortal>(object)) return new CPortalWnd(p);
    if (auto* c = DocCast<control_ob>(object)) return new control_frame(c);
  }
  auto* module = DocCast<CUG>(object);
  if (!module || !module->moduleType) return nullptr;
  // Containers have no frame in the panel view; other modules show where their type says.
  if ((module->getTypeFlags() & MTF_CONTAINER) && viewKind == VIEW_PANEL) return nullptr;
  if (!(module->getTypeFlags() & viewKind)) return nullptr;
  return new Ctl_Wnd(module, viewKind);
}

CPanelRoot::CPanelRoot(CContainer* container) : CMyView(container), skinBackground_(this) {
  background = &skinBackground_;
}

// Children stay in descending layer order. v goes before the first child with a lower layer, so it
// lands after existing children of its own layer: layers 3, 2, 1 plus a new 2 give 3, 2, new 2, 1.
void CPanelRoot::insertByLayer(CVisualOb* v) {
  auto it = createChildIterator();
  const int layer = v->getLayer();
  for (it->first(); !it->isDone(); it->next()) {
    if (it->currentItem()->getLayer() < layer) {
      it->insertBeforeCurrent(v);
      v->parent = this;
      return;
    }
  }
  addChild(v, false);
}

void CPanelRoot::populate() {
  CContainer* c = container();
  if (!c) return;
  // Members of tab boxes are shown by their boxes.
  std::set<const CDocOb*> inTabs;
  for (const CDocOb* d : c->children)
    if (const auto* t = DocCast<CTabBox>(d))
      for (const CTabBox::Member& m : t->members) inTabs.insert(m.object);
  // A separate first pass is needed because a tab box may come after its members among the
  // children.
  for (CDocOb* d : c->children) {
    if (inTabs.count(d)) continue;
    if (CVisualOb* v = createPanelVisual(d, VIEW_PANEL)) insertByLayer(v);
  }
}

CVisualOb* CPanelRoot::visualOf(CDocOb* object) {
  auto it = createChildIterator();
  for (it->first(); !it->isDone(); it->next())
    if (it->currentItem()->getDocOb() == object) return it->currentItem();
  return nullptr;
}

// The old visual goes even if the object has left this container. A new one is made only while the
// container owns the object, and its window is created at once if the root's window exists.
void CPanelRoot::rebuild(CDocOb* object) {
  if (CVisualOb* old = visualOf(object)) {
    old->closeWindow();
    delete old;
  }
  if (object && object->getOwner() == container()) {
    if (CVisualOb* v = createPanelVisual(object, VIEW_PANEL)) {
      insertByLayer(v);
      if (isWindowCreated()) v->createWindow();
    }
  }
}

void CPanelRoot::onNotify(Notifier* sender, int code, std::intptr_t arg) {
  // Only this container's notifications are handled here, with arg carrying the document object;
  // other senders and codes go to CMyView.
  if (container() && sender == static_cast<Notifier*>(container())) {
    auto* object = reinterpret_cast<CDocOb*>(arg);
    switch (code) {
      case NT_CONTENT_CHANGED:
      case NT_CHILD_ADDED:
        if (object) rebuild(object);
        return;
      case NT_CHILD_REMOVED:
        if (CVisualOb* old = object ? visualOf(object) : nullptr) {
          // A tab box's members stay on the panel.
          if (auto* tabs = dynamic_cast<CTabBoxWnd*>(old)) tabs->handMembersBack();
          old->closeWindow();
          delete old;
        }
        return;
      default: break;
    }
  }
  CMyView::onNotify(sender, code, arg);
}

CPanelRoot* buildPanelRoot(CContainer* container) {
  auto* root = new CPanelRoot(container);
  root->populate();
  return root;
}

}  // namespace px
