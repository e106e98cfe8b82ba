/*
 * Shared text helpers for reading and writing patch texts. They cover number formatting and strict
 * parsing, nearest-name suggestions by edit distance, the words for data types, directions and
 * plug classes, id rules, base64, and 32-bit BMP encoding of skin bitmaps. The parsers all reject
 * trailing text and return nullopt rather than throwing.
 */
#include "tools/px/text_common.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "document/doc_objects.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "engine/ug_types.h"
#include "formats/bmp.h"

namespace px::tool {

std::string NumberText(double v) {
  char buf[64];
  // to_chars without a precision writes the shortest text that reads back to the same value; 0.1
  // becomes "0.1".
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string NumberText(float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::optional<double> ParseDouble(const std::string& s) {
  double v = 0;
  const char* b = s.data();
  // from_chars does not accept a leading '+', so it is skipped here. The whole string must be
  // used, so "1.5x" fails.
  if (!s.empty() && s[0] == '+') ++b;
  auto r = std::from_chars(b, s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<float> ParseFloat(const std::string& s) {
  float v = 0;
  const char* b = s.data();
  if (!s.empty() && s[0] == '+') ++b;
  auto r = std::from_chars(b, s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::int64_t> ParseInteger(const std::string& s, std::int64_t lo, std::int64_t hi) {
  std::string t = s;
  bool neg = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    neg = t[0] == '-';
    t.erase(0, 1);
  }
  int base = 10;
  // Reads a "0x" prefix as hex only when digits follow it. "0x" alone stays in base 10 and fails
  // at the x.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.erase(0, 2);
  }
  if (t.empty()) return std::nullopt;
  std::uint64_t u = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), u, base);
  // Capping the magnitude at 2^62 lets it be negated within int64 before the range check. For
  // example, "-0x10" gives -16.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || u > (std::uint64_t{1} << 62)) return std::nullopt;
  const std::int64_t v = neg ? -static_cast<std::int64_t>(u) : static_cast<std::int64_t>(u);
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

namespace {
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
// Levenshtein edit distance, kept in two rows that are swapped after each character of a.
std::size_t distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return prev[b.size()];
}
}  // namespace

std::vector<std::string> NearestNames(const std::string& wanted, const std::vector<std::string>& candidates,
                                      std::size_t count) {
  const std::string w = lower(wanted);
  std::vector<std::pair<std::size_t, std::string>> scored;
  for (const std::string& c : candidates) {
    // Duplicate candidates are skipped, so each name is suggested only once.
    if (std::any_of(scored.begin(), scored.end(), [&](const auto& s) { return s.second == c; })) continue;
    const std::string l = lower(c);
    std::size_t d = distance(w, l);
    // A name that contains what was typed (or the other way round) is a close guess.
    if (!w.empty() && (l.find(w) != std::string::npos || w.find(l) != std::string::npos))
      d = std::min<std::size_t>(d, 1);
    scored.emplace_back(d, c);
  }
  // A stable sort keeps the candidates' original order among names with equal scores.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& s : scored) {
    if (out.size() >= count) break;
    // Far-off names are no help.
    if (s.first > std::max<std::size_t>(3, w.size() / 2) && !out.empty()) break;
    out.push_back(s.second);
  }
  return out;
}

std::string SuggestText(const std::string& wanted, const std::vector<std::string>& candidates) {
  const auto near = NearestNames(wanted, candidates);
  // Returns an empty string when there is nothing to suggest, so the caller can append the result
  // unconditionally.
  if (near.empty()) return {};
  std::string s = " (nearest: ";
  for (std::size_t i = 0; i < near.size(); ++i) s += (i ? ", \"" : "\"") + near[i] + "\"";
  return s + ")";
}

namespace {
const char* const kTypeWords[] = {"enum", "text", "midi", "double", "bool", "audio", "float"};
const char* const kDirWords[] = {"in", "out", "io", "parameter"};
}  // namespace

// Codes outside the word table are written as numbers, and DataTypeFromWord reads numbers back, so
// unknown codes survive a round trip.
std::string DataTypeWord(int t) { return t >= 0 && t < 7 ? kTypeWords[t] : std::to_string(t); }
std::optional<int> DataTypeFromWord(const std::string& w) {
  for (int i = 0; i < 7; ++i)
    if (w == kTypeWords[i]) return i;
  if (auto v = ParseInteger(w, INT32_MIN, INT32_MAX)) return static_cast<int>(*v);
  return std::nullopt;
}
std::string DirectionWord(int d) { return d >= 0 && d < 4 ? kDirWords[d] : std::to_string(d); }
std::optional<int> DirectionFromWord(const std::string& w) {
  for (int i = 0; i < 4; ++i)
    if (w == kDirWords[i]) return i;
  if (auto v = ParseInteger(w, INT32_MIN, INT32_MAX)) return static_cast<int>(*v);
  return std::nullopt;
}

// The integer types, enum and bool, also count as numeric.
bool NumericDataType(int t) { return t == DT_FLOAT || t == DT_DOUBLE || t == DT_AUDIO || IntegerDataType(t); }
bool IntegerDataType(int t) { return t == DT_ENUM || t == DT_BOOL; }
// Only integer and numeric types check their value; text and other types accept any value.
bool ValueFitsType(const std::string& v, int t) {
  if (IntegerDataType(t)) return ParseInteger(v, INT32_MIN, INT32_MAX).has_value();
  if (NumericDataType(t)) return ParseDouble(v).has_value();
  return true;
}

// Matches the exact class by pointer, so a class not listed here is written as "plain".
const char* PlugClassWord(const SerialClass* c) {
  if (c == &CPlugIO2::classInfo) return "io";
  if (c == &CPlugControled::classInfo) return "user";
  if (c == &CPlugNameable::classInfo) return "named";
  return "plain";
}
const SerialClass* PlugClassFromWord(const std::string& w) {
  if (w == "io") return &CPlugIO2::classInfo;
  if (w == "user") return &CPlugControled::classInfo;
  if (w == "named") return &CPlugNameable::classInfo;
  if (w == "plain") return &CPlug2::classInfo;
  return nullptr;
}

// True only when the descriptor at index exists, is a container IO with auto-duplicate set, and
// the module has the boundary type flag.
bool IsBoundaryGroup(const CUG* m, int index) {
  const InterfaceObject* d = m->descriptor(index);
  return d && d->direction == DR_CONTAINER_IO && (d->flags & IO_AUTODUPLICATE) && (m->getTypeFlags() & MTF_BOUNDARY);
}

bool ReservedId(const std::string& id) { return id == "io" || id == "self"; }
// An id must be nonempty and contain only letters, digits, '_' and '-'.
bool ValidId(const std::string& id) {
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; });
}

