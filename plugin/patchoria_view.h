// The plug-in's editor view: the root of the visual object tree in the editor window, showing the panel
// (view kind 128) of the patch's top container. The panel root under it is made by a panel builder, so
// that the panel objects of the container can plug in their own visual objects.
#pragma once
#include <cstdint>

#include "ui/wnd_ob.h"

namespace px {

class CContainer;
class CDocOb;
class SkinInfo;

// Makes the panel root of a container for a view window: a CMyView observing the container, drawing its
// skin's background and holding the visual objects of the container's panel. The view kind is asked of
// `view`.
using PanelBuilder = CVisualOb* (*)(CContainer* container, CVisualOb* view);
// The builder in use (BuildPanelRoot until another is installed); null restores it.
void setPanelBuilder(PanelBuilder builder);
PanelBuilder panelBuilder();
CVisualOb* BuildPanelRoot(CContainer* container, CVisualOb* view);

// The editor view: a top window object of kind 128 marked as the plug-in's view (no scroll bars, no
// program selector around the panel). It shows one container's panel; the panel root is rebuilt at
// every opening and deleted at every closing.
class CPatchoriaViewVST : public CTopWndOb {
 public:
  // Takes the skin "default" of the process's skins.
  CPatchoriaViewVST();
  ~CPatchoriaViewVST() override;

  SkinInfo* getSkin() override { return skin_; }
  CDocOb* getDocOb() override;
  // The panel takes its own clicks; nothing above the panel root reacts.
  void onChildClicked(CVisualOb* child) override {}
  void onChildReleased(CVisualOb* child) override {}
  void closeWindow() override;

  // Makes the panel root for the container shown (through the panel builder) and installs it. The
  // container records that a panel view is open.
  void buildPanel();

  CContainer* docOb = nullptr;       // the container whose panel is shown
  std::uintptr_t parentWindow = 0;   // the host's window while open

 private:
  SkinInfo* skin_ = nullptr;
};

}  // namespace px
