// Building a container's panel: the panel root (CPanelRoot, a CMyView with the skin's background) and the
// visual object of every document object of the panel view, each made by its kind (module frames with
// their faces, group and tab boxes, sub-panels, free controls). The root follows the container: objects
// added, removed or changed in appearance get their visual objects made again.
#pragma once
#include "ui/my_view.h"
#include "ui/skins/skin_background.h"

namespace px {

class CDocOb;
class CContainer;

// The visual object that shows a document object in a view (none when the object has none there).
CVisualOb* createPanelVisual(CDocOb* object, int viewKind);

class CPanelRoot : public CMyView {
 public:
  explicit CPanelRoot(CContainer* container);

  // Makes the visual objects of the container's objects (those in tab boxes are the boxes' own).
  void populate();
  // The visual object of a document object among the root's children, or none.
  CVisualOb* visualOf(CDocOb* object);

  void onNotify(Notifier* sender, int code, std::intptr_t arg) override;

 private:
  // Adds a visual object by layer: behind those of a higher layer, in front of those of a lower one.
  void insertByLayer(CVisualOb* v);
  void rebuild(CDocOb* object);
  SkinPanelBackground skinBackground_;
};

// A container's panel root with its objects.
CPanelRoot* buildPanelRoot(CContainer* container);

}  // namespace px
