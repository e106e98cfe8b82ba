// A small file chooser of our own, drawn over the panel (which it keeps from taking input while it is
// open): the folder's sub-folders and the files of one extension in a list, a name line, OK and Cancel.
// Keys: arrows, Page Up/Down, Home/End move in the list, Enter opens a folder or takes the name,
// Alt+Up goes to the parent folder, Escape cancels; typing edits the name.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ui/widgets/widget_look.h"
#include "ui/wnd_ob.h"

namespace px {

struct FileChooserOptions {
  std::string title = "Open";
  std::string extension;    // without the dot, e.g. "wav"; empty: every file
  bool save = false;        // a name that does not exist yet may be chosen (the extension is added)
  std::string initialPath;  // a file or folder to start in; else the user's home folder
};

class CFileChooser : public CWndOb {
 public:
  struct Entry {
    std::string name;    // as shown (Windows-1252)
    std::string native;  // as the file system spells it
    bool folder = false;
  };
  CFileChooser(FileChooserOptions options, std::function<void(const std::string&)> done);

  // The folder shown (with a "/" at the end), its entries ("..": the parent first), the chosen row.
  const std::string& folder() const { return folder_; }
  const std::vector<Entry>& entries() const { return entries_; }
  int selected() const { return selected_; }
  const std::string& name() const { return name_; }
  bool finished() const { return finished_; }
  // Shows a folder (missing or unreadable: the entries are empty and the name line says so).
  void showFolder(const std::string& folder);
  // Takes the row: a folder is opened, a file chosen.
  void activate(int row);
  // Takes the name line (a folder is opened, a file chosen); false when the name is not acceptable.
  bool accept();
  void cancel();

  // Where things are drawn (client coordinates), for the tests.
  platform::Rect box();
  platform::Rect listArea();
  platform::Rect okButton();
  platform::Rect cancelButton();
  int rowHeight() const;

  void createWindow() override;
  int getLayer() override { return 1000; }
  void windowPaint(platform::Canvas& canvas, const platform::Rect& area) override;
  void windowMouseDown(const platform::MouseEvent& e) override;
  void windowMouseUp(const platform::MouseEvent& e) override;
  void windowMouseWheel(const platform::MouseEvent& e) override;
  void windowKeyDown(const platform::KeyEvent& e) override;
  void windowChar(const platform::KeyEvent& e) override;

 private:
  void finish(const std::string& path);
  void selectRow(int row);
  void keepSelectionVisible();
  int visibleRows();
  bool matches(const std::string& fileName) const;

  FileChooserOptions options_;
  std::function<void(const std::string&)> done_;
  std::string folder_;
  std::vector<Entry> entries_;
  std::string name_;
  std::string problem_;
  int selected_ = -1;
  int top_ = 0;  // first row shown
  int pressed_ = 0;  // 1 OK, 2 Cancel held
  bool finished_ = false;
  WidgetLook look_;
};

// Opens a chooser over the panel that `over` belongs to; done(path) runs with the chosen path (never when
// cancelled, nor when the panel closes first). Returns the chooser, or none when `over` is not on a panel.
CFileChooser* openFileChooser(CVisualOb* over, const FileChooserOptions& options,
                              std::function<void(const std::string&)> done);

}  // namespace px
