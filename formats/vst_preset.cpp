/*
 * Reads and writes VST preset files in big-endian form: a single program ('FxCk' parameters or
 * 'FPCh' opaque chunk) or a bank ('FxBk' of programs or 'FBCh' chunk), each wrapped in a 'CcnK'
 * envelope with a byte size. Readers call readKind for the kind magic, then readProgramBody or
 * readBankBody. A ByteReader failure throws, and guarded turns it into a failed Result. Writers
 * check counts and sizes, then build the bytes in a ByteWriter. Each byte-size field is written as
 * zero and patched once the record's length is known.
 */
#include "formats/vst_preset.h"

#include <algorithm>
#include <limits>

#include "formats/bytes.h"

namespace px::formats {

namespace {

// Passed to each ByteReader, and used as the prefix of memory and other library error messages in
// guarded.
const char* kWhat = "VST preset file";
// Names fill a fixed 28-byte field; the reader stops at the first zero byte and the writer always
// leaves at least one.
constexpr size_t kNameBytes = 28;
// 'CcnK', size, magic, version, id, plug-in version, count, name: the smallest 'FxCk' program.
constexpr size_t kMinProgramBytes = 7 * 4 + kNameBytes;

// Views a string's bytes without copying so printableId can render a four-character code that may
// hold non-text bytes; the view lives only as long as the string.
std::span<const uint8_t> asBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Reads 'CcnK' and the byte size; checks the size against the bytes that follow it.
void readEnvelope(ByteReader& r, const std::string& where) {
  // A stored size of 0 skips the length check. A nonzero size larger than what follows fails at
  // the size field (at + 4). The size is not used after this check.
  const size_t at = r.pos();
  if (!r.has(8)) r.failAt(at, where + "header cut short (" + std::to_string(r.remaining()) + " bytes)");
  const std::string magic = r.fourcc();
  if (magic != "CcnK") r.failAt(at, where + "expected 'CcnK', found '" + printableId(asBytes(magic)) + "'");
  const uint32_t byteSize = r.u32be();
  if (byteSize != 0 && byteSize > r.remaining()) {
    r.failAt(at + 4, where + "byte size " + std::to_string(byteSize) + " exceeds the " +
                         std::to_string(r.remaining()) + " bytes that follow; the file is truncated");
  }
}

// Counts are stored signed; a negative one fails at its own position, so the later casts to size_t
// cannot wrap.
int32_t readCount(ByteReader& r, const std::string& where, const char* what) {
  const size_t at = r.pos();
  const int32_t n = r.i32be();
  if (n < 0) r.failAt(at, where + what + " " + std::to_string(n) + " is negative");
  return n;
}

// Takes exactly 28 bytes and keeps those before the first zero; a field with no zero yields all 28
// bytes.
std::string readName(ByteReader& r) {
  auto b = r.bytes(kNameBytes);
  const auto end = std::find(b.begin(), b.end(), uint8_t{0});
  return std::string(b.begin(), end);
}

// The size is checked against the remaining bytes before reading, so truncation is reported with
// both numbers. The chunk is copied out, so the result keeps no view of the file.
std::vector<uint8_t> readChunk(ByteReader& r, const std::string& where) {
  const size_t at = r.pos();
  const int32_t size = readCount(r, where, "chunk size");
  if (static_cast<size_t>(size) > r.remaining()) {
    r.failAt(at, where + "chunk size " + std::to_string(size) + " exceeds the " + std::to_string(r.remaining()) +
                     " bytes that remain");
  }
  auto b = r.bytes(static_cast<size_t>(size));
  return {b.begin(), b.end()};
}

// The body of a program after its kind magic.
VstProgram readProgramBody(ByteReader& r, bool opaque, const std::string& where) {
  VstProgram p;
  p.opaque = opaque;
  p.version = r.i32be();
  p.pluginId = r.i32be();
  p.pluginVersion = r.i32be();
  const size_t countAt = r.pos();
  p.paramCount = readCount(r, where, "parameter count");
  p.name = readName(r);
  // An opaque program keeps its stored parameter count without using it; its data is the
  // length-prefixed chunk.
  if (opaque) {
    p.chunk = readChunk(r, where);
  } else {
    // Checked before resize, so a huge count fails with a message instead of allocating; e.g. 1000
    // parameters need 4000 remaining bytes. The count is non-negative and below 2^31, so the
    // 64-bit product cannot overflow.
    if (static_cast<uint64_t>(p.paramCount) * 4 > r.remaining()) {
      r.failAt(countAt, where + std::to_string(p.paramCount) + " parameters need " +
                            std::to_string(uint64_t{4} * static_cast<uint32_t>(p.paramCount)) + " bytes but " +
                            std::to_string(r.remaining()) + " remain");
    }
    p.params.resize(static_cast<size_t>(p.paramCount));
    for (float& v : p.params) v = r.f32be();
  }
  return p;
}

VstBank readBankBody(ByteReader& r, bool opaque) {
  VstBank b;
  b.opaque = opaque;
  const size_t versionAt = r.pos();
  b.version = r.i32be();
  // Only versions 1 and 2 are read; both have 128 bytes of header after the program count.
  if (b.version != 1 && b.version != 2) {
    r.failAt(versionAt, "unsupported bank format version " + std::to_string(b.version) + " (1 and 2 are read)");
  }
  b.pluginId = r.i32be();
  b.pluginVersion = r.i32be();
  const size_t countAt = r.pos();
  b.programCount = readCount(r, "", "program count");
  if (b.programCount > kMaxVstPrograms) {
    r.failAt(countAt, "program count " + std::to_string(b.programCount) + " is above " +
                          std::to_string(kMaxVstPrograms));
  }
  const size_t currentAt = r.pos();
  // Version 2 uses the first 4 of those bytes for the current program (0..127) and skips the other
  // 124; version 1 skips all 128.
  if (b.version == 2) {
    b.currentProgram = r.i32be();
    if (b.currentProgram < 0 || b.currentProgram > 127) {
      r.failAt(currentAt, "current program " + std::to_string(b.currentProgram) + " is outside 0..127");
    }
    r.skip(124);
  } else {
    r.skip(128);
  }
  // An opaque bank ends with its chunk: its program count is kept, no programs are read, and the
  // current program is not compared with the count.
  if (opaque) {
    b.chunk = readChunk(r, "");
    return b;
  }
  // Only parameter banks with at least one program check the current program against the count; an
  // empty bank accepts any value 0..127.
  if (b.version == 2 && b.programCount > 0 && b.currentProgram >= b.programCount) {
    r.failAt(currentAt, "current program " + std::to_string(b.currentProgram) + " is beyond the bank's " +
                            std::to_string(b.programCount) + " programs");
  }
  // Each program takes at least kMinProgramBytes (56) bytes, so e.g. 100 programs need 5600
  // remaining bytes; failing here before reserve keeps a large count from allocating.
  if (static_cast<uint64_t>(b.programCount) * kMinProgramBytes > r.remaining()) {
    r.failAt(countAt, std::to_string(b.programCount) + " programs cannot fit in the " +
                          std::to_string(r.remaining()) + " bytes that remain");
  }
  b.programs.reserve(static_cast<size_t>(b.programCount));
  for (int32_t i = 0; i < b.programCount; ++i) {
    const std::string where = "program " + std::to_string(i) + ": ";
    readEnvelope(r, where);
    const size_t magicAt = r.pos();
    const std::string magic = r.fourcc();
    // Programs inside a bank must be 'FxCk'; an opaque 'FPCh' program here is refused.
    if (magic != "FxCk") r.failAt(magicAt, where + "expected 'FxCk', found '" + printableId(asBytes(magic)) + "'");
    b.programs.push_back(readProgramBody(r, false, where));
  }
  return b;
}

// Reads the envelope and kind magic; returns the magic.
std::string readKind(ByteReader& r) {
  // The kind magic follows the 8-byte envelope, which is why callers report a wrong kind at offset
  // 8.
  readEnvelope(r, "");
  const size_t at = r.pos();
  const std::string magic = r.fourcc();
  if (magic != "FxCk" && magic != "FPCh" && magic != "FxBk" && magic != "FBCh") {
    r.failAt(at, "unknown kind '" + printableId(asBytes(magic)) + "' (expected 'FxCk', 'FPCh', 'FxBk' or 'FBCh')");
  }
  return magic;
}

template <class T, class F>
Result<T> guarded(F&& f) {
  // FormatError messages pass through unchanged, while memory and other standard exceptions get
  // kWhat as prefix; exceptions not derived from std::exception propagate.
  try {
    return f();
  } catch (const FormatError& e) {
    return Result<T>::failure(e.what());
  } catch (const std::bad_alloc&) {
    return Result<T>::failure(std::string(kWhat) + ": not enough memory");
  } catch (const std::exception& e) {
    return Result<T>::failure(std::string(kWhat) + ": " + e.what());
  }
}

void writeName(ByteWriter& w, const std::string& name) {
  // At most 27 name bytes are written, so at least one zero follows; e.g. a 5-byte name is
  // followed by 23 zeros, and longer names are cut.
  const size_t n = std::min(name.size(), kNameBytes - 1);
  w.bytes({reinterpret_cast<const uint8_t*>(name.data()), n});
  w.zeros(kNameBytes - n);
}

// Sizes and counts are written as 32-bit signed fields, so no written length may exceed this.
constexpr size_t kMaxField = static_cast<size_t>(std::numeric_limits<int32_t>::max());

// Appends a complete program record; returns an error text or "".
std::string writeProgram(ByteWriter& w, const VstProgram& p, int32_t pluginId, int32_t pluginVersion) {
  // The 64 bytes of headroom cover the program header (60 bytes including the chunk size field),
  // so the patched byte size stays within kMaxField.
  if (p.opaque ? p.chunk.size() > kMaxField - 64 : p.params.size() > (kMaxField - 64) / 4) {
    return "the program is too large for a VST preset file";
  }
  const size_t start = w.size();
  w.fourcc("CcnK");
  w.u32be(0);
  w.fourcc(p.opaque ? "FPCh" : "FxCk");
  w.i32be(p.version);
  w.i32be(pluginId);
  w.i32be(pluginVersion);
  // An opaque program writes its stored parameter count; a parameter program writes its actual
  // number of values, so a reader reads exactly that many.
  w.i32be(p.opaque ? p.paramCount : static_cast<int32_t>(p.params.size()));
  writeName(w, p.name);
  if (p.opaque) {
    w.i32be(static_cast<int32_t>(p.chunk.size()));
    w.bytes(p.chunk);
  } else {
    for (float v : p.params) w.f32be(v);
  }
  // The byte size counts everything after the size field: the record's length minus the 8 bytes of
  // 'CcnK' and size.
  w.patchU32be(start + 4, static_cast<uint32_t>(w.size() - start - 8));
  return {};
}

}  // namespace

// Refuses bank kinds at the kind magic; readVstBank refuses program kinds the same way, while
// readVstPreset accepts all four kinds.
Result<VstProgram> readVstProgram(std::span<const uint8_t> file) {
  return guarded<VstProgram>([&]() -> VstProgram {
    ByteReader r(file, kWhat);
    const std::string kind = readKind(r);
    if (kind == "FxBk" || kind == "FBCh") {
      r.failAt(8, "this is a bank ('" + kind + "'), not a program");
    }
    return readProgramBody(r, kind == "FPCh", "");
  });
}

Result<VstBank> readVstBank(std::span<const uint8_t> file) {
  return guarded<VstBank>([&]() -> VstBank {
    ByteReader r(file, kWhat);
    const std::string kind = readKind(r);
    if (kind == "FxCk" || kind == "FPCh") {
      r.failAt(8, "this is a program ('" + kind + "'), not a bank");
    }
    return readBankBody(r, kind == "FBCh");
  });
}

Result<std::variant<VstProgram, VstBank>> readVstPreset(std::span<const uint8_t> file) {
  using V = std::variant<VstProgram, VstBank>;
  return guarded<V>([&]() -> V {
    ByteReader r(file, kWhat);
    const std::string kind = readKind(r);
    if (kind == "FxCk" || kind == "FPCh") return readProgramBody(r, kind == "FPCh", "");
    return readBankBody(r, kind == "FBCh");
  });
}

// A read error is returned as readFileBytes reports it; a parse error gets the path as prefix.
Result<VstProgram> readVstProgramFile(const std::string& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return Result<VstProgram>::failure(bytes.error());
  auto r = readVstProgram(bytes.value());
  if (!r) return Result<VstProgram>::failure(path + ": " + r.error());
  return r;
}

Result<VstBank> readVstBankFile(const std::string& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return Result<VstBank>::failure(bytes.error());
  auto r = readVstBank(bytes.value());
  if (!r) return Result<VstBank>::failure(path + ": " + r.error());
  return r;
}

Result<std::vector<uint8_t>> encodeVstProgram(const VstProgram& program) {
  using R = Result<std::vector<uint8_t>>;
  try {
    ByteWriter w;
    // A standalone program is written with its own plug-in id and version; inside a bank the
    // bank's values are written instead.
    if (auto e = writeProgram(w, program, program.pluginId, program.pluginVersion); !e.empty()) return R::failure(e);
    return w.take();
  } catch (const std::bad_alloc&) {
    return R::failure("not enough memory to encode the program");
  }
}

Result<std::vector<uint8_t>> encodeVstBank(const VstBank& bank) {
  using R = Result<std::vector<uint8_t>>;
  // These checks run before any bytes are written.
  if (bank.version != 1 && bank.version != 2) {
    return R::failure("bank format version " + std::to_string(bank.version) + " cannot be written (1 or 2)");
  }
  // An opaque bank writes its stored program count; a parameter bank writes the number of programs
  // it holds.
  const int64_t count = bank.opaque ? bank.programCount : static_cast<int64_t>(bank.programs.size());
  if (count < 0 || count > kMaxVstPrograms) {
    return R::failure("program count " + std::to_string(count) + " cannot be written (0.." +
                      std::to_string(kMaxVstPrograms) + ")");
  }
  if (bank.version == 2 && (bank.currentProgram < 0 || bank.currentProgram > 127 ||
                            (!bank.opaque && count > 0 && bank.currentProgram >= count))) {
    return R::failure("current program " + std::to_string(bank.currentProgram) + " is out of range");
  }
  // 256 bytes cover the bank header (160 bytes including the chunk size), keeping the patched byte
  // size within kMaxField.
  if (bank.opaque && bank.chunk.size() > kMaxField - 256) return R::failure("the chunk is too large for a bank file");
  try {
    ByteWriter w;
    w.fourcc("CcnK");
    w.u32be(0);
    w.fourcc(bank.opaque ? "FBCh" : "FxBk");
    w.i32be(bank.version);
    w.i32be(bank.pluginId);
    w.i32be(bank.pluginVersion);
    w.i32be(static_cast<int32_t>(count));
    if (bank.version == 2) {
      w.i32be(bank.currentProgram);
      w.zeros(124);
    } else {
      w.zeros(128);
    }
    if (bank.opaque) {
      w.i32be(static_cast<int32_t>(bank.chunk.size()));
      w.bytes(bank.chunk);
    } else {
      for (const VstProgram& p : bank.programs) {
        if (p.opaque) return R::failure("a parameter bank cannot hold the opaque program '" + p.name + "'");
        if (auto e = writeProgram(w, p, bank.pluginId, bank.pluginVersion); !e.empty()) return R::failure(e);
        // Checked after each program, so encoding stops once the output could no longer fit a
        // 32-bit field.
        if (w.size() > kMaxField) return R::failure("the bank is too large for a VST preset file");
      }
    }
    // Patches the bank's byte size at offset 4: the total length minus the 8 envelope bytes.
    w.patchU32be(4, static_cast<uint32_t>(w.size() - 8));
    return w.take();
  } catch (const std::bad_alloc&) {
    return R::failure("not enough memory to encode the bank");
  }
}

// Encoding errors get the path as prefix; a write error is returned as writeFileBytes reports it.
Status writeVstProgramFile(const std::string& path, const VstProgram& program) {
  auto bytes = encodeVstProgram(program);
  if (!bytes) return Status::failure(path + ": " + bytes.error());
  return writeFileBytes(path, bytes.value());
}

Status writeVstBankFile(const std::string& path, const VstBank& bank) {
  auto bytes = encodeVstBank(bank);
  if (!bytes) return Status::failure(path + ": " + bytes.error());
  return writeFileBytes(path, bytes.value());
}

}  // namespace px::formats
