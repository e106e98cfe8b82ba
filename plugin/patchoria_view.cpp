#include "plugin/patchoria_view.h"

#include <strings.h>

#include <atomic>

#include "document/doc_objects.h"
#include "document/document.h"
#include "document/skin_records.h"
#include "ui/my_view.h"

namespace px {
namespace {
std::atomic<PanelBuilder> gBuilder{nullptr};
}  // namespace

void setPanelBuilder(PanelBuilder builder) { gBuilder.store(builder); }

PanelBuilder panelBuilder() {
  PanelBuilder b = gBuilder.load();
  return b ? b : &BuildPanelRoot;
}

CVisualOb* BuildPanelRoot(CContainer* container, CVisualOb* view) {
  // The panel objects of the container add their visual objects here once they have them.
  return new CMyView(container);
}

CPatchoriaViewVST::CPatchoriaViewVST(CPatchoriaDocBase* document) : document_(document) {
  viewKind = VK_PANEL_VIEW;
  flags |= VF_PLUGIN_VIEW;
}

CPatchoriaViewVST::~CPatchoriaViewVST() { closeWindow(); }

SkinInfo* CPatchoriaViewVST::getSkin() {
  if (!document_) return nullptr;
  for (SkinInfo* s : document_->skins)
    if (s && strcasecmp(s->name.c_str(), "default") == 0) return s;
  return nullptr;
}

CDocOb* CPatchoriaViewVST::getDocOb() { return docOb; }

void CPatchoriaViewVST::buildPanel() {
  if (!docOb) return;
  CVisualOb* panel = panelBuilder()(docOb, this);
  if (!panel) return;
  docOb->openViews |= VK_PANEL_VIEW;
  setRootChild(panel);
}

void CPatchoriaViewVST::closeWindow() {
  if (!isWindowCreated()) return;
  CTopWndOb::closeWindow();
  if (docOb) docOb->openViews &= ~VK_PANEL_VIEW;
}

}  // namespace px
