/*
 * Resolves Windows face names to installed fontconfig families and serves Cairo scaled fonts,
 * metrics, text widths and wrapped lines for them. Every public function takes the one
 * process-wide mutex of FontState and then calls the helpers ending in Locked, which assume the
 * lock is held. The family list is read from fontconfig once, on first need. Scaled fonts are
 * cached by lower-case trimmed face, clamped size, bold flag and italic, so metrics, advances and
 * acquired fonts share one font object per key. Windows-1252 texts are converted to UTF-8 before
 * Cairo measures them.
 */
#include "ui/platform/fonts.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "ui/platform/text_encoding.h"

namespace px::platform {
namespace {

// Goes through unsigned char so bytes above 127 never reach tolower as negative values; all face
// lookups compare names in this lower-case form.
std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// An all-space input gives an empty string, which installedFontFamily rejects.
std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// Unused candidate slots are null, and every lookup skips them.
struct FaceMap {
  const char* windowsName;  // as Windows spells it
  const char* candidates[3];
};

// Windows faces, generic families and the GDI family words, in order of preference.
constexpr FaceMap kFaceMap[] = {
    {"Arial", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"Helvetica", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"MS Sans Serif", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"Microsoft Sans Serif", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"MS Shell Dlg", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"MS Shell Dlg 2", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"Segoe UI", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"System", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"sans-serif", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"Swiss", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"Arial Narrow", {"Liberation Sans Narrow", "Liberation Sans", "DejaVu Sans"}},
    {"Tahoma", {"DejaVu Sans Condensed", "DejaVu Sans", "Liberation Sans"}},
    {"Verdana", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"Times New Roman", {"Liberation Serif", "DejaVu Serif", nullptr}},
    {"Times", {"Liberation Serif", "DejaVu Serif", nullptr}},
    {"MS Serif", {"Liberation Serif", "DejaVu Serif", nullptr}},
    {"serif", {"Liberation Serif", "DejaVu Serif", nullptr}},
    {"Roman", {"Liberation Serif", "DejaVu Serif", nullptr}},
    {"Georgia", {"DejaVu Serif", "Liberation Serif", nullptr}},
    {"Courier New", {"Liberation Mono", "DejaVu Sans Mono", nullptr}},
    {"Courier", {"Liberation Mono", "DejaVu Sans Mono", nullptr}},
    {"Lucida Console", {"DejaVu Sans Mono", "Liberation Mono", nullptr}},
    {"Consolas", {"DejaVu Sans Mono", "Liberation Mono", nullptr}},
    {"Fixedsys", {"DejaVu Sans Mono", "Liberation Mono", nullptr}},
    {"Terminal", {"DejaVu Sans Mono", "Liberation Mono", nullptr}},
    {"monospace", {"Liberation Mono", "DejaVu Sans Mono", nullptr}},
    {"Modern", {"Liberation Mono", "DejaVu Sans Mono", nullptr}},
    {"Comic Sans MS", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"cursive", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"Script", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"Zapf-Chancery", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"fantasy", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"Western", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"Decorative", {"DejaVu Sans", "Liberation Sans", nullptr}},
};

// Process-wide font state; the user-interface threads of several instances may meet here.
struct FontState {
  // Guards every member below. It is not recursive, so the Locked helpers never call the public
  // functions.
  std::mutex lock;
  bool familiesLoaded = false;
  // Keyed by lower-case name so lookups ignore case; the value keeps fontconfig's spelling.
  std::map<std::string, std::string> families;  // lower case -> spelling
  // Each value holds one Cairo reference owned by the cache, released on eviction or destruction.
  std::map<std::tuple<std::string, int, int, bool>, cairo_scaled_font_t*> cache;
  cairo_font_options_t* options = nullptr;

