/*
 * Moves audio and MIDI between the host and the module graph, and between modules. The VST input
 * and output modules hold one host channel pointer per audio plug, advance each pointer as
 * sub-blocks are processed, and register with the master's host while open. The float adder splits
 * its inputs into running buffers plus one summed constant, and it picks its process function
 * again on every input state change. The MIDI modules move time-stamped messages into output
 * buffers and wake their consumers only when something moved.
 */
#include "engine/midi_paths.h"

#include <cstring>

#include "engine/audio_master.h"
#include "engine/dsp_constants.h"

namespace px {

// ---------------------------------------------------------------------------------------------
// VST Input

ug_vst_in::~ug_vst_in() {
  // Only an open module is registered, so only then is the host's registration cleared.
  if (master && master->host && (flags & UGF_OPEN)) master->host->RegisterVstIn(nullptr);
}

void ug_vst_in::ListInterface(InterfaceList& l) {
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, "");
  l.add(nullptr, DR_OUT, DT_AUDIO, "Audio", "0", "", IO_AUTODUPLICATE, "");
}

void ug_vst_in::Open() {
  ug_base::Open();
  if (master->host) master->host->RegisterVstIn(this);
  // Plug 0 is the MIDI plug, so each later audio plug gets one slot: three plugs give two host
  // pointers.
  host.assign(plugs.size() > 0 ? plugs.size() - 1 : 0, nullptr);
  for (std::size_t k = 1; k < plugs.size(); ++k)
    if (plugs[k]->dataType == DT_AUDIO) plugs[k]->TransmitState(clock, ST_RUN);
  SetProcessFunction(&ug_vst_in::Copier);
}

void ug_vst_in::Close() {
  if (master->host) master->host->RegisterVstIn(nullptr);
  ug_base::Close();
}

void ug_vst_in::SetHostInputs(float* const* pointers) {
  for (std::size_t k = 0; k < host.size(); ++k) host[k] = pointers ? pointers[k] : nullptr;
}

