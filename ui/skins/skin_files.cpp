/*
 * Reads the text files of a skin and finds skin files on disk. A bitmap description is split into
 * lines, each line into tokens by descriptionTokens, and known keys are written into a
 * CAnimBitmap; the facts that belong to the caller come back as a BitmapDescription. A
 * "global.txt" goes through settingsTokens into readSkinSettings, where each FONT_CATEGORY line
 * starts a new font record and the keys after it change that record. The path helpers check that a
 * name stays inside its folder and match each part of a path to what is on disk, ignoring case.
 */
#include "ui/skins/skin_files.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "document/skin_records.h"
#include "ui/platform/fonts.h"

namespace px {
namespace {

// The six characters that count as white space in the C locale, tested without depending on the
// current locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Only single-byte letters fold, because lower applies tolower one byte at a time.
bool equalIgnoringCase(std::string_view a, std::string_view b) { return a.size() == b.size() && lower(a) == lower(b); }

// Calls fn with each line of a text, without its line end (CR LF files read as in text mode).
template <class Fn>
void forEachLine(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    while (!line.empty() && (line.back() == '\r' || isBlank(line.back()))) line.remove_suffix(1);
    fn(line);
    // A last line without a line end is still passed, and a text ending in "\n" produces no empty
    // line after it.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// A decimal number at the start of a token, as the C library reads one: digits after an optional sign,
// anything after them ignored; 0 when there are none. Values beyond int are held at its limits.
int decimal(std::string_view token) {
  const std::string s(token);
  errno = 0;
  const long v = std::strtol(s.c_str(), nullptr, 10);
  // strtol already holds overflowing input at the limits of long; this clamps again to int, so
  // "99999999999" gives INT_MAX and "12px" gives 12.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Tokens of a description line: divided at spaces and commas (tabs too), white space after a divider
// skipped, a token starting with ";" ends the line, and the last token is the rest of the line.
std::vector<std::string_view> descriptionTokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  line = trim(line);
  while (!line.empty()) {
    // A ";" only starts a comment at the start of a token, so "a;b" stays a single token.
    if (line.front() == ';') break;
    const std::size_t pos = line.find_first_of(" ,\t");
    if (pos == std::string_view::npos) {
      tokens.push_back(line);
      break;
    }
    // A divider right after another is skipped without adding a token: "a,,b" gives "a" and "b".
    if (pos > 0) tokens.push_back(line.substr(0, pos));
    line.remove_prefix(pos + 1);
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  }
  return tokens;
}

// Tokens of a "global.txt" line: divided at spaces and commas, a token may be quoted with " or ' (and then
// hold dividers), each trimmed; a token starting with ";" ends the line.
std::vector<std::string> settingsTokens(std::string_view line) {
  std::vector<std::string> tokens;
  auto divider = [](char c) { return c == ' ' || c == ',' || c == '\t'; };
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && divider(line[i])) ++i;
    if (i >= line.size()) break;
    const char c = line[i];
    // An unclosed quote takes the rest of the line. A quoted token is never read as a comment,
    // even when it starts with ";".
    if (c == '"' || c == '\'') {
      const std::size_t close = line.find(c, i + 1);
      const std::size_t end = close == std::string_view::npos ? line.size() : close;
      tokens.emplace_back(trim(line.substr(i + 1, end - i - 1)));
      i = close == std::string_view::npos ? line.size() : close + 1;
      continue;
    }
    std::size_t j = i;
    while (j < line.size() && !divider(line[j])) ++j;
    const std::string_view token = trim(line.substr(i, j - i));
    if (!token.empty() && token.front() == ';') break;
    tokens.emplace_back(token);
    i = j;
  }
  return tokens;
}

}  // namespace

// Unknown keys, and lines with fewer values than their key needs, change nothing. When a key
// appears twice, the later line wins.
BitmapDescription applyBitmapDescription(CAnimBitmap& b, std::string_view text) {
  BitmapDescription d;
  forEachLine(text, [&](std::string_view line) {
    const std::vector<std::string_view> t = descriptionTokens(line);
    if (t.empty()) return;
    const std::string_view key = t[0];
    const std::size_t values = t.size() - 1;
    auto value = [&](std::size_t i) { return decimal(t[i + 1]); };
    if (key == "type") {
      if (values < 1) return;
      static constexpr struct {
        const char* word;
        int kind;
      } kKinds[] = {{"slider", 0}, {"knob", 1}, {"animated", 1}, {"button", 2}, {"bargraph", 3}};
      // Words are compared exactly, so "Knob" leaves kind as it was.
      for (const auto& k : kKinds)
        if (t[1] == k.word) b.kind = k.kind;
    } else if (key == "frame_size") {
      if (values < 2) return;
      b.frameWidth = value(0);
      b.frameHeight = value(1);
      d.frameSizeGiven = true;
    } else if (key == "handle_rect") {
      if (values < 4) return;
      for (int i = 0; i < 4; ++i) b.handleRect[i] = value(static_cast<std::size_t>(i));
    } else if (key == "handle_range" || key == "segment") {
      if (values < 2) return;
      b.handleStart = value(0);
      b.handleRange = value(1);
    } else if (key == "orientation" || key == "tiled" || key == "mouse_response") {
      // The three keys share one table and only the first letter is read: "tiled true" sets
      // response 0, "tiled false" sets 1, "orientation horizontal" sets 1, and a capital letter
      // matches nothing.
      if (values < 1 || t[1].empty()) return;
      // The first letter: false (not tiled), true (tiled), horizontal, click, step, rotary.
      static constexpr std::pair<char, int> kResponses[] = {{'f', 1}, {'t', 0}, {'h', 1}, {'c', 2}, {'s', 4}, {'r', 3}};
      for (const auto& [letter, response] : kResponses)
        if (t[1].front() == letter) b.response = response;
    } else if (key == "line_end_length" || key == "segment_count") {
      if (values < 1) return;
      b.segmentCount = value(0);
    } else if (key == "transparent_pixel") {
      if (values < 2) return;
      // The point is only recorded here and is returned to the caller.
      d.transparentPixel = platform::Point{value(0), value(1)};
    }
  });
  return d;
}

