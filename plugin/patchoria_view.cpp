#include "plugin/patchoria_view.h"

#include <strings.h>

#include <atomic>

#include "document/doc_objects.h"
#include "ui/my_view.h"
#include "ui/skins/skin_background.h"
#include "ui/skins/skin_collection.h"

namespace px {
namespace {
std::atomic<PanelBuilder> gBuilder{nullptr};

// The panel root with the background bitmap of its skin behind the panel's objects.
class SkinnedPanelRoot : public CMyView {
 public:
  explicit SkinnedPanelRoot(CContainer* container) : CMyView(container), skinBackground_(this) {
    background = &skinBackground_;
  }

 private:
  SkinPanelBackground skinBackground_;
};
}  // namespace

void setPanelBuilder(PanelBuilder builder) { gBuilder.store(builder); }

PanelBuilder panelBuilder() {
  PanelBuilder b = gBuilder.load();
  return b ? b : &BuildPanelRoot;
}

CVisualOb* BuildPanelRoot(CContainer* container, CVisualOb* view) {
  // The panel objects of the container add their visual objects here once they have them.
  return new SkinnedPanelRoot(container);
}

CPatchoriaViewVST::CPatchoriaViewVST() {
  viewKind = VIEW_PANEL;
  flags |= VF_PLUGIN_VIEW;
  // Only a skin that is there: an empty entry made here would have every panel without skins report its
  // background bitmap missing.
  if (SkinCollection* skins = SkinCollection::instance())
    for (SkinInfo* s : skins->skins())
      if (strcasecmp(s->name.c_str(), "default") == 0) {
        skin_ = s;
        break;
      }
}

CPatchoriaViewVST::~CPatchoriaViewVST() { closeWindow(); }

CDocOb* CPatchoriaViewVST::getDocOb() { return docOb; }

void CPatchoriaViewVST::buildPanel() {
  if (!docOb) return;
  CVisualOb* panel = panelBuilder()(docOb, this);
  if (!panel) return;
  docOb->openViews |= VIEW_PANEL;
  setRootChild(panel);
}

void CPatchoriaViewVST::closeWindow() {
  if (!isWindowCreated()) return;
  CTopWndOb::closeWindow();
  if (docOb) docOb->openViews &= ~VIEW_PANEL;
}

}  // namespace px
