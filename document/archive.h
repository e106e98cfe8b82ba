// PatchArchive: the persistent-object stream that patches, state chunks and the editor share.
// Little-endian primitives, length-prefixed strings, counts, and object references with class
// descriptions and back references. The reader checks every length and count against what is left
// of the stream, so damaged data ends in a PatchFormatError and never in a huge allocation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace px {

class PatchArchive;
class PersistentObject;

// The version this build writes; streams up to it are read.
inline constexpr int CURRENT_FILE_VERSION = 94730;

// Description of one persistent class: stream name, schema it writes, base, factory.
struct SerialClass {
  const char* name;
  int schema;
  bool versionable;
  const SerialClass* base;
  PersistentObject* (*factory)();

  bool isDerivedFrom(const SerialClass* other) const {
    for (const SerialClass* c = this; c; c = c->base)
      if (c == other) return true;
    return false;
  }
};

// Root of every class that can live in a patch stream.
class PersistentObject {
 public:
  static const SerialClass classInfo;
  virtual ~PersistentObject() = default;
  virtual const SerialClass* runtimeClass() const { return &classInfo; }
  // Reads or writes the record, by the archive's direction.
  virtual void serialize(PatchArchive& ar) {}
  // A failed load deletes every object it made one by one: first each forgets the objects it
  // would otherwise delete or notify, so that nothing is freed twice.
  virtual void abandonLinks() {}
  // Objects this one owns (deleted with it) and objects it merely refers to; the loader checks with
  // them that every object read has exactly one owner.
  virtual void listLinks(std::vector<const PersistentObject*>& owned,
                         std::vector<const PersistentObject*>& referenced) const {}
  bool isKindOf(const SerialClass* c) const { return runtimeClass()->isDerivedFrom(c); }
};

// Declares the persistent-class members of a class (inside its body).
#define PX_DECLARE_SERIAL(Class)                                                                 \
 public:                                                                                         \
  static const ::px::SerialClass classInfo;                                                      \
  const ::px::SerialClass* runtimeClass() const override { return &Class::classInfo; }          \
  static ::px::PersistentObject* createObject();

