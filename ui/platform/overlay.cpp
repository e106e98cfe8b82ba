/*
 * Draws and drives the queued message box, and measures and paints tool tips, all with the canvas.
 * layout recomputes the box from the client size and the front message on every call, so draw,
 * mouseDown and mouseUp always agree on where the OK button is. okPressed_ links a press to its
 * release, and dismiss pops the front message so that the next one shows.
 */
#include "ui/platform/overlay.h"

#include <algorithm>

#include "ui/platform/keys.h"

namespace px::platform {

const Font& MessageOverlay::font() {
  static const Font f{"Tahoma", 12, 400, false};
  return f;
}

bool MessageOverlay::dismiss() {
  okPressed_ = false;
  if (!queue_.empty()) queue_.pop_front();
  return !queue_.empty();
}

MessageOverlay::Layout MessageOverlay::layout(Size client) const {
  const int margin = 8, pad = 10, buttonW = 72, buttonH = 22;
  // The box is at most 360 wide, shrinks to the client width less both margins, and never goes
  // below 40; a 200-wide client gives 184.
  const int boxW = std::max(40, std::min(client.width - 2 * margin, 360));
  const int textW = std::max(10, boxW - 2 * pad);
  const FontMetrics m = fontMetrics(font());
  // With no message one line is reserved, so layout still returns a usable box when nothing is
  // shown.
  const int lines = active() ? static_cast<int>(wrapText(font(), current(), textW).size()) : 1;
  int boxH = pad + lines * m.height + pad + buttonH + pad;
  // The height is capped to the client less both margins, but never below the button plus two
  // pads; with a line height of 15, one line needs 10+15+10+22+10 = 67.
  boxH = std::min(boxH, std::max(buttonH + 2 * pad, client.height - 2 * margin));
  Layout l;
  l.box = Rect::fromSize((client.width - boxW) / 2, (client.height - boxH) / 2, boxW, boxH);
  l.okButton = Rect::fromSize(l.box.left + (boxW - buttonW) / 2, l.box.bottom - pad - buttonH, buttonW, buttonH);
  l.text = {l.box.left + pad, l.box.top + pad, l.box.right - pad, l.okButton.top - pad};
  return l;
}

void MessageOverlay::draw(Canvas& c, Size client) const {
  if (!active()) return;
  const Layout l = layout(client);
  // Dim the panel so that it reads as blocked.
  c.fillRect({0, 0, client.width, client.height}, Colour{0, 0, 0, 96});
  c.fillRect(l.box, Colour::rgb(250, 250, 250));
  c.frameRect(l.box, Colour::rgb(90, 90, 90));
  c.drawText(current(), l.text, font(), Colour::rgb(0, 0, 0), kTextWordBreak);
  c.fillRect(l.okButton, okPressed_ ? Colour::rgb(204, 228, 247) : Colour::rgb(225, 225, 225));
  c.frameRect(l.okButton, Colour::rgb(0, 120, 215));
  c.drawText("OK", l.okButton, font(), Colour::rgb(0, 0, 0), kTextCenter | kTextVCenter | kTextSingleLine);
}

bool MessageOverlay::mouseDown(Point p, Size client) {
  if (!active()) return false;
  // A press only arms the button and returns false, because a dismissal waits for the release.
  okPressed_ = layout(client).okButton.contains(p);
  return false;
}

bool MessageOverlay::mouseUp(Point p, Size client) {
  if (!active()) return false;
  // OK fires only when both the press and the release fall on the button, so dragging off it
  // before releasing cancels.
  const bool hitOk = okPressed_ && layout(client).okButton.contains(p);
  okPressed_ = false;
  if (!hitOk) return false;
  dismiss();
  return true;
}

bool MessageOverlay::keyDown(int vk) {
  if (!active()) return false;
  if (vk != kVkReturn && vk != kVkSpace && vk != kVkEscape) return false;
  dismiss();
  return true;
}

Size toolTipSize(const std::string& text, const ToolTipStyle& s) {
  const auto lines = wrapText(s.font, text, s.maxWidth);
  int w = 0;
  for (const std::string& l : lines) w = std::max(w, measureText(s.font, l).width);
  const int h = fontMetrics(s.font).height * static_cast<int>(lines.size());
  // Adds the padding on both sides plus one pixel per side for the frame that drawToolTip draws;
  // text measuring 100x30 with padding 3 gives 108x38.
  return {w + 2 * s.padding + 2, h + 2 * s.padding + 2};
}

void drawToolTip(Canvas& c, const std::string& text, const ToolTipStyle& s, Size size) {
  const Rect all{0, 0, size.width, size.height};
  c.fillRect(all, sysColour(SysColour::InfoBackground));
  c.frameRect(all, Colour::rgb(118, 118, 118));
  c.drawText(text, all.inflate(-(s.padding + 1), -(s.padding + 1)), s.font, sysColour(SysColour::InfoText),
             kTextWordBreak | kTextNoClip);
}

}  // namespace px::platform
