// px panel: a picture of a patch's panel as its editor window shows it. The effect is made in this process
// from the patch and its editor opens on an offscreen window instead of a window of the host: the same
// objects draw the same pixels, without a display.
#include <cctype>
#include <cstdio>

#include "plugin/editor_bridge.h"
#include "plugin/px_vst.h"
#include "tools/px/cli.h"
#include "tools/px/patch_io.h"
#include "tools/px/text_common.h"

namespace px::tool {

namespace {

// The host the panel's effect sees: it answers the version question and nothing else.
vst2::intptr panelHost(vst2::AEffect*, vst2::int32 opcode, vst2::int32, vst2::intptr, void*, float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string paramText(vst2::AEffect& e, int opcode, int index) {
  char buf[256] = {};
  e.dispatcher(&e, opcode, index, 0, buf, 0.f);
  return buf;
}

// NAME=VALUE: the host parameter of that name (exact, else ignoring case) to a value from 0 to 1, or to a
// text the effect reads.
void setNamedParameter(vst2::AEffect& e, const std::string& spec) {
  const auto eq = spec.find('=');
  const std::string name = spec.substr(0, eq), value = spec.substr(eq + 1);
  if (e.numParams <= 0)
    throw ToolError("--set " + name + ": the effect reports no host parameters, so nothing can be set by name");
  std::vector<std::string> names;
  for (int i = 0; i < e.numParams; ++i) names.push_back(paramText(e, vst2::effGetParamName, i));
  int found = -1;
  for (int i = 0; i < e.numParams && found < 0; ++i)
    if (names[static_cast<std::size_t>(i)] == name) found = i;
  for (int i = 0; i < e.numParams && found < 0; ++i)
    if (lowered(names[static_cast<std::size_t>(i)]) == lowered(name)) found = i;
  if (found < 0) throw ToolError("--set: the effect has no parameter \"" + name + "\"" + SuggestText(name, names));
  if (auto v = ParseDouble(value); v && *v >= 0 && *v <= 1) {
    e.setParameter(&e, found, static_cast<float>(*v));
    return;
  }
  std::string text = value;
  if (e.dispatcher(&e, vst2::effString2Parameter, found, 0, text.data(), 0.f) == 0)
    throw ToolError("--set " + name + ": \"" + value +
                    "\" is not a value from 0 to 1, and the effect does not take it as text");
}

// Closes the effect however the command ends.
struct EffectHolder {
  vst2::AEffect* e = nullptr;
  ~EffectHolder() {
    if (e) e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.f);
  }
};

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

  RegistryScope registry;
  EffectOptions options;
  options.patch = LoadPatchStream(a.positional[0]);
  EffectHolder fx;
  fx.e = CreateEffect(&panelHost, &options);
  if (!fx.e) throw ToolError("the patch does not load: " + a.positional[0]);
  vst2::AEffect& e = *fx.e;
  if (program && *program > e.numPrograms)
    throw UsageError("--program " + std::to_string(*program) + ": the plug-in has " + std::to_string(e.numPrograms) +
                     " program(s)");
  e.dispatcher(&e, vst2::effOpen, 0, 0, nullptr, 0.f);
  if (program) e.dispatcher(&e, vst2::effSetProgram, 0, *program - 1, nullptr, 0.f);
  for (const std::string& s : a.values("--set")) setNamedParameter(e, s);

  std::string why;
  platform::Image image = DrawPanel(AudioEffect::fromEffect(&e)->getEditor(), &why);
  if (image.isEmpty()) throw ToolError("no panel to draw: " + why);
  const std::string out = *a.value("-o");
  if (!image.writePng(out, &why)) throw ToolError("cannot write " + out + ": " + why);
  return 0;
}

}  // namespace px::tool
