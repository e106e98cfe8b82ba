// The hosted plug-in module's document side: where a stored library name leads (and where it never
// can), the stored state going into the loaded plug-in, and records whose counts the stream cannot hold.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include "base/message_sink.h"
#include "document/doc_objects.h"
#include "document/document.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "document/vst_plugin_record.h"

namespace px {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Makes a unique scratch folder under the system temporary directory, with mkdtemp filling in the
// six X characters. The destructor removes the folder and everything in it, and the error_code
// overload keeps a failure there from throwing.
struct Folder {
  Folder() {
    std::string t = (fs::temp_directory_path() / "px-host-XXXXXX").string();
    path = mkdtemp(t.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Writes a one-byte file at a path relative to the folder, creating any missing parent folders
  // first, and returns the full path so a case can compare it with what the search returns.
  std::string file(const std::string& rel) const {
    const std::string p = path + "/" + rel;
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << "x";
    return p;
  }
  std::string path;
};

// Environment variables set for one test and put back afterwards.
struct Env {
  // Keeps any previous value so the destructor can restore it, or unset the variable when it did
  // not exist before.
  Env(const char* name, const std::string& value) : name(name) {
    if (const char* v = getenv(name)) old = v, had = true;
    setenv(name, value.c_str(), 1);
  }
  ~Env() {
    if (had)
      setenv(name, old.c_str(), 1);
    else
      unsetenv(name);
  }
  const char* name;
  std::string old;
  bool had = false;
};

// VST_PATH lists a missing folder before vst/. The cases show that only the base name of the
// stored name counts and that its extension and letter case do not: "Fake.dll", "Fake.DLL",
// "fake.so" and "Fake" all find data/Fake.so. The data folder is searched first, subfolders
// included, and then each VST_PATH folder in order.
TEST(FindPluginLibrary, OnlyTheBaseNameCountsAndTheFoldersKeepTheirOrder) {
  Folder root;
  const std::string data = root.path + "/data/";
  const std::string fake = root.file("data/Fake.so");
  const std::string deep = root.file("data/sub/Deep.so");
  const std::string twiceInData = root.file("data/Twice.so");
  root.file("vst/Twice.so");
  const std::string onlyOnPath = root.file("vst/Path.so");
  root.file("outside/Evil.so");
  root.file("Evil.so");
  Env vstPath("VST_PATH", root.path + "/nothing:" + root.path + "/vst");
  Env home("HOME", root.path + "/home");
  struct Case {
    const char* stored;
    std::string found;
  };
  // Twice.so exists in both data and vst, and the data folder wins. Evil.so exists only at the
  // root and in outside, where the search never looks, so parent-folder steps in a stored name
  // lead nowhere. "..", "" and "C:\\" leave no base name at all.
  for (const Case& c : {Case{"C:\\VST\\Fake.dll", fake}, Case{"..\\..\\Fake.DLL", fake}, Case{"/etc/../fake.so", fake},
                        Case{"Fake", fake}, Case{"Deep.so", deep}, Case{"Twice.dll", twiceInData},
                        Case{"Path.so", onlyOnPath}, Case{"../outside/Evil.so", ""}, Case{"..\\Evil.dll", ""},
                        Case{"..", ""}, Case{"", ""}, Case{"C:\\", ""}}) {
    std::string looked;
    EXPECT_EQ(FindPluginLibrary(c.stored, data, &looked), c.found) << c.stored;
    // The length test skips the three cases without a base name: "..", "" and "C:\\" are 2, 0 and
    // 3 characters long. "..\\Evil.dll", at 11 characters, must still report that vst/ was
    // searched.
    if (c.found.empty() && std::strlen(c.stored) > 3) {
      EXPECT_NE(looked.find(root.path + "/vst/"), std::string::npos) << "the message names where it looked";
    }
  }
}

class HostedRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture folder on VST_PATH is where the fake plug-in's library is found. The registry
    // acquired here is released in TearDown before the variable is removed.
    setenv("VST_PATH", PX_FIXTURE_DIR, 1);
    ModuleRegistry::acquire("/tmp/px-hosted-record.so");
  }
  void TearDown() override {
    ModuleRegistry::release();
    unsetenv("VST_PATH");
  }
  // A patch that names the fake plug-in with this stored state, written without loading it.
  Bytes patch(const std::function<void(Ctl_VST_Plugin&)>& state) {
    // The callback runs after these defaults are set, so each test overrides only the fields it
    // cares about. The defaults are two programs of four values each, with program 1 stored as
    // current.
    PatchBuilder b;
    auto* v = DocCast<Ctl_VST_Plugin>(b.add("VST Plugin", b.addContainer("Host")));
    v->fileName = "FakeSynth.dll";
    v->pluginId = 0x46616b65;
    v->parameterCount = 4;
    v->programs = {{"First", {0.1f, 0.2f, 0.3f, 0.4f}, {}}, {"Second", {0.5f, 0.6f, 0.7f, 0.8f}, {}}};
    v->storedCurrentProgram = 1;
    // The first test reads each word back as a controller number in the upper 16 bits and an NRPN
    // in the lower bits. So (99 << 16) | 300 gives parameter 3 controller 99 and NRPN 300, and 7
    // << 16 gives parameter 0 controller 7.
    v->controllerWords = {7 << 16, 0, 0, (99 << 16) | 300, 0, 0};
    state(*v);
    return b.bytes();
  }
  // Returns the first hosted plug-in module inside the root's first container. It returns nullptr
  // when the bytes fail to load or when no such module is there.
  Ctl_VST_Plugin* load(CPatchoriaDocVST& doc, const Bytes& bytes) {
    if (!doc.loadPatchBytes(bytes)) return nullptr;
    for (CUG* m : DocCast<CContainer>(doc.root->modules().front())->modules())
      if (auto* v = DocCast<Ctl_VST_Plugin>(m)) return v;
    return nullptr;
  }
};

TEST_F(HostedRecord, StoredStateGoesIntoThePlugin) {
  CPatchoriaDocVST doc;
  Ctl_VST_Plugin* v = load(doc, patch([](Ctl_VST_Plugin&) {}));
  ASSERT_TRUE(v && v->pluginLoaded());
  HostedPlugin* p = v->plugin();
  // Stored program 1 is "Second", so parameter 2 reads that program's third value, 0.7, not
  // program 0's 0.3.
  EXPECT_EQ(p->getProgram(), 1);
  EXPECT_FLOAT_EQ(p->getParameter(2), 0.7f) << "the current program's values";
  EXPECT_EQ(p->programNames(), (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(v->parameters()[0]->getMidiController(), 7);
  EXPECT_EQ(v->parameters()[3]->getMidiController(), 99);
  EXPECT_EQ(v->parameters()[3]->getMidiNrpn(), 300);
  // Two plugs, one per channel of the plug-in, are what the module has now.
  int ins = 0, outs = 0;
  // Only audio plugs are counted, with inputs and outputs kept apart; plugs of other data types on
  // the module are skipped.
  for (CPlug2* pl : v->plugs)
    if (pl->getDatatype() == DT_AUDIO) (pl->getDirection() == DR_OUT ? outs : ins)++;
  EXPECT_EQ(ins, 1);
  EXPECT_EQ(outs, 1);
}

TEST_F(HostedRecord, AProgramNumberPastTheLastIsClampedAndForeignStateIsDropped) {
  CPatchoriaDocVST doc;
  Ctl_VST_Plugin* v = load(doc, patch([](Ctl_VST_Plugin& s) {
    // Program 99 lies past the last of the two stored programs, so the plug-in ends up on program
    // 1.
    s.storedCurrentProgram = 99;
    s.parameterCount = 3;  // another plug-in's (or version's) values
    for (auto& prog : s.programs) prog.values.resize(3);
  }));
  ASSERT_TRUE(v && v->pluginLoaded());
  EXPECT_EQ(v->plugin()->getProgram(), 1);
  // The stored values were written for three parameters while the plug-in has four, so none of
  // them are applied and parameter 0 reads 0.
  EXPECT_FLOAT_EQ(v->plugin()->getParameter(0), 0.f) << "incompatible values are read and dropped";
  EXPECT_EQ(v->plugin()->programNames()[0], "First") << "names are set all the same";
}

TEST_F(HostedRecord, ALoadedPluginWritesWhatItHoldsNow) {
  CPatchoriaDocVST doc;
  Ctl_VST_Plugin* v = load(doc, patch([](Ctl_VST_Plugin&) {}));
  ASSERT_TRUE(v && v->pluginLoaded());
  // Changed after loading, parameter 1 no longer matches the stored 0.6 of program 1. The reload
  // below therefore shows that writing asks the plug-in for its values rather than copying the
  // record that was read.
  v->parameters()[1]->setValueNormalised(0.25f);
  const Bytes again = doc.writePatchBytes();
  CPatchoriaDocVST second;
  Ctl_VST_Plugin* w = load(second, again);
  ASSERT_TRUE(w && w->pluginLoaded());
  EXPECT_FLOAT_EQ(w->plugin()->getParameter(1), 0.25f);
  EXPECT_EQ(w->plugin()->getProgram(), 1);
}

// Counts in a record are checked against what the stream holds: the load fails with a message.
TEST_F(HostedRecord, CountsLargerThanTheStreamFailTheLoad) {
  // The search pattern is the byte 9 followed by the nine characters of the name, ten bytes in
  // all. This is why the offsets below count from at + 10.
  const Bytes good = patch([](Ctl_VST_Plugin& s) { s.fileName = "Bound.dll"; });
  const char name[] = "\x09"
                      "Bound.dll";
  const auto at = std::search(good.begin(), good.end(), name, name + 10) - good.begin();
  ASSERT_LT(static_cast<std::size_t>(at), good.size());
  // After the name: identifier, chunk flag, N, P.
  for (std::size_t field : {std::size_t{8}, std::size_t{12}}) {
    Bytes bad = good;
    // The count N starts at at + 18 and P at at + 22. Each is overwritten with the bytes FF FF FF
    // 7F, a count far beyond what the stream holds.
    const std::size_t pos = static_cast<std::size_t>(at) + 10 + field;
    for (int k = 0; k < 4; ++k) bad[pos + static_cast<std::size_t>(k)] = k == 3 ? 0x7F : 0xFF;
    std::vector<std::string> messages;
    // The sink captures the local vector, so it is put back before the assertions and before the
    // vector goes out of scope at the end of the iteration.
    MessageSink old = SetMessageSink([&](const std::string& t, MessageKind) { messages.push_back(t); });
    CPatchoriaDocVST doc;
    EXPECT_FALSE(doc.loadPatchBytes(bad));
    SetMessageSink(old);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("damaged"), std::string::npos) << messages.back();
  }
}

}  // namespace
}  // namespace px
