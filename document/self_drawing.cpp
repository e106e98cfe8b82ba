/*
 * Implements the records declared in self_drawing.h: stream registration, the SoundFont face's
 * channel table and value text, the console's line buffer and the keyboard's held keys. For the
 * SoundFont faces, the value text is the single source that notifyValue and createRuntime parse.
 * The file it names is read through the process registry's openDataFile and published into the
 * SoundBankLink the runtime module shares. The table goes to the link's atomics and the plugs.
 * What the module reports back in refresh is written into the value text again. Banks handed over
 * through the link are freed by Collect on the user-interface side.
 */
#include "document/self_drawing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "base/message_sink.h"
#include "document/embedded_files.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "engine/ug_base.h"
#include "parameters/notifier.h"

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
  // Streams of load versions 46 to 52 carry eight more bytes after the CControl record; they are
  // skipped unread.
  if (ar.isLoading() && LoadVersion() >= 46 && LoadVersion() <= 52) ar.skip(8);
}

void Cosc_sf::serialize(PatchArchive& ar) {
  // Storing always writes the full face record; loading a stream of version 94729 or older reads
  // only the CUG record.
  if (ar.isStoring() || LoadVersion() > 94729)
    Ctl_Soundfont_base::serialize(ar);
  else
    CUG::serialize(ar);
}

// ---------------------------------------------------------------------------------------------
// SoundFont faces

namespace {
// The channel part of a value text: "," then bank and patch, three characters each, per channel.
constexpr std::size_t kChannelTextBytes = 8;
// Channel 9 (the tenth, counting from zero) defaults to bank 128 whenever the table is reset.
constexpr int kDrumChannel = 9;
constexpr int kPercussionBank = 128;
constexpr int kHighestBank = 128;
constexpr int kHighestPatch = 127;
// No channel part was applied yet (no value text holds this).
const char* const kNotApplied = "\x01";

// Reads the three characters at `at` and clamps them to 0 ... highest; text atoi cannot read
// counts as 0. With highest 127, "200" gives 127 and " 25" gives 25.
int FieldAt(const std::string& text, std::size_t at, int highest) {
  return std::clamp(std::atoi(text.substr(at, 3).c_str()), 0, highest);
}
}  // namespace

Ctl_Soundfont_base::Ctl_Soundfont_base() {
  setValueType(CVT_TEXT);
  channels_[kDrumChannel].bank = kPercussionBank;
}

Ctl_Soundfont_base::~Ctl_Soundfont_base() = default;

bool Ctl_Soundfont_base::loadPath(const std::string& path) {
  // A repeated load of the loaded path keeps the live bank and sends nothing to the module.
  if (path == path_ && soundBank()) return true;
  // The old bank is withdrawn before loading, so a failed load leaves no bank and an empty path.
  link_->bank.Publish(nullptr);
  path_.clear();
  std::unique_ptr<SoundBank> bank;
  std::string error;
  if (ModuleRegistry* reg = ModuleRegistry::instance(); reg && !path.empty()) {
    if (std::unique_ptr<DataFile> f = reg->openDataFile(path, "sf2")) {
      // A negative length becomes an empty buffer; a short read leaves bank null, which counts as
      // a failed load.
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(0, f->length())));
      if (f->read(bytes.data(), bytes.size()) == bytes.size()) bank = LoadSoundBank(bytes, error);
    }
  }
  const bool loaded = bank != nullptr;
  if (loaded) {
    link_->bank.Publish(std::move(bank));
    path_ = path;
    appliedChannels_ = kNotApplied;  // the new file takes the text's table
  } else {
    ShowUserMessage("Can't load file: " + path, MessageKind::Info);
  }
  // The module lets go of the old bank on its own thread; the face frees it later.
  if (runtime) runtime->SendUiMessage(UIN_SOUNDFONT_REPLACED, 0);
  notify(NT_DISPLAY_DATA, 0);
  return loaded;
}

