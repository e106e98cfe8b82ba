/*
 * Wave-file playback and recording modules, plus the plug lists of the sound-card modules.
 * LoadWave reads a RIFF file through the host, decodes it into per-channel float arrays padded
 * with zero guard frames, and keeps any sustain loop. ug_wave_in shares one loaded file among the
 * prototype and its clones: the audio thread asks for a reload, refresh() loads and publishes it
 * on the user-interface side, and OnUiNotify rebinds every open instance. Playback steps a
 * fixed-point position through eight-tap interpolation. ug_wave_out counts down Sample Time
 * seconds and encodes audio into blocks that a writer thread stores to the file.
 */
#include "modules/wave_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audio_master.h"
#include "engine/runtime_catalog.h"
#include "modules/interpolation.h"

namespace px {

namespace {
const char* const kWaveFileHelp =
    "Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.";
// Sound-card plugs take their names from here, so kChannels may not exceed these twelve.
const char* const kChannelNames[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
const char* const kCheckName =
    ". Check: filename is correct, check it's a WAVE file, check your directory settings (Audio/Preferences)";
const char* const kNotValid = "This is not a valid WAVE file format";
const char* const kMultichannel = "Multichannel WAVE file format is not supported";
const char* const kConvertTo16 =
    "This WAVE file format is not supported.  Convert it to 16 bit uncompressed mono or stereo.";
const char* const kConvertToPcm = "This WAVE file format is not supported.  Convert it to PCM or Float.";
const char* const kRestart = "For change to take effect, Restart sound";

// "Mode" values of both modules.
enum : short { kModeFile = 0, kModeDevice = 1, kModeNoAudio = 2 };
// Plug indexes.
enum { kInGate = 0, kInPitch = 1, kInLeftOut = 2, kInRightOut = 3, kInFileName = 4, kInMode = 5 };
// Output-module plug indexes; the Right input is index 1.
enum { kOutLeft = 0, kOutRight = 1, kOutFileName = 2, kOutMode = 3 };
// Changes in the first samples are the values the module opened with.
constexpr std::uint32_t kSettledClock = 6;
// "Audio In" plays a full-scale file at half scale (5 V).
constexpr float kPlayLevel = 0.5f;
// Frames decoded at a time while loading.
constexpr std::size_t kDecodeFrames = 4096;

// The load error texts are matched by substring, so a changed wording in the format reader falls
// through to the generic message.
bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// An input fed by a wire from a module, not by the constant that stands in for a missing wire.
bool Wired(UPlug* p) {
  // A connection counts only when it arrives at this plug from a source that is not a parameter.
  for (UConnection* c : p->connections)
    if (c->destination == p && !c->source->IsParameter()) return true;
  return false;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Loading

std::unique_ptr<WaveData> LoadWave(EngineHost* host, const std::string& name, std::string& message) {
  DataFileBytes file;
  // The RIFF tag is checked before parsing, so a missing or unreadable file gets the "can't open"
  // hint instead of a format message.
  if (!host || !host->ReadDataFile(name, "wav", file) || file.bytes.size() < 12 ||
      std::memcmp(file.bytes.data(), "RIFF", 4) != 0) {
    message = "Can't open: " + name + kCheckName;
    return nullptr;
  }
  auto read = formats::readWavInfo(file.bytes);
  if (!read) {
    const std::string& e = read.error();
    if (Contains(e, "unsupported PCM sample size") || Contains(e, "unsupported float sample size"))
      message = kConvertTo16;
    else if (Contains(e, "unsupported format tag") || Contains(e, "unsupported extensible"))
      message = kConvertToPcm;
    else
      message = kNotValid;
    return nullptr;
  }
  const formats::WavInfo& info = read.value();
  // Files with more than two channels are refused.
  if (info.channels > 2) {
    message = kMultichannel;
    return nullptr;
  }
  auto d = std::make_unique<WaveData>();
  d->channels = info.channels;
  d->sampleRate = info.sampleRate;
  d->frames = static_cast<std::int64_t>(info.frameCount);
  const auto frames = static_cast<std::size_t>(info.frameCount);
  // Each channel gets kGuard zero frames before and after its samples, and decoded frames are
  // written from offset kGuard.
  for (int c = 0; c < d->channels; ++c) d->samples[c].assign(frames + 2 * WaveData::kGuard, 0.f);
  std::vector<float> chunk(kDecodeFrames * info.channels);
  // Decoding in chunks of 4096 frames bounds the temporary buffer. For example, 10000 frames are
  // decoded as 4096, 4096 and 1808.
  for (std::size_t at = 0; at < frames; at += kDecodeFrames) {
    const std::size_t k = std::min(kDecodeFrames, frames - at);
    const std::span<const std::uint8_t> raw(file.bytes.data() + info.dataOffset + at * info.blockAlign,
                                            k * info.blockAlign);
    formats::decodeWavFrames(info, raw, chunk.data());
    for (int c = 0; c < d->channels; ++c) {
      float* dst = d->samples[c].data() + WaveData::kGuard + at;
      // The chunk is interleaved as frame by channel and is split here into the separate channel
      // arrays.
      for (std::size_t i = 0; i < k; ++i) dst[i] = chunk[i * info.channels + static_cast<std::size_t>(c)];
    }
  }
  if (info.loop) {
    d->loop = true;
    d->loopStart = info.loop->startFrame;
    d->loopEnd = info.loop->endFrame;
  }
  return d;
}

// ---------------------------------------------------------------------------------------------
// ug_wave_in

ug_wave_in::~ug_wave_in() { Bind(nullptr); }

void ug_wave_in::ListInterface(InterfaceList& l) {
  l.add(&gate, DR_IN, DT_AUDIO, "Gate", "1", "", IO_AUTO_SET, "Triggers wave file playback");
  l.add(&pitchShift, DR_IN, DT_AUDIO, "Pitch Shift", "5", "100, 0, 10, 0", IO_AUTO_SET,
        "1 Volt per Octave, 5V = Original Pitch");
  l.add(&leftOut, DR_OUT, DT_AUDIO, "Left Out", "", "", 0, "");
  l.add(&rightOut, DR_OUT, DT_AUDIO, "Right Out", "", "", 0, "");
  l.add(&fileName, DR_IN, DT_TEXT, "File Name", "Wavefile", "wav", IO_FILENAME, kWaveFileHelp);
  l.add(&mode, DR_IN, DT_ENUM, "Mode", "1", "File,Soundcard In", 0, "Selects either live audio or Wave file playback");
}

ug_base* ug_wave_in::Clone() {
  auto* c = static_cast<ug_wave_in*>(ug_base::Clone());
  // Each clone remembers the prototype so that Open can share the prototype's loaded data.
  c->prototype_ = this;
  return c;
}

std::uint32_t ug_wave_in::Increment(float pitchValue, double fileRate, double engineRate) {
  // 5 V plays the file at its own rate, each volt an octave; the value is bounded so that the 8.24
  // increment never passes 255 frames per sample.
  const double v = std::isfinite(pitchValue) ? pitchValue : 0.5;
  // For example, 5 V (0.5) with a 44100 Hz file at 48000 Hz gives a ratio of about 0.919 frames
  // per sample, and 6 V doubles it. The clamp keeps exp2 within range, and a non-finite pitch
  // plays at the original rate.
  const double ratio = std::exp2(std::clamp((v - 0.5) * 10.0, -64.0, 64.0)) * fileRate / engineRate;
  const double inc = ratio * static_cast<double>(kFractionOne);
  constexpr double kMax = 4294967295.0;
  // The increment is at least 1, so a very low pitch still moves, and it is capped at the largest
  // 32-bit value.
  return inc >= kMax ? 0xFFFFFFFFu : inc < 1.0 ? 1u : static_cast<std::uint32_t>(std::llround(inc));
}

void ug_wave_in::Bind(WaveData* d) {
  // Each instance holds one user count on its data, which is dropped here before the pointer is
  // replaced.
  if (data_) data_->DropUser();
  data_ = d;
}

bool ug_wave_in::SameName(const std::string& a, const std::array<char, kNameRoom>& b) const {
  // The size check means a name too long for the stored copy never matches, so its load is
  // requested again on every name change.
  return a.size() < b.size() && std::strncmp(a.c_str(), b.data(), b.size()) == 0;
}

void ug_wave_in::Open() {
  ug_base::Open();
  table_ = GetInterpolationTable();
  // Mode is read only at open; a later change just asks the user to restart.
  openMode_ = mode;
  playing_ = sounding_ = wrapped_ = gateHigh_ = false;
  gateState_ = pitchState_ = ST_STOP;
  // Only the prototype loads. It publishes even a null result, so a failed or empty name leaves
  // the shared data empty instead of keeping the previous file.
  if (IsPrimaryInstance()) {
    if (!owner_) owner_ = std::make_unique<SharedDataOwner<WaveData>>();
    std::unique_ptr<WaveData> d;
    if (mode == kModeFile && !fileName.empty()) {
      std::string message;
      d = LoadWave(master->host, fileName, message);
      if (!message.empty()) master->QueueMessage(message);
    }
    owner_->Publish(std::move(d));
    std::snprintf(loadedName_.data(), loadedName_.size(), "%s", fileName.c_str());
    Bind(owner_->Acquire());
  } else if (prototype_ && prototype_->data_) {
    // A clone adds a user for itself before binding to the prototype's data.
    prototype_->data_->AddUser();
    Bind(prototype_->data_);
  }
  ResetStaticCount();
  SetProcessFunction(&ug_wave_in::Process);
}

void ug_wave_in::Close() {
  playing_ = sounding_ = false;
  Bind(nullptr);
  ug_base::Close();
}

void ug_wave_in::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  // i is the block index of the sample at which the change takes effect.
  const int i = BlockPos() + static_cast<int>(time - clock);
  if (c->destination == GetPlug(kInGate)) {
    gateState_ = state;
    const bool high = gate[i] > 0.f;
    const bool rising = high && !gateHigh_;
    gateHigh_ = high;
    // A rising gate restarts playback at that exact sample.
    if (rising) Start(i);
    if (state == ST_RUN) SetProcessFunction(&ug_wave_in::Process);
  } else if (c->destination == GetPlug(kInPitch)) {
    pitchState_ = state;
    // data_ is set whenever playing_ is true, because Start returns before playing when there is
    // no data.
    if (playing_) increment_ = Increment(pitchShift[i], data_->sampleRate, SampleRate());
    if (state == ST_RUN) SetProcessFunction(&ug_wave_in::Process);
  } else if (c->destination == GetPlug(kInFileName)) {
    // Only the prototype reloads, only in file mode, and only after opening and for a name
    // different from the one loaded.
    if (IsPrimaryInstance() && openMode_ == kModeFile && (flags & UGF_OPEN) && !SameName(fileName, loadedName_))
      RequestLoad();
  } else if (c->destination == GetPlug(kInMode)) {
    // Mode changes in the first kSettledClock samples are the values the module opened with and
    // are not reported.
    if (mode != openMode_ && clock >= kSettledClock && IsPrimaryInstance()) master->QueueMessage(kRestart);
  }
}

void ug_wave_in::RequestLoad() {
  // kIdle, kRequested and kLoaded run in that order: the audio thread requests, refresh() loads,
  // and OnUiNotify returns to idle.
  if (loadState_.load(std::memory_order_acquire) != kIdle) return;  // asked again once this one lands
  // The name is copied into a fixed array so the request allocates nothing on the audio thread.
  std::snprintf(requested_.data(), requested_.size(), "%s", fileName.c_str());
  loadState_.store(kRequested, std::memory_order_release);
  if (master && master->host) master->host->RequestRefresh(this);
}

void ug_wave_in::refresh() {
  // The owner collects on every turn, before any new load is published.
  if (owner_) owner_->Collect();
  if (loadState_.load(std::memory_order_acquire) != kRequested || !owner_) return;
  const std::string name(requested_.data());
  std::unique_ptr<WaveData> d;
  // An empty name publishes no data, which makes every instance silent.
  if (!name.empty()) {
    std::string message;
    d = LoadWave(master->host, name, message);
    if (!message.empty()) master->QueueMessage(message);
  }
  owner_->Publish(std::move(d));
  loadState_.store(kLoaded, std::memory_order_release);
  SendUiMessage(UIN_WAVE_LOADED, 0);
}

void ug_wave_in::OnUiNotify(int code, int value) {
  if (code != UIN_WAVE_LOADED) {
    ug_base::OnUiNotify(code, value);
    return;
  }
  if (!IsPrimaryInstance() || loadState_.load(std::memory_order_acquire) != kLoaded) return;
  // The old file is forgotten: every instance stops and takes the new one.
  for (ug_base* m = this; m; m = m->NextClone()) {
    auto* o = static_cast<ug_wave_in*>(m);
    if (!(o->flags & UGF_OPEN)) continue;
    o->playing_ = false;
    o->End(o->BlockPos());
    o->Bind(owner_->Acquire());
  }
  loadedName_ = requested_;
  loadState_.store(kIdle, std::memory_order_release);
  // The file name may have changed again during the load; a second request follows in that case.
  if (!SameName(fileName, loadedName_)) RequestLoad();
}

void ug_wave_in::Start(int index) {
  if (!data_ || data_->frames == 0) return;
  // Start always plays from frame 0, so a rising gate during playback restarts the file.
  pos_ = 0;
  phase_ = 0;
  wrapped_ = false;
  playing_ = true;
  increment_ = Increment(pitchShift[index], data_->sampleRate, SampleRate());
  // The block index is turned into a clock time so the outputs change state at that sample.
  const std::uint32_t at = clock + static_cast<std::uint32_t>(index - BlockPos());
  // The outputs are marked running only when they are silent, so retriggers send nothing.
  if (!sounding_) {
    GetPlug(kInLeftOut)->TransmitState(at, ST_RUN);
    GetPlug(kInRightOut)->TransmitState(at, ST_RUN);
    sounding_ = true;
  }
  SetProcessFunction(&ug_wave_in::Process);
}

void ug_wave_in::End(int index) {
  if (!sounding_) return;
  sounding_ = false;
  const std::uint32_t at = clock + static_cast<std::uint32_t>(index - BlockPos());
  GetPlug(kInLeftOut)->TransmitState(at, ST_STOP);
  GetPlug(kInRightOut)->TransmitState(at, ST_STOP);
  // The count restarts so that a whole settled stretch of silence is counted after the stop.
  ResetStaticCount();
}

float ug_wave_in::Tap(const float* ch) const {
  const WaveData& d = *data_;
  // The eight taps span pos_-3 to pos_+4. Wrapping is needed only when a tap crosses the loop end
  // while the gate sustains, or falls before the loop start just after a wrap.
  const bool nearLoop =
      d.loop && ((gateHigh_ && pos_ + 4 >= d.loopEnd) || (wrapped_ && pos_ - 3 < d.loopStart && pos_ >= d.loopStart));
  if (!nearLoop) return Interpolate8(table_, ch + pos_ - 3, phase_);
  // Taps that fall past the loop's end read its start (and, once looped, taps before its start read its end).
  const std::int64_t len = d.loopEnd - d.loopStart;
  float taps[8];
  for (int j = 0; j < 8; ++j) {
    std::int64_t t = pos_ - 3 + j;
    // With a loop of 100 to 200 and pos_ 198, taps 200 to 202 read 100 to 102. After a wrap with
    // pos_ 101, taps 98 and 99 read 198 and 199.
    if (gateHigh_ && t >= d.loopEnd)
      t = d.loopStart + (t - d.loopEnd) % len;
    else if (wrapped_ && t < d.loopStart)
      t = d.loopEnd - 1 - (d.loopStart - 1 - t) % len;
    taps[j] = ch[t];
  }
  return Interpolate8(table_, taps, phase_);
}

template <int Channels>
void ug_wave_in::Frame(float& left, float& right) {
  const WaveData& d = *data_;
  left = Tap(d.Channel(0)) * kPlayLevel;
  right = Channels == 2 ? Tap(d.Channel(1)) * kPlayLevel : left;
  // The sum is taken in 64 bits so the fractional carry into pos_ cannot overflow.
  const std::uint64_t f = std::uint64_t{phase_} + increment_;
  pos_ += static_cast<std::int64_t>(f >> kFractionBits);
  phase_ = static_cast<std::uint32_t>(f & kFractionMask);
  // The sustain loop repeats while the gate is high; a falling gate lets the file play to its end.
  if (d.loop && gateHigh_ && pos_ >= d.loopEnd) {
    // For example, pos_ 201 in a loop of 100 to 200 becomes 101, keeping the overshoot.
    pos_ = d.loopStart + (pos_ - d.loopEnd) % (d.loopEnd - d.loopStart);
    wrapped_ = true;
  } else if (pos_ >= d.frames) {
    // The sample just produced is still the file's, and playback stops from the next one.
    playing_ = false;
  }
}

template <int Channels>
int ug_wave_in::Render(float* left, float* right, int n) {
  int i = 0;
  // Rendering stops at the first frame after playback ends, and the count of frames written is
  // returned.
  for (; i < n && playing_; ++i) Frame<Channels>(left[i], right[i]);
  return i;
}

void ug_wave_in::Process(int offset, int n) {
  float* l = leftOut + offset;
  float* r = rightOut + offset;
  const bool stereo = data_ && data_->channels == 2;
  // When neither input streams, nothing changes within the block, so whole runs of frames are
  // rendered without per-sample checks.
  if (gateState_ != ST_RUN && pitchState_ != ST_RUN) {
    const int done = !playing_ ? 0 : stereo ? Render<2>(l, r, n) : Render<1>(l, r, n);
    if (playing_) return;
    // The outputs stop right after the last rendered frame, and the remainder is zero-filled and
    // counted toward settling.
    End(offset + done);
    std::fill(l + done, l + n, 0.f);
    std::fill(r + done, r + n, 0.f);
    CountSettled(n - done);
    return;
  }
  // A streaming gate is watched for rising edges, a streaming pitch followed, at every sample.
  for (int i = 0; i < n; ++i) {
    const int at = offset + i;
    if (gateState_ == ST_RUN) {
      const bool high = gate[at] > 0.f;
      const bool rising = high && !gateHigh_;
      gateHigh_ = high;
      if (rising) Start(at);
    }
    if (!playing_) {
      l[i] = r[i] = 0.f;
      // End returns at once when the outputs are already stopped, so calling it on every silent
      // sample costs little.
      End(at);
      continue;
    }
    if (pitchState_ == ST_RUN) increment_ = Increment(pitchShift[at], data_->sampleRate, SampleRate());
    if (stereo)
      Frame<2>(l[i], r[i]);
    else
      Frame<1>(l[i], r[i]);
    // The frame just written is the file's last, so the outputs stop at the next sample.
    if (!playing_) End(at + 1);
  }
}

// ---------------------------------------------------------------------------------------------
// ug_wave_out

ug_wave_out::~ug_wave_out() { writer_.Finish(); }

void ug_wave_out::ListInterface(InterfaceList& l) {
  l.add(&left, DR_IN, DT_AUDIO, "Left (Mono)", "", "", IO_NO_POLYPHONY, "");
  l.add(&right, DR_IN, DT_AUDIO, "Right", "", "", IO_NO_POLYPHONY, "");
  l.add(&fileName, DR_IN, DT_TEXT, "File Name", "Wavefile", "wav", IO_FILENAME, kWaveFileHelp);
  l.add(&mode, DR_IN, DT_ENUM, "Mode", "1", "File,Speaker,No Audio", 0,
        "'File' mode directs output to a WAV file, 'Speaker' to the default DirectSound device");
  l.add(&sampleTime, DR_PARAMETER, DT_DOUBLE, "Sample Time", "4", "", 0, "Sets length of WAV file, in seconds");
  l.add(&playWavefile, DR_PARAMETER, DT_BOOL, "Play Wavefile", "1", "", 0,
        "Plays sound once it is written to file (only applies to 'File' mode)");
  l.add(&reportStats, DR_PARAMETER, DT_BOOL, "Report Stats", "0", "", 0,
        "After writing to File, shows efficiency statistics");
  l.add(&format, DR_PARAMETER, DT_ENUM, "Format", "0", "16 bit, 32 bit float", 0,
        "Sets the file format when recording to disk");
}

void ug_wave_out::Open() {
  ug_base::Open();
  openMode_ = mode;
  recording_ = false;
  framesRecorded_ = 0;
  // The file is stereo only when Right is wired from a module.
  channels_ = Wired(GetPlug(kOutRight)) ? 2 : 1;
  SetProcessFunction(&ug_base::SleepIfIdle);
  // Speaker mode only sleeps here and records nothing.
  if (mode != kModeFile && mode != kModeNoAudio) return;  // no sound card here
  started_ = std::chrono::steady_clock::now();
  // The recording holds exactly "Sample Time" seconds of sound.
  framesLeft_ = static_cast<std::int64_t>(SampleRate() * std::max(0.0, sampleTime));
  if (mode == kModeNoAudio) {
    // No Audio mode only counts frames, which serve for the statistics at close.
    SetProcessFunction(&ug_wave_out::CountOnly);
    if (framesLeft_ == 0) Done();
    return;
  }
  options_ = formats::WavWriteOptions{};
  options_.format = format == 1 ? formats::WavWriteFormat::Float32 : formats::WavWriteFormat::Pcm16;
  options_.conversion = formats::PcmConversion::Headroom;
  std::string why;
  const std::string path = master->host ? master->host->DataWritePath(fileName, "wav", why) : std::string();
  formats::Status opened = path.empty() ? formats::Status::failure(why)
                                        : file_.open(path, static_cast<std::uint16_t>(channels_),
                                                     static_cast<std::uint32_t>(SampleRate()), options_);
  if (!opened) {
    master->QueueMessage("File open error : " + fileName + " (" + opened.error() + ")");
    // On a failed open the master is also blocked, and recording never starts.
    master->Block();
    return;
  }
  const std::size_t frameBytes = static_cast<std::size_t>(channels_) * formats::wavBytesPerSample(options_.format);
  // The blocks hold kBufferSeconds of audio, rounded up, plus two spare blocks.
  const auto blocks = static_cast<std::size_t>(std::ceil(kBufferSeconds * SampleRate() / kBlockFrames)) + 2;
  // The callback runs on the writer's thread and turns a failed write into the error text that
  // Finish returns.
  writer_.Start(kBlockFrames * frameBytes, blocks, [this](std::span<const std::uint8_t> bytes) {
    const formats::Status st = file_.writeEncoded(bytes);
    return st ? std::string() : st.error();
  });
  // One sub-block of interleaved frames is allocated here, so WriteFile allocates nothing.
  interleaved_.assign(static_cast<std::size_t>(SubBlockSize() * channels_), 0.f);
  recording_ = true;
  SetProcessFunction(&ug_wave_out::WriteFile);
  // A Sample Time of 0 finishes at once.
  if (framesLeft_ == 0) Done();
}

void ug_wave_out::OnPlugStateChange(std::uint32_t, UConnection* c, int) {
  // File name and mode are used only at open, so a change after settling asks for a restart.
  if ((c->destination == GetPlug(kOutFileName) || c->destination == GetPlug(kOutMode)) && clock >= kSettledClock &&
      (flags & UGF_OPEN))
    master->QueueMessage(kRestart);
}

void ug_wave_out::WriteFile(int offset, int n) {
  // The last call writes only the frames still due, for example 100 of a 256-sample block.
  int k = static_cast<int>(std::min<std::int64_t>(n, framesLeft_));
  const std::size_t sampleBytes = formats::wavBytesPerSample(options_.format);
  const std::size_t frameBytes = static_cast<std::size_t>(channels_) * sampleBytes;
  // Converted on this thread (nothing allocated), written on the writer's.
  int done = 0;
  while (done < k) {
    // Frames are processed at most one interleave buffer at a time.
    const int m = std::min(k - done, static_cast<int>(interleaved_.size()) / channels_);
    float* x = interleaved_.data();
    if (channels_ == 2) {
      for (int i = 0; i < m; ++i) {
        x[2 * i] = left[offset + done + i];
        x[2 * i + 1] = right[offset + done + i];
      }
    } else {
      std::copy(left + offset + done, left + offset + done + m, x);
    }
    int put = 0;
    while (put < m) {
      BlockWriter::Block* b = writer_.Current();
      if (!b) {
        // When no block is free, the rest of this chunk is counted as dropped bytes, reported at
        // close, instead of waiting for the disk.
        writer_.Drop(static_cast<std::size_t>(m - put) * frameBytes);
        break;
      }
      const int room = static_cast<int>((b->bytes.size() - b->used) / frameBytes);
      const int take = std::min(room, m - put);
      formats::encodeWavSamples(x + static_cast<std::size_t>(put * channels_),
                                static_cast<std::size_t>(take * channels_), options_, b->bytes.data() + b->used);
      b->used += static_cast<std::size_t>(take) * frameBytes;
      put += take;
      // A block goes to the writer as soon as it cannot hold another whole frame.
      if (b->used + frameBytes > b->bytes.size()) writer_.Submit();
    }
    done += m;
  }
  framesLeft_ -= k;
  framesRecorded_ += static_cast<std::uint64_t>(k);
  if (framesLeft_ == 0) Done();
}

void ug_wave_out::CountOnly(int, int n) {
  const std::int64_t k = std::min<std::int64_t>(n, framesLeft_);
  framesLeft_ -= k;
  framesRecorded_ += static_cast<std::uint64_t>(k);
  if (framesLeft_ == 0) Done();
}

void ug_wave_out::Done() {
  // The partly filled last block is handed over too.
  writer_.Submit();
  master->Block();
  SetProcessFunction(&ug_base::SleepIfIdle);
}

void ug_wave_out::Close() {
  if (recording_) {
    recording_ = false;
    const std::string error = writer_.Finish();
    const std::uint64_t dropped = writer_.DroppedBytes();
    const formats::Status closed = file_.finish();
    // A write error or dropped bytes take precedence over a header error in the message.
    if (!error.empty() || dropped)
      master->QueueMessage("Error writing file" + (error.empty() ? std::string(" (the disk fell behind: ") +
                                                                       std::to_string(dropped) + " bytes lost)"
                                                                 : " (" + error + ")"));
    else if (!closed)
      master->QueueMessage("Error writing file header (" + closed.error() + ")");
  }
  // started_ is set only in these two modes, so statistics are shown only for them.
  if (reportStats && (openMode_ == kModeFile || openMode_ == kModeNoAudio)) {
    const double sound = static_cast<double>(framesRecorded_) / SampleRate();
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    char text[160];
    std::snprintf(text, sizeof text, "%.1f seconds of sound rendered in %.2f s.  Efficiency = %.2f%%\n", sound, spent,
                  spent > 0 ? sound / spent * 100.0 : 0.0);
    master->QueueMessage(text);
  }
  ug_base::Close();
}

// ---------------------------------------------------------------------------------------------
// Sound-card modules

void ug_soundcard_in::ListInterface(InterfaceList& l) {
  // Each sound-card module only declares its plugs.
  for (int k = 0; k < kChannels; ++k) l.add(&outs[k], DR_OUT, DT_AUDIO, kChannelNames[k], "", "", 0, "");
}

void ug_soundcard_out::ListInterface(InterfaceList& l) {
  for (int k = 0; k < kChannels; ++k) l.add(&ins[k], DR_IN, DT_AUDIO, kChannelNames[k], "0", "", 0, "");
}

// Registers the four module types with the runtime catalog.
PX_REGISTER_RUNTIME(ug_wave_in)
PX_REGISTER_RUNTIME(ug_wave_out)
PX_REGISTER_RUNTIME(ug_soundcard_in)
PX_REGISTER_RUNTIME(ug_soundcard_out)

}  // namespace px
