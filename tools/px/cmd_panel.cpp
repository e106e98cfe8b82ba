// px panel: a picture of a patch's panel as its editor window shows it. The effect is made in this process
// from the patch and its editor opens on an offscreen window instead of a window of the host: the same
// objects draw the same pixels, without a display. For a plug-in, skins its patch does not carry are looked
// for where the plug-in looks: in its data folder.
#include "document/registry.h"
#include "formats/midi_file.h"
#include "plugin/editor_bridge.h"
#include "plugin/px_vst.h"
#include "tools/px/cli.h"
#include "tools/px/host_parameters.h"
#include "tools/px/output_files.h"
#include "tools/px/patch_io.h"
#include "ui/skins/skin_collection.h"
#include "vst2/host.h"

namespace px::tool {

namespace {
// Holds the process's skin collection while it lives, pointed at a skins folder when one is given (the effect
// made after it finds its skins there).
class SkinsFolderScope {
 public:
  explicit SkinsFolderScope(const std::string& folder) { acquireSkins(folder); }
  ~SkinsFolderScope() { releaseSkins(); }
  SkinsFolderScope(const SkinsFolderScope&) = delete;
  SkinsFolderScope& operator=(const SkinsFolderScope&) = delete;
};

bool isLibrary(const std::string& path) { return path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0; }

constexpr double kRenderRate = 44100;
constexpr int kRenderBlock = 512;
constexpr double kLongestRender = 600;

// Plays the patch for a while (with the MIDI file's notes), so that the displays have measured something.
// The engine keeps running: the editor opened after it takes what the displays were sent.
void renderFirst(vst2::Host& host, double seconds, const std::optional<std::string>& midiFile) {
  struct Note {
    std::int64_t sample;
    std::uint8_t status, d1, d2;
  };
  std::vector<Note> notes;
  if (midiFile) {
    auto r = formats::readMidiFile(*midiFile);
    if (!r) throw ToolError("cannot read " + *midiFile + ": " + r.error());
    for (const auto& e : r.value().events)
      if (e.kind == formats::MidiEventKind::Channel)
        notes.push_back({r.value().sampleOf(e, kRenderRate), e.status, e.data1, e.data2});
  }
  host.start(kRenderRate, kRenderBlock);
  const auto total = static_cast<std::int64_t>(seconds * kRenderRate);
  std::size_t next = 0;
  for (std::int64_t pos = 0; pos < total; pos += kRenderBlock) {
    const int n = static_cast<int>(std::min<std::int64_t>(kRenderBlock, total - pos));
    while (next < notes.size() && notes[next].sample < pos + n) {
      const Note& m = notes[next++];
      host.sendMidi(static_cast<int>(std::max<std::int64_t>(0, m.sample - pos)), m.status, m.d1, m.d2);
    }
    host.process(n);
    // A host's idle calls between blocks: the displays take what was measured and measure again.
    host.dispatch(vst2::effIdle);
  }
}
}  // namespace

int RunPanel(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(
      "panel", args,
      {{"-o", "PANEL.png", false, "--output"}, {"--program", "N"}, {"--set", "NAME=VALUE", true}, {"--render", "SECONDS"},
       {"--midi", "FILE.mid"}});
  if (a.positional.size() != 1) throw UsageError("expected one patch or plug-in");
  if (!a.has("-o")) throw UsageError("-o PANEL.png is missing");
  const auto program = a.integer("--program", 1, 1 << 20);
  const auto renderSeconds = a.number("--render", 0, kLongestRender);
  if (a.has("--midi") && !renderSeconds) throw UsageError("--midi plays only while rendering: give --render SECONDS");
  for (const std::string& s : a.values("--set"))
    if (s.find('=') == std::string::npos || s[0] == '=')
      throw UsageError("--set takes NAME=VALUE, found \"" + s + "\"");

  CheckOutputFile("-o", *a.value("-o"), ".png", {a.positional[0]});
  RegistryScope registry;
  const std::string& source = a.positional[0];
  SkinsFolderScope skins(isLibrary(source) ? DataFolderOf(source) + "skins/" : std::string());
  EffectOptions options;
  options.patch = LoadPatchStream(source);
  vst2::Host host([&options](vst2::HostCallback callback) { return CreateEffect(callback, &options); });
  if (!host.loaded()) throw ToolError("the patch does not load: " + source);
  vst2::AEffect& e = *host.effect();
  if (program && *program > e.numPrograms)
    throw UsageError("--program " + std::to_string(*program) + ": the plug-in has " + std::to_string(e.numPrograms) +
                     " program(s)");
  host.dispatch(vst2::effOpen);
  if (program) host.dispatch(vst2::effSetProgram, 0, *program - 1);
  for (const std::string& s : a.values("--set")) {
    CheckSetting(host, s);
    SetParameterByName(host, s);
  }

  if (renderSeconds) renderFirst(host, *renderSeconds, a.value("--midi"));

  std::string why;
  platform::Image image = DrawPanel(AudioEffect::fromEffect(&e)->getEditor(), &why);
  if (image.isEmpty()) throw ToolError("no panel to draw: " + why);
  const std::string out = *a.value("-o");
  if (!image.writePng(out, &why)) throw ToolError("cannot write " + out + ": " + why);
  return 0;
}

}  // namespace px::tool
