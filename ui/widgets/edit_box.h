// CMyEdit: a one-line edit box of our own, drawn with the canvas in a child window: caret, selection by
// mouse and Shift with the arrows, word steps with Ctrl, copy, cut and paste (keys and context menu),
// Escape to take the parameter's text back. It shows a parameter's value text and writes a changed text
// back when it loses the focus or on Enter.
#pragma once
#include <string>

#include "ui/binding/param_watcher.h"
#include "ui/widgets/widget_look.h"
#include "ui/wnd_ob.h"

namespace px {

class CMySpinButtonCtrl;

class CMyEdit : public CWndOb, public ParamWatcher {
 public:
  enum : int { kText = 1, kNumber = 3 };
  // widthHint: the width in characters (-1: 4, or 6 for a number box).
  explicit CMyEdit(int kind = kText, int widthHint = -1);
  ~CMyEdit() override;

  // The text (Windows-1252), as the user sees it.
  const std::string& text() const { return text_; }
  // Replaces the text (not marked as changed by the user).
  void setText(const std::string& t);
  // "%.3f" and "%d".
  void setNumber(double v);
  void setInteger(int v);
  // Writes a changed text to the parameter.
  void commit();
  bool modified() const { return modified_; }
  bool readOnly() const { return hasFlag(VF_DISABLED); }
  // Selection (a caret is an empty selection): anchor and caret as character positions.
  int caret() const { return caret_; }
  int anchor() const { return anchor_; }
  void select(int anchor, int caret);
  std::string selectedText() const;

  // The spin button that Up and Down go to (UDS_ARROWKEYS), or none.
  CMySpinButtonCtrl* spin = nullptr;
  int kind;
  int widthHint;

  // ---- watcher ----
  void onParamValueChanged() override;
  void onParamEditableChanged() override;

  // ---- visual object ----
  void createWindow() override;
  void killFocus() override;
  platform::Size getPreferredSize() override;
  void buildContextMenu(platform::PopupMenu& menu, int x, int y) override;
  void onCommand(int id, int x, int y) override;

  // ---- window ----
  void windowPaint(platform::Canvas& canvas, const platform::Rect& area) override;
  void windowMouseDown(const platform::MouseEvent& e) override;
  void windowMouseUp(const platform::MouseEvent& e) override;
  void windowMouseMove(const platform::MouseEvent& e) override;
  void windowKeyDown(const platform::KeyEvent& e) override;
  void windowChar(const platform::KeyEvent& e) override;
  void windowFocusChanged(bool hasFocus) override;
  void windowTimer(int id) override;

  // Context-menu commands of the edit box.
  enum : int { ID_UNDO = 59001, ID_CUT, ID_COPY, ID_PASTE, ID_DELETE, ID_SELECT_ALL };

 private:
  void redraw();
  bool focused() const;
  bool ctrlHeld() const;
  bool shiftHeld() const;
  // Replaces the selection by the text (typing, pasting, deleting); marks the box changed.
  void replaceSelection(const std::string& with);
  void copy();
  void paste();
  void moveCaret(int to, bool extend);
  int wordLeft(int from) const;
  int wordRight(int from) const;
  // Where the text starts (client x) and the character boundary nearest a client x.
  platform::Rect textArea();
  int indexAt(int x);
  int xOfIndex(int i);
  void keepCaretVisible();
  void restartCaret();

  std::string text_;
  std::string undoText_;
  int caret_ = 0;
  int anchor_ = 0;
  int scroll_ = 0;  // pixels of text left of the visible area
  bool modified_ = false;
  bool caretOn_ = false;
  bool selecting_ = false;
  WidgetLook look_;
  bool lookMade_ = false;
};

}  // namespace px
