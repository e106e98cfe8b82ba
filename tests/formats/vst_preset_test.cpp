/*
 * Tests the VST preset reader and writer on single programs ('FxCk' parameter records or 'FPCh'
 * opaque chunks) and on banks ('FxBk' or 'FBCh'), all written big-endian. The helpers name28, fxck
 * and bankHead write the expected bytes by hand. Encoder output can then be compared byte for
 * byte, and damaged files can be built by patching fixed offsets. The tests cover exact encoding,
 * reading files whose byte size is 0, banks with a current program, name bounds, file round trips
 * of every kind, and the messages for refused input and refused output.
 */
#include <gtest/gtest.h>

#include "formats/byte_builder.h"
#include "formats/bytes.h"
#include "formats/vst_preset.h"

namespace px::formats {
namespace {

using test::Bytes;

constexpr int32_t kId = 0x506D7278;  // 'Pmrx'

// Pads a name with zeros to the 28-byte field; callers pass names of at most 28 bytes.
Bytes name28(const std::string& n) {
  Bytes b;
  b.str(n).zeros(28 - n.size());
  return b;
}

// A parameter program record ('FxCk') written by hand.
Bytes fxck(const std::string& name, std::initializer_list<float> params, uint32_t byteSize = 0xFFFFFFFF) {
  Bytes b;
  // Layout: magic at 0, byte size at 4, kind at 8, format version 1 at 12, plugin id at 16, plugin
  // version 3 at 20, parameter count at 24, name at 28, and floats from 56 on.
  b.str("CcnK").be32(0).str("FxCk").be32(1).be32(kId).be32(3).be32(static_cast<uint32_t>(params.size()));
  b.append(name28(name).v);
  for (float p : params) b.f32be(p);
  // The sentinel 0xFFFFFFFF asks for the true size, which is everything after the first 8 bytes:
  // 56+4*n-8, so 52 for one parameter. Any other value is written as given.
  b.putBe32(4, byteSize == 0xFFFFFFFF ? static_cast<uint32_t>(b.size() - 8) : byteSize);
  return b;
}

// A bank header up to the programs or the chunk.
Bytes bankHead(const char* kind, int32_t version, int32_t count, int32_t current) {
  Bytes b;
  // The program count sits at 24. Version 2 puts the current program at 28 and pads up to byte
  // 156; version 1 pads the same 128 bytes. Either way the programs or the chunk size start at
  // 156.
  b.str("CcnK").be32(0).str(kind).be32(static_cast<uint32_t>(version)).be32(kId).be32(3);
  b.be32(static_cast<uint32_t>(count));
  if (version == 2) {
    b.be32(static_cast<uint32_t>(current)).zeros(124);
  } else {
    b.zeros(128);
  }
  return b;
}

TEST(VstPresetWrite, ProgramBytesFollowTheLayout) {
  VstProgram p;
  p.pluginId = kId;
  p.pluginVersion = 3;
  p.name = "Lead";
  p.params = {0.0f, 1.0f, 0.5f};
  auto bytes = encodeVstProgram(p);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  // The encoder's output must equal the hand-built record, including the computed byte size of
  // 56+12-8=60.
  EXPECT_EQ(bytes.value(), fxck("Lead", {0.0f, 1.0f, 0.5f}).v);

  p.opaque = true;
  p.paramCount = 1;
  p.chunk = {1, 2, 3};
  Bytes chunk;
  // The opaque form replaces the floats with a 32-bit chunk length at 56 followed by the chunk
  // bytes. paramCount is still written at 24, and the byte size is 63-8=55.
  chunk.str("CcnK").be32(63 - 8).str("FPCh").be32(1).be32(kId).be32(3).be32(1).append(name28("Lead").v);
  chunk.be32(3).raw({1, 2, 3});
  EXPECT_EQ(encodeVstProgram(p).value(), chunk.v);
}

TEST(VstPresetRead, ReadsOurOwnContainerFiles) {
  // Our container has always written a byte size of 0 and a 128-program opaque bank with the chunk at 160.
  Bytes bank = bankHead("FBCh", 1, 128, 0);
  bank.be32(5).raw({'s', 't', 'a', 't', 'e'});
  // The header is 156 bytes, the chunk length sits at 156 and the data starts at 160.
  ASSERT_EQ(bank.size(), 160u + 5);
  auto b = readVstBank(bank.v);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_TRUE(b->opaque);
  EXPECT_EQ(b->programCount, 128);
  EXPECT_EQ(b->pluginId, kId);
  EXPECT_EQ(b->chunk, (std::vector<uint8_t>{'s', 't', 'a', 't', 'e'}));

  Bytes prog;
  prog.str("CcnK").be32(0).str("FPCh").be32(1).be32(kId).be32(0).be32(1).append(name28("Patch 7").v);
  prog.be32(2).raw({9, 8});
  // The program's byte size field is left at 0, and the reader still accepts the file.
  ASSERT_EQ(prog.size(), 60u + 2);
  auto p = readVstProgram(prog.v);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->name, "Patch 7");
  EXPECT_EQ(p->chunk, (std::vector<uint8_t>{9, 8}));
}

TEST(VstPresetRead, ParameterBankWithCurrentProgram) {
  Bytes bank = bankHead("FxBk", 2, 2, 1);
  bank.append(fxck("One", {0.25f}).v).append(fxck("Two", {0.75f}).v);
  // A version 2 parameter bank: two 60-byte programs follow the 156-byte header, and the size is
  // patched only after both are appended.
  bank.putBe32(4, static_cast<uint32_t>(bank.size() - 8));
  auto r = readVstPreset(bank.v);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(std::holds_alternative<VstBank>(r.value()));
  const VstBank& b = std::get<VstBank>(r.value());
  EXPECT_FALSE(b.opaque);
  EXPECT_EQ(b.version, 2);
  EXPECT_EQ(b.currentProgram, 1);
  ASSERT_EQ(b.programs.size(), 2u);
  EXPECT_EQ(b.programs[1].name, "Two");
  EXPECT_EQ(b.programs[1].params, std::vector<float>{0.75f});
  EXPECT_EQ(b.programs[0].pluginVersion, 3);
}

TEST(VstPresetRead, NamesAreBoundedAndTerminated) {
  // 28 name bytes without a terminating zero give a 28-character name and nothing of what follows.
  Bytes b = fxck("", {0.5f});
  // Overwrites all 28 name bytes, 28..55, so no zero comes before the parameter float at 56.
  for (int i = 0; i < 28; ++i) b.v[28 + i] = static_cast<uint8_t>('a' + i % 26);
  auto r = readVstProgram(b.v);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->name, "abcdefghijklmnopqrstuvwxyzab");

