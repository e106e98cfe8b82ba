// Many instances in one process, as a host runs them: sixteen instances of three patches (an instrument,
// an effect, a panel of controls with programs) at 44.1, 48 and 96 kHz on four host threads. Each thread
// plays four instances, automating their parameters, changing programs and restoring saved chunks between
// blocks, while it opens, idles and closes the editors of the next thread's instances (one editor call at
// a time, as a host's user-interface thread makes them) and reads their state. Each instance's output
// equals what it plays alone; in the ThreadSanitizer build nothing races. Memory stays flat over
// create/destroy cycles (measured with the C library's count outside the sanitizer builds, whose leak
// checker watches instead).
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/patch_builder.h"
#include "editor_support.h"
#include "plugin/editor_bridge.h"
#include "support/host_patch.h"
#include "ui/platform/offscreen_window.h"

using namespace px;
using namespace pxtest;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr int kInstances = 16;

// Heap bytes in use, the large blocks the C library maps on their own included.
std::size_t BytesInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

constexpr int kThreads = 4;
constexpr double kSeconds = 0.5;

// Eight voices of a saw through a swept filter and an envelope, a "Cutoff" slider and a "Patch Select".
std::vector<std::uint8_t> InstrumentPatch() {
  PatchBuilder b;
  b.settings().uniqueIdText = "MiIn";
  b.settings().pluginFlags = 1;
  b.settings().editorWidth = 200;
  b.settings().editorHeight = 120;
  CContainer* top = b.addContainer("Instrument");
  CContainer* voices = b.addContainer("Voices", top);
  b.set(voices, "Polyphony", "8");
  CUG* keys = b.add("Midi to CV", voices);
  CUG* osc = b.add("Oscillator", voices);
  CUG* filter = b.add("SV Filter", voices);
  CUG* env = b.add("ADSR", voices);
  CUG* amp = b.add("VCA", voices);
  b.set(env, "Release", "2");
  b.connect(keys, "Pitch", osc, "Pitch");
  b.connect(keys, "Gate", env, "Gate");
  b.connect(osc, "Audio Out", filter, "Signal");
  b.connect(filter, "Low Pass", amp, "Signal");
  b.connect(env, "Signal Out", amp, "Volume");
  b.exposeInput(b.plug(keys, "MIDI In"), top);
  b.exposeOutput(b.plug(amp, "Output"), top);
  auto* cutoff = DocCast<Ctl_Slider>(b.add("Slider", top, "Cutoff"));
  for (int k = 0; k < 128; ++k) cutoff->doubleValues[static_cast<std::size_t>(k)] = 3 + (k % 7);
  b.connect(b.plug(cutoff, "Signal Out"), b.exposeInput(b.plug(filter, "Pitch"), voices));
  CUG* ps = b.add("Patch Select", top);
  b.connect(b.spare(top->ioModule()), b.plug(ps, "MIDI In"));
  return b.bytes();
}

// Audio in through a slider-swept filter and an echo.
std::vector<std::uint8_t> EffectPatch() {
  PatchBuilder b;
  b.settings().uniqueIdText = "MiFx";
  b.settings().editorWidth = 160;
  b.settings().editorHeight = 90;
  CContainer* top = b.addContainer("Effect");
  CUG* filter = b.add("SV Filter", top);
  CUG* echo = b.add("Delay", top);
  b.set(echo, "Feedback", "4");
  b.connect(filter, "Low Pass", echo, "Signal In");
  b.exposeInput(b.plug(filter, "Signal"), top);
  b.exposeOutput(b.plug(echo, "Signal Out"), top);
  auto* cutoff = DocCast<Ctl_Slider>(b.add("Slider", top, "Cutoff"));
  b.set(cutoff, "Lo Value", "2");
  b.set(cutoff, "Hi Value", "9");
  b.connect(b.plug(cutoff, "Signal Out"), b.plug(filter, "Pitch"));
  b.add("Patch Select", top);
  return b.bytes();
}

std::vector<std::uint8_t> ControlsPatchOfTests() {
  ControlsPatchSpec layout;
  layout.sliders = {{"Cutoff", 0, 10, 7}, {"Res", 0, 10, 1}, {"Drive", -5, 5, 74}};
  return ControlsPatch(layout);
}

struct InstanceSetup {
  std::vector<std::uint8_t> patch;
  double rate;
  int block;
};

