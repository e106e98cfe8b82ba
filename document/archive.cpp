/*
 * Reads and writes the patch stream: bounds-checked little-endian reads, appended writes,
 * length-prefixed strings whose UTF-16 form is converted to Windows-1252, escaped counts, and
 * object references. Storing numbers each new class and each new object from one counter, and the
 * loader rebuilds the same numbering in loadMap_, so a later word can refer back to either. Every
 * object the reader constructs is recorded in created_ so a failed load can delete them all. A
 * process-wide recursive lock guards the version value that records consult while a stream is
 * read.
 */
#include "document/archive.h"

#include <algorithm>
#include <cstring>

#include "base/message_sink.h"

namespace px {

// The root class has no factory, so readObject refuses a stream that names it; the two collections
// below use schema 0 and are not versionable, so only schema 0 is accepted for them.
const SerialClass PersistentObject::classInfo{"PersistentObject", 0, false, nullptr, nullptr};
PX_IMPLEMENT_SERIAL(CObList, PersistentObject, 0, false)
PX_IMPLEMENT_SERIAL(CStringArray, PersistentObject, 0, false)

namespace {

// Tags: 0 is a null reference, 0xFFFF introduces a new class, 0x7FFF is followed by a 32-bit
// index, and any other word is a 15-bit index whose top bit marks a class reference.
constexpr std::uint16_t kNullTag = 0x0000;
constexpr std::uint16_t kBigTag = 0x7FFF;
constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kClassTagBit = 0x8000;
constexpr std::uint32_t kBigClassBit = 0x80000000u;
constexpr std::uint32_t kMaxIndex = 0x3FFFFFFE;
constexpr std::size_t kMaxClassName = 63;
// Records nest through references; a bound keeps a hostile stream from exhausting the stack.
constexpr int kMaxDepth = 1500;

// Recursive, so nested LoadVersionScope guards on one thread do not deadlock.
std::recursive_mutex& loadMutex() {
  static std::recursive_mutex m;
  return m;
}
int g_loadVersion = CURRENT_FILE_VERSION;

// Windows-1252 bytes 0x80..0x9F (0 marks the five unassigned ones).
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code points below 0x80 and from 0xA0 to 0xFF are the same byte in Windows-1252; others are
// looked up in the table. A code point in 0x80..0x9F whose byte is unassigned maps back to that
// byte, as Utf8FromCp1252 produces it; anything else becomes '?'.
char cp1252FromCodePoint(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] && kCp1252High[i] == c) return static_cast<char>(0x80 + i);
  if (c >= 0x80 && c < 0xA0 && !kCp1252High[c - 0x80]) return static_cast<char>(c);  // unassigned bytes map back
  return '?';
}

}  // namespace

// ---------------------------------------------------------------------------------------------

PatchFormatError::PatchFormatError(const std::string& what, std::size_t off)
    : std::runtime_error(FormatText("%s (at byte %zu)", what.c_str(), off)), offset(off), problem(what) {}

int LoadVersion() { return g_loadVersion; }

// lock_ is declared first, so the lock is held before the version is saved; the destructor body
// restores the version before the lock member is released.
LoadVersionScope::LoadVersionScope(int version) : lock_(loadMutex()), previous_(g_loadVersion) {
  g_loadVersion = version;
}

LoadVersionScope::~LoadVersionScope() { g_loadVersion = previous_; }

void LoadVersionScope::set(int version) { g_loadVersion = version; }

std::string Cp1252FromUtf16(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, which has no byte and becomes '?', as does an unpaired surrogate.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(cp1252FromCodePoint(c));
  }
  return out;
}

std::string Utf8FromCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char b : text) {
    char32_t c = b;
    // Unassigned bytes keep their own value; every result is below 0x10000, so at most three UTF-8
    // bytes are written, and 0xE9 becomes C3 A9.
    if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80]) c = kCp1252High[b - 0x80];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string Cp1252FromUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The lead byte gives the length and its payload bits; continuations must be 10xxxxxx. A bad
  // lead, a cut-short or broken sequence yields one '?' and advances a single byte. Example: C3 A9
  // gives (0x03 << 6) | 0x29 = 0xE9.
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    char32_t c;
    std::size_t len;
    if (b < 0x80) {
      c = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      len = 4;
    } else {
      out.push_back('?');
      ++i;
      continue;
    }
    bool ok = i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) {
      out.push_back('?');
      ++i;
      continue;
    }
    out.push_back(cp1252FromCodePoint(c));
    i += len;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

