// External module libraries in the registry and in patches: libraries the user installed load without
// asking, libraries a patch carries run only when allowed, and a module whose library is missing keeps
// its place and comes back as its type where the library is.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/message_sink.h"
#include "document/doc_objects.h"
#include "document/document.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "document/registry.h"

namespace px {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kRingId = "PxExample.Ring";

struct Scratch {
  Scratch() {
    std::string t = (fs::temp_directory_path() / "px-modlib-XXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

struct Messages {
  Messages() { old = SetMessageSink([this](const std::string& t, MessageKind) { texts.push_back(t); }); }
  ~Messages() { SetMessageSink(old); }
  std::string all() const {
    std::string s;
    for (const auto& t : texts) s += t + "\n";
    return s;
  }
  std::vector<std::string> texts;
  MessageSink old;
};

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A patch with one "Example Ring" module (its input wired from a slider-less constant), made where the
// library is installed; with `embed` the library travels inside it.
Bytes RingPatch(bool embed) {
  setenv("PATCHORIA_MODULE_PATH", PX_PXP_DIR, 1);
  Scratch s;
  Bytes bytes;
  {
    PatchBuilder b(s.path + "/builder.so");
    CContainer* top = b.addContainer("Top");
    CUG* ring = b.add("Example Ring", top);
    b.set(ring, "Input 1", "2");
    b.connect(b.plug(ring, "Output"), b.spare(top->ioModule()));
    if (embed) b.embed("ExampleRing.pxp", ReadFile(std::string(PX_PXP_DIR) + "/ExampleRing.pxp"));
    bytes = b.bytes();
  }
  unsetenv("PATCHORIA_MODULE_PATH");
  return bytes;
}

// Loads a patch as the plug-in at `library` would (its own registry, data folder beside it).
struct Loaded {
  explicit Loaded(const std::string& library, const Bytes& bytes) {
    ModuleRegistry::acquire(library);
    ok = doc.loadPatchBytes(bytes);
  }
  ~Loaded() {
    doc.close();
    ModuleRegistry::release();
  }
  CUG* module() {
    auto* top = DocCast<CContainer>(doc.root->modules().front());
    for (CUG* m : top->modules())
      if (DocCast<CPlugin>(m)) return m;
    return nullptr;
  }
  CPatchoriaDocVST doc;
  bool ok = false;
};

TEST(ModuleLibraries, InstalledOnesAreTypesByNameAndIdentifier) {
  Scratch s;
  fs::create_directories(s.path + "/Synth");
  fs::copy_file(std::string(PX_PXP_DIR) + "/ExampleNotes.pxp", s.path + "/Synth/ExampleNotes.pxp");
  setenv("PATCHORIA_MODULE_PATH", PX_PXP_DIR, 1);
  ModuleRegistry& reg = ModuleRegistry::acquire(s.path + "/Synth.so");
  unsetenv("PATCHORIA_MODULE_PATH");
  EXPECT_EQ(reg.count(), ModuleRegistry::kBuiltInCount + 3) << "one in the data folder, two on the path";
  auto* first = dynamic_cast<Module_Info_Plugin*>(reg.entry(ModuleRegistry::kBuiltInCount));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->fullPath, s.path + "/Synth/ExampleNotes.pxp") << "the data folder's first";
  EXPECT_EQ(first->name, "Example Notes");
  // The same identifier twice: the later entry answers, by name and by identifier.
  EXPECT_EQ(reg.findByName("Example Notes"), reg.entry(ModuleRegistry::kBuiltInCount + 1));
  EXPECT_EQ(reg.findByUniqueId("PxExample.Notes"), reg.entry(ModuleRegistry::kBuiltInCount + 1));
  Module_Info* ring = reg.findByUniqueId(kRingId);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->descriptors.size(), 3u);
  EXPECT_EQ(reg.findByUniqueId("BI" + std::to_string(ModuleRegistry::kBuiltInCount)), nullptr);
  ModuleRegistry::release();
}

TEST(ModuleLibraries, ACarriedLibraryRunsOnlyWhenAllowed) {
  const Bytes patch = RingPatch(true);
  Scratch s;
  Bytes again;
  {
    Messages msg;
    Loaded l(s.path + "/Synth.so", patch);
    ASSERT_TRUE(l.ok) << msg.all();
    EXPECT_NE(msg.all().find("carries the module library ExampleRing.pxp"), std::string::npos) << msg.all();
    EXPECT_NE(msg.all().find("PATCHORIA_ALLOW_EMBEDDED_MODULES=1"), std::string::npos);
    EXPECT_NE(msg.all().find(std::string("Can't load PX Plugin. >") + kRingId), std::string::npos);
    ASSERT_NE(l.module(), nullptr);
    EXPECT_EQ(l.module()->moduleType->name, "Plugin") << "a silent placeholder";
    EXPECT_TRUE(fs::exists(s.path + "/Synth/embedded/ExampleRing.pxp")) << "written out, not run";
    EXPECT_FALSE(fs::exists(s.path + "/Synth/ExampleRing.pxp"));
    again = l.doc.writePatchBytes();
  }
  {
    // Written back, the placeholder still names its library: where it is installed, it is that type.
    setenv("PATCHORIA_MODULE_PATH", PX_PXP_DIR, 1);
    Scratch other;
    Loaded installed(other.path + "/Other.so", again);
    unsetenv("PATCHORIA_MODULE_PATH");
    ASSERT_TRUE(installed.ok);
    ASSERT_NE(installed.module(), nullptr);
    EXPECT_EQ(installed.module()->moduleType->uniqueId(), kRingId);
  }
  {
    // Allowed by the setting in the data folder.
    std::ofstream(s.path + "/Synth/allow-embedded-modules") << "";
    Messages msg;
    Loaded l(s.path + "/Synth.so", patch);
    ASSERT_TRUE(l.ok) << msg.all();
    EXPECT_TRUE(msg.texts.empty()) << msg.all();
    EXPECT_EQ(l.module()->moduleType->uniqueId(), kRingId);
    EXPECT_EQ(l.module()->findPlug("Input 1")->getValueText(), "2");
  }
}

TEST(ModuleLibraries, ACarriedLibraryNeverReplacesADifferentFile) {
  const Bytes patch = RingPatch(true);
  Scratch s;
  fs::create_directories(s.path + "/Synth/embedded");
  { std::ofstream(s.path + "/Synth/embedded/ExampleRing.pxp") << "the user's own file"; }
  setenv("PATCHORIA_ALLOW_EMBEDDED_MODULES", "1", 1);
  Messages msg;
  {
    Loaded l(s.path + "/Synth.so", patch);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.module()->moduleType->name, "Plugin");
  }
  unsetenv("PATCHORIA_ALLOW_EMBEDDED_MODULES");
  EXPECT_NE(msg.all().find("holds a different file"), std::string::npos) << msg.all();
  std::ifstream in(s.path + "/Synth/embedded/ExampleRing.pxp");
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "the user's own file");
}

}  // namespace
}  // namespace px
