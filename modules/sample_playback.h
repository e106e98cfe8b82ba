// SoundFont and sample playback: the shared SoundFont data object, the 8-tap cursor that plays one
// zone, the MIDI-driven "Soundfont Player", the gate-driven "Soundfont Oscillator" and the old
// "Sample Player obsolete" kept for old patches.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound_bank.h"
#include "engine/ug_container.h"
#include "formats/soundfont.h"
#include "modules/silent_module.h"

namespace px {

inline constexpr int kSfGenerators = formats::kSf2GeneratorCount;

// One playable zone: every generator's value after the instrument's global zone, the zone itself and
// the preset level are applied (key and velocity ranges hold low | high << 8).
struct Jzone {
  std::array<std::int16_t, kSfGenerators> gen{};

  std::int16_t operator[](formats::Sf2Gen g) const { return gen[static_cast<std::size_t>(g)]; }
  int KeyLow() const { return gen[43] & 0xFF; }
  int KeyHigh() const { return (gen[43] >> 8) & 0xFF; }
  int VelLow() const { return gen[44] & 0xFF; }
  int VelHigh() const { return (gen[44] >> 8) & 0xFF; }
  bool Takes(int key, int velocity) const {
    return key >= KeyLow() && key <= KeyHigh() && velocity >= VelLow() && velocity <= VelHigh();
  }
};

// The SoundFont data object: the checked bank and, for every preset, its zones flattened once at
// load time, so that choosing a program on the audio thread is a table look-up.
class SoundFontData : public SoundBank {
 public:
  static constexpr int kBanks = 129;  // 0..127 and the percussion bank 128
  static constexpr int kPrograms = 128;

  // Null with `error` set when the bytes are not a playable SoundFont 2 bank.
  static std::unique_ptr<SoundFontData> Load(const std::vector<std::uint8_t>& bytes, std::string& error);

  const std::vector<Preset>& Presets() const override { return presets_; }
  // The zones of a bank's program (none: count 0).
  const Jzone* Zones(int bank, int program, std::uint32_t& count) const;
  // The zone that plays a key and velocity among `count` zones: the last one listed that takes them.
  static const Jzone* FindZone(const Jzone* zones, std::uint32_t count, int key, int velocity);

  formats::SoundFont font;

 private:
  void Flatten();

  struct Range {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  std::vector<Preset> presets_;
  std::vector<Jzone> zones_;
  std::vector<Range> presetZones_;  // by preset index
  std::vector<std::int32_t> lookup_ = std::vector<std::int32_t>(kBanks * kPrograms, -1);
};

// Plays one zone's points (a mono sample or a stereo pair) with the 8-tap interpolation: a point
// position, a 24-bit fraction and an 8.24 increment whose integer part saturates at 255.
class SoundFontCursor {
 public:
  // Prepares to play `zone` of `data` from its start; false when it cannot sound (`rom` set when its
  // sample lives in a sound card's memory).
  bool Start(const SoundFontData& data, const Jzone& zone, double sampleRate, bool& rom);
  // The pitch relative to the sample's own (its root key and correction already counted by the caller):
  // increment = 2^(semitones / 12) x sample rate / engine rate.
  void SetSemitones(double semitones);
  // The note was released: a loop-until-release zone plays on to the sample's end.
  void Release() { released_ = true; }
  void Stop() { playing_ = false; }
  bool Playing() const { return playing_; }
  // Writes up to n frames scaled by a gain that moves linearly (gain, gain + step, ...); returns the
  // frames written before the sample ended (the caller zeroes the rest).
  int Render(const float* table, float* left, float* right, int n, float gain, float step);

 private:
  template <bool Stereo>
  int RenderFrames(const float* table, float* left, float* right, int n, float gain, float step);

  const std::int16_t* points_ = nullptr;
  std::int64_t pos_ = 0;
  std::int64_t end_ = 0;
  std::int64_t loopStart_ = 0;
  std::int64_t loopEnd_ = 0;
  std::int64_t limit_ = 0;
  std::int64_t pairOffset_ = 0;  // the second channel's point minus the first's
  bool stereo_ = false;
  bool firstIsLeft_ = false;  // the zone's own sample is the left one of its pair
  std::uint32_t fraction_ = 0;
  std::uint32_t increment_ = kOne;
  double rateRatio_ = 1.0;  // sample rate / engine rate
  int loopMode_ = 0;
  bool released_ = false;
  bool playing_ = false;
  static constexpr std::uint32_t kOne = 1u << 24;
};

// The player's volume envelope: linear attack to 1, decay to the sustain level, hold, release to 0.
class SoundFontEnvelope {
 public:
  enum Stage { Attack, Decay, Sustain, Release, Done };
  // Segment rates from a zone's timecents and centibels.
  void Start(const Jzone& zone, double sampleRate);
  void NoteOff() { Enter(Release, releaseSamples_); }
  // The voice's own note struck again: a release of about 4.9 ms, then the zone's release again.
  void HardRelease(double sampleRate);
  // Samples until the current segment ends (a large number while holding).
  int Left() const { return stage_ == Sustain ? 1 << 30 : left_; }
  // Advances n samples (n <= Left()); the gain at the first and the step per sample.
  void Advance(int n, float& gain, float& step);
  Stage stage() const { return stage_; }

