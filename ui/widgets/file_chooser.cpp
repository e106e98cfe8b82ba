/*
 * Lists a folder's sub-folders and matching files, lets the user pick one by mouse, keys or a
 * typed name, and hands the chosen path to a callback at most once. showFolder fills entries_
 * (".." first unless at the root, then folders, then files, each group sorted without regard to
 * case) and resets the selection and scroll. selectRow, activate and accept move through that
 * list, and every outcome ends in finish, which hides the window and calls done_. Shown names and
 * the name line are Windows-1252; they are converted to UTF-8 for file-system calls and back for
 * the callback. The layout is worked out afresh from the client rect on each call (box, listArea,
 * buttons), so painting and hit-testing agree after any resize.
 */
#include "ui/widgets/file_chooser.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "ui/platform/keys.h"
#include "ui/platform/text_encoding.h"

namespace px {

namespace fs = std::filesystem;

namespace {
constexpr int kBoxWidth = 420, kBoxHeight = 300;
constexpr int kPad = 8;
constexpr int kButtonWidth = 64;

// Each byte goes through unsigned char because tolower on a negative char is undefined, and
// Windows-1252 bytes above 127 are negative in a signed char.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Falls back to the root when there is no password entry or it has no home directory.
std::string homeFolder() {
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// An empty string becomes "/", so an empty folder stands for the root; "/a" becomes "/a/", and
// "/a/" is kept as it is.
std::string withSlash(std::string f) {
  if (f.empty() || f.back() != '/') f += '/';
  return f;
}

// The folder to start in: the path's folder (or the path itself when it is one), else home.
std::string startFolder(const std::string& initial) {
  // The error_code overloads keep is_directory from throwing; a failure counts as "not a folder".
  // Relative paths are ignored: "/tmp/a.wav" with /tmp a folder gives "/tmp/", "/tmp" gives
  // "/tmp/", and "take.wav" gives the home folder.
  std::error_code ec;
  if (!initial.empty()) {
    const fs::path p(platform::cp1252ToUtf8(initial));
    if (p.is_absolute()) {
      if (fs::is_directory(p, ec)) return withSlash(p.string());
      if (fs::is_directory(p.parent_path(), ec)) return withSlash(p.parent_path().string());
    }
  }
  return withSlash(homeFolder());
}
}  // namespace

CFileChooser::CFileChooser(FileChooserOptions options, std::function<void(const std::string&)> done)
    : options_(std::move(options)), done_(std::move(done)) {
  flags |= VF_OWNED | VF_NO_AUTO_SCROLL;
  showFolder(startFolder(options_.initialPath));
}

// Case is ignored and the name must be longer than the suffix: with extension "wav", "Take.WAV"
// matches but a name that is only ".wav" does not.
bool CFileChooser::matches(const std::string& fileName) const {
  if (options_.extension.empty()) return true;
  const std::string want = "." + lower(options_.extension);
  const std::string n = lower(fileName);
  return n.size() > want.size() && n.compare(n.size() - want.size(), want.size(), want) == 0;
}

void CFileChooser::showFolder(const std::string& folder) {
  folder_ = withSlash(folder);
  entries_.clear();
  problem_.clear();
  std::vector<Entry> folders, files;
  std::error_code ec;
  // With skip_permission_denied and an error_code, a missing or unreadable folder sets problem_
  // and skips the loop, so only ".." (if not at the root) is listed.
  fs::directory_iterator it(folder_, fs::directory_options::skip_permission_denied, ec);
  if (ec) problem_ = "This folder cannot be read.";
  // Iteration stops at the first increment error, keeping the entries gathered so far.
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string native = it->path().filename().string();
    // This also drops "." and "..", which the iterator does not list anyway; ".." is added
    // separately below.
    if (native.empty() || native[0] == '.') continue;  // hidden files stay hidden
    std::error_code e2;
    // If the type cannot be read, the entry counts as a file and must then match the extension.
    const bool isFolder = it->is_directory(e2);
    if (!isFolder && !matches(native)) continue;
    (isFolder ? folders : files).push_back({platform::utf8ToCp1252(native), native, isFolder});
  }
  // Sorting compares the lowercased display names, so "b" and "B" sort together.
  auto byName = [](const Entry& a, const Entry& b) { return lower(a.name) < lower(b.name); };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  // Every folder except exactly "/" gets a parent row.
  if (folder_ != "/") entries_.push_back({"..", "..", true});
  entries_.insert(entries_.end(), folders.begin(), folders.end());
  entries_.insert(entries_.end(), files.begin(), files.end());
  // The first row is selected whenever the list is not empty, so Enter works at once.
  selected_ = entries_.empty() ? -1 : 0;
  top_ = 0;
  if (window_) window_->invalidate();
}

void CFileChooser::activate(int row) {
  if (row < 0 || row >= static_cast<int>(entries_.size())) return;
  const Entry& e = entries_[static_cast<std::size_t>(row)];
  if (e.folder) {
    // folder_ ends with "/", so one parent_path only drops the slash: "/a/b/" gives "/a/b" and
    // then "/a"; "/a/" gives "/".
    if (e.native == "..") showFolder(fs::path(folder_).parent_path().parent_path().string());
    else showFolder(folder_ + e.native);
    return;
  }
  // A file is chosen by joining folder and native name, e.g. "/a/b/" + "x.wav".
  finish(folder_ + e.native);
}

// With an empty name line, the selected row is used, and true means there was one. A typed name is
// resolved against the shown folder; if it names a folder, that folder is opened and the name
// cleared, with lexically_normal folding "..": "../x" in "/a/b/" gives "/a/x".
bool CFileChooser::accept() {
  if (name_.empty()) {
    if (selected_ >= 0) activate(selected_);
    return selected_ >= 0;
  }
  std::string native = platform::cp1252ToUtf8(name_);
  fs::path p(native);
  if (!p.is_absolute()) p = fs::path(folder_) / p;
  std::error_code ec;
  if (fs::is_directory(p, ec)) {
    name_.clear();
    showFolder(p.lexically_normal().string());
    return true;
  }
  // When saving, the extension is added unless the name already ends in it ("take" gives
  // "take.wav"; "take.WAV" is kept). Only the parent folder must exist, so a name that already
  // exists is accepted too.
  if (options_.save) {
    if (!options_.extension.empty() && !matches(p.filename().string())) p += "." + options_.extension;
    if (!fs::is_directory(p.parent_path(), ec)) {
      problem_ = "There is no such folder.";
      if (window_) window_->invalidate();
      return false;
    }
    finish(p.string());
    return true;
  }
  // When opening, the name must be an existing regular file.
  if (!fs::is_regular_file(p, ec)) {
    problem_ = "There is no such file.";
    if (window_) window_->invalidate();
    return false;
  }
  finish(p.string());
  return true;
}

// The empty path tells finish to close without calling done.
void CFileChooser::cancel() { finish({}); }

// finished_ makes a second accept, cancel or click a no-op. done_ is moved into a local and
// cleared before the call, so the chooser holds no callback afterwards. The captures are released
// when finish returns.
void CFileChooser::finish(const std::string& nativePath) {
  if (finished_) return;
  finished_ = true;
  if (window_) {
    window_->releaseCapture();
    window_->setVisible(false);
  }
  // The panel takes input again; the chooser itself goes with the panel or the next chooser.
  auto done = std::move(done_);
  done_ = nullptr;
  if (done && !nativePath.empty()) done(platform::utf8ToCp1252(nativePath));
}

// The box is at most 420x300 and at least 120x100, shrinks to the client size less 8, and is
// centred: in a client 300 wide, w = min(420, max(120, 292)) = 292, and left = 0 + 4.
platform::Rect CFileChooser::box() {
  const platform::Rect c = getClientRect();
  const int w = std::min(kBoxWidth, std::max(120, c.width() - 8));
  const int h = std::min(kBoxHeight, std::max(100, c.height() - 8));
  return platform::Rect::fromSize(c.left + (c.width() - w) / 2, c.top + (c.height() - h) / 2, w, h);
}

// The font's character height plus 2, never under 12, sets both painted rows and click-to-row
// mapping.
int CFileChooser::rowHeight() const { return std::max(12, look_.charSize.height + 2); }

platform::Rect CFileChooser::listArea() {
  const platform::Rect b = box();
  const int line = rowHeight();
  // Two lines are left above for the title and folder, and two lines plus 4 below for the name
  // line and buttons.
  return {b.left + kPad, b.top + kPad + 2 * line, b.right - kPad, b.bottom - kPad - 2 * line - 4};
}

platform::Rect CFileChooser::okButton() {
  const platform::Rect b = box();
  const int h = rowHeight() + 4;
  // OK sits left of Cancel with a kPad gap; both are right-aligned on the box's bottom edge.
  return platform::Rect::fromSize(b.right - kPad - 2 * kButtonWidth - kPad, b.bottom - kPad - h, kButtonWidth, h);
}

platform::Rect CFileChooser::cancelButton() {
  const platform::Rect b = box();
  const int h = rowHeight() + 4;
  return platform::Rect::fromSize(b.right - kPad - kButtonWidth, b.bottom - kPad - h, kButtonWidth, h);
}

// At least 1, so paging still moves and the scroll limit stays sane in a tiny box.
int CFileChooser::visibleRows() { return std::max(1, listArea().height() / rowHeight()); }

// Scrolls as little as needed, then clamps so the last page is full: with 10 rows shown and 25
// entries, selecting row 14 from top 0 gives top 5, and top never exceeds 15.
void CFileChooser::keepSelectionVisible() {
  const int rows = visibleRows();
  if (selected_ < top_) top_ = selected_;
  if (selected_ >= top_ + rows) top_ = selected_ - rows + 1;
  top_ = std::clamp(top_, 0, std::max(0, static_cast<int>(entries_.size()) - rows));
}

void CFileChooser::selectRow(int row) {
  if (entries_.empty()) return;
  // Clamping makes Up on row 0 or Page Down past the end stay on the first or last row.
  selected_ = std::clamp(row, 0, static_cast<int>(entries_.size()) - 1);
  const Entry& e = entries_[static_cast<std::size_t>(selected_)];
  // A file row copies its name into the name line; a folder row leaves the typed name alone.
  if (!e.folder) name_ = e.name;
  keepSelectionVisible();
  if (window_) window_->invalidate();
}

void CFileChooser::createWindow() {
  look_ = widgetLook(getSkin(), "control_edit");
  CWndOb::createWindow();
  if (window_) {
    // The window is raised and focused so it sits above the panel's windows and gets the keys.
    window_->raise();
    setFocus();
  }
}

void CFileChooser::windowPaint(platform::Canvas& dc, const platform::Rect& area) {
  const platform::Rect c = getClientRect();
  // Alpha 110 of 255 dims the whole panel area behind the box.
  dc.fillRect(c, platform::Colour{0, 0, 0, 110});  // the panel behind, dimmed
  const platform::Rect b = box();
  dc.fillRect(b, look_.face);
  dc.frameRect(b, look_.accent);
  const int line = rowHeight();
  const unsigned one = platform::kTextSingleLine | platform::kTextVCenter;
  std::string title = options_.title;
  if (!options_.extension.empty()) title += "  (*." + options_.extension + ")";
  dc.drawText(title, {b.left + kPad, b.top + kPad / 2, b.right - kPad, b.top + kPad / 2 + line}, look_.font, look_.text,
              one);
  dc.drawText(platform::utf8ToCp1252(folder_), {b.left + kPad, b.top + kPad / 2 + line, b.right - kPad, b.top + kPad / 2 + 2 * line},
              look_.font, look_.disabledText, one);
  const platform::Rect list = listArea();
  drawField(dc, list, look_, false);
  {
    // The saved state restores the clip at the end of the block, so the name line and buttons
    // drawn later are not clipped to the list.
    platform::CanvasState keep(dc);
    dc.clipTo(list.inflate(-1, -1));
    const int rows = visibleRows();
    // Rows are drawn from top_ until the list area is full or the entries run out.
    for (int i = 0; i < rows && top_ + i < static_cast<int>(entries_.size()); ++i) {
      const int row = top_ + i;
      const Entry& e = entries_[static_cast<std::size_t>(row)];
      const platform::Rect r{list.left + 1, list.top + 1 + i * line, list.right - 1, list.top + 1 + (i + 1) * line};
      const bool sel = row == selected_;
      if (sel) dc.fillRect(r, look_.accent);
      const std::string shown = e.folder ? "[" + e.name + "]" : e.name;
      dc.drawText(shown, r.inflate(-3, 0), look_.font, sel ? look_.accentText : look_.text, one);
    }
  }
  // The name line, with the problem (if any) instead of a hint.
  const platform::Rect nameBox{list.left, list.bottom + 4, okButton().left - kPad, list.bottom + 4 + line + 2};
  drawField(dc, nameBox, look_, true);
  // The trailing "_" marks the end of the typed name as a caret.
  dc.drawText(name_ + "_", nameBox.inflate(-3, 0), look_.font, look_.text, one);
  // A problem is shown on the button row, left of OK.
  if (!problem_.empty())
    dc.drawText(problem_, {b.left + kPad, okButton().top, okButton().left - kPad, okButton().bottom}, look_.font,
                look_.disabledText, one);
  drawButtonFace(dc, okButton(), look_, pressed_ == 1, false);
  dc.drawText(options_.save ? "Save" : "Open", okButton(), look_.font, look_.text, one | platform::kTextCenter);
  drawButtonFace(dc, cancelButton(), look_, pressed_ == 2, false);
  dc.drawText("Cancel", cancelButton(), look_.font, look_.text, one | platform::kTextCenter);
}

void CFileChooser::windowMouseDown(const platform::MouseEvent& e) {
  if (e.button != platform::MouseButton::Left || finished_ || !window_) return;
  window_->setFocus();
  // A press on a button only captures the mouse; the action waits for the release in
  // windowMouseUp.
  if (okButton().contains(e.pos)) pressed_ = 1;
  else if (cancelButton().contains(e.pos)) pressed_ = 2;
  if (pressed_) {
    window_->setCapture();
    window_->invalidate();
    return;
  }
  const platform::Rect list = listArea();
  if (!list.contains(e.pos)) return;
  // The 1-pixel border is taken off before dividing: with rowHeight 14, y = list.top + 30 gives 29
  // / 14 = 2, so row top_ + 2. Clicks below the last entry are ignored.
  const int row = top_ + (e.pos.y - list.top - 1) / rowHeight();
  if (row >= static_cast<int>(entries_.size())) return;
  // The first click of a double-click selects the row, so the second opens it.
  if (e.doubleClick && row == selected_) {
    activate(row);
    return;
  }
  selectRow(row);
}

void CFileChooser::windowMouseUp(const platform::MouseEvent& e) {
  if (e.button != platform::MouseButton::Left || !pressed_ || !window_) return;
  const int was = pressed_;
  pressed_ = 0;
  window_->releaseCapture();
  window_->invalidate();
  // A button acts only if the mouse is released over the same button it was pressed on; releasing
  // elsewhere just drops the press.
  if (was == 1 && okButton().contains(e.pos)) accept();
  else if (was == 2 && cancelButton().contains(e.pos)) cancel();
}

void CFileChooser::windowMouseWheel(const platform::MouseEvent& e) {
  if (!e.wheelDelta) return;
  // Each wheel event scrolls three rows whatever its size, clamped like keepSelectionVisible, and
  // leaves the selection where it is.
  top_ = std::clamp(top_ + (e.wheelDelta > 0 ? -3 : 3), 0,
                    std::max(0, static_cast<int>(entries_.size()) - visibleRows()));
  if (window_) window_->invalidate();
}

void CFileChooser::windowKeyDown(const platform::KeyEvent& e) {
  if (finished_) return;
  const bool alt = (e.flags & platform::kKeyAltDown) != 0;
  switch (e.virtualKey) {
    case platform::kVkUp:
      // Alt+Up opens row 0 only when it is ".."; at the root, activate(-1) does nothing.
      if (alt) activate(0 < static_cast<int>(entries_.size()) && entries_[0].native == ".." ? 0 : -1);
      else selectRow(selected_ - 1);
      return;
    case platform::kVkDown: selectRow(selected_ + 1); return;
    case platform::kVkPrior: selectRow(selected_ - visibleRows()); return;
    case platform::kVkNext: selectRow(selected_ + visibleRows()); return;
    case platform::kVkHome: selectRow(0); return;
    case platform::kVkEnd: selectRow(static_cast<int>(entries_.size()) - 1); return;
    case platform::kVkReturn:
      // This gives the same result as accept on an empty name, since accept then activates the
      // selected row.
      if (!name_.empty()) accept();
      else activate(selected_);
      return;
    case platform::kVkEscape: cancel(); return;
    case platform::kVkBack:
      // Names are Windows-1252, one byte per character, so dropping one byte removes one
      // character.
      if (!name_.empty()) name_.pop_back();
      if (window_) window_->invalidate();
      return;
    default: break;
  }
}

void CFileChooser::windowChar(const platform::KeyEvent& e) {
  // Only the low byte is kept. Control codes and DEL are dropped, since Backspace, Enter and
  // Escape are handled in windowKeyDown. Typing clears any problem shown.
  const int ch = e.character & 0xFF;
  if (finished_ || ch < 0x20 || ch == 0x7F) return;
  name_ += static_cast<char>(ch);
  problem_.clear();
  if (window_) window_->invalidate();
}

// Climbs to the ancestor whose parent has no parent: for over → A → panel → root, it stops at
// panel. If over is the root itself, panel->parent is null and nothing opens.
CFileChooser* openFileChooser(CVisualOb* over, const FileChooserOptions& options,
                              std::function<void(const std::string&)> done) {
  if (!over) return nullptr;
  // The chooser lives in the panel root (the child of the editor's root), covering the window.
  CVisualOb* panel = over;
  while (panel->parent && panel->parent->parent) panel = panel->parent;
  if (!panel->parent || !panel->isWindowCreated()) return nullptr;
  // Choosers that are done go now.
  std::vector<CVisualOb*> old;
  // finish only hides a chooser, so finished ones are collected here and deleted after the loop,
  // not while the children are being iterated.
  auto it = panel->createChildIterator();
  for (it->first(); !it->isDone(); it->next())
    if (auto* f = dynamic_cast<CFileChooser*>(it->currentItem()); f && f->finished()) old.push_back(f);
  for (CVisualOb* o : old) delete o;
  auto* chooser = new CFileChooser(options, std::move(done));
  panel->addChild(chooser, true);
  const platform::Rect area = panel->getClientRect();
  // The chooser covers the panel's whole client area, so it dims all of it and every click lands
  // on the chooser.
  chooser->setRect(area);
  chooser->createWindow();
  return chooser;
}

}  // namespace px
