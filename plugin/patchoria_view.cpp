/*
 * Holds the panel builder for the whole process and implements the editor view. The view picks its
 * skin when it is constructed. When built, it asks the current builder for the panel root of its
 * container and marks the container's panel view as open. Closing the window clears that mark.
 */
#include "plugin/patchoria_view.h"

#include <strings.h>

#include <atomic>

#include "document/doc_objects.h"
#include "ui/panel/panel_builder.h"
#include "ui/skins/skin_collection.h"

namespace px {
namespace {
std::atomic<PanelBuilder> gBuilder{nullptr};
}  // namespace

void setPanelBuilder(PanelBuilder builder) { gBuilder.store(builder); }

PanelBuilder panelBuilder() {
  PanelBuilder b = gBuilder.load();
  // A null stored builder falls back to BuildPanelRoot, so setPanelBuilder(nullptr) restores the
  // default.
  return b ? b : &BuildPanelRoot;
}

CVisualOb* BuildPanelRoot(CContainer* container, CVisualOb* view) { return buildPanelRoot(container); }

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
  // A builder that makes no panel leaves the container's flags and the view's root unchanged.
  if (!panel) return;
  docOb->openViews |= VIEW_PANEL;
  setRootChild(panel);
}

void CPatchoriaViewVST::closeWindow() {
  // Closing a view whose window was never made changes nothing, including the container's
  // open-views flag.
  if (!isWindowCreated()) return;
  CTopWndOb::closeWindow();
  if (docOb) docOb->openViews &= ~VIEW_PANEL;
}

}  // namespace px