  // Samples of a segment whose SoundFont time is t timecents.
  static int SegmentSamples(double timecents, double sampleRate);

 private:
  void Enter(Stage s, int samples);
  Stage stage_ = Done;
  double level_ = 0;
  double step_ = 0;
  int left_ = 0;
  double sustain_ = 1;
  int attackSamples_ = 1, decaySamples_ = 1, releaseSamples_ = 1;
};

// The per-channel state of a player, shared by the prototype (which changes it) and its voices.
struct SoundFontChannels {
  struct Channel {
    std::int16_t program = SoundBankChannel::kUnset;
    std::int16_t bank = SoundBankChannel::kUnset;
    bool active = true;
    const Jzone* zones = nullptr;
    std::uint32_t zoneCount = 0;
    float volume = 1.f;  // controllers 7 and 11 as gains
    float expression = 1.f;
  };
  SoundFontData* bank = nullptr;  // held with one user by the prototype
  Channel ch[SoundBankLink::kChannels];
};

// "Soundfont Player": a note source playing all 16 MIDI channels, each with its own bank and program.
class ug_sample_player2 : public ug_notesource, public SoundBankUser {
 public:
  ug_sample_player2();
  ~ug_sample_player2() override;
  PX_UG_CREATE(ug_sample_player2)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void Close() override;
  ug_base* Clone() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void OnUiNotify(int code, int value) override;
  void OnPatchChange(int channel, int program) override;
  void OnBankSelect(int channel, int value) override;
  void OnMidi(std::uint32_t time, std::int32_t message) override;
  void OnVoiceNoteOn(int channel, int note, int velocity) override;
  void OnVoiceNoteOff(int channel, int note, int velocity) override;
  void OnVoiceHardRelease(int channel, int note, int velocity) override;
  void OnPitchBend(float value) override;
  void ProcessVoice(int offset, int n) override;
  void BindSoundBankLink(SoundBankLink* link) override { link_ = link; }
  const SoundBankLink* BoundLink() const { return link_; }

  // Prototype: a channel's program or bank (the zones are looked up again).
  void SetProgram(int channel, int program);
  void SetBank(int channel, int bank);
  const SoundFontChannels& Channels() const { return *sf_; }

  float* leftOut = nullptr;
  float* rightOut = nullptr;
  short bank = 0;
  short patch = 0;

 private:
  void TakeWanted();
  void Lookup(int channel);
  void Publish(int channel);
  void Rebind();
  void Silence(std::uint32_t time);
  void UpdatePitch();
  void ReportRom();
  int SelectedChannel() const;

  SoundBankLink* link_ = nullptr;
  std::unique_ptr<SoundFontChannels> ownTable_ = std::make_unique<SoundFontChannels>();
  SoundFontChannels* sf_ = ownTable_.get();  // the prototype's, shared by its voices
  const float* table_ = nullptr;
  // This voice's note.
  SoundFontCursor cursor_;
  SoundFontEnvelope envelope_;
  double semitones_ = 0;  // of the note against the sample, without the bend
  float noteGain_ = 0;    // velocity and attenuation
  int channelIndex_ = 0;
  short seenBank_ = 0;
  short seenPatch_ = 0;
};

// "Soundfont Oscillator": plays the zone chosen by key and velocity while its gate is high.
class ug_osc_sf : public ug_base, public SoundBankUser {
 public:
  PX_UG_CREATE(ug_osc_sf)
  ~ug_osc_sf() override;
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void Close() override;
  ug_base* Clone() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void OnUiNotify(int code, int value) override;
  void BindSoundBankLink(SoundBankLink* link) override { link_ = link; }
  void Process(int offset, int n);
  void Settle(int offset, int n);

  std::string soundFontFile;  // the face loads the file; the plug only carries its name
  short bank = 0;
  short patch = 0;
  float* gate = nullptr;
  float* pitch = nullptr;
  float* velocity = nullptr;
  float* leftOut = nullptr;
  float* rightOut = nullptr;

 private:
  void Rebind();
  void Lookup();
  void NoteStart(int index);
  void Stop(int index);
  void SetIncrement(float pitchValue);
  int Index(std::uint32_t time) const;

  SoundBankLink* link_ = nullptr;
  const float* table_ = nullptr;
  SoundFontData* data_ = nullptr;  // held with one user
  const Jzone* zones_ = nullptr;
  std::uint32_t zoneCount_ = 0;
  std::int16_t program_ = 0;
  std::int16_t bank_ = 0;
  short seenBank_ = 0;
  short seenPatch_ = 0;
  SoundFontCursor cursor_;
  const Jzone* zone_ = nullptr;
  double reference_ = 0.5;  // the pitch input at which the sample plays at its own pitch
  bool gateHigh_ = false;
  bool sounding_ = false;  // the outputs run
  int gateState_ = ST_STOP;
  int pitchState_ = ST_STOP;
};

// "Sample Player obsolete": a note source with a stereo output, registered so that old patches load.
class ug_sample_player : public ProcessingPending<ug_notesource> {
 public:
  PX_UG_CREATE(ug_sample_player)
  void ListInterface(InterfaceList& l) override;
  bool Obsolete() const override { return true; }

  float* leftOut = nullptr;
  float* rightOut = nullptr;
};

}  // namespace px
