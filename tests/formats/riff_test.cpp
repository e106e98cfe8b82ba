/*
 * Checks the RIFF chunk walker against files built byte by byte with the test Bytes builder. The
 * helpers chunk, list and riff nest inside one another to build a file. walkRiff turns the file
 * into a flat list of chunks in file order. describe turns each chunk into one string, so a single
 * comparison covers a whole walk. The tests cover nested lists and pad bytes, clipping of chunks
 * that overrun their container, how far the walk reaches, the depth and count limits, and headers
 * that are refused.
 */
#include <gtest/gtest.h>

#include "formats/byte_builder.h"
#include "formats/riff.h"

namespace px::formats {
namespace {

using test::Bytes;

// Writes a four-character id, a little-endian body size and the body. The size counts only the
// body and never the pad byte, so an odd body moves the next chunk one byte further on.
Bytes chunk(const std::string& id, const Bytes& body) {
  Bytes b;
  b.str(id).le32(static_cast<uint32_t>(body.size())).append(body.v);
  if (body.size() & 1) b.u8(0xEE);  // a pad byte that is not zero: it must be skipped, not read
  return b;
}

// Wraps the children in a LIST chunk whose body starts with the four-character list type. The
// list's size is 4 plus the full length of every child, pad bytes included.
Bytes list(const std::string& type, std::initializer_list<Bytes> children) {
  Bytes body;
  body.str(type);
  for (const auto& c : children) body.append(c.v);
  return chunk("LIST", body);
}

// Builds a whole RIFF file. The size is written as 0 first and patched at byte 4 once every chunk
// is appended, so it counts everything after the 8-byte header, form type included.
std::vector<uint8_t> riff(const std::string& form, std::initializer_list<Bytes> chunks) {
  Bytes b;
  b.str("RIFF").le32(0).str(form);
  for (const auto& c : chunks) b.append(c.v);
  b.putLe32(4, static_cast<uint32_t>(b.size() - 8));
  return b.v;
}

// "id/parent/depth/offset/size" of every chunk, for one comparison per walk.
std::vector<std::string> describe(const RiffLayout& l) {
  std::vector<std::string> out;
  for (const auto& c : l.chunks) {
    std::string s = fourccText(c.id) + "/" + fourccText(c.parent) + "/" + std::to_string(c.depth) + "/" +
                    std::to_string(c.offset) + "/" + std::to_string(c.size);
    // The list type, cut and outside markers are added only when set, so a plain chunk keeps the
    // five-field form.
    if (c.listType) s += "/" + fourccText(c.listType);
    if (c.cut) s += "/cut";
    if (c.outsideRiff) s += "/outside";
    out.push_back(s);
  }
  return out;
}

// Tracing the offsets from the 12-byte RIFF header: 'odd ' sits at 12 with 3 body bytes plus a
// pad, so the list starts at 24. Inside it, 'one ' starts at 24+8+4=36, 'deep' at 46, 'two ' at 58
// and 'x   ' at 66. 'last' starts at 24+8+44=76. The offset is where a chunk's header starts, not
// its data.
TEST(RiffWalk, EntersNestedListsAndSkipsPadBytes) {
  const auto file = riff("TEST", {chunk("odd ", Bytes().raw({1, 2, 3})),
                                  list("abcd", {chunk("one ", Bytes().raw({4, 5})),
                                                list("deep", {chunk("two ", Bytes())}), chunk("x   ", Bytes().u8(9))}),
                                  chunk("last", Bytes().u8(7))});
  auto r = walkRiff(file, "test file");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->form, makeFourCC("TEST"));
  EXPECT_EQ(
      describe(r.value()),
      (std::vector<std::string>{"odd /TEST/0/12/3", "LIST/TEST/0/24/44/abcd", "one /abcd/1/36/2",
                                "LIST/abcd/1/46/12/deep", "two /deep/2/58/0", "x   /abcd/1/66/1", "last/TEST/0/76/1"}));
  EXPECT_TRUE(r->warnings.empty());
  const RiffChunk* two = r->find(makeFourCC("deep"), makeFourCC("two "));
  ASSERT_NE(two, nullptr);
  // dataOffset is the header offset plus the 8 header bytes: 58+8=66.
  EXPECT_EQ(two->dataOffset, 66u);
  EXPECT_EQ(r->find(makeFourCC("TEST"), makeFourCC("two ")), nullptr);  // only directly inside its list
  auto one = chunkBytes(file, *r->find(makeFourCC("abcd"), makeFourCC("one ")));
  EXPECT_EQ(std::vector<uint8_t>(one.begin(), one.end()), (std::vector<uint8_t>{4, 5}));
  // The returned span points into the caller's file buffer, at 36+8=44.
  EXPECT_EQ(one.data(), file.data() + 44);
}

TEST(RiffWalk, ACutChunkEndsOnlyItsOwnContainer) {
  // The inner chunk claims 100 bytes inside a list of 12: it is clipped to the list, and the chunk after
  // the list is still found.
  Bytes inner;
  inner.str("big ").le32(100).raw({1, 2, 3, 4});
  Bytes l;
  // The list declares 16 bytes: its 4-byte type plus the 8-byte inner header and the 4 bytes
  // present. So 'big ' is clipped from 100 to 4 bytes, and the list ends at 12+8+16=36, where
  // 'tail' is found.
  l.str("LIST").le32(16).str("lst ").append(inner.v);
  const auto file = riff("TEST", {l, chunk("tail", Bytes().u8(1))});
  auto r = walkRiff(file, "test file");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(describe(r.value()),
            (std::vector<std::string>{"LIST/TEST/0/12/16/lst ", "big /lst /1/24/4/cut", "tail/TEST/0/36/1"}));
  // size reports the clipped length, while declaredSize keeps the value from the header.
  EXPECT_EQ(r->chunks[1].declaredSize, 100u);
}

TEST(RiffWalk, TheRiffSizeBoundsTheWalkUnlessTheWholeFileIsAsked) {
  auto file = riff("TEST", {chunk("in  ", Bytes().u8(1))});
  const auto after = chunk("out ", Bytes().raw({1, 2}));
  // The RIFF chunk with 'in  ' spans bytes 0..21 and declares 14, so 'out ' at 22 lies past the
  // declared end.
  file.insert(file.end(), after.v.begin(), after.v.end());  // beyond the declared RIFF size

  auto declared = walkRiff(file, "test file");
  ASSERT_TRUE(declared.ok());
  EXPECT_EQ(describe(declared.value()), std::vector<std::string>{"in  /TEST/0/12/1"});

  RiffOptions whole;
  // WholeFile walks to the end of the buffer and marks the chunks past the RIFF end as outside.
  whole.extent = RiffExtent::WholeFile;
  auto all = walkRiff(file, "test file", whole);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(describe(all.value()), (std::vector<std::string>{"in  /TEST/0/12/1", "out /TEST/0/22/2/outside"}));

  // A RIFF size beyond the file: the chunks present are read, with a warning.
  Bytes longer{riff("TEST", {chunk("in  ", Bytes().u8(1))})};
  // The file is 22 bytes long, so 22-8=14 bytes follow the size field; that is the number the
  // warning quotes.
  longer.putLe32(4, 1000);
  auto cut = walkRiff(longer.v, "test file");
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(describe(cut.value()), std::vector<std::string>{"in  /TEST/0/12/1"});
  ASSERT_EQ(cut->warnings.size(), 1u);
  EXPECT_EQ(cut->warnings[0], "the RIFF chunk declares 1000 bytes but the file holds 14");
}

TEST(RiffWalk, DepthAndChunkCountAreBounded) {
  Bytes nested = list("l5  ", {chunk("leaf", Bytes())});
  // Wraps four more lists around l5, so l1 is outermost at depth 0 and l5 is at depth 4.
  for (int d = 4; d >= 1; --d) nested = list("l" + std::to_string(d) + "  ", {nested});
  const auto file = riff("TEST", {nested});
  RiffOptions shallow;
  shallow.maxDepth = 2;
  auto r = walkRiff(file, "test file", shallow);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->chunks.size(), 3u);  // l1, l2 and l3 listed; l3 not entered
  EXPECT_EQ(r->chunks[2].listType, makeFourCC("l3  "));
  ASSERT_EQ(r->warnings.size(), 1u);
  // l1 sits at 12, l2 at 12+8+4=24 and l3 at 36. With maxDepth 2, l3 at depth 2 is recorded, but
  // its children are not read.
  EXPECT_NE(r->warnings[0].find("LIST 'l3  ' at byte 36 is nested deeper than 2 levels"), std::string::npos);