void Ctl_Soundfont_base::unload() {
  link_->bank.Publish(nullptr);
  path_.clear();
  appliedChannels_ = kNotApplied;
  if (runtime) runtime->SendUiMessage(UIN_SOUNDFONT_REPLACED, 0);
  // The value text becomes empty, so a later applyValueText sees no path and no channel part.
  setValueFromText(-1, "", Origin::Engine);
  setPlug("Bank", 0);
  setPlug("Patch", 0);
  notify(NT_DISPLAY_DATA, 0);
}

void Ctl_Soundfont_base::applyValueText(const std::string& text) {
  const auto comma = text.find(',');
  // Everything before the first comma is the path; without a comma the whole text is.
  const std::string path = text.substr(0, comma);
  if (path != path_) {
    if (path.empty()) {
      link_->bank.Publish(nullptr);
      path_.clear();
      if (runtime) runtime->SendUiMessage(UIN_SOUNDFONT_REPLACED, 0);
    } else {
      loadPath(path);
    }
  }
  const std::string part = comma == std::string::npos ? std::string() : text.substr(comma);
  // While no bank is loaded the part is not recorded as applied, so it is applied once a later
  // call finds a bank.
  if (part == appliedChannels_ || !soundBank()) return;
  appliedChannels_ = part;
  // Each channel takes 8 bytes: ",", bank, a blank, patch. For the part ",  0  25,128   0…",
  // channel 0 reads bank at 1 ("  0") and patch at 5 (" 25"), and channel 1 reads at 9 and 13,
  // giving bank 128, patch 0.
  if (part.size() >= kChannelTextBytes * kChannels) {
    for (int c = 0; c < kChannels; ++c) {
      channels_[c].bank = static_cast<std::uint8_t>(FieldAt(part, 1 + kChannelTextBytes * c, kHighestBank));
      channels_[c].patch = static_cast<std::uint8_t>(FieldAt(part, 5 + kChannelTextBytes * c, kHighestPatch));
    }
  } else {
    // A part shorter than the full table, the empty one included, resets every bank and patch; the
    // on flags are kept.
    for (Channel& ch : channels_) ch.bank = ch.patch = 0;
    channels_[kDrumChannel].bank = kPercussionBank;
  }
  channelsChanged();
}

void Ctl_Soundfont_base::writeValueText() {
  const std::string text = getValueText(-1);
  if (text.empty() || text[0] == ',') return;  // only a text that names a file is rewritten
  std::string out = path_;
  char buf[16];
  for (const Channel& ch : channels_) {
    // The on flags are not part of the text, so toggleChannel leaves the value text unchanged.
    std::snprintf(buf, sizeof buf, ",%3d %3d", ch.bank, ch.patch);
    out += buf;
  }
  // Recording the written part means that applying this same text again returns early instead of
  // redoing the table.
  appliedChannels_ = out.substr(path_.size());
  if (out != text) setValueFromText(-1, out, Origin::Engine);
}

void Ctl_Soundfont_base::setPlug(const char* name, int value) {
  if (CPlug2* p = findPlug(name)) p->setValueText(std::to_string(value));
}

void Ctl_Soundfont_base::channelsChanged() {
  for (int c = 0; c < kChannels; ++c) {
    // Release stores pair with the module's loads, which read them apart from this thread.
    link_->wanted[c].program.store(channels_[c].patch, std::memory_order_release);
    link_->wanted[c].bank.store(channels_[c].bank, std::memory_order_release);
    link_->wanted[c].active.store(channels_[c].on, std::memory_order_release);
  }
  link_->selectedChannel.store(current_, std::memory_order_release);
  setPlug("Bank", channels_[current_].bank);
  setPlug("Patch", channels_[current_].patch);
  if (runtime) runtime->SendUiMessage(UIN_SOUNDFONT_CHANNELS, 0);
}

void Ctl_Soundfont_base::notifyValue(bool byUser) {
  applyValueText(getValueText(-1));
  Ctl_SelfDrawing::notifyValue(byUser);
}

