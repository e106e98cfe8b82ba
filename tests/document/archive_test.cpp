// The stream format: primitives, string prefixes, counts, references, class descriptions, errors.
#include <gtest/gtest.h>

#include <cstring>

#include "document/archive.h"

namespace px {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The result is the string's length prefix followed by n bytes of 'a', which lets each case
// compare the prefix alone.
Bytes stringBytes(std::size_t n) {
  PatchArchive ar;
  ar.writeString(std::string(n, 'a'));
  return ar.takeBytes();
}

TEST(ArchiveTest, PrimitivesAreLittleEndianAndRoundTrip) {
  PatchArchive w;
  w.writeByte(0xAB);
  w.writeWord(0x1234);
  w.writeInt(-2);
  w.writeFloat(1.5f);
  w.writeDouble(-0.25);
  const Bytes b = w.takeBytes();
  // Values are stored low byte first: 0x1234 becomes 0x34 0x12, and -2 becomes 0xFE 0xFF 0xFF
  // 0xFF. Only the first eleven bytes are compared; the double is checked by reading it back.
  const Bytes expectHead = {0xAB, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F};
  ASSERT_EQ(b.size(), 1u + 2 + 4 + 4 + 8);
  EXPECT_TRUE(std::equal(expectHead.begin(), expectHead.end(), b.begin()));
  PatchArchive r(b.data(), b.size());
  EXPECT_EQ(r.readByte(), 0xAB);
  EXPECT_EQ(r.readWord(), 0x1234);
  EXPECT_EQ(r.readInt(), -2);
  EXPECT_EQ(r.readFloat(), 1.5f);
  EXPECT_EQ(r.readDouble(), -0.25);
  EXPECT_EQ(r.remaining(), 0u);
  // Reading past the end throws instead of returning zero.
  EXPECT_THROW(r.readByte(), PatchFormatError);
}

TEST(ArchiveTest, StringPrefixesByLength) {
  struct Case {
    std::size_t length;
    Bytes prefix;
  };
  // A length of up to 254 takes one byte. A first byte of 0xFF escapes to a 16-bit length, and
  // 0xFFFF there escapes again to a 32-bit length. Because 0xFFFE in the 16-bit slot is the
  // Unicode marker, 65534 already needs the long form. Example: 70000 is 0x00011170, written as
  // 0x70 0x11 0x01 0x00.
  const Case cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {65533, {0xFF, 0xFD, 0xFF}},
      {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes b = stringBytes(c.length);
    ASSERT_EQ(b.size(), c.prefix.size() + c.length);
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), b.begin()));
    PatchArchive r(b.data(), b.size());
    EXPECT_EQ(r.readString(), std::string(c.length, 'a'));
    EXPECT_EQ(r.remaining(), 0u);
  }
}

TEST(ArchiveTest, UnicodeMarkerStringsBecomeWindows1252) {
  // 0xFF 0xFFFE, then length 4 and UTF-16 units: 'A', U+20AC (euro), U+00E9, U+4E00 (unmappable).
  const Bytes b = {0xFF, 0xFE, 0xFF, 0x04, 'A', 0, 0xAC, 0x20, 0xE9, 0x00, 0x00, 0x4E};
  PatchArchive r(b.data(), b.size());
  // The euro sign maps to 0x80 and é maps to 0xE9. U+4E00 has no Windows-1252 byte, so it becomes
  // '?'.
  EXPECT_EQ(r.readString(), std::string("A\x80\xE9?"));
  EXPECT_EQ(r.remaining(), 0u);
  // The marker also precedes a long prefix.
  Bytes longForm = {0xFF, 0xFE, 0xFF, 0xFF, 0x00, 0x01};
  // After the marker, the 0xFF escape gives the 16-bit length 0x0100. That means 256 UTF-16 units
  // of two bytes each.
  for (int i = 0; i < 256; ++i) {
    longForm.push_back('z');
    longForm.push_back(0);
  }
  PatchArchive r2(longForm.data(), longForm.size());
  EXPECT_EQ(r2.readString(), std::string(256, 'z'));
}

TEST(ArchiveTest, Windows1252ConvertsBothWays) {
  const std::string cp = "Caf\xE9 \x80 \x99";
  const std::string utf8 = Utf8FromCp1252(cp);
  EXPECT_EQ(utf8, "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x84\xA2");
  EXPECT_EQ(Cp1252FromUtf8(utf8), cp);
}

