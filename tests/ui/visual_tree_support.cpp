/*
 * Test doubles for the visual object tree. Each Box handler appends a "name verb x,y" entry to a
 * shared Log, and some then pass on to CPaintObject, so tests can compare the log with an expected
 * sequence. Coordinates in the log are the ones the handler receives. Editor joins an offscreen
 * window, a panel-kind root window object and a CMyView panel as its root child. add() puts owned
 * boxes into that panel. open() creates the window, renders once and then empties the log, so
 * entries from the first paint never reach a test's checks.
 */
#include "visual_tree_support.h"

namespace px::testing {

std::string pointText(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

Box::Box(std::string n, platform::Colour c, platform::Rect r, Log* l) : name(std::move(n)), colour(c), log(l) {
  rect = r;
}

Box::~Box() {
  // Lets a test see that a box was deleted, by pointing this at a flag that outlives it.
  if (destroyed) *destroyed = true;
}

void Box::drawSelf(platform::Canvas& dc) {
  dc.fillRect(getClientRect(), colour);
  log->push_back(name + " draw");
  CPaintObject::drawSelf(dc);
}

void Box::handleLButtonDown(unsigned flags, int x, int y) {
  log->push_back(name + " down " + pointText(x, y));
  // Selection and focus on press happen only when baseLogic is set; otherwise the press is only
  // logged, plus the optional capture below.
  if (baseLogic) CPaintObject::handleLButtonDown(flags, x, y);
  if (capturesOnPress) setCapture();
}

void Box::handleLButtonUp(unsigned flags, int x, int y) {
  log->push_back(name + " up " + pointText(x, y));
  // Every release drops capture, which is what ends a drag begun with capturesOnPress.
  releaseCapture();
}

void Box::handleMouseMove(unsigned flags, int x, int y) { log->push_back(name + " move " + pointText(x, y)); }

void Box::handleKeyDown(int key, int repeat, unsigned flags) {
  log->push_back(name + " key " + std::to_string(key));
  CPaintObject::handleKeyDown(key, repeat, flags);
}

void Box::handleChar(int ch, int repeat, unsigned flags) {
  log->push_back(name + " char " + std::to_string(ch));
  CPaintObject::handleChar(ch, repeat, flags);
}

void Box::buildContextMenu(platform::PopupMenu& menu, int x, int y) {
  log->push_back(name + " menu " + pointText(x, y));
  // One item per id, labelled "Item <id>", in the order of menuIds; an empty menuIds adds nothing.
  for (int id : menuIds) menu.addItem(id, "Item " + std::to_string(id));
}

void Box::onCommand(int id, int x, int y) {
  log->push_back(name + " command " + std::to_string(id) + " " + pointText(x, y));
}

void Box::onChildClicked(CVisualOb* child) {
  log->push_back(name + " child clicked");
  CPaintObject::onChildClicked(child);
}

Box* ownedBox(std::string name, platform::Colour colour, platform::Rect r, Log* log) {
  Box* b = new Box(std::move(name), colour, r, log);
  // With VF_OWNED the parent that receives the box deletes it, so the caller must not delete it as
  // well.
  b->flags |= VF_OWNED;
  return b;
}

Editor::Editor(platform::Size size, CContainer* container) : win(size) {
  view.viewKind = VIEW_PANEL;
  view.flags |= VF_PLUGIN_VIEW;
  view.attachWindow(&win);
  // The panel gets the optional container, which is where the document used for the About text is
  // found.
  panel = new CMyView(container);
  view.setRootChild(panel);
  view.setRect({0, 0, size.width, size.height});
}

Editor::~Editor() { view.closeWindow(); }

void Editor::open() {
  view.createWindow();
  win.render();
  // Clearing after the first render keeps the initial "draw" entries out of every test's log.
  log.clear();
}

Box* Editor::add(const std::string& name, platform::Colour colour, platform::Rect r, bool atFront) {
  Box* b = new Box(name, colour, r, &log);
  b->flags |= VF_OWNED;  // goes with the panel
  panel->addChild(b, atFront);
  return b;
}

}  // namespace px::testing
