#include "ui/skins/skin_background.h"

#include "document/skin_records.h"
#include "ui/platform/canvas.h"
#include "ui/visual_ob.h"

namespace px {

void SkinPanelBackground::drawBackground(platform::Canvas& dc, const platform::Rect& client) {
  SkinInfo* skin = view_ ? view_->getSkin() : nullptr;
  if (skin != skin_) {
    // Looked up once per skin, so that a missing bitmap is reported once and not at every paint.
    skin_ = skin;
    bitmap_ = skin ? skin->getBitmap("background", 1) : nullptr;
  }
  CAnimBitmap* b = bitmap_;
  if (!b || b->width <= 0 || b->height <= 0) return;
  if (b->response == 1) {
    b->draw(dc, client.left, client.top, b->width, b->height, 0, 0);
    return;
  }
  const platform::Rect area = client.intersect(dc.clipBox());
  if (area.isEmpty()) return;
  // Tiles on a grid anchored at the panel's top-left; only those that meet the clip are drawn.
  const int firstX = client.left + (area.left - client.left) / b->width * b->width;
  const int firstY = client.top + (area.top - client.top) / b->height * b->height;
  for (int y = firstY; y < area.bottom; y += b->height)
    for (int x = firstX; x < area.right; x += b->width) {
      const int w = std::min(b->width, client.right - x), h = std::min(b->height, client.bottom - y);
      b->draw(dc, x, y, w, h, 0, 0);
    }
}

}  // namespace px
