// px panel: the picture of a panel from a plug-in file or a patch file, the same pixels the editor draws,
// and its refusals.
#include <gtest/gtest.h>

#include "support/plugin_files.h"
#include "editor_support.h"

using namespace px;
using namespace pxtest;

namespace {

// Writes the patch bytes loose, so the tool gets the same patch once as a plug-in and once as a
// file; a failed open returns from this helper only.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

TEST(PanelTool, DrawsWhatTheEditorDraws) {
  const auto patch = panelPatch(180, 90);
  TempFolder folder;
  const std::string plugin = MakePlugin(folder, "Shown", patch);
  const std::string dat = folder.file("loose.dat");
  writeFile(dat, patch);
  std::string why;
  // The reference picture, drawn in-process from the same patch bytes; an empty `why` means
  // drawing gave no reason for failure.
  const platform::Image expected = DrawPanel(editorOf(*inProcessHost(patch)), &why);
  ASSERT_EQ(why, "");
  // Both sources must give the same 180 x 90 picture that the editor draws.
  for (const std::string& source : {plugin, dat}) {
    SCOPED_TRACE(source);
    const std::string png = folder.file("panel.png");
    const ToolRun r = runPx({"panel", source, "-o", png, "--program", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const platform::Image got = platform::Image::readPng(png, &why);
    ASSERT_FALSE(got.isEmpty()) << why;
    EXPECT_EQ(got.width(), 180);
    EXPECT_EQ(got.height(), 90);
    EXPECT_TRUE(SameImage(got, expected));
    // Removed so that the next source's run cannot pass on the picture the previous run left.
    std::remove(png.c_str());
  }
}

TEST(PanelTool, Refusals) {
  TempFolder folder;
  const std::string plugin = MakePlugin(folder, "Refuse", panelPatch(60, 40));
  const std::string unsized = MakePlugin(folder, "Unsized", panelPatch(0, 0));
  const std::string png = folder.file("x.png");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  // Exit code 2 marks malformed or out-of-range arguments (the one-program plug-in refuses
  // `--program 2`), and 1 marks failures to set, load or write; each message need only appear
  // somewhere in stderr.
  const Case cases[] = {
      {{"panel", plugin}, 2, "-o PANEL.png is missing"},
      {{"panel", "-o", png}, 2, "expected one patch or plug-in"},
      {{"panel", plugin, "-o", png, "--set", "=1"}, 2, "--set takes NAME=VALUE"},
      {{"panel", plugin, "-o", png, "--program", "2"}, 2, "--program 2: the plug-in has 1 program(s)"},
      {{"panel", plugin, "-o", png, "--set", "Cutoff=0.5"}, 1, "Cutoff"},
      {{"panel", unsized, "-o", png}, 1, "no panel to draw: the patch sets no panel size (0 x 0)"},
      {{"panel", folder.file("absent.so"), "-o", png}, 1, "absent.so"},
      {{"panel", plugin, "-o", folder.file("no/such/folder/x.png")}, 1, "cannot write"},
  };
  for (const Case& c : cases) {
    // The last argument tells the cases apart in a failure report.
    SCOPED_TRACE(c.args.back());
    const ToolRun r = runPx(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Nothing was written by the failed runs.
  EXPECT_EQ(std::fopen(png.c_str(), "rb"), nullptr);
}

}  // namespace
