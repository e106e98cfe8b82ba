// px panel: a picture of a patch's panel as its editor window shows it. The effect is made in this process
// from the patch and its editor opens on an offscreen window instead of a window of the host: the same
// objects draw the same pixels, without a display. For a plug-in, skins its patch does not carry are looked
// for where the plug-in looks: in its data folder.
#include "document/registry.h"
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
}  // namespace

int RunPanel(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(
      "panel", args, {{"-o", "PANEL.png", false, "--output"}, {"--program", "N"}, {"--set", "NAME=VALUE", true}});
  if (a.positional.size() != 1) throw UsageError("expected one patch or plug-in");
  if (!a.has("-o")) throw UsageError("-o PANEL.png is missing");
  const auto program = a.integer("--program", 1, 1 << 20);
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

  std::string why;
  platform::Image image = DrawPanel(AudioEffect::fromEffect(&e)->getEditor(), &why);
  if (image.isEmpty()) throw ToolError("no panel to draw: " + why);
  const std::string out = *a.value("-o");
  if (!image.writePng(out, &why)) throw ToolError("cannot write " + out + ": " + why);
  return 0;
}

}  // namespace px::tool