PatchArchive::PatchArchive(const std::uint8_t* data, std::size_t size, std::string sourceName)
    : loading_(true), data_(data), size_(size), sourceName_(std::move(sourceName)) {
  // Index 0 stands for the null tag, so loaded indexes start at 1, like nextStoreIndex_ when
  // storing.
  loadMap_.push_back({});  // index 0: null
}

PatchArchive::PatchArchive() : loading_(false) {}

PatchArchive::~PatchArchive() = default;

void PatchArchive::fail(const std::string& problem) const { throw PatchFormatError(problem, pos_); }

void PatchArchive::need(std::size_t n) const {
  // Compared against size_ - pos_ rather than pos_ + n, so a huge n cannot wrap around.
  if (n > size_ - pos_) fail(FormatText("unexpected end of data (%zu bytes needed, %zu left)", n, size_ - pos_));
}

std::uint8_t PatchArchive::readByte() {
  need(1);
  return data_[pos_++];
}

std::uint16_t PatchArchive::readWord() {
  need(2);
  const std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}

std::int32_t PatchArchive::readInt() {
  need(4);
  const std::uint32_t v = static_cast<std::uint32_t>(data_[pos_]) | (static_cast<std::uint32_t>(data_[pos_ + 1]) << 8) |
                          (static_cast<std::uint32_t>(data_[pos_ + 2]) << 16) |
                          (static_cast<std::uint32_t>(data_[pos_ + 3]) << 24);
  pos_ += 4;
  return static_cast<std::int32_t>(v);
}

