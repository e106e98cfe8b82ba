// CMyView: the panel root a container builds for one editor window. It holds the panel's visual objects,
// observes the container, draws the panel background, and opens the About box (double press or the
// context menu's "About...").
#pragma once
#include <string>

#include "ui/paint_object.h"

namespace px {

class CContainer;

// What the panel draws behind its objects (a skin bitmap; the skins provide it).
class PanelBackground {
 public:
  virtual ~PanelBackground() = default;
  virtual void drawBackground(platform::Canvas& dc, const platform::Rect& client) = 0;
};

// Finds the skin a container's panel uses (installed by the skins; none until then).
using PanelSkinLookup = SkinInfo* (*)(CContainer* container);
void setPanelSkinLookup(PanelSkinLookup lookup);

// The name and version the About box shows after the patch's own text.
constexpr const char* kAboutApplicationName = "Patchoria";
constexpr double kAboutApplicationVersion = 1.0;

class CMyView : public CPaintObject {
 public:
  explicit CMyView(CContainer* container);
  ~CMyView() override;

  CContainer* container() const { return container_; }

  // Codes from the container that change its look (appearance, skin, repaint) repaint the panel.
  void onNotify(Notifier* sender, int code, std::intptr_t arg) override;
  bool isEditMode() override { return editMode; }
  int getGridSize() override { return snapToGrid ? 8 : 1; }
  SkinInfo* getSkin() override;
  std::unique_ptr<it_visual_ob> createChildIterator() override;
  platform::Size getPreferredSize() override { return {3000, 3000}; }
  void buildContextMenu(platform::PopupMenu& menu, int x, int y) override;
  void onCommand(int id, int x, int y) override;
  void drawSelf(platform::Canvas& dc) override;
  // Two presses within 200 milliseconds open the About box.
  void handleLButtonDown(unsigned flags, int x, int y) override;

  // The document's About text (empty: no About box).
  std::string aboutText() const;
  // Shows the About box as a modal message over the panel; nothing without an About text.
  void showAbout();

  PanelBackground* background = nullptr;  // not owned
  bool editMode = false;   // the document's layout-unlocked answer; the plug-in keeps it off
  bool snapToGrid = false;

 private:
  CContainer* container_;
  VisualList children_;
  std::int64_t lastClickMs_ = -1000000;
};

}  // namespace px