  // Writing keeps 27 bytes and a zero.
  VstProgram p;
  p.name = std::string(40, 'x');
  auto bytes = encodeVstProgram(p);
  ASSERT_TRUE(bytes.ok());
  // The 40-character name is cut to 27 bytes at 28..54, and byte 55 holds the terminating zero.
  EXPECT_EQ(bytes->at(28 + 26), 'x');
  EXPECT_EQ(bytes->at(28 + 27), 0);
  EXPECT_EQ(readVstProgram(bytes.value())->name, std::string(27, 'x'));
}

TEST(VstPresetRoundTrip, EveryKind) {
  VstProgram a;
  a.pluginId = kId;
  a.pluginVersion = 7;
  a.name = "Alpha";
  a.params = {0.0f, 0.1f, 1.0f, -0.0f};
  VstProgram b = a;
  b.name = "Beta";
  b.params = {};

  for (bool opaque : {false, true}) {
    VstProgram p = a;
    p.opaque = opaque;
    if (opaque) {
      p.params.clear();
      p.paramCount = 12;
      p.chunk = {0, 255, 7, 0};
    }
    const std::string path = test::tempPath("prog.fxp");
    ASSERT_TRUE(writeVstProgramFile(path, p).ok());
    auto r = readVstProgramFile(path);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->opaque, opaque);
    EXPECT_EQ(r->pluginId, kId);
    EXPECT_EQ(r->pluginVersion, 7);
    EXPECT_EQ(r->name, "Alpha");
    EXPECT_EQ(r->params, p.params);
    EXPECT_EQ(r->chunk, p.chunk);
    // A parameter program writes the size of its params, 4 here, while an opaque program keeps the
    // paramCount it was given.
    EXPECT_EQ(r->paramCount, opaque ? 12 : 4);
  }

  struct Case {
    bool opaque;
    int32_t version;
  };
  for (auto c : {Case{false, 1}, Case{false, 2}, Case{true, 1}, Case{true, 2}}) {
    SCOPED_TRACE(std::to_string(c.opaque) + " v" + std::to_string(c.version));
    VstBank bank;
    bank.opaque = c.opaque;
    bank.version = c.version;
    bank.pluginId = kId;
    bank.pluginVersion = 9;
    // Only version 2 headers store a current program, so version 1 banks expect 0 back.
    bank.currentProgram = c.version == 2 ? 1 : 0;
    if (c.opaque) {
      bank.programCount = 128;
      bank.chunk = std::vector<uint8_t>(1001, 0x5A);
    } else {
      bank.programs = {a, b};
    }
    const std::string path = test::tempPath("bank.fxb");
    ASSERT_TRUE(writeVstBankFile(path, bank).ok());
    auto bytes = readFileBytes(path);
    ASSERT_TRUE(bytes.ok());
    // The byte size field counts everything after it.
    EXPECT_EQ((uint32_t{bytes->at(4)} << 24 | uint32_t{bytes->at(5)} << 16 | uint32_t{bytes->at(6)} << 8 | bytes->at(7)),
              bytes->size() - 8);
    auto r = readVstBankFile(path);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->opaque, c.opaque);
    EXPECT_EQ(r->version, c.version);
    EXPECT_EQ(r->pluginVersion, 9);
    EXPECT_EQ(r->currentProgram, bank.currentProgram);
    EXPECT_EQ(r->chunk, bank.chunk);
    if (c.opaque) {
      EXPECT_EQ(r->programCount, 128);
    } else {
      EXPECT_EQ(r->programCount, 2);
      ASSERT_EQ(r->programs.size(), 2u);
      EXPECT_EQ(r->programs[0].name, "Alpha");
      EXPECT_EQ(r->programs[0].params, a.params);
      EXPECT_EQ(r->programs[1].name, "Beta");
      EXPECT_TRUE(r->programs[1].params.empty());
      EXPECT_EQ(r->programs[1].pluginVersion, 9);  // programs carry the bank's identity
    }
  }
}

