// The SoundFont faces of "Soundfont Player" and "Soundfont Oscillator".
#include <cstdio>
#include <set>

#include "document/self_drawing.h"
#include "ui/panel/self_drawing_faces.h"
#include "ui/skins/skin_text.h"
#include "ui/widgets/file_chooser.h"

namespace px {

namespace {
using platform::Colour;
using platform::Point;
const Colour kOff = Colour::rgb(220, 80, 50);
const Colour kRom = Colour::rgb(240, 0, 0);
const Colour kTriangleFill = Colour::rgb(0, 155, 0);
const Colour kTriangleEdge = Colour::rgb(0, 255, 0);
constexpr int kRowHeight = 12;
constexpr int kRomMissingPreset = 3;  // the module's ROM state for a preset that does not exist
// Hit areas for inside, edges included: kLoadBox covers the [LOAD] text and kOnBox covers the [ON
// ]/[OFF] switch at x 40.
const platform::Rect kLoadBox{0, 44, 33, 55};
const platform::Rect kOnBox{40, 0, 62, 12};
// The top y of each list triangle, one per text row, 12 pixels apart; rows 0, 1 and 2 open the
// channel, bank and preset lists.
constexpr int kTriangleRows[] = {3, 15, 27};
constexpr int kTriangleLeft = 91;
constexpr int kTriangleRight = 100;
// Banks above 128 are left out of the bank list, and presets are looked up for programs 0 to 127
// only.
constexpr int kHighestBank = 128;
constexpr int kHighestPatch = 127;

// Right and bottom edges count as inside.
bool inside(const platform::Rect& r, Point p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }
}  // namespace

SoundfontFace::SoundfontFace(Ctl_Soundfont_base* face, bool player) : hasOwnerDrawn(face), sf_(face), player_(player) {}

void SoundfontFace::paint(platform::Canvas& dc, const platform::Rect& client) {
  dc.fillRect(client, platform::sysColour(platform::SysColour::DarkShadow));
  SkinTextStyle text = selectTextStyle(skin(), dc, "tty", platform::kTextLeft);
  char buf[96];
  // Channel and preset numbers are shown from 1 and the bank as stored. The OFF text and the ROM
  // warning are drawn straight onto the canvas in their own colours instead of the style's.
  if (const SoundBank* bank = sf_->soundBank()) {
    const auto& ch = sf_->channel(sf_->currentChannel());
    std::snprintf(buf, sizeof buf, "CH %2d", sf_->currentChannel() + 1);
    text.textOut({0, 0}, buf);
    if (ch.on) text.textOut({40, 0}, "[ON ]");
    else dc.textOut({40, 0}, "[OFF]", text.font, kOff);
    std::snprintf(buf, sizeof buf, "BNK %3d", ch.bank);
    text.textOut({0, kRowHeight}, buf);
    std::snprintf(buf, sizeof buf, "%d - ", ch.patch + 1);
    std::string line = buf;
    const SoundBank::Preset* p = bank->FindPreset(ch.bank, ch.patch);
    line += !p ? std::string("EMPTY") : p->needsRom ? std::string("ROM SAMPLE NA") : p->name;
    text.textOut({0, 2 * kRowHeight}, line);
    if (const int rom = sf_->romState()) {
      std::string warn = "ROM SAMPLE";
      if (rom == kRomMissingPreset) warn += " EMPTY PATCH";
      dc.textOut({50, kRowHeight}, warn, text.font, kRom);
    }
  } else {
    text.textOut({0, 0}, "NOT LOADED");
  }
  text.textOut({1, 44}, "[LOAD]");
  // Only the player draws the three list triangles, pointing down, green with a brighter edge.
  if (!player_) return;
  const platform::Pen edge{kTriangleEdge};
  for (int y : kTriangleRows) {
    const Point tri[] = {{92, y}, {100, y}, {96, y + 4}};
    dc.polygon(tri, kTriangleFill, &edge);
  }
}

// Clicks act on release, in mouseUp.
void SoundfontFace::mouseDown(Point, unsigned) {}

void SoundfontFace::mouseUp(Point p, unsigned) {
  // [LOAD] works for both kinds. The chooser's callback captures the module pointer rather than
  // the face and passes it the chosen path through setValueFromText.
  if (inside(kLoadBox, p)) {
    FileChooserOptions o;
    o.title = "Open SoundFont";
    o.extension = "sf2";
    o.initialPath = sf_->path();
    Ctl_Soundfont_base* sf = sf_;
    openFileChooser(window_, o, [sf](const std::string& path) { sf->setValueFromText(-1, path); });
    return;
  }
  if (!player_) return;
  if (inside(kOnBox, p)) {
    sf_->toggleChannel();
    return;
  }
  if (p.x < kTriangleLeft || p.x > kTriangleRight) return;
  for (int row = 0; row < 3; ++row) {
    const int y = kTriangleRows[row];
    // A triangle answers from 1 above to 6 below its top, so row 0 takes y 2 to 9. menuKind_ is
    // set only when a list is actually shown, so onCommand reads the id against the list last
    // opened.
    if (p.y < y - 1 || p.y > y + 6) continue;
    platform::PopupMenu menu = listMenu(row);
    if (menu.empty() || !window_) return;
    menuKind_ = row;
    window_->trackPopupMenu(std::move(menu), p);
    return;
  }
}

platform::PopupMenu SoundfontFace::listMenu(int kind) {
  platform::PopupMenu menu;
  char buf[96];
  if (kind == kChannelMenu) {
    // Items carry the 0-based channel; the labels count from 1.
    for (int c = 0; c < Ctl_Soundfont_base::kChannels; ++c) {
      std::snprintf(buf, sizeof buf, "Chan %2d", c + 1);
      menu.addItem(ID_LIST_FIRST + c, buf);
    }
    return menu;
  }
  const SoundBank* bank = sf_->soundBank();
  if (!bank) return menu;
  // Items carry the bank or preset number itself, so that a gap in the list cannot pick a neighbour.
  if (kind == kBankMenu) {
    std::set<int> banks;
    // The set drops duplicate banks and sorts them ascending.
    for (const SoundBank::Preset& p : bank->Presets())
      if (p.bank <= kHighestBank) banks.insert(p.bank);
    for (int b : banks) {
      std::snprintf(buf, sizeof buf, "Bank %3d", b);
      menu.addItem(ID_LIST_FIRST + b, buf);
    }
    return menu;
  }
  const int current = sf_->channel(sf_->currentChannel()).bank;
  // Only programs that have a preset in the current channel's bank are listed, numbered from 1.
  for (int program = 0; program <= kHighestPatch; ++program) {
    const SoundBank::Preset* p = bank->FindPreset(current, program);
    if (!p) continue;
    std::snprintf(buf, sizeof buf, "%3d - ", program + 1);
    menu.addItem(ID_LIST_FIRST + program, buf + p->name);
  }
  return menu;
}

void SoundfontFace::buildMenu(platform::PopupMenu& menu, Point) {
  if (sf_->soundBank()) menu.addItem(ID_UNLOAD, "Unload Soundfont");
}

void SoundfontFace::onCommand(int id) {
  if (id == ID_UNLOAD) {
    sf_->unload();
  } else if (id >= ID_LIST_FIRST && id <= ID_LIST_LAST) {
    // Example: the Bank 5 item has id 34932, so n is 5 and setBank(5) runs; the same id from the
    // preset list would select program 5.
    const int n = id - ID_LIST_FIRST;
    switch (menuKind_) {
      case kChannelMenu: sf_->selectChannel(n); break;
      case kBankMenu: sf_->setBank(n); break;
      case kPatchMenu: sf_->setPatch(n); break;
      default: break;
    }
  }
  // The face repaints after every command, handled or not.
  repaint();
}

}  // namespace px
