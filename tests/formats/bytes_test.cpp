/*
 * Covers ByteReader reads in both byte orders and its errors when data runs out, ByteWriter
 * appends and in-place patches, printableId escaping, and the file read and write helpers with
 * their refusals. Every expected value is written as literal bytes, so the checks do not depend on
 * the code under test to compute them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/byte_builder.h"
#include "formats/bytes.h"

namespace px::formats {
namespace {

using test::Bytes;

// 01 02 reads as 0x0201 little-endian, while 03 04 reads as 0x0304 big-endian. The last four
// bytes, 3F 80 00 00, are 1.0 as a big-endian IEEE float, which leaves the cursor at the end of
// all 12 bytes.
TEST(ByteReader, ReadsBothByteOrders) {
  const std::vector<uint8_t> d = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x3F, 0x80, 0x00, 0x00};
  ByteReader r(d);
  EXPECT_EQ(r.u16le(), 0x0201);
  EXPECT_EQ(r.u16be(), 0x0304);
  r.seek(0);
  EXPECT_EQ(r.u32le(), 0x04030201u);
  EXPECT_EQ(r.u32be(), 0x05060708u);
  EXPECT_EQ(r.f32be(), 1.0f);
  EXPECT_TRUE(r.atEnd());
  r.seek(1);
  EXPECT_EQ(r.u24le(), 0x040302u);
  r.seek(0);
  EXPECT_EQ(r.u64le(), 0x0807060504030201ull);
  r.seek(4);
  EXPECT_EQ(r.i32be(), 0x05060708);
}

// The cursor sits at byte 2 with 1 byte left. Failed reads throw EndOfDataError and leave the
// cursor unmoved. Seeking past the end throws FormatError instead. The last byte can still be read
// afterwards.
TEST(ByteReader, OverrunThrowsWithPositionAndLeavesTheCursor) {
  const std::vector<uint8_t> d = {1, 2, 3};
  ByteReader r(d, "thing");
  r.skip(2);
  try {
    r.u16le();
    FAIL() << "no error";
  } catch (const EndOfDataError& e) {
    EXPECT_STREQ(e.what(), "thing: unexpected end of data at byte 2 (needed 2 bytes, 1 remain)");
  }
  EXPECT_EQ(r.pos(), 2u);
  EXPECT_THROW(r.bytes(2), EndOfDataError);
  EXPECT_THROW(r.skip(5), EndOfDataError);
  EXPECT_THROW(r.seek(4), FormatError);
  EXPECT_EQ(r.u8(), 3);
  EXPECT_THROW(r.u8(), EndOfDataError);
}

TEST(ByteWriter, WritesExactBytesAndPatches) {
  ByteWriter w;
  w.u16le(0x1234);
  w.u16be(0x1234);
  w.u24le(0xABCDEF);
  w.u32le(0x01020304);
  w.u32be(0x01020304);
  w.f32be(-2.0f);
  w.fourcc("RIFF");
  w.zeros(2);
  // Overwrites bytes 0 to 3 in place. The data is 25 bytes long, so a 4-byte patch at 21 fits but
  // one at 22 throws out_of_range.
  w.patchU32le(0, 0xAABBCCDD);
  // The patch replaced the two 16-bit values (34 12 and 12 34).
  const std::vector<uint8_t> expected = {0xDD, 0xCC, 0xBB, 0xAA, 0xEF, 0xCD, 0xAB, 0x04, 0x03, 0x02, 0x01, 0x01, 0x02,
                                         0x03, 0x04, 0xC0, 0x00, 0x00, 0x00, 'R',  'I',  'F',  'F',  0,    0};
  EXPECT_EQ(w.data(), expected);
  w.patchU32be(21, 0x11223344);
  EXPECT_EQ(w.data()[21], 0x11);
  EXPECT_EQ(w.data()[24], 0x44);
  EXPECT_THROW(w.patchU32le(22, 0), std::out_of_range);
}

TEST(ByteReader, PrintableIdEscapesControlBytes) {
  const std::vector<uint8_t> id = {'d', 0x00, 0xFF, 'a'};
  // Printable bytes pass through unchanged. Others become \x with two upper-case hex digits.
  EXPECT_EQ(printableId(id), "d\\x00\\xFFa");
}

TEST(FileBytes, RoundTripAndRefusals) {
  const std::string path = test::tempPath("bytes.bin");
  const std::vector<uint8_t> data = {9, 8, 7, 6, 5};
  ASSERT_TRUE(writeFileBytes(path, data).ok());
  auto back = readFileBytes(path);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), data);

  // The limit of 4 is smaller than the 5 bytes written, so the read is refused.
  auto tooBig = readFileBytes(path, 4);
  ASSERT_FALSE(tooBig.ok());
  EXPECT_NE(tooBig.error().find("too large"), std::string::npos) << tooBig.error();

  auto missing = readFileBytes(test::tempPath("no-such-file"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("cannot open"), std::string::npos) << missing.error();

  // A device has no size to check before allocating: refused rather than read without end.
  auto device = readFileBytes("/dev/zero");
  ASSERT_FALSE(device.ok());
  EXPECT_NE(device.error().find("not a regular file"), std::string::npos) << device.error();

  // Reading a folder must fail as well.
  auto dir = readFileBytes(std::filesystem::path(path).parent_path().string());
  EXPECT_FALSE(dir.ok());

  Status bad = writeFileBytes(test::tempPath("missing-folder/x.bin"), data);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("cannot create"), std::string::npos) << bad.error();
}

}  // namespace
}  // namespace px::formats