struct BadCase {
  const char* name;
  std::vector<uint8_t> file;
  const char* message;
};

TEST(VstPresetRead, RefusesMalformedFilesWithAClearMessage) {
  // Patches the byte size at 4 to the real length after the header, so only the fault under test
  // remains.
  auto withSize = [](Bytes b) {
    b.putBe32(4, static_cast<uint32_t>(b.size() - 8));
    return b.v;
  };
  Bytes chunkBank = bankHead("FBCh", 1, 1, 0);
  Bytes badSize = fxck("x", {0.5f});
  // fxck("x", {0.5f}) is 60 bytes, so 52 bytes follow the size field and a claim of 1000 is
  // refused.
  badSize.putBe32(4, 1000);
  Bytes wrongMagic = fxck("x", {});
  wrongMagic.v[0] = 'X';
  Bytes unknownKind = fxck("x", {});
  // Byte 8 is the first byte of the kind.
  unknownKind.v[8] = 0x01;
  Bytes negativeParams = fxck("x", {});
  // Sets the parameter count at 24 to all ones, which reads as the signed value -1.
  negativeParams.putBe32(24, 0xFFFFFFFF);
  Bytes manyParams = fxck("x", {0.5f});
  // A million floats need 4000000 bytes, while only the one float's 4 bytes remain.
  manyParams.putBe32(24, 1000000);
  Bytes nestedWrong = bankHead("FxBk", 1, 1, 0);
  Bytes inner = fxck("x", {});
  // Turns the nested program's kind from 'FxCk' into 'FPCk', which the bank walk must reject.
  inner.v[8] = 'F', inner.v[9] = 'P';
  nestedWrong.append(inner.v);
  Bytes nestedCcnk = bankHead("FxBk", 1, 1, 0);
  Bytes inner2 = fxck("x", {});
  // Damages the nested program's magic, which sits at byte 156 of the bank.
  inner2.v[1] = 'Z';
  nestedCcnk.append(inner2.v);
  // A version 2 bank holding one program whose current program is 1, one past the last index.
  Bytes current = bankHead("FxBk", 2, 1, 1);
  current.append(fxck("a", {}).v);
  // 'ten bytes' ends inside the kind field. The two chunk cases place the chunk length at 56 and
  // fail either on its sign or on the 2 bytes left.
  const std::vector<BadCase> cases = {
      {"empty", {}, "header cut short (0 bytes)"},
      {"ten bytes", Bytes().str("CcnK").be32(2).raw({1, 2}).v, "unexpected end of data"},
      {"wrong magic", wrongMagic.v, "expected 'CcnK', found 'XcnK' at byte 0"},
      {"unknown kind", unknownKind.v, "unknown kind '\\x01xCk'"},
      {"size beyond file", badSize.v, "byte size 1000 exceeds the 52 bytes that follow; the file is truncated"},
      {"bank as program", withSize(bankHead("FxBk", 1, 0, 0)), "this is a bank ('FxBk'), not a program"},
      {"negative parameters", negativeParams.v, "parameter count -1 is negative"},
      {"parameters beyond file", manyParams.v, "1000000 parameters need 4000000 bytes but 4 remain"},
      {"negative chunk", withSize(Bytes().str("CcnK").be32(0).str("FPCh").be32(1).be32(kId).be32(1).be32(1)
                                      .append(name28("n").v).be32(0x80000000)),
       "chunk size -2147483648 is negative"},
      {"chunk beyond file", withSize(Bytes().str("CcnK").be32(0).str("FPCh").be32(1).be32(kId).be32(1).be32(1)
                                         .append(name28("n").v).be32(10).raw({1, 2})),
       "chunk size 10 exceeds the 2 bytes that remain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = readVstProgram(c.file);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("VST preset file: ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
  }

  // 'programs beyond file' has only one 56-byte empty program after the header. 'bank chunk
  // missing' ends at 156, exactly where the chunk length should be read.
  const std::vector<BadCase> bankCases = {
      {"program as bank", fxck("x", {}).v, "this is a program ('FxCk'), not a bank"},
      {"version 3", withSize(bankHead("FxBk", 3, 0, 0)), "unsupported bank format version 3"},
      {"current 128", withSize(bankHead("FBCh", 2, 200, 128).be32(0)), "current program 128 is outside 0..127"},
      {"current -1", withSize(bankHead("FBCh", 2, 1, -1).be32(0)), "current program -1 is outside 0..127"},
      {"current beyond programs", withSize(current), "current program 1 is beyond the bank's 1 programs"},
      {"negative count", withSize(bankHead("FBCh", 1, -5, 0).be32(0)), "program count -5 is negative"},
      {"absurd count", withSize(bankHead("FBCh", 1, 70000, 0).be32(0)), "program count 70000 is above 65536"},
      {"programs beyond file", withSize(bankHead("FxBk", 1, 1000, 0).append(fxck("a", {}).v)),
       "1000 programs cannot fit in the 56 bytes that remain"},
      {"nested kind", withSize(nestedWrong), "program 0: expected 'FxCk', found 'FPCk'"},
      {"nested envelope", withSize(nestedCcnk), "program 0: expected 'CcnK', found 'CZnK' at byte 156"},
      {"bank chunk missing", withSize(chunkBank), "unexpected end of data at byte 156"},
  };
  for (const auto& c : bankCases) {
    SCOPED_TRACE(c.name);
    // Bank cases go through readVstBank, and only the message text is checked.
    auto r = readVstBank(c.file);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
  }
}

TEST(VstPresetWrite, RefusesWhatCannotBeStored) {
  // Each step keeps the fields set before it and changes one, which clears the previous fault and
  // causes the next, so the steps must run in this order.
  VstBank b;
  b.version = 3;
  EXPECT_NE(encodeVstBank(b).error().find("version 3"), std::string::npos);
  b.version = 2;
  b.currentProgram = 200;
  b.opaque = true;
  EXPECT_NE(encodeVstBank(b).error().find("current program 200"), std::string::npos);
  b.opaque = false;
  b.currentProgram = 1;
  b.programs.resize(1);
  EXPECT_NE(encodeVstBank(b).error().find("current program 1"), std::string::npos);
  b.currentProgram = 0;
  b.programs[0].opaque = true;
  b.programs[0].name = "Blob";
  EXPECT_NE(encodeVstBank(b).error().find("opaque program 'Blob'"), std::string::npos);
  b.opaque = true;
  b.programCount = -1;
  EXPECT_NE(encodeVstBank(b).error().find("program count -1"), std::string::npos);
  // Writing into a folder that is not expected to exist must fail.
  EXPECT_FALSE(writeVstProgramFile(test::tempPath("missing-folder/p.fxp"), VstProgram{}).ok());
}

}  // namespace
}  // namespace px::formats