ug_base* Ctl_Soundfont_base::createRuntime(PxAudioMaster* master) {
  // Applying the value text first loads the named file, so the bank and table are in the link
  // before the module is made and bound.
  applyValueText(getValueText(-1));
  link_->bank.Collect();
  link_->romState.store(0, std::memory_order_release);
  link_->listener = this;
  for (int c = 0; c < kChannels; ++c) {
    link_->wanted[c].program.store(channels_[c].patch, std::memory_order_release);
    link_->wanted[c].bank.store(channels_[c].bank, std::memory_order_release);
    link_->wanted[c].active.store(channels_[c].on, std::memory_order_release);
  }
  link_->selectedChannel.store(current_, std::memory_order_release);
  ug_base* rt = Ctl_SelfDrawing::createRuntime(master);
  // Only runtime modules that are SoundBankUser get the link; others are returned unbound.
  if (auto* user = dynamic_cast<SoundBankUser*>(rt)) user->BindSoundBankLink(link_.get());
  return rt;
}

void Ctl_Soundfont_base::refresh() {
  Ctl_SelfDrawing::refresh();
  // Frees banks the module has let go of, even when no runtime module exists.
  link_->bank.Collect();
  if (!runtime) return;
  const Channel before = channels_[current_];
  for (int c = 0; c < kChannels; ++c) {
    const int program = link_->played[c].program.load(std::memory_order_acquire);
    const int bank = link_->played[c].bank.load(std::memory_order_acquire);
    // Values outside the table's ranges, such as -1, leave the channel as it was.
    if (program >= 0 && program <= kHighestPatch) channels_[c].patch = static_cast<std::uint8_t>(program);
    if (bank >= 0 && bank <= kHighestBank) channels_[c].bank = static_cast<std::uint8_t>(bank);
  }
  const Channel& now = channels_[current_];
  // Only a change on the current channel updates the plugs and the value text; other channels
  // change only in the table.
  if (now.bank != before.bank || now.patch != before.patch) {
    setPlug("Bank", now.bank);
    setPlug("Patch", now.patch);
    writeValueText();
  }
  notify(NT_DISPLAY_DATA, 0);
}

void Ctl_Soundfont_base::selectChannel(int c) {
  // An out-of-range channel is clamped, so 20 selects channel 15. Only the selection goes to the
  // link.
  current_ = std::clamp(c, 0, kChannels - 1);
  link_->selectedChannel.store(current_, std::memory_order_release);
  setPlug("Bank", channels_[current_].bank);
  setPlug("Patch", channels_[current_].patch);
  notify(NT_DISPLAY_DATA, 0);
}

void Ctl_Soundfont_base::setBank(int bank) {
  bank = std::clamp(bank, 0, kHighestBank);
  // An unchanged value returns before anything is sent or rewritten.
  if (channels_[current_].bank == bank) return;
  channels_[current_].bank = static_cast<std::uint8_t>(bank);
  channelsChanged();
  writeValueText();
  notify(NT_DISPLAY_DATA, 0);
}

void Ctl_Soundfont_base::setPatch(int patch) {
  patch = std::clamp(patch, 0, kHighestPatch);
  if (channels_[current_].patch == patch) return;
  channels_[current_].patch = static_cast<std::uint8_t>(patch);
  channelsChanged();
  writeValueText();
  notify(NT_DISPLAY_DATA, 0);
}

void Ctl_Soundfont_base::toggleChannel() {
  // Only the link and the module learn the flag; the value text has no field for it.
  channels_[current_].on = !channels_[current_].on;
  channelsChanged();
  notify(NT_DISPLAY_DATA, 0);
}

void Ctl_Soundfont_base::onPlugValueChanged(CPlug2* plug) {
  Ctl_SelfDrawing::onPlugValueChanged(plug);
  const std::string name = plug->getName();
  // Plug text that atoi cannot read selects 0.
  if (name == "Bank")
    setBank(std::atoi(plug->valueText.c_str()));
  else if (name == "Patch")
    setPatch(std::atoi(plug->valueText.c_str()));
}