TEST(ArchiveTest, CountEncoding) {
  // A count below 0xFFFF takes one 16-bit word. From 0xFFFF up, the writer puts 0xFFFF and then
  // the full 32-bit value, so 0x12345 appears as 0x45 0x23 0x01 0x00.
  const std::pair<std::uint32_t, Bytes> cases[] = {
      {0, {0, 0}},
      {0xFFFE, {0xFE, 0xFF}},
      {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {0x12345, {0xFF, 0xFF, 0x45, 0x23, 0x01, 0x00}},
  };
  for (const auto& [n, bytes] : cases) {
    PatchArchive w;
    w.writeCount(n);
    EXPECT_EQ(w.bytes(), bytes) << n;
    PatchArchive r(bytes.data(), bytes.size());
    EXPECT_EQ(r.readCount(), n);
  }
}

TEST(ArchiveTest, SharedObjectIsStoredOnceAndReadBackAsOne) {
  CStringArray shared;
  shared.items = {"x", "y"};
  CObList list;
  list.items = {&shared, &shared, nullptr};
  PatchArchive w;
  w.writeObject(&list);
  const Bytes b = w.takeBytes();
  // new class CObList (index 1), object (2); count 3; new class CStringArray (3), object (4) with its
  // record; back reference 4; null.
  Bytes expect = {0xFF, 0xFF, 0x00, 0x00, 0x07, 0x00};
  // A new-class description is the 0xFFFF tag, a schema word, a name-length word and the name
  // characters. CObList uses schema 0 here.
  for (char c : std::string("CObList")) expect.push_back(static_cast<std::uint8_t>(c));
  expect.insert(expect.end(), {0x03, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x0C, 0x00});
  for (char c : std::string("CStringArray")) expect.push_back(static_cast<std::uint8_t>(c));
  // The array record is a count of 2 and two strings with one-byte prefixes. After it come the
  // word 4, a back reference to that same array, and the word 0 for null.
  expect.insert(expect.end(), {0x02, 0x00, 0x01, 'x', 0x01, 'y', 0x04, 0x00, 0x00, 0x00});
  EXPECT_EQ(b, expect);

  PatchArchive r(b.data(), b.size());
  // Passing a class makes the reader check the top object against it. Passing nullptr, as below,
  // accepts any class.
  auto* read = static_cast<CObList*>(r.readObject(&CObList::classInfo));
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->items.size(), 3u);
  EXPECT_EQ(read->items[0], read->items[1]);
  EXPECT_EQ(read->items[2], nullptr);
  EXPECT_EQ(static_cast<CStringArray*>(read->items[0])->items, shared.items);
  // Only the list and one array are created, because the back reference adds no object. The reader
  // owns both until deleteCreatedObjects frees them.
  EXPECT_EQ(r.createdObjects().size(), 2u);
  r.deleteCreatedObjects();
}

TEST(ArchiveTest, BigIndexFormFromIndex0x7FFF) {
  // A hand-made stream that uses the big forms: class by big index, object by big index.
  Bytes h = {0xFF, 0xFF, 0x00, 0x00, 0x07, 0x00};
  for (char c : std::string("CObList")) h.push_back(static_cast<std::uint8_t>(c));
  h.insert(h.end(), {0x02, 0x00});                                // list (index 2) of two entries
  h.insert(h.end(), {0xFF, 0x7F, 0x01, 0x00, 0x00, 0x80, 0x00, 0x00});  // big class index 1, new empty list (3)
  h.insert(h.end(), {0xFF, 0x7F, 0x03, 0x00, 0x00, 0x00});        // big object index 3
  PatchArchive rh(h.data(), h.size());
  // The big class tag 0x80000001 carries the class flag in its top bit. Index 1 is CObList, so the
  // inner entry is a new empty list at index 3, and the big object index 3 refers back to it.
  auto* outer = static_cast<CObList*>(rh.readObject(&CObList::classInfo));
  ASSERT_EQ(outer->items.size(), 2u);
  EXPECT_EQ(outer->items[0], outer->items[1]);
  EXPECT_NE(outer->items[0], outer);
  EXPECT_EQ(rh.remaining(), 0u);
  rh.deleteCreatedObjects();
}