float PatchArchive::readFloat() {
  const std::uint32_t bits = readUInt();
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

double PatchArchive::readDouble() {
  need(8);
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | data_[pos_ + static_cast<std::size_t>(i)];
  pos_ += 8;
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

void PatchArchive::readBytes(void* out, std::size_t n) {
  need(n);
  if (n) std::memcpy(out, data_ + pos_, n);
  pos_ += n;
}

void PatchArchive::skip(std::size_t n) {
  need(n);
  pos_ += n;
}

void PatchArchive::writeByte(std::uint8_t v) { out_.push_back(v); }

void PatchArchive::writeWord(std::uint16_t v) {
  out_.push_back(static_cast<std::uint8_t>(v));
  out_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PatchArchive::writeInt(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

void PatchArchive::writeFloat(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  writeInt(static_cast<std::int32_t>(bits));
}

void PatchArchive::writeDouble(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void PatchArchive::writeBytes(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  out_.insert(out_.end(), b, b + n);
}

// ---- strings -------------------------------------------------------------------------------

std::uint32_t PatchArchive::readStringLength(bool& wide) {
  // A byte below 0xFF is the length; otherwise a word follows: 0xFFFE marks UTF-16 text and
  // restarts the prefix, 0xFFFF means a 32-bit length follows, anything else is the length. FF FE
  // FF 05 means five UTF-16 characters, ten bytes.
  wide = false;
  for (;;) {
    const std::uint8_t b = readByte();
    if (b < 0xFF) return b;
    const std::uint16_t w = readWord();
    if (w == 0xFFFE) {
      if (wide) fail("repeated Unicode marker in a string");
      wide = true;
      continue;
    }
    if (w < 0xFFFF) return w;
    return readUInt();
  }
}

std::string PatchArchive::readString() {
  bool wide = false;
  const std::size_t at = pos_;
  const std::uint64_t n = readStringLength(wide);
  // Widened to 64 bits before doubling, so a 32-bit length cannot overflow; the error reports the
  // offset of the length prefix.
  const std::uint64_t bytes = wide ? n * 2 : n;
  if (bytes > remaining())
    throw PatchFormatError(FormatText("string length %llu exceeds the %zu bytes left", static_cast<unsigned long long>(n),
                                      remaining()),
                           at);
  if (!wide) {
    std::string s(reinterpret_cast<const char*>(data_ + pos_), static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return s;
  }
  std::u16string u(static_cast<std::size_t>(n), u'\0');
  for (std::size_t i = 0; i < u.size(); ++i) u[i] = static_cast<char16_t>(readWord());
  return Cp1252FromUtf16(u);
}

void PatchArchive::writeString(std::string_view s) {
  const std::size_t n = s.size();
  // 0xFF is the escape byte and 0xFFFE the Unicode marker, so lengths of 0xFFFE and more take the
  // 32-bit form; text is always written narrow.
  if (n < 0xFF) {
    writeByte(static_cast<std::uint8_t>(n));
  } else if (n < 0xFFFE) {
    writeByte(0xFF);
    writeWord(static_cast<std::uint16_t>(n));
  } else {
    writeByte(0xFF);
    writeWord(0xFFFF);
    writeInt(static_cast<std::int32_t>(n));
  }
  writeBytes(s.data(), n);
}

std::uint32_t PatchArchive::readCount() {
  const std::uint16_t w = readWord();
  if (w != 0xFFFF) return w;
  return readUInt();
}

void PatchArchive::writeCount(std::uint32_t n) {
  if (n < 0xFFFF) {
    writeWord(static_cast<std::uint16_t>(n));
  } else {
    writeWord(0xFFFF);
    writeInt(static_cast<std::int32_t>(n));
  }
}

// A count above remaining() / minBytes cannot fit and fails before any reserve: 1000 strings with
// 10 bytes left fail, each needing at least its length byte. minBytes 0 skips the bound.
std::uint32_t PatchArchive::checkedCount(std::int64_t n, std::size_t minBytes, const char* what) {
  if (n < 0) fail(FormatText("negative %s count %lld", what, static_cast<long long>(n)));
  if (minBytes && static_cast<std::uint64_t>(n) > remaining() / minBytes)
    fail(FormatText("%s count %lld exceeds what is left of the data", what, static_cast<long long>(n)));
  return static_cast<std::uint32_t>(n);
}

void PatchArchive::ioStringArray(std::vector<std::string>& list) {
  if (loading_) {
    const std::uint32_t n = checkedCount(readCount(), 1, "string array");
    list.clear();
    list.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) list.push_back(readString());
  } else {
    writeCount(static_cast<std::uint32_t>(list.size()));
    for (const std::string& s : list) writeString(s);
  }
}

// ---- objects -------------------------------------------------------------------------------

PersistentObject* PatchArchive::readObject(const SerialClass* expected) {
  const std::size_t at = pos_;
  const std::uint16_t tag = readWord();
  if (tag == kNullTag) return nullptr;

  const SerialClass* cls = nullptr;
  int schema = 0;
  // A new class is its schema word, a name length capped at kMaxClassName, and the name; the class
  // takes an index before its object, matching the storing side's single counter.
  if (tag == kNewClassTag) {
    schema = readWord();
    const std::uint16_t len = readWord();
    if (len > kMaxClassName) throw PatchFormatError(FormatText("class name of %u characters", len), at);
    std::string name(len, '\0');
    readBytes(name.data(), len);
    cls = FindSerialClass(name);
    if (!cls) throw PatchFormatError("unknown class \"" + name + "\"", at);
    if (!cls->factory) throw PatchFormatError("class \"" + name + "\" cannot be read", at);
    if (!cls->versionable && schema != cls->schema)
      throw PatchFormatError(FormatText("class \"%s\" stored with schema %d, expected %d", cls->name, schema, cls->schema),
                             at);
    if (loadMap_.size() > kMaxIndex) throw PatchFormatError("too many objects", at);
    loadMap_.push_back({cls, schema, nullptr});
  } else {
    std::uint32_t index;
    bool isClass;
    // The big form is a 32-bit value whose top bit marks a class; the short form keeps the index
    // in the low 15 bits. Example: 0x8001 is class 1, 0x0002 is object 2.
    if (tag == kBigTag) {
      const std::uint32_t v = readUInt();
      isClass = (v & kBigClassBit) != 0;
      index = v & ~kBigClassBit;
    } else {
      isClass = (tag & kClassTagBit) != 0;
      index = tag & ~kClassTagBit;
    }
    if (index == 0 || index >= loadMap_.size())
      throw PatchFormatError(FormatText("reference to index %u beyond the %zu read so far", index, loadMap_.size() - 1),
                             at);
    const LoadEntry& e = loadMap_[index];
    // An object reference returns the object already read; a class reference goes on to make a new
    // object of that class.
    if (!isClass) {
      if (e.released) throw PatchFormatError(FormatText("reference to object %u, which was handed on", index), at);
      if (!e.obj) throw PatchFormatError(FormatText("index %u is not an object", index), at);
      if (expected && !e.obj->isKindOf(expected))
        throw PatchFormatError(FormatText("object of class \"%s\" where \"%s\" is expected",
                                          e.obj->runtimeClass()->name, expected->name),
                               at);
      return e.obj;
    }
    if (!e.cls) throw PatchFormatError(FormatText("index %u is not a class", index), at);
    cls = e.cls;
    schema = e.schema;
  }
  // Checked before construction, so a mismatch makes no object.
  if (expected && !cls->isDerivedFrom(expected))
    throw PatchFormatError(FormatText("object of class \"%s\" where \"%s\" is expected", cls->name, expected->name), at);
  if (depth_ >= kMaxDepth) throw PatchFormatError("objects nested too deeply", at);
  return readNewObject(cls, schema);
}

PersistentObject* PatchArchive::readNewObject(const SerialClass* cls, int schema) {
  if (loadMap_.size() > kMaxIndex) fail("too many objects");
  // Recorded in created_ before its record is read, so an exception inside the record still leaves
  // it for deleteCreatedObjects.
  PersistentObject* obj = cls->factory();
  created_.push_back(obj);
  loadMap_.push_back({nullptr, 0, obj});  // indexed before its record, so inner references resolve to it
  ++depth_;
  obj->serialize(*this);
  --depth_;
  return obj;
}

void PatchArchive::writeObject(const PersistentObject* obj) {
  if (!obj) {
    writeWord(kNullTag);
    return;
  }
  auto it = storeObjects_.find(obj);
  if (it != storeObjects_.end()) {
    // A known object is written as its index alone with no class bit: one word below 0x7FFF,
    // otherwise the big tag and 32 bits.
    if (it->second < kBigTag) {
      writeWord(static_cast<std::uint16_t>(it->second));
    } else {
      writeWord(kBigTag);
      writeInt(static_cast<std::int32_t>(it->second));
    }
    return;
  }
  const SerialClass* cls = obj->runtimeClass();
  auto ci = storeClasses_.find(cls);
  // A known class below 0x7FFF gets the class bit in one word, which stays below 0xFFFF, the
  // new-class tag; larger indexes use the top bit of the 32-bit form.
  if (ci == storeClasses_.end()) {
    writeWord(kNewClassTag);
    writeWord(static_cast<std::uint16_t>(cls->schema));
    const std::size_t len = std::strlen(cls->name);
    writeWord(static_cast<std::uint16_t>(len));
    writeBytes(cls->name, len);
    storeClasses_[cls] = nextStoreIndex_++;
  } else if (ci->second < kBigTag) {
    writeWord(static_cast<std::uint16_t>(kClassTagBit | ci->second));
  } else {
    writeWord(kBigTag);
    writeInt(static_cast<std::int32_t>(kBigClassBit | ci->second));
  }
  // Indexed before its record is written, so references to it from its own record become back
  // references.
  storeObjects_[obj] = nextStoreIndex_++;
  const_cast<PersistentObject*>(obj)->serialize(*this);
}

void PatchArchive::release(PersistentObject* obj) {
  std::erase(created_, obj);
  std::erase(discarded_, obj);
  // Marked released, so a later reference fails instead of returning an object another owner now
  // controls.
  for (LoadEntry& e : loadMap_)
    if (e.obj == obj) {
      e.obj = nullptr;
      e.released = true;
    }
}

void PatchArchive::deleteCreatedObjects() {
  discarded_.clear();
  // Links are abandoned on all objects before any is deleted, so no destructor deletes or notifies
  // one freed separately; deletion runs newest first.
  for (PersistentObject* o : created_) o->abandonLinks();
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) delete *it;
  created_.clear();
}

}  // namespace px