  Bytes many;
  // Writes 1000 empty chunks of 8 bytes each, with the RIFF size covering the form type plus all
  // of them.
  many.str("RIFF").le32(4 + 8 * 1000).str("TEST");
  for (int i = 0; i < 1000; ++i) many.str("zero").le32(0);
  RiffOptions few;
  few.maxChunks = 10;
  auto m = walkRiff(many.v, "test file", few);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->chunks.size(), 10u);
  ASSERT_EQ(m->warnings.size(), 1u);
  // Ten chunks take up bytes 12..91, so the walk stops where the eleventh would start: 12+10*8=92.
  EXPECT_EQ(m->warnings[0], "more than 10 chunks; the walk stops at byte 92");
}

TEST(RiffWalk, RefusesWhatIsNoRiffFile) {
  struct Case {
    std::vector<uint8_t> data;
    const char* message;
  };
  // Every case fails at the header, and each error starts with the name the caller passed. Bytes
  // that are not printable appear as \x escapes.
  const std::vector<Case> cases = {
      {{}, "test file: too short for a RIFF header (0 bytes)"},
      {Bytes().str("RIFX").le32(4).str("TEST").v, "test file: not a RIFF file (starts with 'RIFX')"},
      {Bytes().raw({0, 1, 2, 3}).le32(4).str("TEST").v,
       "test file: not a RIFF file (starts with '\\x00\\x01\\x02\\x03')"},
      {Bytes().str("RF64").le32(4).str("TEST").v, "test file: 64-bit RF64 files are not supported"},
  };
  for (const auto& c : cases) {
    auto r = walkRiff(c.data, "test file");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
  }
}

}  // namespace
}  // namespace px::formats