TEST(ArchiveTest, WriterSwitchesToBigIndexAt0x7FFF) {
  std::vector<CStringArray> arrays(0x7FFF);
  CObList list;
  for (auto& a : arrays) list.items.push_back(&a);
  // The last array is listed a second time, so its second appearance is a back reference whose
  // index is too large for the short form.
  list.items.push_back(&arrays.back());
  PatchArchive w;
  w.writeObject(&list);
  const Bytes b = w.takeBytes();
  // Last array: index 3 + 0x7FFF - 1 + 1 = 0x8002 -> back reference 0x7FFF then 0x00008002.
  const Bytes tail = {0xFF, 0x7F, 0x02, 0x80, 0x00, 0x00};
  ASSERT_GE(b.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), b.end() - 6));
  PatchArchive r(b.data(), b.size());
  auto* read = static_cast<CObList*>(r.readObject(nullptr));
  // The back reference yields the very object read earlier, not a copy.
  EXPECT_EQ(read->items.back(), read->items[arrays.size() - 1]);
  r.deleteCreatedObjects();
}

struct BadCase {
  const char* name;
  Bytes bytes;
  const char* problem;  // a part of the message
  // The byte position the reader reports with the error.
  std::size_t offset;
};

// Builds a new-class description with schema and length stored low byte first. For "CObList" this
// is 6 + 7 = 13 bytes.
Bytes classHeader(const std::string& name, std::uint16_t schema) {
  Bytes b = {0xFF, 0xFF, static_cast<std::uint8_t>(schema), static_cast<std::uint8_t>(schema >> 8),
             static_cast<std::uint8_t>(name.size()), static_cast<std::uint8_t>(name.size() >> 8)};
  for (char c : name) b.push_back(static_cast<std::uint8_t>(c));
  return b;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ArchiveTest, MalformedStreamsFailWithProblemAndOffset) {
  // Offsets follow from the header sizes. In "object where class is", the 13-byte CObList header
  // and the count word end at 15, where 0x0001 names index 1, which is a class. In "absurd count",
  // the 0xFFFF escape and the 32-bit count end at 19. In "absurd string", the 18-byte CStringArray
  // header and the count put the string prefix at 20.
  const BadCase cases[] = {
      {"truncated", {0xFF, 0xFF, 0x00}, "unexpected end", 2},
      {"unknown class", classHeader("CNoSuchThing", 1), "unknown class \"CNoSuchThing\"", 0},
      {"64-char name", classHeader(std::string(64, 'C'), 1), "class name of 64 characters", 0},
      {"schema mismatch", classHeader("CObList", 2), "schema 2", 0},
      {"reference beyond", {0x05, 0x00}, "index 5 beyond", 0},
      {"class tag unknown", {0x01, 0x80}, "index 1 beyond", 0},
      {"object where class is", concat(concat(classHeader("CObList", 0), {0x01, 0x00}), {0x01, 0x00}),
       "index 1 is not an object", 15},
      {"wrong class", concat(classHeader("CStringArray", 0), {0x00, 0x00}), "where \"CObList\" is expected", 0},
      {"absurd count", concat(classHeader("CObList", 0), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), "count", 19},
      {"absurd string", concat(classHeader("CStringArray", 0), {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
       "string length", 20},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    PatchArchive r(c.bytes.data(), c.bytes.size());
    // Only the "wrong class" case names an expected class. Every other case must fail on its own
    // bytes.
    const SerialClass* expected = std::string(c.name) == "wrong class" ? &CObList::classInfo : nullptr;
    try {
      r.readObject(expected);
      ADD_FAILURE() << "no error";
    } catch (const PatchFormatError& e) {
      EXPECT_NE(e.problem.find(c.problem), std::string::npos) << e.what();
      EXPECT_EQ(e.offset, c.offset) << e.what();
      EXPECT_NE(std::string(e.what()).find("at byte"), std::string::npos);
    }
    // Objects made before the throw still belong to the reader and are freed here.
    r.deleteCreatedObjects();
  }
}

TEST(ArchiveTest, LoadVersionRestsAtCurrentAndNests) {
  // Each LoadVersionScope sets the version for its lifetime and restores the previous one when it
  // ends. Scopes therefore nest like a stack, and outside any scope the version is the current
  // one.
  EXPECT_EQ(LoadVersion(), CURRENT_FILE_VERSION);
  {
    LoadVersionScope outer(50);
    EXPECT_EQ(LoadVersion(), 50);
    {
      LoadVersionScope inner(36);
      EXPECT_EQ(LoadVersion(), 36);
    }
    EXPECT_EQ(LoadVersion(), 50);
  }
  EXPECT_EQ(LoadVersion(), CURRENT_FILE_VERSION);
}

}  // namespace
}  // namespace px