  // Runs at process exit, when the function-local static is destroyed.
  ~FontState() {
    for (auto& [k, f] : cache) cairo_scaled_font_destroy(f);
    if (options) cairo_font_options_destroy(options);
  }
};

// Built on the first call; static initialisation in C++ is thread-safe, so the mutex exists before
// any thread locks it.
FontState& state() {
  static FontState s;
  return s;
}

// The flag is set before listing, so a failed or empty listing is not retried, and resolution then
// falls through to "sans-serif".
void loadFamilies(FontState& s) {
  if (s.familiesLoaded) return;
  s.familiesLoaded = true;
  FcConfig* config = FcConfigGetCurrent();
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* fam = nullptr;
      // A font may carry several family names under index k, and each is recorded; emplace keeps
      // the first spelling when two names differ only in case.
      for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &fam) == FcResultMatch; ++k) {
        const std::string name(reinterpret_cast<const char*>(fam));
        s.families.emplace(lower(name), name);
      }
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
}

const FaceMap* findMapped(const std::string& key) {
  for (const FaceMap& m : kFaceMap)
    if (key == lower(m.windowsName)) return &m;
  return nullptr;
}

// Mapped candidates come first, so a mapped name goes to its substitutes before an exact installed
// match is tried. Then come the installed family itself, the two sans fallbacks, and finally the
// generic "sans-serif", left for Cairo's toy face to match. Example: "  TAHOMA " becomes "tahoma"
// and uses the Tahoma row.
std::string resolveLocked(FontState& s, std::string_view face) {
  loadFamilies(s);
  const std::string key = lower(trim(face));
  if (const FaceMap* m = findMapped(key)) {
    for (const char* c : m->candidates)
      if (c && s.families.count(lower(c))) return c;
  }
  if (auto it = s.families.find(key); it != s.families.end()) return it->second;
  for (const char* c : {"Liberation Sans", "DejaVu Sans"})
    if (s.families.count(lower(c))) return c;
  return "sans-serif";
}

