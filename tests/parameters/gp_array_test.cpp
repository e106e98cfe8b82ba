/*
 * Tests gp_array, the per-parameter value array used for random variation. It covers how storage
 * is chosen by parameter type, crossover between two elements, writing an element back into its
 * parameter, and how random draws map onto a range. A Script feeds an exact sequence of random
 * numbers through setRandomSource, so each draw can be traced to an expected value. FakeParameter
 * supplies the owning parameter and records what apply writes.
 */
#include "parameters/gp_array.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <set>

#include "fake_parameter.h"

namespace px {
namespace {

using test::FakeParameter;

// Feeds a fixed sequence of random numbers; fails the test when it runs dry.
struct Script {
  // Consumed front to back; each draw removes one value.
  std::deque<int> values;
  std::function<int()> source() {
    // The lambda captures this, so the Script must outlive every array it is handed to and must
    // not be moved after source() is called. Running dry records a failure and returns 0, so the
    // test goes on and reports the extra draw.
    return [this] {
      if (values.empty()) {
        ADD_FAILURE() << "random source exhausted";
        return 0;
      }
      int v = values.front();
      values.pop_front();
      return v;
    };
  }
};

TEST(GpArray, StorageByType) {
  FakeParameter text("T", PT_TEXT);
  auto a = text.createArray(3);
  ASSERT_EQ(a->count(), 3);
  EXPECT_EQ(a->type(), PT_TEXT);
  EXPECT_EQ(a->parameter(), &text);
  a->set(1, std::string("hello"));
  a->set(1, 5.0);  // no numeric storage for text
  // A text array reads back 0 for any number, and the numeric write leaves the stored text
  // untouched.
  EXPECT_EQ(a->getText(1), "hello");
  EXPECT_EQ(a->getNumber(1), 0.0);

  gp_array list(2, PT_ENUM, nullptr);
  list.set(0, 40000.0);  // 16-bit storage saturates
  // -7.9 is expected back as -7: the fraction is cut toward zero, not rounded.
  list.set(1, -7.9);
  EXPECT_EQ(list.getNumber(0), 32767.0);
  EXPECT_EQ(list.getNumber(1), -7.0);

  gp_array flags(1, PT_BOOL, nullptr);
  // Any nonzero value is stored as 1 in a bool array.
  flags.set(0, 3.0);
  EXPECT_EQ(flags.getNumber(0), 1.0);

  gp_array audio(1, PT_AUDIO, nullptr);
  audio.set(0, 0.1);
  // Audio values are kept in float precision, so 0.1 comes back as the nearest float, not as the
  // double 0.1.
  EXPECT_EQ(audio.getNumber(0), static_cast<double>(0.1f));

  gp_array vst(4, PT_VST, nullptr);  // no storage: everything is ignored
  EXPECT_EQ(vst.count(), 4);
  vst.set(0, 1.0);
  vst.crossover(0, 1, 2);
  EXPECT_EQ(vst.getNumber(0), 0.0);
}

TEST(GpArray, BadIndexesAndCountsAreIgnored) {
  gp_array a(2, PT_DOUBLE, nullptr);
  // Index -1 and index 2 both lie outside a two-element array. These writes, the crossovers naming
  // element 5 or 7, and apply(9) must all be ignored without touching elements 0 and 1.
  a.set(-1, 1.0);
  a.set(2, 1.0);
  a.crossover(0, 5, 1);
  a.crossover(7, 0, 1);
  a.apply(9);
  EXPECT_EQ(a.getNumber(0), 0.0);
  // Reading past the end gives 0.
  EXPECT_EQ(a.getNumber(2), 0.0);
  // A negative size gives an empty array rather than a failure.
  gp_array negative(-5, PT_DOUBLE, nullptr);
  EXPECT_EQ(negative.count(), 0);
}

TEST(Randomise, ListValuesFollowTheFormula) {
  FakeParameter p("P", PT_ENUM, "0", "range 2,9");
  auto a = p.createArray(4);
  // Traced through the formula below with span 7 (9 - 2): 16383 / 32767 * 7 = 3.4999, plus 2.5
  // gives 5.9999, cut to 5. 10000 gives 2.136 + 2.5 = 4.636, cut to 4. The ends 0 and 32767 give 2
  // and 9, so both limits are reachable.
  Script s{{0, 32767, 16383, 10000}};
  a->setRandomSource(s.source());
  p.randomise(*a);
  // (r / 32767) * 7 + 2 + 0.5, integer part
  EXPECT_EQ(a->getNumber(0), 2.0);
  EXPECT_EQ(a->getNumber(1), 9.0);
  EXPECT_EQ(a->getNumber(2), 5.0);
  EXPECT_EQ(a->getNumber(3), 4.0);
}

TEST(Randomise, SingleValueListAndDoublesAndOthers) {
  FakeParameter one("P", PT_ENUM, "0", "range 5");
  auto a = one.createArray(3);
  // No random source is set; with one value in the range every element gets that value.
  one.randomise(*a);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a->getNumber(i), 5.0);

