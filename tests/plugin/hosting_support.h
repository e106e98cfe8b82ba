// Patches that host a VST 2 plug-in, for the hosting tests: the plug-in module in a top container,
// wired to the host's MIDI and audio; the real plug-ins the tests use; pitch by FFT.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "document/vst_plugin_record.h"
#include "support/host_patch.h"
#include "support/signal_measures.h"

namespace pxtest {

// Real plug-ins from Debian's dpf-plugins-vst (scripts/setup.sh installs it).
inline const char* kKars = "/usr/lib/vst/Kars-vst.so";
inline const char* kFreeverb = "/usr/lib/vst/MaFreeverb-vst.so";

// Fails the test (never skips it) when a plug-in the tests need is not installed.
#define PX_REQUIRE_PLUGIN(path)                                                                     \
  do {                                                                                              \
    if (::access(path, R_OK) != 0) FAIL() << path << " is missing: run scripts/setup.sh (dpf-plugins-vst)"; \
  } while (0)

struct HostedSetup {
  std::string library;  // the stored file name
  int inputs = 0;       // host audio inputs wired to the plug-in's inputs
  bool midi = true;     // host MIDI into the plug-in
  bool staged = false;  // "Data Alignment Fix"
  bool midiAutomation = false;
  int channel = -1;     // list value of "Channel"
  bool midiOut = false; // the plug-in's MIDI out to the host
  bool privateCopies = false;  // the patch setting that makes hosted libraries load from copies
  std::string uniqueId = "PxHo";
  // Hosted parameter index and the MIDI controller assigned to it.
  std::vector<std::pair<int, int>> controllers;
};

// The first hosted plug-in module of an effect's top container.
inline px::Ctl_VST_Plugin* HostedModule(VstHost& h) {
  for (px::CUG* m : Fx(h)->topContainer->modules())
    if (auto* v = px::DocCast<px::Ctl_VST_Plugin>(m)) return v;
  return nullptr;
}

inline HostedSetup HostedLibrary(const std::string& library) {
  HostedSetup s;
  s.library = library;
  return s;
}

// The patch: top container "Host" with the plug-in module; each plug-in output is a host output.
inline std::vector<std::uint8_t> HostingPatch(const HostedSetup& s, px::Ctl_VST_Plugin** made = nullptr) {
  using namespace px;
  PatchBuilder b;
  b.settings().uniqueIdText = s.uniqueId;
  b.settings().pluginFlags = 1;
  CContainer* top = b.addContainer("Host");
  auto* vst = DocCast<Ctl_VST_Plugin>(b.add("VST Plugin", top, "Hosted"));
  vst->setLibrary(s.library, true);
  // Only the settings asked for: the workaround settings setLibrary chose stay otherwise.
  if (s.staged) b.set(vst, "Data Alignment Fix", "1");
  if (s.midiAutomation) b.set(vst, "MIDI Automation", "1");
  b.set(vst, "Channel", std::to_string(s.channel));
  b.settings().editorPluginFlag = s.privateCopies;
  if (s.midi) b.connect(b.spare(top->ioModule()), b.plug(vst, "MIDI In"));
  if (s.midiOut) b.connect(b.plug(vst, "MIDI Out"), b.spare(top->ioModule()));
  int in = 0;
  for (CPlug2* p : std::vector<CPlug2*>(vst->plugs)) {
    if (p->getDatatype() != DT_AUDIO) continue;
    if (p->getDirection() == DR_OUT)
      b.connect(p, b.spare(top->ioModule()));
    else if (in++ < s.inputs)
      b.connect(b.spare(top->ioModule()), p);
  }
  for (auto [index, controller] : s.controllers)
    if (auto& p = vst->parameters().at(static_cast<std::size_t>(index))) p->setMidiController(controller);
  if (made) *made = vst;
  return b.bytes();
}

// The strongest frequency of s[from, from + n) between lo and hi Hz (n a power of two), refined
// between bins.
inline double PeakHz(const std::vector<float>& s, std::size_t from, std::size_t n, double rate, double lo,
                     double hi) {
  const std::vector<double> mag = Spectrum(s, from, n);
  const double binHz = rate / static_cast<double>(n);
  std::size_t k = std::max<std::size_t>(1, static_cast<std::size_t>(lo / binHz));
  const std::size_t last = std::min(mag.size() - 2, static_cast<std::size_t>(hi / binHz));
  for (std::size_t i = k; i <= last; ++i)
    if (mag[i] > mag[k]) k = i;
  // A parabola through the log magnitudes (the window's main lobe is close to a Gaussian).
  auto lg = [](double m) { return std::log(std::max(m, 1e-30)); };
  const double a = lg(mag[k - 1]), b = lg(mag[k]), c = lg(k + 1 < mag.size() ? mag[k + 1] : 0);
  const double d = (a - 2 * b + c) != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0;
  return (static_cast<double>(k) + d) * rate / static_cast<double>(n);
}

// The strongest frequency near `hz` (within a major third either way) is that note: closer to it than
// half a semitone. Kars tunes its strings a little flat, so nearer than that is not asked.
inline void ExpectNote(const std::vector<float>& s, std::size_t from, double rate, double hz) {
  const double got = PeakHz(s, from, 4096, rate, hz * 0.8, hz * 1.25);
  EXPECT_LT(std::fabs(std::log2(got / hz)), 1.0 / 24) << "heard " << got << " Hz for " << hz << " Hz";
}

// Deterministic noise in -0.5..0.5.
inline std::vector<float> Noise(std::size_t n, std::uint32_t seed = 12345) {
  std::vector<float> v(n);
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
  }
  return v;
}