cairo_font_options_t* options(FontState& s) {
  if (!s.options) {
    // Fixed options so that a panel draws the same everywhere (offscreen and on any display).
    s.options = cairo_font_options_create();
    cairo_font_options_set_antialias(s.options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(s.options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(s.options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_subpixel_order(s.options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  }
  return s.options;
}

// Size is clamped to 1..2000, so 0 or negative gives a 1-pixel font. Bold means weight 600 or more
// (500 is normal, 650 bold), and the face "System" is always bold. The key stores 700 or 400, so
// weights 400 and 500 share one entry.
cairo_scaled_font_t* scaledLocked(FontState& s, const Font& font) {
  const int size = std::clamp(font.size, 1, 2000);
  const bool bold = font.weight >= 600 || lower(trim(font.face)) == "system";
  auto key = std::make_tuple(lower(trim(font.face)), size, bold ? 700 : 400, font.italic);
  if (auto it = s.cache.find(key); it != s.cache.end()) return it->second;
  // A panel uses a handful of fonts; a runaway caller is stopped from growing the cache without end.
  if (s.cache.size() >= 128) {
    // All entries are dropped at once. Fonts already handed out stay alive through the reference
    // their caller holds.
    for (auto& [k, f] : s.cache) cairo_scaled_font_destroy(f);
    s.cache.clear();
  }
  const std::string family = resolveLocked(s, font.face);
  cairo_font_face_t* face =
      cairo_toy_font_face_create(family.c_str(), font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                 bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_matrix_t fm, ctm;
  // The font matrix scales the em to size pixels, and the identity CTM keeps metrics and advances
  // in unscaled pixels.
  cairo_matrix_init_scale(&fm, size, size);
  cairo_matrix_init_identity(&ctm);
  cairo_scaled_font_t* sf = cairo_scaled_font_create(face, &fm, &ctm, options(s));
  // The scaled font holds its own reference to the face, so the local one is released.
  cairo_font_face_destroy(face);
  s.cache.emplace(key, sf);
  return sf;
}

FontMetrics metricsLocked(FontState& s, const Font& font) {
  cairo_scaled_font_t* sf = scaledLocked(s, font);
  cairo_font_extents_t fe;
  cairo_scaled_font_extents(sf, &fe);
  cairo_text_extents_t te;
  cairo_scaled_font_text_extents(sf, "x", &te);
  FontMetrics m;
  // Subtracting 0.01 before rounding up keeps an extent a hair above an integer from adding a
  // pixel: 11.005 gives 11, 11.2 gives 12.
  m.ascent = static_cast<int>(std::ceil(fe.ascent - 0.01));
  m.descent = static_cast<int>(std::ceil(fe.descent - 0.01));
  // This is the sum, not fe.height, so any extra line spacing Cairo reports is left out.
  m.height = m.ascent + m.descent;
  m.averageCharWidth = static_cast<int>(std::lround(te.x_advance));
  return m;
}

// The caller passes UTF-8; the width is the rounded advance of the whole string.
int advanceLocked(FontState& s, const Font& font, const std::string& utf8) {
  cairo_text_extents_t te;
  cairo_scaled_font_text_extents(scaledLocked(s, font), utf8.c_str(), &te);
  return static_cast<int>(std::lround(te.x_advance));
}

}  // namespace

std::string resolveFontFamily(std::string_view face) {
  FontState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return resolveLocked(s, face);
}

// An exact installed family comes first. Otherwise a mapped Windows name counts as installed when
// any of its candidates is, and the table's Windows spelling is returned, not the candidate.
std::optional<std::string> installedFontFamily(std::string_view name) {
  FontState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  loadFamilies(s);
  const std::string key = lower(trim(name));
  if (key.empty()) return std::nullopt;
  if (auto it = s.families.find(key); it != s.families.end()) return it->second;
  if (const FaceMap* m = findMapped(key)) {
    for (const char* c : m->candidates)
      if (c && s.families.count(lower(c))) return std::string(m->windowsName);
  }
  return std::nullopt;
}

cairo_scaled_font_t* acquireScaledFont(const Font& font) {
  FontState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // The extra reference belongs to the caller, so the font survives a later cache clear in
  // scaledLocked.
  return cairo_scaled_font_reference(scaledLocked(s, font));
}

FontMetrics fontMetrics(const Font& font) {
  FontState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return metricsLocked(s, font);
}

// Metrics and advance are taken under one lock hold; the height is ascent plus descent, whatever
// the text.
Size measureText(const Font& font, std::string_view text) {
  FontState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  const FontMetrics m = metricsLocked(s, font);
  return {advanceLocked(s, font, cp1252ToUtf8(text)), m.height};
}

std::vector<std::string> wrapText(const Font& font, std::string_view text, int maxWidth) {
  FontState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // The lock is held for the whole wrap, so this calls advanceLocked; calling measureText would
  // lock the same non-recursive mutex twice.
  auto fits = [&](const std::string& t) { return advanceLocked(s, font, cp1252ToUtf8(t)) <= maxWidth; };
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each pass handles one paragraph up to a line feed. "a\n" gives "a" and then an empty line, and
  // an empty text gives one empty line.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view para = text.substr(start, nl - start);
    std::string line;
    std::size_t i = 0;
    while (i < para.size()) {
      while (i < para.size() && (para[i] == ' ' || para[i] == '\r')) ++i;
      std::size_t j = i;
      while (j < para.size() && para[j] != ' ' && para[j] != '\r') ++j;
      // Only trailing separators remain, so the paragraph is done.
      if (j == i) break;
      const std::string word(para.substr(i, j - i));
      i = j;
      // Example: maxWidth fits "ab cd" but not "ab cd ef". The candidate with "ef" fails, so "ab
      // cd" is pushed and "ef" starts the next line.
      const std::string candidate = line.empty() ? word : line + " " + word;
      if (fits(candidate)) {
        line = candidate;
        continue;
      }
      if (!line.empty()) lines.push_back(line);
      line.clear();
      if (fits(word)) {
        line = word;
        continue;
      }
      // A word wider than the line is cut between characters.
      for (char ch : word) {
        // A character moves to a new line only when the line already holds something, so a
        // character wider than maxWidth still gets a line and the loop always advances.
        if (!line.empty() && !fits(line + ch)) {
          lines.push_back(line);
          line.clear();
        }
        line += ch;
      }
    }
    // The last line of each paragraph is pushed even when empty, so blank paragraphs keep their
    // place.
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

}  // namespace px::platform