std::optional<std::int32_t> parseSkinColour(std::string_view token) {
  const std::string s(trim(token));
  if (s.empty()) return std::nullopt;
  // "#FF8000" becomes 0xFF8000. Hex digits stop at the first other character, and anything beyond
  // 32 bits is cut to its low 32 bits.
  if (s.front() == '#') {
    if (s.size() < 2 || !std::isxdigit(static_cast<unsigned char>(s[1]))) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::strtoull(s.c_str() + 1, nullptr, 16)));
  }
  const std::size_t digit = (s.front() == '-' || s.front() == '+') ? 1 : 0;
  if (digit >= s.size() || !std::isdigit(static_cast<unsigned char>(s[digit]))) return std::nullopt;
  // A signed decimal keeps its low 32 bits, so "-1" gives -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::strtoll(s.c_str(), nullptr, 10)));
}

// Each record is made with new and pushed onto fonts. Keys are case-sensitive.
void readSkinSettings(std::string_view text, std::vector<SkinFontInfo*>& fonts) {
  SkinFontInfo* current = nullptr;
  forEachLine(text, [&](std::string_view line) {
    const std::vector<std::string> t = settingsTokens(line);
    // FONT_CATEGORY without a name is ignored too, so no record is started.
    if (t.size() < 2) return;  // a key without values changes nothing
    const std::string& key = t[0];
    if (key == "FONT_CATEGORY") {
      current = new SkinFontInfo();
      current->category = lower(t[1]);
      current->face = "Arial";
      current->size = 12;
      current->colour = 0x7070FF;
      fonts.push_back(current);
      return;
    }
    // Settings that come before the first FONT_CATEGORY are ignored.
    if (!current) return;
    if (key == "font-family") {
      // The values are alternatives: the first one that platform::installedFontFamily accepts
      // wins, and if none does the face stays "Arial" or the last face set.
      for (std::size_t i = 1; i < t.size(); ++i)
        if (std::optional<std::string> installed = platform::installedFontFamily(t[i])) {
          current->face = *installed;
          break;
        }
    } else if (key == "font-size") {
      // Read as for decimal, so "14px" gives 14; no range is enforced.
      current->size = decimal(t[1]);
    } else if (key == "font-color") {
      if (std::optional<std::int32_t> c = parseSkinColour(t[1])) current->colour = *c;
    }
  });
}

// Rejects absolute names, any ":" (a drive or stream), and any part that is ".." even with blanks
// around it, such as "a/ .. /b". Empty parts such as in "a//b" pass.
bool isNameInsideFolder(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.find(':') != std::string_view::npos) return false;
  std::size_t start = 0;
  // Using <= lets a trailing separator produce a last, empty part instead of skipping the end of
  // the name.
  while (start <= name.size()) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? name.npos : end - start);
    if (trim(part) == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

// Empty and "." parts are dropped. Each remaining part is taken as written when it exists, else it
// is matched ignoring case, and the first match in directory order wins. The result uses "/"
// separators and has no trailing one.
std::optional<std::string> findSkinFile(const std::string& folder, const std::string& relative) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t end = relative.find_first_of("/\\", start);
    std::string part = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (parts.empty()) {
    // An empty folder stands for the current folder; an empty relative name resolves to the folder
    // itself.
    if (fs::exists(path.empty() ? "." : path, ec)) return path;
    return std::nullopt;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (fs::exists(path + part, ec)) {
      path += part;
    } else {
      // Windows finds "Knob_Med.BMP" when asked for "knob_med.bmp".
      const fs::path dir = path.empty() ? fs::path(".") : fs::path(path);
      std::optional<std::string> match;
      // A folder that cannot be listed ends the scan, and the whole lookup returns nothing.
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (equalIgnoringCase(entry, part)) {
          match = entry;
          break;
        }
      }
      if (!match) return std::nullopt;
      path += *match;
    }
    // A separator goes only between parts, so the last part is a name with no trailing "/".
    if (i + 1 < parts.size()) path += '/';
  }
  return path;
}

std::optional<std::string> findFileIgnoringCase(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Only the final name is matched ignoring case; the folder must exist exactly as written.
  if (fs::is_regular_file(path, ec)) return path;
  // Only "/" divides folder from name, so a path with backslashes is searched as one name in the
  // current folder.
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = path.substr(folder.size());
  if (name.empty()) return std::nullopt;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // Entries of the same name that are not regular files, such as folders, are passed over.
    if (equalIgnoringCase(entry, name) && fs::is_regular_file(it->path(), ec)) return folder + entry;
  }
  return std::nullopt;
}

std::optional<std::string> readTextFile(const std::string& path) {
  // Binary mode keeps CR LF pairs, and forEachLine removes the CR.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file is not a failure; only a read error returns nothing.
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace px
