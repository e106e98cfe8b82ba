// The panel background from the skin bitmap "background" of the panel's skin: tiled over the panel
// when the bitmap's description says "tiled true" (the default), drawn once at the top-left otherwise.
#pragma once
#include "ui/my_view.h"

namespace px {

class CAnimBitmap;
class CVisualOb;

class SkinPanelBackground : public PanelBackground {
 public:
  // view: the panel whose skin is used (asked at each paint, so a change of skin shows).
  explicit SkinPanelBackground(CVisualOb* view) : view_(view) {}
  void drawBackground(platform::Canvas& dc, const platform::Rect& client) override;

 private:
  CVisualOb* view_;
  SkinInfo* skin_ = nullptr;       // the skin the bitmap was looked up in
  CAnimBitmap* bitmap_ = nullptr;  // belongs to the skin; null when the skin has none
};

}  // namespace px
