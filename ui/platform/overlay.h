// The modal message overlay (texts for the user shown over the panel with an OK button, one at a time in
// arrival order) and the tool tip's look. Both are drawn with the canvas; the window routes input.
#pragma once
#include <deque>
#include <string>

#include "ui/platform/canvas.h"

namespace px::platform {

class MessageOverlay {
 public:
  struct Layout {
    Rect box;
    Rect text;
    Rect okButton;
  };

  void post(std::string text) { queue_.push_back(std::move(text)); }
  bool active() const { return !queue_.empty(); }
  const std::string& current() const { return queue_.front(); }
  std::size_t pending() const { return queue_.size(); }
  // Removes the shown message; true when another follows.
  bool dismiss();
  void clear() { queue_.clear(); }

  Layout layout(Size client) const;
  void draw(Canvas& canvas, Size client) const;
  // Mouse input in client coordinates; returns true when the shown message was dismissed.
  bool mouseDown(Point p, Size client);
  bool mouseUp(Point p, Size client);
  // Keys: Enter, Space and Escape press OK.
  bool keyDown(int virtualKey);

  static const Font& font();

 private:
  std::deque<std::string> queue_;
  bool okPressed_ = false;
};

// Tool tips: a pale box with wrapped text.
struct ToolTipStyle {
  Font font{"Tahoma", 12, 400, false};
  int maxWidth = 300;
  int padding = 3;
};
Size toolTipSize(const std::string& text, const ToolTipStyle& style);
void drawToolTip(Canvas& canvas, const std::string& text, const ToolTipStyle& style, Size size);

}  // namespace px::platform
