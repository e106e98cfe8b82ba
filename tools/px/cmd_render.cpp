// px render: an offline host. The plug-in is loaded with dlopen and driven through its VST 2 interface; MIDI
// file events arrive at their exact sample positions (tempo map included), --in audio feeds the inputs,
// --automate sets host parameters at their exact samples (blocks are cut there), --bank and --preset load
// state files before the first block and --save-bank saves the state after the last, and every sample of the
// requested length is rendered once, whatever the block size. The summary tells the level of what was
// written; --tail auto renders until the output has been quiet for a while, and --plot draws the result.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "formats/midi_file.h"
#include "formats/wav.h"
#include "tools/px/cli.h"
#include "tools/px/host_parameters.h"
#include "tools/px/host_state.h"
#include "tools/px/output_files.h"
#include "tools/px/plugin_source.h"
#include "tools/px/render_level.h"
#include "tools/px/sound_plot.h"
#include "tools/px/text_common.h"

namespace px::tool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDefaultTailSeconds = 1.0;
// --tail auto: how long the output must stay quiet, and how long px waits for that at most.
constexpr double kAutoTailQuietSeconds = 0.5;
constexpr double kAutoTailLimitSeconds = 60.0;
// A fixed tail that ends while the last stretch is louder than this cut a sound off: px says so.
constexpr double kCutOffCheckSeconds = 0.05;

struct TimedMidi {
  std::int64_t sample;
  std::uint8_t status, d1, d2;
};

// A progress bar on standard error, redrawn at most ten times a second. With an open end (--tail auto) the
// total is the least length, and the bar stays full past it.
class Progress {
 public:
  Progress(bool on, std::int64_t total, double rate, bool openEnd = false)
      : on_(on), total_(total), rate_(rate), openEnd_(openEnd) {}
  void update(std::int64_t done, bool force = false) {
    if (!on_) return;
    const auto now = Clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double f = total_ ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total_)) : 1.0;
    const int width = 30;
    const int fill = static_cast<int>(f * width);
    std::fprintf(stderr, "\r[%s%s] %3d%%  %.1f s of %s%.1f s", std::string(static_cast<std::size_t>(fill), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - fill), '-').c_str(), static_cast<int>(f * 100),
                 static_cast<double>(done) / rate_, openEnd_ ? "at least " : "", static_cast<double>(total_) / rate_);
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
  bool openEnd_;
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

// What one render is asked to do, read from the command line and the files it names.
struct RenderJob {
  std::string plugin, output;
  formats::WavWriteFormat format = formats::WavWriteFormat::Float32;
  double rate = 44100;
  int block = 512;
  std::optional<double> askedRate, askedSeconds;
  double tail = kDefaultTailSeconds;  // seconds after the end of the MIDI file or the input
  bool autoTail = false;              // until the output is quiet (tail is then the limit)
  std::int64_t contentEnd = 0;        // frames of the MIDI file or the input, whichever is longer
  std::int64_t total = 0;             // frames to render (the most, with autoTail)
  std::optional<std::string> plot;
  std::optional<long long> program;
  std::vector<std::string> sets, automations;
  std::optional<std::string> bank, preset, saveBank;
  std::optional<std::string> midiFile, inputFile;
  std::optional<std::string> dataFolder;  // where the patch's files are (its data folder)
  std::optional<formats::MidiFile> midi;
  std::optional<formats::WavAudio> input;
  std::vector<TimedMidi> events;  // channel messages of the MIDI file, by sample
};