std::string Ctl_Soundfont_base::filterEnumList(CPlug2* plug, const std::string& list) {
  const std::string name = plug->getName();
  if (name != "Bank" && name != "Patch") return Ctl_SelfDrawing::filterEnumList(plug, list);
  const SoundBank* bank = soundBank();
  if (!bank) return "<none>";
  std::string out;
  char buf[64];
  if (name == "Bank") {
    std::set<int> banks;
    for (const SoundBank::Preset& p : bank->Presets())
      if (p.bank <= kHighestBank) banks.insert(p.bank);
    // A SoundFont without a bank up to 128 still offers bank 0. The entries come out ascending,
    // for example "Bank   0=0,Bank 128=128".
    if (banks.empty()) banks.insert(0);
    for (int b : banks) {
      std::snprintf(buf, sizeof buf, "Bank %3d=%d", b, b);
      out += (out.empty() ? "" : ",") + std::string(buf);
    }
    return out;
  }
  std::set<int> seen;
  std::vector<const SoundBank::Preset*> presets;
  for (const SoundBank::Preset& p : bank->Presets())
    if (p.bank == channels_[current_].bank && p.program <= kHighestPatch && seen.insert(p.program).second)
      presets.push_back(&p);
  std::sort(presets.begin(), presets.end(), [](auto* a, auto* b) { return a->program < b->program; });
  for (const SoundBank::Preset* p : presets) {
    // Names are shown as they are; the list's own separators become blanks.
    std::string n = p->name;
    std::replace(n.begin(), n.end(), ',', ' ');
    std::replace(n.begin(), n.end(), '=', ' ');
    // Labels count from 1 while values count from 0: program 0 named "Piano" gives "  1 -
    // Piano=0".
    std::snprintf(buf, sizeof buf, "%3d - ", p->program + 1);
    out += (out.empty() ? "" : ",") + std::string(buf) + n + "=" + std::to_string(p->program);
  }
  return out.empty() ? "<none>" : out;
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
  // The feed is made once and kept across runtime modules; only runtime modules that are
  // ConsoleWriter get it.
  if (!feed_) feed_ = std::make_unique<ConsoleFeed>();
  feed_->listener = this;
  writer->BindConsole(feed_.get());
  return rt;
}

void Ctl_tty::refresh() {
  Ctl_SelfDrawing::refresh();
  if (!feed_) return;
  std::string line;
  // Drains every waiting line before the single repaint notice.
  while (feed_->Pop(line)) {
    line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
    if (!line.empty() && line[0] == '<') {
      if (line == "<CLS>") lines_.clear();
      continue;
    }
    lines_.push_back(line);
    // Drops the oldest line, so at most kShownLines stay.
    if (lines_.size() > kShownLines) lines_.erase(lines_.begin());
  }
  notify(NT_DISPLAY_DATA, 0);
}

// ---- Ctl_Keyboard2 ----

void Ctl_Keyboard2::noteOn(int note) {
  if (!runtime) return;
  // Out-of-range notes are clamped, so 200 becomes key 127.
  note = std::clamp(note, 0, 127);
  keyOn_[static_cast<std::size_t>(note)] = true;
  lastNote_ = note;
  runtime->SendUiMessage(UIN_KEYBOARD_NOTE_ON, note);
  notify(NT_DISPLAY_DATA, 0);
}

void Ctl_Keyboard2::noteOff(int note) {
  if (!runtime) return;
  note = std::clamp(note, 0, 127);
  // The message goes out before the key is marked up.
  runtime->SendUiMessage(UIN_KEYBOARD_NOTE_OFF, note);
  keyOn_[static_cast<std::size_t>(note)] = false;
  lastNote_ = -1;
  notify(NT_DISPLAY_DATA, 0);
}

void Ctl_Keyboard2::setLatch(bool on) {
  if (on == latch_) return;
  latch_ = on;
  // Release goes through noteOff, so without a runtime module the keys stay down while the latch
  // is already off.
  if (!on)
    for (int n = 0; n < 128; ++n)
      if (keyOn_[static_cast<std::size_t>(n)]) noteOff(n);
  notify(NT_DISPLAY_DATA, 0);
}

void Ctl_Keyboard2::clearRuntime() {
  CUG::clearRuntime();
  // Keys are cleared directly here; nothing is posted, unlike noteOff.
  keyOn_.fill(false);
  lastNote_ = -1;
  notify(NT_DISPLAY_DATA, 0);
}

}  // namespace px
