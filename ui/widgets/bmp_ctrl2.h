// CMyBmpCtrl2: the skinned bitmap control bound through the feature binding (a free panel control): its
// value 0..1 is the property "Animation Position", its bitmap the property "Filename" (looked up in the
// skin "global", the skins folder itself). CMyBmpCtrlTinted draws the bitmap's grey levels in a colour made
// from its properties "Hue", "Saturation" and "Brightness".
#pragma once
#include <string>

#include "ui/binding/feature_controls.h"
#include "ui/paint_object.h"

namespace px {

class CAnimBitmap;

// The standard HSV to RGB conversion (each 0..1; six hue sectors), as a COLORREF.
std::uint32_t hsvToColorRef(float hue, float saturation, float value);

class CMyBmpCtrl2 : public CPaintObject, public has_control_properties {
 public:
  CMyBmpCtrl2();

  // 0 "Animation Position" (a normalised float), 1 "Filename" (a text).
  generic_control* getProperty(int index, std::string* name) override;

  // From the user (0..1, clamped): the position property takes it.
  void setValue(float v);
  float value() const { return value_; }
  int position() const { return position_; }
  CAnimBitmap* bitmap() const { return bitmap_; }

  float turns = 0;
  float phase = 0;
  float dragScore = 0;

  void createWindow() override;
  platform::Size getPreferredSize() override;
  void drawSelf(platform::Canvas& dc) override;
  void handleLButtonDown(unsigned flags, int x, int y) override;
  void handleLButtonUp(unsigned flags, int x, int y) override;
  void handleMouseMove(unsigned flags, int x, int y) override;
  void handleKeyDown(int key, int repeat, unsigned flags) override;
  std::string getToolTipText() override { return {}; }

 protected:
  // 0 normal, 2 grey levels for tinting.
  virtual int bitmapMode() const { return 0; }
  virtual void drawPart(platform::Canvas& dc, int x, int y, int w, int h, int sx, int sy);
  void lookUpBitmap();
  void updatePosition(bool redrawNow);
  void positionChanged();
  void filenameChanged();

  CAnimBitmap* bitmap_ = nullptr;
  float value_ = 0;
  int position_ = 0;
  platform::Point last_;
  bool holding_ = false;
  control_addin<control_float_normalised> positionProperty_{[this] { positionChanged(); }};
  control_addin<control_text> filenameProperty_{[this] { filenameChanged(); }};
};

class CMyBmpCtrlTinted : public CMyBmpCtrl2 {
 public:
  CMyBmpCtrlTinted() = default;
  // Also 2 "Hue", 3 "Saturation", 4 "Brightness".
  generic_control* getProperty(int index, std::string* name) override;
  std::uint32_t tint() const { return tint_; }

 protected:
  int bitmapMode() const override { return 2; }
  void drawPart(platform::Canvas& dc, int x, int y, int w, int h, int sx, int sy) override;

 private:
  void colourChanged();
  std::uint32_t tint_ = 0;
  control_addin<control_float_normalised> hue_{[this] { colourChanged(); }};
  control_addin<control_float_normalised> saturation_{[this] { colourChanged(); }};
  control_addin<control_float_normalised> brightness_{[this] { colourChanged(); }};
};

}  // namespace px
