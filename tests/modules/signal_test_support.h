// Test sources and checks shared by the envelope, level and logic module tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ug_base.h"
#include "support/engine_fixture.h"

namespace pxsig {

using pxtest::TestEngine;
using pxtest::ug_probe;

// Gives every unwired input its default text, as graph building does from the document.
inline void ApplyDefaults(TestEngine& e, px::ug_base* m) {
  px::InterfaceList l;
  m->ListInterface(l);
  for (px::UPlug* p : m->plugs) {
    if (p->descriptorIndex < 0 || p->IsConnected() || p->dataType == px::DT_MIDI) continue;
    if (p->direction != px::DR_IN && p->direction != px::DR_PARAMETER) continue;
    p->SetValueFromText(l.items[static_cast<std::size_t>(p->descriptorIndex)].defaultText);
  }
}

// A streaming source: "Out" = f(sample time), in ST_RUN from the start.
class ug_func_source : public px::ug_base {
 public:
  PX_UG_CREATE(ug_func_source)
  void ListInterface(px::InterfaceList& l) override { l.add(&out, px::DR_OUT, px::DT_AUDIO, "Out", "0", "", 0, ""); }
  void Open() override {
    ug_base::Open();
    SetProcessFunction(&ug_func_source::Run);
    GetPlug(0)->TransmitState(clock, px::ST_RUN);
  }
  void Run(int offset, int n) {
    for (int i = 0; i < n; ++i) out[offset + i] = f(clock + static_cast<std::uint32_t>(i));
  }
  float* out = nullptr;
  std::function<float(std::uint32_t)> f = [](std::uint32_t) { return 0.f; };
};

// A stepped source: holds a value, changing it with a one-off at given sample times.
class ug_step_source : public px::ug_base {
 public:
  PX_UG_CREATE(ug_step_source)
  void ListInterface(px::InterfaceList& l) override { l.add(&out, px::DR_OUT, px::DT_AUDIO, "Out", "0", "", 0, ""); }
  void Open() override {
    ug_base::Open();
    SetProcessFunction(&ug_step_source::Run);
    GetPlug(0)->TransmitState(clock, px::ST_ONE_OFF);
  }
  void Run(int offset, int n) {
    for (int i = 0; i < n; ++i) {
      const std::uint32_t t = clock + static_cast<std::uint32_t>(i);
      while (next < steps.size() && steps[next].first <= t) {
        value = steps[next++].second;
        GetPlug(0)->TransmitState(t, px::ST_ONE_OFF);
      }
      out[offset + i] = value;
    }
  }
  float* out = nullptr;
  float value = 0.f;
  std::vector<std::pair<std::uint32_t, float>> steps;  // (time, value), ascending
  std::size_t next = 0;
};

// The first index at or after `from` where samples[i] == v, or -1.
inline long FirstIndexOf(const std::vector<float>& s, float v, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] == v) return static_cast<long>(i);
  return -1;
}

}  // namespace pxsig
