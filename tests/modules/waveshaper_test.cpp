// The waveshaper module: its curve tables (one per text, picked per patch memory, shared by every
// module of one editor, freed only when no module reads them), and the signal through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/control_link.h"
#include "modules/waveshapers.h"
#include "support/engine_fixture.h"
#include "support/test_sources.h"

using namespace px;
using namespace pxtest;

namespace {

constexpr const char* kSquarePolyline =
    "(-5.0,-5.0)(-4.0,-5.0)(-3.0,-5.0)(-2.0,-5.0)(-1.0,-5.0)(0.0,5.0)(1.0,5.0)(2.0,5.0)(3.0,5.0)(4.0,5.0)(5.0,5.0)";

// A shaper fed by `fn` (streaming) and probed on its output.
struct ShaperRig {
  explicit ShaperRig(SampleFn fn) {
    source = e.add<ug_func_source>();
    source->fn = std::move(fn);
    shaper = e.add<ug_wave_shaper>();
    e.connect(source, "Out", shaper, "Signal In");
    e.set(shaper, "Ignore Program Change", "0");
    out = e.probe(shaper, "Signal Out");
  }
  TestEngine e;
  ug_func_source* source;
  ug_wave_shaper* shaper;
  ug_probe* out;
};

}  // namespace

// The default curve is the identity between -5 V and +5 V and holds its end values beyond them;
// +5 V itself reads the extrapolated end point.
TEST(WaveShaper, DefaultCurvePassesTheInputAndClipsBeyondFiveVolts) {
  // A ramp from -8 V to +8 V over 1600 samples.
  ShaperRig r([](std::uint32_t t) { return -0.8f + 0.001f * static_cast<float>(t % 1600); });
  r.e.start();
  r.e.run(1600);
  ASSERT_EQ(r.out->samples.size(), 1600u);
  for (std::size_t t = 0; t < 1600; ++t) {
    const float x = -0.8f + 0.001f * static_cast<float>(t);
    const float want = std::clamp(x, -0.5f, 0.5f);
    ASSERT_NEAR(r.out->samples[t], want, 1e-5f) << "input " << x * 10 << " V";
  }
  const float* table = r.shaper->Table();
  EXPECT_EQ(ReadTransfer(table, 0.5f), table[kTransferLastPoint]);
}

TEST(WaveShaper, FormulaCurveHoldsTheFormulasVoltsTimesATenth) {
  TestEngine e;
  auto* m = e.add<ug_wave_shaper>();
  m->BindCurve(0x1234, CurveControl::kFormula);
  EXPECT_EQ(m->SetCurveText(-1, ""), "");  // the default formula, 5 * sin(x/PI)
  e.set(m, "Signal In", "0");
  e.start();
  const float* t = m->Table();
  EXPECT_NEAR(t[0], 0.5 * std::sin(-5.0 / kPi), 1e-6);
  EXPECT_NEAR(t[0], -0.49989, 1e-5);
  EXPECT_NEAR(t[256], 0.0, 1e-7);
}

TEST(WaveShaper, FormulaErrorsAreReportedAndItsPointsSilent) {
  ug_wave_shaper m;
  m.BindCurve(0x5678, CurveControl::kFormula);
  EXPECT_EQ(m.SetCurveText(-1, "1/(x-x)"), "Division by zero");
  EXPECT_EQ(m.SetCurveText(-1, "foo(x)"), "Unrecognised funtion");
  EXPECT_EQ(m.SetCurveText(-1, "x*2"), "");
}

// A constant input gives one settled value and the module sleeps; a new table for the current curve
// reaches the output as a one-off when the control loads it.
TEST(WaveShaper, ConstantInputSettlesAndALoadSendsTheNewValue) {
  TestEngine e;
  auto* shaper = e.add<ug_wave_shaper>();
  shaper->BindCurve(0x9abc, CurveControl::kPolyline);
  e.set(shaper, "Signal In", "2");
  ug_probe* out = e.probe(shaper, "Signal Out");
  e.start();
  e.run(960);
  EXPECT_NEAR(out->samples.back(), 0.2f, 1e-6f);
  EXPECT_TRUE(shaper->IsSleeping());

  shaper->SetCurveText(-1, kSquarePolyline);
  shaper->SendUiMessage(UIN_CONTROL_LOAD_JUMP, 0);
  const std::size_t states = out->states.size();
  e.run(960);
  EXPECT_NEAR(out->samples.back(), 0.5f, 1e-6f);
  ASSERT_GT(out->states.size(), states);
  EXPECT_EQ(out->states.back().second, ST_ONE_OFF);
  EXPECT_TRUE(shaper->IsSleeping());
}