// The options, checked before any file is read.
RenderJob readOptions(const std::vector<std::string>& args) {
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
                                  {"--format", "f32|s16|s24"},
                                  {"--plot", "FILE.png"},
                                  {"--data", "DIR"}});
  if (a.positional.size() != 1) throw UsageError("expected one plug-in or patch to render");
  if (!a.has("-o")) throw UsageError("-o OUT.wav is missing");
  RenderJob job;
  job.plugin = a.positional[0];
  job.output = *a.value("-o");
  const std::string fmt = a.value("--format").value_or("f32");
  if (fmt == "f32")
    job.format = formats::WavWriteFormat::Float32;
  else if (fmt == "s16")
    job.format = formats::WavWriteFormat::Pcm16;
  else if (fmt == "s24")
    job.format = formats::WavWriteFormat::Pcm24;
  else
    throw UsageError("--format is f32, s16 or s24, found \"" + fmt + "\"");
  job.askedRate = a.number("--rate", 1000, 768000);
  job.block = static_cast<int>(a.integer("--block", 1, 1 << 16).value_or(512));
  job.askedSeconds = a.number("--seconds", 0, 86400);
  if (const auto tail = a.value("--tail"); tail == "auto") {
    job.autoTail = true;
    job.tail = kAutoTailLimitSeconds;
  } else if (tail) {
    const auto s = ParseDouble(*tail);
    if (!s || !(*s >= 0 && *s <= 3600))
      throw UsageError("--tail takes seconds (0 to 3600) or auto, found \"" + *tail + "\"");
    job.tail = *s;
  }
  if (job.autoTail && a.has("--seconds")) throw UsageError("--tail auto and --seconds exclude each other");
  job.program = a.integer("--program", 1, 1 << 20);
  for (const std::string& s : a.values("--set"))
    if (s.find('=') == std::string::npos || s[0] == '=')
      throw UsageError("--set takes NAME=VALUE, found \"" + s + "\"");
  job.sets = a.values("--set");
  job.automations = a.values("--automate");
  job.bank = a.value("--bank");
  job.preset = a.value("--preset");
  job.saveBank = a.value("--save-bank");
  job.midiFile = a.value("--midi");
  job.inputFile = a.value("--in");
  job.plot = a.value("--plot");
  std::vector<std::string> inputs = {job.plugin};
  for (const auto& f : {job.midiFile, job.inputFile, job.bank, job.preset})
    if (f) inputs.push_back(*f);
  CheckOutputFile("-o", job.output, ".wav", inputs);
  if (job.plot) CheckOutputFile("--plot", *job.plot, ".png", inputs);
  if (job.saveBank) CheckOutputFile("--save-bank", *job.saveBank, ".fxb", inputs);
  job.dataFolder = a.value("--data");
  return job;
}

// --data DIR: the plug-in's data folder (a folder beside it, named like it) becomes DIR. The plug-in is
// played from a temporary folder (a patch is exported there anyway; a plug-in file is linked there with
// its patch file), where its data folder is a link to DIR.
void PointDataFolder(PluginSource& src, const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw ToolError("--data: no such folder: " + dir);
  if (!src.temp) {
    src.temp = std::make_unique<TempFolder>();
    const fs::path lib = fs::absolute(src.libraryPath);
    const fs::path dat = fs::path(lib).replace_extension(".dat");
    const fs::path linked = fs::path(src.temp->path()) / lib.filename();
    fs::create_symlink(lib, linked, ec);
    if (!ec && fs::exists(dat)) fs::create_symlink(dat, fs::path(linked).replace_extension(".dat"), ec);
    if (ec) throw ToolError("--data: cannot link the plug-in into " + src.temp->path() + ": " + ec.message());
    src.libraryPath = linked.string();
  }
  const fs::path data = fs::path(src.libraryPath).replace_extension("");
  fs::remove_all(data, ec);
  fs::create_directory_symlink(fs::absolute(dir), data, ec);
  if (ec) throw ToolError("--data: cannot point " + data.string() + " at " + dir + ": " + ec.message());
}

void readInputFiles(RenderJob& job) {
  if (const auto& m = job.midiFile) {
    auto r = formats::readMidiFile(*m);
    if (!r) throw ToolError("cannot read the MIDI file " + *m + ": " + r.error());
    job.midi = std::move(r.value());
  }
  if (const auto& w = job.inputFile) {
    auto r = formats::readWavFile(*w);
    if (!r) throw ToolError("cannot read the input " + *w + ": " + r.error());
    job.input = std::move(r.value());
  }
}

// The rate (an input's own unless given) and the length: --seconds, else the end of the MIDI file or of the
// input, whichever comes later, and the tail.
void setRateAndLength(RenderJob& job) {
  const auto& input = job.input;
  job.rate = job.askedRate.value_or(input ? input->info.sampleRate : 44100.0);
  const double rate = job.rate;
  if (input && std::fabs(rate - input->info.sampleRate) > 1e-9)
    throw ToolError("the input is " + std::to_string(input->info.sampleRate) + " Hz but the render rate is " +
                    NumberText(rate) + " Hz (px does not resample: give --rate " +
                    std::to_string(input->info.sampleRate) + ")");
  if (job.askedSeconds) {
    job.total = job.contentEnd = std::llround(*job.askedSeconds * rate);
  } else {
    if (!job.midi && !input) throw UsageError("nothing sets the length: give --seconds (or --midi or --in)");
    if (job.midi) job.contentEnd = job.midi->sampleAtTick(job.midi->endTick, rate);
    if (input) job.contentEnd = std::max<std::int64_t>(job.contentEnd, static_cast<std::int64_t>(input->info.frameCount));
    job.total = job.contentEnd + std::llround(job.tail * rate);
  }
}

