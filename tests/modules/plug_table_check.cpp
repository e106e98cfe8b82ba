/*
 * Checks a runtime class's plug declarations against an expected table and checks what a module
 * does when run alone in a test engine. ExpectPlugTable builds two instances and walks their
 * descriptor lists alongside the rows, column by column. For bound plugs it compares each member's
 * byte offset across both instances. RunAlone probes every audio output and feeds unwired audio
 * inputs, then reports the host messages, the sleep state and the loudest sample.
 * ExpectUnbuiltModules builds on RunAlone, and PanelControlRows supplies rows that several tables
 * share.
 */
#include "plug_table_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>

#include "engine/runtime_catalog.h"
#include "modules/midi_automation.h"
#include "modules/silent_module.h"
#include "support/engine_fixture.h"

using namespace px;

namespace pxdecl {

namespace {

// Indexes by the numeric data type, so the names must stay in the DT_ constants' order; anything
// outside 0..6 prints "?". It is used only in failure messages.
const char* DataTypeName(int t) {
  static const char* const names[] = {"DT_ENUM", "DT_TEXT", "DT_MIDI", "DT_DOUBLE", "DT_BOOL", "DT_AUDIO", "DT_FLOAT"};
  return t >= 0 && t < 7 ? names[t] : "?";
}

// The member type a plug of this data type and direction binds.
VarType ExpectedVarType(int dataType, int direction) {
  switch (dataType) {
    case DT_ENUM: return VT_SHORT;
    case DT_TEXT: return VT_TEXT;
    case DT_MIDI: return direction == DR_IN ? VT_MIDI_READER : VT_MIDI_BUFFER;
    case DT_DOUBLE: return VT_DOUBLE;
    case DT_BOOL: return VT_BOOL;
    case DT_AUDIO: return VT_SAMPLE_BLOCK_PTR;
    case DT_FLOAT: return VT_FLOAT;
    default: return VT_NONE;
  }
}

// Audio plugs point at a sample buffer through bufferPointer, while every other type uses
// variable. This returns the one that the varType actually fills.
const void* Binding(const InterfaceObject& d) {
  return d.varType == VT_SAMPLE_BLOCK_PTR ? static_cast<const void*>(d.bufferPointer) : d.variable;
}

}  // namespace

void ExpectPlugTable(const std::string& cls, const std::vector<PlugRow>& rows) {
  SCOPED_TRACE(cls);
  // Two instances are needed so that a bound address can be told apart as a per-object member by
  // comparing offsets.
  std::unique_ptr<ug_base> a(CreateRuntimeByClassName(cls));
  std::unique_ptr<ug_base> b(CreateRuntimeByClassName(cls));
  ASSERT_TRUE(a && b) << "not registered";
  EXPECT_EQ(std::string(a->ClassName()), cls);
  InterfaceList la, lb;
  a->ListInterface(la);
  b->ListInterface(lb);
  // Both sizes are asserted before the loop, so indexing la.items and lb.items by row can never
  // run past either list.
  ASSERT_EQ(la.items.size(), rows.size());
  ASSERT_EQ(lb.items.size(), rows.size());
  std::set<const void*> seen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PlugRow& r = rows[i];
    const InterfaceObject& d = la.items[i];
    SCOPED_TRACE("plug " + std::to_string(i) + " \"" + r.name + "\"");
    EXPECT_EQ(d.name, r.name);
    EXPECT_EQ(d.direction, r.direction) << GetDirectionName(d.direction);
    EXPECT_EQ(d.dataType, r.dataType) << DataTypeName(d.dataType);
    EXPECT_EQ(d.defaultText, r.defaultText);
    EXPECT_EQ(d.range, r.range);
    EXPECT_EQ(d.flags, r.flags) << std::hex << "0x" << d.flags;
    EXPECT_EQ(d.description, r.help);
    const void* bound = Binding(d);
    // An unbound row must leave both pointers null and the type VT_NONE. It then skips the type,
    // duplicate and offset checks.
    if (!r.bound) {
      EXPECT_EQ(d.variable, nullptr);
      EXPECT_EQ(d.bufferPointer, nullptr);
      EXPECT_EQ(d.varType, VT_NONE);
      continue;
    }
    ASSERT_NE(bound, nullptr) << "plug binds no member";
    EXPECT_EQ(d.varType, ExpectedVarType(r.dataType, r.direction));
    // insert reports false when the address is already in the set, which means two plugs share one
    // member.
    EXPECT_TRUE(seen.insert(bound).second) << "member bound twice";
    // A member of the module: at the same offset in every instance, inside the object.
    const auto offA = reinterpret_cast<std::intptr_t>(bound) - reinterpret_cast<std::intptr_t>(a.get());
    const auto offB =
        reinterpret_cast<std::intptr_t>(Binding(lb.items[i])) - reinterpret_cast<std::intptr_t>(b.get());
    EXPECT_EQ(offA, offB);
    EXPECT_GT(offA, 0);
    EXPECT_LT(offA, 1 << 16);
  }
}