// Patch changes pick the patch's table, unless "Ignore Program Change" is on.
TEST(WaveShaper, PatchChangesPickThePatchsCurve) {
  for (const bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "ignoring" : "following");
    TestEngine e;
    auto* shaper = e.add<ug_wave_shaper>();
    shaper->BindCurve(ignore ? 0x1111 : 0x2222, CurveControl::kPolyline);
    shaper->SetCurveText(7, kSquarePolyline);
    e.set(shaper, "Signal In", "1");
    e.set(shaper, "Ignore Program Change", ignore ? "1" : "0");
    ug_probe* out = e.probe(shaper, "Signal Out");
    e.start();
    e.run(480);
    EXPECT_NEAR(out->samples.back(), 0.1f, 1e-6f);
    shaper->QueueProgramChange(e.master->clock + 10, 7);
    e.run(480);
    EXPECT_NEAR(out->samples.back(), ignore ? 0.1f : 0.5f, 1e-6f);
  }
}

// Every module bound to one editor reads the same tables: voice clones take the prototype's.
TEST(WaveShaper, VoiceClonesShareTheTables) {
  ug_wave_shaper m;
  m.BindCurve(0x3333, CurveControl::kPolyline);
  std::unique_ptr<ug_base> clone(m.Clone());
  auto* c = static_cast<ug_wave_shaper*>(clone.get());
  EXPECT_EQ(c->Curves(), m.Curves());
  ug_wave_shaper other;
  other.BindCurve(0x3333, CurveControl::kPolyline);
  EXPECT_EQ(other.Curves(), m.Curves());
}

// Two editors whose addresses differ only above the low 32 bits have tables of their own.
TEST(WaveShaper, TableNamesUseTheWhole64BitIdentity) {
  const std::uint64_t a = 0x0000000100000040ull, b = 0x0000000200000040ull;
  EXPECT_EQ(CurveTableName(a), "ug_wave_shaper Curve 0000000100000040");
  EXPECT_NE(CurveTableName(a), CurveTableName(b));
  auto sa = SharedCurveSet(a, CurveControl::kPolyline);
  auto sb = SharedCurveSet(b, CurveControl::kPolyline);
  EXPECT_NE(sa, sb);
  EXPECT_EQ(SharedCurveSet(a, CurveControl::kPolyline), sa);
}

// One table per distinct text; a table no patch uses is freed once no module holds it.
TEST(TransferCurveSet, SharesTablesByTextAndFreesThemWhenUnused) {
  TransferCurveSet set(CurveControl::kPolyline);
  EXPECT_EQ(set.TableCount(), 1u);  // every patch starts with the default curve
  set.SetText(3, kSquarePolyline);
  set.SetText(4, kSquarePolyline);
  EXPECT_EQ(set.TableCount(), 2u);
  TransferCurveSet::Table* held = set.Acquire(3);
  TransferCurveSet::Table* same = set.Acquire(4);
  EXPECT_EQ(held, same);
  TransferCurveSet::Release(same);
  EXPECT_EQ(held->points[kTransferLastPoint], 0.5f);

  set.SetText(3, "");
  set.SetText(4, "");
  set.Collect();
  EXPECT_EQ(set.TableCount(), 2u) << "a module still reads the square curve";
  EXPECT_EQ(held->points[0], -0.5f);
  TransferCurveSet::Release(held);
  set.Collect();
  EXPECT_EQ(set.TableCount(), 1u);
}

// The same formula in two patches is evaluated once; both learn how it evaluated.
TEST(TransferCurveSet, FormulaResultsComeWithSharedTables) {
  TransferCurveSet set(CurveControl::kFormula);
  EXPECT_EQ(set.SetText(1, "y").error, Evaluator::Error::UnknownVariable);
  EXPECT_EQ(set.SetText(2, "y").error, Evaluator::Error::UnknownVariable);
  EXPECT_EQ(set.TableCount(), 2u);
  // Texts that agree in their first 200 characters are one curve.
  const std::string base = "x" + std::string(199, ' ');
  set.SetText(5, base + "+1");
  set.SetText(6, base + "+2");
  TransferCurveSet::Table* five = set.Acquire(5);
  TransferCurveSet::Table* six = set.Acquire(6);
  EXPECT_EQ(five, six);
  TransferCurveSet::Release(five);
  TransferCurveSet::Release(six);
}

// The user-interface side keeps replacing a patch's text while the audio side takes and returns
// tables: every table read is whole (one of the two curves) and nothing is freed under a reader.
TEST(TransferCurveSet, TablesStayWholeWhileTextsChange) {
  TransferCurveSet set(CurveControl::kPolyline);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread audio([&] {
    while (!done.load()) {
      TransferCurveSet::Table* t = set.Acquire(-1);
      const float last = t->points[kTransferLastPoint - 1];
      const float first = t->points[1];
      // The identity or the square curve, never a mixture.
      const bool identity = first < -0.49f && last > 0.49f && std::fabs(t->points[256]) < 1e-6f;
      const bool square = first == -0.5f && last == 0.5f && t->points[300] == 0.5f;
      if (!identity && !square) torn.fetch_add(1);
      TransferCurveSet::Release(t);
    }
  });
  for (int i = 0; i < 2000; ++i) set.SetText(-1, i % 2 ? kSquarePolyline : "(-5.0,-5.0)(5.0,5.0)");
  done = true;
  audio.join();
  set.Collect();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_LE(set.TableCount(), 3u);
}
