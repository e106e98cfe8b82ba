// A measuring module in an engine of its own, bound to hand-over objects (or a console) as its panel
// control would bind them, with a host that counts the refreshes it is asked for.
#pragma once
#include <atomic>
#include <memory>

#include "engine/console_feed.h"
#include "engine/display_link.h"
#include "support/test_sources.h"

namespace pxtest {

class RefreshCountingHost : public TestHost {
 public:
  void RequestRefresh(px::Refreshable*) override { ++refreshes; }
  int refreshes = 0;
};

class NoListener : public px::Refreshable {
 public:
  void refresh() override {}
};

template <class Module>
struct DisplayRig {
  explicit DisplayRig(double fs = 44100.0, int block = 96) : e(fs, block) {
    e.master->host = &host;
    m = e.add<Module>();
    link.listener = &listener;
    console.listener = &listener;
    link.scope = &scope;
    link.spectrum = spectrum.get();
    link.meter = &meter;
    link.capture = &capture;
    if (auto* d = dynamic_cast<px::DisplaySource*>(m)) d->BindDisplay(link);
    if (auto* w = dynamic_cast<px::ConsoleWriter*>(m)) w->BindConsole(&console);
  }
  ug_func_source* stream(const char* input, SampleFn fn) {
    auto* s = e.add<ug_func_source>();
    s->fn = std::move(fn);
    e.connect(s, "Out", m, input);
    return s;
  }
  ug_step_source* steps(const char* input, std::vector<std::pair<std::uint32_t, float>> st) {
    auto* s = e.add<ug_step_source>();
    s->steps = std::move(st);
    e.connect(s, "Out", m, input);
    return s;
  }
  // Runs one sample at a time up to (not including) sample time t.
  void runTo(std::uint32_t t) {
    while (e.master->clock < t) e.run(1, 1);
  }

  TestEngine e;
  RefreshCountingHost host;
  NoListener listener;
  px::FrameMailbox<px::ScopeFrame> scope;
  std::unique_ptr<px::FrameMailbox<px::SpectrumFrame>> spectrum = std::make_unique<px::FrameMailbox<px::SpectrumFrame>>();
  std::atomic<float> meter{0.f};
  px::ConsoleFeed console;
  px::SampleCapture capture;
  px::DisplayLink link;
  Module* m;
};

}  // namespace pxtest