SoloRun RunAlone(const std::string& cls, int samples) {
  SoloRun r;
  pxtest::TestEngine e;
  ug_base* m = e.addByName(cls);
  std::vector<pxtest::ug_probe*> probes;
  const std::vector<UPlug*> plugs = m->plugs;  // feeding inputs adds no plugs to m, but stay safe
  for (UPlug* p : plugs) {
    if (p->dataType != DT_AUDIO) continue;
    if (p->direction == DR_OUT) {
      auto* probe = e.add<pxtest::ug_probe>();
      ConnectPlugs(p, probe->GetPlug(0));
      probes.push_back(probe);
    } else if (!p->IsConnected()) {
      // Only audio inputs with no wire get the text value "5"; connected inputs keep their source.
      p->SetValueFromText("5");
    }
  }
  e.start();
  e.run(samples);
  r.messages = e.host.messages;
  r.sleeping = m->IsSleeping();
  r.inRunningList = m->InRunningList();
  r.outputsProbed = static_cast<int>(probes.size());
  for (auto* probe : probes) {
    // samplesPerOutput keeps the last probe's count, and loudest is the maximum over all probes.
    // With no audio outputs both stay 0.
    r.samplesPerOutput = probe->samples.size();
    for (float s : probe->samples) r.loudest = std::max(r.loudest, std::fabs(s));
  }
  return r;
}

std::string MessageOf(const std::string& cls, const std::string& reason) { return cls + " : " + reason; }

void ExpectUnbuiltModules(const std::vector<std::string>& classes, bool silent) {
  for (const std::string& cls : classes) {
    SCOPED_TRACE(cls);
    SoloRun r = RunAlone(cls);
    // Comparing the whole vector demands exactly one message, so a repeated message fails.
    EXPECT_EQ(r.messages, std::vector<std::string>{MessageOf(cls, kProcessingNotAvailable)});
    if (silent) {
      EXPECT_EQ(r.loudest, 0.f);
    }
    EXPECT_TRUE(r.sleeping);
  }
}

// The first three rows set bound to false, while the last three keep the default of true.
std::vector<PlugRow> PanelControlRows() {
  return {
      {"Channel", DR_IN, DT_ENUM, "0", kMidiChannels, 0x103, "MIDI Channel", false},
      {"MIDI In", DR_IN, DT_MIDI, "0", "", 0x100, "Use this to automate the control from a MIDI sequence", false},
      {"MIDI Out", DR_OUT, DT_MIDI, "", "", 0x100, "Sends MIDI controller messages when control is changed", false},
      {"MIDI Controller ID", DR_PARAMETER, DT_ENUM, "-1", kControllerNameList, 1,
       "Sets which MIDI controller this sends/responds to"},
      {"Ignore Program Change", DR_PARAMETER, DT_BOOL, "0", "", 0,
       "Prevents this control responding to patch changes from 'Patch Select' module"},
      {"MIDI NRPN", DR_PARAMETER, DT_ENUM, "0", "range 0,16255", 0,
       "Used with Controller 99 and 101 to provide user definable controllers"},
  };
}

}  // namespace pxdecl
