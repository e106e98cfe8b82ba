// Hosts scan and reload plug-ins: loading the library, playing it and unloading it again and again leaves
// no memory behind. Measured with the C library's count of bytes in use; in a sanitizer build the leak
// checker watches every unload instead.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include "support/host_patch.h"
#include "support/plugin_files.h"

using namespace pxtest;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Heap bytes in use, the large blocks the C library maps on their own included.
std::size_t BytesInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

TEST(Unload, LoadPlayUnloadCyclesLeaveNoMemoryBehind) {
  if (kSanitized) GTEST_SKIP() << "the leak checker of this build watches the unloads";
  ControlsPatchSpec layout;
  layout.sliders = {{"Cutoff", 0, 10, 7}};
  TempFolder dir;
  const std::string path = MakePlugin(dir, "Cycle", ControlsPatch(layout));
  auto cycle = [&] {
    VstHost h(path);
    ASSERT_TRUE(h.loaded()) << h.error();
    h.start(44100, 256);
    h.sendMidi(0, 0xB0, 7, 100);
    h.process(256);
    h.idle();
  };
  for (int i = 0; i < 3; ++i) cycle();  // the loader's and the C library's own caches fill once
  const std::size_t before = BytesInUse();
  constexpr int kCycles = 100;
  for (int i = 0; i < kCycles; ++i) cycle();
  const double perCycle = (static_cast<double>(BytesInUse()) - static_cast<double>(before)) / kCycles;
  RecordProperty("bytes_per_cycle", std::to_string(perCycle));
  // What is left is the loader's own bookkeeping, a few dozen bytes that shrink per cycle as it runs on; the
  // C++ runtime's pool alone was 72,704 bytes a cycle.
  EXPECT_LT(perCycle, 1024.0);
}

}  // namespace