// What an instance plays: its patch, rate and block size follow its number; MIDI, automation, program
// changes and chunk restores at fixed blocks, so that any run of it must give the same samples.
class Script {
 public:
  Script(const InstanceSetup& s, int number) : setup_(s), number_(number) {}

  void Start(VstHost& h) {
    h.midiOut.reserve(1024);
    h.start(setup_.rate, setup_.block);
    e_ = h.effect();
    in_.assign(static_cast<std::size_t>(std::max(0, e_->numInputs)), std::vector<float>(static_cast<std::size_t>(setup_.block)));
    blocks_ = static_cast<int>(setup_.rate * kSeconds) / setup_.block;
    // A host automates what the plug-in says it may.
    for (int p = 0; p < e_->numParams; ++p)
      if (h.dispatch(vst2::effCanBeAutomated, p)) automatable_.push_back(p);
  }
  int Blocks() const { return blocks_; }

  // Block k and the host calls that come before it; appends the output to `out`.
  void Block(VstHost& h, int k, std::vector<float>& out) {
    const int seed = number_ * 7919 + k;
    if (k % 9 == 0) h.sendMidi(seed % setup_.block, 0x90, 48 + seed % 24, 90);
    if (k % 9 == 5) h.sendMidi(0, 0xB0, 123, 0);
    if (!automatable_.empty() && k % 4 == 1)
      e_->setParameter(e_, automatable_[static_cast<std::size_t>(seed) % automatable_.size()],
                       static_cast<float>(seed % 97) / 96.f);
    if (k % 25 == 12) h.dispatch(vst2::effSetProgram, 0, (seed / 3) % 16);
    if (k % 40 == 20) {
      void* data = nullptr;
      const auto size = h.dispatch(vst2::effGetChunk, k % 80 == 20 ? 1 : 0, 0, &data);
      const std::vector<std::uint8_t> chunk(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
      h.dispatch(vst2::effSetChunk, k % 80 == 20 ? 1 : 0, static_cast<vst2::intptr>(chunk.size()),
                 const_cast<std::uint8_t*>(chunk.data()));
    }
    for (std::size_t c = 0; c < in_.size(); ++c)
      for (int i = 0; i < setup_.block; ++i)
        in_[c][static_cast<std::size_t>(i)] = 0.3f * static_cast<float>(((k * setup_.block + i) * (7 + number_)) % 101 - 50) / 50.f;
    const auto channels = h.process(setup_.block, in_);
    h.midiOut.clear();
    for (const auto& ch : channels) out.insert(out.end(), ch.begin(), ch.end());
  }

 private:
  InstanceSetup setup_;
  int number_;
  vst2::AEffect* e_ = nullptr;
  std::vector<std::vector<float>> in_;
  std::vector<int> automatable_;
  int blocks_ = 0;
};

std::vector<InstanceSetup> Setups() {
  const std::vector<std::uint8_t> patches[] = {InstrumentPatch(), EffectPatch(), ControlsPatchOfTests()};
  const double rates[] = {44100, 48000, 96000};
  const int blocks[] = {64, 128, 256, 441, 512, 100};
  std::vector<InstanceSetup> s;
  for (int i = 0; i < kInstances; ++i) s.push_back({patches[i % 3], rates[(i / 3) % 3], blocks[i % 6]});
  return s;
}

TEST(ManyInstances, SixteenOnFourThreadsPlayAsTheyPlayAlone) {
  const std::vector<InstanceSetup> setups = Setups();
  std::vector<std::vector<float>> alone(kInstances);
  for (int i = 0; i < kInstances; ++i) {
    auto h = HostFor(setups[static_cast<std::size_t>(i)].patch);
    ASSERT_TRUE(h->loaded()) << i;
    Script s(setups[static_cast<std::size_t>(i)], i);
    s.Start(*h);
    for (int k = 0; k < s.Blocks(); ++k) s.Block(*h, k, alone[static_cast<std::size_t>(i)]);
  }

  std::vector<std::unique_ptr<VstHost>> hosts;
  std::vector<std::unique_ptr<Script>> scripts;
  for (int i = 0; i < kInstances; ++i) {
    hosts.push_back(HostFor(setups[static_cast<std::size_t>(i)].patch));
    ASSERT_TRUE(hosts.back()->loaded()) << i;
    scripts.push_back(std::make_unique<Script>(setups[static_cast<std::size_t>(i)], i));
    scripts.back()->Start(*hosts.back());
  }
  std::vector<std::vector<float>> together(kInstances);
  std::atomic<int> editorsOpened{0};
  // A host calls the editors from its one user-interface thread, whichever thread asks: the skins and
  // fonts they share are the user interface's.
  std::mutex userInterface;
  auto thread = [&](int t) {
    char text[256];
    std::vector<std::unique_ptr<platform::OffscreenWindow>> windows(kInstances);
    for (int k = 0;; ++k) {
      bool more = false;
      for (int i = t; i < kInstances; i += kThreads) {
        if (k >= scripts[static_cast<std::size_t>(i)]->Blocks()) continue;
        more = true;
        scripts[static_cast<std::size_t>(i)]->Block(*hosts[static_cast<std::size_t>(i)], k, together[static_cast<std::size_t>(i)]);
      }
      // The next thread's instances, from here: their editors and what a host reads of them.
      for (int i = (t + 1) % kThreads; i < kInstances; i += kThreads) {
        VstHost& h = *hosts[static_cast<std::size_t>(i)];
        PxVst* fx = Fx(h);
        auto& win = windows[static_cast<std::size_t>(i)];
        std::unique_lock<std::mutex> ui(userInterface);
        if (k % 16 == 3 && !win) {
          px_vst_editor* ed = editorOf(h);
          std::lock_guard<std::recursive_mutex> g(fx->documentMutex);
          win = std::make_unique<platform::OffscreenWindow>(ed->windowSize());
          if (ed->openIn(win.get())) ++editorsOpened;
        } else if (k % 16 == 11 && win) {
          h.dispatch(vst2::effEditClose);
          win.reset();
        } else if (win) {
          h.dispatch(vst2::effEditIdle);
        }
        ui.unlock();
        h.dispatch(vst2::effIdle);
        if (h.effect()->numParams > 0) h.dispatch(vst2::effGetParamDisplay, k % h.effect()->numParams, 0, text);
        h.dispatch(vst2::effGetProgramName, 0, 0, text);
        void* data = nullptr;
        h.dispatch(vst2::effGetChunk, k % 2, 0, &data);
      }
      if (!more) break;
    }
    std::lock_guard<std::mutex> ui(userInterface);
    for (int i = (t + 1) % kThreads; i < kInstances; i += kThreads)
      if (windows[static_cast<std::size_t>(i)]) hosts[static_cast<std::size_t>(i)]->dispatch(vst2::effEditClose);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(thread, t);
  for (auto& th : threads) th.join();
  EXPECT_GT(editorsOpened.load(), kInstances / 2);
  for (int i = 0; i < kInstances; ++i) {
    ASSERT_FALSE(alone[static_cast<std::size_t>(i)].empty());
    float peak = 0;
    for (float v : alone[static_cast<std::size_t>(i)]) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.f) << "instance " << i << " plays something";
    EXPECT_EQ(together[static_cast<std::size_t>(i)], alone[static_cast<std::size_t>(i)]) << "instance " << i;
  }
}

TEST(ManyInstances, MemoryStaysFlatOverCreateAndDestroyCycles) {
  const std::vector<InstanceSetup> setups = Setups();
  const int cycles = kSanitized ? 60 : 1000;
  auto cycle = [&](int n) {
    const InstanceSetup& s = setups[static_cast<std::size_t>(n % 3)];
    auto h = HostFor(s.patch);
    ASSERT_TRUE(h->loaded());
    Script script(s, n % 3);
    script.Start(*h);
    std::vector<float> out;
    for (int k = 0; k < 3; ++k) script.Block(*h, k, out);
    if (n % 10 == 0) {
      platform::OffscreenWindow win(editorOf(*h)->windowSize());
      if (editorOf(*h)->openIn(&win)) h->dispatch(vst2::effEditClose);
    }
  };
  for (int n = 0; n < 30; ++n) cycle(n);  // process-wide tables and caches fill once
  const std::size_t before = BytesInUse();
  for (int n = 0; n < cycles; ++n) cycle(n);
  if (kSanitized) return;  // the leak checker of this build watches the cycles
  const double perCycle = (static_cast<double>(BytesInUse()) - static_cast<double>(before)) / cycles;
  RecordProperty("bytes_per_cycle", std::to_string(perCycle));
  std::printf("many instances: %d create/destroy cycles, %.1f bytes per cycle left\n", cycles, perCycle);
  EXPECT_LT(perCycle, 16.0);
}

}  // namespace
