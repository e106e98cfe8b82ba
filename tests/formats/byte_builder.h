// Hand-made test files: a byte buffer with explicit little- and big-endian appends. Kept apart from the
// code under test so that a byte-order fault in the library cannot hide itself in the fixtures.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace px::formats::test {

struct Bytes {
  std::vector<uint8_t> v;

  Bytes& u8(unsigned b) {
    v.push_back(static_cast<uint8_t>(b));
    return *this;
  }
  Bytes& raw(std::initializer_list<unsigned> bytes) {
    for (unsigned b : bytes) v.push_back(static_cast<uint8_t>(b));
    return *this;
  }
  Bytes& str(const std::string& s) {
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& le16(uint32_t x) { return u8(x & 0xFF).u8((x >> 8) & 0xFF); }
  Bytes& le24(uint32_t x) { return u8(x & 0xFF).u8((x >> 8) & 0xFF).u8((x >> 16) & 0xFF); }
  Bytes& le32(uint32_t x) { return le16(x & 0xFFFF).le16(x >> 16); }
  Bytes& be16(uint32_t x) { return u8((x >> 8) & 0xFF).u8(x & 0xFF); }
  Bytes& be32(uint32_t x) { return be16(x >> 16).be16(x & 0xFFFF); }
  Bytes& f32le(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    return le32(x);
  }
  Bytes& f64le(double d) {
    uint64_t x;
    std::memcpy(&x, &d, 8);
    return le32(static_cast<uint32_t>(x)).le32(static_cast<uint32_t>(x >> 32));
  }
  Bytes& f32be(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    return be32(x);
  }
  Bytes& zeros(size_t n) {
    v.insert(v.end(), n, uint8_t{0});
    return *this;
  }
  Bytes& append(const std::vector<uint8_t>& other) {
    v.insert(v.end(), other.begin(), other.end());
    return *this;
  }
  size_t size() const { return v.size(); }
  void putLe32(size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
  }
  void putBe32(size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * (3 - i)));
  }
};

// A path under the test's temporary folder, unique per process.
std::string tempPath(const std::string& name);

}  // namespace px::formats::test
