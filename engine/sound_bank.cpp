/*
 * Keeps one process-wide bank loader, a function pointer that starts null until SetSoundBankLoader
 * replaces it; LoadSoundBank fails with an error message while it is null. FindPreset scans
 * Presets() linearly and returns the first bank and program match, or null.
 */
#include "engine/sound_bank.h"

namespace px {

namespace {
SoundBankLoader& installedLoader() {
  static SoundBankLoader loader = nullptr;
  return loader;
}
}  // namespace

const SoundBank::Preset* SoundBank::FindPreset(int bank, int program) const {
  for (const Preset& p : Presets())
    if (p.bank == bank && p.program == program) return &p;
  return nullptr;
}

void SetSoundBankLoader(SoundBankLoader loader) { installedLoader() = loader; }

std::unique_ptr<SoundBank> LoadSoundBank(const std::vector<std::uint8_t>& bytes, std::string& error) {
  if (!installedLoader()) {
    error = "SoundFont playback is not part of this build";
    return nullptr;
  }
  return installedLoader()(bytes, error);
}

}  // namespace px
