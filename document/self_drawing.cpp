#include "document/self_drawing.h"

#include <algorithm>

#include "engine/ug_base.h"

namespace px {

PX_IMPLEMENT_SERIAL(Ctl_SelfDrawing, CControl, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_Env_Edit, Ctl_SelfDrawing, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_FreqResp, Ctl_SelfDrawing, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_tty, Ctl_SelfDrawing, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_Soundfont_base, Ctl_SelfDrawing, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_SamplePlay2, Ctl_Soundfont_base, 1, false)
PX_IMPLEMENT_SERIAL(Cosc_sf, Ctl_Soundfont_base, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_Keyboard2, CUG, 1, false)

void Ctl_SelfDrawing::serialize(PatchArchive& ar) {
  CControl::serialize(ar);
  if (ar.isLoading() && LoadVersion() >= 46 && LoadVersion() <= 52) ar.skip(8);
}

void Cosc_sf::serialize(PatchArchive& ar) {
  if (ar.isStoring() || LoadVersion() > 94729)
    Ctl_Soundfont_base::serialize(ar);
  else
    CUG::serialize(ar);
}

void Ctl_Keyboard2::serialize(PatchArchive& ar) {
  CUG::serialize(ar);
  ioRect(ar, panelRect);
}

// ---- Ctl_tty ----

Ctl_tty::~Ctl_tty() = default;

ug_base* Ctl_tty::createRuntime(PxAudioMaster* master) {
  ug_base* rt = Ctl_SelfDrawing::createRuntime(master);
  auto* writer = dynamic_cast<ConsoleWriter*>(rt);
  if (!writer) return rt;
  if (!feed_) feed_ = std::make_unique<ConsoleFeed>();
  feed_->listener = this;
  writer->BindConsole(feed_.get());
  return rt;
}

void Ctl_tty::refresh() {
  Ctl_SelfDrawing::refresh();
  if (!feed_) return;
  std::string line;
  while (feed_->Pop(line)) {
    line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
    if (!line.empty() && line[0] == '<') {
      if (line == "<CLS>") lines_.clear();
      continue;
    }
    lines_.push_back(line);
    if (lines_.size() > kShownLines) lines_.erase(lines_.begin());
  }
  notify(NT_DISPLAY_DATA, 0);
}

// ---- Ctl_Keyboard2 ----

void Ctl_Keyboard2::noteOn(int note) {
  if (!runtime) return;
  note = std::clamp(note, 0, 127);
  keyOn_[static_cast<std::size_t>(note)] = true;
  lastNote_ = note;
  runtime->SendUiMessage(UIN_KEYBOARD_NOTE_ON, note);
  notify(NT_DISPLAY_DATA, 0);
}

void Ctl_Keyboard2::noteOff(int note) {
  if (!runtime) return;
  note = std::clamp(note, 0, 127);
  runtime->SendUiMessage(UIN_KEYBOARD_NOTE_OFF, note);
  keyOn_[static_cast<std::size_t>(note)] = false;
  lastNote_ = -1;
  notify(NT_DISPLAY_DATA, 0);
}

void Ctl_Keyboard2::setLatch(bool on) {
  if (on == latch_) return;
  latch_ = on;
  if (!on)
    for (int n = 0; n < 128; ++n)
      if (keyOn_[static_cast<std::size_t>(n)]) noteOff(n);
  notify(NT_DISPLAY_DATA, 0);
}

void Ctl_Keyboard2::clearRuntime() {
  CUG::clearRuntime();
  keyOn_.fill(false);
  lastNote_ = -1;
  notify(NT_DISPLAY_DATA, 0);
}

}  // namespace px