void ug_vst_in::Copier(int offset, int n) {
  for (std::size_t k = 1; k < plugs.size(); ++k) {
    float* dst = plugs[k]->GetSamples() + offset;
    // This is a reference into host, so advancing it moves the slot itself. A block split into two
    // calls of 32 samples reads the host buffer at 0 and then at 32.
    const float*& src = host[k - 1];
    if (src) {
      std::memcpy(dst, src, sizeof(float) * static_cast<std::size_t>(n));
      src += n;
    } else {
      std::memset(dst, 0, sizeof(float) * static_cast<std::size_t>(n));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// VST Output

ug_vst_out::ug_vst_out() { flags |= UGF_MONOPHONIC_ONLY; }

ug_vst_out::~ug_vst_out() {
  if (master && master->host && (flags & UGF_OPEN)) master->host->RegisterVstOut(nullptr);
}

void ug_vst_out::ListInterface(InterfaceList& l) {
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "", "", 0, "");
  l.add(nullptr, DR_IN, DT_AUDIO, "Audio", "0", "", IO_NO_POLYPHONY | IO_NO_PLUG | IO_AUTODUPLICATE, "");
}

void ug_vst_out::Open() {
  ug_base::Open();
  if (master->host) master->host->RegisterVstOut(this);
  host.assign(plugs.size() > 0 ? plugs.size() - 1 : 0, nullptr);
  SetProcessFunction(&ug_vst_out::Chooser);
}

void ug_vst_out::Close() {
  if (master->host) master->host->RegisterVstOut(nullptr);
  ug_base::Close();
}

void ug_vst_out::SetHostOutputs(float* const* pointers) {
  for (std::size_t k = 0; k < host.size(); ++k) host[k] = pointers ? pointers[k] : nullptr;
}

void ug_vst_out::Chooser(int offset, int n) {
  // Without a host the output overwrites. The chosen function replaces Chooser, so this test runs
  // only once, and the chosen function then processes this first sub-block.
  const bool replacing = master->host ? master->host->Replacing() : true;
  if (replacing)
    SetProcessFunction(&ug_vst_out::Overwrite);
  else
    SetProcessFunction(&ug_vst_out::Accumulate);
  (this->*processFunction)(offset, n);
}

namespace {
// What the host gets of a sample: a NaN or an infinity (a module blown up by what it was fed) is
// silence, never handed on to a host that may not survive it.
inline float HostSample(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  // All exponent bits set marks a NaN or an infinity; memcpy reads the bits without type punning.
  return (bits & kFloatExponentMask) == kFloatExponentMask ? 0.f : v;
}
}  // namespace

void ug_vst_out::Overwrite(int offset, int n) {
  for (std::size_t k = 1; k < plugs.size(); ++k) {
    float*& dst = host[k - 1];
    // A channel without a host pointer is skipped; each written pointer advances by n, as in
    // Copier.
    if (!dst) continue;
    const float* src = plugs[k]->GetSamples() + offset;
    for (int i = 0; i < n; ++i) dst[i] = HostSample(src[i]);
    dst += n;
  }
}

void ug_vst_out::Accumulate(int offset, int n) {
  for (std::size_t k = 1; k < plugs.size(); ++k) {
    float*& dst = host[k - 1];
    if (!dst) continue;
    const float* src = plugs[k]->GetSamples() + offset;
    for (int i = 0; i < n; ++i) dst[i] += HostSample(src[i]);
    dst += n;
  }
}

// ---------------------------------------------------------------------------------------------
// Float Adder

void ug_adder::ListInterface(InterfaceList& l) {
  l.add(&out, DR_OUT, DT_AUDIO, "Out", "0", "", 0, "");
  l.add(&in, DR_IN, DT_AUDIO, "In", "0", "", IO_MULTI_INPUT | IO_NO_POLYPHONY, "");
}

void ug_adder::Open() {
  // Reserved before the first Recompute, which pushes at most one pointer per input entry.
  running.reserve(in.entries.size() + 1);
  ug_base::Open();
  Recompute(clock);
}

void ug_adder::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  if (auto* e = in.find(c->source)) {
    e->state = state;
    // A stopping input keeps the sample at the current block position as its constant; one without
    // a buffer counts as 0.
    if (state < ST_RUN) e->constant = e->samples ? e->samples[BlockPos()] : 0.f;
  }
  Recompute(time);
}

// Example: input A running, B static at 0.5 and C static at 0.25 give running {A} and constant
// 0.75, so ProcessRun outputs A + 0.75.
void ug_adder::Recompute(std::uint32_t time) {
  running.clear();
  constant = 0.f;
  for (auto& e : in.entries) {
    if (e.state == ST_RUN)
      running.push_back(e.samples);
    else
      constant += e.constant;
  }
  if (running.empty()) {
    ResetStaticCount();
    SetProcessFunction(&ug_adder::ProcessStatic);
    GetPlug(0)->TransmitState(time, ST_ONE_OFF);
  } else {
    SetProcessFunction(&ug_adder::ProcessRun);
    GetPlug(0)->TransmitState(time, ST_RUN);
  }
}

void ug_adder::ProcessStatic(int offset, int n) {
  float* o = out + offset;
  for (int i = 0; i < n; ++i) o[i] = constant;
  CountSettled(n);
}

void ug_adder::ProcessRun(int offset, int n) {
  float* o = out + offset;
  const std::size_t count = running.size();
  const float* first = running[0] + offset;
  // running is non-empty here, because Recompute picks this function only then. A zero constant
  // lets the first input be copied instead of added.
  if (constant != 0.f) {
    for (int i = 0; i < n; ++i) o[i] = first[i] + constant;
  } else {
    std::memcpy(o, first, sizeof(float) * static_cast<std::size_t>(n));
  }
  for (std::size_t k = 1; k < count; ++k) {
    const float* s = running[k] + offset;
    for (int i = 0; i < n; ++i) o[i] += s[i];
  }
}

// ---------------------------------------------------------------------------------------------
// MIDI Adder2

void ug_adder_midi::ListInterface(InterfaceList& l) {
  l.add(&out, DR_OUT, DT_MIDI, "Out", "", "", 0, "");
  l.add(&in, DR_IN, DT_MIDI, "In", "", "", IO_MULTI_INPUT, "");
}

void ug_adder_midi::RunBlock(int n) {
  bool moved = false;
  for (;;) {
    midi_input* best = nullptr;
    // Each pass takes the earliest head message across the inputs. Scanning backwards with a
    // strict less-than means that on equal times the later entry goes first.
    for (auto it = in.entries.rbegin(); it != in.entries.rend(); ++it) {
      if (it->reader.empty()) continue;
      if (!best || it->reader.peek().time < best->peek().time) best = &it->reader;
    }
    if (!best) break;
    const MidiMessage m = best->peek();
    best->pop();
    out.push(m.time, m.word);
    moved = true;
  }
  if (moved)
    WakeConsumers(GetPlug(0));
  else
    SetProcessFunction(&ug_base::SleepIfIdle);
  ug_base::RunBlock(n);
}

// ---------------------------------------------------------------------------------------------
// MIDI device base

void ug_midi_device::ListInterface(InterfaceList& l) {
  l.add(&channel, DR_IN, DT_ENUM, "Channel", "0", "All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
        IO_AUTO_SET | IO_UNREAD, "MIDI Channel");
  l.add(&midiIn, DR_IN, DT_MIDI, "MIDI In", "0", "", 0, "");
}

void ug_midi_device::RunBlock(int n) {
  QueueMidiEvents(midiIn, channel, 0);
  ug_base::RunBlock(n);
}

void ug_midi_device::HandleEvent(ug_event* e) {
  if (e->type == UET_MIDI)
    OnMidiData(e->time, e->value1);
  else
    ug_base::HandleEvent(e);
}

// ---------------------------------------------------------------------------------------------
// MIDI In / MIDI Out modules

void ug_midi_in::ListInterface(InterfaceList& l) { l.add(&out, DR_OUT, DT_MIDI, "MIDI Data", "", "", 0, ""); }

void ug_midi_in::Open() {
  ug_base::Open();
  SetProcessFunction(&ug_base::SleepIfIdle);
}

void ug_midi_in::RunBlock(int n) {
  // Times are compared as signed differences so that they hold across clock wrap. Clock 4294967290
  // with n 64 gives end 58, and a message at 10 gives -48, so it falls inside the block.
  const std::uint32_t end = clock + static_cast<std::uint32_t>(n);
  bool moved = false;
  std::size_t used = 0;
  for (const MidiMessage& m : deviceQueue) {
    // The queue is read in order up to the first message at or after the block end; later messages
    // wait for a later block.
    if (static_cast<std::int32_t>(m.time - end) >= 0) break;
    ++used;
    // The message is counted as used before this check, so active sensing is removed from the
    // queue without being sent on.
    if (midiStatus(m.word) == 0xFE) continue;  // active sensing
    // A message timed before this block is delivered at its first sample.
    const std::uint32_t t = static_cast<std::int32_t>(m.time - clock) < 0 ? clock : m.time;
    out.push(t, m.word);
    moved = true;
  }
  if (used) deviceQueue.erase(deviceQueue.begin(), deviceQueue.begin() + static_cast<std::ptrdiff_t>(used));
  if (moved) WakeConsumers(GetPlug(0));
  ug_base::RunBlock(n);
}

void ug_midi_out::ListInterface(InterfaceList& l) { l.add(&in, DR_IN, DT_MIDI, "MIDI In", "", "", 0, ""); }

void ug_midi_out::Open() {
  ug_base::Open();
  SetProcessFunction(&ug_base::SleepIfIdle);
}

void ug_midi_out::RunBlock(int n) {
  while (!in.empty()) in.pop();
  ug_base::RunBlock(n);
}

}  // namespace px
