// What a SoundFont panel face (document) and its player (module library) share, declared here so that
// neither names the other: the loaded bank, its presets as the face lists them, and the 16-channel
// table going both ways.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_host.h"
#include "engine/shared_data.h"

namespace px {

// A loaded SoundFont. Made by the module library's loader, owned by the face, played on the audio
// thread; nothing in it changes after loading except its user count.
class SoundBank : public SharedData {
 public:
  struct Preset {
    std::uint16_t bank = 0;
    std::uint16_t program = 0;
    std::string name;
    bool needsRom = false;  // some zone plays a sample that lives in a sound card's memory
  };
  virtual const std::vector<Preset>& Presets() const = 0;
  const Preset* FindPreset(int bank, int program) const;
};

// Makes a bank from a file's bytes; null with `error` set when they are not a playable SoundFont.
using SoundBankLoader = std::unique_ptr<SoundBank> (*)(const std::vector<std::uint8_t>& bytes, std::string& error);
void SetSoundBankLoader(SoundBankLoader loader);
// Loads through the installed loader (the module library installs it).
std::unique_ptr<SoundBank> LoadSoundBank(const std::vector<std::uint8_t>& bytes, std::string& error);

// One channel's entry: program and bank (255: not set) and whether the channel plays.
struct SoundBankChannel {
  static constexpr std::int16_t kUnset = 255;
  std::atomic<std::int16_t> program{kUnset};
  std::atomic<std::int16_t> bank{kUnset};
  std::atomic<bool> active{true};
};

// The face's side of one SoundFont module: owned by the face, which outlives the engine; the module keeps
// its address from creation on.
class SoundBankLink {
 public:
  static constexpr int kChannels = 16;
  // Published by the face; the module takes the current one when it opens and on UIN_SOUNDFONT_REPLACED.
  SharedDataOwner<SoundBank> bank;
  // The face's table, taken by the module on UIN_SOUNDFONT_CHANNELS.
  SoundBankChannel wanted[kChannels];
  // The module's table as it plays (program changes, bank selects), for the face's refresh.
  SoundBankChannel played[kChannels];
  // The channel the face shows: the module's "Bank" and "Patch" inputs set this channel.
  std::atomic<int> selectedChannel{0};
  // Non-zero when a note asked for a sample that lives in a sound card's memory.
  std::atomic<int> romState{0};
  // Refreshed when `played` or `romState` changed (the face); may be null.
  Refreshable* listener = nullptr;
};

// A module that plays a SoundFont face's bank (the document binds it when it makes the module).
class SoundBankUser {
 public:
  virtual ~SoundBankUser() = default;
  virtual void BindSoundBankLink(SoundBankLink* link) = 0;
};

}  // namespace px