// Defines them (in one source file). Use PX_IMPLEMENT_SERIAL_ABSTRACT for classes never stored.
#define PX_IMPLEMENT_SERIAL(Class, Base, schema, versionable)                                               \
  const ::px::SerialClass Class::classInfo{#Class, schema, versionable, &Base::classInfo, &Class::createObject}; \
  ::px::PersistentObject* Class::createObject() { return new Class(); }

// A damaged or unreadable stream: what was wrong and the byte offset where it was found.
class PatchFormatError : public std::runtime_error {
 public:
  PatchFormatError(const std::string& what, std::size_t offset);
  std::size_t offset;
  std::string problem;
};

// The persistent class of a stream name, or null (names compared exactly).
const SerialClass* FindSerialClass(std::string_view name);
// Every registered persistent class, in table order.
const std::vector<const SerialClass*>& SerialClassTable();

// ---- process-wide load version ----
// The fileVersion of the stream being read; CURRENT_FILE_VERSION at rest.
int LoadVersion();
// Holds the process-wide load lock and sets loadVersion for its lifetime (loads never overlap);
// restores CURRENT_FILE_VERSION at the end. Nested guards on one thread are allowed.
class LoadVersionScope {
 public:
  explicit LoadVersionScope(int version);
  ~LoadVersionScope();
  LoadVersionScope(const LoadVersionScope&) = delete;
  LoadVersionScope& operator=(const LoadVersionScope&) = delete;
  void set(int version);

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  int previous_;
};

// Windows-1252 <-> UTF-8 and UTF-16 (patch texts are Windows-1252).
std::string Cp1252FromUtf16(const std::u16string& text);
std::string Utf8FromCp1252(std::string_view text);
std::string Cp1252FromUtf8(std::string_view text);

class PatchArchive {
 public:
  // A loading archive over bytes (not copied; they must outlive the archive).
  PatchArchive(const std::uint8_t* data, std::size_t size, std::string sourceName = {});
  // A storing archive that appends to its own buffer (see bytes()).
  PatchArchive();
  ~PatchArchive();
  PatchArchive(const PatchArchive&) = delete;
  PatchArchive& operator=(const PatchArchive&) = delete;

  bool isLoading() const { return loading_; }
  bool isStoring() const { return !loading_; }
  const std::string& sourceName() const { return sourceName_; }

  // ---- primitives ----
  std::uint8_t readByte();
  std::uint16_t readWord();
  std::int32_t readInt();
  std::uint32_t readUInt() { return static_cast<std::uint32_t>(readInt()); }
  float readFloat();
  double readDouble();
  void readBytes(void* out, std::size_t n);
  void skip(std::size_t n);
  void writeByte(std::uint8_t v);
  void writeWord(std::uint16_t v);
  void writeInt(std::int32_t v);
  void writeFloat(float v);
  void writeDouble(double v);
  void writeBytes(const void* p, std::size_t n);

  // Both directions on one field (the records' usual form).
  void io(std::int32_t& v) { loading_ ? void(v = readInt()) : writeInt(v); }
  void io(std::uint16_t& v) { loading_ ? void(v = readWord()) : writeWord(v); }
  void io(float& v) { loading_ ? void(v = readFloat()) : writeFloat(v); }
  void io(double& v) { loading_ ? void(v = readDouble()) : writeDouble(v); }
  void io(std::string& v) { loading_ ? void(v = readString()) : writeString(v); }
  void ioBool32(bool& v) { loading_ ? void(v = readInt() != 0) : writeInt(v ? 1 : 0); }
  void ioBool16(bool& v) { loading_ ? void(v = readWord() != 0) : writeWord(v ? 1 : 0); }
  void ioRaw(void* p, std::size_t n) { loading_ ? readBytes(p, n) : writeBytes(p, n); }

  // ---- strings and counts ----
  std::string readString();
  void writeString(std::string_view s);
  std::uint32_t readCount();
  void writeCount(std::uint32_t n);
  // A count (of items each taking at least minBytes in the stream) that what remains can hold.
  std::uint32_t checkedCount(std::int64_t n, std::size_t minBytes, const char* what);

  // ---- objects ----
  // Reads a reference; new objects are made and read. expected null: any class.
  PersistentObject* readObject(const SerialClass* expected);
  template <class T>
  T* readObjectAs() {
    return static_cast<T*>(readObject(&T::classInfo));
  }
  void writeObject(const PersistentObject* obj);
  // Reads or writes a pointer field.
  template <class T>
  void ioObject(T*& p) {
    if (loading_)
      p = readObjectAs<T>();
    else
      writeObject(p);
  }

  // The format's object list and string array, serialized directly by their owners.
  template <class T>
  void ioObjectList(std::vector<T*>& list) {
    if (loading_) {
      const std::uint32_t n = checkedCount(readCount(), 2, "object list");
      list.clear();
      for (std::uint32_t i = 0; i < n; ++i) list.push_back(readObjectAs<T>());
    } else {
      writeCount(static_cast<std::uint32_t>(list.size()));
      for (T* p : list) writeObject(p);
    }
  }
  void ioStringArray(std::vector<std::string>& list);

  // ---- loading book-keeping ----
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return size_ - pos_; }
  [[noreturn]] void fail(const std::string& problem) const;
  // Every object the reader made, in the order made (a failed load deletes them all).
  const std::vector<PersistentObject*>& createdObjects() const { return created_; }
  // Objects made by records on the side (legacy conversions) that a failed load must also delete.
  void noteCreated(PersistentObject* obj) { created_.push_back(obj); }
  // Objects a record read but converted into others (deleted by the loader after a good load).
  void noteDiscarded(PersistentObject* obj) { discarded_.push_back(obj); }
  const std::vector<PersistentObject*>& discardedObjects() const { return discarded_; }
  // Hands an object to another owner: the archive forgets it, and later references to it fail.
  void release(PersistentObject* obj);
  // Deletes every object made during this load (after a failure).
  void deleteCreatedObjects();
  // Forgets them (after a successful load: the document owns them now).
  void releaseCreatedObjects() {
    created_.clear();
    discarded_.clear();
  }

  // ---- storing ----
  const std::vector<std::uint8_t>& bytes() const { return out_; }
  std::vector<std::uint8_t> takeBytes() { return std::move(out_); }

 private:
  void need(std::size_t n) const;
  std::uint32_t readStringLength(bool& wide);
  PersistentObject* readNewObject(const SerialClass* cls, int schema);

  bool loading_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  std::string sourceName_;
  std::vector<std::uint8_t> out_;

  // Loading: index -> class or object (index 0 is null).
  struct LoadEntry {
    const SerialClass* cls = nullptr;
    int schema = 0;
    PersistentObject* obj = nullptr;
    bool released = false;
  };
  std::vector<LoadEntry> loadMap_;
  std::vector<PersistentObject*> created_;
  std::vector<PersistentObject*> discarded_;
  int depth_ = 0;

  // Storing: objects and classes to their indexes.
  std::unordered_map<const PersistentObject*, std::uint32_t> storeObjects_;
  std::map<const SerialClass*, std::uint32_t> storeClasses_;
  std::uint32_t nextStoreIndex_ = 1;
};

// The format's own collections, registered so that their names are known to the reader.
class CObList : public PersistentObject {
  PX_DECLARE_SERIAL(CObList)
  void serialize(PatchArchive& ar) override { ar.ioObjectList(items); }
  std::vector<PersistentObject*> items;  // not owned
};

class CStringArray : public PersistentObject {
  PX_DECLARE_SERIAL(CStringArray)
  void serialize(PatchArchive& ar) override { ar.ioStringArray(items); }
  std::vector<std::string> items;
};

}  // namespace px
