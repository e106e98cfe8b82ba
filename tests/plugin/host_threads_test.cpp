// Host calls from several threads while the audio thread processes: parameter values and display
// texts from one thread, program changes, names, idle turns and chunks from another. Built with
// -DPX_TSAN=ON this is the data-race check of the host layer; in the normal build it checks that the
// effect comes out of it consistent.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "support/host_patch.h"

using namespace px;
using namespace pxtest;

TEST(HostThreads, ParametersProgramsAndChunksWhileBlocksRun) {
  ControlsPatchSpec layout;
  layout.sliders = {{"Cutoff", 0, 10, 7}, {"Res", 0, 10, 1}, {"Drive", -5, 5, 74}};
  auto h = HostFor(ControlsPatch(layout));
  ASSERT_TRUE(h->loaded());
  h->start(44100, 128);
  vst2::AEffect* e = h->effect();
  const int n = e->numParams;
  const int automatable[] = {ParamIndex(*h, "Cutoff"), ParamIndex(*h, "Res"), ParamIndex(*h, "Drive"),
                             ParamIndex(*h, "Mode")};

  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::thread audio([&] {
    std::vector<float> outs[3];
    float* ptrs[3];
    for (int c = 0; c < 3; ++c) {
      outs[c].assign(128, 0.f);
      ptrs[c] = outs[c].data();
    }
    vst2::VstMidiEvent cc{};
    cc.type = vst2::kVstMidiType;
    cc.byteSize = 24;
    std::vector<char> list(sizeof(vst2::VstEvents) + 2 * sizeof(void*));
    auto* events = reinterpret_cast<vst2::VstEvents*>(list.data());
    events->numEvents = 1;
    events->events[0] = reinterpret_cast<vst2::VstEvent*>(&cc);
    for (long i = 0; !stop.load(); ++i) {
      cc.midiData[0] = static_cast<char>(0xB0);
      cc.midiData[1] = 7;
      cc.midiData[2] = static_cast<char>(i % 128);
      if (i % 3 == 0) e->dispatcher(e, vst2::effProcessEvents, 0, 0, events, 0.f);
      e->processReplacing(e, nullptr, ptrs, 128);
      blocks.fetch_add(1);
    }
  });
  std::thread parameters([&] {
    char text[64];
    for (int i = 0; i < 3000; ++i) {
      const int p = automatable[i % 4];
      e->setParameter(e, p, static_cast<float>(i % 100) / 99.f);
      (void)e->getParameter(e, p);
      e->dispatcher(e, vst2::effGetParamDisplay, i % n, 0, text, 0.f);
      e->dispatcher(e, vst2::effGetParamName, i % n, 0, text, 0.f);
    }
  });
  std::thread programs([&] {
    char text[64];
    for (int i = 0; i < 600; ++i) {
      e->dispatcher(e, vst2::effSetProgram, 0, i % 16, nullptr, 0.f);
      e->dispatcher(e, vst2::effGetProgramName, 0, 0, text, 0.f);
      e->dispatcher(e, vst2::effIdle, 0, 0, nullptr, 0.f);
      if (i % 50 == 0) {
        void* chunk = nullptr;
        const auto size = e->dispatcher(e, vst2::effGetChunk, 1, 0, &chunk, 0.f);
        std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(chunk),
                                       static_cast<const std::uint8_t*>(chunk) + size);
        e->dispatcher(e, vst2::effSetChunk, 1, static_cast<vst2::intptr>(copy.size()), copy.data(), 0.f);
      }
    }
  });
  parameters.join();
  programs.join();
  stop.store(true);
  audio.join();
  EXPECT_GT(blocks.load(), 0);

  // Quiet again (once changes still on their way have landed): a host value reaches the engine and the
  // document as usual.
  e->dispatcher(e, vst2::effSetProgram, 0, 2, nullptr, 0.f);
  for (int i = 0; i < 3; ++i) h->process(128);
  h->dispatch(vst2::effIdle);
  e->setParameter(e, automatable[0], 0.123f);
  const auto out = h->process(128);
  h->dispatch(vst2::effIdle);
  EXPECT_FLOAT_EQ(out[0][127], 0.123f);
  EXPECT_EQ(h->stringOf(vst2::effGetParamDisplay, automatable[0]), "1.23");
  EXPECT_EQ(h->dispatch(vst2::effGetProgram), 2);
}

// A chunk block stays valid until its own thread asks again: a second thread's request (an autosave while
// the user saves) neither frees nor rewrites the first thread's block.
TEST(HostThreads, EachThreadKeepsItsChunkBlockUntilItAsksAgain) {
  ControlsPatchSpec layout;
  layout.sliders = {{"Cutoff", 0, 10, 7}};
  auto h = HostFor(ControlsPatch(layout));
  ASSERT_TRUE(h->loaded());
  vst2::AEffect* e = h->effect();
  void* mine = nullptr;
  const auto size = e->dispatcher(e, vst2::effGetChunk, 0, 0, &mine, 0.f);
  ASSERT_GT(size, 0);
  const std::vector<std::uint8_t> copy(static_cast<std::uint8_t*>(mine), static_cast<std::uint8_t*>(mine) + size);
  void* theirs = nullptr;
  std::thread other([&] {
    e->setParameter(e, ParamIndex(*h, "Cutoff"), 0.25f);  // their chunk differs from mine
    e->dispatcher(e, vst2::effGetChunk, 0, 0, &theirs, 0.f);
  });
  other.join();
  ASSERT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(mine), static_cast<std::uint8_t*>(mine) + size), copy);
}
