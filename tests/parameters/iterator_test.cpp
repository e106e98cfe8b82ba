/*
 * Tests the iterator family used through GenericIterator: single, empty and dual iterators, list
 * iterators over several container shapes, and the parameter iterators. The parameter iterators
 * pick generic_parameter objects out of VST slot arrays, document children and module plugs. Every
 * walk follows one protocol: first() to start or restart, isDone() to test and next() to advance,
 * with currentItem() read in between. drain collects one such walk into a vector, so each test
 * compares whole sequences.
 */
#include "parameters/iterator.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <vector>

#include "fake_parameter.h"
#include "parameters/parameter_iterators.h"

namespace px {
namespace {

using test::FakeParameter;

// Calls first() each time, so draining twice checks that an iterator can restart.
template <class T>
std::vector<T*> drain(GenericIterator<T>& it) {
  std::vector<T*> out;
  for (it.first(); !it.isDone(); it.next()) out.push_back(it.currentItem());
  return out;
}

TEST(SingleIterator, OneItemThenDone) {
  int x = 1;
  SingleIterator<int> it(&x);
  EXPECT_EQ(drain(it), (std::vector<int*>{&x}));
  // After the walk ends, currentItem() gives null rather than the last item.
  EXPECT_EQ(it.currentItem(), nullptr);
  EXPECT_EQ(drain(it), (std::vector<int*>{&x})) << "first restarts";

  // A null item makes an iterator that is done at once.
  SingleIterator<int> none(nullptr);
  EXPECT_TRUE(drain(none).empty());
}

TEST(EmptyIterator, Nothing) {
  EmptyIterator<int> it;
  EXPECT_TRUE(drain(it).empty());
  EXPECT_EQ(it.currentItem(), nullptr);
}

TEST(DualIterator, WalksBothInOrder) {
  int a = 1, b = 2, c = 3;
  std::vector<int*> first{&a, &b}, second{&c};
  using L = ListIterator<int, std::vector<int*>>;
  struct Case {
    std::vector<int*> one, two;
  };
  // Covers both lists filled, each one empty on its own, and both empty; the expected walk is the
  // first list followed by the second.
  const Case cases[] = {{first, second}, {{}, second}, {first, {}}, {{}, {}}};
  for (const Case& k : cases) {
    // The dual iterator takes ownership of both inner iterators.
    DualIterator<int> it(std::make_unique<L>(k.one), std::make_unique<L>(k.two));
    std::vector<int*> expected = k.one;
    expected.insert(expected.end(), k.two.begin(), k.two.end());
    EXPECT_EQ(drain(it), expected);
    EXPECT_EQ(drain(it), expected) << "restart";
  }
}

TEST(DualIterator, StartsOnTheSecondWhenTheFirstIsEmpty) {
  int c = 3;
  DualIterator<int> it(std::make_unique<EmptyIterator<int>>(), std::make_unique<SingleIterator<int>>(&c));
  // first() must skip past the empty first iterator, so the item is ready before any next().
  it.first();
  EXPECT_FALSE(it.isDone());
  EXPECT_EQ(it.currentItem(), &c);
  // A missing first iterator is treated as empty.
  DualIterator<int> missing(nullptr, std::make_unique<SingleIterator<int>>(&c));
  EXPECT_EQ(drain(missing), (std::vector<int*>{&c}));
}

TEST(ListIterator, VectorsOfOwningPointersAndLinkedLists) {
  std::vector<std::unique_ptr<int>> owned;
  owned.push_back(std::make_unique<int>(1));
  owned.push_back(std::make_unique<int>(2));
  ListIterator<int, decltype(owned)> v(owned);
  // A vector of unique_ptr is walked as the raw pointers from get(); ownership stays with the
  // vector.
  EXPECT_EQ(drain(v), (std::vector<int*>{owned[0].get(), owned[1].get()}));

  int a = 1, b = 2;
  std::list<int*> linked{&a, &b};
  ListIterator<int, std::list<int*>> l(linked);
  EXPECT_EQ(drain(l), (std::vector<int*>{&a, &b}));
}

TEST(ListIterator, AppendDuringAWalkOverAVectorIsSafe) {
  int a = 1, b = 2, c = 3;
  std::vector<int*> items{&a, &b};
  ListIterator<int, std::vector<int*>> it(items);
  std::vector<int*> seen;
  for (it.first(); !it.isDone(); it.next()) {
    seen.push_back(it.currentItem());
    if (seen.size() == 1) {
      // Appends and then forces the vector's buffer to move in the middle of the walk; the
      // expected sequence shows the new item is still reached after the move.
      items.push_back(&c);
      items.shrink_to_fit();  // forces a reallocation
    }
  }
  EXPECT_EQ(seen, (std::vector<int*>{&a, &b, &c}));
}

TEST(ItDocOb, PlainWalk) {
  int a = 1, b = 2;
  std::vector<int*> children{&a, &b};
  it_doc_ob<int, std::vector<int*>> it(children);
  std::vector<int*> seen;
  for (it.first(); !it.isDone(); it.next()) seen.push_back(it.currentItem());
  EXPECT_EQ(seen, children);
}

TEST(ParameterIterators, VstArraySkipsEmptyEntries) {
  FakeParameter p0("0", PT_VST), p2("2", PT_VST);
  // Null slots, including leading and trailing ones, are skipped.
  generic_parameter* params[] = {nullptr, &p0, nullptr, nullptr, &p2, nullptr};
  it_parameter_vst it(params);
  EXPECT_EQ(drain(it), (std::vector<generic_parameter*>{&p0, &p2}));
  generic_parameter* allEmpty[] = {nullptr, nullptr};
  it_parameter_vst none(allEmpty);
  EXPECT_TRUE(drain(none).empty());
  // An empty span gives an empty walk.
  it_parameter_vst zero(std::span<generic_parameter* const>{});
  EXPECT_TRUE(drain(zero).empty());
}

// A document object that is not a parameter, beside ones that are.
struct DocObject {
  // The virtual destructor makes DocObject polymorphic, so a child can be asked at run time
  // whether it is also a parameter.
  virtual ~DocObject() = default;
};
// Stored as a DocObject in the child list, but also a parameter through FakeParameter.
struct PanelControl : DocObject, FakeParameter {
  explicit PanelControl(const char* name) : FakeParameter(name, PT_DOUBLE) {}
};

TEST(ParameterIterators, ContainerYieldsOnlyParameters) {
  DocObject wire1, wire2;
  PanelControl knob("Knob"), slider("Slider");
  // Non-parameters, a null entry and a repeated wire are all left out; only the two controls come
  // through, in child order.
  std::vector<DocObject*> children{&wire1, &knob, &wire2, nullptr, &slider, &wire2};
  it_parameter_container it(children);
  EXPECT_EQ(drain(it), (std::vector<generic_parameter*>{&knob, &slider}));
  std::vector<DocObject*> noParams{&wire1};
  it_parameter_container none(noParams);
  EXPECT_TRUE(drain(none).empty());
}

struct Plug : FakeParameter {
  Plug(const char* name, int direction, int flags) : FakeParameter(name, PT_AUDIO), direction(direction), flags(flags) {}
  int direction, flags;
};

TEST(ParameterIterators, ModulePlugsThatAreParameters) {
  Plug in("In", 0, 0), out("Out", 1, 0), renamedOut("Spare Output", 1, 0x4C), io("IO", 2, 0), param("Param", 3, 0),
      fileOut("File", 1, 0x10);
  std::vector<Plug*> plugs{&in, &out, &renamedOut, &io, &param, &fileOut};
  // The lambda gives the iterator each plug's direction and flags. Of the six plugs, only In,
  // Spare Output and Param are expected: direction 0 or 3 with no flags, or an output with the
  // flags 0x4C. The plain output, the two-way plug and the output flagged 0x10 are left out.
  it_parameter_cug_plugs it(plugs, [](const Plug& p) { return PlugKind{p.direction, p.flags}; });
  EXPECT_EQ(drain(it), (std::vector<generic_parameter*>{&in, &renamedOut, &param}));
}

TEST(ParameterIterators, ListOfParameters) {
  FakeParameter a("A", PT_TEXT), b("B", PT_TEXT);
  std::vector<generic_parameter*> own{&a, &b};
  it_parameter_list it(own);
  EXPECT_EQ(drain(it), own);
}

}  // namespace
}  // namespace px
