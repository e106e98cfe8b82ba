// Records of the self-drawing panel controls (envelope editor, SoundFont faces, the on-screen
// keyboard). Their faces and engine links build on these classes; the curve editors and the displays
// the engine feeds are in display_controls.h.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/panel_objects.h"
#include "engine/console_feed.h"
#include "engine/sound_bank.h"

namespace px {

class Ctl_SelfDrawing : public CControl {
  PX_DECLARE_SERIAL(Ctl_SelfDrawing)
 public:
  void serialize(PatchArchive& ar) override;
};

#define PX_SELF_DRAWING_KIND(Class, Base, Type) \
  class Class : public Base {                   \
    PX_DECLARE_SERIAL(Class)                    \
   public:                                      \
    Class() { setValueType(Type); }             \
  };
PX_SELF_DRAWING_KIND(Ctl_Env_Edit, Ctl_SelfDrawing, CVT_TEXT)
PX_SELF_DRAWING_KIND(Ctl_FreqResp, Ctl_SelfDrawing, CVT_INT)
#undef PX_SELF_DRAWING_KIND

// The document side of the SoundFont faces: the file the value text names, loaded into the bank the
// runtime module plays, and the table of the 16 MIDI channels (bank, patch, on). The value text is the
// path followed by ",%3d %3d" (bank, patch) for each channel.
class Ctl_Soundfont_base : public Ctl_SelfDrawing {
  PX_DECLARE_SERIAL(Ctl_Soundfont_base)
 public:
  static constexpr int kChannels = SoundBankLink::kChannels;
  struct Channel {
    std::uint8_t patch = 0;
    std::uint8_t bank = 0;
    bool on = true;
  };

  Ctl_Soundfont_base();
  ~Ctl_Soundfont_base() override;

  // Reads the value text: loads the path it names and takes its channel part.
  void notifyValue(bool byUser) override;
  // The face talks to its module through messages, not through a value store.
  void pushToRuntime() override {}
  // Loads the file when that has not happened yet and binds the module to the bank and the table.
  ug_base* createRuntime(PxAudioMaster* master) override;
  // Follows the module: its channel table and whether it met a sample it cannot play.
  void refresh() override;
  // "Bank" lists the banks of the SoundFont, "Patch" the presets of the current channel's bank.
  std::string filterEnumList(CPlug2* plug, const std::string& list) override;
  // A new "Bank" or "Patch" chosen on the plug selects it for the current channel.
  void onPlugValueChanged(CPlug2* plug) override;

  // ---- what the face does ----
  // Loads a SoundFont (nothing when it is the loaded one); false, with "Can't load file: " shown, when
  // it cannot be loaded. The module drops the old bank and plays the new one.
  bool loadPath(const std::string& path);
  // Forgets the SoundFont, the path and the value text.
  void unload();
  void selectChannel(int channel);
  // The current channel's bank or patch (0 ... 128 / 0 ... 127).
  void setBank(int bank);
  void setPatch(int patch);
  void toggleChannel();

  const SoundBank* soundBank() const { return link_->bank.Current(); }
  const std::string& path() const { return path_; }
  int currentChannel() const { return current_; }
  const Channel& channel(int c) const { return channels_[c & 15]; }
  // Non-zero when the module met a sample that lives in a sound card's memory.
  int romState() const { return link_->romState.load(std::memory_order_acquire); }
  SoundBankLink& link() { return *link_; }

 private:
  void applyValueText(const std::string& text);
  void writeValueText();
  // The table went to the link, the plugs and the module.
  void channelsChanged();
  void setPlug(const char* name, int value);

  std::unique_ptr<SoundBankLink> link_ = std::make_unique<SoundBankLink>();
  std::string path_;
  std::string appliedChannels_ = "\x01";  // the channel part last applied ("\x01": none yet)
  int current_ = 0;
  Channel channels_[kChannels];
};

// "Soundfont Player".
class Ctl_SamplePlay2 : public Ctl_Soundfont_base {
  PX_DECLARE_SERIAL(Ctl_SamplePlay2)
};

// "Soundfont Oscillator": streams before the current version hold only the module record.
class Cosc_sf : public Ctl_Soundfont_base {
  PX_DECLARE_SERIAL(Cosc_sf)
 public:
  void serialize(PatchArchive& ar) override;
};

// The text console of "Monitor" and "MIDI Monitor". The runtime module hands its lines over through a
// ConsoleFeed (lock-free, made with the first runtime module); refresh takes them on the user-interface
// side, and the face shows lines() after NT_DISPLAY_DATA.
class Ctl_tty : public Ctl_SelfDrawing {
  PX_DECLARE_SERIAL(Ctl_tty)
 public:
  static constexpr std::size_t kShownLines = 7;

  Ctl_tty() { setValueType(CVT_INT); }
  ~Ctl_tty() override;
  ug_base* createRuntime(PxAudioMaster* master) override;
  // Takes the waiting lines: line feeds are removed; "<CLS>" empties the display, any other line
  // starting with "<" is dropped; the others are appended and only the newest kShownLines are kept.
  // Then NT_DISPLAY_DATA (argument 0).
  void refresh() override;
  // The runtime module reads no value.
  void pushToRuntime() override {}

  // ---- what the face reads (user-interface thread) ----
  const std::vector<std::string>& lines() const { return lines_; }
  ConsoleFeed* feed() const { return feed_.get(); }

 private:
  std::unique_ptr<ConsoleFeed> feed_;
  std::vector<std::string> lines_;
};

// The on-screen keyboard: a module with its own panel rectangle, and the keys its face holds down.
// The face calls noteOn / noteOff (user-interface thread); each posts the key to the runtime module
// (UIN_KEYBOARD_NOTE_ON / _OFF) and sends NT_DISPLAY_DATA. Without a runtime module nothing is posted
// and no key changes.
class Ctl_Keyboard2 : public CUG {
  PX_DECLARE_SERIAL(Ctl_Keyboard2)
 public:
  void serialize(PatchArchive& ar) override;
  DocRect getRect(int viewKind) const override { return viewKind == VIEW_PANEL ? panelRect : CUG::getRect(viewKind); }
  // The engine stopped: every key goes up (nothing is posted) and the face repaints.
  void clearRuntime() override;

  void noteOn(int note);
  void noteOff(int note);
  bool isKeyOn(int note) const { return note >= 0 && note < 128 && keyOn_[static_cast<std::size_t>(note)]; }
  // The note last switched on, -1 for none.
  int lastNote() const { return lastNote_; }
  bool latch() const { return latch_; }
  // Switching the latch off releases every key that is on.
  void setLatch(bool on);

  DocRect panelRect{0, 0, 10, 10};

 private:
  std::array<bool, 128> keyOn_{};
  int lastNote_ = -1;
  bool latch_ = false;
};

}  // namespace px
