/*
 * Root view of a panel: it observes its container and repaints when the container's look changes,
 * and it asks a globally installed lookup for the panel skin. It draws an optional background
 * under the edit-mode decoration. It shows the document's About text from the context menu or from
 * a quick double press.
 */
#include "ui/my_view.h"

#include <atomic>

#include "base/message_sink.h"
#include "document/doc_objects.h"
#include "document/document.h"

namespace px {
namespace {
// Held in an atomic, so setPanelSkinLookup and getSkin each write or read the pointer in one step.
std::atomic<PanelSkinLookup> gSkinLookup{nullptr};
}  // namespace

void setPanelSkinLookup(PanelSkinLookup lookup) { gSkinLookup.store(lookup); }

CMyView::CMyView(CContainer* container) : container_(container) {
  flags |= VF_STRETCH_WIDTH | VF_OWNED | VF_STRETCH_HEIGHT;
  if (container_) container_->attach(this);
}

// The observer registration ends with the Notifiable part, whichever of the two goes first.
CMyView::~CMyView() { releaseChildList(children_); }

void CMyView::onNotify(Notifier* sender, int code, std::intptr_t arg) {
  if (container_ && sender == static_cast<Notifier*>(container_) &&
      (code == NT_APPEARANCE || code == NT_SKIN_CHANGED || code == NT_REPAINT)) {
    repaint();
    return;
  }
  CPaintObject::onNotify(sender, code, arg);
}

SkinInfo* CMyView::getSkin() {
  if (getViewKind() == VIEW_PANEL && container_)
    if (PanelSkinLookup lookup = gSkinLookup.load()) return lookup(container_);
  return CPaintObject::getSkin();
}

std::unique_ptr<it_visual_ob> CMyView::createChildIterator() { return std::make_unique<it_visual_ob_list>(children_); }

std::string CMyView::aboutText() const {
  if (!container_) return {};
  const CPatchoriaDocBase* doc = container_->getDocument();
  return doc ? doc->settings.aboutText : std::string();
}

void CMyView::buildContextMenu(platform::PopupMenu& menu, int x, int y) {
  if (!aboutText().empty()) menu.addItem(ID_ABOUT, "About...");
}

void CMyView::onCommand(int id, int x, int y) {
  if (id == ID_ABOUT) {
    showAbout();
    return;
  }
  CPaintObject::onCommand(id, x, y);
}

void CMyView::showAbout() {
  const std::string text = aboutText();
  if (text.empty()) return;
  const std::string box =
      text + "\n\n" + FormatText("%s V%.3f", kAboutApplicationName, kAboutApplicationVersion);
  platform::Window* w = getWindow();
  if (platform::TopWindow* top = w ? w->top() : nullptr) top->showMessage(box);
  else ShowUserMessage(box, MessageKind::Info);
}

void CMyView::drawSelf(platform::Canvas& dc) {
  if (background) background->drawBackground(dc, getClientRect());
  CPaintObject::drawSelf(dc);
}

void CMyView::handleLButtonDown(unsigned keyFlags, int x, int y) {
  const std::int64_t now = clockMs();
  const bool second = now - lastClickMs_ <= 200;
  // After a double press the stamp is pushed far into the past, so a third quick press starts a
  // new pair: presses at 1000 and 1150 ms count as double, one at 1300 ms does not.
  lastClickMs_ = second ? -1000000 : now;
  CPaintObject::handleLButtonDown(keyFlags, x, y);
  // The press still reaches the base handler first; in edit mode no About box opens.
  if (second && !isEditMode()) showAbout();
}

}  // namespace px
