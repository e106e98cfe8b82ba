// --set and --automate take values as px info shows them: numbers in the parameter's units, list items by
// their names, texts as they are; norm:X stays the way to give a normalised value, and values the
// parameter cannot take are refused by name.
#include <gtest/gtest.h>

#include <algorithm>

#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "formats/vst_preset.h"
#include "support/plugin_files.h"
#include "tools/px_run.h"

using namespace pxtest;

namespace {

// The last unwired plug of that name: an auto-duplicating module's spare.
px::CPlug2* spare(px::CUG* m, const std::string& name) {
  for (auto it = m->plugs.rbegin(); it != m->plugs.rend(); ++it)
    if ((*it)->getName() == name && (*it)->wires.empty()) return *it;
  return nullptr;
}

// "Mode" (a list of "1", "2", "3") picks 1, 2 or 3 V for the output; "Level" (a slider from -5 to 5 V)
// on a second output; "Label" a text.
std::vector<std::uint8_t> pickPatch() {
  px::PatchBuilder b;
  px::CContainer* top = b.addContainer("Pick");
  px::CUG* list = b.add("List Entry", top, "Mode");
  px::CUG* sw = b.add("Switch (Many->1)", top);
  b.connect(list, "Choice", sw, "Choice");
  px::CUG* fixed = b.add("Fixed Values", top);
  for (const char* volts : {"1", "2", "3"}) {
    px::CPlug2* v = spare(fixed, "Spare Value");
    b.connect(v, spare(sw, "Spare Input"));
    v->valueText = volts;
  }
  b.connect(b.plug(sw, "Output"), b.spare(top->ioModule()));
  px::CUG* slider = b.add("Slider", top, "Level");
  b.set(slider, "Lo Value", "-5");
  b.set(slider, "Hi Value", "5");
  b.set(slider, "Appearance", "4");  // a button face: exact values four samples after a change
  b.connect(b.plug(slider, "Signal Out"), b.spare(top->ioModule()));
  b.add("Text Entry", top, "Label");
  b.settings().uniqueIdText = "Pick";
  return b.bytes();
}

}  // namespace

TEST(PxParameterValues, DisplayedValuesListItemsTextsAndNormalisedValues) {
  TempFolder dir;
  WriteBytes(dir.file("pick.dat"), pickPatch());
  auto render = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"render", "pick.dat", "-o", "o.wav", "--seconds", "0.05"};
    args.insert(args.end(), extra.begin(), extra.end());
    const PxResult r = RunPx(args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadWavSamples(dir.file("o.wav"));
  };
  for (const auto& [item, volts] : {std::pair<const char*, float>{"1", 0.1f}, {"2", 0.2f}, {"3", 0.3f}}) {
    const auto out = render({"--set", std::string("Mode=") + item});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].back(), volts) << item;
  }
  EXPECT_FLOAT_EQ(render({"--set", "Level=-2.5"})[1].back(), -0.25f);
  EXPECT_FLOAT_EQ(render({"--set", "Level=norm:1"})[1].back(), 0.5f);
  // A list item and a slider value as automation.
  const auto moved = render({"--automate", "Mode=0:1,0.02:3", "--automate", "Level=0.01:4"});
  EXPECT_FLOAT_EQ(moved[0][881], 0.1f);  // the last sample before 0.02 s
  EXPECT_FLOAT_EQ(moved[0].back(), 0.3f);
  EXPECT_FLOAT_EQ(moved[1].back(), 0.4f);
  // A text: the state the plug-in saves holds it.
  render({"--set", "Label=hello there", "--save-bank", dir.file("b.fxb")});
  const auto bank = px::formats::readVstBankFile(dir.file("b.fxb"));
  ASSERT_TRUE(bank.ok()) << bank.error();
  const std::string chunk(bank->chunk.begin(), bank->chunk.end());
  EXPECT_NE(chunk.find("hello there"), std::string::npos);

  struct Refused {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  const Refused refused[] = {
      {{"--set", "Mode=4"}, 1, "--set Mode: \"4\" is not a value of this parameter (it shows values like \"1\""},
      {{"--set", "Level=loud"}, 1, "--set Level: \"loud\" is not a value of this parameter"},
      {{"--set", "Level=norm:2"}, 2, "a normalised value is a number from 0 to 1"},
      {{"--automate", "Level=0:7"}, 1, "--automate Level: \"7\" is outside the parameter's range (it stops at"},
      {{"--set", "Level=-6"}, 1, "--set Level: \"-6\" is outside the parameter's range (it stops at"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = {"render", "pick.dat", "-o", "x.wav", "--seconds", "0.01"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const PxResult r = RunPx(args, dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}