  FakeParameter d("D", PT_DOUBLE);
  auto b = d.createArray(2);
  Script s{{32767, 0}};
  b->setRandomSource(s.source());
  // For this parameter the highest draw maps to 10 and the lowest to 0.
  d.randomise(*b);
  EXPECT_DOUBLE_EQ(b->getNumber(0), 10.0);
  EXPECT_DOUBLE_EQ(b->getNumber(1), 0.0);

  FakeParameter t("T", PT_TEXT);
  auto c = t.createArray(1);
  c->set(0, std::string("keep"));
  // Randomising a text array leaves its text as it was.
  t.randomise(*c);
  EXPECT_EQ(c->getText(0), "keep");
}

TEST(Randomise, NegativeListValuesReachBothEnds) {
  // With a negative minimum the rounding must go down, not toward zero. 16383 maps to about -0.5
  // before rounding (half of the span 4, minus 3, plus 0.5), and -1 is expected. The last case
  // spans the whole int32 range, whose width does not fit in an int32, and must still return the
  // maximum.
  EXPECT_EQ(gpRandomInRange(-3, 1, 0), -3);
  EXPECT_EQ(gpRandomInRange(-3, 1, 32767), 1);
  EXPECT_EQ(gpRandomInRange(-3, 1, 16383), -1);
  EXPECT_EQ(gpRandomInRange(-2147483648, 2147483647, 32767), 2147483647);
}

TEST(Randomise, DefaultGeneratorStaysInRange) {
  // A fixed seed makes the default generator give the same 200 draws on every run.
  gpSeed(7);
  FakeParameter p("P", PT_ENUM, "0", "A=-3,B,C,D,E");
  auto a = p.createArray(200);
  p.randomise(*a);
  std::set<double> seen;
  for (int i = 0; i < a->count(); ++i) {
    EXPECT_GE(a->getNumber(i), -3.0);
    EXPECT_LE(a->getNumber(i), 1.0);
    seen.insert(a->getNumber(i));
  }
  // All five list values, -3 through 1, occur among the 200 elements.
  EXPECT_EQ(seen.size(), 5u);
}

TEST(Crossover, ListPicksAParentAndRarelyMutates) {
  FakeParameter p("P", PT_ENUM, "0", "range 0,100");
  auto a = p.createArray(3);
  a->set(0, 10.0);
  a->set(1, 20.0);
  Script s;
  a->setRandomSource(s.source());

  // The first draw picks the parent and the second decides mutation. Only when the second draw's
  // low 12 bits are zero is a third value drawn for a fresh element; that is 8 of the 32768 values
  // from 0 to 32767, or 1 in 4096.
  s.values = {20000, 1};  // above half: parent a; no mutation
  a->crossover(2, 0, 1);
  EXPECT_EQ(a->getNumber(2), 10.0);

  s.values = {16383, 4095};  // at most half: parent b; r & 0xFFF != 0
  a->crossover(2, 0, 1);
  EXPECT_EQ(a->getNumber(2), 20.0);

  s.values = {20000, 8192, 32767};  // r & 0xFFF == 0: a fresh value, here the maximum
  a->crossover(2, 0, 1);
  EXPECT_EQ(a->getNumber(2), 100.0);
  // Exactly three draws were taken: parent, mutation test and fresh value.
  EXPECT_TRUE(s.values.empty());
}

TEST(Crossover, DoublesGetASmallOffset) {
  gp_array a(3, PT_DOUBLE, nullptr);
  a.set(0, 1.0);
  a.set(1, 2.0);
  Script s{{32767, 32767}};
  a.setRandomSource(s.source());
  // The second draw becomes an offset of at most 0.005 / 2 either way: 32767 adds 0.0025 to parent
  // a, and 0 subtracts it from parent b.
  a.crossover(2, 0, 1);
  EXPECT_DOUBLE_EQ(a.getNumber(2), 1.0 + 0.5 * 0.005);
  s.values = {0, 0};
  a.crossover(2, 0, 1);
  EXPECT_DOUBLE_EQ(a.getNumber(2), 2.0 - 0.5 * 0.005);
}

TEST(Apply, WritesTheElementIntoTheParameter) {
  FakeParameter list("L", PT_ENUM, "0", "range 0,9");
  auto a = list.createArray(2);
  a->set(1, 7.0);
  a->apply(1);
  FakeParameter dbl("D", PT_DOUBLE);
  auto b = dbl.createArray(1);
  b->set(0, 2.5);
  b->apply(0);
  FakeParameter text("T", PT_TEXT);
  auto c = text.createArray(1);
  c->set(0, std::string("x"));
  c->apply(0);
  // The list value is written as integer text and the double with six decimals; a text array
  // writes nothing.
  EXPECT_EQ(list.written, (std::vector<std::string>{"7"}));
  EXPECT_EQ(dbl.written, (std::vector<std::string>{"2.500000"}));
  EXPECT_TRUE(text.written.empty());
}

TEST(Apply, ForgetsAParameterThatDied) {
  auto p = std::make_unique<FakeParameter>("L", PT_ENUM, "0", "range 0,9");
  auto a = p->createArray(2);
  // Destroying the parameter clears the array's pointer to it, so the later apply and crossover
  // must not reach the dead object.
  p.reset();
  EXPECT_EQ(a->parameter(), nullptr);
  a->apply(0);  // nothing to write into
  a->crossover(0, 0, 1);
}

}  // namespace
}  // namespace px
