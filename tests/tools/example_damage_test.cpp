// Every example patch, built to bytes, cut short at every length and changed at every byte (past 16 KiB, at a
// stride): each damaged stream loads or is refused with a message. As a document, six other values of
// every byte; as a plug-in (loaded, started and played for a block), every length and every byte inverted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/message_sink.h"
#include "document/archive.h"
#include "document/document.h"
#include "document/patch_builder.h"
#include "support/host_patch.h"
#include "support/plugin_files.h"
#include "test_paths.h"
#include "tools/px_run.h"

using namespace px;
using namespace pxtest;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> ExamplePatches() {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(std::string(PX_SOURCE_DIR) + "/examples"))
    if (e.path().extension() == ".pxt") found.push_back(e.path().string());
  return found;
}

Bytes Built(const std::string& pxt, const TempFolder& dir) {
  const std::string out = dir.file(std::filesystem::path(pxt).stem().string() + ".dat");
  const PxResult r = RunPx({"build", pxt, "-o", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return ReadBytes(out);
}

class Messages {
 public:
  Messages() : before_(SetMessageSink([this](const std::string& t, MessageKind) { said_ = said_ || !t.empty(); })) {}
  ~Messages() { SetMessageSink(before_); }
  // Whether something was said since the last call.
  bool Take() { return std::exchange(said_, false); }

 private:
  bool said_ = false;
  MessageSink before_;
};

// The stream loads as a document, or a message says why not.
bool LoadsOrSaysWhy(const Bytes& b, Messages& m) {
  CPatchoriaDocVST doc;
  PatchArchive ar(b.data(), b.size());
  const bool loaded = doc.loadPatchStream(ar, false);
  const bool said = m.Take();
  return loaded || said;
}

// As a plug-in: it loads, starts and plays a finite block, or a message says why not. A stream the
// document reader refuses (with its message) is refused by the plug-in the same way: only the others
// are loaded as plug-ins.
bool PlaysOrSaysWhy(const Bytes& b, Messages& m) {
  {
    CPatchoriaDocVST doc;
    PatchArchive ar(b.data(), b.size());
    if (!doc.loadPatchStream(ar, false)) return m.Take();
  }
  auto h = HostFor(b);
  if (!h->loaded()) return m.Take();
  h->start(44100, 64);
  h->sendMidi(0, 0x90, 60, 100);
  for (const auto& ch : h->process(64))
    for (float v : ch)
      if (!std::isfinite(v)) return false;
  h->idle();
  m.Take();
  return true;
}

// The values a changed byte takes: both ends, the neighbours of the byte that was there and its lowest
// and highest bit flipped (counts and lengths off by one, zero or huge, signs and flags).
std::vector<std::uint8_t> ChangesOf(std::uint8_t was) {
  std::vector<std::uint8_t> v;
  for (int c : {0x00, 0xFF, was + 1, was - 1, was ^ 0x01, was ^ 0x80}) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b != was && std::find(v.begin(), v.end(), b) == v.end()) v.push_back(b);
  }
  return v;
}

// Where a stream is cut: every length up to 16 KiB, where the patch's records are, and past it every
// 509th and the last few (in the demo, what follows is the bitmaps of its embedded skins, a megabyte the
// BMP reader's fuzzer covers). Where it is changed: every byte of a stream up to 16 KiB; in a larger
// one, whose every load reads the megabyte, every 4099th and the last few.
constexpr std::size_t kExhaustiveBytes = 16384;
constexpr std::size_t kCutStride = 509;
constexpr std::size_t kChangeStride = 4099;
constexpr std::size_t kLastBytes = 16;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer builds read ten times slower: every 13th position of what the plain build reads all of.
constexpr std::size_t kSanitizedStride = 13;
#else
constexpr std::size_t kSanitizedStride = 1;
#endif

// Every `near`th position below `exhaustive`, every `far`th past it, and the last few.
std::vector<std::size_t> Positions(std::size_t size, std::size_t exhaustive, std::size_t near, std::size_t far) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < size; ++i)
    if (i % (i < exhaustive ? near : far) == 0 || i + kLastBytes >= size) at.push_back(i);
  return at;
}
std::vector<std::size_t> CutPositions(std::size_t size) {
  return Positions(size, kExhaustiveBytes, kSanitizedStride, kCutStride * kSanitizedStride);
}
std::vector<std::size_t> ChangePositions(std::size_t size) {
  return size <= kExhaustiveBytes ? Positions(size, size, kSanitizedStride, 1)
                                  : Positions(size, 0, 1, kChangeStride * kSanitizedStride);
}

struct DamagedExamples : ::testing::Test {
  static void SetUpTestSuite() {
    // The module libraries some examples use.
    setenv("PATCHORIA_MODULE_PATH", PX_PXP_DIR, 1);
    dir = new TempFolder();
    for (const std::string& pxt : ExamplePatches()) streams.push_back({pxt, Built(pxt, *dir)});
  }
  static void TearDownTestSuite() {
    unsetenv("PATCHORIA_MODULE_PATH");
    delete dir;
    streams.clear();
  }
  static inline TempFolder* dir = nullptr;
  static inline std::vector<std::pair<std::string, Bytes>> streams;
  PatchBuilder keep;  // holds the registry between loads
  Messages messages;
};

TEST_F(DamagedExamples, EveryCutAndChangedByteLoadsAsADocumentOrIsRefusedWithAMessage) {
  ASSERT_FALSE(streams.empty());
  long damaged = 0;
  for (const auto& [pxt, good] : streams) {
    SCOPED_TRACE(pxt);
    ASSERT_FALSE(good.empty());
    ASSERT_TRUE(LoadsOrSaysWhy(good, messages));
    for (std::size_t n : CutPositions(good.size())) {
      ASSERT_TRUE(LoadsOrSaysWhy(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), messages))
          << "cut to " << n << " bytes";
      ++damaged;
    }
    Bytes changed = good;
    for (std::size_t at : ChangePositions(good.size())) {
      for (std::uint8_t v : ChangesOf(good[at])) {
        changed[at] = v;
        ASSERT_TRUE(LoadsOrSaysWhy(changed, messages)) << "byte " << at << " = " << int{v};
        ++damaged;
      }
      changed[at] = good[at];
    }
  }
  std::printf("example damage: %zu patches, %ld damaged streams read as documents\n", streams.size(), damaged);
}

TEST_F(DamagedExamples, EveryCutPlaysAsAPlugInOrIsRefusedWithAMessage) {
  ASSERT_FALSE(streams.empty());
  for (const auto& [pxt, good] : streams) {
    SCOPED_TRACE(pxt);
    for (std::size_t n : CutPositions(good.size()))
      ASSERT_TRUE(PlaysOrSaysWhy(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), messages))
          << "cut to " << n << " bytes";
  }
}

TEST_F(DamagedExamples, EveryChangedBytePlaysAsAPlugInOrIsRefusedWithAMessage) {
  ASSERT_FALSE(streams.empty());
  for (const auto& [pxt, good] : streams) {
    SCOPED_TRACE(pxt);
    Bytes changed = good;
    for (std::size_t at : ChangePositions(good.size())) {
      changed[at] = static_cast<std::uint8_t>(good[at] ^ 0xFF);
      ASSERT_TRUE(PlaysOrSaysWhy(changed, messages)) << "byte " << at << " inverted";
      changed[at] = good[at];
    }
  }
}

}  // namespace