namespace {
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Each 3 bytes become 4 characters, and missing bytes at the end become '='. For example, the
// single byte 0x4D encodes as "TQ==".
std::string Base64Encode(const std::vector<std::uint8_t>& b) {
  std::string out;
  for (std::size_t i = 0; i < b.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{b[i]} << 16) | (i + 1 < b.size() ? std::uint32_t{b[i + 1]} << 8 : 0) |
                            (i + 2 < b.size() ? b[i + 2] : 0);
    out.push_back(kB64[(v >> 18) & 63]);
    out.push_back(kB64[(v >> 12) & 63]);
    out.push_back(i + 1 < b.size() ? kB64[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < b.size() ? kB64[v & 63] : '=');
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> Base64Decode(const std::string& t) {
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t pad = 0;
  for (char c : t) {
    // Spaces and newlines are ignored. Any data character after a '=' is rejected. strchr also
    // matches the terminating zero, hence the !c test. Leftover bits short of a byte are dropped.
    if (c == ' ' || c == '\n') continue;
    if (c == '=') {
      ++pad;
      continue;
    }
    if (pad) return std::nullopt;
    const char* p = std::strchr(kB64, c);
    if (!p || !c) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(p - kB64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  if (pad > 2) return std::nullopt;
  return out;
}

// Entry = colour (red lowest) << 8 | transparency. The BMP pixel holds blue, green, red of the entry's
// colour bytes and alpha = 255 - transparency; alpha masks in the header keep every bit.
std::vector<std::uint8_t> EncodeSkinBitmap(std::int32_t w, std::int32_t h, const std::vector<std::uint32_t>& e) {
  // A 14-byte file header plus a 108-byte V4 info header. The size assumes e holds w*h entries.
  const std::uint32_t header = 14 + 108;
  const std::uint32_t size = header + static_cast<std::uint32_t>(e.size()) * 4;
  std::vector<std::uint8_t> f;
  auto u16 = [&](std::uint32_t v) {
    f.push_back(static_cast<std::uint8_t>(v));
    f.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  f.push_back('B');
  f.push_back('M');
  u32(size);
  u32(0);
  u32(header);
  u32(108);
  u32(static_cast<std::uint32_t>(w));
  // A negative height makes the rows run top to bottom.
  u32(static_cast<std::uint32_t>(-h));  // top-down rows
  u16(1);
  u16(32);
  // Compression 3 means bit fields; the red, green, blue and alpha masks follow.
  u32(3);  // bit fields
  u32(static_cast<std::uint32_t>(e.size()) * 4);
  // 2835 pixels per metre, about 72 dpi.
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  u32(0x00FF0000);
  u32(0x0000FF00);
  u32(0x000000FF);
  u32(0xFF000000);
  u32(0x73524742);  // 'sRGB'
  for (int i = 0; i < 12; ++i) u32(0);
  for (std::uint32_t v : e) {
    // For example, entry 0x11223380 gives blue 0x11, green 0x22, red 0x33 and transparency 0x80,
    // so the pixel is 0x7F332211, stored as the bytes 11 22 33 7F.
    const std::uint32_t red = (v >> 8) & 0xFF, green = (v >> 16) & 0xFF, blue = v >> 24, t = v & 0xFF;
    u32((255 - t) << 24 | red << 16 | green << 8 | blue);
  }
  return f;
}

bool DecodeSkinBitmap(const std::vector<std::uint8_t>& file, std::int32_t& w, std::int32_t& h,
                      std::vector<std::uint32_t>& entries, std::string& error) {
  auto img = formats::readBmp(file);
  // On failure only error is set; w, h and entries are left as they were.
  if (!img) {
    error = img.error();
    return false;
  }
  w = static_cast<std::int32_t>(img->width);
  h = static_cast<std::int32_t>(img->height);
  entries.clear();
  for (std::uint32_t y = 0; y < img->height; ++y)
    for (std::uint32_t x = 0; x < img->width; ++x) {
      const std::uint32_t p = img->pixel(x, y);  // 0xRRGGBBAA
      const std::uint32_t red = p >> 24, green = (p >> 16) & 0xFF, blue = (p >> 8) & 0xFF, a = p & 0xFF;
      // Reverses EncodeSkinBitmap's mapping: 255 - alpha gives back the transparency, and the
      // colour bytes return to their entry positions.
      entries.push_back(blue << 24 | green << 16 | red << 8 | (255 - a));
    }
  return true;
}

}  // namespace px::tool
