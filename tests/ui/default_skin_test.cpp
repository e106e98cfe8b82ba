// The default skin: the files in the repository are what the generator script draws, the folder a plug-in
// finds and the copy the demo carries hold the same bitmaps and fonts, and every bitmap the standard
// controls ask for is there with a usable layout.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "document/document.h"
#include "document/patch_builder.h"
#include "document/skin_records.h"
#include "skins_support.h"
#include "support/plugin_files.h"
#include "ui/skins/skin_collection.h"
#include "ui/widgets/bmp_ctrl.h"

namespace px {
namespace {

namespace fs = std::filesystem;

// The source tree's root, taken from the build's PX_SOURCE_DIR; every path below is built from it,
// so the tests read the files in the repository itself.
const std::string kSource = PX_SOURCE_DIR;

// Every bitmap the program's standard controls ask for, and the group box's and panel's.
const char* const kStandardBitmaps[] = {"knob_sm", "knob_med", "button_sm", "button", "hslider_med",
                                        "vslider_med", "led", "switch_rotary", "arrow_left", "arrow_right",
                                        "drop_down", "background", "lines", "bar_graph1"};
// Font categories whose entries are compared between the folder's skin and the demo's carried
// skin; each must be found in both.
const char* const kCategories[] = {"control_label", "control_edit", "tty", "panel_group",
                                   "selector_text", "switch_label", "tabbox"};

// Reads the whole file in binary mode; a path that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the command through the shell; returns its exit code when it exited normally and -1
// otherwise, so comparing with 0 means the command ran and succeeded.
int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DefaultSkin, TheRepositoryHoldsWhatTheGeneratorDraws) {
  // A trivial python3 run probes for the interpreter, so a machine without it skips this test
  // instead of failing it.
  if (run("python3 -c 'import sys' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  pxtest::TempFolder out;
  // The generator writes into a temporary folder that mirrors the repository's layout, so the kept
  // files are compared and never overwritten.
  ASSERT_EQ(run("python3 '" + kSource + "/skins/make_default_skin.py' --out '" + out.path() + "'"), 0);
  // Two pairs of generated and kept folders: the one a plug-in finds, and the demo's copy.
  for (const auto& [generated, kept] : {std::pair{out.path() + "/skins/default", kSource + "/skins/default"},
                                        std::pair{out.path() + "/examples/demo.skins/default",
                                                  kSource + "/examples/demo.skins/default"}}) {
    int files = 0;
    // Each generated file must match its namesake in the kept folder byte for byte; a kept file
    // that is missing reads as empty and shows as a difference.
    for (const auto& e : fs::directory_iterator(generated)) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(readFile(e.path().string()), readFile(kept + "/" + name)) << name << " differs from " << kept;
      ++files;
    }
    // The loop above only walks the generated side, so counting the kept files catches extra files
    // in the repository.
    int keptFiles = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(kept)) ++keptFiles;
    EXPECT_EQ(files, keptFiles) << kept << " holds files the generator does not write";
  }
  // The generated skin block is a fragment, so the demo only needs to contain it somewhere, not
  // equal it.
  const std::string demo = readFile(kSource + "/examples/demo.pxt");
  EXPECT_NE(demo.find(readFile(out.path() + "/examples/demo_skin.pxt")), std::string::npos)
      << "the demo's skin block is not the generator's";
}

TEST(DefaultSkin, TheShippedFolderAndTheDemosCopyAgree) {
  pxtest::TempFolder tmp;
  // The demo is built with the command-line tool and read back through the document loader, so the
  // comparison uses the skin as the program would load it.
  ASSERT_EQ(run("'" + std::string(PX_TOOL_PATH) + "' build '" + kSource + "/examples/demo.pxt' -o '" +
                tmp.file("demo.dat") + "' >/dev/null"),
            0);
  const std::string bytes = readFile(tmp.file("demo.dat"));
  PatchBuilder registryHolder;  // the patch's modules need the registry
  CPatchoriaDocBase doc;
  ASSERT_TRUE(doc.loadPatchBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  // The demo must carry exactly one skin; indexing the first entry below depends on this.
  ASSERT_EQ(doc.skins.size(), 1u);
  SkinInfo* carried = doc.skins[0];
  EXPECT_EQ(carried->name, "default");

  // Collects messages reported while the skin folder loads; it must be empty at the end, so a skin
  // that loads with complaints fails.
  skinstest::Messages messages;
  // The skins folder is given with its trailing slash; the entry named "default" is the folder a
  // plug-in finds.
  skinstest::HeldSkins skins(kSource + "/skins/");
  SkinInfo* folder = skins->getSkinEntry("default");
  for (const char* name : kStandardBitmaps) {
    SCOPED_TRACE(name);
    CAnimBitmap* disk = folder->getBitmap(name);
    CAnimBitmap* kept = nullptr;
    // Linear search by name in the carried bitmaps; if two entries share a name, the last one is
    // used.
    for (CAnimBitmap* b : carried->bitmaps)
      if (b->name == name) kept = b;
    // ASSERT returns from the whole test, so a missing bitmap stops the checks for all remaining
    // names.
    ASSERT_NE(disk, nullptr);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(disk->width, kept->width);
    EXPECT_EQ(disk->height, kept->height);
    EXPECT_EQ(disk->frameWidth, kept->frameWidth);
    EXPECT_EQ(disk->frameHeight, kept->frameHeight);
    EXPECT_EQ(disk->lastFrame, kept->lastFrame);
    EXPECT_EQ(disk->kind, kept->kind);
    EXPECT_EQ(disk->response, kept->response);
    EXPECT_EQ(disk->handleStart, kept->handleStart);
    EXPECT_EQ(disk->handleRange, kept->handleRange);
    EXPECT_EQ(disk->segmentCount, kept->segmentCount);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(disk->handleRect[i], kept->handleRect[i]);
    EXPECT_EQ(disk->hasTransparency, kept->hasTransparency);
    // Compared with == inside EXPECT_TRUE, so a mismatch prints only the message, not both pixel
    // buffers.
    EXPECT_TRUE(disk->pixels == kept->pixels) << "the entries differ";
    // A layout the controls can use: strips of whole frames, and sliders whose handle lies inside the bitmap.
    EXPECT_GT(disk->frameWidth, 0);
    // Non-slider bitmaps are strips of whole frames: for example, a height of 320 with a
    // frameHeight of 32 gives 10 frames and passes, while 330 fails.
    if (disk->kind != BMK_SLIDER) {
      EXPECT_EQ(disk->height % disk->frameHeight, 0);
    }
    // For sliders, the handle rectangle's third and fourth entries must not exceed the bitmap's
    // width and height.
    if (disk->kind == BMK_SLIDER) {
      EXPECT_LE(disk->handleRect[2], disk->width);
      EXPECT_LE(disk->handleRect[3], disk->height);
    }
  }
  for (const char* category : kCategories) {
    SCOPED_TRACE(category);
    // Both lookups return references; the disk entry's category must echo the name asked for.
    const SkinFontInfo& disk = folder->getFontInfo(category);
    const SkinFontInfo& kept = carried->getFontInfo(category);
    EXPECT_EQ(disk.category, category);
    EXPECT_EQ(disk.face, kept.face);
    EXPECT_EQ(disk.size, kept.size);
    EXPECT_EQ(disk.colour, kept.colour);
  }
  // On failure, every collected message is printed.
  EXPECT_TRUE(messages.texts.empty()) << messages.all();
}

}  // namespace
}  // namespace px
