// px render: an offline host. The plug-in is loaded with dlopen and driven through its VST 2 interface; MIDI
// file events arrive at their exact sample positions (tempo map included), --in audio feeds the inputs,
// --automate sets host parameters at their exact samples (blocks are cut there), --bank and --preset load
// state files before the first block and --save-bank saves the state after the last, and every sample of the
// requested length is rendered once, whatever the block size.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "formats/midi_file.h"
#include "formats/wav.h"
#include "tools/px/cli.h"
#include "tools/px/host_parameters.h"
#include "tools/px/host_state.h"
#include "tools/px/plugin_source.h"
#include "tools/px/text_common.h"

namespace px::tool {

namespace {

using Clock = std::chrono::steady_clock;

struct TimedMidi {
  std::int64_t sample;
  std::uint8_t status, d1, d2;
};

// A progress bar on standard error, redrawn at most ten times a second.
class Progress {
 public:
  Progress(bool on, std::int64_t total, double rate) : on_(on), total_(total), rate_(rate) {}
  void update(std::int64_t done, bool force = false) {
    if (!on_) return;
    const auto now = Clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double f = total_ ? static_cast<double>(done) / static_cast<double>(total_) : 1.0;
    const int width = 30;
    const int fill = static_cast<int>(f * width);
    std::fprintf(stderr, "\r[%s%s] %3d%%  %.1f s of %.1f s", std::string(static_cast<std::size_t>(fill), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - fill), '-').c_str(), static_cast<int>(f * 100),
                 static_cast<double>(done) / rate_, static_cast<double>(total_) / rate_);
    std::fflush(stderr);
    shown_ = true;
  }
  // Clears the bar so that other text (the plug-in's messages) starts on a clean line.
  void clear() {
    if (!on_ || !shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }
  void finish(std::int64_t done) {
    if (!on_) return;
    update(done, true);
    std::fprintf(stderr, "\n");
  }

 private:
  bool on_;
  std::int64_t total_;
  double rate_;
  Clock::time_point last_{};
  bool shown_ = false;
};

// Host time: position, tempo and quarter notes from the MIDI file's tempo map (120 bpm without one).
void setTime(vst2::VstTimeInfo& t, const formats::MidiFile* midi, std::int64_t pos, double rate, bool first) {
  const double seconds = static_cast<double>(pos) / rate;
  double tempo = 120, ppq = seconds * 2;
  if (midi && !midi->division.smpte && !midi->tempoMap.empty() && midi->division.ticksPerQuarter) {
    const formats::MidiTempoChange* cur = &midi->tempoMap.front();
    for (const auto& c : midi->tempoMap)
      if (c.seconds <= seconds) cur = &c;
    tempo = 60e6 / cur->microsPerQuarter;
    ppq = static_cast<double>(cur->tick) / midi->division.ticksPerQuarter + (seconds - cur->seconds) * tempo / 60.0;
  }
  t.samplePos = static_cast<double>(pos);
  t.sampleRate = rate;
  t.tempo = tempo;
  t.ppqPos = ppq;
  t.timeSigNumerator = 4;
  t.timeSigDenominator = 4;
  if (midi && !midi->timeSignatures.empty()) {
    t.timeSigNumerator = midi->timeSignatures.front().numerator;
    t.timeSigDenominator = 1 << midi->timeSignatures.front().denominatorPower;
  }
  t.barStartPos = std::floor(ppq / (t.timeSigNumerator * 4.0 / t.timeSigDenominator)) *
                  (t.timeSigNumerator * 4.0 / t.timeSigDenominator);
  t.flags = vst2::kVstTransportPlaying | vst2::kVstTempoValid | vst2::kVstPpqPosValid | vst2::kVstTimeSigValid |
            vst2::kVstBarsValid | (first ? vst2::kVstTransportChanged : 0);
}

}  // namespace

int RunRender(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs("render", args,
                                 {{"--midi", "FILE.mid"},
                                  {"--in", "FILE.wav"},
                                  {"-o", "OUT.wav", false, "--output"},
                                  {"--rate", "HZ"},
                                  {"--block", "N"},
                                  {"--seconds", "S"},
                                  {"--tail", "S"},
                                  {"--program", "P"},
                                  {"--set", "NAME=VALUE", true},
                                  {"--bank", "FILE.fxb"},
                                  {"--preset", "FILE.fxp"},
                                  {"--save-bank", "FILE.fxb"},
                                  {"--automate", "NAME=TIME:VALUE,...", true},
                                  {"--format", "f32|s16|s24"}});
  if (a.positional.size() != 1) throw UsageError("expected one plug-in or patch to render");
  if (!a.has("-o")) throw UsageError("-o OUT.wav is missing");
  const std::string fmt = a.value("--format").value_or("f32");
  formats::WavWriteFormat format;
  if (fmt == "f32")
    format = formats::WavWriteFormat::Float32;
  else if (fmt == "s16")
    format = formats::WavWriteFormat::Pcm16;
  else if (fmt == "s24")
    format = formats::WavWriteFormat::Pcm24;
  else
    throw UsageError("--format is f32, s16 or s24, found \"" + fmt + "\"");
  const auto rateOpt = a.number("--rate", 1000, 768000);
  const int block = static_cast<int>(a.integer("--block", 1, 1 << 16).value_or(512));
  const auto secondsOpt = a.number("--seconds", 0, 86400);
  const double tail = a.number("--tail", 0, 3600).value_or(1.0);
  const auto program = a.integer("--program", 1, 1 << 20);
  for (const std::string& s : a.values("--set"))
    if (s.find('=') == std::string::npos || s[0] == '=')
      throw UsageError("--set takes NAME=VALUE, found \"" + s + "\"");

  std::optional<formats::MidiFile> midi;
  if (auto m = a.value("--midi")) {
    auto r = formats::readMidiFile(*m);
    if (!r) throw ToolError("cannot read the MIDI file " + *m + ": " + r.error());
    midi = std::move(r.value());
  }
  std::optional<formats::WavAudio> input;
  if (auto w = a.value("--in")) {
    auto r = formats::readWavFile(*w);
    if (!r) throw ToolError("cannot read the input " + *w + ": " + r.error());
    input = std::move(r.value());
  }
  double rate = rateOpt.value_or(input ? input->info.sampleRate : 44100.0);
  if (input && std::fabs(rate - input->info.sampleRate) > 1e-9)
    throw ToolError("the input is " + std::to_string(input->info.sampleRate) + " Hz but the render rate is " +
                    NumberText(rate) + " Hz (px does not resample: give --rate " +
                    std::to_string(input->info.sampleRate) + ")");

  std::int64_t total = 0;
  if (secondsOpt) {
    total = std::llround(*secondsOpt * rate);
  } else {
    if (!midi && !input) throw UsageError("nothing sets the length: give --seconds (or --midi or --in)");
    if (midi) total = midi->sampleAtTick(midi->endTick, rate) + std::llround(tail * rate);
    if (input) total = std::max<std::int64_t>(total, static_cast<std::int64_t>(input->info.frameCount));
  }

  std::vector<TimedMidi> events;
  std::size_t skipped = 0;
  if (midi) {
    for (const auto& e : midi->events) {
      if (e.kind == formats::MidiEventKind::SysEx) ++skipped;
      if (e.kind != formats::MidiEventKind::Channel) continue;
      events.push_back({midi->sampleOf(e, rate), e.status, e.data1, e.data2});
    }
    std::stable_sort(events.begin(), events.end(), [](const auto& x, const auto& y) { return x.sample < y.sample; });
  }
  if (skipped) std::fprintf(stderr, "px render: %zu system-exclusive messages skipped\n", skipped);

  RegistryScope registry;
  PluginSource src = OpenPluginSource(a.positional[0]);
  const std::unique_ptr<vst2::Host> host = LoadPlugin(src.libraryPath);
  vst2::Host& vst = *host;
  vst2::AEffect& e = *vst.effect();
  if (e.numOutputs <= 0) throw ToolError("the plug-in has no audio outputs: nothing to render");
  if (program && *program > e.numPrograms)
    throw UsageError("--program " + std::to_string(*program) + ": the plug-in has " + std::to_string(e.numPrograms) +
                     " program(s)");

  vst.start(rate, block);
  // The bank first (it holds every program and the current one), then the program asked for, a preset
  // into it, and single values last.
  if (auto f = a.value("--bank")) LoadBankFile(vst, *f);
  if (program) vst.dispatch(vst2::effSetProgram, 0, *program - 1);
  if (auto f = a.value("--preset")) LoadProgramFile(vst, *f);
  for (const std::string& s : a.values("--set")) SetParameterByName(e, s);
  std::vector<AutomationPoint> automation;
  for (const std::string& s : a.values("--automate")) {
    std::vector<AutomationPoint> more = ParseAutomation(e, s, rate);
    automation.insert(automation.end(), more.begin(), more.end());
  }
  std::stable_sort(automation.begin(), automation.end(), [](const auto& x, const auto& y) { return x.sample < y.sample; });
  vst.idle();

  // The file is made only once everything is set up, so that a refused render leaves none.
  formats::WavStreamWriter out;
  const auto channels = static_cast<std::uint16_t>(e.numOutputs);
  if (auto st = out.open(*a.value("-o"), channels, static_cast<std::uint32_t>(std::lround(rate)), format); !st)
    throw ToolError(st.error());

  const auto nin = static_cast<std::size_t>(std::max(0, e.numInputs));
  const auto nout = static_cast<std::size_t>(e.numOutputs);
  std::vector<std::vector<float>> inBuf(nin, std::vector<float>(static_cast<std::size_t>(block)));
  std::vector<std::vector<float>> outBuf(nout, std::vector<float>(static_cast<std::size_t>(block)));
  std::vector<float*> ip(nin), op(nout);
  for (std::size_t c = 0; c < nin; ++c) ip[c] = inBuf[c].data();
  for (std::size_t c = 0; c < nout; ++c) op[c] = outBuf[c].data();

  Progress bar(isatty(2) && total > static_cast<std::int64_t>(rate), total, rate);
  const auto started = Clock::now();
  auto lastIdle = started;
  std::size_t next = 0;
  std::size_t nextPoint = 0;
  std::int64_t pos = 0;
  while (pos < total) {
    // Host values take effect at a block's first sample: a block ends where the next value is due.
    while (nextPoint < automation.size() && automation[nextPoint].sample <= pos) {
      const AutomationPoint& p = automation[nextPoint++];
      e.setParameter(&e, p.parameter, p.value);
    }
    std::int64_t until = std::min<std::int64_t>(block, total - pos);
    if (nextPoint < automation.size()) until = std::min(until, automation[nextPoint].sample - pos);
    const int n = static_cast<int>(until);
    for (std::size_t c = 0; c < nin; ++c) {
      std::fill(inBuf[c].begin(), inBuf[c].end(), 0.f);
      if (!input || input->channels.empty()) continue;
      const auto& src = input->channels[std::min(c, input->channels.size() - 1)];
      for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(pos + i);
        if (k < src.size()) inBuf[c][static_cast<std::size_t>(i)] = src[k];
      }
    }
    while (next < events.size() && events[next].sample < pos + n) {
      const TimedMidi& m = events[next++];
      vst.sendMidi(static_cast<int>(std::max<std::int64_t>(0, m.sample - pos)), m.status, m.d1, m.d2);
    }
    setTime(vst.time, midi ? &*midi : nullptr, pos, rate, pos == 0);
    for (auto& b : outBuf) std::fill(b.begin(), b.end(), 0.f);
    vst.process(ip.data(), op.data(), n);
    // An offline render passes on nothing the effect sends back.
    vst.midiOut.clear();
    vst.automated.clear();
    if (auto st = out.writePlanar(op.data(), static_cast<std::size_t>(n)); !st) throw ToolError(st.error());
    pos += n;
    const auto now = Clock::now();
    if (now - lastIdle > std::chrono::milliseconds(50)) {
      lastIdle = now;
      bar.clear();
      std::fflush(stderr);
      vst.idle();
    }
    bar.update(pos);
  }
  bar.clear();
  vst.idle();
  bar.finish(pos);
  if (auto f = a.value("--save-bank")) SaveBankFile(vst, *f);
  vst.stop();
  vst.idle();
  if (auto st = out.finish(); !st) throw ToolError(st.error());
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  const double audio = static_cast<double>(total) / rate;
  std::printf("rendered %.3f s (%lld frames, %zu channel%s, %s Hz) in %.3f s: %.1fx realtime -> %s\n", audio,
              static_cast<long long>(total), nout, nout == 1 ? "" : "s", NumberText(rate).c_str(), wall,
              wall > 0 ? audio / wall : 0.0, a.value("-o")->c_str());
  return 0;
}

}  // namespace px::tool
