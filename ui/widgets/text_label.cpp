/*
 * Draws one line of text in a skin font category, updated from a parameter's display text or a
 * title notification, and extends it into a button. The label resolves its colour when its window
 * opens and aligns the text from its style bits. The button drives its parameter and its owned
 * menu mapper through press and release, and shows the parameter's state as its off or on colour.
 */
#include "ui/widgets/text_label.h"

#include "document/skin_records.h"
#include "ui/platform/keys.h"
#include "ui/skins/skin_text.h"

namespace px {

CMyTextLabel::CMyTextLabel(std::string t, std::string category) : fontCategory(std::move(category)), text_(std::move(t)) {
  flags |= VF_HIT_CHILDREN_ONLY | VF_STRETCH_WIDTH;
}

void CMyTextLabel::setText(const std::string& t) {
  // Equal text returns before repaint, so repeated updates with the same display text cause no
  // redraw.
  if (t == text_) return;
  text_ = t;
  repaint();
}

void CMyTextLabel::onParamValueChanged() {
  if (param_) setText(param_->getDisplayText());
}

void CMyTextLabel::onNotify(Notifier* sender, int code, std::intptr_t arg) {
  if (code == NT_TITLE) {
    // For NT_TITLE the argument carries a C string pointer; a null pointer clears the label.
    const char* t = reinterpret_cast<const char*>(arg);
    setText(t ? t : "");
    return;
  }
  CPaintObject::onNotify(sender, code, arg);
}

void CMyTextLabel::createWindow() {
  shownColour_ = textColour;
  // A text colour equal to kCategoryColour is a marker, not a colour: it is replaced by the font
  // category's colour, once per window creation.
  if (textColour == kCategoryColour)
    shownColour_ = static_cast<std::uint32_t>(categoryInfo(getSkin(), fontCategory).colour);
  CPaintObject::createWindow();
}

platform::Colour CMyTextLabel::drawColour() { return platform::Colour::fromColorRef(shownColour_ & 0xFFFFFF); }

void CMyTextLabel::drawSelf(platform::Canvas& dc) {
  const platform::Rect c = getClientRect();
  if (!(style & LS_TRANSPARENT)) dc.fillRect(c, platform::Colour::fromColorRef(backColour));
  // Centre wins when both LS_CENTRE and LS_RIGHT are set; with neither, the text is left aligned.
  const unsigned align = (style & LS_CENTRE) ? platform::kTextCenter : (style & LS_RIGHT) ? platform::kTextRight
                                                                                            : platform::kTextLeft;
  SkinTextStyle s = selectTextStyle(getSkin(), dc, fontCategory, align | platform::kTextTop | platform::kTextSingleLine);
  s.colour = drawColour();
  s.drawText(text_, c);
  CPaintObject::drawSelf(dc);
}

platform::Size CMyTextLabel::getPreferredSize() {
  const platform::Font f = categoryFont(getSkin(), fontCategory);
  // An empty label is measured as one space, so its size still follows the font.
  return platform::measureText(f, text_.empty() ? std::string(" ") : text_);
}

// ----------------------------------------------------------------------------------------- text button

CMyTextButton::CMyTextButton(std::string t, generic_parameter* parameter, control_mapper_bmc* menu)
    : CMyTextLabel(std::move(t)), menu_(menu) {
  flags &= ~VF_HIT_CHILDREN_ONLY;
  textColour = offColour;
  if (menu_) menu_->owner = this;
  setParameter(parameter);
}

CMyTextButton::~CMyTextButton() {
  if (menu_) menu_->owner = nullptr;
}

void CMyTextButton::onParamValueChanged() {
  if (!param_) return;
  // Above half the normalised range counts as on: 0.6 shows onColour, 0.5 shows offColour.
  const std::uint32_t c = param_->getValueNormalised() > 0.5 ? onColour : offColour;
  if (c == shownColour_) return;
  textColour = c;
  shownColour_ = c;
  repaint();
}

void CMyTextButton::createWindow() {
  CMyTextLabel::createWindow();
  shownColour_ = textColour;  // a button's colours are its own, never the category's
}

void CMyTextButton::press() {
  if (hasFlag(VF_DISABLED)) return;
  down_ = true;
  if (param_) {
    // A momentary button sets 1 on press and 0 on release; a toggle flips between 0 and 1 and
    // leaves release alone. The menu mapper gets 1 and then 0 in both modes.
    if (!toggle) param_->setValueNormalised(1.f);
    else param_->setValueNormalised(param_->getValueNormalised() > 0.5 ? 0.f : 1.f);
  }
  if (menu_) menu_->setNormalised(1.f);
}

void CMyTextButton::release() {
  // A release without a matching press does nothing, so a stray mouse up or key up sends no 0.
  if (!down_) return;
  down_ = false;
  if (!toggle && param_) param_->setValueNormalised(0.f);
  if (menu_) menu_->setNormalised(0.f);
}

void CMyTextButton::handleLButtonDown(unsigned keyFlags, int x, int y) {
  if (hasFlag(VF_DISABLED)) return;
  setCapture();
  press();
}

void CMyTextButton::handleLButtonUp(unsigned keyFlags, int x, int y) {
  releaseCapture();
  release();
}

void CMyTextButton::handleKeyDown(int key, int repeat, unsigned keyFlags) {
  if (key == platform::kVkSpace) {
    // Auto-repeat key downs carry kKeyWasDown and are skipped, so holding space presses only once.
    if (!(keyFlags & platform::kKeyWasDown)) press();
    return;
  }
  CMyTextLabel::handleKeyDown(key, repeat, keyFlags);
}

void CMyTextButton::handleKeyUp(int key, int repeat, unsigned keyFlags) {
  if (key == platform::kVkSpace) {
    release();
    return;
  }
  CMyTextLabel::handleKeyUp(key, repeat, keyFlags);
}

void CMyTextButton::onCommand(int id, int x, int y) {
  if (menu_) menu_->onCommand(id, getViewKind());
  else CMyTextLabel::onCommand(id, x, y);
}

}  // namespace px
