/*
 * Converts between Windows-1252 bytes and UTF-8 text through kHigh, the table of the 0x80..0x9F
 * range; every other byte equals its code point. cp1252ToUtf8 widens each byte to one to three
 * UTF-8 bytes. utf8ToCp1252 decodes each UTF-8 sequence and maps its code point back through
 * unicodeToCp1252, writing '?' for anything malformed or without a byte.
 */
#include "ui/platform/text_encoding.h"

#include <cstdint>

namespace px::platform {
namespace {
// Code points of the bytes 0x80..0x9F; 0 marks the five bytes that Windows-1252 leaves undefined.
constexpr std::uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Only the one- to three-byte forms are written; every code point passed in here comes from a byte
// or from kHigh, so none exceeds 0xFFFF.
void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
}  // namespace

std::string cp1252ToUtf8(std::string_view text) {
  std::string out;
  // The reserve is only a lower bound: bytes from 0x80 up grow to two or three UTF-8 bytes.
  out.reserve(text.size());
  for (char ch : text) {
    const unsigned b = static_cast<unsigned char>(ch);
    unsigned cp = b;
    // Undefined bytes are shown as themselves (as Latin-1), so nothing is lost on the way.
    if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80] != 0) cp = kHigh[b - 0x80];
    appendUtf8(out, cp);
  }
  return out;
}

int unicodeToCp1252(unsigned cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  // Reverse lookup in the table; the zero entries are skipped so that they never match.
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] != 0 && kHigh[i] == cp) return 0x80 + i;
  // The five undefined bytes map back to themselves, mirroring cp1252ToUtf8, so they survive a
  // round trip.
  if (cp >= 0x80 && cp < 0xA0 && kHigh[cp - 0x80] == 0) return static_cast<int>(cp);
  return -1;
}

std::string utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned b = static_cast<unsigned char>(text[i]);
    unsigned cp = 0;
    int extra = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      extra = 3;
    } else {
      out += '?';
      ++i;
      continue;
    }
    // The last continuation byte, at i + extra, must lie inside the text, so a sequence cut off at
    // the end fails.
    bool ok = i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const unsigned c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    // On failure only the lead byte is consumed: decoding resumes at the next byte, and each bad
    // byte yields one '?'.
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    i += 1 + extra;
    // Four-byte sequences decode to code points above 0xFFFF, which have no Windows-1252 byte and
    // so become '?'.
    const int m = unicodeToCp1252(cp);
    out += m < 0 ? '?' : static_cast<char>(m);
  }
  return out;
}

}  // namespace px::platform