// The MIDI file's channel messages at their samples (tempo map included); system-exclusive ones are skipped.
void timeMidiEvents(RenderJob& job) {
  std::size_t skipped = 0;
  if (job.midi) {
    for (const auto& e : job.midi->events) {
      if (e.kind == formats::MidiEventKind::SysEx) ++skipped;
      if (e.kind != formats::MidiEventKind::Channel) continue;
      job.events.push_back({job.midi->sampleOf(e, job.rate), e.status, e.data1, e.data2});
    }
    std::stable_sort(job.events.begin(), job.events.end(),
                     [](const auto& x, const auto& y) { return x.sample < y.sample; });
  }
  if (skipped) std::fprintf(stderr, "px render: %zu system-exclusive messages skipped\n", skipped);
}

void checkEffect(const vst2::AEffect& e, const RenderJob& job) {
  if (e.numOutputs <= 0) throw ToolError("the plug-in has no audio outputs: nothing to render");
  if (job.program && *job.program > e.numPrograms)
    throw UsageError("--program " + std::to_string(*job.program) + ": the plug-in has " +
                     std::to_string(e.numPrograms) + " program(s)");
}

// Starts the effect and sets its state: the bank first (it holds every program and the current one), then the
// program asked for, a preset into it, and single values last. Returns the automation, sorted by sample.
std::vector<AutomationPoint> prepareEffect(vst2::Host& vst, const RenderJob& job) {
  // Automation values are found, and values to set checked, through the effect before it runs, so that no
  // engine hears them.
  std::vector<AutomationPoint> automation;
  for (const std::string& s : job.automations) {
    std::vector<AutomationPoint> more = ParseAutomation(vst, s, job.rate);
    automation.insert(automation.end(), more.begin(), more.end());
  }
  for (const std::string& s : job.sets) CheckSetting(vst, s);
  vst.automated.clear();
  vst.start(job.rate, job.block);
  if (job.bank) LoadBankFile(vst, *job.bank);
  if (job.program) vst.dispatch(vst2::effSetProgram, 0, *job.program - 1);
  if (job.preset) LoadProgramFile(vst, *job.preset);
  for (const std::string& s : job.sets) SetParameterByName(vst, s);
  std::stable_sort(automation.begin(), automation.end(), [](const auto& x, const auto& y) { return x.sample < y.sample; });
  vst.idle();
  return automation;
}

// One block's buffers per input and output channel, and the pointer lists the effect takes.
struct BlockBuffers {
  BlockBuffers(std::size_t inputs, std::size_t outputs, int block)
      : in(inputs, std::vector<float>(static_cast<std::size_t>(block))),
        out(outputs, std::vector<float>(static_cast<std::size_t>(block))),
        inPointers(inputs),
        outPointers(outputs) {
    for (std::size_t c = 0; c < inputs; ++c) inPointers[c] = in[c].data();
    for (std::size_t c = 0; c < outputs; ++c) outPointers[c] = out[c].data();
  }
  std::vector<std::vector<float>> in, out;
  std::vector<float*> inPointers, outPointers;
};

// The input's frames [pos, pos + n) into the input channels: its last channel feeds any further ones, and
// silence follows its end.
void fillInputs(BlockBuffers& b, const std::optional<formats::WavAudio>& input, std::int64_t pos, int n) {
  for (std::size_t c = 0; c < b.in.size(); ++c) {
    std::fill(b.in[c].begin(), b.in[c].end(), 0.f);
    if (!input || input->channels.empty()) continue;
    const auto& src = input->channels[std::min(c, input->channels.size() - 1)];
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(pos + i);
      if (k < src.size()) b.in[c][static_cast<std::size_t>(i)] = src[k];
    }
  }
}

// Every sample of the job once, block by block, into the file; with --tail auto up to the first frame after
// the end of the MIDI file or input that follows half a second of quiet. Returns the frames written.
std::int64_t renderBlocks(vst2::Host& vst, const RenderJob& job, const std::vector<AutomationPoint>& automation,
                          formats::WavStreamWriter& out, LevelMeter& level, Clock::time_point started) {
  vst2::AEffect& e = *vst.effect();
  const double rate = job.rate;
  const int block = job.block;
  const std::int64_t total = job.total;
  BlockBuffers buffers(static_cast<std::size_t>(std::max(0, e.numInputs)), static_cast<std::size_t>(e.numOutputs),
                       block);

  const std::int64_t least = job.autoTail ? job.contentEnd + std::llround(kAutoTailQuietSeconds * rate) : total;
  Progress bar(isatty(2) && least > static_cast<std::int64_t>(rate), least, rate, job.autoTail);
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
    fillInputs(buffers, job.input, pos, n);
    while (next < job.events.size() && job.events[next].sample < pos + n) {
      const TimedMidi& m = job.events[next++];
      vst.sendMidi(static_cast<int>(std::max<std::int64_t>(0, m.sample - pos)), m.status, m.d1, m.d2);
    }
    setTime(vst.time, job.midi ? &*job.midi : nullptr, pos, rate, pos == 0);
    for (auto& b : buffers.out) std::fill(b.begin(), b.end(), 0.f);
    vst.process(buffers.inPointers.data(), buffers.outPointers.data(), n);
    // An offline render passes on nothing the effect sends back.
    vst.midiOut.clear();
    vst.automated.clear();
    int keep = n;
    if (job.autoTail)
      keep = level.takeUntilQuiet(buffers.outPointers.data(), n, pos, job.contentEnd,
                                  std::llround(kAutoTailQuietSeconds * rate));
    else
      level.take(buffers.outPointers.data(), n, pos);
    if (auto st = out.writePlanar(buffers.outPointers.data(), static_cast<std::size_t>(keep)); !st)
      throw ToolError(st.error());
    pos += keep;
    if (keep < n) break;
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
  return pos;
}