// A host run of `input` through one-input plug-in `h` in blocks, with `before(sample)` called at each
// block start and at each extra cut; returns output channel 0.
inline std::vector<float> RenderCut(VstHost& h, const std::vector<float>& input, int block,
                                    const std::vector<int>& cuts, const std::function<void(int)>& before) {
  std::vector<float> out;
  std::vector<int> marks;
  for (int s = 0; s < static_cast<int>(input.size()); s += block) marks.push_back(s);
  marks.insert(marks.end(), cuts.begin(), cuts.end());
  std::sort(marks.begin(), marks.end());
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
  marks.push_back(static_cast<int>(input.size()));
  for (std::size_t k = 0; k + 1 < marks.size(); ++k) {
    before(marks[k]);
    const auto from = input.begin() + marks[k];
    auto o = h.process(marks[k + 1] - marks[k], {std::vector<float>(from, from + (marks[k + 1] - marks[k]))});
    out.insert(out.end(), o[0].begin(), o[0].end());
  }
  return out;
}

inline double Rms(const std::vector<float>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  to = std::min(to, s.size());
  double acc = 0;
  for (std::size_t i = from; i < to; ++i) acc += static_cast<double>(s[i]) * s[i];
  return to > from ? std::sqrt(acc / static_cast<double>(to - from)) : 0;
}

// Runs `blocks` blocks of `block` samples through a host, returning output channel `channel`.
inline std::vector<float> Render(VstHost& h, int blocks, int block, int channel = 0,
                                 const std::vector<std::vector<float>>& input = {}) {
  std::vector<float> out;
  for (int k = 0; k < blocks; ++k) {
    std::vector<std::vector<float>> in;
    for (const auto& c : input)
      in.emplace_back(c.begin() + std::min<std::size_t>(c.size(), static_cast<std::size_t>(k) * block),
                      c.begin() + std::min<std::size_t>(c.size(), static_cast<std::size_t>(k + 1) * block));
    auto o = h.process(block, in);
    out.insert(out.end(), o[static_cast<std::size_t>(channel)].begin(), o[static_cast<std::size_t>(channel)].end());
  }
  return out;
}

}  // namespace pxtest
