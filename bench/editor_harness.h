// What the editor benchmarks share: an example patch built by px, the calling thread's CPU clock, and an
// example run as a host runs it -- started, a chord held, its editor on an offscreen window.
#pragma once
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "plugin/editor_bridge.h"
#include "plugin/px_vst.h"
#include "test_paths.h"
#include "ui/platform/keys.h"
#include "ui/platform/offscreen_window.h"

namespace pxbench {

// examples/NAME.pxt built by px (once per name); empty when px failed.
inline const std::vector<std::uint8_t>& BuiltExample(const std::string& name) {
  static std::map<std::string, std::vector<std::uint8_t>> built;
  auto it = built.find(name);
  if (it != built.end()) return it->second;
  const std::string out = "/tmp/px_" + name + "_editor_bench.dat";
  const std::string cmd = std::string("'") + PX_TOOL_PATH + "' build '" + PX_SOURCE_DIR + "/examples/" + name +
                          ".pxt' -o " + out + " >/dev/null";
  std::vector<std::uint8_t> bytes;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream in(out, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return built.emplace(name, std::move(bytes)).first->second;
}

inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A patch as a host runs it: started at 44.1 kHz in blocks of `block`, the keys of `chord` held, and its
// editor opened on an offscreen window when asked.
struct EditedEffect {
  EditedEffect(const std::vector<std::uint8_t>& patch, std::initializer_list<int> chord, int block)
      : block_(block), out(static_cast<std::size_t>(block)) {
    effect = MakeEffect(patch);
    editor = dynamic_cast<px::px_vst_editor*>(px::AudioEffect::fromEffect(effect)->getEditor());
    StartEffect(effect, 44100.f, block);
    std::vector<char> list(sizeof(vst2::VstEvents) + chord.size() * sizeof(void*));
    auto* events = reinterpret_cast<vst2::VstEvents*>(list.data());
    std::vector<vst2::VstMidiEvent> notes(chord.size());
    int n = 0;
    for (int key : chord) {
      vst2::VstMidiEvent& m = notes[static_cast<std::size_t>(n)];
      m = {};
      m.type = vst2::kVstMidiType;
      m.byteSize = 24;
      m.midiData[0] = static_cast<char>(0x90);
      m.midiData[1] = static_cast<char>(key);
      m.midiData[2] = 100;
      vst2::eventList(events)[n++] = reinterpret_cast<vst2::VstEvent*>(&m);
    }
    events->numEvents = n;
    effect->dispatcher(effect, vst2::effProcessEvents, 0, 0, events, 0.f);
    process();
  }
  ~EditedEffect() {
    if (window) editor->close();
    effect->dispatcher(effect, vst2::effMainsChanged, 0, 0, nullptr, 0.f);
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.f);
  }
  EditedEffect(const EditedEffect&) = delete;
  EditedEffect& operator=(const EditedEffect&) = delete;

  void open() {
    window = std::make_unique<px::platform::OffscreenWindow>(editor->windowSize());
    editor->openIn(window.get());
    idle();
    // Messages the engine queued at its start would hold the panel's input.
    while (window->messages().active()) window->keyDown(px::platform::kVkReturn, '\r');
  }
  void idle() { effect->dispatcher(effect, vst2::effEditIdle, 0, 0, nullptr, 0.f); }
  void process() { effect->processReplacing(effect, nullptr, outs, block_); }

  int block_;
  vst2::AEffect* effect;
  px::px_vst_editor* editor;
  std::unique_ptr<px::platform::OffscreenWindow> window;
  std::vector<float> out;
  float* outs[1] = {out.data()};
};

}  // namespace pxbench