// Saves the state asked for, stops the effect, closes the file and reports the speed.
// Saves the state asked for, stops the effect, closes the file and reports the speed and the level, with
// warnings for what the numbers alone would hide.
void finishRender(vst2::Host& vst, const RenderJob& job, formats::WavStreamWriter& out, const LevelMeter& level,
                  std::int64_t frames, Clock::time_point started) {
  if (job.saveBank) SaveBankFile(vst, *job.saveBank);
  vst.stop();
  vst.idle();
  if (auto st = out.finish(); !st) throw ToolError(st.error());
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  const double audio = static_cast<double>(frames) / job.rate;
  const auto nout = static_cast<std::size_t>(vst.effect()->numOutputs);
  std::printf("rendered %.3f s (%lld frames, %zu channel%s, %s Hz) in %.3f s: %.1fx realtime -> %s\n", audio,
              static_cast<long long>(frames), nout, nout == 1 ? "" : "s", NumberText(job.rate).c_str(), wall,
              wall > 0 ? audio / wall : 0.0, job.output.c_str());
  std::printf("level: %s\n", level.summary(job.rate).c_str());
  const bool integer = job.format != formats::WavWriteFormat::Float32;
  if (integer && level.clipped() > 0)
    std::fprintf(stderr,
                 "px render: warning: %lld samples were clipped: the format holds values up to full scale "
                 "(10 V), the peak was %s (lower the level, or write f32)\n",
                 static_cast<long long>(level.clipped()), DbfsText(level.peak()).c_str());
  if (level.nonFinite() > 0)
    std::fprintf(stderr, "px render: warning: %lld samples were not finite (NaN or infinity)\n",
                 static_cast<long long>(level.nonFinite()));
  const double afterEnd = static_cast<double>(frames - job.contentEnd) / job.rate;
  if (job.autoTail && frames >= job.total)
    std::fprintf(stderr,
                 "px render: warning: --tail auto: the output was still above %.0f dBFS %.0f s after the end; "
                 "the render stops there\n",
                 kQuietDbfs, afterEnd);
  const bool fixedTail = !job.autoTail && !job.askedSeconds;
  if (fixedTail && level.quietFrames() < std::llround(kCutOffCheckSeconds * job.rate))
    std::fprintf(stderr,
                 "px render: warning: the sound was still playing (%s) when the render ended, %.3g s after the "
                 "end of the %s: give a longer --tail, or --tail auto\n",
                 DbfsText(level.recentPeak()).c_str(), afterEnd, job.midi ? "MIDI file" : "input");
}

}  // namespace

int RunRender(const std::vector<std::string>& args) {
  RenderJob job = readOptions(args);
  readInputFiles(job);
  setRateAndLength(job);
  timeMidiEvents(job);

  RegistryScope registry(job.dataFolder);
  PluginSource src = OpenPluginSource(job.plugin);
  if (job.dataFolder) PointDataFolder(src, *job.dataFolder);
  const std::unique_ptr<vst2::Host> host = LoadPlugin(src.libraryPath, job.plugin);
  checkEffect(*host->effect(), job);
  const std::vector<AutomationPoint> automation = prepareEffect(*host, job);

  // The file is made only once everything is set up, so that a refused render leaves none.
  formats::WavStreamWriter out;
  const auto channels = static_cast<std::uint16_t>(host->effect()->numOutputs);
  if (auto st = out.open(job.output, channels, static_cast<std::uint32_t>(std::lround(job.rate)), job.format); !st)
    throw ToolError(st.error());
  const auto started = Clock::now();
  LevelMeter level(channels, job.format != formats::WavWriteFormat::Float32);
  const std::int64_t frames = renderBlocks(*host, job, automation, out, level, started);
  finishRender(*host, job, out, level, frames, started);
  if (job.plot) PlotWavFile(job.output, *job.plot);
  return 0;
}

}  // namespace px::tool
