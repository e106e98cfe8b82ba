/*
 * Turns SoundFont 2 bytes into one flat zone list per preset and plays those zones through two
 * modules. SoundFontData::Load parses the bytes, and Flatten merges preset and instrument zones.
 * Zones maps a bank and program to a run of zones, and FindZone picks one zone by key and
 * velocity. SoundFontCursor steps through sample points in fixed point, interpolating and looping,
 * while SoundFontEnvelope gives a piecewise-linear gain. ug_sample_player2 is a MIDI note source
 * whose clones share one channel table (sf_) and publish it through the link, and ug_osc_sf plays
 * one zone from gate, pitch and velocity plugs. Both acquire the bank through the link in Rebind
 * and drop it on close.
 */
#include "modules/sample_playback.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/audio_master.h"
#include "engine/runtime_catalog.h"
#include "modules/interpolation.h"

namespace px {

using formats::Sf2Gen;

namespace {
// Help text shown on the Bank plug of both modules below.
const char* const kBankHelp =
    "Provides external choice of bank. NOTE: Changing bank via external control only works while audio engine is "
    "running";
const char* const kPatchHelp =
    "Provides external choice of patch. NOTE: Changing patch via external control only works while audio engine is "
    "running";

// Turns a generator enum into its index in a zone's generator array.
constexpr std::size_t Gen(Sf2Gen g) { return static_cast<std::size_t>(g); }

// A full-scale 16-bit point plays as 0.25 (2.5 V).
constexpr float kPointScale = 1.f / 131072.f;
// The percussion channel (MIDI channel 10) and the bank it plays.
constexpr int kDrumChannel = 9;
// Upper bound for the key that ug_osc_sf::NoteStart derives from its pitch plug.
constexpr int kKeys = 128;
// Low byte 0, high byte 127: 127 << 8 = 0x7F00.
constexpr int kFullRange = 0x7F00;  // key or velocity range 0..127
// Controllers the player follows besides those of every note source.
constexpr int kVolumeController = 7;
// OnMidi stores these two as per-channel gains, and ProcessVoice multiplies every voice of the
// channel by them.
constexpr int kExpressionController = 11;
// SoundFont levels: attenuation in centibels, at most 144 dB.
constexpr double kMaxAttenuation = 1440.0;
// The rate value of the hard release (about 4.9 ms).
constexpr double kHardReleaseRate = -1.0;

// A MIDI value 0..127 as a gain, square law (velocity, volume and expression alike).
float SquareLaw(int v) {
  // Out-of-range values are clamped first. For example, v = 64 gives x ≈ 0.504, so the gain is
  // about 0.254.
  const float x = static_cast<float>(std::clamp(v, 0, 127)) / 127.f;
  return x * x;
}

// Adds in int and clamps to the int16 range; for example, 30000 + 10000 gives 32767 instead of
// wrapping.
std::int16_t SaturatingSum(int a, int b) { return static_cast<std::int16_t>(std::clamp(a + b, -32768, 32767)); }

// Applies a zone's generators in file order; a later value replaces an earlier one.
void Apply(std::array<std::int16_t, kSfGenerators>& values, const formats::Sf2Zone& zone) {
  // Generator numbers past the table are ignored.
  for (const formats::Sf2Generator& g : zone.generators)
    if (g.oper < kSfGenerators) values[g.oper] = g.value();
}

// Tells a global zone from a real one: a real preset zone ends with Instrument and a real
// instrument zone with SampleId. An empty zone counts as global.
bool EndsWith(const formats::Sf2Zone& z, Sf2Gen g) { return !z.generators.empty() && z.generators.back().gen() == g; }

// Generators a preset zone adds to its instrument's values (tuning, attenuation, volume envelope).
constexpr Sf2Gen kAdditive[] = {
    Sf2Gen::InitialAttenuation, Sf2Gen::CoarseTune,    Sf2Gen::FineTune,      Sf2Gen::ScaleTuning, Sf2Gen::AttackVolEnv,
    Sf2Gen::DecayVolEnv,        Sf2Gen::SustainVolEnv, Sf2Gen::ReleaseVolEnv, Sf2Gen::HoldVolEnv,  Sf2Gen::DelayVolEnv};

// Narrows a range generator (low | high << 8) to another; false when nothing is left.
bool Narrow(std::int16_t& range, std::int16_t by) {
  // Intersection of two [low, high] byte pairs. For example, 0..127 narrowed by 60..72 gives
  // 60..72, while 0..40 narrowed by 60..72 gives lo 60 > hi 40, which is false.
  const int lo = std::max(range & 0xFF, by & 0xFF);
  const int hi = std::min((range >> 8) & 0xFF, (by >> 8) & 0xFF);
  range = static_cast<std::int16_t>(lo | (hi << 8));
  return lo <= hi;
}

// Matches the loader signature that SetSoundBankLoader takes, returning the parsed data as a
// SoundBank.
std::unique_ptr<SoundBank> LoadSoundFontBank(const std::vector<std::uint8_t>& bytes, std::string& error) {
  return SoundFontData::Load(bytes, error);
}

// A static object whose constructor registers the SoundFont loader when this unit's statics are
// initialised.
struct InstallLoader {
  InstallLoader() { SetSoundBankLoader(&LoadSoundFontBank); }
} installLoader;

}  // namespace

// ---------------------------------------------------------------------------------------------
// SoundFontData

std::unique_ptr<SoundFontData> SoundFontData::Load(const std::vector<std::uint8_t>& bytes, std::string& error) {
  // On a parse failure the reader's error text is handed back and no data is made.
  auto read = formats::readSoundFont(bytes);
  if (!read) {
    error = read.error();
    return nullptr;
  }
  auto d = std::make_unique<SoundFontData>();
  d->font = std::move(read.value());
  // Flattening is done here, so Zones and FindZone work as soon as Load returns.
  d->Flatten();
  return d;
}

// Every preset's zones as one list: an instrument's global zone gives the defaults of the zones after
// it, the preset zone narrows their key and velocity ranges and adds its tuning, attenuation and
// envelope times (a preset's global zone gives defaults to its other zones).
void SoundFontData::Flatten() {
  const auto& presets = font.presets;
  presetZones_.resize(presets.size());
  for (std::size_t pi = 0; pi < presets.size(); ++pi) {
    const formats::Sf2Preset& p = presets[pi];
    // The preset's zones are appended, so its run starts at the current end of zones_; count is
    // filled in once they are all added.
    Range r{static_cast<std::uint32_t>(zones_.size()), 0};
    std::array<std::int16_t, kSfGenerators> presetGlobal{};
    // Key and velocity ranges start as full ranges and every other value starts at 0, so an
    // additive generator the preset never sets adds nothing.
    presetGlobal[Gen(Sf2Gen::KeyRange)] = presetGlobal[Gen(Sf2Gen::VelRange)] = kFullRange;
    bool rom = false;
    for (std::size_t zi = 0; zi < p.zones.size(); ++zi) {
      const formats::Sf2Zone& pz = p.zones[zi];
      // A preset zone without an instrument is used as the global zone only when it is first; at
      // any other position it is skipped.
      if (!EndsWith(pz, Sf2Gen::Instrument)) {
        if (zi == 0) Apply(presetGlobal, pz);
        continue;
      }
      // Each preset zone starts from the preset's global values, then its own generators override
      // them.
      auto pv = presetGlobal;
      Apply(pv, pz);
      // The instrument index is the amount of the zone's last generator, which EndsWith has just
      // shown is Instrument.
      const formats::Sf2Instrument& inst = font.instruments[pz.generators.back().amount];
      // Defaults are rebuilt from the standard generator defaults for every preset zone, so one
      // instrument's global zone never leaks into another instrument.
      std::array<std::int16_t, kSfGenerators> defaults{};
      for (std::size_t g = 0; g < defaults.size(); ++g)
        defaults[g] = formats::sf2GeneratorDefault(static_cast<std::uint16_t>(g));
      // Any instrument zone without a sample changes the defaults of the zones that follow it, not
      // only a first one.
      for (const formats::Sf2Zone& iz : inst.zones) {
        if (!EndsWith(iz, Sf2Gen::SampleId)) {
          Apply(defaults, iz);
          continue;
        }
        Jzone z;
        z.gen = defaults;
        Apply(z.gen, iz);
        // A zone whose key or velocity range no longer overlaps the preset zone's range is
        // dropped.
        if (!Narrow(z.gen[Gen(Sf2Gen::KeyRange)], pv[Gen(Sf2Gen::KeyRange)]) ||
            !Narrow(z.gen[Gen(Sf2Gen::VelRange)], pv[Gen(Sf2Gen::VelRange)]))
          continue;
        // Tuning, attenuation and envelope values from the preset are added to the instrument's
        // with saturation instead of replacing them.
        for (Sf2Gen g : kAdditive) z.gen[Gen(g)] = SaturatingSum(z.gen[Gen(g)], pv[Gen(g)]);
        // A preset is marked as using ROM when any of its kept zones names a ROM sample.
        if (font.samples[static_cast<std::uint16_t>(z.gen[Gen(Sf2Gen::SampleId)])].rom()) rom = true;
        zones_.push_back(z);
      }
    }
    r.count = static_cast<std::uint32_t>(zones_.size()) - r.first;
    presetZones_[pi] = r;
    // Every preset gets an entry in presets_, even when its numbers fall outside the lookup table.
    presets_.push_back(Preset{p.bank, p.program, p.name, rom});
    if (p.bank < kBanks && p.program < kPrograms) {
      std::int32_t& slot = lookup_[static_cast<std::size_t>(p.bank * kPrograms + p.program)];
      // A negative slot is free. A later preset with the same bank and program stays in presets_,
      // but Zones never reaches it.
      if (slot < 0) slot = static_cast<std::int32_t>(pi);  // the first preset of a number plays
    }
  }
}

const Jzone* SoundFontData::Zones(int bank, int program, std::uint32_t& count) const {
  count = 0;
  // Out-of-range numbers, an unused slot and an empty preset all return null with count 0.
  if (bank < 0 || bank >= kBanks || program < 0 || program >= kPrograms) return nullptr;
  const std::int32_t pi = lookup_[static_cast<std::size_t>(bank * kPrograms + program)];
  if (pi < 0) return nullptr;
  const Range& r = presetZones_[static_cast<std::size_t>(pi)];
  count = r.count;
  return r.count ? zones_.data() + r.first : nullptr;
}

const Jzone* SoundFontData::FindZone(const Jzone* zones, std::uint32_t count, int key, int velocity) {
  // Searches from the last zone back, so where ranges overlap the zone listed later wins.
  for (std::uint32_t i = count; i-- > 0;)
    if (zones[i].Takes(key, velocity)) return &zones[i];
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// SoundFontCursor

bool SoundFontCursor::Start(const SoundFontData& data, const Jzone& zone, double sampleRate, bool& rom) {
  // Cleared first, so every failing return leaves the cursor stopped.
  playing_ = false;
  rom = false;
  const auto& samples = data.font.samples;
  const auto index = static_cast<std::uint16_t>(zone[Sf2Gen::SampleId]);
  if (index >= samples.size()) return false;
  const formats::Sf2Sample& s = samples[index];
  // ROM samples are not played; the caller learns of them through `rom` so it can report them.
  if (s.rom()) {
    rom = true;
    return false;
  }
  if (!s.usable) return false;
  const formats::Sf2Sample* partner = s.stereo() ? &samples[s.pair] : nullptr;
  // The zone's address-offset generators move the play and loop bounds within the sample, and the
  // partner's bounds too for a stereo pair.
  const auto range = data.font.playRange(s, formats::Sf2AddressOffsets::fromGenerators(zone.gen), partner);
  if (range.end <= range.start) return false;
  // The font's shared point array; pos_, end_ and the loop bounds index into it.
  points_ = data.font.samplePoints();
  pos_ = range.start;
  end_ = range.end;
  loopMode_ = zone[Sf2Gen::SampleModes] & 3;
  // Modes 1 and 3 loop; an empty loop plays as none.
  const bool loops = (loopMode_ & 1) && range.loop;
  if (!loops) loopMode_ = 0;
  // Without a loop, both loop bounds sit at end_, so limit_ is end_ and the wrap branch is never
  // taken.
  loopStart_ = loops ? range.loopStart : end_;
  loopEnd_ = loops ? range.loopEnd : end_;
  // limit_ is the first boundary the cursor meets; Render moves it to end_ once it stops looping.
  limit_ = std::min(loopEnd_, end_);
  stereo_ = partner != nullptr;
  pairOffset_ = range.pairOffset;
  firstIsLeft_ = s.isLeft();
  // The sample's own rate over the engine's rate; for example, 22050 / 44100 = 0.5 point per
  // output sample before any tuning.
  rateRatio_ = s.sampleRate / sampleRate;
  fraction_ = 0;
  // Steps one point per sample until SetSemitones is called.
  increment_ = kOne;
  released_ = false;
  playing_ = true;
  return true;
}

void SoundFontCursor::SetSemitones(double semitones) {
  // For example, +12 semitones with rateRatio_ 0.5 gives 2 × 0.5 = 1 point per sample, which is
  // exactly kOne.
  const double inc = std::exp2(semitones / 12.0) * rateRatio_ * static_cast<double>(kOne);
  // The integer part has 8 bits: a pitch beyond 255 points per sample saturates instead of wrapping.
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
  // Anything below 1, NaN included, becomes the smallest step, so the cursor always moves forward.
  increment_ = !(inc >= 1.0) ? 1u
               : inc >= kMax ? std::numeric_limits<std::uint32_t>::max()
                             : static_cast<std::uint32_t>(std::llround(inc));
}

int SoundFontCursor::Render(const float* table, float* left, float* right, int n, float gain, float step) {
  return stereo_ ? RenderFrames<true>(table, left, right, n, gain, step)
                 : RenderFrames<false>(table, left, right, n, gain, step);
}

template <bool Stereo>
int SoundFontCursor::RenderFrames(const float* table, float* left, float* right, int n, float gain, float step) {
  int i = 0;
  for (; i < n && playing_; ++i) {
    // p[3] is the current point, so the interpolation window reaches three points before it.
    const std::int16_t* p = points_ + pos_ - 3;
    const float g = gain * kPointScale;
    gain += step;
    if constexpr (Stereo) {
      // The partner channel's points are read at the same position, shifted by pairOffset_.
      const std::int16_t* q = p + pairOffset_;
      float a = p[3], b = q[3];
      // On an exact point no interpolation is needed.
      if (fraction_ != 0) {
        const Taps8 w = BlendRows(table, fraction_);  // one set of weights for both channels
        a = Dot8(w, p);
        b = Dot8(w, q);
      }
      // The gain ramps by step on each sample, so envelope segments stay smooth within a block.
      a *= g;
      b *= g;
      // The pair's first sample may be the right channel, so the outputs are swapped when it is.
      left[i] = firstIsLeft_ ? a : b;
      right[i] = firstIsLeft_ ? b : a;
    } else {
      left[i] = right[i] = Interpolate8(table, p, fraction_) * g;
    }
    // The 64-bit sum keeps the carry: its integer part advances pos_ and its low bits become the
    // new fraction.
    const std::uint64_t f = std::uint64_t{fraction_} + increment_;
    pos_ += static_cast<std::int64_t>(f >> kFractionBits);
    fraction_ = static_cast<std::uint32_t>(f & kFractionMask);
    // Mode 1 always wraps, and mode 3 wraps until Release. For example, loop 100..200 with pos_
    // 203 gives 100 + 3 % 100 = 103.
    if (pos_ >= limit_) {
      if (loopMode_ == 1 || (loopMode_ == 3 && !released_)) {
        pos_ = loopStart_ + (pos_ - loopEnd_) % (loopEnd_ - loopStart_);
      } else {
        // Past the loop, play continues to the sample's end, and the cursor stops once that is
        // reached.
        limit_ = end_;
        if (pos_ >= end_) playing_ = false;
      }
    }
  }
  // Fewer than n frames means the sample ended inside this stretch.
  return i;
}

// ---------------------------------------------------------------------------------------------
// SoundFontEnvelope

int SoundFontEnvelope::SegmentSamples(double timecents, double sampleRate) {
  // Timecents as the envelope's rate value (1.0 = 10 V), then the segment's length from that value.
  const double t = std::clamp(timecents, -12000.0, 8000.0);
  // v comes to about (t + 8000) / 1200, so the next line reduces to 2^(t/1200) seconds: 0
  // timecents is 1 s, 1200 is 2 s, and −12000 is about 1 ms (about 43 samples at 44100).
  const double v = (t + 8000.0) * 10.0 * 0.00008333333;
  const double samples = std::exp2((12000.0 * v * 0.1 - 8000.0) / 1200.0) * sampleRate;
  // Every segment is at least one sample long.
  return std::max(1, static_cast<int>(samples));
}

void SoundFontEnvelope::Start(const Jzone& zone, double sampleRate) {
  attackSamples_ = SegmentSamples(zone[Sf2Gen::AttackVolEnv], sampleRate);
  decaySamples_ = SegmentSamples(zone[Sf2Gen::DecayVolEnv], sampleRate);
  releaseSamples_ = SegmentSamples(zone[Sf2Gen::ReleaseVolEnv], sampleRate);
  // Sustain is an attenuation in centibels, taken linearly: 0 holds the peak, 1000 and more hold 0.
  const double s = std::clamp(static_cast<double>(zone[Sf2Gen::SustainVolEnv]), 0.0, 1000.0);
  // For example, 0 cB holds 1.0, 500 holds 0.5 and 1000 holds 0.
  sustain_ = (10.0 - s * 0.01) * 0.1;
  level_ = 0;
  Enter(Attack, attackSamples_);
}

void SoundFontEnvelope::HardRelease(double sampleRate) {
  if (stage_ == Done) return;
  // At 44100 Hz this release comes to about 216 samples.
  const double seconds = std::exp2((12000.0 * kHardReleaseRate * 0.1 - 8000.0) / 1200.0);
  Enter(Release, std::max(1, static_cast<int>(seconds * sampleRate)));
}

void SoundFontEnvelope::Enter(Stage s, int samples) {
  stage_ = s;
  // left_ is at least 1, which keeps the division below finite.
  left_ = std::max(1, samples);
  const double target = s == Attack ? 1.0 : s == Decay ? sustain_ : 0.0;
  // Each segment goes in a straight line from the current level, so a release started anywhere
  // reaches 0 in its length.
  step_ = s == Sustain || s == Done ? 0.0 : (target - level_) / left_;
}

void SoundFontEnvelope::Advance(int n, float& gain, float& step) {
  // The caller gets the level at the start of the n samples and the step per sample; the state
  // then moves n samples on.
  gain = static_cast<float>(level_);
  step = static_cast<float>(step_);
  if (stage_ == Sustain || stage_ == Done) return;
  left_ -= n;
  level_ += step_ * n;
  // The caller keeps n within Left(), so a stage ends exactly when left_ reaches 0.
  if (left_ > 0) return;
  switch (stage_) {
    case Attack:
      level_ = 1.0;
      Enter(Decay, decaySamples_);
      break;
    case Decay:
      level_ = sustain_;
      // With a sustain of 0 the note is over when the decay ends.
      if (sustain_ <= 0.0) {
        stage_ = Done;
        step_ = 0;
      } else {
        Enter(Sustain, 0);
      }
      break;
    // Release, or any other stage that runs out, ends at 0 and becomes Done.
    default:
      level_ = 0;
      stage_ = Done;
      step_ = 0;
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// ug_sample_player2

// The player has no "Channel" plug: it takes every channel.
ug_sample_player2::ug_sample_player2() { channel = -1; }

ug_sample_player2::~ug_sample_player2() {
  // Only the prototype holds the bank reference. Close clears sf_->bank, so the reference is
  // dropped at most once.
  if (IsPrimaryInstance() && sf_->bank) sf_->bank->DropUser();
}

void ug_sample_player2::ListInterface(InterfaceList& l) {
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "0", "", 0, "");
  l.add(&leftOut, DR_OUT, DT_AUDIO, "Left Out", "", "", 0, "");
  l.add(&rightOut, DR_OUT, DT_AUDIO, "Right Out", "", "", 0, "");
  // Plug order matters: Bank is plug 3 and Patch plug 4 in OnPlugStateChange, and the outputs are
  // plugs 1 and 2.
  l.add(&bank, DR_IN, DT_ENUM, "Bank", "0", "1,2,3", 0, kBankHelp);
  l.add(&patch, DR_IN, DT_ENUM, "Patch", "0", "1,2,3", 0, kPatchHelp);
}

ug_base* ug_sample_player2::Clone() {
  // Clones share the channel table and the link, so each voice reads the same banks, programs and
  // gains.
  auto* c = static_cast<ug_sample_player2*>(ug_notesource::Clone());
  c->sf_ = sf_;
  c->link_ = link_;
  return c;
}

void ug_sample_player2::Open() {
  ug_notesource::Open();
  table_ = GetInterpolationTable();
  // The opening values are remembered, so only later plug changes act.
  seenBank_ = bank;
  seenPatch_ = patch;
  if (IsPrimaryInstance()) {
    // The face's wanted channel table is taken before the first lookup.
    if (link_) TakeWanted();
    // Binding makes MIDI channel 10 the percussion channel unless the face chose its bank.
    if (sf_->ch[kDrumChannel].bank == SoundBankChannel::kUnset)
      sf_->ch[kDrumChannel].bank = formats::kSf2PercussionBank;
    Rebind();
  }
  ResetStaticCount();
  SetProcessFunction(&ug_notesource::DefaultProcess);
}

void ug_sample_player2::Close() {
  cursor_.Stop();
  if (IsPrimaryInstance() && sf_->bank) {
    sf_->bank->DropUser();
    sf_->bank = nullptr;
  }
  ug_notesource::Close();
}

void ug_sample_player2::Rebind() {
  // Every voice is silenced before the bank is swapped, so none keeps reading points of the data
  // being dropped.
  for (ug_base* m = this; m; m = m->NextClone()) static_cast<ug_sample_player2*>(m)->Silence(clock);
  if (sf_->bank) sf_->bank->DropUser();
  // Each Acquire is paired with a DropUser here, in Close or in the destructor.
  sf_->bank = link_ ? static_cast<SoundFontData*>(link_->bank.Acquire()) : nullptr;
  for (int c = 0; c < SoundBankLink::kChannels; ++c) {
    Lookup(c);
    Publish(c);
  }
}

void ug_sample_player2::Lookup(int c) {
  SoundFontChannels::Channel& ch = sf_->ch[c];
  ch.zones = nullptr;
  ch.zoneCount = 0;
  // Without a bank the channel has no zones, and OnVoiceNoteOn finds nothing to play.
  if (sf_->bank) ch.zones = sf_->bank->Zones(ch.bank, ch.program, ch.zoneCount);
}

void ug_sample_player2::Publish(int c) {
  if (!link_) return;
  const SoundFontChannels::Channel& ch = sf_->ch[c];
  // Release stores pair with the user interface's acquire loads; a refresh is then requested for
  // the listener.
  link_->played[c].program.store(ch.program, std::memory_order_release);
  link_->played[c].bank.store(ch.bank, std::memory_order_release);
  link_->played[c].active.store(ch.active, std::memory_order_release);
  if (link_->listener && master && master->host) master->host->RequestRefresh(link_->listener);
}

int ug_sample_player2::SelectedChannel() const {
  // Without a link the plugs act on channel 1 (index 0).
  return link_ ? std::clamp(link_->selectedChannel.load(std::memory_order_acquire), 0, 15) : 0;
}

void ug_sample_player2::SetProgram(int c, int program) {
  SoundFontChannels::Channel& ch = sf_->ch[c & 15];
  // An unchanged program does no lookup and publishes nothing.
  if (ch.program == program) return;
  ch.program = static_cast<std::int16_t>(program);
  Lookup(c & 15);
  Publish(c & 15);
}

void ug_sample_player2::SetBank(int c, int b) {
  SoundFontChannels::Channel& ch = sf_->ch[c & 15];
  if (ch.bank == b) return;
  ch.bank = static_cast<std::int16_t>(b);
  // Until a program is chosen the channel has nothing to look up.
  if (static_cast<std::int8_t>(ch.program) >= 0) Lookup(c & 15);
  Publish(c & 15);
}

void ug_sample_player2::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  ug_notesource::OnPlugStateChange(time, c, state);
  // Only the prototype follows "Bank" and "Patch", and only when they change after opening (the face
  // keeps them equal to the channel table it hands over).
  if (!IsPrimaryInstance()) return;
  // Plug 3 is Bank and plug 4 is Patch, and each acts on the channel the face selects.
  if (c->destination == GetPlug(3) && bank != seenBank_) {
    seenBank_ = bank;
    SetBank(SelectedChannel(), bank);
  } else if (c->destination == GetPlug(4) && patch != seenPatch_) {
    seenPatch_ = patch;
    SetProgram(SelectedChannel(), patch);
  }
}

void ug_sample_player2::TakeWanted() {
  for (int c = 0; c < SoundBankLink::kChannels; ++c) {
    SoundFontChannels::Channel& ch = sf_->ch[c];
    // These acquire loads pair with the stores the face makes into wanted.
    ch.program = link_->wanted[c].program.load(std::memory_order_acquire);
    ch.bank = link_->wanted[c].bank.load(std::memory_order_acquire);
    ch.active = link_->wanted[c].active.load(std::memory_order_acquire);
  }
}

void ug_sample_player2::OnUiNotify(int code, int value) {
  // Only an open prototype with a link handles the two SoundFont notifications; other instances
  // drop them without passing them on.
  const bool mine = IsPrimaryInstance() && (flags & UGF_OPEN) && link_;
  switch (code) {
    case UIN_SOUNDFONT_REPLACED:
      if (mine) Rebind();
      break;
    case UIN_SOUNDFONT_CHANNELS:
      if (!mine) break;
      // A new channel table from the face: take it, then look up and publish all channels.
      TakeWanted();
      for (int c = 0; c < SoundBankLink::kChannels; ++c) {
        Lookup(c);
        Publish(c);
      }
      break;
    default:
      ug_notesource::OnUiNotify(code, value);
  }
}

void ug_sample_player2::OnPatchChange(int c, int program) {
  // Program changes touch the shared table, so only the prototype applies them.
  if (IsPrimaryInstance()) SetProgram(c, program);
}

void ug_sample_player2::OnBankSelect(int c, int value) { SetBank(c, value); }

void ug_sample_player2::OnMidi(std::uint32_t time, std::int32_t message) {
  const int status = midiStatus(message);
  // System messages skip the channel check and go straight to the base.
  if (status < 0xF0) {
    SoundFontChannels::Channel& ch = sf_->ch[status & 0x0F];
    // A message for an inactive channel returns before the base sees it, so its notes never reach
    // a voice.
    if (!ch.active) return;
    if ((status & 0xF0) == 0xB0) {
      const int controller = midiData1(message);
      if (controller == kVolumeController) ch.volume = SquareLaw(midiData2(message));
      if (controller == kExpressionController) ch.expression = SquareLaw(midiData2(message));
    }
  }
  ug_notesource::OnMidi(time, message);
}

void ug_sample_player2::OnVoiceNoteOn(int c, int note, int velocity) {
  ug_notesource::OnVoiceNoteOn(c, note, velocity);
  // The module is woken before it renders the new note.
  Wake();
  channelIndex_ = c & 15;
  const SoundFontChannels::Channel& ch = sf_->ch[channelIndex_];
  const SoundFontData* data = sf_->bank;
  const Jzone* z = data ? SoundFontData::FindZone(ch.zones, ch.zoneCount, note, velocity) : nullptr;
  bool rom = false;
  // With no zone, no bank or a sample that can't play, the voice is silenced; a ROM sample is
  // reported first.
  if (!z || !cursor_.Start(*data, *z, SampleRate(), rom)) {
    if (rom) ReportRom();
    Silence(clock);
    return;
  }
  const formats::Sf2Sample& s = data->font.samples[static_cast<std::uint16_t>((*z)[Sf2Gen::SampleId])];
  // A non-negative overriding root key replaces the sample's own pitch.
  const int root = (*z)[Sf2Gen::OverridingRootKey] >= 0 ? (*z)[Sf2Gen::OverridingRootKey] : s.originalPitch;
  const double scale = (*z)[Sf2Gen::ScaleTuning] / 100.0;
  // For example, note 72 with root 60, scale 100 and no tuning gives 12 semitones, one octave up.
  semitones_ = (note - root) * scale + (*z)[Sf2Gen::CoarseTune] + ((*z)[Sf2Gen::FineTune] + s.pitchCorrection) * 0.01;
  UpdatePitch();
  const double attenuation = std::clamp(static_cast<double>((*z)[Sf2Gen::InitialAttenuation]), 0.0, kMaxAttenuation);
  // Attenuation is in centibels: 60 cB gives 10^-0.3 ≈ 0.5, and velocity 127 gives 1.
  noteGain_ = SquareLaw(velocity) * static_cast<float>(std::pow(10.0, -attenuation / 200.0));
  envelope_.Start(*z, SampleRate());
  GetPlug(1)->TransmitState(clock, ST_RUN);
  GetPlug(2)->TransmitState(clock, ST_RUN);
  SetProcessFunction(&ug_notesource::DefaultProcess);
}

void ug_sample_player2::OnVoiceNoteOff(int, int, int) {
  // The envelope enters release, and the cursor's Release ends a mode-3 loop.
  if (!cursor_.Playing()) return;
  envelope_.NoteOff();
  cursor_.Release();
}

void ug_sample_player2::OnVoiceHardRelease(int, int, int) {
  if (!cursor_.Playing()) return;
  envelope_.HardRelease(SampleRate());
  cursor_.Release();
}

void ug_sample_player2::OnPitchBend(float) {
  if (cursor_.Playing()) UpdatePitch();
}

void ug_sample_player2::UpdatePitch() {
  // Pitch bend adds bend × range semitones on the voice's channel when a bend table exists.
  const ChannelBend* b = channels ? &channels[channelIndex_] : nullptr;
  cursor_.SetSemitones(semitones_ + (b ? static_cast<double>(b->bend) * b->range : 0.0));
}

void ug_sample_player2::ReportRom() {
  if (!link_) return;
  // Sets a flag the face can read, then asks it to refresh.
  link_->romState.store(1, std::memory_order_release);
  if (link_->listener && master && master->host) master->host->RequestRefresh(link_->listener);
}

void ug_sample_player2::Silence(std::uint32_t time) {
  // STOP is sent only when something was sounding and the module is open.
  const bool wasPlaying = cursor_.Playing() || envelope_.stage() != SoundFontEnvelope::Done;
  cursor_.Stop();
  envelope_ = SoundFontEnvelope{};
  if (!wasPlaying || !(flags & UGF_OPEN)) return;
  GetPlug(1)->TransmitState(time, ST_STOP);
  GetPlug(2)->TransmitState(time, ST_STOP);
  ResetStaticCount();
  SetProcessFunction(&ug_notesource::DefaultProcess);
}

void ug_sample_player2::ProcessVoice(int offset, int n) {
  float* l = leftOut + offset;
  float* r = rightOut + offset;
  int i = 0;
  if (cursor_.Playing()) {
    const SoundFontChannels::Channel& ch = sf_->ch[channelIndex_];
    // Volume, expression and note gain are read once per block, so a controller change takes
    // effect from the next block.
    const float level = noteGain_ * ch.volume * ch.expression;
    while (i < n) {
      // Chunks end at envelope stage boundaries, so each chunk uses one linear gain ramp.
      const int k = std::min(n - i, envelope_.Left());
      float gain, step;
      envelope_.Advance(k, gain, step);
      const int done = cursor_.Render(table_, l + i, r + i, k, gain * level, step * level);
      i += done;
      // Fewer frames than asked means the sample ran out.
      if (done < k || envelope_.stage() == SoundFontEnvelope::Done) {
        // The sample or the envelope ended: the voice goes quiet from here.
        cursor_.Stop();
        envelope_ = SoundFontEnvelope{};
        GetPlug(1)->TransmitState(clock + static_cast<std::uint32_t>(i), ST_STOP);
        GetPlug(2)->TransmitState(clock + static_cast<std::uint32_t>(i), ST_STOP);
        ResetStaticCount();
        break;
      }
    }
    // A voice still playing has written the whole block.
    if (cursor_.Playing()) return;
  }
  // The rest of the block is silence and counts toward the module settling.
  std::fill(l + i, l + n, 0.f);
  std::fill(r + i, r + n, 0.f);
  CountSettled(n - i);
}

// ---------------------------------------------------------------------------------------------
// ug_osc_sf

ug_osc_sf::~ug_osc_sf() {
  // Each instance holds its own bank reference, acquired in Rebind.
  if (data_) data_->DropUser();
}

void ug_osc_sf::ListInterface(InterfaceList& l) {
  // Plug order matters: Bank 1, Patch 2, Gate 3, Pitch 4, Velocity 5, and the outputs 6 and 7.
  l.add(&soundFontFile, DR_PARAMETER, DT_TEXT, "Unused", "", "sf2", IO_UNREAD | IO_FILENAME | IO_HIDE_UNWIRED,
        "A Soundfont-2 (*.sf2) file. (Use a 'Audio In' module for wave files, *.wav)");
  l.add(&bank, DR_IN, DT_ENUM, "Bank", "0", "1,2,3", 0, kBankHelp);
  l.add(&patch, DR_IN, DT_ENUM, "Patch", "0", "1,2,3", 0, kPatchHelp);
  l.add(&gate, DR_IN, DT_AUDIO, "Gate", "0", "", IO_AUTO_SET, "Triggers the sample when greater then 0 V ");
  l.add(&pitch, DR_IN, DT_AUDIO, "Pitch", "5", "100, 0, 10, 0", IO_AUTO_SET, "1 Volt per Octave, 5V = Middle A");
  l.add(&velocity, DR_IN, DT_AUDIO, "Velocity", "8", "100, 0, 10, 0", IO_AUTO_SET,
        "Chooses between velocity-split samples in soundfont file (if any)");
  l.add(&leftOut, DR_OUT, DT_AUDIO, "Left (mono)", "", "", 0, "");
  l.add(&rightOut, DR_OUT, DT_AUDIO, "Right", "", "", 0, "");
}

ug_base* ug_osc_sf::Clone() {
  auto* c = static_cast<ug_osc_sf*>(ug_base::Clone());
  c->link_ = link_;
  return c;
}

void ug_osc_sf::Open() {
  ug_base::Open();
  table_ = GetInterpolationTable();
  bank_ = seenBank_ = bank;
  // The plug values are used unless the face's channel 1 has a program set.
  program_ = seenPatch_ = patch;
  // The face's channel 1 wins over the plugs when it has one.
  if (link_ && link_->wanted[0].program.load(std::memory_order_acquire) != SoundBankChannel::kUnset) {
    bank_ = link_->wanted[0].bank.load(std::memory_order_acquire);
    program_ = link_->wanted[0].program.load(std::memory_order_acquire);
  }
  gateHigh_ = false;
  Rebind();
  ResetStaticCount();
  // The module writes silence until a gate or pitch change switches it to Process.
  SetProcessFunction(&ug_osc_sf::Settle);
}

void ug_osc_sf::Close() {
  cursor_.Stop();
  if (data_) data_->DropUser();
  data_ = nullptr;
  zones_ = nullptr;
  ug_base::Close();
}

void ug_osc_sf::Rebind() {
  cursor_.Stop();
  zone_ = nullptr;
  if (data_) data_->DropUser();
  data_ = link_ ? static_cast<SoundFontData*>(link_->bank.Acquire()) : nullptr;
  Lookup();
}

void ug_osc_sf::Lookup() {
  zoneCount_ = 0;
  zones_ = data_ ? data_->Zones(bank_, program_, zoneCount_) : nullptr;
}

// Block index of a sample time; for example, clock 1000, time 1003 and BlockPos 64 give 67.
int ug_osc_sf::Index(std::uint32_t time) const { return BlockPos() + static_cast<int>(time - clock); }

void ug_osc_sf::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  const int i = Index(time);
  if (c->destination == GetPlug(1) || c->destination == GetPlug(2)) {
    // Only a change after opening counts (the face keeps the plugs equal to its channel 1).
    if (bank == seenBank_ && patch == seenPatch_) return;
    seenBank_ = bank;
    seenPatch_ = patch;
    bank_ = bank;
    program_ = patch;
    Lookup();
    // A sounding note starts again with the new program.
    if (cursor_.Playing() && gateHigh_) NoteStart(i);
  } else if (c->destination == GetPlug(3)) {
    // A gate that is not streaming is read once, at the sample of its change.
    gateState_ = state;
    const bool high = gate[i] > 0.f;
    if (high && !gateHigh_) NoteStart(i);
    // A falling gate only releases the cursor; this module has no envelope, so the sample plays on
    // to its end.
    if (!high && gateHigh_) cursor_.Release();
    gateHigh_ = high;
  } else if (c->destination == GetPlug(4)) {
    pitchState_ = state;
    if (cursor_.Playing()) SetIncrement(pitch[i]);
  }
  // The module moves to Process while it sounds or while the gate streams.
  if (cursor_.Playing() || gateState_ == ST_RUN) SetProcessFunction(&ug_osc_sf::Process);
}

void ug_osc_sf::OnUiNotify(int code, int value) {
  if (code == UIN_SOUNDFONT_REPLACED) {
    if (!IsPrimaryInstance() || !(flags & UGF_OPEN)) return;
    for (ug_base* m = this; m; m = m->NextClone()) {
      auto* o = static_cast<ug_osc_sf*>(m);
      if (!(o->flags & UGF_OPEN)) continue;
      // Each open clone stops at its own block position before it rebinds.
      o->Stop(o->BlockPos());
      o->Rebind();
    }
  } else if (code == UIN_SOUNDFONT_CHANNELS) {
    if (!IsPrimaryInstance() || !link_) return;
    for (ug_base* m = this; m; m = m->NextClone()) {
      auto* o = static_cast<ug_osc_sf*>(m);
      // Every clone takes the face's channel 1; notes already sounding are not restarted.
      o->bank_ = link_->wanted[0].bank.load(std::memory_order_acquire);
      o->program_ = link_->wanted[0].program.load(std::memory_order_acquire);
      o->Lookup();
    }
  } else {
    ug_base::OnUiNotify(code, value);
  }
}

void ug_osc_sf::NoteStart(int index) {
  // Pitch 0.5 is key 69, 1/120 per semitone, rounded: 0.5 gives floor(69.5) = 69, and 0.6 gives
  // floor(81.5) = 81.
  const int key = std::clamp(static_cast<int>(std::floor((pitch[index] - 0.5f) * 120.f + 69.5f)), 0, kKeys - 1);
  const int vel = std::clamp(static_cast<int>(velocity[index] * 127.f), 0, 127);
  zone_ = data_ ? SoundFontData::FindZone(zones_, zoneCount_, key, vel) : nullptr;
  bool rom = false;
  if (!zone_ || !cursor_.Start(*data_, *zone_, SampleRate(), rom)) {
    if (rom && link_) {
      link_->romState.store(1, std::memory_order_release);
      if (link_->listener && master && master->host) master->host->RequestRefresh(link_->listener);
    }
    Stop(index);
    return;
  }
  const formats::Sf2Sample& s = data_->font.samples[static_cast<std::uint16_t>((*zone_)[Sf2Gen::SampleId])];
  const int root = (*zone_)[Sf2Gen::OverridingRootKey] >= 0 ? (*zone_)[Sf2Gen::OverridingRootKey] : s.originalPitch;
  const double scale = (*zone_)[Sf2Gen::ScaleTuning] / 100.0;
  const double semitones =
      ((*zone_)[Sf2Gen::FineTune] + s.pitchCorrection) * 0.01 + (*zone_)[Sf2Gen::CoarseTune] + (key - root) * scale;
  // reference_ is the pitch value at which the zone plays its own tuning. For example, key 81,
  // root 60, scale 100 and no tuning give 21 semitones and a reference of 0.425, so pitch 0.6
  // gives (0.6 − 0.425) × 120 = 21.
  reference_ = (key - 69) / 120.0 + 0.5 - semitones / 120.0;
  SetIncrement(pitch[index]);
  // Turns the block index back into a sample time for the plug states.
  const std::uint32_t at = clock + static_cast<std::uint32_t>(index - BlockPos());
  GetPlug(6)->TransmitState(at, ST_RUN);
  GetPlug(7)->TransmitState(at, ST_RUN);
  sounding_ = true;
  SetProcessFunction(&ug_osc_sf::Process);
}

void ug_osc_sf::Stop(int index) {
  cursor_.Stop();
  // sounding_ makes STOP go out once per note, however often Stop is called.
  if (!sounding_) return;
  sounding_ = false;
  const std::uint32_t at = clock + static_cast<std::uint32_t>(index - BlockPos());
  GetPlug(6)->TransmitState(at, ST_STOP);
  GetPlug(7)->TransmitState(at, ST_STOP);
  ResetStaticCount();
}

void ug_osc_sf::SetIncrement(float pitchValue) { cursor_.SetSemitones((pitchValue - reference_) * 120.0); }

void ug_osc_sf::Process(int offset, int n) {
  float* l = leftOut + offset;
  float* r = rightOut + offset;
  // With neither gate nor pitch streaming, the block is rendered in one call at unity gain.
  if (gateState_ != ST_RUN && pitchState_ != ST_RUN) {
    const int done = cursor_.Playing() ? cursor_.Render(table_, l, r, n, 1.f, 0.f) : 0;
    if (cursor_.Playing()) return;
    // Outputs stop at the frame where the sample ended, and the rest of the block is zeroed.
    Stop(offset + done);
    std::fill(l + done, l + n, 0.f);
    std::fill(r + done, r + n, 0.f);
    SetProcessFunction(&ug_osc_sf::Settle);
    CountSettled(n - done);
    return;
  }
  // A streaming gate is watched and a streaming pitch followed at every sample.
  for (int i = 0; i < n; ++i) {
    const int at = offset + i;
    if (gateState_ == ST_RUN) {
      const bool high = gate[at] > 0.f;
      if (high && !gateHigh_) NoteStart(at);
      if (!high && gateHigh_) cursor_.Release();
      gateHigh_ = high;
    }
    if (!cursor_.Playing()) {
      l[i] = r[i] = 0.f;
      Stop(at);
      continue;
    }
    if (pitchState_ == ST_RUN) SetIncrement(pitch[at]);
    cursor_.Render(table_, l + i, r + i, 1, 1.f, 0.f);
    // The last frame was written, so the stop is placed on the next sample.
    if (!cursor_.Playing()) Stop(at + 1);
  }
}

void ug_osc_sf::Settle(int offset, int n) {
  // Silence while idle; CountSettled lets the module sleep once enough samples have passed.
  std::fill(leftOut + offset, leftOut + offset + n, 0.f);
  std::fill(rightOut + offset, rightOut + offset + n, 0.f);
  CountSettled(n);
}

// ---------------------------------------------------------------------------------------------
// ug_sample_player

void ug_sample_player::ListInterface(InterfaceList& l) {
  ug_notesource::ListInterface(l);
  // Outputs are added after the note-source plugs, so their plug numbers follow the base's.
  l.add(&leftOut, DR_OUT, DT_AUDIO, "Left Out", "", "", 0, "");
  l.add(&rightOut, DR_OUT, DT_AUDIO, "Right Out", "", "", 0, "");
}

// Makes the three modules known to the runtime catalog.
PX_REGISTER_RUNTIME(ug_sample_player2)
PX_REGISTER_RUNTIME(ug_osc_sf)
PX_REGISTER_RUNTIME(ug_sample_player)

}  // namespace px
