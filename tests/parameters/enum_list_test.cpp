/*
 * Tests the enum-list text format. A list is either comma-separated items with an optional
 * "=value", or "range lo,hi". Every query must agree on the same members: enumEntries walks them,
 * enumRange gives the bounds, enumCount counts them, enumAt looks them up by position, enumText
 * and enumIndexOf look them up by value, and it_enum_list iterates. One parameterised case table
 * drives MembersAndBounds. Huge ranges must be answered by arithmetic, with any expansion capped
 * at ENUM_LIST_LIMIT.
 */
#include "parameters/enum_list.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace px {
namespace {

using Entries = std::vector<enum_entry>;

// min and max are the smallest and largest values, not the first and last members: "C=5,D=2" has
// bounds 2..5.
struct ListCase {
  const char* list;
  Entries members;
  std::int32_t min, max;
};

// Runs MembersAndBounds once for each ListCase of both instantiations below.
class EnumListCases : public ::testing::TestWithParam<ListCase> {};

// Walking, bounds, count, positional lookups and text lookups must all agree on the same members.
TEST_P(EnumListCases, MembersAndBounds) {
  const ListCase& c = GetParam();
  // Members are compared in written order, values and texts together.
  EXPECT_EQ(enumEntries(c.list), c.members);
  const EnumBounds b = enumRange(c.list);
  EXPECT_EQ(b.min, c.min);
  EXPECT_EQ(b.max, c.max);
  // The count is 64-bit because a full 32-bit range has 4294967296 members.
  EXPECT_EQ(enumCount(c.list), static_cast<std::int64_t>(c.members.size()));
  for (std::size_t i = 0; i < c.members.size(); ++i) {
    EXPECT_EQ(enumAt(c.list, static_cast<std::int64_t>(i)), c.members[i]) << "index " << i;
  }
  // Positions one past the end and below zero both give an empty optional, not a sentinel entry.
  EXPECT_FALSE(enumAt(c.list, static_cast<std::int64_t>(c.members.size())).has_value());
  EXPECT_FALSE(enumAt(c.list, -1).has_value());
}

// Unnumbered items count on from the previous value: in "A,B=5,C", A is 0, B is 5 and C is 6. A
// trailing empty item is dropped, but an empty item in the middle is kept. A lone "," gives the
// same single empty member as "". A non-numeric value such as "A=x" is ignored. A leading "=5"
// stays part of the text, while " =5" sets the value of an empty name.
INSTANTIATE_TEST_SUITE_P(
    Items, EnumListCases,
    ::testing::Values(
        ListCase{"A,B=5,C", {{0, "A"}, {5, "B"}, {6, "C"}}, 0, 6},
        ListCase{" A , B ", {{0, "A"}, {1, "B"}}, 0, 1},
        ListCase{"Sine,Saw=4,Square", {{0, "Sine"}, {4, "Saw"}, {5, "Square"}}, 0, 5},
        ListCase{"", {{0, ""}}, 0, 0},
        ListCase{",", {{0, ""}}, 0, 0},
        ListCase{"A,B,", {{0, "A"}, {1, "B"}}, 0, 1},
        ListCase{"A,,B", {{0, "A"}, {1, ""}, {2, "B"}}, 0, 2},
        ListCase{"=5,B", {{0, "=5"}, {1, "B"}}, 0, 1},
        ListCase{" =5,B", {{5, ""}, {6, "B"}}, 5, 6},
        ListCase{"A=x,B", {{0, "A"}, {1, "B"}}, 0, 1},
        ListCase{"A= 7 ,B", {{7, "A"}, {8, "B"}}, 7, 8},
        ListCase{"A=-3,B,C=10,D", {{-3, "A"}, {-2, "B"}, {10, "C"}, {11, "D"}}, -3, 11},
        ListCase{"All=-1,1,2", {{-1, "All"}, {0, "1"}, {1, "2"}}, -1, 1},
        ListCase{"C=5,D=2", {{5, "C"}, {2, "D"}}, 2, 5},
        ListCase{"A=b=3", {{0, "A"}}, 0, 0},
        ListCase{"Range 1,2", {{0, "Range 1"}, {1, "2"}}, 0, 1},
        // Values beyond 32 bits saturate; counting on from the largest value wraps like a 32-bit register.
        ListCase{"A=99999999999,B", {{INT_MAX, "A"}, {INT_MIN, "B"}}, INT_MIN, INT_MAX}));

// A range expands to one member per integer, whose text is its decimal value. "range 5" is a
// single member. A bare "range" or unparsable bounds give 0..0. The last case checks that the walk
// stops at INT_MAX instead of wrapping.
INSTANTIATE_TEST_SUITE_P(
    Ranges, EnumListCases,
    ::testing::Values(ListCase{"range 2,9",
                               {{2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}, {6, "6"}, {7, "7"}, {8, "8"}, {9, "9"}},
                               2,
                               9},
                      ListCase{"range 5", {{5, "5"}}, 5, 5},
                      ListCase{"range", {{0, "0"}}, 0, 0},
                      ListCase{"range x,y", {{0, "0"}}, 0, 0},
                      ListCase{"range  -3 , -1", {{-3, "-3"}, {-2, "-2"}, {-1, "-1"}}, -3, -1},
                      // Reversed: bounds as written, no members.
                      ListCase{"range 9,2", {}, 9, 2},
                      ListCase{"range 2147483645,2147483647",
                               {{2147483645, "2147483645"}, {2147483646, "2147483646"}, {INT_MAX, "2147483647"}},
                               2147483645,
                               INT_MAX}));

// For item lists the first member with the value wins ("A=1,B=1" gives "A"), and an unmatched
// value gives "". For ranges any value prints as its number, even outside the bounds or in a
// reversed range.
TEST(EnumText, ItemsAndRanges) {
  struct Case {
    const char* list;
    std::int32_t value;
    const char* text;
  };
  const Case cases[] = {
      {"A,B=5,C", 6, "C"}, {"A,B=5,C", 3, ""},      {"A,B=5,C", 0, "A"}, {"A=1,B=1", 1, "A"},
      {" A , B ", 1, "B"}, {"", 0, ""},             {"range 2,9", 12, "12"}, {"range 2,9", -4, "-4"},
      {"range 9,2", 5, "5"}, {"range 0,2147483647", INT_MAX, "2147483647"},
  };
  for (const Case& c : cases) EXPECT_EQ(enumText(c.list, c.value), c.text) << c.list << " / " << c.value;
}

// enumIndexOf returns the position of the first match, or -1. For "range 2,9" the value 9 sits at
// 9 - 2 = 7.
TEST(EnumIndexOf, ItemsAndRanges) {
  EXPECT_EQ(enumIndexOf("A,B=5,C", 5), 1);
  EXPECT_EQ(enumIndexOf("A,B=5,C", 7), -1);
  EXPECT_EQ(enumIndexOf("A=1,B=1", 1), 0);
  EXPECT_EQ(enumIndexOf("range 2,9", 9), 7);
  EXPECT_EQ(enumIndexOf("range 2,9", 10), -1);
  EXPECT_EQ(enumIndexOf("range 9,2", 5), -1);
}

// Huge ranges are answered by arithmetic and walked lazily; nothing grows with their size.
TEST(EnumHugeRange, AnsweredWithoutExpanding) {
  const char* huge = "range 0,2147483647";
  // 0..INT_MAX holds 2^31 = 2147483648 members, one more than int32 can hold, hence the LL
  // literal.
  EXPECT_EQ(enumCount(huge), 2147483648LL);
  EXPECT_EQ(enumCount("range -2147483648,2147483647"), 4294967296LL);
  EXPECT_EQ(enumAt(huge, 2147483647LL), (enum_entry{INT_MAX, "2147483647"}));
  EXPECT_EQ(enumIndexOf(huge, INT_MAX), 2147483647LL);
  // An upper bound beyond 32 bits saturates to INT_MAX.
  EXPECT_EQ(enumRange("range 0,99999999999").max, INT_MAX);

  // Expansion stops at ENUM_LIST_LIMIT members. Since the range starts at 0, the last value kept
  // is the limit minus one.
  const Entries bounded = enumEntries(huge);
  ASSERT_EQ(bounded.size(), ENUM_LIST_LIMIT);
  EXPECT_EQ(bounded.back().value, static_cast<std::int32_t>(ENUM_LIST_LIMIT - 1));
  // An explicit second argument caps the expansion lower still.
  EXPECT_EQ(enumEntries(huge, 3).size(), 3u);

  // The iterator steps through the huge range without expanding it: after first() and one next()
  // it stands on value 1.
  it_enum_list it{huge};
  it.first();
  it.next();
  EXPECT_FALSE(it.isDone());
  EXPECT_EQ(*it.currentItem(), (enum_entry{1, "1"}));
}

// Before first() the iterator reports done. After the last member, currentItem yields the sentinel
// {-999999, "DONE"}, and further next() calls stay done. first() restarts the walk, and a reversed
// range is done at once.
TEST(EnumIterator, DoneStateAndRestart) {
  for (const char* list : {"A,B", "range 1,2"}) {
    it_enum_list it{list};
    EXPECT_TRUE(it.isDone()) << "not started";
    int n = 0;
    for (it.first(); !it.isDone(); it.next()) ++n;
    EXPECT_EQ(n, 2) << list;
    EXPECT_EQ(*it.currentItem(), (enum_entry{-999999, "DONE"})) << list;
    it.next();
    EXPECT_TRUE(it.isDone());
    it.first();
    EXPECT_FALSE(it.isDone());
  }
  it_enum_list reversed{"range 3,1"};
  reversed.first();
  EXPECT_TRUE(reversed.isDone());
}

// The iterator copies the list text, so changing the caller's string afterwards does not change
// what it walks.
TEST(EnumIterator, KeepsItsOwnCopyOfTheText) {
  std::string list = "X,Y";
  it_enum_list it{list};
  list = "changed";
  it.first();
  EXPECT_EQ(it.currentItem()->text, "X");
}

}  // namespace
}  // namespace px
